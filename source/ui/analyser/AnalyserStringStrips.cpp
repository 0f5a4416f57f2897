/*
 * Prepares the images that partial strings are drawn from, picks the band that owns each partial
 * and tracks how active the strings are. The strips take their alpha from one profile and are
 * rebuilt when a band colour changes, so a repeated call with the same colours costs a comparison.
 * Ownership and activity do not depend on the strips.
 */
#include "ui/analyser/AnalyserStringStrips.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace sorbel
{
float stringProfile (float t, float peak, float tip) noexcept
{
    if (! (t > 0.0f && t < 1.0f))
        return 0.0f;
    float v;
    // With peak 1 and tip 0.3, t = 0.905 is halfway through the middle section and gives 0.65.
    if (t < 0.85f)
        v = t / 0.85f * peak;
    else if (t < 0.96f)
        v = peak + (t - 0.85f) / 0.11f * (tip - peak);
    else
        v = (1.0f - (t - 0.96f) / 0.04f) * tip;
    return std::clamp (v, 0.0f, 1.0f);
}

juce::Image makeStringStrip (juce::Colour colour, float peak, float tip)
{
    juce::Image strip (juce::Image::ARGB, 2, StringStripCache::stripHeight, true);
    juce::Image::BitmapData data (strip, juce::Image::BitmapData::writeOnly);
    for (int r = 0; r < StringStripCache::stripHeight; ++r)
    {
        // Row 0 has t = 1 and row 255 has t = 0, so both end rows are fully transparent.
        const auto t = 1.0f - static_cast<float> (r) / static_cast<float> (StringStripCache::stripHeight - 1);
        const auto c = colour.withAlpha (stringProfile (t, peak, tip));
        data.setPixelColour (0, r, c);
        data.setPixelColour (1, r, c);
    }
    return strip;
}

StringStripCache::Record* StringStripCache::get (const std::array<juce::Colour, 5>& bandColours, bool enabled)
{
    if (! enabled)
        return nullptr;

    auto* const self = juce::Thread::getCurrentThreadId();
    Record* mine = nullptr;
    // Look for a record this thread already owns before claiming one, or it could take both.
    for (auto& r : records)
        if (r.owner.load (std::memory_order_acquire) == self)
            mine = &r;
    for (size_t i = 0; mine == nullptr && i < records.size(); ++i)
    {
        // Reset on each pass, because a failed exchange overwrites it with the current owner.
        void* expected = nullptr;
        if (records[i].owner.compare_exchange_strong (expected, self, std::memory_order_acq_rel))
            mine = &records[i];
    }
    if (mine == nullptr)
        return nullptr;

    auto& r = *mine;
    // The built flag forces the first build even if the requested colours equal the zeros the
    // record starts with.
    bool same = r.built;
    for (size_t b = 0; b < 5 && same; ++b)
        same = r.colours[b] == bandColours[b].getARGB();
    if (! same)
    {
        for (int b = 0; b < 5; ++b)
        {
            const auto c = bandColours[static_cast<size_t> (b)];
            r.colours[static_cast<size_t> (b)] = c.getARGB();
            r.strips[static_cast<size_t> (b)] = makeStringStrip (c, 1.0f, 0.3f);
            r.strips[static_cast<size_t> (5 + b)] = makeStringStrip (c.withBrightness (std::min (1.0f, c.getBrightness() * 0.7f)), 0.8f, 0.3f);
        }
        r.built = true;
        ++r.colourBuilds;
    }
    // The black strips do not depend on the band colours, so one build per record is enough.
    if (! r.darkBuilt)
    {
        for (int j = 0; j < darkLevels; ++j)
        {
            const auto s = static_cast<float> (j) / 31.0f;
            r.strips[static_cast<size_t> (10 + j)] = makeStringStrip (juce::Colours::black, std::min (1.0f, s * 1.35f + 0.25f), s * 0.4f);
        }
        r.darkBuilt = true;
        ++r.darkBuilds;
    }
    return mine;
}

int stringOwner (const StringBand (&bands)[5], float f, bool link) noexcept
{
    int owner = -1;
    float bestWeight = 0.0f;
    for (int b = 0; b < 5; ++b)
    {
        const auto& band = bands[b];
        if (! band.treats())
            continue;
        // Distance in semitones; the floors of 1 Hz keep the logarithm finite.
        const auto d = std::abs (12.0f * std::log2 (std::max (1.0f, f) / std::max (1.0f, band.frequencyHz)));
        if (d <= band.widthSemitones)
        {
            // 1 at the centre and 0 at the edge: a partial 1 semitone off a band 2 wide weighs
            // 0.5. A partial exactly on the edge weighs about 0 and may stay unowned here.
            const auto weight = 0.5f * (1.0f + std::cos (juce::MathConstants<float>::pi * d / band.widthSemitones));
            if (weight > bestWeight)
            {
                bestWeight = weight;
                owner = b;
            }
        }
    }
    for (int b = 0; owner < 0 && link && b < 5; ++b)
    {
        const auto& band = bands[b];
        if (! band.treats())
            continue;
        const auto ratio = f / std::max (1.0f, band.frequencyHz);
        const auto k = std::round (ratio);
        // For a band at 200 Hz, a partial at 610 Hz has ratio 3.05, so k = 3 and it lies about
        // 0.29 semitone off the harmonic.
        if (k >= 2.0f && k <= 8.0f && std::abs (12.0f * std::log2 (ratio / k)) <= band.widthSemitones + 0.35f)
            owner = b;
    }
    return owner;
}

float StringActivity::step (std::int64_t sequenceSum, double nowMs, bool chainOff) noexcept
{
    if (sequenceSum != lastSum)
    {
        lastSum = sequenceSum;
        changeMs = nowMs;
    }
    const auto target = (nowMs - changeMs >= 200.0 || chainOff) ? -1.0f : 1.0f;
    // A full rise or fall takes 16 steps, so its duration depends on the frame rate.
    activity = std::clamp (activity + 0.0625f * target, 0.0f, 1.0f);
    return activity;
}
} // namespace sorbel
