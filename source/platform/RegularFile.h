#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// The one way SORBEL reads a whole file from disk. A path can name a FIFO, a device or a folder as
// easily as a file; opening such a thing for reading can block the calling thread forever (a FIFO
// without a writer) or never end (a device), and the callers run on the host's message thread or
// in the plug-in's constructor. So the path must name a regular file (links are followed) both
// before and after it is opened, it is opened without blocking, and no more than a bound is read.
// Any thread.
namespace sorbel
{
enum class FileReadStatus
{
    ok,
    missing,     // nothing at the path
    notRegular,  // a folder, FIFO, socket or device
    tooLarge,    // larger than the caller's bound
    unreadable   // present but could not be opened or read
};

struct FileReadResult
{
    FileReadStatus status = FileReadStatus::missing;
    juce::MemoryBlock bytes; // the whole file when status is ok

    bool ok() const noexcept { return status == FileReadStatus::ok; }
};

// Reads the whole regular file at `file`, at most maxBytes bytes (a file that grows past the bound
// while it is read counts as too large).
FileReadResult readRegularFile (const juce::File& file, std::size_t maxBytes);

// True when the bytes are UTF-8 as the Unicode standard defines it (its table of well-formed byte
// sequences): no overlong forms, no surrogates, nothing above U+10FFFF, no sequence cut short.
bool isWellFormedUtf8 (const void* data, std::size_t numBytes) noexcept;

// The text of a regular file read as above: well-formed UTF-8, a leading byte-order mark dropped;
// nothing when the file is unusable or its bytes are no such text.
std::optional<juce::String> readRegularTextFile (const juce::File& file, std::size_t maxBytes);

// The rule for the developer's marker files (a switch that is on while the file exists): the path
// itself is a regular file, not a link, FIFO, device or folder.
bool isMarkerFile (const juce::File& file);

// The one way SORBEL writes a whole file: the bytes go into a new temporary file beside the
// target (a hidden name with a random part, created exclusively without following links, mode
// 0600), are flushed to disc, and the temporary file is renamed over the target, so that a
// failed write leaves any old file as it was and a link planted at the target is replaced, never
// written through. The temporary name keeps within the system's 255-byte limit (the target's
// name is shortened in it, never the target's). Before writing, stale temporary files of this
// pattern in the folder (left by a writer that was killed, at least a minute old) are removed.
// False when the target is a folder, its folder is missing or any step fails; then `failure`, when
// given, receives the failed step's errno value (ENOENT for a missing folder, EISDIR for a target
// that is a folder).
bool replaceFileAtomically (const juce::File& target, const void* data, std::size_t size, int* failure = nullptr);

// Whether a file name is one of replaceFileAtomically's temporary names.
bool isTemporaryFileName (const juce::String& name);
} // namespace sorbel
