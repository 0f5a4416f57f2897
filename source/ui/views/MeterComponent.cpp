#include "ui/views/MeterComponent.h"

#include "ui/style/Fonts.h"
#include "ui/raster/OffThreadGraphics.h"
#include "ui/style/ThemeColours.h"

#include <cmath>
#include <cstring>
#include <optional>


namespace sorbel
{
namespace
{
constexpr auto relaxed = std::memory_order_relaxed;

float get (const std::atomic<float>& word) noexcept { return word.load (relaxed); }
void put (std::atomic<float>& word, float value) noexcept { word.store (value, relaxed); }

// Zone limits z1, z2, z3 in dB (before the level offset) of each mode.
struct Zones
{
    float z1, z2, z3;
};

Zones zonesFor (int mode) noexcept
{
    switch (mode)
    {
        case 2: return { -32.0f, -24.0f, -20.0f };
        case 3: return { -26.0f, -18.0f, -14.0f };
        case 4: return { -24.0f, -16.0f, -12.0f };
        case 5: return { -23.0f, -14.0f, -9.0f };
        default: return { -18.0f, -6.0f, -3.0f };
    }
}

// Made once: a String made from text for each frame's label is an allocation on the gauge
// thread every frame. Read-only after that, from any thread.
const juce::String& modeLabel (int mode)
{
    static const juce::String labels[] { "", "RMS", "K20", "K14", "K12", "LUFS" };
    return labels[mode >= 1 && mode <= 5 ? mode : 0];
}

const juce::String& targetCaption()
{
    static const juce::String caption ("TGT");
    return caption;
}

std::uint32_t bitsOf (float value) noexcept
{
    std::uint32_t bits = 0;
    std::memcpy (&bits, &value, sizeof bits);
    return bits;
}

juce::Colour paletteWithAlpha (int column, juce::uint8 alpha)
{
    return themePaletteColour (column).withAlpha (alpha);
}

// The zone red; the two greyscale-leaning skins darken it so that it does not read as an alarm.
juce::Colour zoneRed()
{
    const auto red = mapThemeColour (juce::Colour (0xffdd3b2a));
    if (isMonoTheme() || isDuoTheme())
        return juce::Colour::fromHSV (red.getHue(), red.getSaturation(), juce::jmin (1.0f, red.getBrightness() * 0.55f), red.getAlpha());
    return red;
}

juce::String tickNumber (float value)
{
    if (std::abs (value) < 0.01f)
        return "0";
    return juce::String (static_cast<int> (std::round (value)));
}
} // namespace

MeterComponent::MeterComponent() : sorbel::ThreadedGauge (static_cast<juce::Component&> (*this))
{
    setOpaque (true);
    frameGate.attach (*this, [this] { timerCallback(); });
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

MeterComponent::~MeterComponent() = default;

//==================================================================================================
float MeterComponent::baseFloorDb (int m) noexcept
{
    switch (m)
    {
        case 2: return -56.0f;
        case 3: return -50.0f;
        case 4: return -48.0f;
        case 5: return -36.0f;
        default: return -60.0f;
    }
}

float MeterComponent::kOffsetDb (int m) noexcept
{
    switch (m)
    {
        case 2: return -20.0f;
        case 3: return -14.0f;
        case 4: return -12.0f;
        default: return 0.0f;
    }
}

// The K scales read RMS against a sine's peak, hence +3.01 dB.
float MeterComponent::levelOffsetDb (int m) noexcept { return m >= 2 && m <= 4 ? 3.01f : 0.0f; }

float MeterComponent::floorTargetDb (int m, float z) noexcept
{
    return juce::jlimit (-120.0f, -12.0f, baseFloorDb (m) * z);
}

//==================================================================================================
void MeterComponent::changeNotice()
{
    markChanged();
    if (! isWorkerRendering())
        repaint();
}

void MeterComponent::pushLevels (float peakDb, float levelDb)
{
    if (peakDb > get (fallingPeak))
        put (fallingPeak, peakDb);
    if (peakDb > get (heldPeak))
    {
        put (heldPeak, peakDb);
        put (peakHoldFrames, holdFrames);
        put (peakFallSpeed, holdFallStart);
    }
    if (levelDb > -150.0f)
    {
        put (level, levelDb);
        if (levelDb > get (heldLevel))
        {
            put (heldLevel, levelDb);
            put (levelHoldFrames, holdFrames);
            put (levelFallSpeed, holdFallStart);
        }
    }
    if (overEnabled && peakDb > 0.05f)
    {
        if (! overLatched.load() || peakDb > get (worstOverDb))
            put (worstOverDb, peakDb);
        overLatched.store (true);
    }
}

void MeterComponent::setMode (int newMode)
{
    mode.store (newMode);
    changeNotice();
}

void MeterComponent::setZoom (float newZoom)
{
    zoom.store (juce::jlimit (0.15f, 3.0f, newZoom));
    changeNotice();
}

void MeterComponent::setTarget (bool show, float target)
{
    if (show == targetShown.load() && std::abs (target - get (targetLufs)) <= 0.01f)
        return;
    targetShown.store (show);
    put (targetLufs, target);
    changeNotice();
}

void MeterComponent::setBarsHidden (bool mainOff, bool sideOff)
{
    if (mainOff == mainBarHidden.load() && sideOff == sideColumnHidden.load())
        return;
    mainBarHidden.store (mainOff);
    sideColumnHidden.store (sideOff);
    changeNotice();
}

void MeterComponent::latchOver (float peakDb)
{
    if (! overEnabled || peakDb <= 0.05f)
        return;
    if (! overLatched.load() || peakDb > get (worstOverDb))
        put (worstOverDb, peakDb);
    overLatched.store (true);
    if (! isWorkerRendering() && juce::MessageManager::existsAndIsCurrentThread())
        repaint();
}

void MeterComponent::clearOver()
{
    overLatched.store (false);
    if (isWorkerRendering())
    {
        overClearRequest.store (true);
        markChanged();
    }
    else
    {
        repaint();
    }
}

void MeterComponent::resetPeakHold()
{
    if (isWorkerRendering())
    {
        holdResetRequest.store (true);
        markChanged();
    }
    else
    {
        put (heldPeak, -100.0f);
        put (heldLevel, -100.0f);
        repaint();
    }
}

void MeterComponent::publishViewState()
{
    {
        const juce::SpinLock::ScopedLockType lock (selectionLock);
        shownSelection = { selectionMoved, selection.getX(), selection.getY(), selection.getWidth(), selection.getHeight() };
    }
    changeNotice();
}

//==================================================================================================
void MeterComponent::pullValues()
{
    if (holdResetRequest.exchange (false))
    {
        put (heldPeak, -100.0f);
        put (heldLevel, -100.0f);
    }
    if (overClearRequest.exchange (false))
        overLatched.store (false);
}

bool MeterComponent::advanceFrame()
{
    put (fallingPeak, get (fallingPeak) - peakFallPerFrame);

    auto fall = [] (std::atomic<float>& holdCount, std::atomic<float>& speed, std::atomic<float>& value)
    {
        if (get (holdCount) > 0.0f)
        {
            put (holdCount, get (holdCount) - 1.0f);
            return;
        }
        const float step = juce::jmin (get (speed) + holdFallStep, holdFallMax);
        put (speed, step);
        put (value, get (value) - step);
    };
    fall (peakHoldFrames, peakFallSpeed, heldPeak);
    fall (levelHoldFrames, levelFallSpeed, heldLevel);

    put (shownLevel, get (level));

    const float target = floorTargetDb (getMode(), getZoom());
    float floor = get (scaleFloor);
    floor += (target - floor) * 0.3f;
    if (std::abs (target - floor) < 0.05f)
        floor = target;
    put (scaleFloor, floor);

    // The values as renderFrame uses them: below the floor of the scale each draws as the floor,
    // so a meter at silence (its peaks still falling) stops drawing once everything sits there.
    const float offset = levelOffsetDb (getMode());
    const DrawnValues now { floor,
                            juce::jmax (floor, get (fallingPeak)),
                            juce::jmax (floor, get (shownLevel) + offset),
                            juce::jmax (floor, get (heldLevel)),
                            juce::jmax (floor, get (heldPeak)),
                            overLatched.load() };
    if (now == drawnValues)
        return false;
    drawnValues = now;
    return true;
}

void MeterComponent::timerCallback()
{
    if (! frameGate.isFrameDue())
        return;
    if (isWorkerRendering())
        return;
    if (! advanceFrame())
        return;

    // With the scale settled only the bar side changes: the strip's picture is cached anyway.
    const int strip = juce::jmin (getWidth(), 13);
    if (hasScaleStrip && std::abs (floorTargetDb (getMode(), getZoom()) - get (scaleFloor)) < 0.05f)
        repaint (scaleStripRight != 0 ? 0 : strip, 0, getWidth() - strip, getHeight());
    else
        repaint();
}

void MeterComponent::paint (juce::Graphics& g)
{
    if (isWorkerRendering())
        paintFrontImage (g);
    else
        renderFrame (g, getLocalBounds());
}

//==================================================================================================
std::uint64_t MeterComponent::staticLayerKey (juce::Rectangle<int> area, float scale)
{
    // The scale strip joins the static layer, with the target's caption under it when the target
    // shows: the side column lies between the strip and the well, so nothing else of a frame
    // reaches into the strip's columns before the box-zoom rectangle, which is drawn last.
    const bool mainHidden = mainBarHidden.load();
    const int shownMode = getMode();
    const float target = get (targetLufs);
    const bool targetMayShow = targetShown.load() && target > -90.0f && shownMode != 0 && ! mainHidden;
    layerState = { overLatched.load(), mainHidden, sideColumnHidden.load(), hasScaleStrip, targetMayShow, shownMode, get (scaleFloor),
                   targetMayShow ? target : -100.0f };

    constexpr std::uint64_t small = 1000003ull;
    std::uint64_t key = 0x6d65746572ull;
    for (std::uint64_t v : { static_cast<std::uint64_t> (bitsOf (scale)), static_cast<std::uint64_t> (area.getX()),
                             static_cast<std::uint64_t> (area.getY()), static_cast<std::uint64_t> (area.getWidth()),
                             static_cast<std::uint64_t> (area.getHeight()), static_cast<std::uint64_t> (currentThemeIndex()),
                             static_cast<std::uint64_t> (layerState.latched), static_cast<std::uint64_t> (layerState.mainHidden),
                             static_cast<std::uint64_t> (layerState.sideHidden), static_cast<std::uint64_t> (overEnabled),
                             static_cast<std::uint64_t> (tallOverBox), static_cast<std::uint64_t> (hasScaleStrip),
                             static_cast<std::uint64_t> (sideColumnRight), static_cast<std::uint64_t> (scaleStripRight),
                             static_cast<std::uint64_t> (layerState.scaleStatic),
                             static_cast<std::uint64_t> (layerState.scaleStatic ? layerState.mode : 0),
                             static_cast<std::uint64_t> (layerState.scaleStatic ? bitsOf (layerState.floor) : 0),
                             static_cast<std::uint64_t> (layerState.scaleStatic && targetMayShow),
                             static_cast<std::uint64_t> (layerState.scaleStatic ? bitsOf (layerState.target) : 0) })
        key = key * small ^ v;
    return key == 0 ? 1 : key;
}

MeterComponent::Layout MeterComponent::layoutOf (juce::Rectangle<int> bounds) const
{
    const float x = static_cast<float> (bounds.getX()), y = static_cast<float> (bounds.getY());
    const float w = static_cast<float> (bounds.getWidth()), h = static_cast<float> (bounds.getHeight());
    Layout l;
    l.bx = x;
    l.bw = w;
    if (hasScaleStrip)
    {
        const float s = juce::jmin (w, 13.0f);
        if (scaleStripRight == 0)
        {
            l.strip = { x, y, s, h };
            l.bx = x + s;
        }
        else
        {
            l.strip = { x + w - s, y, s, h };
        }
        l.bw = w - s;
    }
    l.ay = y;
    l.ah = h;
    if (overEnabled)
    {
        l.lampHeight = juce::jmin (h, tallOverBox ? 10.0f : 6.0f);
        l.ay = y + l.lampHeight;
        l.ah = h - l.lampHeight;
    }
    l.sw = juce::jmin (l.bw, 5.0f);
    l.sideX = sideColumnRight == 0 ? l.bx : l.bx + l.bw - l.sw;
    l.wx = sideColumnRight == 0 ? l.bx + l.sw : l.bx;
    l.ww = l.bw - l.sw;
    l.wy = l.ay + 1.0f;
    l.wh = juce::jmax (l.ah - 2.0f, 0.0f);
    return l;
}

MeterComponent::MovingValues MeterComponent::readMovingValues()
{
    MovingValues v { get (fallingPeak), get (shownLevel), get (heldLevel), get (heldPeak), {} };
    const juce::SpinLock::ScopedLockType lock (selectionLock);
    v.box = shownSelection;
    return v;
}

bool MeterComponent::movingParts (juce::Rectangle<int> bounds, float scale, MovingParts& parts)
{
    // The values the dynamic pass draws, read once here.
    movingValues = readMovingValues();
    const auto& v = movingValues;
    const auto l = layoutOf (bounds);

    const float floor = layerState.floor;
    const float range = juce::jmax (-floor, 1.0f);
    const int n = juce::jmax (1, static_cast<int> ((l.wh - 2.0f) / 3.0f));
    const float bh = 3.0f * static_cast<float> (n);
    const float bottom = l.wy + l.wh - 1.0f;
    const auto proportion = [floor, range] (float value) { return juce::jlimit (0.0f, 1.0f, (value - floor) / range); };
    const float offset = levelOffsetDb (layerState.mode);

    // The pixels a rectangle in units touches, and a row more above and below. Not a column more:
    // the bar's columns and the side column's meet.
    const auto pixelsOf = [scale] (float px, float py, float pw, float ph)
    { return (juce::Rectangle<float> (px, py, pw, ph) * scale).getSmallestIntegerContainer().expanded (0, 1); };
    const auto hashOf = [] (std::initializer_list<float> values)
    {
        std::uint64_t key = 0x7061727473ull;
        for (const float value : values)
            key = key * 1000003ull ^ bitsOf (value);
        return key;
    };

    enum Part { rest, glow, barTop, barBody, peakColumn, heldLine, numParts };
    parts.resize (numParts);
    for (auto& part : parts)
        part = {};

    // Everything else the pass draws (the target line and its caption, the scale strip when it
    // is not in the static layer, the mode label, the box-zoom rectangle) and what every part's
    // colours and places hang on.
    const auto& box = v.box;
    parts[rest] = { (bounds.toFloat() * scale).getSmallestIntegerContainer().expanded (1),
                    hashOf ({ floor, layerState.target, static_cast<float> (layerState.mode), static_cast<float> (layerState.targetMayShow),
                              static_cast<float> (layerState.scaleStatic), static_cast<float> (layerState.mainHidden),
                              static_cast<float> (layerState.sideHidden), static_cast<float> (currentThemeIndex()), scale,
                              static_cast<float> (box.visible), box.x, box.y, box.w, box.h }) };

    if (! layerState.mainHidden)
    {
        const float value = (layerState.mode == 0 ? v.fallingPeak : v.shownLevel) + offset;
        const float t = proportion (juce::jmax (floor, value));
        if (t > 0.002f)
        {
            const float ix = l.wx + 1.0f, iw = juce::jmax (l.ww, 0.0f) - 2.0f;
            if (v.heldLevel > floor)
            {
                float yg = bottom - proportion (v.heldLevel + offset) * bh;
                yg = yg < l.wy + 1.0f ? l.wy + 1.0f : juce::jmin (yg, bottom - 1.0f);
                const float gh = juce::jmin (bottom - yg, 40.0f);
                const float fade = juce::jlimit (0.0f, 1.0f, (v.heldLevel - floor) * 0.5f);
                parts[glow] = { pixelsOf (ix, yg, iw, gh), hashOf ({ yg, gh, fade }) };
            }

            // The bar's gradient stays put: below the rows its rounded top end reaches, a pixel of
            // the bar is the same wherever the top lies. A bar too short for that is a part whole.
            const float top = bottom - t * bh;
            const auto body = pixelsOf (ix, top, iw, t * bh);
            const float cornerPixels = barCorner * scale;
            const float topPixel = top * scale;
            auto topEnd = body;
            if (t * bh * scale > 4.0f * cornerPixels + 8.0f)
            {
                const int firstRow = static_cast<int> (std::floor (topPixel)) - 2;
                topEnd = body.withY (firstRow).withBottom (firstRow + static_cast<int> (std::ceil (cornerPixels)) + 5);
            }
            parts[barTop] = { topEnd, hashOf ({ top, t }) };
            parts[barBody] = { body, hashOf ({ bottom, bh, ix, iw }) };
        }
    }

    if (! layerState.sideHidden)
    {
        const float cx = l.sideX + 0.6f, ct = l.ay + 1.0f, cw = juce::jmax (l.sw - 1.2f, 0.0f), ch = juce::jmax (l.ah - 2.0f, 0.0f);
        // Its gradient stretches with the column: every pixel changes when its top moves.
        const float hp = ch * proportion (juce::jmax (floor, v.fallingPeak));
        if (hp > 0.5f)
            parts[peakColumn] = { pixelsOf (cx, ct + ch - hp, cw, hp), hashOf ({ hp, ct, ch }) };
        if (v.heldPeak > floor)
        {
            float yp = ct + ch - ch * proportion (v.heldPeak);
            yp = yp < ct ? ct : juce::jmin (yp, ct + ch - 1.5f);
            parts[heldLine] = { pixelsOf (cx, yp - 0.8f, cw, 1.6f), hashOf ({ yp }) };
        }
    }
    return true;
}

void MeterComponent::renderFrame (juce::Graphics& g, juce::Rectangle<int> bounds)
{
    const float x = static_cast<float> (bounds.getX()), y = static_cast<float> (bounds.getY());
    const float w = static_cast<float> (bounds.getWidth()), h = static_cast<float> (bounds.getHeight());
    const int shownMode = currentLayerPass() == LayerPass::whole ? getMode() : layerState.mode;

    // Background, clip lamp and the two wells are the static layer: drawn first, and changed only
    // by the size, the skin, the lamp's latch and the hidden bars.
    const auto pass = currentLayerPass();
    const bool drawStatic = pass != LayerPass::dynamicOnly;
    const bool wholeFrame = pass == LayerPass::whole;
    const bool mainHidden = wholeFrame ? mainBarHidden.load() : layerState.mainHidden;
    const bool sideHidden = wholeFrame ? sideColumnHidden.load() : layerState.sideHidden;
    const bool latched = wholeFrame ? overLatched.load() : layerState.latched;
    const auto moving = pass == LayerPass::dynamicOnly ? movingValues : readMovingValues();

    // 1. Background.
    if (drawStatic)
    {
        g.setColour (juce::Colours::black);
        g.fillRect (x, y, w, h);
    }
    if (mainHidden && sideHidden)
        return;

    // 2. Layout.
    const auto layout = layoutOf (bounds);
    const auto strip = layout.strip;
    const float bx = layout.bx, bw = layout.bw, lampHeight = layout.lampHeight, ay = layout.ay, ah = layout.ah;
    const float sw = layout.sw, sideX = layout.sideX, wx = layout.wx, ww = layout.ww, wy = layout.wy, wh = layout.wh;

    // 3. Clip lamp: red in every skin, so that an over never hides in a palette.
    if (overEnabled && drawStatic)
    {
        const juce::Rectangle<float> lamp (bx + 1.0f, y + 1.0f, juce::jmax (bw - 2.0f, 0.0f), juce::jmax (lampHeight - 2.0f, 0.0f));
        if (latched)
        {
            g.setColour (juce::Colour (0xffff2d32));
            g.fillRoundedRectangle (lamp, 2.0f);
        }
        else if (tallOverBox)
        {
            g.setColour (mapThemeColour (juce::Colour (0xff1a0a0e)));
            g.fillRoundedRectangle (lamp, 2.0f);
            g.setColour (mapThemeColour (juce::Colour (0xff3a1620)));
            g.drawRoundedRectangle ({ bx + 1.5f, y + 1.5f, juce::jmax (bw - 3.0f, 0.0f), juce::jmax (lampHeight - 3.0f, 0.0f) }, 2.0f, 0.7f);
        }
    }

    // 4. Well.
    const juce::Rectangle<float> well (wx, wy, juce::jmax (ww, 0.0f), wh);
    if (! mainHidden && drawStatic)
    {
        g.setColour (juce::Colours::black);
        g.fillRoundedRectangle (well, 2.5f);
        g.setColour (paletteWithAlpha (outlineColumn, 0x6b));
        g.drawRoundedRectangle (well, 2.5f, 0.7f);
    }

    // 5. Scale mapping.
    const float floor = pass == LayerPass::whole ? get (scaleFloor) : layerState.floor;
    const float range = juce::jmax (-floor, 1.0f);
    const int n = juce::jmax (1, static_cast<int> ((wh - 2.0f) / 3.0f));
    const float bh = 3.0f * static_cast<float> (n);
    const float bottom = wy + wh - 1.0f;
    auto proportion = [floor, range] (float v) { return juce::jlimit (0.0f, 1.0f, (v - floor) / range); };
    auto rowOf = [&] (float v) { return bottom - proportion (v) * bh; };
    const float offset = levelOffsetDb (shownMode);
    const auto zones = zonesFor (shownMode);

    // 7. The target line's height, when it shows (the static layer's values in a layered frame).
    const auto targetColour = mapThemeColour (juce::Colour (0xff49b6f0)).withAlpha (0.75f);
    const bool targetMayShow = wholeFrame ? (targetShown.load() && get (targetLufs) > -90.0f && shownMode != 0 && ! mainHidden)
                                          : layerState.targetMayShow;
    const float target = wholeFrame ? get (targetLufs) : layerState.target;
    const auto targetRow = [&]() -> std::optional<float>
    {
        if (! targetMayShow)
            return {};
        const float q = (target + offset - floor) / range;
        const float capped = juce::jmin (q, 1.0f);
        if (q >= 0.0f && capped > 0.01f && capped < 0.999f)
            return bottom - bh * q;
        return {};
    }();
    const auto drawTargetCaption = [&]
    {
        if (targetRow && strip.getWidth() > 0.0f && strip.getHeight() > 0.0f)
        {
            g.setColour (targetColour);
            g.setFont (makeMonoFont (7.0f));
            drawTextKeptWherePossible (g, targetCaption(), juce::Rectangle<float> (strip.getX(), *targetRow - 4.0f, strip.getWidth(), 8.0f),
                                       scaleStripRight != 0 ? juce::Justification::centredRight : juce::Justification::centredLeft);
        }
    };

    if (pass == LayerPass::staticOnly)
    {
        // The side column's well: nothing drawn before it in a frame reaches into the column,
        // so it belongs to the static layer too; and the scale strip when it can.
        if (! sideHidden)
        {
            g.setColour (juce::Colours::black);
            g.fillRoundedRectangle (sideX + 0.6f, ay + 1.0f, juce::jmax (sw - 1.2f, 0.0f), juce::jmax (ah - 2.0f, 0.0f), 1.5f);
        }
        if (layerState.scaleStatic)
        {
            drawTargetCaption();
            drawScaleLayer (g, strip, wy, wh, bottom, bh, floor, n, layerState.mode);
        }
        return;
    }

    // 6. Main bar.
    if (! mainHidden)
    {
        const float value = (shownMode == 0 ? moving.fallingPeak : moving.shownLevel) + offset;
        const float t = proportion (juce::jmax (floor, value));
        if (t > 0.002f)
        {
            const float ix = wx + 1.0f, iw = juce::jmax (ww, 0.0f) - 2.0f;
            const float held = moving.heldLevel;
            if (held > floor)
            {
                float yg = rowOf (held + offset);
                yg = yg < wy + 1.0f ? wy + 1.0f : juce::jmin (yg, bottom - 1.0f);
                const float gh = juce::jmin (bottom - yg, 40.0f);
                const float fade = juce::jlimit (0.0f, 1.0f, (held - floor) * 0.5f);
                const auto glow = mapThemeColour (juce::Colour (0xffbdb995));
                g.setGradientFill (juce::ColourGradient (glow.withAlpha (0.3f * fade), ix, yg, glow.withAlpha (0.0f), ix, yg + gh, false));
                g.fillRect (ix, yg, iw, gh);
            }

            const auto green = mapThemeColour (juce::Colour (0xff6edba4));
            const auto yellow = mapThemeColour (juce::Colour (0xffe0dc55));
            const auto orange = mapThemeColour (juce::Colour (0xffd87830));
            const auto red = zoneRed();
            juce::ColourGradient gradient (green, ix, bottom, inputStyle ? orange : red, ix, bottom - bh, false);
            auto stop = [&] (float v, juce::Colour c)
            {
                const float q = (v - floor) / range;
                if (q < 0.0f)
                    return;
                const float capped = juce::jmin (q, 1.0f);
                if (capped > 0.01f && capped < 0.99f)
                    gradient.addColour (capped, c);
            };
            stop (zones.z1 - 0.22f, green);
            stop (zones.z1 + 0.22f, yellow);
            stop (zones.z2 - 0.22f, yellow);
            stop (zones.z2 + 0.22f, orange);
            if (! inputStyle)
            {
                stop (zones.z3 - 0.22f, orange);
                stop (juce::jmin (0.0f, zones.z3 + 0.22f), red);
            }
            mainBar.fill (g, { ix, bottom - t * bh, iw, t * bh }, barCorner, gradient);
        }
    }

    // 7. Target line, and its caption where the static layer does not hold it.
    if (targetRow)
    {
        // The line stays put while the target and the scale do: the gauge thread fills its dashes
        // from a stamp of their last fills.
        const float dashes[] = { 1.0f, 1.5f };
        g.setColour (targetColour);
        fillKeptWherePossible (g, targetLineStamp, { wx, *targetRow, ww },
                               [&] { g.drawDashedLine ({ wx, *targetRow, wx + ww, *targetRow }, dashes, 2, 1.0f); });
        if (wholeFrame || ! layerState.scaleStatic)
            drawTargetCaption();
    }

    // 8. Side column.
    if (! sideHidden)
    {
        const float cx = sideX + 0.6f, ct = ay + 1.0f, cw = juce::jmax (sw - 1.2f, 0.0f), ch = juce::jmax (ah - 2.0f, 0.0f);
        if (wholeFrame)
        {
            g.setColour (juce::Colours::black);
            g.fillRoundedRectangle (cx, ct, cw, ch, 1.5f);
        }

        const float hp = ch * proportion (juce::jmax (floor, moving.fallingPeak));
        if (hp > 0.5f)
        {
            const auto peak = mapThemeColour (juce::Colour (0xff22b8b0));
            juce::ColourGradient gradient (peak.withAlpha (static_cast<juce::uint8> (242)), cx, ct + ch - hp,
                                           peak.withAlpha (static_cast<juce::uint8> (10)), cx, ct + ch, false);
            gradient.addColour (0.45, peak.withAlpha (static_cast<juce::uint8> (102)));
            peakBar.fill (g, { cx, ct + ch - hp, cw, hp }, 1.0f, gradient);
        }
        const float held = moving.heldPeak;
        if (held > floor)
        {
            float yp = ct + ch - ch * proportion (held);
            yp = yp < ct ? ct : juce::jmin (yp, ct + ch - 1.5f);
            g.setColour (paletteWithAlpha (textColumn, 0xcc));
            g.fillRect (cx, yp - 0.8f, cw, 1.6f);
        }
    }

    // 9. Bar geometry for the box zoom.
    if (hasScaleStrip && ! mainHidden && strip.getWidth() > 0.0f)
        barTopY.store (wy, relaxed);
    barBottomY.store (wy + wh, relaxed);

    // 10. Scale strip, from its cached picture.
    if (wholeFrame || ! layerState.scaleStatic)
        drawScaleLayer (g, strip, wy, wh, bottom, bh, floor, n, shownMode);

    // 11. Mode label.
    if (shownMode != 0)
    {
        const int labelHeight = static_cast<int> (std::nearbyint (wh));
        const int lh = juce::jmin (labelHeight, 10);
        const int boxWidth = static_cast<int> (std::nearbyint (juce::jmax (ww, 0.0f)));
        g.setColour (paletteWithAlpha (dimTextColumn, 0x8c));
        g.setFont (labelFontFor (shownMode, static_cast<float> (boxWidth)));
        // Graphics::drawText of a whole-unit box draws it as the same box in floats.
        drawTextKeptWherePossible (g, modeLabel (shownMode),
                                   juce::Rectangle<int> (static_cast<int> (std::nearbyint (wx)), static_cast<int> (std::nearbyint (wy)) + labelHeight - lh,
                                                         boxWidth, lh)
                                       .toFloat(),
                                   juce::Justification::centred);
    }

    // 12. Box-zoom rectangle.
    const auto& box = moving.box;
    if (box.visible && box.w > 0.0f && box.h > 0.0f)
    {
        const auto text = themePaletteColour (textColumn);
        g.setColour (text.withAlpha (0.08f));
        g.fillRect (box.x, box.y, box.w, box.h);
        g.setColour (text.withAlpha (0.85f));
        g.drawRect (box.x, box.y, box.w, box.h, 1.0f);
    }
}

const juce::Font& MeterComponent::labelFontFor (int shownMode, float boxWidth)
{
    if (labelFont.mode != shownMode || labelFont.boxWidth != boxWidth)
    {
        // Four glyphs of the label's font are wider than the editor's wells: cut to the box, "LUFS"
        // would lose its last letter and "RMS" would run into the well's edges. The label keeps
        // its height and is narrowed until it fits the bar's inner column with half a unit to
        // spare on each side.
        auto font = makeMonoFont (8.0f, true);
        const float room = boxWidth - 3.0f;
        const float natural = font.getStringWidthFloat (modeLabel (shownMode));
        if (room > 0.0f && natural > room)
            font = font.withHorizontalScale (room / natural);
        labelFont = { shownMode, boxWidth, font };
    }
    return labelFont.font;
}

void MeterComponent::drawScaleLayer (juce::Graphics& g, juce::Rectangle<float> strip, float wy, float wh, float bottom, float bh,
                                     float floor, int n, int shownMode)
{
    const float scale = juce::jmax (0.01f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const float kOffset = kOffsetDb (shownMode);

    constexpr std::uint64_t big = 1000006000009ull, small = 1000003ull;
    std::uint64_t key = static_cast<std::uint64_t> (currentThemeIndex()) * big ^ bitsOf (strip.getX());
    for (float v : { strip.getY(), strip.getWidth(), strip.getHeight(), wy, wh, 3.0f, floor })
        key = key * small ^ bitsOf (v);
    key = key * big ^ bitsOf (static_cast<float> (n));
    for (float v : { static_cast<float> (shownMode), static_cast<float> (scaleStripRight), scale, kOffset })
        key = key * small ^ bitsOf (v);

    if (! scaleLayer.isValid() || key != scaleLayerKey)
    {
        const juce::Rectangle<float> labelBand (strip.getX(), wy - 8.0f, strip.getWidth(), wh + 16.0f);
        juce::Rectangle<float> area;
        if (strip.getWidth() <= 0.0f)
            area = strip;
        else if (strip.getHeight() <= 0.0f)
            area = labelBand;
        else
            area = strip.getUnion (labelBand);

        scaleLayer = juce::Image (juce::Image::ARGB, juce::jmax (1, static_cast<int> (std::ceil (scale * area.getWidth()))),
                                  juce::jmax (1, static_cast<int> (std::ceil (scale * area.getHeight()))), true);
        {
            // Text on the gauge thread goes through the renderer that avoids JUCE's shared glyph cache.
            OffThreadRenderer renderer (scaleLayer);
            juce::Graphics layer (renderer);
            layer.addTransform (juce::AffineTransform::translation (-area.getX(), -area.getY()).scaled (scale));
            const auto numberFont = makeMonoFont (8.5f);
            layer.setFont (numberFont);

            // The rows a number's digits take in its 14-unit box. Each number is centred on its
            // tick, but the floor's tick is the bar's last row and the top one lies near the
            // well's first: centred there, the digits would run past the ends of the bar beside
            // them (and to the meter's edge), so those numbers stop at the bar's ends.
            juce::Rectangle<float> digits;
            {
                juce::GlyphArrangement probe;
                probe.addFittedText (numberFont, "0", 0.0f, 0.0f, 10.0f, 14.0f, juce::Justification::centred, 1, 0.5f);
                juce::Path ink;
                probe.createPath (ink);
                digits = ink.getBounds();
            }

            const float r = -floor;
            const float step = r <= 20.0f ? 2.0f : (r <= 40.0f ? 3.0f : 6.0f);
            const bool right = scaleStripRight != 0;
            const float range = juce::jmax (-floor, 1.0f);
            for (float v = 0.0f; v >= floor - 0.1f; v -= step)
            {
                const float yv = bottom - bh * juce::jlimit (0.0f, 1.0f, (v - floor) / range);
                if (yv < wy - 1.0f || yv > wy + wh + 1.0f)
                    continue;
                const bool highlighted = std::abs (v) < 0.01f || std::abs (v - kOffset) < 0.01f || std::abs (v - (kOffset + 4.0f)) < 0.01f;
                layer.setColour (highlighted ? paletteWithAlpha (textColumn, 0xcc) : paletteWithAlpha (dimTextColumn, 0x8c));
                const float mx = right ? strip.getX() + 0.5f : strip.getX() + strip.getWidth() - 3.5f;
                layer.fillRect (mx, yv, 3.0f, 0.8f);

                const float shown = shownMode <= 1 ? v : v - kOffset;
                const int boxX = static_cast<int> (strip.getX()) + (right ? 4 : 0);
                const int boxW = static_cast<int> (strip.getWidth() - 4.0f);
                // Squeezed rather than cut: in a box this narrow plain text would lose its last
                // digits ("-1" for -12).
                int boxY = static_cast<int> (yv - 8.0f);
                boxY = juce::jmin (boxY, static_cast<int> (std::floor (wy + wh - digits.getBottom())));
                boxY = juce::jmax (boxY, static_cast<int> (std::ceil (wy - digits.getY())));
                layer.drawFittedText (tickNumber (shown), juce::Rectangle<int> (boxX, boxY, boxW, 14),
                                      right ? juce::Justification::centredLeft : juce::Justification::centredRight, 1, 0.5f);
            }
        }
        scaleLayerKey = key;
        scaleLayerArea = area;
    }

    // Images take the opacity of the colour set last: the scale shows in its own colours, not
    // dimmed by whatever was drawn before it (the held peak's line, the target line).
    g.setOpacity (1.0f);
    if (! g.getClipBounds().isEmpty())
        g.drawImageTransformed (scaleLayer, juce::AffineTransform::scale (1.0f / scale).translated (scaleLayerArea.getX(), scaleLayerArea.getY()));
}

//==================================================================================================
void MeterComponent::applyGestureZoom (float newZoom)
{
    newZoom = juce::jlimit (0.15f, 3.0f, newZoom);
    if (onZoomChanged)
        onZoomChanged (newZoom);
    else
        setZoom (newZoom);
}

void MeterComponent::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
    {
        selecting = true;
        selectionMoved = false;
        selectionStart = e.position;
        selection = {};
        const juce::SpinLock::ScopedLockType lock (selectionLock);
        shownSelection = {};
        return;
    }
    if (overEnabled && overLatched.load())
    {
        clearOver();
        return;
    }
    dragStartY = static_cast<float> (e.y);
    dragStartZoom = getZoom();
}

void MeterComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (! selecting)
    {
        applyGestureZoom (dragStartZoom * std::exp ((static_cast<float> (e.y) - dragStartY) * 0.006f));
        return;
    }
    if (! selectionMoved && e.position.getDistanceFrom (selectionStart) <= 5.0f)
        return;
    selectionMoved = true;
    const auto spanned = juce::Rectangle<float> (selectionStart, e.position);
    selection = spanned.getIntersection (getLocalBounds().toFloat());
    publishViewState();
}

void MeterComponent::mouseUp (const juce::MouseEvent&)
{
    if (! selecting)
        return;
    const float top = barTopY.load (relaxed), bottomY = barBottomY.load (relaxed);
    if (selectionMoved && selection.getHeight() >= 8.0f && bottomY > top + 1.0f)
    {
        // The lower edge of the box becomes the new scale floor.
        const float rel = juce::jlimit (0.0f, 1.0f, (selection.getBottom() - top) / (bottomY - top));
        applyGestureZoom (rel * juce::jmax (getZoom(), 0.01f));
    }
    selecting = false;
    selectionMoved = false;
    selection = {};
    publishViewState();
}

void MeterComponent::mouseDoubleClick (const juce::MouseEvent&)
{
    resetPeakHold();
    if (onDoubleClick)
        onDoubleClick();
    else
        setZoom (1.0f);
}

void MeterComponent::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (onWheel)
        onWheel (e, wheel);
    else
        juce::Component::mouseWheelMove (e, wheel);
}
} // namespace sorbel
