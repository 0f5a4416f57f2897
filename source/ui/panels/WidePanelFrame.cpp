// The width panel after construction: band states, listen while dragging, the power switch,
// the paced frame update and the painting.

#include "processor/ParameterIds.h"
#include "ui/panels/PanelParameters.h"
#include "ui/panels/WidePanel.h"
#include "ui/style/DrawingHelpers.h"
#include "ui/style/Fonts.h"
#include "ui/style/ThemeColours.h"
#include "ui/style/UnitPowerIcon.h"

#include <cmath>
#include <tuple>

namespace sorbel
{
namespace
{
using namespace sorbel;

juce::Colour theme (int n) { return themePaletteColour (n); }

// A component keeps its alpha in 8 bits, so 0.47 reads back as about 0.4706. An exact comparison
// would find a difference on each frame; the 0.01 tolerance absorbs the rounding, at the price of
// ignoring real changes that small.
void setAlphaIfChanged (juce::Component& c, float alpha)
{
    if (std::abs (c.getAlpha() - alpha) > 0.01f)
        c.setAlpha (alpha);
}

void setEnabledIfChanged (juce::Component& c, bool enabled)
{
    if (c.isEnabled() != enabled)
        c.setEnabled (enabled);
}

// The clamp keeps an out-of-range value from indexing past the list: with three choices, 5 shows
// the last one. Without a choice parameter the bare number becomes the text.
juce::String choiceName (const RawParameter& value, const juce::AudioParameterChoice* choice)
{
    const int index = static_cast<int> (value.get());
    if (choice != nullptr)
        return choice->choices[juce::jlimit (0, choice->choices.size() - 1, index)];
    return juce::String (index);
}
} // namespace

//==================================================================================================
void WidePanel::updateWingBandState()
{
    // BAND depends on the amount switch alone, while the slope, range and readouts need both
    // switches, so BAND stays clickable when it is off and can turn the others back on.
    const bool amtOn = amountOnValue.get() > 0.5f;
    // Without a band parameter the button's own toggle state decides.
    const bool bandOn = wingBandOnValue.exists() ? wingBandOnValue.get() > 0.5f
                                                                               : wingBandButton.getToggleState();
    setEnabledIfChanged (wingBandButton, amtOn);
    for (juce::Component* c : { static_cast<juce::Component*> (&wingSlopeButton), static_cast<juce::Component*> (&wingBandRange),
                                static_cast<juce::Component*> (&wingLoLabel), static_cast<juce::Component*> (&wingHiLabel) })
        setEnabledIfChanged (*c, amtOn && bandOn);
    // Multiplies with the panel's dimming: amount off on a bypassed panel gives 0.4 * 0.47, about
    // 0.19. The child loop in timerCallback gives this slider the plain dim value, so this has to
    // run after it.
    setAlphaIfChanged (wingBandRange, (amtOn ? 1.0f : 0.4f) * dimFactor);
}

void WidePanel::updateMonoBandState()
{
    const bool monoOn = monoOnValue.get() > 0.5f;
    const bool bandOn = monoBandOnValue.exists() ? monoBandOnValue.get() > 0.5f
                                                                                   : monoBandButton.getToggleState();
    // In mode 2 the BAND button goes dead along with the controls it governs, even while MONO FADE
    // is on.
    const bool settable = monoOn && monoFadeModeIndex != 2; // ELLIPTIC grades the fold by itself
    setEnabledIfChanged (monoBandButton, settable);
    for (juce::Component* c : { static_cast<juce::Component*> (&monoSlopeButton), static_cast<juce::Component*> (&monoBandRange),
                                static_cast<juce::Component*> (&monoLoLabel), static_cast<juce::Component*> (&monoHiLabel) })
        setEnabledIfChanged (*c, settable && bandOn);
    setAlphaIfChanged (monoBandRange, (settable ? 1.0f : 0.4f) * dimFactor);
}

//==================================================================================================
void WidePanel::beginSoloListen (bool wing, bool fold)
{
    // A second begin during a running listen is ignored, so the wing/fold pair of the first one
    // holds until endSoloListen.
    if (! soloButton.getToggleState() || soloListening)
        return;
    // Set before the callback, so a begin made from inside it returns at the check above instead
    // of nesting.
    soloListening = true;
    if (onSoloListen)
        onSoloListen (true, wing, fold);
}

void WidePanel::endSoloListen()
{
    // Both a control and the timer may end the same listen; this check lets the callback report
    // the end only once.
    if (! soloListening)
        return;
    soloListening = false;
    if (onSoloListen)
        onSoloListen (false, false, false);
}

void WidePanel::mouseDown (const juce::MouseEvent& e)
{
    const auto area = powerSwitchArea.expanded (3.0f);
    const auto p = e.position;
    // The left and top edges count as hits, the right and bottom ones do not. The new value is the
    // opposite of the parameter's current one, written as 0 or 1.
    if (p.x >= area.getX() && p.y >= area.getY() && p.x < area.getRight() && p.y < area.getBottom())
        if (auto* power = apvts.getParameter (pid::widePower))
            writeAsGesture (*power, raw (pid::widePower) > 0.5f ? 0.0f : 1.0f);
}

//==================================================================================================
void WidePanel::timerCallback()
{
    // Catches a listen whose mouse release never led to endSoloListen. It stands before the frame
    // check so that a skipped frame can't prolong the listen.
    if (soloListening && ! juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
        endSoloListen();

    if (! vblank.isFrameDue())
        return;

    const bool bypassed = bypassValue.get() > 0.5f;
    const bool powered = poweredValue.get() > 0.5f;
    const float dim = powered && ! bypassed ? 1.0f : 0.47f;

    // BYPASS, the image view button and MONO SAFE are kept out of the bypass and power dimming;
    // the remaining children take it.
    for (auto* child : getChildren())
    {
        if (child == &bypassButton)
            continue;
        if (child == &imageViewButton)
        {
            if (child->getAlpha() != 1.0f)
                child->setAlpha (1.0f);
            continue;
        }
        // MONO SAFE fades only while it is switched on and a listen is running, whatever the
        // bypass and power states are.
        if (child == &monoSafeButton)
            setAlphaIfChanged (*child, monoSafeButton.getToggleState() && soloListening ? 0.4f : 1.0f);
        else
            setAlphaIfChanged (*child, dim);
    }
    // Stored before the band state updates below, which scale their alphas by it; paint uses it
    // for the activity ring too.
    dimFactor = dim;

    const bool amtOn = amountOnValue.get() > 0.5f, monoOn = monoOnValue.get() > 0.5f;
    setEnabledIfChanged (wingKnob, amtOn);
    setEnabledIfChanged (monoFadeKnob, monoOn);
    if (partialKnob.isEnabled() != amtOn)
    {
        partialKnob.setEnabled (amtOn);
        repaint(); // the PARTIAL caption dims with it
    }

    for (auto [button, value, choice] : { std::tuple (&wingSlopeButton, &wingSlopeValue, wingSlopeChoice),
                                          std::tuple (&monoSlopeButton, &monoSlopeValue, monoSlopeChoice) })
    {
        const auto text = choiceName (*value, choice);
        if (button->getButtonText() != text)
            button->setButtonText (text);
    }

    // If a band sync is already under way, both the ranges and the readouts wait for a later
    // frame. Within the block, values are set without notification, so following the cuts doesn't
    // come back as a user edit.
    if (! bandSyncBusy)
    {
        bandSyncBusy = true;
        auto follow = [] (juce::Slider& range, double lo, double hi)
        {
            if (range.getMinValue() != lo || range.getMaxValue() != hi)
                range.setMinAndMaxValues (lo, hi, juce::dontSendNotification);
        };
        // A range the user is dragging shows the drag, not the parameters a step behind it.
        if (! wingBandRange.isMouseButtonDown())
            follow (wingBandRange, wingLoCutSlider.getValue(), wingHiCutSlider.getValue());
        if (! monoBandRange.isMouseButtonDown())
        {
            // Mode 2 stretches the handles over the slider's whole span but leaves the cut sliders
            // alone, so leaving the mode puts the handles back on the stored cuts.
            if (monoFadeModeIndex == 2)
                follow (monoBandRange, monoBandRange.getMinimum(), monoBandRange.getMaximum());
            else
                follow (monoBandRange, monoLoCutSlider.getValue(), monoHiCutSlider.getValue());
        }
        bandSyncBusy = false;
        updateFrequencyLabels();
    }

    updateWingBandState();
    updateMonoBandState();

    // The background, power icon and bypass veil are painted by the panel itself, so child updates
    // alone would leave them stale when either state flips.
    if (bypassed != lastBypass || powered != lastPower)
    {
        lastBypass = bypassed;
        lastPower = powered;
        repaint();
    }
}

//==================================================================================================
void WidePanel::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    g.fillAll (panelBackgroundColour());

    const auto outline = theme (3);
    // The cast picks the 8-bit overload, where 178 of 255 is about 0.7; a plain int would be
    // ambiguous with the float one.
    g.setColour (outline.withAlpha (static_cast<juce::uint8> (178)));
    g.fillRect (0, 0, W, 1);
    const int footerY = footerArea.getY();
    // With a footer inside the panel the right edge line breaks there: at height 300 and footer
    // top 272 it runs from 0 to 272, then from 276 to 296.
    const bool footerSplits = footerArea.getHeight() > 0 && footerY > 0 && footerY < H;
    g.fillRect (W - 1, 0, 1, footerSplits ? footerY : H);
    if (footerSplits && H - footerY - 8 > 1)
        g.fillRect (W - 1, footerY + 4, 1, H - footerY - 8);

    const int headerHeight = juce::jmin (27, juce::jmax (0, H - 1));
    // Starts below the top line and stops short of the right one. The bypass veil further down
    // excludes this same rectangle, so it must be set first.
    headerArea = { 0, 1, juce::jmax (0, W - 1), headerHeight };
    g.setColour (theme (1));
    g.fillRect (headerArea);

    const bool powered = poweredValue.get() > 0.5f;
    drawThemeCaption (g, "WIDE", powerSwitchArea, static_cast<float> (headerHeight), bypassButton.getX() - 12, powered);
    drawUnitPowerIcon (g, powerSwitchArea, powered);

    const auto captionFont = makeMonoFont (9.0f, true);
    g.setFont (captionFont);
    if (! routeButton.getBounds().isEmpty())
    {
        g.setColour (theme (14).withAlpha (0.75f));
        const auto r = routeButton.getBounds();
        g.drawText ("ROUTE", r.getX() - 14, r.getY() - 12, r.getWidth() + 28, 11, juce::Justification::centred, false);
    }
    if (! partialKnob.getBounds().isEmpty())
    {
        g.setColour (theme (14).withAlpha (partialKnob.isEnabled() ? 0.75f : 0.3f));
        const auto r = partialKnob.getBounds();
        g.drawText ("PARTIAL", r.getX() - 10, r.getBottom() - 1, r.getWidth() + 20, 11, juce::Justification::centred, false);
    }
    if (! partialKnob.getBounds().isEmpty() && ! monoFadeKnob.getBounds().isEmpty())
    {
        g.setColour (outline.withAlpha (0.7f));
        const float partialRight = static_cast<float> (partialKnob.getRight());
        // Places the divider 30% of the way across the gap: with PARTIAL ending at 200 and the
        // MONO FADE knob starting at 260, x is 218.
        const float x = partialRight + 0.3f * (static_cast<float> (monoFadeKnob.getX()) - partialRight);
        g.fillRect (juce::Rectangle<float> (x, static_cast<float> (routeButton.getBottom() + 3), 1.0f,
                                            static_cast<float> (monoFadeModeButton.getBottom() - routeButton.getBottom() - 3)));
    }
    if (! footerArea.isEmpty())
    {
        g.setColour (outline.withAlpha (0.7f));
        g.fillRect (0, footerY, W, 1);
    }

    // The stage's activity as a thin ring outside the WING knob's face.
    if (amountRing > 0.001f && ! wingKnob.getBounds().isEmpty())
    {
        const auto k = wingKnob.getBounds().toFloat();
        // Leaves out the knob's bottom 16 pixels, so the ring centres on the face: a 60 by 76 knob
        // gives a face height of 60 and a radius of 31.
        const float faceHeight = k.getHeight() - 16.0f;
        const float radius = juce::jmin (faceHeight, k.getWidth()) / 2.0f + 1.0f;
        juce::Path ring;
        // The full sweep is 135 degrees to each side of twelve o'clock; an activity of 0.5 reaches
        // 67.5 degrees each way.
        const float sweep = 2.3561945f * juce::jlimit (0.0f, 1.0f, amountRing);
        ring.addCentredArc (k.getCentreX(), k.getY() + faceHeight / 2.0f, radius, radius, 0.0f, -sweep, sweep, true);
        g.setColour (mapThemeColour (juce::Colour (0xffb01a87)).withAlpha (0.35f * dimFactor));
        g.strokePath (ring, juce::PathStrokeType (1.0f));
    }

    if (bypassValue.get() > 0.5f)
    {
        // Restores the clip region afterwards, so the header and footer exclusions apply to this
        // veil only. Children are drawn later, on top of it.
        juce::Graphics::ScopedSaveState saved (g);
        g.excludeClipRegion (footerArea);
        g.excludeClipRegion (headerArea);
        g.setColour (theme (0).withAlpha (0.5f));
        g.fillRoundedRectangle (0.0f, 0.0f, static_cast<float> (W), static_cast<float> (H), 5.0f);
    }
}

void WidePanel::paintOverChildren (juce::Graphics& g)
{
    // Taking the snapshot paints this panel again and re-enters this method; veilBusy stops that
    // from recursing.
    if (veilBusy || poweredValue.get() > 0.5f)
        return;
    // The greyscale covers only what lies between header and footer: height 300 with a 28 pixel
    // footer leaves 244, from 28 to 272.
    int h = juce::jmax (0, getHeight() - 28);
    if (! footerArea.isEmpty())
        h = juce::jmax (0, h - footerArea.getHeight());
    makeGreyscaleSnapshot (*this, g, { 0, 28, getWidth(), h }, veilBusy);
}
} // namespace sorbel
