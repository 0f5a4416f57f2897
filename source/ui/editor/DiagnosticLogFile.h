#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace sorbel
{
class MasteringChainEditor;

// The diagnostic log the user saves from the settings card, and the user manual it opens.
// Message thread.
// The log's text: the support report (anonymised), the divider, the sealed diagnostic data (also
// anonymised before it is sealed, as the report promises) and "=== END ===".
juce::String provideSupportReportText (MasteringChainEditor&);

// The same from the two parts and the key, for tests.
juce::String composeDiagnosticLog (const juce::String& report, const juce::String& diagnosticData, const juce::String& publicKey);

// The folder the log is first offered in: the user's desktop folder when it exists, else the home
// folder. Both come from SORBEL's own reading of the user's folder settings.
juce::File defaultDiagnosticLogFolder();

// "SORBEL_log_YYYYMMDD-HHMMSS.txt" (local time) in that folder.
juce::File defaultDiagnosticLogFile (juce::Time now);

// A failed write's errno value in the few words the settings card shows ("no such folder",
// "folder not writable", "disk full" ...).
juce::String describeWriteFailure (int error);

// Line feeds become CR LF; an existing CR LF and a lone CR stay as they are.
juce::String toCrLfLineEnds (const juce::String& text);

// Writes the text (UTF-8, no byte-order mark, CR LF) through a temporary file that replaces the
// target only when the whole text was written: a failed write leaves an old file untouched.
// False when it failed; then whyNot, when given, receives what failed (describeWriteFailure).
bool writeDiagnosticLog (const juce::File& target, const juce::String& text, juce::String* whyNot = nullptr);

// Where the manual is looked for: the installation's documents folder, then its "Documents"
// subfolder, each holding "SORBEL User Manual.html".
juce::File getManualFolder();

struct ManualOpening
{
    juce::File folder = getManualFolder();
    // Starts a program with an argument vector (no shell); true when it started.
    std::function<bool (const juce::StringArray&)> launch;
    // Whether a file or folder can be changed by an ordinary user (then a planted file could
    // take the manual's place, and it is not opened).
    std::function<bool (const juce::File&)> isUserWritable;
};

// Opens the manual with the desktop's handler for HTML (xdg-open). False, with the message
// filled, when no candidate is a safe regular file that could be opened.
bool openUserManual (juce::String& message, const ManualOpening& how = {});
} // namespace sorbel
