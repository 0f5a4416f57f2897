/*
 * Widens a stereo signal by rebuilding the partials of its mid signal as a bank of cosines, added
 * to the left channel and subtracted from the right. process() feeds the mid signal to one or two
 * analysers, whose frames arrive through routeFrame() at onFrame(). There each partial is matched
 * to a slot by key, and the slot gets new targets that the sample loop glides towards. onFrame()
 * also publishes the partials through a sequence counter, so readPublished() can copy them without
 * a lock. prepare() must run first, as it sizes the mid buffer and connects the analysers.
 */
#include "dsp/width/PartialWidener.h"

#include <algorithm>
#include <cmath>

namespace sorbel
{
namespace
{
// Longer frames separate close low partials, shorter ones follow changes faster. At 48 kHz, 4096
// samples give bins 11.7 Hz apart and 1024 samples 46.9 Hz.
constexpr int frameLengths[PartialWidener::numAnalysers] = { 4096, 2048, 1024 };
constexpr int maxPeaksPerFrame = 40;
constexpr float splitHz = 800.0f;
constexpr double twoPi = 2.0 * juce::MathConstants<double>::pi;
} // namespace

PartialWidener::PartialWidener()
{
    for (auto& value : publishedValues)
        value.store (0.0f, std::memory_order_relaxed);
}

void PartialWidener::prepare (double newSampleRate, int maximumBlock)
{
    sampleRate = newSampleRate;
    maxBlockSize = std::max (0, maximumBlock);
    const double fs = std::max (sampleRate, 1.0);
    radiansPerHz = twoPi / fs;
    // Linear step for an 8 ms slot fade: 1/384 at 48 kHz. The inner maximum of 1 keeps the step
    // from exceeding a full fade at very low rates.
    fadeStep = static_cast<float> (1.0 / std::max (fs * 0.008, 1.0));
    glide = static_cast<float> (1.0 - std::exp (-1.0 / std::max (fs * 0.004, 1.0)));
    outputRamp = static_cast<float> (1.0 / std::max (fs * 0.01, 1.0));

    for (int i = 0; i < numAnalysers; ++i)
    {
        analysers[static_cast<size_t> (i)].prepare (fs, frameLengths[i], maxPeaksPerFrame);
        analysers[static_cast<size_t> (i)].frameCallback = [this, i] (const PartialAnalyzer::Frame& frame) { routeFrame (frame, i); };
    }

    midBuffer.assign (static_cast<size_t> (maxBlockSize) + 8, 0.0f);
    reset();
}

void PartialWidener::reset() noexcept
{
    for (auto& analyser : analysers)
        analyser.reset();
    for (auto& slot : slots)
        slot = PartialSlot {};
    outputGain = 0.0f;
}

// In the split modes the longest frames serve partials below 800 Hz and the shortest those from
// 800 Hz up. onFrame() excludes its upper limit, so a partial at exactly 800 Hz goes to one side
// only.
void PartialWidener::routeFrame (const PartialAnalyzer::Frame& frame, int analyser) noexcept
{
    if (mode >= 4)
    {
        if (analyser == 0)
            onFrame (frame, 0, 0.0f, splitHz);
        else if (analyser == 2)
            onFrame (frame, 2, splitHz, 1.0e9f);
        return;
    }

    if (analyser == analyserIndex)
        onFrame (frame, analyser, 0.0f, 1.0e9f);
}

//==================================================================================================
void PartialWidener::process (float* left, float* right, int numSamples) noexcept
{
    if (left == nullptr || right == nullptr || numSamples <= 0)
        return;
    // Keeps the mid mix inside the buffer sized by prepare(); samples past the cap stay as they
    // came in.
    numSamples = std::min (numSamples, static_cast<int> (midBuffer.size()));

    float target;
    if (mode > 0 && amount > 0.0001f)
    {
        for (int k = 0; k < numSamples; ++k)
            midBuffer[static_cast<size_t> (k)] = 0.5f * (left[k] + right[k]);

        if (mode <= 3)
        {
            analysers[static_cast<size_t> (juce::jlimit (0, numAnalysers - 1, analyserIndex))].feed (midBuffer.data(), numSamples);
        }
        else
        {
            analysers[0].feed (midBuffer.data(), numSamples);
            analysers[2].feed (midBuffer.data(), numSamples);
        }
        target = 1.0f;
    }
    else
    {
        // Leaving the partial modes: the bank keeps running while its output fades out.
        if (outputGain <= 0.0001f)
            return;
        // No analyser is fed here, so the slots hold their last targets. The gain needs about 92
        // ms to fall from 1 to 0.0001, after which the next block returns early.
        target = 0.0f;
    }

    for (int k = 0; k < numSamples; ++k)
    {
        double sum = 0.0;
        for (auto& slot : slots)
        {
            // A released slot still runs until its fade reaches zero, so a partial that vanishes
            // does not click.
            if (! slot.active && slot.fade <= 0.00001f)
                continue;

            slot.frequency += (slot.targetFrequency - slot.frequency) * glide;
            slot.level += (slot.targetLevel - slot.level) * glide;
            slot.fade = juce::jlimit (0.0f, 1.0f, slot.fade + (slot.active ? fadeStep : -fadeStep));
            slot.phase += slot.frequency * radiansPerHz;
            // One subtraction is enough as long as the frequency stays below the sample rate,
            // since each step is then under a full turn.
            if (slot.phase >= twoPi)
                slot.phase -= twoPi;
            sum += std::cos (slot.phase) * slot.level * slot.sign * slot.fade;
        }

        outputGain += (target - outputGain) * outputRamp;
        const auto y = static_cast<float> (outputGain * amount * sum);
        // Opposite signs leave the mono sum unchanged: 0.5 and 0.3 with y = 0.1 become 0.6 and
        // 0.2, still 0.8 together.
        left[k] += y;
        right[k] -= y;
    }
}

//==================================================================================================
bool PartialWidener::belongsTo (const PartialSlot& slot, int analyser) const noexcept
{
    // With a single analyser in use every slot counts as its own, so slots left over from a split
    // mode are released at its next frame.
    if (mode <= 3)
        return true;
    return slot.key >= 0 && slot.key % 4 == analyser;
}

// Odd and even ids get opposite signs, which spreads the partials to both sides.
float PartialWidener::polarityOf (const PartialAnalyzer::Partial& partial) const noexcept
{
    float sign = (partial.id % 2) != 0 ? -1.0f : 1.0f;

    // Harmonics of the reference partial share its polarity, so that a note moves as one.
    if (mode == 5 && referenceHz > 0.0f)
    {
        const double r = static_cast<double> (partial.frequencyHz) / referenceHz;
        const double k = std::round (r); // halves away from zero
        // With a 100 Hz reference, 309 Hz gives r = 3.09 and k = 3, and 0.09 is under 0.15, so it
        // counts as a harmonic. 350 Hz gives k = 4 and misses by 0.5. Requiring k > 0 rejects
        // partials below half the reference.
        if (k > 0.0 && std::abs (r - k) < 0.05 * k)
            sign = referenceSign;
    }
    return sign;
}

void PartialWidener::onFrame (const PartialAnalyzer::Frame& frame, int analyser, float minHz, float maxHz) noexcept
{
    const auto& partials = frame.partials;
    auto inRange = [&] (float f) { return bandLowHz <= f && f <= bandHighHz && minHz <= f && f < maxHz; };

    // The short-frame analyser leaves the reference alone, so in the split modes its partials are
    // compared with the one found in the long frames.
    if (analyser != 2)
    {
        float peak = 1.0e-9f;
        for (const auto& partial : partials)
            peak = std::max (peak, partial.amplitude);

        const PartialAnalyzer::Partial* reference = nullptr;
        // Takes the lowest partial above 12 percent of the strongest. With a peak of 0.5 the
        // threshold is 0.06, so a 60 Hz partial at 0.05 is passed over for one at 110 Hz and 0.1.
        for (const auto& partial : partials)
            if (partial.amplitude > 0.12f * peak && (reference == nullptr || partial.frequencyHz < reference->frequencyHz))
                reference = &partial;

        referenceHz = reference != nullptr ? reference->frequencyHz : 0.0f;
        if (reference != nullptr)
            referenceSign = (reference->id % 2) != 0 ? -1.0f : 1.0f;
    }

    for (auto& slot : slots)
        if (belongsTo (slot, analyser))
            slot.seen = false;

    for (const auto& partial : partials)
    {
        if (! inRange (partial.frequencyHz))
            continue;

        // Packs analyser and id so that equal ids from two analysers stay apart: analyser 2 with
        // id 10 gives 42, and 42 % 4 gives back 2.
        const std::int32_t key = analyser + 4 * partial.id;
        PartialSlot* target = nullptr;
        for (auto& slot : slots)
            if (slot.active && slot.key == key)
            {
                target = &slot;
                break;
            }

        if (target == nullptr)
        {
            // Only a slot that has faded out is reused, because overwriting its phase and
            // frequency while audible would make a jump.
            for (auto& slot : slots)
                if (! slot.active && slot.fade <= 0.0001f)
                {
                    target = &slot;
                    break;
                }
            if (target == nullptr)
                continue; // the bank is full: skipped until a slot frees up

            target->key = key;
            target->phase = partial.phase;
            target->frequency = partial.frequencyHz;
            target->level = 0.0f;
            target->fade = 0.0f;
            // The sign is set only when the slot starts; flipping it on a sounding partial would
            // break the waveform.
            target->sign = polarityOf (partial);
        }

        target->targetFrequency = partial.frequencyHz;
        target->targetLevel = partial.amplitude;
        target->active = target->seen = true;
    }

    // Releases the slots whose partial is missing from this frame or has left the band.
    for (auto& slot : slots)
        if (belongsTo (slot, analyser) && slot.active && ! slot.seen)
        {
            slot.active = false;
            slot.targetLevel = 0.0f;
        }

    auto& list = (mode >= 4 && analyser == 2) ? highList : primaryList;
    list.count = 0;
    for (const auto& partial : partials)
    {
        if (list.count >= listLimit)
            break;
        if (inRange (partial.frequencyHz))
            list.entries[static_cast<size_t> (list.count++)] = { partial.frequencyHz, partial.amplitude, polarityOf (partial) };
    }
    // Without a split, a high list from an earlier mode would otherwise be published again.
    if (mode <= 3)
        highList.count = 0;

    publish();
}

void PartialWidener::publish() noexcept
{
    // The count is odd while values are being written and even once they are complete. The fence
    // keeps the value stores from becoming visible before the odd count. This relies on a single
    // writing thread.
    publishSequence.fetch_add (1, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);

    int count = 0;
    for (const auto* list : { &primaryList, &highList })
        for (int i = 0; i < list->count && count < PartialSet::capacity; ++i, ++count)
        {
            const auto& entry = list->entries[static_cast<size_t> (i)];
            publishedValues[static_cast<size_t> (3 * count)].store (entry.frequencyHz, std::memory_order_relaxed);
            publishedValues[static_cast<size_t> (3 * count + 1)].store (entry.level, std::memory_order_relaxed);
            publishedValues[static_cast<size_t> (3 * count + 2)].store (entry.sign, std::memory_order_relaxed);
        }
    publishedCount.store (count, std::memory_order_relaxed);

    publishSequence.fetch_add (1, std::memory_order_release);
}

// Makes up to four attempts and never waits. On false the destination is untouched, so the caller
// can keep its previous set.
bool PartialWidener::readPublished (PartialSet& destination) const noexcept
{
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        const auto before = publishSequence.load (std::memory_order_acquire);
        if ((before & 1) != 0)
            continue;

        PartialSet copy;
        copy.count = juce::jlimit (0, PartialSet::capacity, static_cast<int> (publishedCount.load (std::memory_order_relaxed)));
        for (int i = 0; i < copy.count; ++i)
            copy.entries[static_cast<size_t> (i)] = { publishedValues[static_cast<size_t> (3 * i)].load (std::memory_order_relaxed),
                                                      publishedValues[static_cast<size_t> (3 * i + 1)].load (std::memory_order_relaxed),
                                                      publishedValues[static_cast<size_t> (3 * i + 2)].load (std::memory_order_relaxed) };

        std::atomic_thread_fence (std::memory_order_acquire);
        // An unchanged count proves that no write overlapped the copy; the fence above keeps the
        // value loads ahead of this check.
        if (publishSequence.load (std::memory_order_relaxed) == before)
        {
            destination = copy;
            return true;
        }
    }
    return false;
}
} // namespace sorbel
