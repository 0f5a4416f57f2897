#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <mutex>

// The developer's frame-rate probe: counts how often named events happen (editor ticks, refreshes,
// analyser ticks, paints) during the first 15 s of a process and writes one report. It is switched
// on by the marker file "sorbel_fps_on" in the per-user settings folder and writes
// "sorbel_fps.log" beside it; both live where only the user can write, and the report is never
// written through a link. Message thread and the analyser's worker threads; not the audio thread.
namespace sorbel
{
class FpsProbe
{
public:
    static constexpr int maxTags = 8;
    static constexpr double reportAfterMs = 15000.0;

    // marker: the file whose presence switches the probe on (looked at on the first call).
    // report: where the report goes. clock: high-resolution ms; empty means the system's.
    FpsProbe (juce::File marker, juce::File report, std::function<double()> clock = {});

    // Counts one event under the tag and adds its duration (0 for an event without one). The
    // tag is a fixed text (a literal); the first 8 distinct tags are counted, later ones are not.
    // Any thread but the audio thread.
    void log (const char* tag, double durationMs = 0.0);

    // False until the first call found the marker.
    bool isEnabled() const noexcept { return state.load() == enabledState; }

    // Writes the text to the file with owner-only permissions: whatever stands at the path is
    // removed first (a link itself, never its target) and the file is created anew without
    // following links. A folder at the path is left alone and nothing is written. False when it
    // cannot be written.
    static bool writeReport (const juce::File& file, const juce::String& text);

private:
    struct Slot
    {
        const char* tag = nullptr;
        int count = 0;
        double totalMs = 0.0;
    };

    double now() const;
    juce::String buildReport (double elapsedMs) const;

    static constexpr int undecidedState = 0, disabledState = 1, enabledState = 2;

    const juce::File marker, report;
    const std::function<double()> clock;
    std::atomic<int> state { undecidedState };
    std::mutex lock;
    double startMs = 0.0;
    Slot slots[maxTags];
    bool written = false;
};

// The process-wide probe over the settings folder's marker and report.
void logFpsProbe (const char* tag, double durationMs = 0.0);
} // namespace sorbel
