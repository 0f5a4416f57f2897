/*
 * Paints the level lines, tip line, frequency lines and labels into cached images and puts those
 * on the target. Both draw and copyInto take the lock, then call updateCaches, which compares
 * hashed inputs with stored keys and redraws the background, the grid or their composite as
 * needed; the images may be read only after that. A small sideways pan leaves the grid image as it
 * is and yields an offset, which draw applies and copyInto refuses. The static drawing functions
 * work in component units and touch no cache.
 */
#include "ui/analyser/AnalyserBackdrop.h"

#include "ui/style/Fonts.h"
#include "ui/style/ThemeColours.h"
#include "ui/raster/LargeImage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace sorbel
{
namespace
{

juce::Colour mapped (juce::uint32 design, float alpha)
{
    return mapThemeColour (juce::Colour (design)).withAlpha (static_cast<juce::uint8> (juce::roundToInt (std::clamp (alpha, 0.0f, 1.0f) * 255.0f)));
}

// The embedded face the editor's look-and-feel gives every unnamed font, bold or not, named here:
// a font found by its description alone takes whatever face the process resolved that
// description to first, and JUCE's shared text-layout cache keys on the description, so a frame
// could be laid out in a face another painter of the process met earlier.
juce::Font defaultFont (float height, bool)
{
    return sorbel::makeUiFont (height);
}

struct LabelEntry
{
    float hz;
    int tier;
};

// The label candidates in table order; each tier's pass walks them in this order.
constexpr LabelEntry labelTable[] = {
    { 100, 0 }, { 1000, 0 }, { 10000, 0 }, { 20, 0 }, { 40, 0 }, { 80, 0 }, { 160, 0 }, { 320, 0 }, { 200, 0 },
    { 500, 0 }, { 2000, 0 }, { 4000, 0 }, { 8000, 0 }, { 20000, 0 },
    { 10, 1 }, { 5, 1 }, { 50, 1 }, { 5000, 1 }, { 40000, 1 },
    { 30, 2 }, { 60, 2 }, { 150, 2 }, { 300, 2 }, { 400, 2 }, { 800, 2 }, { 1500, 2 }, { 3000, 2 }, { 16000, 2 },
    { 30000, 2 }, { 48000, 2 },
    { 6, 3 }, { 7, 3 }, { 8, 3 }, { 9, 3 }, { 12, 3 }, { 14, 3 }, { 16, 3 }, { 18, 3 }, { 22, 3 }, { 25, 3 },
    { 28, 3 }, { 35, 3 }, { 45, 3 }, { 55, 3 }, { 63, 3 }, { 70, 3 }, { 90, 3 }, { 110, 3 }, { 125, 3 }, { 140, 3 },
    { 180, 3 }, { 225, 3 }, { 250, 3 }, { 280, 3 }, { 315, 3 }, { 355, 3 }, { 450, 3 }, { 560, 3 }, { 630, 3 },
    { 710, 3 }, { 900, 3 }, { 1200, 3 }, { 1600, 3 }, { 1800, 3 }, { 2200, 3 }, { 2500, 3 }, { 2800, 3 },
    { 3500, 3 }, { 4500, 3 }, { 5600, 3 }, { 6300, 3 }, { 7100, 3 }, { 9000, 3 }, { 11000, 3 }, { 12500, 3 },
    { 14000, 3 }, { 18000, 3 }, { 22000, 3 }, { 25000, 3 }, { 28000, 3 }, { 35000, 3 }, { 45000, 3 },
};
// FrequencyLabels::labels has room for 82 entries and placeFrequencyLabels writes to it without a
// bounds check. Each entry belongs to one tier and is placed at most once, so the two sizes must
// change together.
static_assert (std::size (labelTable) == 82);

constexpr float gridLineHz[] = { 5, 10, 20, 30, 50, 80, 100, 150, 200, 300, 500, 800, 1000, 2000, 3000, 5000,
                                 8000, 10000, 16000, 20000, 30000, 40000, 48000 };

constexpr float levelLines[] = { 18, 12, 6, 0, -6, -12, -18, -24, -30, -36, -48, -60, -72, -84 };

// From 1000 on the number is given in k, with one decimal only if needed: 2000 gives "2k", 12500
// gives "12.5k". The length of this text also feeds the spacing rule in placeFrequencyLabels.
juce::String labelText (float hz)
{
    if (hz >= 1000.0f)
    {
        const auto k = hz / 1000.0f;
        if (std::abs (k - std::round (k)) < 1.0e-4f)
            return juce::String (juce::roundToInt (k)) + "k";
        return juce::String (k, 1) + "k";
    }
    return juce::String (juce::roundToInt (hz));
}

float physicalScale (juce::Graphics& g)
{
    // The floor keeps the scale above zero, since draw divides by it and the image sizes are
    // multiplied by it.
    return std::max (0.01f, g.getInternalContext().getPhysicalPixelScaleFactor());
}

double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }
} // namespace

void AnalyserBackdrop::drawLevelGrid (juce::Graphics& g, const PlotView& view, juce::Rectangle<float> plot)
{
    const auto top = viewTopDb (view);
    const auto bottom = viewBottomDb (view);
    g.setFont (defaultFont (10.0f, false));

    for (auto level : levelLines)
    {
        if (level < bottom - 1.0f || level > top + 1.0f)
            continue;

        const auto y = plot.getY() + dbToY (view, level, plot.getHeight());
        const bool zero = std::abs (level) < 0.1f;
        const bool strong = std::abs (level + 12.0f) < 0.1f || std::abs (level + 24.0f) < 0.1f;

        g.setColour (zero ? mapped (0xff80a080, 0.55f) : mapped (0xff383e48, strong ? 0.45f : 0.25f));
        if (plot.getWidth() > 0.0f)
            g.fillRect (juce::Rectangle<float> (plot.getX(), static_cast<float> (static_cast<int> (y)), plot.getWidth(), 1.0f));

        g.setColour (zero ? mapped (0xff88b888, 0.7f) : mapped (0xff5a6570, 0.8f));
        const auto text = zero ? juce::String ("0") : juce::String (static_cast<int> (level));
        const auto iy = static_cast<int> (y) - 8;
        g.drawText (text, juce::Rectangle<int> (1, iy, 24, 14), juce::Justification::centredRight, false);
        g.drawText (text, juce::Rectangle<int> (static_cast<int> (plot.getRight()) + 3, iy, 24, 14), juce::Justification::centredLeft, false);
    }
}

void AnalyserBackdrop::drawTipLine (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& tip)
{
    if (tip.isNotEmpty())
    {
        // Brighter than the help, as the image view draws the same tip over its picture.
        g.setFont (defaultFont (11.0f, true));
        g.setColour (sorbel::themeTextColour().withAlpha (static_cast<juce::uint8> (0xd1)));
        g.drawText (tip, area, juce::Justification::centred, true);
        return;
    }

    static const char* const items[] = { "drag = zoom", "R-drag = box zoom", "\xe2\x86\x95 volume", "\xe2\x86\x94 freq",
                                         "side & bottom gauges = slide", "node = EQ", "wheel = Q", "shift+wheel = W" };
    const auto font = defaultFont (11.0f, true);
    juce::String line;
    for (auto* item : items)
    {
        const auto text = juce::String::fromUTF8 (item);
        const auto candidate = line.isEmpty() ? text : line + juce::String::fromUTF8 ("  \xc2\xb7  ") + text;
        // The whole line with the new item is measured. The first item that does not fit ends the
        // loop, so later, shorter items are not pulled forward.
        if (font.getStringWidthFloat (candidate) > static_cast<float> (area.getWidth() - 6))
            break;
        line = candidate;
    }

    if (line.isEmpty())
        return;

    g.setFont (font);
    g.setColour (sorbel::themeDimTextColour().withAlpha (static_cast<juce::uint8> (178)));
    g.drawText (line, area, juce::Justification::centred, false);
}

juce::Font AnalyserBackdrop::frequencyLabelFont (bool major)
{
    return defaultFont (major ? 12.5f : 10.0f, major);
}

AnalyserBackdrop::FrequencyLabels AnalyserBackdrop::placeFrequencyLabels (const PlotView& view, juce::Rectangle<float> plot)
{
    FrequencyLabels result;
    const auto fLo = std::max (view.fMin, 4.5f);
    const auto fHi = std::min (view.fMax, 48000.0f);
    // Five percent of slack above the range: a view ending at 20000 Hz admits labels up to 21000,
    // so 20000 passes and 22000 does not.
    const auto hiLimit = 1.05f * fHi;

    // The half widths of the placed labels' texts as drawn, for the gap rule below.
    std::array<float, std::size (labelTable)> inkHalfWidth {};

    for (int tier = 0; tier < 4; ++tier)
    {
        for (const auto& entry : labelTable)
        {
            if (entry.tier != tier)
                continue;

            const auto f = entry.hz;
            if (f > hiLimit)
                continue;

            auto x = plot.getX() + frequencyToX (view, f, plot.getWidth());
            float fade = 1.0f;
            const bool below = f < fLo;
            // A frequency under the view's lower end is not dropped at once: its position is
            // carried on along the log scale into the strip left of the plot, as long as there is
            // room.
            if (below)
            {
                const auto span = std::max (std::log (std::min (view.fMax, 48000.0f)) - std::log (fLo), 1.0e-6f);
                x = plot.getX() + plot.getWidth() * (std::log (std::max (f, 1.0f)) - std::log (fLo)) / span;
                if (x < 5.0f)
                    continue;
                // The label fades towards the component's left edge: at x = 20 it has full
                // strength, at 12 it has 0.625, and at 5, the last place allowed, about 0.3.
                fade = 0.25f + 0.75f * std::clamp ((x - 4.0f) / 16.0f, 0.0f, 1.0f);
            }

            const auto text = labelText (f);
            const bool major = tier == 0 && (f == 100.0f || f == 1000.0f || f == 10000.0f);
            // An estimated half width from the character count, used for spacing: "100" as a major
            // label gives (3 * 7.5 + 2) / 2 = 12.25, "200" gives 9.7. The measured width below
            // serves only the touching test.
            const auto hw = (static_cast<float> (text.length()) * (major ? 7.5f : 5.8f) + 2.0f) * 0.5f;
            const auto inkHw = 0.5f * frequencyLabelFont (major).getStringWidthFloat (text);

            float crowding = 10.0f;
            bool touching = false;
            for (int i = 0; i < result.count; ++i)
            {
                const auto& placed = result.labels[static_cast<size_t> (i)];
                const auto distance = std::abs (x - placed.x);
                // A value of 1 means the estimated boxes plus a gap of 4 just fit. For "100" and
                // "200" that takes 12.25 + 9.7 + 4 = 25.95 units; at a distance of 22 the value is
                // about 0.85. The tightest neighbour decides.
                crowding = std::min (crowding, distance / std::max (hw + placed.halfWidth + (below ? 1.0f : 4.0f), 1.0f));
                touching = touching || distance < inkHw + inkHalfWidth[static_cast<size_t> (i)] + minimumLabelGap;
            }
            // A partly crowded label is drawn fainter, but never so close to a placed one that the
            // two texts run together ("18" against "20" reads as one number).
            if (crowding < 0.72f || (crowding < 1.0f && touching))
                continue;

            // Maps crowding from 0.72 to 1 onto strength 0 to 1: 0.85 gives about 0.46.
            const auto strength = std::clamp ((crowding - 0.72f) / 0.28f, 0.0f, 1.0f) * fade;
            if (strength < 0.02f)
                continue;
            // The two arrays share an index, so this has to be written before count moves on in
            // the next line.
            inkHalfWidth[static_cast<size_t> (result.count)] = inkHw;
            result.labels[static_cast<size_t> (result.count++)] = { f, x, hw, strength, tier, major };
        }
    }
    return result;
}

void AnalyserBackdrop::drawFrequencyGrid (juce::Graphics& g, const PlotView& view, juce::Rectangle<float> plot, double sampleRate)
{
    const auto fLo = std::max (view.fMin, 4.5f);
    const auto fHi = std::min (view.fMax, 48000.0f);
    const auto hiLimit = 1.05f * fHi;
    const auto loLimit = 0.95f * fLo;
    // Marks what lies in the top three percent of the view, to be drawn fainter: with fHi at 20000
    // the 20000 line qualifies, as it is above 19400. Once fHi passes about 40200 nothing can,
    // because of the 39000 bound.
    const auto nearTop = [fHi] (float f) { return 0.97f * fHi < f && f < 39000.0f; };

    for (auto f : gridLineHz)
    {
        if (f < loLimit || f > hiLimit)
            continue;
        g.setColour (mapped (0xff353c46, nearTop (f) ? 0.12f : 0.4f));
        const auto x = static_cast<float> (static_cast<int> (plot.getX() + frequencyToX (view, f, plot.getWidth())));
        g.drawVerticalLine (static_cast<int> (x), plot.getY(), plot.getBottom());
    }

    const auto labels = placeFrequencyLabels (view, plot);
    for (int i = 0; i < labels.count; ++i)
    {
        const auto& label = labels.labels[static_cast<size_t> (i)];
        float alpha;
        juce::uint32 design;
        if (label.tier == 0)
        {
            design = 0xffced0d3;
            alpha = nearTop (label.hz) ? 0.4f : (label.major ? 0.95f : 0.85f);
        }
        else
        {
            design = 0xff4a5560;
            alpha = nearTop (label.hz) ? 0.3f : 0.7f;
        }
        auto colour = mapped (design, alpha);
        colour = colour.withAlpha (static_cast<juce::uint8> (std::min (255, juce::roundToInt (colour.getAlpha() * label.strength))));

        g.setColour (colour);
        g.setFont (frequencyLabelFont (label.major));
        g.drawText (labelText (label.hz), juce::Rectangle<int> (static_cast<int> (label.x) - 18, static_cast<int> (plot.getBottom()) + 3, 36, 14),
                    juce::Justification::centred, false);
    }

    const auto nyquist = static_cast<float> (sampleRate > 0.0 ? sampleRate / 2.0 : 22050.0);
    // The marker needs fs/2 inside the view: at 44100 Hz a view up to 48000 is shaded from 22050
    // on, while a view ending at 20000 shows nothing of it.
    if (nyquist < 0.999f * fHi && fLo < nyquist)
    {
        const auto x = plot.getX() + frequencyToX (view, nyquist, plot.getWidth());
        g.setColour (juce::Colours::black.withAlpha (0.3f));
        // Painted after the grid lines, so those above fs/2 are darkened too; the labels lie below
        // the plot and keep their colour.
        g.fillRect (juce::Rectangle<float> (x, plot.getY(), plot.getRight() - x, plot.getHeight()));

        const auto colour = mapped (0xff5a6570, 0.55f);
        g.setColour (colour);
        const float dashes[] = { 3.0f, 3.0f };
        g.drawDashedLine (juce::Line<float> (x, plot.getY(), x, plot.getBottom()), dashes, 2, 1.0f);
        g.setFont (defaultFont (9.0f, false));
        g.drawText ("fs/2", juce::Rectangle<int> (static_cast<int> (x) + 3, static_cast<int> (plot.getY()) + 2, 30, 12),
                    juce::Justification::centredLeft, false);
    }
}

bool AnalyserBackdrop::updateCaches (const Inputs& in, float s, float& shift)
{
    const auto bg = mapThemeColour (juce::Colour (0xff000000));
    const auto plot = plotBounds (in.componentWidth, in.componentHeight);

    // A value that changes the background's look has to enter this hash, otherwise the old image
    // stays on screen. The frequency limits are not hashed directly here; they belong to the
    // grid's key.
    auto h = 0x4fd55f2ff1acb149ull ^ doubleBits (plot.getWidth());
    for (double v : { (double) plot.getHeight(), 28.0, 26.0, (double) viewTopDb (in.view), (double) viewBottomDb (in.view),
                      (double) s, (double) in.theme, (double) in.componentWidth, (double) in.componentHeight,
                      (double) in.tipLine.getX(), (double) in.tipLine.getWidth(), (double) in.viewSalt })
        h = hashStep (h, doubleBits (v));
    h = hashStep (h, in.tipsOn ? doubleBits (1.0) : 0ull);
    const bool showTip = in.tipsOn && in.tipText.isNotEmpty();
    // The signature stands in for the text: a new text under an old signature would leave the
    // earlier tip in the image.
    h = hashStep (h, showTip ? in.tipSignature : 0ull);

    // Rounded up, so 101 units at scale 1.5 give 152 pixels, and at least 1, so that an empty
    // component still gets a valid image.
    const int imageW = std::max (1, static_cast<int> (std::ceil (static_cast<float> (in.componentWidth) * s)));
    const int imageH = std::max (1, static_cast<int> (std::ceil (static_cast<float> (in.componentHeight) * s)));

    if (h != backgroundKey || ! background.isValid() || background.getWidth() != imageW || background.getHeight() != imageH)
    {
        backgroundKey = h;
        background = sorbel::makeLargeImage (juce::Image::RGB, imageW, imageH);
        juce::Graphics bgG (background);
        bgG.addTransform (juce::AffineTransform::scale (s));
        bgG.fillAll (bg);
        drawLevelGrid (bgG, in.view, plot);
        drawTipLine (bgG, in.tipLine, showTip ? in.tipText : juce::String());
        ++backgroundRedraws;
        compositeValid = false;
    }

    // Holds what a sideways pan must leave unchanged for the old grid to be reusable; the view's
    // limits are added only to the full key below.
    auto staticKey = 0x4b696ebed9249573ull ^ doubleBits (plot.getWidth());
    for (double v : { (double) plot.getHeight(), (double) s, (double) in.theme, in.sampleRate, (double) in.componentWidth,
                      (double) in.componentHeight })
        staticKey = hashStep (staticKey, doubleBits (v));
    const auto key = hashStep (hashStep (staticKey, doubleBits (in.view.fMin)), doubleBits (in.view.fMax));

    // Compared with the background, which has its final size by now, so the background step has to
    // run first.
    const bool sizeMatches = grid.isValid() && grid.getWidth() == background.getWidth() && grid.getHeight() == background.getHeight();
    bool shifted = false;
    shift = 0.0f;

    if (sizeMatches && gridKey == key)
    {
    }
    else if (sizeMatches && gridFLo > 0.0f && gridStaticKey == staticKey
             && [&] {
                    // Finds where the ends of the view the grid was drawn for lie now. In a pan
                    // both move alike: at -5.0 and -5.2 they differ by less than 0.75, and the
                    // shift is -5.1. In a zoom they move apart, say -5 and +5, and the grid is
                    // redrawn. A move of 12 or more also redraws, which bounds the strip the old
                    // image does not cover.
                    const auto x1 = frequencyToX (in.view, gridFLo, plot.getWidth());
                    const auto x2 = frequencyToX (in.view, gridFHi, plot.getWidth());
                    const auto right = x2 - plot.getWidth();
                    if (std::abs (x1 - right) < 0.75f && 0.01f < std::abs (x1) && std::abs (x1) < 12.0f)
                    {
                        shift = (right + x1) / 2.0f;
                        return true;
                    }
                    return false;
                }())
    {
        // The keys and limits keep describing the view the image was really drawn for, so errors
        // do not add up: panning 5 units per frame gives shifts of 5 and 10, then a redraw at 15.
        shifted = true;
        ++gridShiftedReuses;
    }
    else
    {
        gridKey = key;
        gridStaticKey = staticKey;
        gridTimeMs = nowMs();
        gridFLo = std::max (in.view.fMin, 4.5f);
        gridFHi = std::min (in.view.fMax, 48000.0f);
        if (sizeMatches)
            grid.clear (grid.getBounds());
        else
            grid = sorbel::makeLargeImage (juce::Image::ARGB, background.getWidth(), background.getHeight());

        juce::Graphics gridG (grid);
        gridG.addTransform (juce::AffineTransform::scale (s));
        drawFrequencyGrid (gridG, in.view, plot, in.sampleRate);
        ++gridRedraws;
        compositeValid = false;
    }

    // Unshifted, the grid lies over the background in a composite of the two, kept until either
    // changes: one opaque copy per frame instead of a copy and a blend of the whole area.
    if (! shifted && ! compositeValid)
    {
        // Plain juce::Image copies share their pixels, so a deep copy is taken: the grid must not
        // be painted into the background, which shifted frames draw by itself.
        composite = background.createCopy();
        juce::Graphics cg (composite);
        cg.drawImageAt (grid, 0, 0);
        compositeValid = true;
        ++compositeBuilds;
        compositeArgbValid = false;
    }
    return shifted;
}

bool AnalyserBackdrop::copyInto (juce::Graphics& g, juce::Image& target, const Inputs& in)
{
    return copyInto (g, target, in, target.getBounds());
}

bool AnalyserBackdrop::copyInto (juce::Graphics& g, juce::Image& target, const Inputs& in, juce::Rectangle<int> area,
                                 std::uint64_t* copied)
{
    AnalyserSpinLock::Scoped scoped (lock);
    float shift = 0.0f;
    if (updateCaches (in, physicalScale (g), shift))
        return false;
    if (! target.isValid() || target.getWidth() != composite.getWidth() || target.getHeight() != composite.getHeight())
        return false;

    const int w = composite.getWidth(), h = composite.getHeight();
    // The memcpy below checks no bounds, so the area is cut to the image first; an area wholly
    // outside copies nothing.
    area = area.getIntersection ({ 0, 0, w, h });
    // Written before the pixel formats are checked, so the number counts only if the call returns
    // true.
    if (copied != nullptr)
        *copied = compositeBuilds;
    const auto copyArea = [&area] (const juce::Image& source, juce::Image& dest) {
        const juce::Image::BitmapData from (source, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData to (dest, juce::Image::BitmapData::writeOnly);
        // One pixel size serves both images, so source and dest must share a format. Rows are
        // copied singly because the line strides may differ.
        const auto rowBytes = static_cast<size_t> (area.getWidth()) * static_cast<size_t> (from.pixelStride);
        for (int y = area.getY(); y < area.getBottom(); ++y)
            std::memcpy (to.getPixelPointer (area.getX(), y), from.getPixelPointer (area.getX(), y), rowBytes);
    };
    if (target.getFormat() == composite.getFormat())
    {
        // An opaque frame takes the composite's rows as they are.
        copyArea (composite, target);
        return true;
    }
    if (target.getFormat() != juce::Image::ARGB || composite.getFormat() != juce::Image::RGB)
        return false;

    // The whole composite is converted once per rebuild, not just the area, so later calls with
    // other areas need only the row copy.
    if (! compositeArgbValid)
    {
        // Each pixel as drawing the composite into an ARGB image sets it: opaque, same colour.
        if (! compositeArgb.isValid() || compositeArgb.getWidth() != w || compositeArgb.getHeight() != h)
            compositeArgb = sorbel::makeLargeImage (juce::Image::ARGB, w, h);
        const juce::Image::BitmapData from (composite, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData to (compositeArgb, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < h; ++y)
        {
            auto* dest = reinterpret_cast<juce::PixelARGB*> (to.getLinePointer (y));
            const auto* src = reinterpret_cast<const juce::PixelRGB*> (from.getLinePointer (y));
            for (int x = 0; x < w; ++x)
                dest[x].set (src[x]);
        }
        compositeArgbValid = true;
    }
    copyArea (compositeArgb, target);
    return true;
}

void AnalyserBackdrop::draw (juce::Graphics& g, const Inputs& in)
{
    const auto plot = plotBounds (in.componentWidth, in.componentHeight);
    AnalyserSpinLock::Scoped scoped (lock);
    const auto s = physicalScale (g);
    float shift = 0.0f;
    const bool shifted = updateCaches (in, s, shift);

    // Tested after updateCaches, so the images are refreshed even when nothing is visible.
    if (g.getClipBounds().isEmpty())
        return;

    if (! shifted)
    {
        juce::Graphics::ScopedSaveState save (g);
        g.addTransform (juce::AffineTransform::scale (1.0f / s));
        g.drawImageAt (composite, 0, 0);
        return;
    }

    {
        juce::Graphics::ScopedSaveState save (g);
        g.addTransform (juce::AffineTransform::scale (1.0f / s));
        g.drawImageAt (background, 0, 0);
    }
    {
        juce::Graphics::ScopedSaveState save (g);
        // The clip is set before the shift, so it stays in place while the grid moves under it,
        // and the grid reaches no more than about 16 units past the plot's right side.
        g.reduceClipRegion (juce::Rectangle<int> (0, 0, static_cast<int> (std::ceil (plot.getRight() + 16.0f)), in.componentHeight));
        // The translation follows the scaling, so shift counts in component units, not in image
        // pixels.
        g.addTransform (juce::AffineTransform::scale (1.0f / s).translated (shift, 0.0f));
        g.drawImageAt (grid, 0, 0);
    }
}
} // namespace sorbel
