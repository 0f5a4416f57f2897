#pragma once

#include "state/ViewState.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <initializer_list>
#include <optional>
#include <vector>

// The keys of the State document that are not parameters (slots, labels, history, view choices),
// how they are written, and how a restore reads them back with their limits. The processor
// gathers and applies the values; this file knows only the document. Any thread.
namespace sorbel
{
namespace key
{
inline constexpr const char* state = "State";
inline constexpr const char* param = "PARAM";
inline constexpr const char* id = "id";
inline constexpr const char* value = "value";
inline constexpr const char* chainOrder = "chainOrder";       // followed by the position 0..3
inline constexpr const char* snapshot = "snapshot";           // followed by the slot 0..3
inline constexpr const char* slotPreset = "slotPreset";       // followed by the slot 0..3
inline constexpr const char* slotPristine = "slotPristine";   // followed by the slot 0..3
inline constexpr const char* activeSnapshot = "activeSnapshot";
inline constexpr const char* outputKMode = "outputKMode";
inline constexpr const char* monPrintExport = "monPrintExport";
inline constexpr const char* monSectionOff = "monSectionOff";
inline constexpr const char* uiZoomScale = "uiZoomScale";
inline constexpr const char* uiThemeId = "uiThemeId";
inline constexpr const char* uiViewState = "uiViewState";
inline constexpr const char* sorbelTint = "sorbelTint";
inline constexpr const char* undoHist = "undoHist";
} // namespace key

inline constexpr int numDocumentSlots = 4;

// A key followed by a digit, such as "snapshot2".
juce::Identifier indexedKey (const char* stem, int index);

// Removes what belongs to the instance rather than to a state (slot, label, history and view
// keys) and the PARAM children of the parameters a state never holds (the listen switches, named
// by the caller, which owns the parameter IDs), so that the tree is a State tree. The children
// are removed one ID at a time, each scan from the last child to the first.
void removeInstanceKeys (juce::ValueTree& tree, std::initializer_list<const char*> unsavedParameterIds);

// The view choices and monitor options as stored with a project.
struct StoredSettings
{
    int activeSnapshot = 0;
    int outputKMode = 1;
    bool monPrintExport = false;
    bool monSectionOff = false;
    double uiZoomScale = 1.0;
    int uiThemeId = 5;
    int sorbelTint = 0;
    ViewStateWords viewState {};
};

// Sets the keys in document order: "activeSnapshot" to "sorbelTint" (skin and tint clamped).
void writeStoredSettings (juce::ValueTree& tree, const StoredSettings& settings);

// The values a document holds, each limited to its range; absent (or unreadable) keys stay empty.
struct RestoredSettings
{
    std::optional<int> activeSnapshot, outputKMode, uiThemeId, sorbelTint;
    std::optional<bool> monPrintExport, monSectionOff;
    std::optional<double> uiZoomScale; // not yet limited: the processor's setter does that
    std::vector<int> viewState;        // the first min(tokens, 27) values
};

RestoredSettings readStoredSettings (const juce::ValueTree& tree);

// A number as a document stores one: a var that holds a number, or text in plain decimal form
// (optional sign, digits with an optional fraction, an optional exponent) with nothing before or
// after it. Anything else ("", "abc", "0x10", "1e", " 1", "nan", "inf") and any value that is not
// finite is absent, so that a damaged value leaves its target as it was instead of reading as 0.
std::optional<double> readStoredNumber (const juce::var& value);

// Slot labels and preset names are shown in menus and one line of the editor; a stored one is
// kept to this many characters. Longer text is no name a user typed, and the XML writer expands
// control and non-ASCII characters about fourfold: unbounded, a state that loads could save as
// one too large to load again.
inline constexpr int maxLabelCharacters = 256;

// The label cut to maxLabelCharacters characters.
juce::String limitLabel (const juce::String& label);

// The view state as stored: the words in element order, in decimal, separated by single spaces.
juce::String formatViewState (const ViewStateWords& values);

// A stored view-state element held to the values its readers can use. The stored words are kept
// as loaded (a state document or the start-up file may carry any integer); every reader takes
// them through this, so that none at the int range's end reaches the editor's arithmetic.
// Elements nothing reads are only kept away from that end. Any thread.
int clampViewStateValue (ViewElement element, int value) noexcept;

// The same for the word at a position of the stored text; past the last element, as for one
// that nothing reads.
int clampViewStateValue (int position, int value) noexcept;

// Integers from space-separated tokens (leading sign and digits, 0 when none; saturated to the
// int range), at most maxCount of them.
std::vector<int> parseViewState (const juce::String& text, int maxCount = viewStateSize);
} // namespace sorbel
