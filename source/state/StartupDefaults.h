#pragma once

#include "state/StartupTarget.h"

#include <juce_data_structures/juce_data_structures.h>

// The user's start-up defaults: the view settings every new instance starts from, and the
// analyser's saved start-up view, kept in "startup-defaults.xml" under the user data folder and
// shared by all instances. Holds the tree last read or written (invalid when there is no usable
// file). loadAndApply runs in the processor's constructor on whatever thread the host uses; every
// other call belongs to the message thread.
namespace sorbel
{
// The analyser's saved view: frequencies in Hz, level offset and span as the analyser keeps them,
// and its range index.
struct AnalyserView
{
    float fMin = 10.0f;
    float fMax = 48000.0f;
    float dbOffset = 0.0f;
    float dbSpan = 1.0f;
    int rangeIndex = 0;

    // What the analyser can show: a saved view outside it (a hand-edited file) is held to it.
    static constexpr float lowestFrequency = 1.0f, highestFrequency = 48000.0f;
    static constexpr float lowestDbOffset = -140.0f, highestDbOffset = 40.0f;
    static constexpr float narrowestDbSpan = 0.05f, widestDbSpan = 1.0f;
    static constexpr int highestRangeIndex = 3;

    // This view held to those limits, the highest frequency at least 1 Hz above the lowest.
    AnalyserView limited() const noexcept;
};

class StartupDefaults
{
public:
    static juce::File getFile();

    // Reads the file and applies what it holds to the instance's stored view settings and
    // image-view parameters, each limited to its range. True when a file was applied; a missing,
    // hostile or foreign file changes nothing.
    bool loadAndApply (StartupTarget& target);

    // Writes the instance's current view settings, keeping a saved analyser view. On failure the
    // file and the cached tree stay as they were and the result is false.
    bool save (StartupTarget& target);

    // Deletes the file and forgets the cached tree; the values in effect stay. False when the file
    // is still there afterwards.
    bool clear();

    // Saves or forgets the analyser's start-up view, keeping the other saved settings.
    bool saveAnalyserView (const AnalyserView& view);
    bool clearSavedAnalyserView();

    // The saved analyser view, held to the analyser's limits; false when none is saved (the view
    // is then untouched).
    bool loadSavedAnalyserView (AnalyserView& view) const;

    // The saved value of a key, else the built-in default of the four keys the menus mark
    // (uiThemeId 5, outputKMode 1, uiZoomScale 1.0, sorbelTint 0), else void.
    juce::var getDefault (const juce::Identifier& key) const;

    // The saved value of an element (held to its range), or the fallback when none is saved.
    int getViewStateValue (ViewElement element, int fallback) const;

    // Token `position` of the saved "uiViewState", or the fallback when there is none; a file
    // may carry more tokens than there are elements.
    int getViewStateValue (int position, int fallback) const;

    const juce::ValueTree& getCachedTree() const noexcept { return cache; }

private:
    bool writeAndCache (const juce::ValueTree& tree);

    juce::ValueTree cache;
};
} // namespace sorbel
