#pragma once

#include "processor/DiagnosticCounters.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <vector>

namespace sorbel
{
class MasteringChainEditor;

// The two texts of the diagnostic log: the readable support report (version, format, host,
// system, display, audio settings and the privacy notice) and the diagnostic data that is sealed
// below it (timings, stalls, repaint statistics, clicks, the analyser's and the event log's lines).
// Both are built on demand when the user saves the log; nothing is cached. Message thread.
// What the support report prints, gathered from the editor, the processor and JUCE.
struct SupportReportInputs
{
    juce::Time now;
    juce::String wrapperType;     // JUCE's wrapper-type description: "VST3", "AAX", ...
    juce::String hostDescription; // JUCE's description of the detected host, "Unknown" included
    juce::String hostPath;        // the executable of the running process
    juce::String osName, cpuModel;
    int logicalCpus = 0;
    int memoryMb = 0;             // JUCE's memory size in megabytes (mebibytes, plus 1)
    juce::String mainDisplay;     // "1920x1080", or "?" without a main display
    int editorWidth = 0, editorHeight = 0;
    double zoom = 1.0;
    double sampleRate = 0.0;
    int blockSize = 0;
};

juce::String buildSupportReport (const SupportReportInputs&);
SupportReportInputs gatherSupportReportInputs (MasteringChainEditor&);

// The host's name as the report prints it: JUCE's description, or the executable's file name
// without its extension when JUCE does not know the host.
juce::String describeHostName (const juce::String& hostDescription, const juce::String& hostPath);

// The version of the application bundle (".app", ".xpc") that holds the executable. Executables
// on this platform carry no version resource, so it is empty unless a bundle answers.
juce::String getHostVersion (const juce::String& path);

// The default general number format of a standard output stream (six significant digits).
juce::String formatGeneral (double value);

// One recorded click: where, which component took it and what lay at that point.
struct ClickRecord
{
    int x = 0, y = 0;
    juce::String receiver, atPoint;
};

// The parts of the diagnostic data that are pure formatting, tested with their own inputs.
juce::String formatClock (std::int64_t wallClockMs);      // "%H:%M:%S", or "-" at 0 or below
juce::String formatShortClock (std::int64_t wallClockMs); // 9:05:03
juce::String formatUtcOffset (int offsetSeconds);         // "Z" or "+01:00"
juce::String formatStallLines (const std::array<StallRecord, 8>& ring, int stallCount);
juce::String formatClickTargets (const std::vector<ClickRecord>& oldestFirst);

struct RepaintedComponent
{
    int count = 0;
    juce::String name; // the component's name, or its class name
    juce::Rectangle<int> bounds;
    bool present = true; // false: the child index is gone, nothing printed but it takes its place
};
juce::String formatRepaintedComponents (std::vector<RepaintedComponent> components, int paintSampleCounter);

juce::String buildDiagnosticData (MasteringChainEditor&);
} // namespace sorbel
