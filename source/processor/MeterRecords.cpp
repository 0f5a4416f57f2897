/*
 * Gathers audio and energies on the writing side and hands them to readers without locks.
 * ModuleLoudnessDelta adds block energies into windows, keeps these in a ring and publishes one
 * gain difference. AnalyserFeed and ImageViewSnapshot collect samples in a ring and, at a steady
 * spacing, copy it oldest first into atomic storage. A sequence number guards each copy: it is odd
 * while the copy is being written and even when whole, and a reader discards what it copied if the
 * number moved meanwhile. This needs a single writer per stream or snapshot. The rings themselves
 * are plain memory for the writer alone.
 */
#include "processor/MeterRecords.h"
#include "platform/BlockPath.h"

#include <algorithm>
#include <cmath>

//==================================================================================================
namespace sorbel
{
// The window is 25 ms but at least 64 samples: 1200 at 48000 Hz. The ring's old energies may stay,
// because filled = 0 keeps them out of the sums until they are overwritten.
void ModuleLoudnessDelta::prepare (double sampleRate, bool useLongTermReference) noexcept
{
    window = juce::jmax (64, static_cast<int> (sampleRate * 0.025));
    longTermReference = useLongTermReference;
    inAcc = outAcc = 0.0;
    samples = writeIndex = filled = 0;
    published.store (0.0f);
}

// Windows close only at a block's end, so they may run long: with a window of 1200 and blocks of
// 512, each one holds 1536 samples. Between closings the published value stays as it was.
void ModuleLoudnessDelta::update (double energyIn, double energyOut, int numSamples, float referenceDb) noexcept
{
    samples += numSamples;
    inAcc += energyIn;
    outAcc += energyOut;

    if (samples < window || samples <= 0)
        return;

    // A mean input energy below 1e-7 per sample is -70 dB. Such a window stays out of the ring,
    // since its ratio would say little about the module's gain.
    const bool silent = inAcc / samples < 1.0e-7;

    if (! silent)
    {
        inEnergy[static_cast<size_t> (writeIndex)] = inAcc;
        outEnergy[static_cast<size_t> (writeIndex)] = outAcc;
        writeIndex = (writeIndex + 1) % ringSize;
        filled = juce::jmin (filled + 1, ringSize);
    }

    inAcc = outAcc = 0.0;
    samples = 0;

    // Silence publishes 0 but does not empty the ring, so the readout resumes from the earlier
    // windows as soon as one with signal closes.
    if (silent || filled < 4)
    {
        published.exchange (0.0f);
        return;
    }

    // Divides summed energies rather than averaging the windows' decibels, so loud windows weigh
    // more. Summed energies of 4 in and 8 out give 10 log10 (2), about 3 dB. The count must not
    // exceed filled, or stale slots would be added in.
    auto ratioDb = [this] (int count)
    {
        double in = 0.0, out = 0.0;
        for (int k = 1; k <= count; ++k)
        {
            // writeIndex is the next slot to write, so k = 1 is the newest window. Adding ringSize
            // keeps the index from going negative when writeIndex is 0.
            const auto slot = static_cast<size_t> ((writeIndex - k + ringSize) % ringSize);
            in += inEnergy[slot];
            out += outEnergy[slot];
        }
        // The lower bounds keep the logarithm finite when the module's output is fully silent.
        return 10.0 * std::log10 (juce::jmax (out, 1.0e-30) / juce::jmax (in, 1.0e-30));
    };

    const auto shortTerm = ratioDb (4);
    double reference = referenceDb;

    if (longTermReference)
    {
        // Forty windows are at least a second of signal at 25 ms each. Before that the average
        // would lie too close to the four newest windows to serve as a reference.
        if (filled < 40)
        {
            published.exchange (0.0f);
            return;
        }
        // Replaces referenceDb, so a steady gain reads about 0 and only a departure from the
        // module's own average shows: 5 dB lately against 3 dB over the ring gives 2 dB.
        reference = ratioDb (filled);
    }

    published.exchange (static_cast<float> (juce::jlimit (-24.0, 24.0, shortTerm - reference)));
}

//==================================================================================================
namespace
{
// A two-channel block's mono sum as the analyser takes it: the zero first, so that two negative
// zeros give a positive one, then the halving.
SORBEL_BLOCK_PATH void sumInto (float* into, const float* left, const float* right, int numSamples) noexcept
{
    for (int k = 0; k < numSamples; ++k)
        into[k] = (0.0f + left[k] + right[k]) * 0.5f;
}
} // namespace

// One flat block holds all frames; slot s of stream i begins at (i * numFrameSlots + s) *
// frameLength, which the writer and both readers rely on.
AnalyserFeed::AnalyserFeed() : frames (static_cast<size_t> (numStreams * numFrameSlots * frameLength))
{
    for (auto& stream : streams)
        stream.history.assign (static_cast<size_t> (frameLength), 0.0f);

    for (auto& sample : frames)
        sample.store (0.0f, std::memory_order_relaxed);
}

// A hop is 10 ms within limits: 480 samples at 48000 Hz, while 16000 Hz would give 160 and is
// raised to 256. A rate of 0 or less gets 1024.
int AnalyserFeed::hopFor (double sampleRate) noexcept
{
    if (sampleRate <= 0.0)
        return 1024;

    return juce::jlimit (256, 2048, static_cast<int> (std::lround (sampleRate / 100.0)));
}

// Shared by push, pushSum and skip, which differ in what fill writes. It receives the place in the
// ring, the offset into the block and the run's length, and never has to wrap.
template <typename Fill>
SORBEL_BLOCK_PATH void AnalyserFeed::pushRuns (int streamIndex, int numSamples, double sampleRate, bool publish, Fill&& fill) noexcept
{
    auto& stream = streams[static_cast<size_t> (streamIndex)];
    const auto hop = hopFor (sampleRate);

    // In runs up to the next hop (and the ring's end).
    for (int i = 0; i < numSamples;)
    {
        // The lower limit of 1 keeps the loop moving when a rate change has made the hop shorter
        // than the samples already counted. With a hop of 480, 400 of them counted, a block of 512
        // splits into 80 and 432 if the ring's end is not nearer.
        const int run = std::min ({ numSamples - i, std::max (1, hop - stream.hopCounter), frameLength - stream.historyWrite });
        fill (stream.history.data() + stream.historyWrite, i, run);
        stream.historyWrite = (stream.historyWrite + run) % frameLength;
        stream.hopCounter += run;
        i += run;

        if (stream.hopCounter < hop)
            continue;

        // Restarted even when nothing is published, so that the frame spacing carries on through
        // unpublished stretches.
        stream.hopCounter = 0;
        if (! publish)
            continue;

        auto& counter = frameCounter[static_cast<size_t> (streamIndex)];
        const auto slot = counter.load (std::memory_order_relaxed) % numFrameSlots;
        auto& seq = slotSequence[static_cast<size_t> (streamIndex)][static_cast<size_t> (slot)];
        auto* frame = frames.data() + (streamIndex * numFrameSlots + slot) * frameLength;

        // Makes the sequence odd before any sample changes. The release fence pairs with the
        // readers' acquire fence: a reader that picked up a new sample also sees the changed
        // sequence and rejects its copy.
        seq.fetch_add (1, std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_release);

        // Oldest first: the ring from the write position to its end, then from its start.
        const auto* history = stream.history.data();
        const int split = frameLength - stream.historyWrite;
        for (int k = 0; k < split; ++k)
            frame[k].store (history[stream.historyWrite + k], std::memory_order_relaxed);
        for (int k = split; k < frameLength; ++k)
            frame[k].store (history[k - split], std::memory_order_relaxed);

        seq.fetch_add (1, std::memory_order_release);
        // Raised last, so that a reader who sees the new count finds the frame complete.
        counter.fetch_add (1, std::memory_order_release);
    }
}

SORBEL_BLOCK_PATH void AnalyserFeed::push (int streamIndex, const juce::AudioBuffer<float>& buffer, int numSamples, double sampleRate,
                         bool chainOff, bool publish) noexcept
{
    const auto numChannels = buffer.getNumChannels();
    if (numChannels == 2)
    {
        pushSum (streamIndex, buffer.getReadPointer (0), buffer.getReadPointer (1), numSamples, sampleRate, chainOff, publish);
        return;
    }

    // Any other channel count is averaged, so three channels weigh a third each. No channels at
    // all give silence, not a division by 0.
    const auto scale = numChannels > 0 ? 1.0f / static_cast<float> (numChannels) : 0.0f;
    pushRuns (streamIndex, numSamples, sampleRate, publish, [&] (float* into, int i, int run)
    {
        for (int k = 0; k < run; ++k)
        {
            float x = 0.0f;
            if (! chainOff)
            {
                for (int c = 0; c < numChannels; ++c)
                    x += buffer.getSample (c, i + k);
                x *= scale;
            }
            into[k] = x;
        }
    });
}

SORBEL_BLOCK_PATH void AnalyserFeed::pushSum (int streamIndex, const float* left, const float* right, int numSamples, double sampleRate,
                                              bool chainOff, bool publish) noexcept
{
    pushRuns (streamIndex, numSamples, sampleRate, publish, [&] (float* into, int i, int run)
    {
        // Zeros are still written while the chain is off, so the old signal leaves the ring and
        // time keeps moving.
        if (chainOff)
            std::fill (into, into + run, 0.0f);
        else
            sumInto (into, left + i, right + i, run);
    });
}

// Moves the write position and the hop count but leaves the ring's samples alone, so the skipped
// stretch holds old audio until overwriteSum fills it. A hop that ends here gives no frame.
SORBEL_CHAIN_PATH void AnalyserFeed::skip (int streamIndex, int numSamples, double sampleRate) noexcept
{
    pushRuns (streamIndex, numSamples, sampleRate, false, [] (float*, int, int) {});
}

// Replaces samples already passed, ending back samples before the write position: at write
// position 100, with back 32 and 64 samples, they go to places 4 to 67. Position, hop count and
// published frames do not change. back + numSamples should fit in frameLength for the samples to
// land at their own age.
void AnalyserFeed::overwriteSum (int streamIndex, int back, const float* left, const float* right, int numSamples) noexcept
{
    auto& stream = streams[static_cast<size_t> (streamIndex)];
    const auto first = stream.historyWrite - std::clamp (back + numSamples, 0, frameLength) + frameLength;
    for (int done = 0; done < numSamples;)
    {
        const auto place = (first + done) % frameLength;
        const auto run = std::min (numSamples - done, frameLength - place);
        sumInto (stream.history.data() + place, left + done, right + done, run);
        done += run;
    }
}

// Returns the frame's number, or -1 if there is none yet or four attempts all met the writer. The
// newest slot is rewritten only after the other slots have had their turn, so a retry is rare.
// After -1, dest may hold part of a frame.
int AnalyserFeed::readNewestFrame (int streamIndex, float* dest) const noexcept
{
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        const auto count = frameCounter[static_cast<size_t> (streamIndex)].load (std::memory_order_acquire);
        if (count <= 0)
            return -1;

        const auto slot = (count - 1) % numFrameSlots;
        const auto& seq = slotSequence[static_cast<size_t> (streamIndex)][static_cast<size_t> (slot)];
        const auto before = seq.load (std::memory_order_acquire);
        if ((before & 1u) != 0)
            continue;

        const auto* frame = frames.data() + (streamIndex * numFrameSlots + slot) * frameLength;
        for (int k = 0; k < frameLength; ++k)
            dest[k] = frame[k].load (std::memory_order_relaxed);

        std::atomic_thread_fence (std::memory_order_acquire);
        if (seq.load (std::memory_order_relaxed) == before)
            return count - 1;
    }

    return -1;
}

bool AnalyserFeed::readFrame (int streamIndex, std::uint32_t frame, float* dest, int first) const noexcept
{
    // Slot (frame mod 8) holds frame f once it has been written (frame / 8 + 1) times: its
    // sequence then reads exactly twice that, so the sequence tells which frame the slot holds
    // as well as whether it is whole.
    const auto slot = frame % static_cast<std::uint32_t> (numFrameSlots);
    // Frame 19 lies in slot 3 as that slot's third frame, so its sequence must be 2 * (2 + 1) = 6.
    // A lower number means it is not finished yet, a higher one that a later frame has taken the
    // slot.
    const auto expected = 2u * (frame / static_cast<std::uint32_t> (numFrameSlots) + 1u);
    const auto& seq = slotSequence[static_cast<size_t> (streamIndex)][static_cast<size_t> (slot)];

    if (seq.load (std::memory_order_acquire) != expected)
        return false;

    const auto* source = frames.data() + (static_cast<size_t> (streamIndex) * numFrameSlots + slot) * frameLength;
    // A relaxed load is a plain move, but the compiler leaves a loop over atomics as written (a
    // loop test per sample) unless asked to unroll it.
#if defined(__GNUC__)
 #pragma GCC unroll 8
#endif
    // Places before first are left untouched in dest, for a caller that needs only the newest
    // part.
    for (int k = std::clamp (first, 0, frameLength); k < frameLength; ++k)
        dest[k] = source[k].load (std::memory_order_relaxed);

    std::atomic_thread_fence (std::memory_order_acquire);
    return seq.load (std::memory_order_relaxed) == expected;
}

//==================================================================================================
ImageViewSnapshot::ImageViewSnapshot()
    : ringLeft (static_cast<size_t> (length), 0.0f), ringRight (static_cast<size_t> (length), 0.0f),
      publishedLeft (static_cast<size_t> (length)), publishedRight (static_cast<size_t> (length))
{
    for (size_t i = 0; i < static_cast<size_t> (length); ++i)
    {
        publishedLeft[i].store (0.0f, std::memory_order_relaxed);
        publishedRight[i].store (0.0f, std::memory_order_relaxed);
    }
}

// The divisor halves as the rate doubles, so the time between publications is the same at 48000,
// 96000 and 192000 Hz.
SORBEL_CHAIN_PATH int ImageViewSnapshot::publishPeriodFor (double sampleRate) noexcept
{
    const int k = sampleRate <= 50000.0 ? 8 : sampleRate <= 100000.0 ? 4 : 2;
    return length / k;
}

SORBEL_BLOCK_PATH void ImageViewSnapshot::capture (const float* left, const float* right, int numSamples, int publishEvery,
                                 bool chainOff, bool publish) noexcept
{
    // In runs up to the next publishing point (and the ring's end), copied whole.
    for (int i = 0; i < numSamples;)
    {
        const int run = std::min ({ numSamples - i, std::max (1, publishEvery - publishCounter), length - writePosition });
        std::copy (left + i, left + i + run, ringLeft.begin() + writePosition);
        std::copy (right + i, right + i + run, ringRight.begin() + writePosition);
        writePosition = (writePosition + run) % length;
        publishCounter += run;
        i += run;

        if (publishCounter < publishEvery)
            continue;

        publishCounter = 0;
        // The samples are in the ring by now even with the chain off; only the publication is left
        // out, and readers keep seeing the earlier sequence.
        if (chainOff || ! publish)
            continue;

        // One sequence covers both channels, so a reader cannot pair the left of one publication
        // with the right of another.
        sequence.fetch_add (1, std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_release);

        // Oldest first: the ring from the write position to its end, then from its start.
        const int split = length - writePosition;
        for (int k = 0; k < length; ++k)
        {
            const auto from = static_cast<size_t> (k < split ? writePosition + k : k - split);
            publishedLeft[static_cast<size_t> (k)].store (ringLeft[from], std::memory_order_relaxed);
            publishedRight[static_cast<size_t> (k)].store (ringRight[from], std::memory_order_relaxed);
        }

        sequence.fetch_add (1, std::memory_order_release);
    }
}

// Keeps position and publishing rhythm as capture would, without touching the samples; a
// publishing point passed here is dropped, not made up later.
SORBEL_CHAIN_PATH void ImageViewSnapshot::skip (int numSamples, int publishEvery) noexcept
{
    for (int i = 0; i < numSamples;)
    {
        const int run = std::min ({ numSamples - i, std::max (1, publishEvery - publishCounter), length - writePosition });
        writePosition = (writePosition + run) % length;
        publishCounter += run;
        i += run;

        if (publishCounter >= publishEvery)
            publishCounter = 0;
    }
}

void ImageViewSnapshot::overwrite (int back, const float* left, const float* right, int numSamples) noexcept
{
    // Counts back from the write position as overwriteSum does; the added length keeps the start
    // from going negative before the wrap.
    const auto first = writePosition - std::clamp (back + numSamples, 0, length) + length;
    for (int done = 0; done < numSamples;)
    {
        const auto place = (first + done) % length;
        const auto run = std::min (numSamples - done, length - place);
        std::copy (left + done, left + done + run, ringLeft.begin() + place);
        std::copy (right + done, right + done + run, ringRight.begin() + place);
        done += run;
    }
}

bool ImageViewSnapshot::readIfNewer (float* left, float* right, std::uint32_t& lastSequence) const noexcept
{
    const auto before = sequence.load (std::memory_order_acquire);
    // Odd means a publication is under way. There is a single published copy and no retry, so the
    // caller simply asks again later.
    if ((before & 1u) != 0 || before == lastSequence)
        return false;

    for (size_t k = 0; k < static_cast<size_t> (length); ++k)
    {
        left[k] = publishedLeft[k].load (std::memory_order_relaxed);
        right[k] = publishedRight[k].load (std::memory_order_relaxed);
    }

    std::atomic_thread_fence (std::memory_order_acquire);
    if (sequence.load (std::memory_order_relaxed) != before)
        return false;
    // Advanced only after a whole copy, so a failed attempt does not mark the publication as seen.
    // The output arrays may already be partly overwritten then.
    lastSequence = before;
    return true;
}

// Leaves the bookkeeping to the caller, who passes the returned sequence back as lastSequence next
// time. -1 covers nothing new, a write under way and a copy disturbed midway.
int ImageViewSnapshot::read (float* left, float* right, int lastSequence) const noexcept
{
    const auto before = sequence.load (std::memory_order_acquire);
    if ((before & 1u) != 0 || static_cast<int> (before) == lastSequence)
        return -1;

    for (size_t k = 0; k < static_cast<size_t> (length); ++k)
    {
        left[k] = publishedLeft[k].load (std::memory_order_relaxed);
        right[k] = publishedRight[k].load (std::memory_order_relaxed);
    }

    std::atomic_thread_fence (std::memory_order_acquire);
    return sequence.load (std::memory_order_relaxed) == before ? static_cast<int> (before) : -1;
}
} // namespace sorbel
