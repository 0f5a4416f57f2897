#include "ui/analyser/FFTMeterFrameStart.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace sorbel
{
void FFTMeterFrameStart::beginFrame (float reduction1Db, float reduction2Db) noexcept
{
    mode = Mode::drawn;
    deEsserReductionDb[0] = reduction1Db;
    deEsserReductionDb[1] = reduction2Db;
}

InputList& FFTMeterFrameStart::clearedBaseInputs() noexcept
{
    baseInputs.clear();
    return baseInputs;
}

InputList& FFTMeterFrameStart::clearedGlowInputs() noexcept
{
    glowInputs.clear();
    return glowInputs;
}

void FFTMeterFrameStart::choose (const juce::Image& frame) noexcept
{
    if (! base.holds (baseInputs, frame))
        mode = Mode::keptAnew;
    else
        mode = base.showsPart (glowInputs) ? Mode::copied : Mode::glowRedrawn;
}

void FFTMeterFrameStart::copyKeptStart (juce::Image& frame, juce::Rectangle<int> except, bool holdFills)
{
    damage.restore (base.getKeptImage(), base.getKeeps(), frame, except, holdFills);
}

void FFTMeterFrameStart::startDrawn (const juce::Image& frame)
{
    // What the image showed is gone from here on: what the frame draws on its start is recorded
    // as it draws, and the hand-over keeps it.
    damage.forgetDrawingImage();
    // A start drawn anew holds nothing of the image's last frame.
    if (! startIsCopied())
        damage.dropHeld();
    damage.beginLayers (frame.getWidth(), frame.getHeight());
    fromStart = mode != Mode::drawn;
    if (const auto areaKeeps = base.getAreaKeeps(); areaKeeps != seenAreaKeeps)
    {
        // The de-esser's columns of the start were kept again (once a frame at most).
        if (areaKeeps == seenAreaKeeps + 1)
            damage.startChangedIn (base.getLastKeptArea(), base.getKeeps());
        else
            damage.forgetAll();
        seenAreaKeeps = areaKeeps;
    }
}

void FFTMeterFrameStart::keepIfAnew (const juce::Image& frame)
{
    if (mode != Mode::keptAnew)
        return;
    base.keep (frame, baseInputs, glowInputs);
    keptStartFromComposite = startFromComposite;
    ++rebuilds;
}

void FFTMeterFrameStart::keepGlowColumns (const juce::Image& frame, juce::Rectangle<int> area)
{
    base.keepArea (frame, area, glowInputs);
    ++glowRedraws;
}

juce::Image FFTMeterFrameStart::startForHandOver() const
{
    // A frame not started from the kept start (drawn at a reduced scale) leaves its image unknown.
    return fromStart && base.isValid() ? base.getKeptImage() : juce::Image();
}

SolidRectFill::SharedRows& FFTMeterFrameStart::learnGlowRows (const juce::Image::BitmapData& pixels, juce::Rectangle<int> area,
                                                              std::uint64_t composite)
{
    const auto rows = static_cast<size_t> (std::max (0, area.getHeight()));
    if (area == glowRowsArea && composite == glowRowsComposite && pixels.pixelFormat == glowRowsFormat && glowRows.like.size() == rows)
        return glowRows;
    glowRowsArea = area;
    glowRowsComposite = composite;
    glowRowsFormat = pixels.pixelFormat;
    // Each row against the first rows of the kinds met so far (a few: the fill, the level lines).
    constexpr size_t maxKinds = 32;
    const auto bytes = static_cast<size_t> (area.getWidth()) * static_cast<size_t> (pixels.pixelStride);
    std::vector<int> kinds;
    glowRows.like.resize (rows);
    for (size_t k = 0; k < rows; ++k)
    {
        auto& like = glowRows.like[k];
        like = static_cast<int> (k);
        const auto* row = pixels.getPixelPointer (area.getX(), area.getY() + static_cast<int> (k));
        for (const auto kind : kinds)
            if (std::memcmp (row, pixels.getPixelPointer (area.getX(), area.getY() + kind), bytes) == 0)
            {
                like = kind;
                break;
            }
        if (like == static_cast<int> (k) && kinds.size() < maxKinds)
            kinds.push_back (like);
    }
    return glowRows;
}
} // namespace sorbel
