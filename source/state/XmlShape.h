#pragma once

#include <juce_core/juce_core.h>

// What juce::XmlDocument would build from a text, found before it builds anything. JUCE's parser
// recurses once per nesting level and keeps every attribute name in a global string pool, so a
// hostile text can overflow the stack or make the pool grow without end. This check walks the
// text along exactly the paths that parser takes (quotes start a value only right after "=", text
// entities that begin with "<" are parsed as elements, comments and processing instructions are
// skipped where the parser skips them) but counts instead of building, and stops at the first
// limit broken. Its grammar must stay the parser's: the fuzz target xml_shape checks the pair.
// Any thread.
namespace sorbel
{
struct XmlLimits
{
    std::size_t maxBytes = 16 * 1024 * 1024;
    int maxDepth = 32;                  // elements, the root is level 1
    int maxElements = 16384;            // elements and text blocks of the whole document
    int maxAttributesPerElement = 256;
    int maxAttributes = 65536;          // in the whole document
    int maxDistinctNames = 1024;        // tag and attribute names

    // JUCE's parser assembles an attribute value piece by piece (each run of plain text, each
    // entity) and every piece copies the whole value read so far: a value of many entities costs
    // time by the square of its length. Ours hold a few entities at most (a label's quotes,
    // ampersands and accented letters).
    int maxEntitiesPerValue = 4096;
    int maxEntities = 65536;                          // in the whole document
    std::size_t maxValueCopyBytes = 64 * 1024 * 1024; // copied while assembling all values
};

struct XmlShape
{
    // No limit broken, no declaration, nothing the parser mishandles (a character reference past
    // the end of the text or outside Unicode), and nothing it would read silently as something
    // else (a text cut short inside a tag, an attribute value without quotes).
    bool acceptable = false;
    int deepest = 0;         // deepest element level the parser reaches (up to the first broken limit)
};

// Walks the text as juce::XmlDocument (7.0.5) parses it, with empty text elements ignored.
XmlShape inspectXmlShape (const juce::String& text, const XmlLimits& limits);
} // namespace sorbel
