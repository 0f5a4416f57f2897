#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// The one way SORBEL reads XML that came from outside (host projects, preset and group files,
// settings files): text only, never through a file input source that could follow an external
// reference; no document type or entity declarations; bounded size and nesting depth. Anything
// that breaks these rules reads as absent. Any thread.
namespace sorbel::state
{
struct XmlLimits
{
    std::size_t maxBytes = 16 * 1024 * 1024;
    int maxDepth = 32;
};

// Parses a document text; nullptr when it breaks a rule or is not well-formed XML.
std::unique_ptr<juce::XmlElement> parseUntrustedXml (const juce::String& text, XmlLimits limits = {});

// Reads a block in the layout of juce::AudioProcessor::copyXmlToBinary (magic, size, text) and
// parses its text as above.
std::unique_ptr<juce::XmlElement> parseUntrustedBinaryXml (const void* data, std::size_t size,
                                                           XmlLimits limits = {});

// Reads a regular file of at most limits.maxBytes and parses it as above.
std::unique_ptr<juce::XmlElement> readUntrustedXmlFile (const juce::File& file, XmlLimits limits = {});

// True when the text has no declaration JUCE's parser would expand and nests no deeper than
// maxDepth elements.
bool isSafeXmlText (const juce::String& text, int maxDepth);
} // namespace sorbel::state
