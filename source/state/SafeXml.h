#pragma once

#include "state/XmlShape.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

// The one way SORBEL reads XML that came from outside (host projects, preset and group files,
// settings files, slot blobs): text only, never through a file input source that could follow an
// external reference; no document type or entity declarations; bounded size, nesting depth and
// numbers of elements, attributes and names (XmlShape.h checks the text before JUCE parses it).
// Anything that breaks these rules reads as absent. Blobs inside such documents are decoded with
// MemoryBlockText.h, the undo history with UndoHistoryStream.h. Any thread.
namespace sorbel
{
// Our state documents (host state, presets, slot blobs) are two elements deep; a little room is
// left for documents of newer builds.
inline constexpr XmlLimits stateDocumentLimits { 16 * 1024 * 1024, 8 };

// By how many bytes a block written with copyXmlToBinary is larger than a restore of the state
// document reads (stateDocumentLimits); 0 when it fits. The other bounds of the document are out
// of reach of what a save writes (labels are limited, elements and attributes few).
std::size_t stateDocumentExcess (const juce::MemoryBlock& binaryXml);

// Parses a document text; nullptr when it breaks a rule or is not well-formed XML.
std::unique_ptr<juce::XmlElement> parseUntrustedXml (const juce::String& text, XmlLimits limits = {});

// Reads a block in the layout of juce::AudioProcessor::copyXmlToBinary (magic, size, text) and
// parses its text as above.
std::unique_ptr<juce::XmlElement> parseUntrustedBinaryXml (const void* data, std::size_t size,
                                                           XmlLimits limits = {});

// Reads bytes that are either a copyXmlToBinary block or XML text (sizeInBytes < 0: up to the
// first zero byte; 0: no text). Text may be UTF-8, with or without a byte-order mark, or UTF-16 in
// either byte order, with a byte-order mark or beginning with "<" (as editors on some systems save
// XML); see textFromUntrustedXmlBytes.
std::unique_ptr<juce::XmlElement> parseUntrustedXmlBytes (const void* data, int sizeInBytes,
                                                          XmlLimits limits = {});

// Reads a regular file (never a FIFO or device, see platform/RegularFile.h) whose text is at most
// limits.maxBytes of UTF-8, in any of the encodings above, and parses it.
std::unique_ptr<juce::XmlElement> readUntrustedXmlFile (const juce::File& file, XmlLimits limits = {});

// The text of UTF-8 bytes (up to the first zero byte or numBytes); nothing when they are not
// well-formed UTF-8 (overlong forms, surrogates and code points above U+10FFFF included). JUCE's
// strings step over malformed sequences past their end and carry the rest back out unchanged, so
// no stored byte becomes a juce::String any other way.
std::optional<juce::String> textFromUntrustedUtf8 (const char* bytes, std::size_t numBytes);

// The text of an XML document's bytes: UTF-16 when they begin with its byte-order mark (FF FE or
// FE FF) or with "<" in UTF-16 (3C 00 or 00 3C), else UTF-8 with any byte-order mark dropped. Both
// are read strictly (no unpaired surrogate, no malformed UTF-8, no odd UTF-16 length); the text
// ends at the first zero character. Nothing when the bytes are no such text.
std::optional<juce::String> textFromUntrustedXmlBytes (const void* data, std::size_t numBytes);

// True when JUCE's parser would find no declaration in the text and stay within the limits.
bool isSafeXmlText (const juce::String& text, const XmlLimits& limits);
} // namespace sorbel
