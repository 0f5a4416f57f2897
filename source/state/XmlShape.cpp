#include "state/XmlShape.h"

#include <cstring>
#include <string>
#include <unordered_set>

namespace sorbel
{
namespace
{
using Pointer = juce::String::CharPointerType;

// Thrown to leave the walk at the first broken limit; the walk's own recursion is bounded by the
// depth limit, since it stops as soon as an element would lie deeper.
struct Refused
{
};

// The parser's identifier characters: ASCII letters and digits, "_", "-", ":", ".", and above
// U+009F whatever the C library calls a letter or digit.
bool isIdentifierChar (juce::juce_wchar c) noexcept
{
    if (c < 128)
        return juce::CharacterFunctions::isLetterOrDigit (static_cast<char> (c)) || c == '_' || c == '-' || c == ':' || c == '.';

    return c >= 160 && juce::CharacterFunctions::isLetterOrDigit (c);
}

Pointer findEndOfToken (Pointer p) noexcept
{
    while (isIdentifierChar (*p))
        ++p;
    return p;
}

// A character reference the parser would turn into something no UTF-8 text can hold. The parser
// keeps the low 32 bits of the number it reads (a "-" or "!" among the digits counts as a negative
// digit), and its character type is signed: the test is made on those bits read unsigned, so that
// no negative value passes as small.
bool isUsableCodePoint (std::int64_t code) noexcept
{
    const auto c = static_cast<std::uint32_t> (static_cast<std::uint64_t> (code));
    return c != 0 && c <= 0x10ffff && ! (c >= 0xd800 && c <= 0xdfff);
}

class ParserWalk
{
public:
    ParserWalk (const juce::String& textToWalk, const XmlLimits& limitsToKeep)
        : text (textToWalk), limits (limitsToKeep)
    {
    }

    XmlShape run()
    {
        XmlShape shape;

        try
        {
            walkDocument();
            shape.acceptable = true;
        }
        catch (const Refused&)
        {
        }

        shape.deepest = deepest;
        return shape;
    }

private:
    void walkDocument()
    {
        input = text.getCharPointer();

        if (input.isEmpty())
            return;

        // The header.
        skipNextWhiteSpace();

        if (juce::CharacterFunctions::compareUpTo (input, juce::CharPointer_ASCII ("<?xml"), 5) == 0)
        {
            const auto headerEnd = juce::CharacterFunctions::find (input, juce::CharPointer_ASCII ("?>"));
            if (headerEnd.isEmpty())
                return; // the parser gives up here

            input = headerEnd + 2;
            skipNextWhiteSpace();
        }

        // A document type declaration can pull in files and define entities: none of ours has one.
        if (juce::CharacterFunctions::compareUpTo (input, juce::CharPointer_ASCII ("<!DOCTYPE"), 9) == 0)
            throw Refused();

        readNextElement (1);

        // Where the text ends inside a tag, JUCE's parser closes what is open and reports
        // success: a document cut short would read as a shorter one.
        if (outOfData)
            throw Refused();
    }

    juce::juce_wchar readNextChar() noexcept
    {
        const auto c = input.getAndAdvance();

        if (c == 0)
        {
            outOfData = true;
            --input;
        }

        return c;
    }

    void skipNextWhiteSpace()
    {
        for (;;)
        {
            input.incrementToEndOfWhitespace();

            if (input.isEmpty())
            {
                outOfData = true;
                break;
            }

            if (*input == '<')
            {
                if (input[1] == '!' && input[2] == '-' && input[3] == '-')
                {
                    input += 4;
                    const auto closeComment = input.indexOf (juce::CharPointer_ASCII ("-->"));

                    if (closeComment < 0)
                    {
                        outOfData = true;
                        break;
                    }

                    input += closeComment + 3;
                    continue;
                }

                if (input[1] == '?')
                {
                    input += 2;
                    const auto closeBracket = input.indexOf (juce::CharPointer_ASCII ("?>"));

                    if (closeBracket < 0)
                    {
                        outOfData = true;
                        break;
                    }

                    input += closeBracket + 2;
                    continue;
                }
            }

            break;
        }
    }

    // The parser appends each piece to the value read so far, copying all of it (and finding its
    // end by scanning it): a piece costs the value's length so far.
    void countValuePiece (std::size_t& valueBytes, Pointer pieceStart)
    {
        valueCopyBytes += valueBytes;
        valueBytes += static_cast<std::size_t> (input.getAddress() - pieceStart.getAddress());

        if (valueCopyBytes > limits.maxValueCopyBytes)
            throw Refused();
    }

    void readQuotedString()
    {
        const auto quote = readNextChar();
        std::size_t valueBytes = 0;
        int entitiesHere = 0;

        while (! outOfData)
        {
            const auto c = readNextChar();

            if (c == quote)
                break;

            --input;
            const auto pieceStart = input;

            if (c == '&')
            {
                if (++entitiesHere > limits.maxEntitiesPerValue || ++entities > limits.maxEntities)
                    throw Refused();

                readEntity();
                countValuePiece (valueBytes, pieceStart);
            }
            else
            {
                for (;;)
                {
                    const auto character = *input;

                    if (character == quote)
                    {
                        countValuePiece (valueBytes, pieceStart);
                        ++input;
                        return;
                    }

                    if (character == '&')
                        break;

                    if (character == 0)
                    {
                        outOfData = true;
                        break;
                    }

                    ++input;
                }

                countValuePiece (valueBytes, pieceStart);
            }
        }
    }

    // Moves past an entity as the parser does; gives back the text of an unknown named entity
    // (which is its name, there being no declarations), else nothing.
    juce::String readEntity()
    {
        ++input;

        for (const auto* known : { "amp;", "quot;", "apos;", "lt;", "gt;" })
        {
            const auto length = static_cast<int> (std::strlen (known));

            if (input.compareIgnoreCaseUpTo (juce::CharPointer_ASCII (known), length) == 0)
            {
                input += length;
                return {};
            }
        }

        if (*input == '#')
        {
            std::int64_t charCode = 0;
            ++input;

            if (*input == 'x' || *input == 'X')
            {
                ++input;
                int numChars = 0;

                while (input[0] != ';')
                {
                    // The parser steps over the character that ends a bad sequence, even the
                    // text's terminating zero: it would read past the end of the text.
                    if (input[0] == 0)
                        throw Refused();

                    const auto hexValue = juce::CharacterFunctions::getHexDigitValue (input[0]);

                    if (hexValue < 0 || ++numChars > 8)
                        break;

                    charCode = (charCode << 4) | hexValue;
                    ++input;
                }

                ++input;
            }
            else if (input[0] >= '0' && input[0] <= '9')
            {
                int numChars = 0;

                for (;;)
                {
                    const auto firstChar = input[0];

                    if (firstChar == 0)
                        return {};

                    if (firstChar == ';')
                        break;

                    if (++numChars > 12)
                        break;

                    charCode = charCode * 10 + (static_cast<int> (firstChar) - '0');
                    ++input;
                }

                ++input;
            }
            else
            {
                return {};
            }

            if (! isUsableCodePoint (charCode))
                throw Refused();

            return {};
        }

        const auto entityNameStart = input;
        const auto closingSemiColon = input.indexOf (static_cast<juce::juce_wchar> (';'));

        if (closingSemiColon < 0)
        {
            outOfData = true;
            return {};
        }

        input += closingSemiColon + 1;
        return juce::String (entityNameStart, static_cast<size_t> (closingSemiColon));
    }

    void countName (Pointer start, Pointer end)
    {
        names.emplace (start.getAddress(), static_cast<size_t> (end.getAddress() - start.getAddress()));

        if (static_cast<int> (names.size()) > limits.maxDistinctNames)
            throw Refused();
    }

    void countElement()
    {
        if (++elements > limits.maxElements)
            throw Refused();
    }

    // True when the parser would have made an element here.
    bool readNextElement (int depth)
    {
        skipNextWhiteSpace();

        if (outOfData || *input != '<')
            return false;

        ++input;
        auto endOfToken = findEndOfToken (input);

        if (endOfToken == input)
        {
            skipNextWhiteSpace();
            endOfToken = findEndOfToken (input);

            if (endOfToken == input)
                return false;
        }

        if (depth > limits.maxDepth)
            throw Refused();

        deepest = juce::jmax (deepest, depth);
        countElement();
        countName (input, endOfToken);
        input = endOfToken;
        int attributesHere = 0;

        for (;;)
        {
            skipNextWhiteSpace();
            const auto c = *input;

            if (c == '/' && input[1] == '>')
            {
                input += 2;
                break;
            }

            if (c == '>')
            {
                ++input;
                readChildElements (depth);
                break;
            }

            if (isIdentifierChar (c))
            {
                const auto attNameEnd = findEndOfToken (input);

                if (attNameEnd != input)
                {
                    const auto attNameStart = input;
                    input = attNameEnd;
                    skipNextWhiteSpace();

                    if (readNextChar() == '=')
                    {
                        skipNextWhiteSpace();
                        const auto nextChar = *input;

                        if (nextChar == '"' || nextChar == '\'')
                        {
                            if (++attributesHere > limits.maxAttributesPerElement || ++attributes > limits.maxAttributes)
                                throw Refused();

                            countName (attNameStart, attNameEnd);
                            readQuotedString();
                            continue;
                        }

                        // The parser ends the element here without a word and reads the rest as
                        // text of the parent: never what the writer meant.
                        throw Refused();
                    }
                    else
                    {
                        return true;
                    }
                }
            }

            break;
        }

        return true;
    }

    void readChildElements (int parentDepth)
    {
        for (;;)
        {
            const auto preWhitespaceInput = input;
            skipNextWhiteSpace();

            if (outOfData)
                break;

            if (*input == '<')
            {
                const auto c1 = input[1];

                if (c1 == '/')
                {
                    const auto closeTag = input.indexOf (static_cast<juce::juce_wchar> ('>'));

                    if (closeTag >= 0)
                        input += closeTag + 1;

                    break;
                }

                if (c1 == '!' && juce::CharacterFunctions::compareUpTo (input + 2, juce::CharPointer_ASCII ("[CDATA["), 7) == 0)
                {
                    input += 9;
                    countElement();

                    for (;;)
                    {
                        const auto c0 = *input;

                        if (c0 == 0)
                        {
                            outOfData = true;
                            break;
                        }

                        if (c0 == ']' && input[1] == ']' && input[2] == '>')
                        {
                            input += 3;
                            break;
                        }

                        ++input;
                    }
                }
                else if (! readNextElement (parentDepth + 1))
                {
                    break;
                }
            }
            else
            {
                input = preWhitespaceInput;
                countElement();

                if (! readCharacterBlock (parentDepth))
                    return;
            }
        }
    }

    // A run of text, comments and entities up to the next tag; false where the parser returns
    // from the whole child list.
    bool readCharacterBlock (int parentDepth)
    {
        for (;;)
        {
            const auto c = *input;

            if (c == '<')
            {
                if (input[1] == '!' && input[2] == '-' && input[3] == '-')
                {
                    input += 4;
                    const auto closeComment = input.indexOf (juce::CharPointer_ASCII ("-->"));

                    if (closeComment < 0)
                    {
                        outOfData = true;
                        return false;
                    }

                    input += closeComment + 3;
                    continue;
                }

                return true;
            }

            if (c == 0)
            {
                outOfData = true;
                return false;
            }

            if (c == '&')
            {
                const auto entity = readEntity();

                if (entity.startsWithChar ('<') && entity[1] != 0)
                {
                    // The parser reads such an entity's text as elements of the current parent.
                    const auto oldInput = input;
                    const auto oldOutOfData = outOfData;

                    input = entity.getCharPointer();
                    outOfData = false;

                    while (readNextElement (parentDepth + 1))
                    {
                    }

                    input = oldInput;
                    outOfData = oldOutOfData;
                }
            }
            else
            {
                for (;; ++input)
                {
                    auto nextChar = *input;

                    if (nextChar == '\r')
                    {
                        nextChar = '\n';

                        if (input[1] == '\n')
                            continue;
                    }

                    if (nextChar == '<' || nextChar == '&')
                        break;

                    if (nextChar == 0)
                    {
                        outOfData = true;
                        return false;
                    }
                }
            }
        }
    }

    const juce::String& text;
    const XmlLimits& limits;
    Pointer input { nullptr };
    bool outOfData = false;
    int deepest = 0, elements = 0, attributes = 0, entities = 0;
    std::size_t valueCopyBytes = 0;
    std::unordered_set<std::string> names;
};
} // namespace

XmlShape inspectXmlShape (const juce::String& text, const XmlLimits& limits)
{
    return ParserWalk (text, limits).run();
}
} // namespace sorbel
