/*
 * Draws small handles on the top and bottom edges of the plot at the frequencies of the active
 * filter, compressor, saturation and de-esser parameters, and finds the handle under a point.
 * paint() rebuilds the list from the current parameters, publishes it to edgeMarkers if it
 * differs, and then draws from its own scratch copy. indexAt(), labelAt() and get() read the
 * published list under markerLock, so their answers match the markers of the last paint.
 */
#include "ui/analyser/FFTMeterEdgeMarkers.h"

#include "processor/ParameterIds.h"
#include "ui/analyser/FFTMeterComponent.h"
#include "ui/style/ThemeColours.h"

#include <algorithm>

namespace sorbel
{
namespace
{
// The table in paint() is static and holds plain colours; the theme mapping is applied each time a
// marker is built.
juce::Colour mapped (juce::uint32 argb) { return sorbel::mapThemeColour (juce::Colour (argb)); }
} // namespace

void FFTMeterEdgeMarkers::paint (juce::Graphics& g, juce::Rectangle<float> plot)
{
    // One row per switchable section. Its markers show only when bypass is off and both power and
    // enable are on. A section with a single frequency has nullptr as its second id, and an empty
    // label means a handle without text.
    struct Group { const char* bypass; const char* power; const char* enable; const char* ids[2]; const char* labels[2]; juce::uint32 colour; bool bottom; };
    static const Group groups[] = {
        { sorbel::pid::eqBypass, sorbel::pid::eqPower, sorbel::pid::locutEn, { sorbel::pid::locutFreq, nullptr }, { "", "" }, 0xfff3f3f2, false },
        { sorbel::pid::eqBypass, sorbel::pid::eqPower, sorbel::pid::hicutEn, { sorbel::pid::hicutFreq, nullptr }, { "", "" }, 0xfff3f3f2, false },
        { sorbel::pid::compBypass, sorbel::pid::compPower, sorbel::pid::compBandEn, { sorbel::pid::compLc, sorbel::pid::compHc }, { "", "" }, 0xff1cb8ba, false },
        { sorbel::pid::compBypass, sorbel::pid::compPower, sorbel::pid::compKeyEn, { sorbel::pid::compKey, sorbel::pid::compKeyHc }, { "", "" }, 0xff1cb8ba, false },
        { sorbel::pid::satBypass, sorbel::pid::satPower, sorbel::pid::satBandEn, { sorbel::pid::satLocut, sorbel::pid::satHicut }, { "LC", "HC" }, 0xffba4f4f, true },
        { sorbel::pid::satBypass, sorbel::pid::satPower, sorbel::pid::satPostEn, { sorbel::pid::satPostLo, sorbel::pid::satPostHi }, { "LO", "HI" }, 0xffba4f4f, true },
        { sorbel::pid::deBypass, sorbel::pid::dePower, sorbel::pid::deEn, { sorbel::pid::deFreq, nullptr }, { "D1", "" }, 0xff14ce96, false },
        { sorbel::pid::deBypass, sorbel::pid::dePower, sorbel::pid::de2En, { sorbel::pid::de2Freq, nullptr }, { "D2", "" }, 0xffc6d42b, false },
    };

    // clear() keeps the vector's capacity, so refilling it each frame rarely has to grow it.
    markerScratch.clear();
    for (const auto& group : groups)
    {
        if (owner.param (group.bypass) > 0.5f || owner.param (group.power) < 0.5f || owner.param (group.enable) < 0.5f)
            continue;
        for (int i = 0; i < 2; ++i)
        {
            if (group.ids[i] == nullptr)
                continue;
            const auto f = owner.param (group.ids[i]);
            // A frequency outside the visible range gets no marker at all, so it cannot be hit
            // with the mouse either.
            if (! owner.isFrequencyVisible (f))
                continue;
            markerScratch.push_back ({ group.ids[i], plot.getX() + owner.frequencyToX (f, plot.getWidth()), mapped (group.colour).getARGB(),
                                       group.labels[i], group.bottom });
        }
    }

    // The mouse handling's copy changes only when a marker came, went or moved (this thread is the
    // only one that writes it, so it is read here without the lock).
    if (markerScratch != edgeMarkers)
    {
        sorbel::AnalyserSpinLock::Scoped sl (markerLock);
        edgeMarkers = markerScratch;
    }

    juce::Graphics::ScopedSaveState save (g);
    // A handle is 22 px high and centred on the plot's edge; the clip cuts off the outer half and
    // leaves about 11 px inside the plot.
    g.reduceClipRegion (plot.getSmallestIntegerContainer());
    const auto bottom = plot.getBottom();
    const auto pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // Slot i keeps the shapes of the i-th marker. The list only grows, so shapes are not thrown
    // away when fewer markers show for a while.
    if (markerShapes.size() < markerScratch.size())
        markerShapes.resize (markerScratch.size());
    for (size_t i = 0; i < markerScratch.size(); ++i)
    {
        const auto& m = markerScratch[i];
        const juce::Colour c (m.colour);
        const auto yEdge = m.atBottom ? bottom : plot.getY();
        const juce::Rectangle<float> handle (m.x - 2.5f, yEdge - 11.0f, 5.0f, 22.0f);
        // The label sits 5 px right of the marker but stays inside the plot. With a right edge at
        // 972, a marker at 970 would put it at 975; the limit of 954 makes the 17 px box end at
        // 971.
        const auto bx = m.x + 5.0f < plot.getX() + 1.0f ? plot.getX() + 1.0f : std::min (m.x + 5.0f, plot.getRight() - 18.0f);
        const auto by = m.atBottom ? bottom - 14.0f : plot.getY() + 3.0f;
        const juce::Rectangle<float> box (bx, by, 17.0f, 11.0f);
        // A marker wholly outside the clip leaves every pixel as it is (the de-esser's redraw
        // clips to its columns): its paths and text are not built at all then.
        const auto reach = m.label.isNotEmpty() ? handle.getUnion (box) : handle;
        if (! g.clipRegionIntersects (reach.expanded (2.0f).getSmallestIntegerContainer()))
            continue;
        // What fillRoundedRectangle, drawRoundedRectangle and drawText would build, kept from the
        // last frame while the marker stays put, filled as those calls fill them.
        markerShapes[i].update (handle, box, m.label, pixelScale).draw (g, c);
    }
}

int FFTMeterEdgeMarkers::indexAt (juce::Point<float> p) const
{
    // Repeats the plot's height from the component's: 300 gives 300 - 26 - 22 = 252. Only the
    // first and last 14 px of the plot can hold a handle, here y from 26 to 40 and from 264 to
    // 278, so other points return before the lock is taken.
    const auto h = static_cast<float> (std::max (0, std::max (0, owner.getHeight() - 26) - 22));
    if (! (p.y >= 26.0f && p.y <= 40.0f) && ! (p.y >= 26.0f + h - 14.0f && p.y <= 26.0f + h))
        return -1;
    sorbel::AnalyserSpinLock::Scoped sl (markerLock);
    return sorbel::edgeMarkerIndexAt (edgeMarkers, p, owner.getHeight());
}

// Returns the parameter id of the marker under the point, not the text drawn beside it, or an
// empty string if there is none.
juce::String FFTMeterEdgeMarkers::labelAt (juce::Point<float> p) const
{
    const auto h = static_cast<float> (std::max (0, std::max (0, owner.getHeight() - 26) - 22));
    if (! (p.y >= 26.0f && p.y <= 40.0f) && ! (p.y >= 26.0f + h - 14.0f && p.y <= 26.0f + h))
        return {};
    sorbel::AnalyserSpinLock::Scoped sl (markerLock);
    // Searches again under its own lock instead of calling indexAt(): paint() could replace the
    // list between the two steps, and the index would then point at another marker or past the
    // end.
    const auto i = sorbel::edgeMarkerIndexAt (edgeMarkers, p, owner.getHeight());
    return i >= 0 ? edgeMarkers[static_cast<size_t> (i)].paramId : juce::String();
}

std::vector<FFTMeterEdgeMarkers::EdgeMarker> FFTMeterEdgeMarkers::get() const
{
    // The copy is made while the lock is held, so the caller can walk it freely while paint()
    // publishes a new list.
    sorbel::AnalyserSpinLock::Scoped sl (markerLock);
    return edgeMarkers;
}
} // namespace sorbel
