#pragma once

#include <juce_core/juce_core.h>

/*  The EQ helper-thread setting, kept outside the plug-in state in a small text file beside the
    user's other settings: one word, "auto", "on" or "off", and a CR LF line break. Readers trim
    the text and compare it lower-cased; anything else, and any file that cannot be read as
    text, means auto. Message thread (or the processor's constructor); never the audio thread.
*/
namespace sorbel
{
enum EqThreadMode
{
    eqThreadsAuto = 0,
    eqThreadsOn = 1,
    eqThreadsOff = 2
};

/** A mode clamped to 0..2: below 0 gives auto, above 2 off. */
int clampEqThreadMode (int mode) noexcept;

/** "auto", "on" or "off" for a (clamped) mode. */
const char* eqThreadModeWord (int mode) noexcept;

/** The mode a file's text names: trimmed, lower-cased "on" or "off", else auto. */
int parseEqThreadMode (const juce::String& text);

/** Reads the mode from the file: auto when the file is missing, not a regular file, larger than a
    few kilobytes, not UTF-8 text or names no mode. Opening never blocks (a FIFO is refused). */
int readEqThreadModeFile (const juce::File& file);

/** Replaces the file with the mode's word and CR LF, creating its folder when needed. Written
    to a new temporary file beside it (created exclusively, never through a link) that is then
    renamed over the target, so a link planted at the target is replaced rather than followed
    and a reader never sees half a file. False on any failure; the target is then unchanged. */
bool writeEqThreadModeFile (const juce::File& file, int mode);
} // namespace sorbel
