#pragma once

#include <atomic>

// Timing of the host's state saves, read by the diagnostic data without a lock: counts, the last
// and the worst total time (ms), and for the worst save its parts (ms), its size and its number
// of history steps. Written by getStateInformation on whichever thread the host uses.
namespace sorbel
{
struct StateSaveStats
{
    std::atomic<int> saveCount { 0 }, messageThreadSaves { 0 }, editorOpenSaves { 0 };
    std::atomic<double> lastSaveMs { 0.0 }, worstSaveMs { 0.0 };
    std::atomic<double> worstTreeMs { 0.0 }, worstSnapshotMs { 0.0 }, worstHistoryMs { 0.0 }, worstXmlMs { 0.0 };
    std::atomic<long long> worstBytes { 0 };
    std::atomic<int> worstHistoryEntries { 0 };
};
} // namespace sorbel
