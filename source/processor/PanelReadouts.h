#pragma once

#include <array>
#include <atomic>

// Small records of what the processor keeps for the editor's panels besides the meter records.

// The monitoring mode in force after the block's rules (0 off, else the "mono_monitor" choice that
// plays). The audio thread stores it once per block; any thread loads it.
namespace sorbel
{
struct MonitorReadout
{
    std::atomic<int> monitorModeNumber { 0 };
};

// Per EQ band, the last non-zero gain (dB) and partial amount (%) that a double-click set to 0,
// so that a second double-click brings it back. Shared by the analyser's and the EQ panel's
// gestures; zero at construction, never written by the processor and never saved.
struct EqGainMemory
{
    static constexpr int numBands = 5;
    std::array<float, numBands> gain {}, partialAmount {};
};

// The listen requests of the editor's gestures. The editor stores them (message thread); the
// audio thread's parameter sync loads them at a block start.
struct ListenRequests
{
    std::atomic<int> eqListenBand { -1 };       // -1 off
    std::atomic<int> deEsserListenUnit { 0 };
    std::atomic<bool> satListenOn { false };
    std::atomic<bool> compSoloActive { false };
    std::atomic<int> compSoloMode { 0 };        // the band, 0 when off
    std::array<std::atomic<bool>, 3> wideListenFlags {}; // on; first choice; second choice
};

// What the compressor panel shows of the running compressor, read in one call: the detector's
// level (dB, -100 while it does not run), the flex activity of the last block (0..1) and the knee
// the compressor works with for its character (dB), worked out from the settings the compressor
// last published. A value copy; the reader's thread builds it from the compressor's atomics.
struct CompressorPanelReading
{
    float detectorLevelDb = -100.0f;
    float activity = 0.0f;
    float effectiveKneeDb = 0.0f;
};
} // namespace sorbel
