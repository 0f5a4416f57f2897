#pragma once

#include <juce_core/juce_core.h>

#include <deque>

// The process-wide diagnostic event log: the last 400 time-stamped lines of notable events from
// every plug-in instance in the process. Only the support report reads it; it is never written to
// a file of its own. No GUI dependency, so the processor can write to it.
namespace sorbel
{
class EventLog
{
public:
    static constexpr std::size_t maxLines = 400;

    // Appends "HH:MM:SS " (local time) and the text as one line. Any thread; not the audio thread.
    void append (const juce::String& text);

    // Every line, oldest first, each followed by "\n". Any thread.
    juce::String getText() const;

    // The lines, oldest first. Any thread.
    juce::StringArray getLines() const;

private:
    mutable juce::CriticalSection lock;
    std::deque<juce::String> lines;
};

// The one log of this process, created on first use.
EventLog& getEventLog();

// Appends one line to the process-wide log. Any thread; not the audio thread.
void appendEventLog (const juce::String& text);

// Diagnostic texts for the support report.
// The user's home folder at the start of a path becomes "~"; user names after "/Users/" or
// "\Users\" become "***".
juce::String maskUserProfilePath (const juce::String& path);

// User names after "/Users/", "\Users\" and "/home/" become "***" (a name ends at a path
// separator, a quote or a line end, so a name with blanks goes whole) and e-mail addresses "[email]".
juce::String anonymiseText (const juce::String& text);

// The names of the set activity-phase bits 1..8 joined by " + "; "none" for an empty mask.
juce::String describeActivityFlags (int mask);

// The name of a phase number 1..8; "none" for any other number.
juce::String describeActivityPhase (int phase);

// The name of an input event type of a stall record.
juce::String describeInputEventType (int type);
} // namespace sorbel
