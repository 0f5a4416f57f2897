/*
 * Turns the rows of the panels' control tables into live JUCE controls: each is styled, added to
 * its panel and, where the row names a parameter, attached to it. PanelBindings is passed through
 * the add functions that bind and owns the attachments they create. Order matters, because an
 * attachment installs the parameter's range and text functions on a slider, so a row's own range
 * or text has to be set after the bind. Menus need their items before the bind, since an
 * attachment selects the current choice at once.
 */
#include "ui/panels/PanelControls.h"

#include "ui/style/DrawingHelpers.h"
#include "ui/style/Fonts.h"
#include "ui/style/InputTrimStrip.h"

namespace sorbel
{
void PanelBindings::bind (const char* parameterId, juce::Slider& slider)
{
    // An attachment registers itself as a listener, so it must keep its address. The vector
    // therefore holds pointers, and its growth moves only those.
    if (state.getParameter (parameterId) != nullptr)
        sliders.push_back (std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, parameterId, slider));
}

void PanelBindings::bind (const char* parameterId, juce::ComboBox& combo)
{
    if (state.getParameter (parameterId) != nullptr)
        combos.push_back (std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (state, parameterId, combo));
}

void PanelBindings::bind (const char* parameterId, juce::Button& button)
{
    if (state.getParameter (parameterId) != nullptr)
        buttons.push_back (std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (state, parameterId, button));
}

void PanelBindings::clear()
{
    // Each attachment unregisters from its control and its parameter as it goes, so both must
    // still exist here. A second call finds empty lists and does nothing.
    sliders.clear();
    combos.clear();
    buttons.clear();
}

juce::String valueText::percent (double v)
{
    // The cast truncates, so the added half does the rounding: 0.374 gives 37.9 and reads 37,
    // 0.375 gives 38.0 and reads 38. This holds for amounts of zero and up.
    return juce::String (static_cast<int> (v * 100.0 + 0.5)) + " %";
}

double valueText::percentValue (const juce::String& text)
{
    // Only digits and points survive, so the suffix needs no parsing. Text without digits gives 0,
    // and nothing limits the result: "150" gives 1.5.
    return text.retainCharacters ("0123456789.").getDoubleValue() / 100.0;
}

void styleCaption (juce::Label& caption, const char* text, const CaptionLook& look, juce::Justification justification)
{
    caption.setText (text, juce::dontSendNotification);
    caption.setJustificationType (justification);
    // The default typeface is asked for bold where the UI typeface would be semibold.
    caption.setFont (look.uiTypeface ? makeUiFont (look.height, look.semibold)
                                     : juce::Font (look.height, look.semibold ? juce::Font::bold : juce::Font::plain));
    if (look.borderless)
        caption.setBorderSize ({});
    if (look.minimumScale > 0.0f)
        caption.setMinimumHorizontalScale (look.minimumScale);
}

void addCaption (juce::Component& panel, const CaptionRow& row)
{
    styleCaption (row.label, row.text, row.look, row.justification);
    if (row.colour)
        row.label.setColour (juce::Label::textColourId, *row.colour);
    panel.addAndMakeVisible (row.label);
}

void setPlateText (juce::Button& button, const char* text)
{
    if (button.getButtonText() != text)
        button.setButtonText (text);
}

void setPlateText (juce::Button& button, const juce::String& text)
{
    if (button.getButtonText() != text)
        button.setButtonText (text);
}

void addTrimStrip (juce::Component& panel, PanelBindings& bindings, InputTrimStrip& strip, const char* parameterId,
                   juce::Colour (*background)())
{
    panel.addAndMakeVisible (strip);
    bindings.bind (parameterId, strip);
    // The painter keeps the function, not a colour, and asks it again at each call, so a changed
    // background shows at the next paint. The function must be callable from the thread that
    // paints.
    strip.setUnderlayPainter ([background] (juce::Graphics& g, juce::Rectangle<int> area) {
        g.setColour (background());
        g.fillRect (area);
    });
}

void addKnob (juce::Component& panel, PanelBindings& bindings, const KnobRow& row)
{
    auto& knob = row.knob;
    const auto& look = row.look;
    knob.setSliderStyle (look.style);
    if (look.textBoxWidth > 0)
        knob.setTextBoxStyle (look.textBoxAt, false, look.textBoxWidth, look.textBoxHeight);
    else
        knob.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    if (! look.snapsToMouse)
        knob.setSliderSnapsToMousePosition (false);
    for (const auto& property : row.properties)
        knob.getProperties().set (property.name, property.value);
    if (row.fill)
        knob.setColour (juce::Slider::rotarySliderFillColourId, *row.fill);
    // The explicit UTF-8 pointer matters for text beyond ASCII, which a plain char pointer would
    // not decode.
    if (row.tooltip != nullptr)
        knob.setTooltip (juce::CharPointer_UTF8 (row.tooltip));

    panel.addAndMakeVisible (knob);
    if (auto* caption = row.caption)
    {
        styleCaption (*caption, row.text, look.caption, juce::Justification::centred);
        panel.addAndMakeVisible (caption);
    }

    if (row.parameterId != nullptr)
        bindings.bind (row.parameterId, knob);
    // Needs the bind above to come first: the attachment would otherwise put the parameter's own
    // range back.
    if (row.logFrequencyTravel)
        knob.setNormalisableRange (makeLogRange (5.0, 48000.0));
    if (row.format.toText != nullptr)
        knob.textFromValueFunction = row.format.toText;
    if (row.format.fromText != nullptr)
        knob.valueFromTextFunction = row.format.fromText;
    // Comes after toText, so a unit wins when a row has both. The parameter pointer is kept in the
    // slider's function and must stay valid as long as the slider can call it; the unit is copied.
    if (row.format.unit != nullptr && row.parameterId != nullptr)
        if (auto* parameter = bindings.state.getParameter (row.parameterId))
            knob.textFromValueFunction = [parameter, unit = juce::String (row.format.unit)] (double v) {
                // The parameter formats normalised values, hence the conversion. The unit is
                // appended as it stands, so a space before it has to be part of the unit.
                return parameter->getText (parameter->convertTo0to1 (static_cast<float> (v)), 0) + unit;
            };
    // Replacing a text function does not redraw the value already in the box, so it is refreshed
    // here.
    if (row.format.toText != nullptr || row.format.fromText != nullptr || row.format.unit != nullptr)
        knob.updateText();
}

void placeKnobInCell (juce::Slider& knob, juce::Label& caption, juce::Rectangle<int> cell)
{
    // A cell at y 100 and 60 px tall puts the caption at 147 to 160 and the knob at 106 to 147.
    // The knob keeps its 41 px in a shorter cell, so below 54 px it reaches above the cell's top.
    const auto captionArea = cell.removeFromBottom (juce::jmin (cell.getHeight(), 13));
    caption.setBounds (captionArea);
    knob.setBounds (cell.getX(), captionArea.getY() - 41, cell.getWidth(), 41);
}
void addButton (juce::Component& panel, PanelBindings& bindings, const ButtonRow& row)
{
    auto& button = row.button;
    if (row.text != nullptr)
        button.setButtonText (juce::CharPointer_UTF8 (row.text));
    if (row.togglesOnClick)
        button.setClickingTogglesState (true);
    const auto& colours = row.colours;
    // Pairs each colour id with its optional colour; an empty one is skipped, so no override is
    // stored for it.
    for (const auto& [id, colour] : { std::pair (juce::TextButton::buttonColourId, colours.plate),
                                      std::pair (juce::TextButton::buttonOnColourId, colours.plateOn),
                                      std::pair (juce::TextButton::textColourOffId, colours.text),
                                      std::pair (juce::TextButton::textColourOnId, colours.textOn) })
        if (colour)
            button.setColour (id, *colour);
    for (const auto* flag : row.flags)
        if (flag != nullptr)
            button.getProperties().set (flag, true);
    if (row.tooltip != nullptr)
        button.setTooltip (juce::CharPointer_UTF8 (row.tooltip));
    if (row.hidden)
        panel.addChildComponent (button);
    else
        panel.addAndMakeVisible (button);
    if (row.parameterId != nullptr)
        bindings.bind (row.parameterId, button);
}

void addCombo (juce::Component& panel, PanelBindings& bindings, const ComboRow& row)
{
    // Ids start at 1 because a ComboBox uses 0 for no selection.
    row.combo.addItemList (row.items, 1);
    if (row.shown)
        panel.addAndMakeVisible (row.combo);
    else
        panel.addChildComponent (row.combo);
    bindings.bind (row.parameterId, row.combo);
}

void addEdgeRange (juce::Component& panel, PanelBindings& bindings, const EdgeRangeRow& row)
{
    // The holders carry one value each, which is what a slider attachment can drive; the two-value
    // slider below has none and gets its range by hand.
    for (auto* holder : { &row.low, &row.high })
        holder->setSliderStyle (juce::Slider::LinearHorizontal);
    bindings.bind (row.lowId, row.low);
    bindings.bind (row.highId, row.high);

    auto& range = row.range;
    range.setSliderStyle (row.vertical ? juce::Slider::TwoValueVertical : juce::Slider::TwoValueHorizontal);
    range.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    range.setNormalisableRange (makeLogRange (5.0, 48000.0));
    if (! row.snapsToMouse)
        range.setSliderSnapsToMousePosition (false);
    range.setColour (juce::Slider::rotarySliderFillColourId, row.fill);
    if (row.track)
        range.setColour (juce::Slider::trackColourId, *row.track);
    // Silent, so that setting the thumbs does not pass for a user's edit.
    if (row.startsAtFullSpan)
        range.setMinAndMaxValues (5.0, 48000.0, juce::dontSendNotification);
    panel.addAndMakeVisible (range);

    if (auto* readout = row.readout)
    {
        readout->setFont (makeUiFont (9.0f));
        readout->setJustificationType (row.readoutJustification);
        // A double click opens the editor, a single click does not, and losing focus keeps what
        // was typed.
        readout->setEditable (false, true, false);
        panel.addAndMakeVisible (readout);
    }
}
} // namespace sorbel
