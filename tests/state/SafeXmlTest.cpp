/*
 * Feeds text and bytes to the XML guard and checks what it refuses, what it lets through and how
 * deep it says a document is. The guard has two stages, a shape check that scans the text against
 * limits and then JUCE's parser, so a text that would exhaust the parser has to be stopped by the
 * scan. One table compares the scan with the parser's own tree, because a difference in how the
 * two read quotes or entities would let nesting pass uncounted. The count and cost tests place
 * cases on both sides of each limit, computed from the limits themselves, so they follow when a
 * limit changes.
 */
#include "state/SafeXml.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace
{
using namespace sorbel;

// Built in one step: JUCE's strings grow by exactly what is appended, so a loop of appends
// copies quadratically.
juce::String nested (int depth)
{
    // Depth counts the elements open at the innermost point: nested (2) is two opening tags
    // followed by two closing ones, 14 characters in all.
    return juce::String::repeatedString ("<a>", depth) + juce::String::repeatedString ("</a>", depth);
}

TEST (SafeXml, DeclarationsAndDeepNestingAreRefusedBeforeParsing)
{
    const juce::String texts[] = {
        R"(<!DOCTYPE State [<!ENTITY e0 "ha"><!ENTITY e1 "&e0;&e0;&e0;&e0;&e0;&e0;">]><State v="&e1;"/>)",
        R"(<!DOCTYPE X SYSTEM "/dev/zero"><X/>)",
        R"(<?xml version="1.0"?><!ENTITY x "y"><State/>)",
        nested (9),
        nested (50000),
        "<State a=\"1\">",            // never closed
        "not XML",
    };
    // The message shows the first 60 characters because the deepest text is 350,000 characters
    // long.
    for (const auto& text : texts)
        EXPECT_EQ (parseUntrustedXml (text, stateDocumentLimits), nullptr) << text.substring (0, 60);

    // Eight levels pass and the nine above are refused, which pins the depth limit from both
    // sides.
    EXPECT_NE (parseUntrustedXml (nested (8), stateDocumentLimits), nullptr);
    // The word DOCTYPE alone is no reason to refuse: inside a comment, or escaped in a value as on
    // the next line, it declares nothing.
    EXPECT_NE (parseUntrustedXml ("<!-- <!DOCTYPE in a comment --><State/>", stateDocumentLimits), nullptr);
    EXPECT_NE (parseUntrustedXml ("<State v=\"&lt;!DOCTYPE&gt;\"/>", stateDocumentLimits), nullptr);
}

TEST (SafeXml, BytesAreReadAsBinaryXmlOrAsText)
{
    juce::XmlElement element ("State");
    element.setAttribute ("a", 7);
    juce::MemoryBlock binary;
    juce::AudioProcessor::copyXmlToBinary (element, binary);

    const juce::String text ("<State a=\"7\"/>");
    // The length 9 is given because the literal starts with a zero byte, at which a plain string
    // constructor would stop. It covers that byte and the eight characters after it.
    const std::string zeroEnded = std::string (text.toRawUTF8()) + std::string ("\0<Other/>", 9);
    const std::string malformed = "<State a=\"7\" b=\"\xe2\x82\"/>"; // a sequence cut short
    const auto malformedBinary = [&] {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        // Same layout as copyXmlToBinary writes: marker, text length in bytes, the text, a closing
        // zero. It is built by hand because an XmlElement could not be made to write the broken
        // sequence.
        out.writeInt (0x21324356);
        out.writeInt (static_cast<int> (malformed.size()));
        out.write (malformed.data(), malformed.size());
        out.writeByte (0);
        // Trims the block to the bytes written. The stream grows its block in larger steps, and
        // the return value is taken before the stream's destructor could do the trimming.
        out.flush();
        return block;
    }();

    struct Case
    {
        // Borrowed from the locals above, which must stay unchanged until the loop has run.
        const void* data;
        // -1 means the data ends at its first zero byte; 0 means there is nothing to read, even
        // with a valid pointer.
        int size;
        bool readable;
    };
    // Taking three bytes off the binary form removes the closing zero and two bytes of text, so
    // the length in its header promises more than is there.
    const Case cases[] = {
        { binary.getData(), static_cast<int> (binary.getSize()), true },
        { text.toRawUTF8(), static_cast<int> (text.getNumBytesAsUTF8()), true },
        { zeroEnded.data(), -1, true },
        { binary.getData(), static_cast<int> (binary.getSize()) - 3, false }, // cut off
        { text.toRawUTF8(), 0, false },
        { malformed.data(), static_cast<int> (malformed.size()), false },
        { malformedBinary.getData(), static_cast<int> (malformedBinary.getSize()), false },
        { nullptr, 20, false },
    };
    for (const auto& c : cases)
    {
        const auto xml = parseUntrustedXmlBytes (c.data, c.size, stateDocumentLimits);
        EXPECT_EQ (xml != nullptr, c.readable) << c.size;
        if (xml != nullptr)
        {
            EXPECT_EQ (xml->getIntAttribute ("a"), 7);
        }
    }
}
} // namespace

namespace
{
// The deepest element level of a parsed document, text elements not counted.
int depthOf (const juce::XmlElement& element)
{
    // A leaf returns 0 + 1 = 1, and an element holding one leaf returns 2. The recursion goes as
    // deep as the document does, so it is meant for documents the check has already accepted.
    int deepest = 0;
    for (const auto* child : element.getChildIterator())
        if (! child->isTextElement())
            deepest = juce::jmax (deepest, depthOf (*child));
    return deepest + 1;
}

juce::String repeated (const char* text, int times)
{
    return juce::String::repeatedString (text, times);
}

TEST (SafeXml, TheCheckReadsQuotesCommentsAndEntitiesWhereJucesParserDoes)
{
    XmlLimits limits;
    // Far above the eight levels of the deepest case, so a refusal in this table comes from the
    // syntax and not from the depth.
    limits.maxDepth = 64;

    struct Case
    {
        const char* what;
        juce::String text;
        bool acceptable;
        // For a refused text this is the depth reached where the check gave up. The value without
        // quotes stops it in the second element, so the tags behind it are not counted, and a
        // document type stops it before any element, at 0.
        int deepest; // as counted by hand from the parser's rules
    };
    // The numeric references sit at the edges of what a character can be: 55296 is D800 in
    // hexadecimal, the first surrogate, and 110000 in hexadecimal is one past the last code point.
    // Both 32-bit references have the same low bits, which read as -1 when signed. In the negative
    // digit case the exclamation mark is character 33 and zero is 48, so subtracting one from the
    // other gives -15 as a digit.
    const Case cases[] = {
        { "tags inside a quoted value", R"(<r a="<b><b><b>"/>)", true, 1 },
        { "a double quote inside single quotes", R"(<r a='"'><b/></r>)", true, 2 },
        { "double quotes in text", R"(<r>"<b><c/></b>"</r>)", true, 3 },
        { "single quotes in text", R"(<r>'<b>'</b></r>)", true, 2 },
        { "blanks around the equals sign", R"(<r a = "x" b='y'><c/></r>)", true, 2 },
        { "attributes without a blank between", R"(<r><b a="1"c="2"/></r>)", true, 2 },
        { "a blank after the angle bracket", R"(< r><b/></r>)", true, 2 },
        { "tags inside a comment", R"(<r><!-- <b><b><b> --><c/></r>)", true, 2 },
        { "tags inside CDATA", R"(<r><![CDATA[<b><b><b>]]><c/></r>)", true, 2 },
        { "tags inside a processing instruction", R"(<r><?pi <b><b> ?><c/></r>)", true, 2 },
        { "an unknown entity holding tags", R"(<r>&<b><c/></b>;</r>)", true, 3 },
        { "an unknown entity holding tags in a value", R"(<r a="&<b><c/></b>;"/>)", true, 1 },
        { "escaped quotes and tags in a value", R"(<r a="&quot;<b>" b="x&amp;y&#60;&#x3c;"/>)", true, 1 },
        { "tags after the root", R"(<r/>text<b><b><b>)", true, 1 },
        { "line ends in text", "<r>\r\n<b/>\r\n</r>", true, 2 },
        { "eight levels", repeated ("<a>", 8) + repeated ("</a>", 8), true, 8 },
        { "a value without quotes, then double quotes", R"(<r><a x=y"><b><b><b/></b></b>"/></r>)", false, 2 },
        { "a value without quotes, then single quotes", R"(<r><a x=y'><b><b><b/></b></b>'/></r>)", false, 2 },
        { "cut off inside a value", R"(<r a="1)", false, 1 },
        { "cut off inside the children", R"(<r><b></r>)", false, 2 },
        { "a hexadecimal reference at the end", R"(<r a="&#x)", false, 1 },
        { "a reference to a surrogate", R"(<r a="&#55296;"/>)", false, 1 },
        { "a reference beyond Unicode", R"(<r a="&#x110000;"/>)", false, 1 },
        { "a reference to zero", R"(<r>&#0;</r>)", false, 1 },
        // The parser keeps the low 32 bits in a signed character: these became FF BF BF BF, which
        // the next save writes as a reference the reader refuses.
        { "a hexadecimal reference to -1", R"(<r a="&#xFFFFFFFF;"/>)", false, 1 },
        { "a decimal reference to 2^32 - 1", R"(<r a="&#4294967295;"/>)", false, 1 },
        { "a decimal reference with a negative digit", R"(<r a="&#0!;"/>)", false, 1 },
        { "a document type", R"(<?xml version="1.0"?><!DOCTYPE r><r/>)", false, 0 },
    };

    for (const auto& c : cases)
    {
        const auto shape = inspectXmlShape (c.text, limits);
        EXPECT_EQ (shape.acceptable, c.acceptable) << c.what;
        EXPECT_EQ (shape.deepest, c.deepest) << c.what;

        // The parser itself, where it gives a document: the check saw the same depth.
        juce::XmlDocument document (c.text);
        document.setEmptyTextElementsIgnored (true);
        // The parser runs on the refused texts too, as the call stands before the test of the
        // verdict. New cases must therefore stay shallow; texts with extreme nesting belong in the
        // next test, which does not call the parser directly.
        if (const auto xml = document.getDocumentElement(); xml != nullptr && shape.acceptable)
        {
            EXPECT_EQ (depthOf (*xml), shape.deepest) << c.what;
        }
    }
}

// The shapes that overflowed the parser's stack: a value without quotes followed by a quote
// that the old check took for the start of a value, and an unknown entity whose name is tags.
TEST (SafeXml, NestingHiddenBehindQuotesOrEntitiesIsRefusedBeforeParsing)
{
    // In the first two, the quote after the y is part of a value that never opened, and its
    // partner comes 200,000 tags later: a check that pairs them skips the whole nesting. In the
    // third, the tags lie between an ampersand and its semicolon. The last hides nothing and is
    // refused for plain depth.
    const juce::String texts[] = {
        "<State><a x=y\">" + repeated ("<b>", 200000) + "\"/></State>",
        "<State><a x=y'>" + repeated ("<b>", 200000) + "'/></State>",
        "<State>&" + repeated ("<b>", 200000) + ";</State>",
        "<State a=\"1\">" + repeated ("<b>", 200000),
    };

    for (const auto& text : texts)
    {
        EXPECT_EQ (parseUntrustedXml (text, stateDocumentLimits), nullptr) << text.substring (0, 30);
        // The call without limits has to refuse them as well, so the protection does not hang on
        // the caller choosing the state document's limits.
        EXPECT_EQ (parseUntrustedXml (text), nullptr) << text.substring (0, 30);
    }
}

TEST (SafeXml, ElementAttributeAndNameCountsAreBounded)
{
    // The attributes are named a0, a1 and so on, so each one is also a new name. The case at the
    // bound passes only while the limit on names leaves room for these and the root's tag.
    const auto attributes = [] (int count) {
        juce::String text ("<r");
        for (int i = 0; i < count; ++i)
            text << " a" << i << "=\"1\"";
        return text + "/>";
    };
    // The root counts as an element too, hence maxElements - 1 children for a document exactly at
    // the bound.
    const auto elements = [] (int count) { return "<r>" + repeated ("<p/>", count) + "</r>"; };
    // Each child brings one new attribute name, and the tags r and p add two more: count children
    // make count + 2 names. That is why the bound is met at maxDistinctNames - 2.
    const auto namedElements = [] (int count) {
        juce::String text ("<r>");
        for (int i = 0; i < count; ++i)
            text << "<p a" << i << "=\"1\"/>";
        return text + "</r>";
    };

    const XmlLimits limits;
    struct Case
    {
        const char* what;
        juce::String text;
        bool acceptable;
    };
    // The documents for the name bound hold almost as many elements as names, so maxElements must
    // not fall below maxDistinctNames, or the case past the bound could be refused for its
    // elements instead.
    const Case cases[] = {
        { "attributes at the bound", attributes (limits.maxAttributesPerElement), true },
        { "attributes past the bound", attributes (limits.maxAttributesPerElement + 1), false },
        { "elements at the bound", elements (limits.maxElements - 1), true },
        { "elements past the bound", elements (limits.maxElements), false },
        { "names at the bound", namedElements (limits.maxDistinctNames - 2), true },
        { "names past the bound", namedElements (limits.maxDistinctNames - 1), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (inspectXmlShape (c.text, limits).acceptable, c.acceptable) << c.what;
}

TEST (SafeXml, OnlyWellFormedUtf8BecomesText)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        bool readable;
    };
    // An overlong form spends more bytes than the character needs: C0 AF carries the bits of 2F,
    // the slash, which is one byte in well-formed UTF-8. The markup around each sequence is valid,
    // so a refusal can only come from the encoding.
    const Case cases[] = {
        { "plain", "<State a=\"/\"/>", true },
        { "a four-byte character", "<State a=\"\xf0\x9f\x8e\xb5\"/>", true },
        { "an overlong slash", "<State a=\"\xc0\xaf\"/>", false },
        { "an overlong three-byte slash", "<State a=\"\xe0\x80\xaf\"/>", false },
        { "a surrogate", "<State a=\"\xed\xa0\x80\"/>", false },
        { "beyond U+10FFFF", "<State a=\"\xf4\x90\x80\x80\"/>", false },
    };

    for (const auto& c : cases)
    {
        // The decoder and the full path from bytes to document must give the same verdict, so no
        // caller gets text by one way that the other refuses.
        EXPECT_EQ (textFromUntrustedUtf8 (c.bytes.data(), c.bytes.size()).has_value(), c.readable) << c.what;
        EXPECT_EQ (parseUntrustedXmlBytes (c.bytes.data(), static_cast<int> (c.bytes.size()), stateDocumentLimits) != nullptr,
                   c.readable) << c.what;
    }
}

// JUCE's parser copies an attribute value once per piece (plain run or entity) it appends: the
// check bounds the entities and the bytes those copies move, so that no document it lets through
// takes long to parse.
juce::String valueOfPieces (int plainBytes, int entities)
{
    // Each entity is five bytes in the source and one character once parsed; the cost below is
    // counted in source bytes.
    return repeated ("x", plainBytes) + repeated ("&amp;", entities);
}

// The bytes the parser copies for such a value: nothing for the first run, then the value so far
// (counted in source bytes) for each entity.
std::size_t copiedBytes (int plainBytes, int entities)
{
    // Entity number i, from zero, copies plainBytes + 5 * i bytes. For 10 plain bytes and 3
    // entities that is 10 + 15 + 20 = 45, and the formula gives 3 * 10 + 5 * 3 * 2 / 2 = 45. The
    // conditional keeps the unsigned k - 1 from wrapping at zero.
    const auto k = static_cast<std::size_t> (entities);
    return k * static_cast<std::size_t> (plainBytes) + 5 * k * (k - (k > 0 ? 1 : 0)) / 2;
}

TEST (SafeXml, EntitiesAndTheCopiesTheyCauseAreBounded)
{
    const XmlLimits limits;
    const auto oneValue = [] (int plainBytes, int entities) {
        return "<r a=\"" + valueOfPieces (plainBytes, entities) + "\"/>";
    };
    // Many one-entity values, 256 to an element.
    const auto spread = [] (int count) {
        juce::MemoryOutputStream text;
        text << "<r>";
        // Each round writes one element with up to 256 attributes: a count of 257 gives one full
        // element and one with a single attribute. The names restart in each element, so the
        // number of distinct names stays small, and a value that is one entity copies nothing. The
        // entity total is then the limit under test, as long as 256 attributes are allowed on an
        // element.
        for (int i = 0; i < count; i += 256)
        {
            text << "<p";
            for (int j = i; j < juce::jmin (count, i + 256); ++j)
                text << " a" << (j - i) << "=\"&lt;\"";
            text << "/>";
        }
        text << "</r>";
        return text.toString();
    };
    // Gives the longest plain run whose copies still fit beside this many entities, rounded down.
    // The count must not be zero, and its fixed part must lie below the limit, since the
    // subtraction is unsigned. For 64 entities the fixed part is 5 * 64 * 63 / 2 = 10,080 bytes,
    // and every plain byte costs 64 more.
    const auto entitiesAtCost = [&limits] (int entities) {
        const auto fixed = copiedBytes (0, entities);
        return static_cast<int> ((limits.maxValueCopyBytes - fixed) / static_cast<std::size_t> (entities));
    };
    const auto plainAtCost = entitiesAtCost (64);
    // Checks the arithmetic before the table relies on it: this length fits, and one more plain
    // byte does not.
    ASSERT_LE (copiedBytes (plainAtCost, 64), limits.maxValueCopyBytes);
    ASSERT_GT (copiedBytes (plainAtCost + 1, 64), limits.maxValueCopyBytes);

    struct Case
    {
        const char* what;
        juce::String text;
        bool acceptable;
    };
    // The last case is only about 2 MB of text, yet by the formula above its copies would come to
    // some 400 billion bytes.
    const Case cases[] = {
        { "entities in a value at the bound", oneValue (0, limits.maxEntitiesPerValue), true },
        { "entities in a value past the bound", oneValue (0, limits.maxEntitiesPerValue + 1), false },
        { "entities in a document at the bound", spread (limits.maxEntities), true },
        { "entities in a document past the bound", spread (limits.maxEntities + 1), false },
        { "a long value, then entities, at the copy bound", oneValue (plainAtCost, 64), true },
        { "a long value, then entities, past the copy bound", oneValue (plainAtCost + 1, 64), false },
        { "400k ampersands in a label", oneValue (0, 400000), false },
    };

    for (const auto& c : cases)
    {
        const auto started = juce::Time::getMillisecondCounterHiRes();
        // No limits are passed here, so the table, built from a default XmlLimits, matches only
        // while this call falls back on the same values.
        const auto xml = parseUntrustedXml (c.text);
        const auto elapsedMs = juce::Time::getMillisecondCounterHiRes() - started;

        EXPECT_EQ (xml != nullptr, c.acceptable) << c.what;
        // The quadratic case took seconds; the largest document let through takes milliseconds
        // (a generous bound for a loaded machine or a sanitizer build).
        EXPECT_LT (elapsedMs, 1000.0) << c.what;
    }
}
} // namespace

