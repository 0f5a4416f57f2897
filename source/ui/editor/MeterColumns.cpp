/*
 * Wires up the level meters and the controls around them, then keeps the range captions in step.
 * attach() comes first: it sets looks and callbacks and puts the controls into the content
 * component, after which layout() can place and stack them. The zoom lives in the meters
 * themselves: wheel, double-click, RESET and "+"/"-" handlers write it to both meters of a pair,
 * and updateRangeCaptions() later reads it back, so no handler touches a caption. Input gain takes
 * another path, from the fader through its attachment to the parameter, with the fader's change
 * callback updating the value label.
 */
#include "ui/editor/MeterColumns.h"

#include "processor/ParameterIds.h"
#include "ui/editor/EditorGeometry.h"
#include "ui/editor/MeterPassRules.h"
#include "ui/style/DrawingHelpers.h"
#include "ui/style/Fonts.h"
#include "ui/style/ThemeColours.h"
#include "ui/style/UiPreferences.h"

namespace sorbel
{
namespace
{
// Stores a true flag under the given name. Setting a property does not repaint a component, so
// attach() sets these before the component is added.
void setStyle (juce::Component& c, const char* property)
{
    c.getProperties().set (property, true);
}
} // namespace

// Binds the two references and does nothing else until attach(). The parameter state must outlive
// this object, because the attachments unregister from it when they are destroyed.
MeterColumns::MeterColumns (juce::Component& contentToFill, juce::AudioProcessorValueTreeState& state)
    : content (contentToFill), parameters (state)
{
}

// The callbacks set here capture this. They stay valid because the class cannot be copied and the
// controls that hold them are its own members.
void MeterColumns::attach()
{
    for (size_t i = 0; i < meters.size(); ++i)
    {
        auto& meter = meters[i];
        // Each pair is mirrored: the left meter has its scale and peak column on its left.
        const bool input = i < 2, right = (i % 2) == 1;
        meter.inputStyle = input;
        meter.overEnabled = ! input;
        meter.hasScaleStrip = true;
        meter.tallOverBox = ! input;
        meter.sideColumnRight = right ? 1 : 0;
        meter.scaleStripRight = right ? 1 : 0;
        // Index of the pair's left meter: for i = 3, input is false and first is 2, so the
        // callbacks below act on meters 2 and 3.
        const size_t first = input ? 0 : 2;
        // Sets the reporting meter and its partner to the same zoom. updateRangeCaptions() depends
        // on that, as it reads just the first meter of each pair.
        meter.onZoomChanged = [this, first] (float zoom)
        {
            meters[first].setZoom (zoom);
            meters[first + 1].setZoom (zoom);
        };
        meter.onDoubleClick = [this, first]
        {
            meters[first].setZoom (1.0f);
            meters[first + 1].setZoom (1.0f);
        };
        content.addAndMakeVisible (meter);
        sorbel::setTipKey (meter, "METER.GAUGE");
    }

    for (auto* caption : { &inputCaption, &outputCaption })
    {
        caption->setText (caption == &inputCaption ? "INPUT" : "OUTPUT", juce::dontSendNotification);
        caption->setJustificationType (juce::Justification::centred);
        caption->setFont (juce::Font ("<Monospaced>", 10.0f, juce::Font::bold));
        caption->setColour (juce::Label::textColourId, sorbel::themeDimTextColour());
        caption->setInterceptsMouseClicks (false, false);
        content.addAndMakeVisible (caption);
    }

    for (auto* reset : { &inputResetButton, &outputResetButton })
    {
        setStyle (*reset, "noBg");
        setStyle (*reset, "meterGlass");
        setStyle (*reset, "brightGlyph");
        sorbel::setTipKey (*reset, "METER.RESET");
        content.addAndMakeVisible (reset);
    }
    inputResetButton.onClick = [this]
    {
        meters[0].setZoom (1.0f);
        meters[1].setZoom (1.0f);
    };
    outputResetButton.onClick = [this]
    {
        meters[2].setZoom (1.0f);
        meters[3].setZoom (1.0f);
        // An empty std::function throws when called, so the reset must also work with no callback
        // set.
        if (onOutputReset)
            onOutputReset();
    };

    // These labels get no text here; the first updateRangeCaptions() pass fills them in.
    for (auto* label : { &inputRangeLabel, &outputRangeLabel })
    {
        label->setJustificationType (juce::Justification::centred);
        label->setFont (sorbel::makeUiFont (10.0f, true));
        label->setColour (juce::Label::textColourId, sorbel::themeTextColour());
        label->setInterceptsMouseClicks (false, false);
        label->getProperties().set ("platedCaption", true);
        content.addAndMakeVisible (label);
    }

    auto range = [this] (juce::TextButton& button, int side, float factor)
    {
        button.setColour (juce::TextButton::textColourOffId, sorbel::themeTextColour());
        setStyle (button, "brightGlyph");
        sorbel::setTipKey (button, "METER.ZOOM");
        button.onClick = [this, side, factor]
        {
            // Side 0 gives meters 0 and 1, side 1 gives meters 2 and 3.
            const auto first = static_cast<size_t> (side * 2);
            stepMeterZoom (meters[first], meters[first + 1], factor);
        };
        content.addAndMakeVisible (button);
    };
    // The two factors are reciprocals: 0.8 x 1.25 = 1.
    range (inputPlus, 0, 0.8f);
    range (inputMinus, 0, 1.25f);
    range (outputPlus, 1, 0.8f);
    range (outputMinus, 1, 1.25f);

    inputFader.setColour (juce::Slider::rotarySliderFillColourId, sorbel::accentCyanColour());
    inputFader.setColour (juce::Slider::backgroundColourId, juce::Colours::transparentBlack);
    sorbel::setTipKey (inputFader, "METER.INFADER");
    // Set before the attachment is made, so a value the attachment puts into the fader also
    // reaches the label. The "0.0" below covers the case where attaching changes nothing and no
    // callback comes.
    inputFader.onValueChange = [this] { faderValueLabel.setText (faderValueText (inputFader.getValue()), juce::dontSendNotification); };
    content.addAndMakeVisible (inputFader);
    faderValueLabel.setText ("0.0", juce::dontSendNotification);
    faderValueLabel.setJustificationType (juce::Justification::centred);
    faderValueLabel.setFont (sorbel::makeUiFont (8.0f, true));
    faderValueLabel.setColour (juce::Label::textColourId, sorbel::accentCyanColour().withAlpha (0.85f));
    faderValueLabel.setInterceptsMouseClicks (false, false);
    content.addAndMakeVisible (faderValueLabel);
    sorbel::makeSliderAttachment (faderAttachment, parameters, pid::inGain, inputFader);

    // The attachment passes on the button's toggle state, so without this a click would leave the
    // parameter as it was.
    dcCutButton.setClickingTogglesState (true);
    dcCutButton.setColour (juce::TextButton::buttonOnColourId, sorbel::accentCyanColour().withAlpha (0.22f));
    sorbel::setTipKey (dcCutButton, "FFT.DCCUT");
    content.addAndMakeVisible (dcCutButton);
    sorbel::makeButtonAttachment (dcCutAttachment, parameters, pid::dcCut, dcCutButton);

    // The input meters' wheel moves the input gain under them.
    for (size_t i = 0; i < 2; ++i)
        meters[i].onWheel = [this] (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
        { inputFader.mouseWheelMove (e.getEventRelativeTo (&inputFader), wheel); };
}

// Can be run again at any time after attach(). In the closing loop each toFront() goes above the
// one before, so the value label and the input range controls end up over the fader; false leaves
// the keyboard focus alone.
void MeterColumns::layout()
{
    dcCutButton.setBounds (area::dcCutButton);
    faderValueLabel.setBounds (area::faderValueLabel);
    meters[0].setBounds (area::inputMeter1);
    meters[1].setBounds (area::inputMeter2);
    inputFader.setBounds (area::inputFader);
    inputMinus.setBounds (area::inputRangeMinus);
    inputRangeLabel.setBounds (area::inputRangeLabel);
    inputPlus.setBounds (area::inputRangePlus);
    inputResetButton.setBounds (area::inputReset);
    inputCaption.setBounds (area::inputCaption);

    meters[2].setBounds (area::outputMeter1);
    meters[3].setBounds (area::outputMeter2);
    outputMinus.setBounds (area::outputRangeMinus);
    outputRangeLabel.setBounds (area::outputRangeLabel);
    outputPlus.setBounds (area::outputRangePlus);
    outputResetButton.setBounds (area::outputReset);
    outputCaption.setBounds (area::outputCaption);

    // Controls that lie over the meters paint above them.
    for (juce::Component* c : { static_cast<juce::Component*> (&inputFader), static_cast<juce::Component*> (&faderValueLabel),
                                static_cast<juce::Component*> (&inputMinus), static_cast<juce::Component*> (&inputPlus),
                                static_cast<juce::Component*> (&inputRangeLabel), static_cast<juce::Component*> (&inputResetButton),
                                static_cast<juce::Component*> (&outputMinus), static_cast<juce::Component*> (&outputPlus),
                                static_cast<juce::Component*> (&outputRangeLabel), static_cast<juce::Component*> (&outputResetButton) })
        c->toFront (false);
}

void MeterColumns::updateRangeCaptions()
{
    // Only this pass sets the captions and the buttons' colours: what it set last is what they
    // hold, so a pass compares with that instead of asking the components (a colour lookup by
    // name, a copy of the label's text) every time.
    for (size_t side = 0; side < 2; ++side)
    {
        auto& shown = rangeShown[side];
        const float zoom = meters[side * 2].getZoom();
        // The stored zoom starts as NaN, which equals nothing, so the first pass writes the
        // caption even at zoom 1. From then on an unchanged zoom skips the formatting.
        if (! (zoom == shown.zoom))
        {
            auto& label = side == 0 ? inputRangeLabel : outputRangeLabel;
            label.setText (meterZoomCaption (zoom), juce::dontSendNotification);
            shown.zoom = zoom;
        }
        // Worked out on every pass, outside the zoom test, so a different colour for the same zoom
        // still reaches the buttons.
        const auto colours = meterZoomButtonColours (zoom);
        // The coloured flag forces the first set: a default juce::Colour is transparent black, and
        // a first result equal to it would otherwise be taken as already shown.
        if (! shown.coloured || colours.plus != shown.plus)
            (side == 0 ? inputPlus : outputPlus).setColour (juce::TextButton::buttonColourId, colours.plus);
        if (! shown.coloured || colours.minus != shown.minus)
            (side == 0 ? inputMinus : outputMinus).setColour (juce::TextButton::buttonColourId, colours.minus);
        shown.plus = colours.plus;
        shown.minus = colours.minus;
        shown.coloured = true;
    }
}
} // namespace sorbel
