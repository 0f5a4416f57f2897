/*
 * Keeps start-up settings, parameter values and an analyser view in one XML file. loadAndApply
 * reads the file into a cached tree, from which applyTree sets the target's settings and then its
 * parameters; the lookups answer from that cache, not from disk. The saving methods build a new
 * tree and pass it to writeAndCache, which replaces the cache once the file is written. They take
 * what they do not set themselves from the cache, so an existing file has to be loaded before the
 * first save for its other contents to carry over.
 */
#include "state/StartupDefaults.h"

#include "platform/Folders.h"
#include "state/PresetFiles.h"
#include "state/SafeXml.h"
#include "state/StateDocument.h"

#include <array>
#include <cmath>
#include <limits>
#include <optional>

namespace sorbel
{
namespace
{
const juce::Identifier rootType ("SORBELStartup");
const juce::Identifier themeKey ("uiThemeId");
const juce::Identifier tintKey ("sorbelTint");
const juce::Identifier zoomKey ("uiZoomScale");
const juce::Identifier meterScaleKey ("outputKMode");
const juce::Identifier monitorInRenderKey ("monPrintExport");
const juce::Identifier monitorOffKey ("monSectionOff");
const juce::Identifier viewStateKey ("uiViewState");
const juce::Identifier viewSetKey ("fftViewSet");
const juce::Identifier viewFMinKey ("fftViewFMin");
const juce::Identifier viewFMaxKey ("fftViewFMax");
const juce::Identifier viewDbOffsetKey ("fftViewDbOff");
const juce::Identifier viewDbSpanKey ("fftViewDbSpan");
const juce::Identifier viewRangeKey ("fftViewRange");

// save() copies these keys from the cache and clearSavedAnalyserView() removes them. A view key
// missing from the list would be lost by the first and left behind by the second.
const std::array<const juce::Identifier*, 6> analyserViewKeys {
    &viewSetKey, &viewFMinKey, &viewFMaxKey, &viewDbOffsetKey, &viewDbSpanKey, &viewRangeKey
};

// The file is a few hundred bytes; anything far larger or nested is not ours.
constexpr XmlLimits fileLimits { 256 * 1024, 4 };

// Blank-separated words; runs of blanks count as one separator.
juce::StringArray splitWords (const juce::String& text)
{
    juce::StringArray words;
    words.addTokens (text, " \t\r\n", "");
    words.removeEmptyStrings();
    return words;
}

// The leading integer of a word as C's atol reads it, held to the int range instead of overflowing.
int parseLeadingInteger (const juce::String& word)
{
    const auto trimmed = word.trimStart(); // the pointer below walks this string: it must outlive it
    auto p = trimmed.getCharPointer();
    const bool negative = *p == '-';

    if (*p == '-' || *p == '+')
        ++p;

    std::int64_t value = 0;
    // The cap is one above the int maximum, 2147483648, so that "-2147483648" still reaches the
    // int minimum. "99999999999" stops at the cap and ends as 2147483647; "12ab" gives 12, and a
    // word without leading digits gives 0.
    for (; juce::CharacterFunctions::isDigit (*p); ++p)
        value = std::min<std::int64_t> (value * 10 + (*p - '0'), std::int64_t (std::numeric_limits<int>::max()) + 1);

    value = negative ? -value : value;
    return static_cast<int> (juce::jlimit<std::int64_t> (std::numeric_limits<int>::min(),
                                                         std::numeric_limits<int>::max(), value));
}

// A number written as such ("2", "-0.5", "1e3"); words, empty or padded text and infinities read
// as absent, as they do in a state document.
std::optional<double> readNumber (const juce::ValueTree& tree, const juce::Identifier& key)
{
    return tree.hasProperty (key) ? readStoredNumber (tree[key]) : std::nullopt;
}

std::optional<int> readInt (const juce::ValueTree& tree, const juce::Identifier& key)
{
    const auto value = readNumber (tree, key);
    if (! value.has_value())
        return std::nullopt;

    // Limited while still a double, because converting one outside the int range is undefined. The
    // cast drops the fraction: 2.9 becomes 2.
    return static_cast<int> (juce::jlimit<double> (std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), *value));
}

std::optional<bool> readBool (const juce::ValueTree& tree, const juce::Identifier& key)
{
    // The words come first because readNumber treats them as absent. A missing property gives
    // empty text here and falls through to nothing.
    const auto text = tree[key].toString().trim();
    if (text.equalsIgnoreCase ("true"))
        return true;
    if (text.equalsIgnoreCase ("false"))
        return false;

    const auto value = readNumber (tree, key);
    return value.has_value() ? std::optional<bool> (*value != 0.0) : std::nullopt;
}

void applyTree (const juce::ValueTree& tree, StartupTarget& target)
{
    StartupSettings settings;

    // An absent or unreadable key leaves the member as StartupSettings constructs it; a number out
    // of range is held to the nearest bound, so a theme of 9 becomes 5.
    if (const auto theme = readInt (tree, themeKey))
        settings.uiThemeId = juce::jlimit (0, 5, *theme);

    if (const auto tint = readInt (tree, tintKey))
        settings.sorbelTint = juce::jlimit (0, 2, *tint);

    if (const auto zoom = readNumber (tree, zoomKey))
        settings.uiZoomScale = juce::jlimit (0.5, 3.0, *zoom);

    if (const auto meterScale = readInt (tree, meterScaleKey))
        settings.outputKMode = juce::jlimit (0, 5, *meterScale);

    settings.monPrintExport = readBool (tree, monitorInRenderKey);
    settings.monSectionOff = readBool (tree, monitorOffKey);

    if (tree.hasProperty (viewStateKey))
    {
        const auto words = splitWords (tree[viewStateKey].toString());
        // Words beyond viewStateSize are ignored, and a shorter list stays short instead of being
        // padded.
        for (int i = 0; i < juce::jmin (words.size(), viewStateSize); ++i)
            settings.viewState.push_back (parseLeadingInteger (words[i]));
    }

    target.applyStartupSettings (settings);

    for (const auto& id : target.getStartupParameterIds())
    {
        const juce::Identifier key (id);
        auto* parameter = target.getValueTreeState().getParameter (id);

        const auto number = readNumber (tree, key);

        // A parameter that does not exist, or has no readable number in the file, is skipped and
        // keeps its current value.
        if (parameter == nullptr || ! number.has_value())
            continue;

        const auto& range = parameter->getNormalisableRange();
        // The file holds values in the parameter's own units, while setValueNotifyingHost takes
        // 0..1. The value is therefore limited and snapped in its own units before the conversion:
        // in a linear range of 0 to 10, a stored 12 becomes 10 and is sent as 1.0.
        const auto value = juce::jlimit (range.start, range.end, static_cast<float> (*number));
        parameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (value)));
    }
}
} // namespace

juce::File StartupDefaults::getFile()
{
    return sorbel::getUserDataFolder().getChildFile ("startup-defaults.xml");
}

bool StartupDefaults::loadAndApply (StartupTarget& target)
{
    const auto xml = readUntrustedXmlFile (getFile(), fileLimits);
    if (xml == nullptr)
        return false;

    auto tree = juce::ValueTree::fromXml (*xml);
    // A document with another root is refused before the cache is touched, so the earlier defaults
    // stay in force.
    if (tree.getType() != rootType)
        return false;

    // Cached before it is applied, so a lookup made while the target takes the settings already
    // sees the new values.
    cache = tree;
    applyTree (cache, target);
    return true;
}

bool StartupDefaults::save (StartupTarget& target)
{
    const auto settings = target.getStoredSettings();

    juce::ValueTree tree (rootType);
    tree.setProperty (themeKey, settings.uiThemeId, nullptr);
    tree.setProperty (tintKey, settings.sorbelTint, nullptr);
    tree.setProperty (zoomKey, settings.uiZoomScale, nullptr);
    tree.setProperty (meterScaleKey, settings.outputKMode, nullptr);
    tree.setProperty (monitorInRenderKey, settings.monPrintExport, nullptr);
    tree.setProperty (monitorOffKey, settings.monSectionOff, nullptr);
    tree.setProperty (viewStateKey, formatViewState (settings.viewState), nullptr);

    // Raw values are in the parameter's own units, the form applyTree expects; IDs without a
    // parameter are left out.
    for (const auto& id : target.getStartupParameterIds())
        if (const auto* value = target.getValueTreeState().getRawParameterValue (id))
            tree.setProperty (juce::Identifier (id), static_cast<double> (value->load()), nullptr);

    // The target's settings do not include the analyser view. Without this copy, saving the other
    // defaults would erase it from the file.
    for (const auto* key : analyserViewKeys)
        if (cache.hasProperty (*key))
            tree.setProperty (*key, cache[*key], nullptr);

    return writeAndCache (tree);
}

bool StartupDefaults::clear()
{
    const auto file = getFile();
    // The cache is emptied even when the deletion then fails. A file that was never there counts
    // as success; a folder at that path gives false.
    cache = {};
    return ! file.exists() || (file.existsAsFile() && file.deleteFile());
}

bool StartupDefaults::saveAnalyserView (const AnalyserView& view)
{
    // ValueTree handles share their data, so the edit needs a real copy: otherwise a failed write
    // would still have changed the cache.
    auto tree = cache.hasType (rootType) ? cache.createCopy() : juce::ValueTree (rootType);
    tree.setProperty (viewSetKey, 1, nullptr);
    tree.setProperty (viewFMinKey, static_cast<double> (view.fMin), nullptr);
    tree.setProperty (viewFMaxKey, static_cast<double> (view.fMax), nullptr);
    tree.setProperty (viewDbOffsetKey, static_cast<double> (view.dbOffset), nullptr);
    tree.setProperty (viewDbSpanKey, static_cast<double> (view.dbSpan), nullptr);
    tree.setProperty (viewRangeKey, view.rangeIndex, nullptr);
    return writeAndCache (tree);
}

bool StartupDefaults::clearSavedAnalyserView()
{
    if (! cache.isValid())
        return false;

    // Edits a copy for the same reason as saveAnalyserView. The file is rewritten even when no
    // view was stored.
    auto tree = cache.createCopy();
    for (const auto* key : analyserViewKeys)
        tree.removeProperty (*key, nullptr);

    return writeAndCache (tree);
}

bool StartupDefaults::loadSavedAnalyserView (AnalyserView& view) const
{
    // The set marker decides whether a view exists; without it the caller's view is left
    // untouched.
    if (! cache.isValid() || readInt (cache, viewSetKey).value_or (0) == 0)
        return false;

    // Held within float's range before the conversion (a double beyond it has no float).
    const auto number = [this] (const juce::Identifier& key, double fallback)
    { return static_cast<float> (juce::jlimit (-1.0e9, 1.0e9, readNumber (cache, key).value_or (fallback))); };
    view.fMin = number (viewFMinKey, 10.0);
    view.fMax = number (viewFMaxKey, 48000.0);
    view.dbOffset = number (viewDbOffsetKey, 0.0);
    view.dbSpan = number (viewDbSpanKey, 1.0);
    view.rangeIndex = readInt (cache, viewRangeKey).value_or (0);
    // Limited once all fields are in, because the bounds of fMax depend on fMin.
    view = view.limited();
    return true;
}

AnalyserView AnalyserView::limited() const noexcept
{
    AnalyserView v;
    // fMin stops 1 below the top so that fMax always has room above it. If fMin is 500 and fMax
    // 100, both within the allowed frequencies, fMax becomes 501.
    v.fMin = juce::jlimit (lowestFrequency, highestFrequency - 1.0f, fMin);
    v.fMax = juce::jlimit (v.fMin + 1.0f, highestFrequency, fMax);
    v.dbOffset = juce::jlimit (lowestDbOffset, highestDbOffset, dbOffset);
    v.dbSpan = juce::jlimit (narrowestDbSpan, widestDbSpan, dbSpan);
    v.rangeIndex = juce::jlimit (0, highestRangeIndex, rangeIndex);
    return v;
}

juce::var StartupDefaults::getDefault (const juce::Identifier& key) const
{
    // A cached value is returned as stored, without the limits applyTree puts on it. Keys with
    // neither a cached value nor a default below give a void var.
    if (cache.hasProperty (key))
        return cache[key];

    if (key == themeKey)      return 5;
    if (key == meterScaleKey) return 1;
    if (key == zoomKey)       return 1.0;
    if (key == tintKey)       return 0;
    return {};
}

int StartupDefaults::getViewStateValue (ViewElement element, int fallback) const
{
    return getViewStateValue (static_cast<int> (wordPosition (element)), fallback);
}

int StartupDefaults::getViewStateValue (int index, int fallback) const
{
    if (! cache.hasProperty (viewStateKey))
        return fallback;

    const auto words = splitWords (cache[viewStateKey].toString());
    // A negative index or one past the stored words gives the fallback. A word that is present but
    // has no digits reads as 0 and is then clamped for its position.
    return juce::isPositiveAndBelow (index, words.size()) ? clampViewStateValue (index, parseLeadingInteger (words[index])) : fallback;
}

bool StartupDefaults::writeAndCache (const juce::ValueTree& tree)
{
    const auto file = getFile();
    const auto xml = tree.createXml();

    // The order matters: the folder has to exist before the file can be replaced. A failure at any
    // step returns before the assignment below, so the cache keeps its previous tree.
    if (xml == nullptr || ! file.getParentDirectory().createDirectory() || ! replaceFileWithXml (file, *xml))
        return false;

    cache = tree;
    return true;
}
} // namespace sorbel
