#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Small switches outside the plug-in state: the tooltip preference file, the tip key that controls
// carry, the renderer marker files and the worker-thread affinity hook.
namespace sorbel
{
// "tips.txt" in the settings folder.
juce::File getTipsSettingFile();

// False only when tips.txt holds exactly "off" (white space around it allowed). Reads the file on
// every call, through the regular-file reader (a FIFO, device or folder of that name reads as
// absent). Message thread.
bool areTipsEnabled();

// The same rule for a given file. Any thread.
bool readTipsSetting (const juce::File& file);

// Replaces tips.txt with "on" or "off" and CR LF through sorbel::replaceFileAtomically; a failed
// write leaves the old file (or its absence) as it was. Returns whether the new file is in place.
// Message thread.
bool setTipsEnabled (bool enabled);

// Sets the component's "tipKey" property, the name of its tooltip entry. Message thread.
void setTipKey (juce::Component&, const juce::String& key);

// "ecore.txt" in the settings folder: while it holds a non-zero integer the analyser's and the
// image view's workers keep to the processor's efficiency cores.
juce::File getEfficiencyCoreSettingFile();

// True when the file's trimmed text is a decimal integer (an optional sign, then digits) other
// than 0; a missing or unreadable file, or any other text, is off. Any thread.
bool readEfficiencyCoreSwitch (const juce::File& file);

// Called by the analyser's and the image view's workers as they start: with the switch on, keeps
// the calling thread to the efficiency cores the kernel names; otherwise, or on a machine that
// names none, the thread's affinity stays as the system chose it. Reads the switch on every call.
void pinWorkerToEfficiencyCores();

// The same with the switch file and the sysfs root given. Returns whether the thread was moved.
bool pinWorkerToEfficiencyCores (const juce::File& switchFile, const juce::File& sysfsRoot);

// True when the environment variable is set and its text, read as a decimal integer the way strtol
// reads one (leading white space and a sign allowed; no digits count as 0), is 0. Any thread.
bool isEnvZero (const char* variableName);

// The folder "SORBEL_win" in the user's home folder, where the renderer's developer switches live.
// (Its "eagerimg.txt" and "blitrects.txt" steer a Direct2D image copy and a rectangle-wise window
// blit that JUCE's Linux renderer does not have: nothing here reads them.)
juce::File getRendererMarkerFolder();

// The developer switch "strings.txt" there: the analyser's partial strings are drawn from
// prepared strips unless the file holds "0" (the rule of the blit switch). Read once per process.
bool isStringsCacheEnabled();

// The blit switch's rule for a given file, read now: on unless the file holds "0". Any thread.
bool readRectangleBlitSwitch (const juce::File& file);
} // namespace sorbel
