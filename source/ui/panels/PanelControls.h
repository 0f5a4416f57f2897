#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <initializer_list>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

// A panel's plain controls as data. Each panel lists its knobs, buttons, choice holders, band
// edges and captions in tables and hands each table to one builder, which styles, binds and adds
// the controls in the table's order; the knob table also places the knobs in resized(). What a
// panel does beyond that (what a click or a new value does, menus, meters) stays in the panel.
// Everything here runs on the message thread.
namespace sorbel
{
class InputTrimStrip;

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

// How a caption reads: a knob's name under it, or the name beside a plate or a row.
struct CaptionLook
{
    float height = 9.0f;
    bool semibold = true;
    bool uiTypeface = true;    // false: the toolkit's default typeface
    bool borderless = true;    // false: the label keeps its own border
    float minimumScale = 0.0f; // 0: the label's own
};

// Gives a caption its text, alignment and font (colours stay the caller's).
void styleCaption (juce::Label&, const char* text, const CaptionLook&, juce::Justification);

// The grey of the names beside the panels' MODE plates.
inline constexpr juce::uint32 plateCaptionArgb = 0xff8a8e96;

// How a panel's knobs look: the value box under the knob and the caption's font. A cut row's
// frequency is the same row drawn as a line with its value box at the right.
struct KnobLook
{
    int textBoxWidth = 52, textBoxHeight = 13; // width 0: no value box
    CaptionLook caption { 9.5f, false };
    juce::Slider::SliderStyle style = juce::Slider::RotaryVerticalDrag;
    juce::Slider::TextEntryBoxPosition textBoxAt = juce::Slider::TextBoxBelow;
    bool snapsToMouse = true;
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
    juce::NamedValueSet properties {}; // what the look-and-feel reads ("bipolarArc", "hzEdit", "centerLabel", ...)
    // The travel spans 5 Hz .. 48 kHz on a log scale, whatever skew the parameter has (set after
    // the attachment, which installs the parameter's range).
    bool logFrequencyTravel = false;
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

// The colours a text button takes from its panel; empty ones stay the look-and-feel's.
struct ButtonColours
{
    std::optional<juce::Colour> plate {}, plateOn {}, text {}, textOn {};
};

// One button of a panel: a toggle, a power or route switch, or a plate that opens a menu or steps
// through values (what a click does is the panel's).
struct ButtonRow
{
    juce::Button& button;
    const char* parameterId = nullptr; // none: the panel drives the button itself
    const char* text = nullptr;        // none: the button keeps the text it was made with
    bool togglesOnClick = false;
    ButtonColours colours {};
    std::array<const char*, 3> flags {}; // properties the look-and-feel reads, set true ("dogEar", "cycleButton", ...)
    const char* tooltip = nullptr;       // UTF-8
    bool hidden = false;                 // added unseen: a holder whose face the panel draws
};

// Styles the button, adds it to the panel and binds it.
void addButton (juce::Component& panel, PanelBindings&, const ButtonRow&);

// A choice parameter's holder: a menu the panel keeps (mostly unseen, under a plate that shows and
// opens the choice).
struct ComboRow
{
    juce::ComboBox& combo;
    const char* parameterId;
    juce::StringArray items; // item ids 1..n
    bool shown = false;
};

// Fills the menu, adds it to the panel (unseen unless the row shows it) and binds it.
void addCombo (juce::Component& panel, PanelBindings&, const ComboRow&);

// A band's two edges: a two-value slider over 5 Hz .. 48 kHz (log) that the panel keeps in step
// with two unseen holders bound to the edge parameters, and the band's typed readout if it has one.
struct EdgeRangeRow
{
    juce::Slider& range;
    juce::Slider& low;
    juce::Slider& high;
    const char* lowId;
    const char* highId;
    juce::Colour fill;
    std::optional<juce::Colour> track {}; // empty: the look-and-feel's
    bool vertical = false;
    bool snapsToMouse = true;
    bool startsAtFullSpan = false; // the thumbs at the range's ends until the holders say otherwise
    juce::Label* readout = nullptr;
    juce::Justification readoutJustification = juce::Justification::centred;
};

// Styles the holders (bound, never added) and the range, adds the range and then the readout.
void addEdgeRange (juce::Component& panel, PanelBindings&, const EdgeRangeRow&);

// A caption beside a plate or a row (a knob's caption is in its KnobRow); resized() places it.
struct CaptionRow
{
    juce::Label& label;
    const char* text;
    std::optional<juce::Colour> colour {}; // empty: the look-and-feel's
    juce::Justification justification = juce::Justification::centredRight;
    CaptionLook look {};
};

// Styles the caption and adds it to the panel.
void addCaption (juce::Component& panel, const CaptionRow&);

// A plate's or a switch's new text, set only when it differs (the button then repaints itself).
// A literal is compared as it is: no text is built while nothing changes.
void setPlateText (juce::Button&, const char* text);
void setPlateText (juce::Button&, const juce::String& text);

// The unit's input-trim strip: added to the panel, bound, and drawn over a fill of the panel's
// background colour, which the strip's gauge thread paints under every frame.
void addTrimStrip (juce::Component& panel, PanelBindings&, InputTrimStrip&, const char* parameterId, juce::Colour (*background)());

inline void addControl (juce::Component& panel, PanelBindings& bindings, const KnobRow& row) { addKnob (panel, bindings, row); }
inline void addControl (juce::Component& panel, PanelBindings&, const CaptionRow& row) { addCaption (panel, row); }
inline void addControl (juce::Component& panel, PanelBindings& bindings, const ButtonRow& row) { addButton (panel, bindings, row); }
inline void addControl (juce::Component& panel, PanelBindings& bindings, const ComboRow& row) { addCombo (panel, bindings, row); }
inline void addControl (juce::Component& panel, PanelBindings& bindings, const EdgeRangeRow& row) { addEdgeRange (panel, bindings, row); }

// Any one row: a table of a group whose controls are of several kinds lists them in the order the
// panel adds them.
using ControlRow = std::variant<KnobRow, CaptionRow, ButtonRow, ComboRow, EdgeRangeRow>;

inline void addControl (juce::Component& panel, PanelBindings& bindings, const ControlRow& row)
{
    std::visit ([&panel, &bindings] (const auto& one) { addControl (panel, bindings, one); }, row);
}

// A table of knobs, captions, buttons, menus or band edges, built in the table's order.
template <typename Rows>
void addControls (juce::Component& panel, PanelBindings& bindings, const Rows& rows)
{
    for (const auto& row : rows)
        addControl (panel, bindings, row);
}
} // namespace sorbel
