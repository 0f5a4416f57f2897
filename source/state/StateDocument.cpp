/*
 * Translates between the properties of a state tree and plain C++ settings. Writing sets one
 * property per setting; reading returns optionals, so that a key the tree lacks can be told from
 * one that holds zero. Integers go through a lenient, saturating digit parser and are then
 * clamped, while the zoom number must match a strict decimal grammar or counts as absent. The view
 * state travels as one string of words, which parsing leaves unclamped. No function here keeps
 * anything between calls.
 */
#include "state/StateDocument.h"

#include <climits>
#include <cmath>

namespace sorbel
{
namespace
{
// Leading sign and digits of a token, saturated; 0 when it starts with no digit.
int leadingInteger (const juce::String& token)
{
    auto p = token.getCharPointer();
    bool negative = false;

    if (*p == '-' || *p == '+')
    {
        negative = *p == '-';
        ++p;
    }

    long long value = 0;
    // The ceiling is one above INT_MAX so that "-2147483648" still reaches INT_MIN once the sign
    // is applied. Capping in every round keeps value * 10 far inside long long, however many
    // digits follow.
    for (; *p >= '0' && *p <= '9'; ++p)
        value = juce::jmin (value * 10 + static_cast<long long> (*p - '0'), static_cast<long long> (INT_MAX) + 1);

    value = negative ? -value : value;
    // Brings +2147483648, the one value too high for an int, back to INT_MAX.
    return static_cast<int> (juce::jlimit (static_cast<long long> (INT_MIN), static_cast<long long> (INT_MAX), value));
}

std::optional<int> readInt (const juce::ValueTree& tree, const char* name, int lowest, int highest)
{
    const juce::Identifier id (name);
    if (! tree.hasProperty (id))
        return std::nullopt;

    // leadingInteger stops at a blank, hence the trim: " 7" with limits 0 to 5 gives 5. Text
    // without digits, such as "abc", counts as 0 before limiting, not as absent.
    return juce::jlimit (lowest, highest, leadingInteger (tree[id].toString().trim()));
}

std::optional<bool> readBool (const juce::ValueTree& tree, const char* name)
{
    const juce::Identifier id (name);
    if (! tree.hasProperty (id))
        return std::nullopt;

    // A tree parsed from XML holds text here, which juce::var converts: "1" and "true" give true,
    // "0" gives false.
    return static_cast<bool> (tree[id]);
}
} // namespace

std::optional<double> readStoredNumber (const juce::var& value)
{
    double number = 0.0;

    if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
    {
        number = static_cast<double> (value);
    }
    else if (value.isString())
    {
        // Held in a named String because p walks through its characters.
        const auto text = value.toString();
        auto p = text.getCharPointer();

        // Advances the shared p, so each call goes on where the last one stopped.
        const auto digits = [&p] {
            int count = 0;
            for (; *p >= '0' && *p <= '9'; ++p)
                ++count;
            return count;
        };

        if (*p == '+' || *p == '-')
            ++p;

        // Digits before and after the point are counted together, so ".5" and "5." both pass while
        // "." alone is refused.
        auto mantissaDigits = digits();

        if (*p == '.')
        {
            ++p;
            mantissaDigits += digits();
        }

        // A double needs 17 significant digits; JUCE's reader stops counting past some hundreds
        // and reads a number of a thousand digits as finite. No writer of ours comes near these.
        constexpr int maxMantissaDigits = 64, maxExponentDigits = 4;

        if (mantissaDigits == 0 || mantissaDigits > maxMantissaDigits)
            return std::nullopt;

        if (*p == 'e' || *p == 'E')
        {
            ++p;
            if (*p == '+' || *p == '-')
                ++p;
            if (const auto exponentDigits = digits(); exponentDigits == 0 || exponentDigits > maxExponentDigits)
                return std::nullopt;
        }

        // Any leftover refuses the whole text: the "x" of "0x10", the second point of "1.2.3" or a
        // trailing blank.
        if (! p.isEmpty())
            return std::nullopt;

        number = text.getDoubleValue();
    }
    else
    {
        return std::nullopt;
    }

    // Text such as "1e999" fits the grammar but lies beyond a double's range, so the result is
    // tested as well.
    return std::isfinite (number) ? std::optional<double> (number) : std::nullopt;
}

juce::String limitLabel (const juce::String& label)
{
    // Counted in characters, not bytes, so the cut cannot split a multi-byte UTF-8 sequence.
    return label.length() > maxLabelCharacters ? label.substring (0, maxLabelCharacters) : label;
}

juce::Identifier indexedKey (const char* stem, int index)
{
    return juce::Identifier (juce::String (stem) + juce::String (index));
}

void removeInstanceKeys (juce::ValueTree& tree, std::initializer_list<const char*> unsavedParameterIds)
{
    for (int i = 0; i < numDocumentSlots; ++i)
        for (const auto* stem : { key::snapshot, key::slotPreset, key::slotPristine })
            tree.removeProperty (indexedKey (stem, i), nullptr);

    for (const auto* name : { key::undoHist, key::activeSnapshot, key::outputKMode, key::monPrintExport, key::monSectionOff,
                              key::uiZoomScale, key::sorbelTint, key::uiThemeId, key::uiViewState })
        tree.removeProperty (name, nullptr);

    // Going down from the last child, a removal does not shift the children still to be visited,
    // so several with the same ID are all found.
    for (const auto* unsavedId : unsavedParameterIds)
        for (int i = tree.getNumChildren(); --i >= 0;)
            if (tree.getChild (i)[key::id].toString() == unsavedId)
                tree.removeChild (i, nullptr);
}

void writeStoredSettings (juce::ValueTree& tree, const StoredSettings& settings)
{
    tree.setProperty (key::activeSnapshot, settings.activeSnapshot, nullptr);
    tree.setProperty (key::outputKMode, settings.outputKMode, nullptr);
    tree.setProperty (key::monPrintExport, settings.monPrintExport, nullptr);
    tree.setProperty (key::monSectionOff, settings.monSectionOff, nullptr);
    tree.setProperty (key::uiZoomScale, settings.uiZoomScale, nullptr);
    tree.setProperty (key::uiThemeId, juce::jlimit (0, 5, settings.uiThemeId), nullptr);
    tree.setProperty (key::uiViewState, formatViewState (settings.viewState), nullptr);
    tree.setProperty (key::sorbelTint, juce::jlimit (0, 2, settings.sorbelTint), nullptr);
}

RestoredSettings readStoredSettings (const juce::ValueTree& tree)
{
    RestoredSettings settings;
    settings.activeSnapshot = readInt (tree, key::activeSnapshot, 0, 3);
    settings.outputKMode = readInt (tree, key::outputKMode, 0, 5);
    settings.uiThemeId = readInt (tree, key::uiThemeId, 0, 5);
    settings.sorbelTint = readInt (tree, key::sorbelTint, 0, 2);
    settings.monPrintExport = readBool (tree, key::monPrintExport);
    settings.monSectionOff = readBool (tree, key::monSectionOff);

    // A missing key yields a void var, which readStoredNumber reports as absent, so no hasProperty
    // test is needed.
    settings.uiZoomScale = readStoredNumber (tree[key::uiZoomScale]);

    if (tree.hasProperty (key::uiViewState))
        settings.viewState = parseViewState (tree[key::uiViewState].toString());

    return settings;
}

juce::String formatViewState (const ViewStateWords& values)
{
    juce::StringArray words;
    for (auto v : values)
        words.add (juce::String (v));
    return words.joinIntoString (" ");
}

int clampViewStateValue (ViewElement element, int value) noexcept
{
    const auto range = viewElementRange (element);
    return juce::jlimit (range.lowest, range.highest, value);
}

int clampViewStateValue (int position, int value) noexcept
{
    // This must come before the cast to size_t, which would turn a negative position into a huge
    // index.
    if (position < 0 || position >= viewStateSize)
        return juce::jlimit (-65536, 65536, value);
    return clampViewStateValue (viewElements[static_cast<size_t> (position)], value);
}

std::vector<int> parseViewState (const juce::String& text, int maxCount)
{
    const auto tokens = juce::StringArray::fromTokens (text, " ", "");
    std::vector<int> values;

    for (const auto& token : tokens)
    {
        // Tested before each push, so a maxCount of 0 gives an empty vector. A short text gives a
        // short vector; it is not padded with zeros.
        if (static_cast<int> (values.size()) >= maxCount)
            break;
        // Two spaces in a row produce an empty token, skipped so that later words keep their
        // positions: "4  7" gives 4, 7. A token without digits still takes its place as 0: "4 x 7"
        // gives 4, 0, 7.
        if (token.isNotEmpty())
            values.push_back (leadingInteger (token));
    }

    return values;
}
} // namespace sorbel
