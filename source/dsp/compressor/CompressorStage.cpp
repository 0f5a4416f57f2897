/*
 * Carries audio blocks through the compressor around its per-sample core. Blocks are cut into
 * pieces of at most the prepared size; each piece keeps a dry copy where one is needed, runs the
 * core at the host rate or twice that rate, fades around a quality change and blends in the power
 * ramp. The band-split and key filters are designed here from internalRate, so a rate or quality
 * change must set that value before redesigning them. Filter states, the dry ring and the fade
 * state carry over from piece to piece, so pieces have to run in order.
 */
#include "dsp/compressor/CompressorStage.h"

#include "dsp/common/NonFinite.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace sorbel
{
namespace
{
constexpr float twoPi = 6.2831853f;

// The environment is read once, at the first call, and the answer is kept for the life of the
// process. Only the variable's presence counts, not its value.
bool bandFixOff()
{
    static const bool off = std::getenv ("SORBEL_BANDFIX_OFF") != nullptr;
    return off;
}
} // namespace

// Designs all coefficients from the member defaults, so the filters match the settings even before
// prepare() supplies the real rate.
CompressorStage::CompressorStage()
{
    updateDetector();
    updateBandFilter();
    updateKeyFilter();
}

CompressorCharacter CompressorStage::getCharacterParams() const noexcept
{
    return compressor::characterParams (character, characterAmount, kneeDb);
}

const CompressorCharacter& CompressorStage::blendedCharacter() noexcept
{
    // Compared bit for bit: the record is a pure function of exactly these three values.
    const auto bitsOf = [] (float x) noexcept
    {
        // Copying the bits also settles the odd cases: a NaN equals itself here, so it does not
        // force a new blend on every call, while 0.0 and -0.0 count as different and merely cost
        // one extra blend.
        std::uint32_t bits;
        std::memcpy (&bits, &x, sizeof (bits));
        return bits;
    };
    const auto amountBits = bitsOf (characterAmount), kneeBits = bitsOf (kneeDb);
    if (! blendedRecordValid || character != blendedCharacterIndex || amountBits != blendedAmountBits || kneeBits != blendedKneeBits)
    {
        blendedRecord = getCharacterParams();
        blendedCharacterIndex = character;
        blendedAmountBits = amountBits;
        blendedKneeBits = kneeBits;
        blendedRecordValid = true;
    }
    return blendedRecord;
}

//==================================================================================================
void CompressorStage::prepare (const juce::dsp::ProcessSpec& setup)
{
    sampleRate = static_cast<float> (setup.sampleRate);
    // At least 1, because process() advances by this amount and would never finish with a step of
    // 0.
    maxBlockSize = juce::jmax (1, static_cast<int> (setup.maximumBlockSize));
    activeQuality = requestedQuality;
    qualityChangePending = false;
    qualityFadeState = 0;
    internalRate = sampleRate * (activeQuality ? 2.0f : 1.0f);

    // The factor exponent 1 means 2x. The last argument asks for a whole-sample latency, which the
    // dry ring can match exactly. It is built even when the quality mode is off, so that a later
    // switch on the audio thread has nothing to allocate.
    oversampler = std::make_unique<juce::dsp::Oversampling<float>> (
        static_cast<size_t> (maxChannels), 1, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, true);
    oversampler->initProcessing (static_cast<size_t> (maxBlockSize));
    oversampler->reset();
    oversamplerLatency = static_cast<int> (oversampler->getLatencyInSamples());
    latencySamples.store (activeQuality ? oversamplerLatency : 0);
    preparedOversamplerLatency.store (oversamplerLatency);

    updateDetector();
    updateBandFilter();
    updateKeyFilter();
    clearStates();

    // One-pole smoothing weights for 2 ms up and 60 ms down at the host rate. At 48 kHz the attack
    // spans 96 samples, giving 1 - exp(-1/96), about 0.0104 per sample.
    listenGateAttack = 1.0f - std::exp (-1.0f / (0.002f * sampleRate));
    listenGateRelease = 1.0f - std::exp (-1.0f / (0.06f * sampleRate));

    const auto channels = juce::jmax (1, static_cast<int> (setup.numChannels));
    listenBuffer.setSize (channels, 2 * maxBlockSize);
    dryBuffer.setSize (channels, maxBlockSize);
    dryDelay.setSize (maxChannels, juce::jmax (1, oversamplerLatency));
    dryDelay.clear();
    dryDelayPosition = 0;
    listenValid = false;
    cleared = false;
    // Starts the ramp at its target, so the first block after preparing does not fade.
    wetRamp = enabled ? 1.0f : 0.0f;
}

void CompressorStage::reset() noexcept
{
    clearStates();
    if (oversampler != nullptr)
        oversampler->reset();
    dryDelay.clear();
    dryDelayPosition = 0;
}

void CompressorStage::clearStates() noexcept
{
    // Assigning a fresh value restores the member defaults, which are not all zero: the gains go
    // back to 1. The oversampler and the dry ring are not touched here; callers that need them
    // emptied do so themselves.
    channelStates = {};
    for (auto& channel : bandStates)
        for (auto& stage : channel)
            for (auto& cascade : stage)
                cascade.clear();
    for (auto& channel : keyStates)
        for (auto& cascade : channel)
            cascade.clear();
    onePoleLowState = {};
    onePoleHighState = {};
    lowLevelTracker = fullLevelTracker = 0.0f;
}

int CompressorStage::getLatencySamples() const noexcept
{
    return latencySamples.load (std::memory_order_relaxed);
}

int CompressorStage::getLatencySamplesFor (bool highQuality) const noexcept
{
    return highQuality ? preparedOversamplerLatency.load (std::memory_order_relaxed) : 0;
}

void CompressorStage::applyQualityChange() noexcept
{
    activeQuality = requestedQuality;
    // Has to precede the three update calls below, since the filter designs read internalRate.
    internalRate = sampleRate * (activeQuality ? 2.0f : 1.0f);
    latencySamples.store (activeQuality && oversampler != nullptr ? oversamplerLatency : 0);
    clearStates();
    if (oversampler != nullptr)
        oversampler->reset();
    dryDelay.clear();
    dryDelayPosition = 0;
    updateDetector();
    updateBandFilter();
    updateKeyFilter();
}

//==================================================================================================
void CompressorStage::process (juce::AudioBuffer<float>& buffer) noexcept
{
    const juce::ScopedNoDenormals noDenormals;
    // A NaN or infinity that reached a recursive filter state would feed back into every later
    // sample, so non-finite output leads to a full reset.
    const sorbel::NonFiniteBlockGuard guard (buffer, [this] (bool outputWasNonFinite) noexcept {
        if (outputWasNonFinite)
            reset();
    });
    const auto numChannels = buffer.getNumChannels();
    const auto numSamples = buffer.getNumSamples();

    // Blocks above the prepared size run as consecutive pieces, so nothing grows here.
    for (int offset = 0; offset < numSamples; offset += maxBlockSize)
    {
        // With 512 prepared, a block of 1200 samples runs as pieces of 512, 512 and 176.
        const auto length = juce::jmin (maxBlockSize, numSamples - offset);
        if (offset == 0 && length == numSamples)
        {
            processPiece (buffer, numChannels, numSamples);
            break;
        }

        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), numChannels, offset, length);
        processPiece (piece, numChannels, length);
    }
    publishReadout();
}

void CompressorStage::publishReadout() noexcept
{
    // The fields are stored independently with relaxed order, so a reader may combine values from
    // two successive blocks.
    readout.activity.store (enabled ? flexActivity : 0.0f, std::memory_order_relaxed);
    readout.thresholdDb.store (thresholdDb, std::memory_order_relaxed);
    readout.kneeDb.store (kneeDb, std::memory_order_relaxed);
    readout.characterAmount.store (characterAmount, std::memory_order_relaxed);
    readout.character.store (character, std::memory_order_relaxed);
}

void CompressorStage::delayDry (float* const* channels, int numChannels, int numSamples) noexcept
{
    const auto length = oversamplerLatency;
    if (length <= 0)
        return;

    int position = dryDelayPosition;
    for (int c = 0; c < juce::jmin (numChannels, maxChannels); ++c)
    {
        auto* ring = dryDelay.getWritePointer (c);
        auto* io = channels[c];
        // Each channel starts from the same ring position; the common end position is stored once
        // after the loop. Carrying it from one channel to the next would misalign them.
        position = dryDelayPosition;
        for (int j = 0; j < numSamples; ++j)
        {
            // Reading the slot before overwriting it makes the delay exactly the ring's length: a
            // sample written now returns after the position has gone round once.
            const auto delayed = ring[position];
            ring[position] = io[j];
            io[j] = delayed;
            if (++position == length)
                position = 0;
        }
    }
    dryDelayPosition = position;
}

void CompressorStage::primeDryDelay (int numChannels, int numSamples) noexcept
{
    // The ring is read before it is written, oldest first: the last samples of dryBuffer go to
    // its end, so that they come out first.
    const auto length = oversamplerLatency;
    const auto count = juce::jmin (numSamples, length);
    for (int c = 0; c < juce::jmin (numChannels, maxChannels); ++c)
    {
        auto* ring = dryDelay.getWritePointer (c);
        // Zeros fill whatever a block shorter than the ring cannot supply. With a length of 4 and
        // a block a, b, c the ring becomes 0, a, b, c, and is read in that order from position 0.
        std::fill (ring, ring + length, 0.0f);
        std::copy (dryBuffer.getReadPointer (c) + numSamples - count, dryBuffer.getReadPointer (c) + numSamples,
                   ring + length - count);
    }
    dryDelayPosition = 0;
}

void CompressorStage::runQualityDip (juce::AudioBuffer<float>& buffer, int k, int n) noexcept
{
    // A quality change costs one block faded out and one faded in.
    if (qualityFadeState == 1)
    {
        for (int c = 0; c < k; ++c)
        {
            auto* io = buffer.getWritePointer (c);
            // Over 5 samples the weights are 1, 0.75, 0.5, 0.25 and 0. A single sample is silenced
            // outright, which also avoids dividing by n - 1 = 0.
            for (int j = 0; j < n; ++j)
                io[j] *= n < 2 ? 0.0f : 1.0f - static_cast<float> (j) / static_cast<float> (n - 1);
        }
        // Runs once the fade has reached zero, so the jump from cleared states and a changed delay
        // falls on silence. State 2 then makes the next piece, not this one, fade in.
        applyQualityChange();
        qualityChangePending = false;
        qualityFadeState = 2;
    }
    else if (qualityFadeState == 2)
    {
        for (int c = 0; c < k; ++c)
        {
            auto* io = buffer.getWritePointer (c);
            for (int j = 0; j < n; ++j)
                io[j] *= n < 2 ? 1.0f : static_cast<float> (j) / static_cast<float> (n - 1);
        }
        qualityFadeState = 0;
    }
}

// The order of steps matters: the dry copy is taken and delayed before the core overwrites the
// buffer in place, the quality dip acts on the core's output, and the power ramp comes last,
// blending that output with the dry copy.
void CompressorStage::processPiece (juce::AudioBuffer<float>& buffer, int k, int n) noexcept
{
    // Fully off: only the alignment with the reported latency is left to keep.
    if (! enabled && wetRamp <= 0.0001f)
    {
        listenValid = false;
        gainReductionDb = 0.0f;
        detectorLevelDb.exchange (-100.0f);

        // Clears once on entering the off state rather than at every piece; the flag is lowered
        // again as soon as the stage processes.
        if (! cleared)
        {
            clearStates();
            if (oversampler != nullptr)
                oversampler->reset();
            cleared = true;
        }

        if (activeQuality)
            delayDry (buffer.getArrayOfWritePointers(), k, n);

        // What is heard is the dry path, whose delay moves with the quality mode: a fully off
        // stage takes a quality change too (else it would delay by other than the latency the
        // host was told), behind the same dip.
        if (qualityChangePending && qualityFadeState == 0)
            qualityFadeState = 1;

        // A delay that starts holds the audio just heard, so the dry signal fades back in
        // without a gap of the oversampler's length.
        const bool delayStarts = qualityFadeState == 1 && requestedQuality && ! activeQuality;
        // The copy has to be taken before the dip, which fades the buffer in place.
        if (delayStarts)
        {
            if (dryBuffer.getNumChannels() != k || dryBuffer.getNumSamples() != n)
                dryBuffer.setSize (k, n, false, false, true);
            for (int c = 0; c < k; ++c)
                dryBuffer.copyFrom (c, 0, buffer, c, 0, n);
        }

        runQualityDip (buffer, k, n);

        // Has to follow the dip, because applyQualityChange() in it empties the ring.
        if (delayStarts)
            primeDryDelay (k, n);
        return;
    }

    cleared = false;

    // The dry copy serves the power ramp alone: a stage that is on and stays fully wet (the ramp
    // below then returns at once) needs none, except that the quality mode's delay must keep
    // being fed.
    const bool dryNeeded = activeQuality || ! enabled || std::abs (wetRamp - 1.0f) > 0.0001f;
    if (dryNeeded)
    {
        if (dryBuffer.getNumChannels() != k || dryBuffer.getNumSamples() != n)
            dryBuffer.setSize (k, n, false, false, true);
        for (int c = 0; c < k; ++c)
        {
            if (buffer.hasBeenCleared())
                dryBuffer.clear (c, 0, n);
            else
                dryBuffer.copyFrom (c, 0, buffer, c, 0, n);
        }
    }

    // The processed path below is late by the oversampler's latency in the quality mode; the dry
    // copy that the power ramp blends with must be just as late, or bypass and the ramps would
    // be early against the reported latency (and comb against the processed path).
    if (activeQuality)
        delayDry (dryBuffer.getArrayOfWritePointers(), k, n);

    // The core below still runs this piece in the old mode; the switch happens in the dip after
    // it. A request that arrives during a fade-in waits until the state is back at 0.
    if (qualityChangePending && qualityFadeState == 0)
        qualityFadeState = 1;

    const auto coreChannels = juce::jmin (k, maxChannels);
    listenValid = false;
    if (listen)
    {
        listenBuffer.setSize (k, n, false, false, true);
        listenBuffer.clear();
    }

    if (activeQuality && oversampler != nullptr && k > 0 && ! listen)
    {
        // The core works in place on the oversampler's own 2n samples per channel, and
        // processSamplesDown() then writes n samples back into the caller's buffer.
        juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), static_cast<size_t> (coreChannels),
                                            static_cast<size_t> (n));
        auto up = oversampler->processSamplesUp (block);
        std::array<float*, maxChannels> upChannels {};
        for (int c = 0; c < coreChannels; ++c)
            upChannels[static_cast<size_t> (c)] = up.getChannelPointer (static_cast<size_t> (c));
        runCore (upChannels.data(), coreChannels, static_cast<int> (up.getNumSamples()));
        oversampler->processSamplesDown (block);
    }
    else if (k > 0)
    {
        runCore (buffer.getArrayOfWritePointers(), coreChannels, n);
    }

    runQualityDip (buffer, k, n);

    // Power ramp: 10 ms of internal-rate time between the processed signal and the dry copy.
    const auto target = enabled ? 1.0f : 0.0f;
    // The largest weight change for this piece. At an internal rate of 48 kHz, 64 samples give 64
    // / 480 = 0.133, so a full ramp takes 8 pieces; a piece of 480 samples or more completes it
    // alone.
    const auto step = static_cast<float> (n) / juce::jmax (0.01f * internalRate, 1.0f);
    const auto from = wetRamp;
    const auto to = juce::jlimit (0.0f, 1.0f, from + juce::jlimit (-step, step, target - from));
    wetRamp = to;

    if (std::abs (from - 1.0f) <= 0.0001f && std::abs (to - 1.0f) <= 0.0001f)
        return;

    for (int c = 0; c < k; ++c)
    {
        auto* io = buffer.getWritePointer (c);
        const auto* dry = dryBuffer.getReadPointer (c);
        for (int j = 0; j < n; ++j)
        {
            // The last sample lands exactly on the new wetRamp, where the next piece begins, so
            // the weight has no jump between pieces.
            const auto weight = n < 2 ? to : from + (to - from) * static_cast<float> (j) / static_cast<float> (n - 1);
            io[j] = dry[j] + weight * (io[j] - dry[j]);
        }
    }
}

//==================================================================================================
void CompressorStage::updateBandFilter() noexcept
{
    const auto rate = internalRate;
    if (rate <= 0.0f)
        return;

    // The feedback factor exp(-2 pi f / rate): 1 kHz at 48 kHz gives about 0.877. The limits keep
    // the edges above 0 Hz and below half the rate.
    onePoleLow = std::exp (-twoPi * juce::jmax (bandLowHz, 5.0f) / rate);
    onePoleHigh = std::exp (-twoPi * juce::jmin (bandHighHz, 0.49f * rate) / rate);

    // Zero sections is the signal by which splitBand() takes the one-pole path.
    if (bandSlope < 7)
    {
        bandSections = 0;
        bandPolarityFlip = false;
        return;
    }

    // The division is by 12, not 6, because splitBand() runs each cascade twice. A slope of 24
    // gives order 2 in one section, 36 gives order 3 in two, and the limit of 10 needs exactly
    // maxBandSections.
    const auto order = juce::jlimit (1, 10, bandSlope / 12);
    bandSections = (order + 1) / 2;
    // For an odd order the squared low-pass and high-pass add up to an all-pass only with the
    // high-pass inverted: at order 1, (1 - s^2) / (1 + s)^2 = (1 - s) / (1 + s).
    bandPolarityFlip = (order % 2) == 1;

    auto designFrequency = [rate] (float hz) { return hz < 5.0f ? 5.0f : juce::jmin (hz, 0.49f * rate); };
    const auto low = designFrequency (bandLowHz);
    const auto high = designFrequency (bandHighHz);
    using Design = juce::dsp::IIR::ArrayCoefficients<float>;

    for (int b = 0; b < bandSections; ++b)
    {
        const auto i = static_cast<size_t> (b);
        // The last section of an odd order is its single real pole. At order 3 that is b = 1,
        // where the formula below would give a second-order section with q = 0.5 instead.
        if (order % 2 == 1 && b == order / 2)
        {
            bandCoefficients[0][i].set (Design::makeFirstOrderLowPass (rate, low));
            bandCoefficients[1][i].set (Design::makeFirstOrderHighPass (rate, low));
            bandCoefficients[2][i].set (Design::makeFirstOrderLowPass (rate, high));
            bandCoefficients[3][i].set (Design::makeFirstOrderHighPass (rate, high));
        }
        else
        {
            // Butterworth section q values: order 2 gives 0.707, order 4 gives 1.307 and then
            // 0.541.
            const auto q = static_cast<float> (1.0 / (2.0 * std::sin ((2.0 * b + 1.0) * juce::MathConstants<double>::pi / (2.0 * order))));
            bandCoefficients[0][i].set (Design::makeLowPass (rate, low, q));
            bandCoefficients[1][i].set (Design::makeHighPass (rate, low, q));
            bandCoefficients[2][i].set (Design::makeLowPass (rate, high, q));
            bandCoefficients[3][i].set (Design::makeHighPass (rate, high, q));
        }
        // Stages 4 and 5 share the upper edge's design but keep their own states, since they
        // filter the part below the band rather than the part above the lower edge.
        bandCoefficients[4][i] = bandCoefficients[2][i];
        bandCoefficients[5][i] = bandCoefficients[3][i];
    }
}

void CompressorStage::updateKeyFilter() noexcept
{
    const auto rate = internalRate;
    if (rate <= 0.0f)
        return;

    const auto ceiling = 0.45f * rate;
    const auto h = keyHighPassHz < 5.0f ? 5.0f : juce::jmin (keyHighPassHz, ceiling);
    // Keeps the low-pass at least 1 Hz above the high-pass: 1000 Hz and 500 Hz become 1000 Hz and
    // 1001 Hz. The ceiling is applied afterwards, so at the very top both can meet there.
    auto l = keyLowPassHz < h + 1.0f ? h + 1.0f : keyLowPassHz;
    l = l < 5.0f ? 5.0f : juce::jmin (l, ceiling);

    // Butterworth of the given order as JUCE's high-order design builds it, section by section
    // into the existing arrays.
    const auto order = juce::jlimit (1, 22, keySlope / 6);
    using Design = juce::dsp::IIR::ArrayCoefficients<float>;
    // Counts sections for both filters. A slope of 24 is order 4 in two sections; orders 21 and 22
    // both fill all 11.
    size_t section = 0;

    if (order % 2 == 1)
    {
        keyHighPass[section].set (Design::makeFirstOrderHighPass (rate, h));
        keyLowPass[section].set (Design::makeFirstOrderLowPass (rate, l));
        ++section;
        for (int i = 0; i < order / 2; ++i, ++section)
        {
            // For odd orders the angles are multiples of pi / order, as the real pole takes angle
            // 0: order 3 has one pair at pi / 3, so q = 1.
            const auto q = static_cast<float> (1.0 / (2.0 * std::cos ((i + 1.0) * juce::MathConstants<double>::pi / order)));
            keyHighPass[section].set (Design::makeHighPass (rate, h, q));
            keyLowPass[section].set (Design::makeLowPass (rate, l, q));
        }
    }
    else
    {
        for (int i = 0; i < order / 2; ++i, ++section)
        {
            // For even orders the angles are offset by half a step: order 4 gives q = 0.541 and
            // then 1.307.
            const auto q = static_cast<float> (1.0 / (2.0 * std::cos ((2.0 * i + 1.0) * juce::MathConstants<double>::pi / (order * 2.0))));
            keyHighPass[section].set (Design::makeHighPass (rate, h, q));
            keyLowPass[section].set (Design::makeLowPass (rate, l, q));
        }
    }

    keySections = juce::jmin (static_cast<int> (section), maxKeySections);
}

void CompressorStage::splitBand (int channel, float x, float& below, float& band, float& above) noexcept
{
    const auto ch = static_cast<size_t> (channel);

    // Each part is what the previous one-pole leaves over, so below, band and above add up to x,
    // apart from rounding.
    if (bandSections == 0)
    {
        auto& s1 = onePoleLowState[ch];
        auto& s2 = onePoleHighState[ch];
        s1 = onePoleLow * s1 + (1.0f - onePoleLow) * x;
        below = s1;
        const auto rest = x - below;
        s2 = onePoleHigh * s2 + (1.0f - onePoleHigh) * rest;
        band = s2;
        above = rest - band;
        return;
    }

    auto& states = bandStates[ch];
    // Two identical cascades in series square the response, which puts each edge 6 dB down at its
    // frequency. A call advances the stage's states, so an index may run only once per sample and
    // channel.
    auto stage = [&] (int index, float input) noexcept
    {
        const auto i = static_cast<size_t> (index);
        const auto first = states[i][0].process (bandCoefficients[i], bandSections, input);
        return states[i][1].process (bandCoefficients[i], bandSections, first);
    };
    const auto p = bandPolarityFlip ? -1.0f : 1.0f;

    if (! bandFixOff())
    {
        // An upper edge this low leaves no band. If the lower edge is down there too, the input
        // passes unfiltered as the part above; otherwise one crossover at the lower edge is
        // enough.
        if (bandHighHz <= 25.0f)
        {
            band = 0.0f;
            if (bandLowHz <= 25.0f)
            {
                above = x;
                below = 0.0f;
            }
            else
            {
                below = stage (0, x);
                above = p * stage (1, x);
            }
            return;
        }

        // Without an effective lower edge only the upper crossover runs, and nothing lies below
        // the band.
        if (bandLowHz <= 25.0f)
        {
            band = stage (2, x);
            above = p * stage (3, x);
            below = 0.0f;
            return;
        }
    }

    const auto lo = stage (0, x);
    const auto hi = p * stage (1, x);
    band = stage (2, hi);
    above = p * stage (3, hi);
    // Band plus above equals hi passed through the upper crossover's all-pass. Giving lo the same
    // all-pass, as the sum of stages 4 and 5, keeps it in phase with them, so the three parts
    // recombine with a flat magnitude.
    below = p * stage (5, lo) + stage (4, lo);
}
} // namespace sorbel
