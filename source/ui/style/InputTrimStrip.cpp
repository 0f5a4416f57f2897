#include "ui/style/InputTrimStrip.h"

#include "ui/style/DrawingHelpers.h"
#include "ui/style/Fonts.h"
#include "ui/raster/OffThreadGraphics.h"
#include "ui/style/ThemeColours.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>


namespace sorbel
{
namespace
{
juce::Colour mapped (juce::uint32 argb) { return mapThemeColour (juce::Colour (argb)); }

constexpr float meterRangeDb = 60.0f;        // the scale runs from -60 to 0 dB, linear in dB
constexpr float holdVisibleAboveDb = -59.5f; // a hold on the floor of the scale is not drawn
constexpr int hiddenRow = -1;                // the drawn row of a hold that is not drawn

// Where the meter sits in a picture of the given bounds.
struct MeterLayout
{
    float stripHeight, mx, my, mh, barWidth;

    MeterLayout (float x0, float y0, float w, float h)
    {
        stripHeight = h - std::min (h, static_cast<float> (InputTrimStrip::captionHeight));
        mx = x0 + 1.0f;
        my = y0 + 1.0f;
        mh = stripHeight - 2.0f;
        barWidth = (w - 4.0f) / 2.0f;
    }

    float rowOf (float db) const noexcept
    {
        return (1.0f - juce::jlimit (0.0f, 1.0f, (db + meterRangeDb) / meterRangeDb)) * mh + my;
    }

    float barX (int channel) const noexcept { return channel == 0 ? mx : mx + barWidth + 2.0f; }
};

// The trim marker and its arrow in a picture of the given bounds.
struct MarkerLayout
{
    float yV, arrowHalf, arrowApex, arrowBase, numberTop;

    MarkerLayout (const MeterLayout& layout, float y0, float w, double value, float proportion)
    {
        yV = y0 + layout.stripHeight - proportion * layout.stripHeight;
        arrowHalf = (w - 2.0f) / 2.0f - 2.0f;
        const auto direction = value > 0.0 ? 1.0f : -1.0f; // the arrow points at the marker from below for a boost
        arrowApex = yV + direction * 3.2f;
        arrowBase = arrowApex + direction * 1.15f * arrowHalf;
        numberTop = std::round (y0 + layout.stripHeight);
    }

    // The lowest point the marker and its arrow reach.
    float lowest() const noexcept { return std::max ({ yV + 2.0f, arrowApex, arrowBase }); }
};

std::uint32_t bitsOf (float value) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &value, sizeof bits);
    return bits;
}
} // namespace

InputTrimStrip::InputTrimStrip() : sorbel::ThreadedGauge (static_cast<juce::Component&> (*this))
{
    setSliderStyle (juce::Slider::LinearVertical);
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    setSliderSnapsToMousePosition (false);
    setColour (juce::Slider::backgroundColourId, juce::Colours::transparentBlack);
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
}

InputTrimStrip::~InputTrimStrip() = default;

void InputTrimStrip::mouseDoubleClick (const juce::MouseEvent&)
{
    setValue (0.0, juce::sendNotificationSync);
}

void InputTrimStrip::valueChanged()
{
    noteValueChanged();
}

void InputTrimStrip::enablementChanged()
{
    juce::Slider::enablementChanged();
    noteValueChanged();
}

void InputTrimStrip::noteValueChanged()
{
    const auto value = getValue();
    const auto proportion = static_cast<float> (valueToProportionOfLength (value));
    const bool enabled = isEnabled();
    if (value == renderValue.load() && proportion == renderProportion.load() && enabled == renderEnabled.load())
        return;

    renderValue.store (value);
    renderProportion.store (proportion);
    renderEnabled.store (enabled);
    markChanged();
}

bool InputTrimStrip::advanceFrame()
{
    return frameDirty.exchange (false);
}

void InputTrimStrip::paint (juce::Graphics& g)
{
    if (paintFrontImage (g))
        return;

    renderFrame (g, getLocalBounds());
}

void InputTrimStrip::setLevels (float leftDb, float rightDb)
{
    setLevelsAt (leftDb, rightDb, juce::Time::getMillisecondCounterHiRes());
}

void InputTrimStrip::setLevelsAt (float leftDb, float rightDb, double nowMs)
{
    const auto dt = lastLevelMs > 0.0 ? static_cast<float> (juce::jlimit (0.0, 0.1, (nowMs - lastLevelMs) / 1000.0)) : 0.0f;
    lastLevelMs = nowMs;

    const auto follow = [dt] (float input, float& level, float& hold, float& holdTime, float& holdFall)
    {
        level = input > level ? input : std::max (input, level - 30.0f * dt);

        if (input > hold)
        {
            hold = input;
            holdTime = 0.675f;
            holdFall = 15.0f;
            return;
        }

        holdTime -= dt;
        if (holdTime <= 0.0f)
        {
            holdFall = std::min (holdFall + 306.0f * dt, 192.0f);
            hold = std::max (hold - holdFall * dt, holdFloorDb);
        }
    };
    follow (leftDb, levelL, holdL, holdTimeL, holdFallL);
    follow (rightDb, levelR, holdR, holdTimeR, holdFallR);

    // The edges as the picture draws them: a change that moves nothing on screen costs no frame,
    // and one that moves an edge by a fraction of a row (its anti-aliased pixels) does.
    const bool worker = isWorkerRendering();
    const auto height = std::max (1, worker ? getLogicalHeight() : getHeight());
    const MeterLayout layout (0.0f, 0.0f, 0.0f, static_cast<float> (height));
    const auto holdRow = [&layout] (float hold)
    {
        if (hold <= holdVisibleAboveDb)
            return static_cast<float> (hiddenRow);
        return juce::jlimit (layout.my, layout.my + layout.mh, layout.rowOf (hold));
    };
    const float rows[4] = { layout.rowOf (levelL), layout.rowOf (levelR), holdRow (holdL), holdRow (holdR) };
    if (std::equal (std::begin (rows), std::end (rows), std::begin (drawnRows)))
        return;

    std::copy (std::begin (rows), std::end (rows), std::begin (drawnRows));
    if (worker)
        frameDirty.store (true);
    else if (juce::MessageManager::existsAndIsCurrentThread())
        repaint();
    else
        triggerAsyncUpdate(); // the service stopped while its frame ran: the owner repaints itself
}

std::uint64_t InputTrimStrip::staticLayerKey (juce::Rectangle<int> area, float scale)
{
    const auto value = renderValue.load();
    const auto proportion = renderProportion.load();
    const bool enabled = renderEnabled.load();
    const auto y0 = static_cast<float> (area.getY()), w = static_cast<float> (area.getWidth());
    const MeterLayout layout (static_cast<float> (area.getX()), y0, w, static_cast<float> (area.getHeight()));
    const MarkerLayout marker (layout, y0, w, value, proportion);
    // A unit apart, so that no pixel holds both the marker's edge and the number.
    const bool numberStatic = marker.lowest() + 1.0f < marker.numberTop;
    layerState = { clipLit, numberStatic, enabled, value, proportion };

    const auto shownTenths = std::abs (value) >= 0.05 ? static_cast<std::int64_t> (std::round (value * 10.0)) : 0;
    constexpr std::uint64_t small = 1000003ull;
    std::uint64_t key = 0x7472696dull;
    for (std::uint64_t v : { static_cast<std::uint64_t> (bitsOf (scale)), static_cast<std::uint64_t> (area.getX()),
                             static_cast<std::uint64_t> (area.getY()), static_cast<std::uint64_t> (area.getWidth()),
                             static_cast<std::uint64_t> (area.getHeight()), static_cast<std::uint64_t> (currentThemeIndex()),
                             static_cast<std::uint64_t> (layerState.lampLit), static_cast<std::uint64_t> (numberStatic),
                             static_cast<std::uint64_t> (numberStatic && enabled), static_cast<std::uint64_t> (numberStatic ? shownTenths : 0) })
        key = key * small ^ v;
    return key == 0 ? 1 : key;
}

bool InputTrimStrip::movingParts (juce::Rectangle<int> area, float scale, MovingParts& parts)
{
    const auto x0 = static_cast<float> (area.getX()), y0 = static_cast<float> (area.getY());
    const auto w = static_cast<float> (area.getWidth()), h = static_cast<float> (area.getHeight());
    const MeterLayout layout (x0, y0, w, h);

    // The pixels a rectangle in units touches, and one more each side.
    const auto pixelsOf = [scale] (juce::Rectangle<float> r) { return (r * scale).getSmallestIntegerContainer().expanded (1); };
    const auto hashOf = [] (std::initializer_list<float> values)
    {
        std::uint64_t key = 0x7472696d70ull;
        for (const float value : values)
            key = key * 1000003ull ^ bitsOf (value);
        return key;
    };

    enum Part { rest, bars, holdLeft, holdRight, numParts };
    parts.resize (numParts);
    for (auto& part : parts)
        part = {};

    // The marker, its arrow and the number when it is not in the static layer: they move only with
    // the trim, which is kept here with everything the parts' colours hang on.
    const auto& s = layerState;
    parts[rest] = { pixelsOf (area.toFloat()),
                    hashOf ({ static_cast<float> (s.value), s.proportion, static_cast<float> (s.enabled), static_cast<float> (s.numberStatic),
                              static_cast<float> (s.lampLit), static_cast<float> (currentThemeIndex()), scale }) };

    if (layout.mh > 0.0f && layout.barWidth > 0.0f)
    {
        // The two bars as one part (they move together with music, and one box searched costs
        // less than two): their gradient runs from the higher bar's top (or the middle) down over
        // the meter, so every pixel of a bar changes with it.
        const auto bottom = layout.my + layout.mh;
        const auto g0 = std::max (layout.my + layout.mh / 2.0f, std::min (layout.rowOf (levelL), layout.rowOf (levelR)));
        const float levels[2] = { levelL, levelR }, holds[2] = { holdL, holdR };
        juce::Rectangle<float> drawn;
        float tops[2] = { bottom, bottom };
        for (int channel = 0; channel < 2; ++channel)
        {
            const auto top = layout.rowOf (levels[channel]);
            if (bottom - top > 0.8f)
            {
                const juce::Rectangle<float> bar (layout.barX (channel), top, layout.barWidth, bottom - top);
                drawn = drawn.isEmpty() ? bar : drawn.getUnion (bar);
                tops[channel] = top;
            }
            if (holds[channel] > holdVisibleAboveDb)
            {
                const auto y = juce::jlimit (layout.my, bottom, layout.rowOf (holds[channel]));
                parts[static_cast<size_t> (holdLeft + channel)] = { pixelsOf ({ layout.barX (channel), y - 0.6f, layout.barWidth, 1.2f }),
                                                                    hashOf ({ y }) };
            }
        }
        if (! drawn.isEmpty())
            parts[bars] = { pixelsOf (drawn), hashOf ({ tops[0], tops[1], g0 }) };
    }
    return true;
}

void InputTrimStrip::renderFrame (juce::Graphics& g, juce::Rectangle<int> area)
{
    const auto x0 = static_cast<float> (area.getX());
    const auto y0 = static_cast<float> (area.getY());
    const auto w = static_cast<float> (area.getWidth());
    const auto h = static_cast<float> (area.getHeight());
    const MeterLayout layout (x0, y0, w, h);
    const auto captionH = h - layout.stripHeight;
    const auto numberH = std::min (captionH, 19.0f);
    const auto pass = currentLayerPass();

    // The trim: from the copies while the service draws, so this thread never reads the slider
    // (those its layer key was made of, while it draws in layers).
    const bool worker = isWorkerRendering();
    const bool layered = pass != LayerPass::whole;
    const auto v = layered ? layerState.value : worker ? renderValue.load() : getValue();
    const auto q = layered ? layerState.proportion : worker ? renderProportion.load() : static_cast<float> (valueToProportionOfLength (getValue()));
    const bool enabled = layered ? layerState.enabled : worker ? renderEnabled.load() : isEnabled();

    const auto markerColour = [] (bool on) { return (on ? mapped (0xfff3f3f2) : themeDimTextColour()).withAlpha (static_cast<juce::uint8> (0xf2)); };
    const auto drawNumber = [&] (double value, bool on)
    {
        const auto numberArea = juce::Rectangle<float> (x0, y0 + layout.stripHeight, w, numberH).toNearestInt().toFloat();
        g.setColour (markerColour (on));
        drawFixedWidthNumber (g, std::abs (value) >= 0.05 ? value : 0.0, numberArea, makeMonoFont (9.0f, true), true);
    };
    const auto drawIn = [&]
    {
        g.setColour (themeDimTextColour().withAlpha (static_cast<juce::uint8> (0x8c)));
        g.setFont (makeMonoFont (7.5f, true));
        g.drawText ("IN", juce::Rectangle<float> (x0, y0 + layout.stripHeight + numberH, w, captionH - numberH),
                    juce::Justification::centred, false);
    };

    // Well, outline and lamp: the static layer's first steps (with the values its key holds).
    if (pass != LayerPass::dynamicOnly)
    {
        const juce::Rectangle<float> well (x0, y0, w, layout.stripHeight);
        g.setColour (mapped (0xff07080b));
        g.fillRoundedRectangle (well, 2.0f);
        g.setColour (themeOutlineColour().withAlpha (static_cast<juce::uint8> (0x80)));
        g.drawRoundedRectangle (well, 2.0f, 0.7f);
        drawLamp (g, x0, y0, w, pass == LayerPass::whole ? clipLit : layerState.lampLit);
    }
    if (pass == LayerPass::staticOnly)
    {
        // The captions' rows: nothing else of a frame reaches "IN", nor the number while the
        // marker and its arrow stay clear of it.
        if (layerState.numberStatic)
            drawNumber (v, enabled);
        drawIn();
        return;
    }

    // Meter bars and holds.
    if (layout.mh > 0.0f && layout.barWidth > 0.0f)
    {
        const auto bottom = layout.my + layout.mh;
        const auto g0 = std::max (layout.my + layout.mh / 2.0f, std::min (layout.rowOf (levelL), layout.rowOf (levelR)));
        const auto glass = mapThemeColour (mapped (0xffbdb995));
        juce::ColourGradient gradient (glass.withAlpha (static_cast<juce::uint8> (0x42)), layout.mx, g0,
                                       glass.withAlpha (static_cast<juce::uint8> (0xbd)), layout.mx, g0 + layout.mh, false);
        gradient.addColour (0.45, glass.withAlpha (static_cast<juce::uint8> (0x70)));
        g.setGradientFill (gradient);

        const float levels[2] = { levelL, levelR };
        for (int channel = 0; channel < 2; ++channel)
        {
            const auto top = layout.rowOf (levels[channel]);
            if (bottom - top > 0.8f)
                g.fillRect (juce::Rectangle<float> (layout.barX (channel), top, layout.barWidth, bottom - top));
        }

        g.setColour (mapped (0xfff3f3f2).withAlpha (static_cast<juce::uint8> (0xd9)));
        const float holds[2] = { holdL, holdR };
        for (int channel = 0; channel < 2; ++channel)
        {
            if (holds[channel] <= holdVisibleAboveDb)
                continue;
            const auto y = juce::jlimit (layout.my, bottom, layout.rowOf (holds[channel]));
            g.fillRect (juce::Rectangle<float> (layout.barX (channel), y - 0.6f, layout.barWidth, 1.2f));
        }
    }

    // Trim marker: its shadow, then its face and arrow in the marker's colour. They stay put
    // while the trim does, so the gauge thread fills them from stamps of their last fills.
    const MarkerLayout marker (layout, y0, w, v, q);
    const bool arrowShown = std::abs (v) >= 0.05 && enabled;
    g.setColour (juce::Colours::black.withAlpha (static_cast<juce::uint8> (0x73)));
    fillKeptWherePossible (g, markerShadowStamp, { x0, marker.yV, w },
                           [&] { g.fillRoundedRectangle ({ x0 - 1.0f, marker.yV - 2.0f, w + 2.0f, 4.0f }, 1.5f); });
    g.setColour (markerColour (enabled));
    fillKeptWherePossible (g, markerFaceStamp, { x0, marker.yV, w, marker.arrowApex, marker.arrowHalf, marker.arrowBase, arrowShown ? 1.0f : 0.0f },
                           [&]
                           {
                               g.fillRoundedRectangle ({ x0 - 1.0f, marker.yV - 1.6f, w + 2.0f, 3.2f }, 1.5f);
                               if (arrowShown)
                               {
                                   const auto cx = x0 + w / 2.0f;
                                   juce::Path arrow;
                                   arrow.addTriangle (cx, marker.arrowApex, cx - marker.arrowHalf, marker.arrowBase, cx + marker.arrowHalf,
                                                      marker.arrowBase);
                                   g.fillPath (arrow);
                               }
                           });

    // Caption: the trim, then "IN".
    if (pass == LayerPass::whole || ! layerState.numberStatic)
        drawNumber (v, enabled);
    if (pass == LayerPass::whole)
        drawIn();
}

void InputTrimStrip::drawLamp (juce::Graphics& g, float x0, float y0, float w, bool lit)
{
    // The clip lamp keeps its red in every skin.
    if (lit)
    {
        g.setColour (juce::Colour (0xffff2d32));
        g.fillRoundedRectangle ({ x0 + 1.0f, y0 + 0.5f, std::max (0.0f, w - 2.0f), 2.0f }, 1.2f);
        g.setColour (juce::Colour (0x59ff2d32));
        g.fillRoundedRectangle ({ x0, y0 - 1.0f, std::max (w, 2.0f), 5.0f }, 1.5f);
    }
    else
    {
        g.setColour (juce::Colour (0x29ff2d32));
        g.fillRoundedRectangle ({ x0 + 1.0f, y0 + 0.5f, std::max (0.0f, w - 2.0f), 2.0f }, 1.2f);
    }
}
} // namespace sorbel
