#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

// A panel's plain controls as data. Each panel lists its knobs in one table (caption, parameter,
// look, fill, value text, tip, place) and hands the table to one builder, which styles, binds and
// adds them in the table's order; the same table places the knobs in resized(). What a panel does
// beyond that (plates over hidden holders, edge ranges, menus, meters) stays in the panel.
// Everything here runs on the message thread.
namespace sorbel::ui
{
// A panel's parameter attachments in one owner. A binding to an ID the tree does not hold makes
// nothing. Declared after the controls it binds, so that the attachments go first; clear() lets
// a panel release them earlier.
class PanelBindings
{
public:
    explicit PanelBindings (juce::AudioProcessorValueTreeState& stateToBind) : state (stateToBind) {}
    ~PanelBindings() { clear(); }

    void bind (const char* parameterId, juce::Slider&);
    void bind (const char* parameterId, juce::ComboBox&);
    void bind (const char* parameterId, juce::Button&);
    // Releases every attachment: the sliders' first, then the menus', then the buttons'.
    void clear();

    juce::AudioProcessorValueTreeState& state;

private:
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>> sliders;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment>> combos;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>> buttons;

    JUCE_DECLARE_NON_COPYABLE (PanelBindings)
};

// How a knob's value reads where the panel's own text replaces the parameter's. Empty: the
// parameter's text as the attachment installs it. With a unit, the parameter's text followed by
// the unit (typing still goes through the parameter).
struct ValueText
{
    juce::String (*toText) (double) = nullptr;
    double (*fromText) (const juce::String&) = nullptr;
    const char* unit = nullptr;
};

namespace valueText
{
// A 0..1 amount as a whole percent, rounded half up: "37 %"; typing "37" or "37 %" gives 0.37.
juce::String percent (double);
double percentValue (const juce::String&);
inline constexpr ValueText wholePercent { percent, percentValue };
} // namespace valueText

// How a panel's knobs look: the value box under the knob and the caption's font.
struct KnobLook
{
    int textBoxWidth = 52, textBoxHeight = 13; // width 0: no value box
    float captionHeight = 9.5f;
    bool captionSemibold = false;
    bool uiTypeface = true;        // false: the toolkit's default typeface
    bool borderlessCaption = true; // false: the label keeps its own border
    float captionMinimumScale = 0.0f; // 0: the label's own
};

// Where a knob sits in its panel's grid of knob cells (column, row), or nowhere for a panel
// that places the knob itself.
struct KnobCell
{
    int column = -1, row = -1;
    bool isPlaced() const noexcept { return column >= 0 && row >= 0; }
};

// One knob of a panel and its caption (none where the panel paints its own).
struct KnobRow
{
    juce::Slider& knob;
    juce::Label* caption;
    const char* text;
    const char* parameterId; // none: the panel binds the knob itself
    KnobLook look;
    std::optional<juce::Colour> fill; // empty: the look-and-feel's colour
    ValueText format {};
    const char* tooltip = nullptr;
    KnobCell cell {};
};

// Styles the knob and its caption, binds the knob (the panel's value text after the attachment,
// which installs the parameter's) and adds both to the panel, knob first.
void addKnob (juce::Component& panel, PanelBindings&, const KnobRow&);

template <typename Rows>
void addKnobs (juce::Component& panel, PanelBindings& bindings, const Rows& rows)
{
    for (const auto& row : rows)
        addKnob (panel, bindings, row);
}

// A knob over its caption at the bottom of a cell: the caption as tall as the cell allows up to
// 13 px, the knob 41 px above it.
void placeKnobInCell (juce::Slider& knob, juce::Label& caption, juce::Rectangle<int> cell);
} // namespace sorbel::ui
