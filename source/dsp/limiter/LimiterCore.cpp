/*
 * Turns settings and a sample rate into the limiter's tables, coefficients and buffer sizes,
 * clears its running state, and cuts each incoming buffer into pieces for processPiece. prepare
 * has a fixed order, because later steps read what earlier ones stored: the biquads need
 * sampleRate, reset needs boxSpan, and updateCoefficients needs both sampleRate and
 * lookAheadSamples. After that, process runs without building anything; a changed detection factor
 * only moves a pointer to an oversampler that already exists. reset returns signal memories to
 * zero and gain memories to one, and it also serves as the recovery after a non-finite output.
 */
#include "dsp/limiter/LimiterCore.h"

#include "dsp/common/DiagnosticLines.h"
#include "dsp/common/NonFinite.h"

#include "dsp/limiter/LimiterSwitches.h"

#include <algorithm>
#include <cmath>

namespace sorbel
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr int fullReleaseCount = 1048576;

// A gain of -100 dB or less is silence, as everywhere in the limiter's settings.
float gainFromDb (float gainDb) noexcept
{
    // The default ceiling of -0.3 dB gives about 0.966. Exactly -100 dB gives 0, not the 0.00001
    // of the formula.
    return gainDb <= -100.0f ? 0.0f : std::pow (10.0f, gainDb / 20.0f);
}

// The share of the remaining distance a smoother covers per sample, so that about 63 % is covered
// after the given time. 4 ms at 48 kHz is 192 samples and gives about 0.0052. Time and rate must
// be above zero, since their product is a divisor.
float onePoleStep (double seconds, double fs) noexcept
{
    return static_cast<float> (1.0 - std::exp (-1.0 / (seconds * fs)));
}

// The weight of the old value, one minus onePoleStep for the same time: 25 ms at 48 kHz gives
// about 0.99917. Swapping the two kinds would turn a slow smoother into an almost immediate one.
float onePolePole (double seconds, double fs) noexcept
{
    return static_cast<float> (std::exp (-1.0 / (seconds * fs)));
}

// The same step with the time constant 1 / (2 pi hz): 130 Hz at 48 kHz gives about 0.0169. The
// exponential keeps it below 1 even where hz is high against the rate.
float frequencyStep (double hz, double fs) noexcept
{
    return static_cast<float> (1.0 - std::exp (-2.0 * pi * hz / fs));
}
} // namespace

LimiterCore::LimiterCore()
{
    // These rings have constant sizes, so they are allocated once here and prepare only has to
    // refill them. Gain rings start at 1, meaning no reduction.
    for (int c = 0; c < 2; ++c)
    {
        wetLine[c].assign (ringSize, 0.0f);
        dryLine[c].assign (ringSize, 0.0f);
        needRing[c].assign (ringSize, 1.0f);
        targetRing[c].assign (targetRingSize, 1.0f);
        spanRing[c].assign (ringSize, 1.0f);
        for (auto& ring : boxRing[c])
            ring.assign (ringSize, 1.0f);
        needMinimum[c].allocate (ringSize);
        targetMinimum[c].allocate (targetRingSize);
    }
    for (size_t k = 0; k < 3; ++k)
    {
        // The second half leaves room for the slots mirrored past the ring's end. The mirror is at
        // most (2 x 511 + 1 + 7) & ~7 = 1024 slots, well inside the extra 2048.
        localMaximumLine[k].assign (2 * ringSize, 0.0f);
        rawLine[k].assign (2 * ringSize, 0.0f);
    }
    peakWeights.assign (2 * maxPeakWindow + 1 + 8, 0.0f);   // + zero weights up to whole vectors

    ceiling = gainFromDb (ceilingDb);
    reset();
}

// Replaces a missing sample rate by 44100 and a zero block size by 1, so that no later division or
// piece length meets a zero.
void LimiterCore::prepare (const juce::dsp::ProcessSpec& setup)
{
    const auto& sw = limiterSwitches();
    if (sw.nanDiagnostics)
        sorbel::startPrinting();
    const double fs = setup.sampleRate > 0.0 ? setup.sampleRate : 44100.0;
    const int maxBlock = static_cast<int> (juce::jmax (1u, setup.maximumBlockSize));

    // 1: post-stage alignment, clipper memory, residue filters, output smoothing, attack floor.
    for (auto& ring : alignRing)
        ring.fill (0.0f);
    alignIndex = 0;
    outputSmoothStep = frequencyStep (700.0, fs);
    attackFloorPole = onePolePole (0.004, fs);

    // 2: box span of the developer box stage.
    if (sw.spanMs > 0.0f)
        boxSpan = std::max (static_cast<int> (sw.spanMs * 0.001 * fs / 3.0), 8);
    else
        boxSpan = std::max (static_cast<int> (fs * 0.008 / 3.0), 32);
    // The span is a third of the total because three boxes run per channel: 8 ms at 48 kHz is 384
    // samples, so 128 each. The cap keeps a span within its ring at high rates.
    boxSpan = std::min (boxSpan, ringSize - 1);

    // 3..6: residue filter, peak-window tables, all-pass coefficient, span delay.
    residueStep = frequencyStep (300.0, std::max (fs, 8000.0));
    designPeakWindowTables (fs);
    const double t = std::tan (2.0 * pi * 100.0 / fs);
    allpassCoefficient = static_cast<float> ((t - 1.0) / (t + 1.0));
    // With a span set by the switch, this fills the three boxes up to 8 ms. A span of 4 ms at 48
    // kHz gives boxes of 64 and a delay of 384 - 192 + 1 = 193; boxes longer than 8 ms give 0.
    spanDelay = sw.spanMs > 0.0f
                    ? std::clamp (static_cast<int> (fs * 0.008) - 3 * boxSpan + 1, 0, ringSize - 1)
                    : 0;

    // 8..9: detector filters and work buffers (two channels always: a mono setup may still be
    // handed a stereo buffer).
    sampleRate = static_cast<float> (fs);
    // Reads the sampleRate member, so it has to follow the assignment above.
    designBiquads();
    const int workChannels = std::max (2, static_cast<int> (setup.numChannels));
    // The last argument lets JUCE keep the present memory when it is already large enough.
    dryCopy.setSize (workChannels, maxBlock, false, true, true);
    postCopy.setSize (workChannels, maxBlock, false, true, true);
    interSamplePeaks.assign (static_cast<size_t> (maxBlock), 0.0f);
    for (auto& peaks : channelInterSamplePeaks)
        peaks.assign (static_cast<size_t> (maxBlock), 0.0f);
    // A block of 512 needs 255 earlier samples + 512 + 8 spare = 775 floats.
    for (auto& line : governorLines)
        line.assign (static_cast<size_t> (maxBlock + 2 * governorHalfTaps - 1 + 8), 0.0f);
    for (auto& line : governorFineLines)
        line.assign (static_cast<size_t> (2 * maxBlock + 16), 0.0f);
    governorEstimates.assign (static_cast<size_t> (maxBlock), 0.0f);
    governorPeakLine.assign (static_cast<size_t> (maxBlock + 48), 0.0f);

    // 10: the 2x post-stage oversampler.
    postOversampler = std::make_unique<HalfBandOversampler> (maxBlock);
    postOversampler->reset();
    // Rounds a fractional latency up to whole samples, 27.25 to 28, while the small subtraction
    // keeps a value a hair above 27 from becoming 28. The clamp below keeps the delay inside the
    // alignment ring.
    const auto reported = static_cast<int> (std::ceil (postOversampler->getLatencyInSamples() - 1.0e-4f));
    oversamplerLatency = std::clamp (reported, 0, alignRingSize - 1);

    // 11: governor.
    governorEnabled = ! limiterGovernorDisabledByEnvironment();
    // The table is built even with the governor off; only the reported delay changes, from 170
    // samples to 0.
    designGovernorTable();
    governorLatency = governorEnabled ? governorDelay : 0;
    governorReleaseStep = onePoleStep (0.002, fs);

    // 12..13: look-ahead and the detection oversampler.
    lookAheadSamples = std::clamp (static_cast<int> (fs * 0.008), 1, ringSize - 1);
    // Keeps the corrected channel count and block size: process takes its piece length from here,
    // and a later rebuildOversampler with this setup finds nothing to build.
    preparedSetup = setup;
    preparedSetup.numChannels = static_cast<juce::uint32> (workChannels);
    preparedSetup.maximumBlockSize = static_cast<juce::uint32> (maxBlock);
    prepared = true;
    rebuildOversampler (preparedSetup);

    // 14..15: running state, enable ramp, ceiling, coefficients.
    reset();
    // Only the constructor and prepare derive ceiling from ceilingDb, so changing ceilingDb alone
    // has no effect on it until the next prepare.
    ceiling = gainFromDb (ceilingDb);
    updateCoefficients();
}

// Allocates nothing, as process may call it on the audio thread. Settings, tables and coefficients
// stay as they are.
void LimiterCore::reset() noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        std::fill (wetLine[c].begin(), wetLine[c].end(), 0.0f);
        std::fill (dryLine[c].begin(), dryLine[c].end(), 0.0f);
        std::fill (needRing[c].begin(), needRing[c].end(), 1.0f);
        std::fill (targetRing[c].begin(), targetRing[c].end(), 1.0f);
        std::fill (spanRing[c].begin(), spanRing[c].end(), 1.0f);
        for (auto& ring : boxRing[c])
            std::fill (ring.begin(), ring.end(), 1.0f);
        // Each running sum must equal the content of its box, here boxSpan ones. A new boxSpan
        // without a reset would leave sum and ring in disagreement.
        boxSum[c].fill (static_cast<double> (boxSpan));
        needMinimum[c].clear();
        targetMinimum[c].clear();
        governorHistory[c].fill (0.0f);
        governorMidRing[c].fill (0.0f);
        alignRing[c].fill (0.0f);
        allpassState[c].fill (0.0f);
        highGainSmooth[c].fill (1.0f);
        channelGainSmooth[c].fill (1.0f);
    }
    for (size_t k = 0; k < 3; ++k)
    {
        std::fill (localMaximumLine[k].begin(), localMaximumLine[k].end(), 0.0f);
        std::fill (rawLine[k].begin(), rawLine[k].end(), 0.0f);
        recentPeaks[k].fill (0.0f);
    }
    peakWeightsHalfWidth = -1;
    boxPosition = 0;
    writeIndex = 0;
    sampleCounter = 0;
    alignIndex = 0;

    for (auto& biquad : biquads)
        biquad.clear();
    // Both oversampler pointers are null when the constructor calls reset, and the detection one
    // also whenever its factor is off.
    if (postOversampler != nullptr)
        postOversampler->reset();
    if (detectionOversampler != nullptr)
        detectionOversampler->reset();

    lowRatio = highRatio = 0.0f;
    lowState1 = lowState2 = envelopeLow = envelopeFull = 0.0f;
    fastPeak = average4ms = transient = bassAmount = openness = 0.0f;
    releaseCounter.fill (fullReleaseCount);
    smoothA.fill (1.0f);
    smoothB.fill (1.0f);
    boxFast.fill (1.0f);
    lowPass1.fill (0.0f);
    lowPass2.fill (0.0f);
    correlationState = depthHold = slowLevel = fastLevel = 0.0f;
    depthGain = 1.0f;
    clipPreviousL = clipPreviousR = 0.0f;
    residueLow.fill (0.0f);
    residueHigh.fill (0.0f);
    gainsSteady = false;

    // The ramp starts at its end value, so a reset causes no fade. The governor's ramp history
    // below is filled with the same value and therefore has to come after it.
    enableRamp = enabled ? 1.0f : 0.0f;
    governorGain = 1.0f;
    governorIndex = 0;
    governorPeakRing.fill (0.0f);
    governorRampRing.fill (enableRamp);
    averageGainDb = 0.0f;
}

void LimiterCore::updateCoefficients() noexcept
{
    if (sampleRate <= 0.0f)
        return;

    const double fs = sampleRate;
    const double r = releaseMs * 0.001;
    // The release starts at a quarter of the set time and has floors of 15 and 20 ms. 60 ms gives
    // 15 ms, 60 ms and a scale of 1; 10 ms gives 15 ms, 20 ms and a scale raised from 0.17 to
    // 0.25.
    releaseStartPole = onePolePole (std::max (0.25 * r, 0.015), fs);
    releaseFullPole = onePolePole (std::max (r, 0.02), fs);
    releaseScaleFactor = static_cast<float> (std::clamp (r / 0.06, 0.25, 8.0));

    boxReleaseStep = onePoleStep (std::max (static_cast<double> (releaseMs), 10.0) * 0.001, fs);
    pole25ms = onePolePole (0.025, fs);

    step130Hz = frequencyStep (130.0, fs);
    envelopePole60ms = onePolePole (0.060, fs);
    step1p2ms = onePoleStep (0.0012, fs);
    step4ms = onePoleStep (0.004, fs);
    step10ms = onePoleStep (0.010, fs);
    step15ms = onePoleStep (0.015, fs);
    step250ms = onePoleStep (0.250, fs);
    step160Hz = frequencyStep (160.0, fs);
    ratioStep = onePoleStep (0.003, fs);

    const auto& sw = limiterSwitches();
    // The floor of 0.01 ms keeps a switch set to zero from dividing by zero.
    boxFastStep = onePoleStep (std::max (sw.boxFastMs, 0.01f) * 0.001, fs);
    opennessAttackStep = onePoleStep (0.005, fs);
    opennessReleaseStep = onePoleStep (std::max (sw.opennessDecayMs, 0.01f) * 0.001, fs);

    // Maps impact01 to 0.5..3 dB: 0 gives about 1.059, 0.5 gives 1.75 dB or 1.223, and 1 gives
    // 1.413.
    drive = std::pow (10.0f, (impact01 * 2.5f + 0.5f) / 20.0f);
    // 1632 samples at 48 kHz; at 96 kHz the 3264 are cut to 2047. prepare keeps lookAheadSamples
    // below ringSize, so the lower bound cannot pass the upper one, which std::clamp requires.
    window34ms = std::clamp (static_cast<int> (fs * 0.034), std::max (lookAheadSamples, 1), ringSize - 1);
}

// Applies the same minimum of two channels and one sample as prepare, so an equivalent setup
// compares equal and allocates nothing.
void LimiterCore::rebuildOversampler (const juce::dsp::ProcessSpec& setup)
{
    const int channels = std::max (2, static_cast<int> (setup.numChannels));
    const int maxBlock = static_cast<int> (std::max (1u, setup.maximumBlockSize));
    if (channels != detectionChannels || maxBlock != detectionBlock)
        buildDetectionOversamplers (channels, maxBlock);
    selectDetectionOversampler();
}

void LimiterCore::buildDetectionOversamplers (int channels, int maxBlock)
{
    // Every factor the quality settings can ask for, so that a change while processing never
    // has to build one. The half-band designs do not depend on the rate: a new rate keeps them.
    detectionOversampler = nullptr;
    // Slot k holds exponent k + 1, so the four slots up-sample by 2, 4, 8 and 16.
    for (size_t k = 0; k < detectionOversamplers.size(); ++k)
        detectionOversamplers[k].prepare (channels, static_cast<int> (k) + 1, maxBlock);
    detectionChannels = channels;
    detectionBlock = maxBlock;
}

void LimiterCore::selectDetectionOversampler() noexcept
{
    // A fresh start, as a newly built oversampler would give: nothing of the other factor's
    // (or this one's earlier) filter state reaches the detector.
    detectionExponent = std::clamp (oversamplingExponent, 0, maxOversamplingExponent);
    // Exponent 3 picks slot 2, the 8x one; exponent 0 has no slot and leaves the pointer null,
    // which means no detection oversampler.
    detectionOversampler = detectionExponent > 0 ? &detectionOversamplers[static_cast<size_t> (detectionExponent - 1)]
                                                 : nullptr;
    if (detectionOversampler != nullptr)
        detectionOversampler->reset();
    oversamplerDirty = false;
}

void LimiterCore::setGainDb (float gainDb) noexcept
{
    inputGain = gainFromDb (gainDb);
}

void LimiterCore::setBipolarControl (float value) noexcept
{
    value = juce::jlimit (-1.0f, 1.0f, value);
    // The comparison follows the clamp, so 1.5 after 1.0 counts as no change and skips the
    // recalculation.
    if (value == impact)
        return;

    impact = value;
    impact01 = (value + 1.0f) * 0.5f;
    updateCoefficients();
}

int LimiterCore::getLatencySamples() const noexcept
{
    return lookAheadSamples + oversamplerLatency + governorLatency;
}

LimiterCore::SetupNumbers LimiterCore::getSetupNumbers() const noexcept
{
    SetupNumbers n;
    n.lookAhead = lookAheadSamples;
    n.peakWindowLength = peakWindowLength;
    n.boxSpan = boxSpan;
    n.spanDelay = spanDelay;
    n.window34ms = window34ms;
    n.attackFloorPole = attackFloorPole;
    n.releaseStartPole = releaseStartPole;
    n.releaseFullPole = releaseFullPole;
    n.outputSmoothStep = outputSmoothStep;
    n.residueStep = residueStep;
    n.governorReleaseStep = governorReleaseStep;
    n.ratioStep = ratioStep;
    return n;
}

float LimiterCore::mapStereoLink (float link) noexcept
{
    // Almost full link bypasses the curve, so 0.9995 passes unchanged.
    if (link >= 0.999f)
        return std::min (link, 1.0f);

    constexpr float xs[] { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f };
    constexpr float ys[] { 0.0f, 0.265f, 0.4f, 0.67f, 1.0f };
    if (link <= 0.0f)
        return 0.0f;
    // Interpolates linearly between the points: 0.6 falls in the third segment and gives 0.4 + 0.1
    // / 0.25 x 0.27 = 0.508.
    for (int k = 1; k < 5; ++k)
        if (link <= xs[k])
            return ys[k - 1] + (link - xs[k - 1]) / (xs[k] - xs[k - 1]) * (ys[k] - ys[k - 1]);
    // Only a NaN gets here, since it fails every comparison above; it counts as full link.
    return 1.0f;
}

void LimiterCore::designBiquads() noexcept
{
    // Identical pairs form fourth-order Linkwitz-Riley sections: 0..9 the mono detector,
    // 10..19 the per-channel detector (each: LP160, HP160, LP3200, HP3200, SMOOTH LP3200).
    const double fs = sampleRate;
    for (int bank = 0; bank < 2; ++bank)
    {
        const size_t base = static_cast<size_t> (bank * 10);
        const struct { bool highPass; double hz; } kinds[] { { false, 160.0 }, { true, 160.0 }, { false, 3200.0 },
                                                             { true, 3200.0 }, { false, 3200.0 } };
        for (size_t k = 0; k < 5; ++k)
        {
            // Both filters of a pair must get the same design. In bank 1, k = 3 fills 16 and 17,
            // the 3200 Hz high-pass of the per-channel detector.
            biquads[base + 2 * k].design (kinds[k].highPass, kinds[k].hz, fs);
            biquads[base + 2 * k + 1].design (kinds[k].highPass, kinds[k].hz, fs);
        }
    }
}

void LimiterCore::designPeakWindowTables (double fs) noexcept
{
    // Sized from the rate being prepared: sampleRate still holds the previous one here.
    const auto& sw = limiterSwitches();
    // This is the half-width: 0.0005 converts milliseconds to seconds and halves them, so 4 ms at
    // 48 kHz gives 96.
    peakWindowLength = std::clamp (static_cast<int> (sw.peakWindowMs * 0.0005 * fs), 8, maxPeakWindow);
    // The longest run a window reads (peakWindowReduction rounds it up to whole vectors).
    windowMirrorLength = (2 * peakWindowLength + 1 + 7) & ~7;
    // Clearing first removes the weights that a longer earlier window left beyond the new end.
    peakTableA.fill (0.0f);
    peakTableB.fill (0.0f);
    for (int i = 0; i <= peakWindowLength; ++i)
    {
        const double d = static_cast<double> (i) / peakWindowLength;
        // The default raised cosine falls from 1 to 0 at the edge, while the Gaussian still has
        // about 0.044 there. Table B is wider, with about 0.28 at its edge.
        peakTableA[static_cast<size_t> (i)] = static_cast<float> (
            sw.peakShape == 1 ? std::exp (-0.5 * (2.5 * d) * (2.5 * d)) : 0.5 + 0.5 * std::cos (pi * d));
        peakTableB[static_cast<size_t> (i)] = static_cast<float> (std::exp (-0.5 * (1.6 * d) * (1.6 * d)));
    }
}

namespace
{
// Sums the power series of the modified Bessel function, getting each term from the one before, so
// no factorial can overflow. The terms have vanished long before the last one for the two betas
// used below.
double besselI0 (double x) noexcept
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 40; ++k)
    {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

double kaiser (double r, double beta) noexcept
{
    // The maximum keeps the root's argument from going negative when r reaches or passes 1; the
    // window then ends at 1 / I0(beta).
    return besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - r * r))) / besselI0 (beta);
}

double sinc (double x) noexcept
{
    return std::abs (x) < 1.0e-12 ? 1.0 : std::sin (pi * x) / (pi * x);
}
} // namespace

void LimiterCore::designGovernorTable() noexcept
{
    // Half-band midpoints: a Kaiser-windowed sinc (about 60 dB), so long that the doubled rate is
    // flat to 0.49 x fs; scaled to unit gain at DC.
    constexpr double halfBeta = 5.65;
    double sum = 0.0;
    std::array<double, governorHalfTaps> half {};
    for (size_t k = 0; k < half.size(); ++k)
    {
        // A midpoint lies half a sample from its nearest neighbours. The filter is symmetric, so
        // one side is stored and each tap counts twice in the sum.
        const double t = static_cast<double> (k) + 0.5;
        half[k] = sinc (t) * kaiser (t / governorHalfTaps, halfBeta);
        sum += 2.0 * half[k];
    }
    for (size_t k = 0; k < half.size(); ++k)
        governorHalfBand[k] = static_cast<float> (half[k] / sum);

    // The points between doubled-rate samples: there the band ends at a quarter of the rate, so
    // eight taps of a windowed sinc suffice. Each phase sums to 1. Phase 0 is the sample itself,
    // read directly, so its column stays zero.
    constexpr double fineBeta = 6.0;
    constexpr int centre = governorFineTaps / 2 - 1;
    for (auto& tap : governorFineTable)
        tap.fill (0.0f);
    for (int r = 1; r < governorFinePhases; ++r)
    {
        std::array<double, governorFineTaps> phase {};
        double phaseSum = 0.0;
        for (int j = 0; j < governorFineTaps; ++j)
        {
            // The distance of tap j from the wanted point. Phase 8 gives -3.5..3.5, and phase 15
            // reaches -3.94, still inside the window's half-width of 4.5.
            const double t = j - centre - static_cast<double> (r) / governorFinePhases;
            phase[static_cast<size_t> (j)] = sinc (t) * kaiser (t / (governorFineTaps / 2 + 0.5), fineBeta);
            phaseSum += phase[static_cast<size_t> (j)];
        }
        for (int j = 0; j < governorFineTaps; ++j)
            governorFineTable[static_cast<size_t> (j)][static_cast<size_t> (r)] =
                static_cast<float> (phase[static_cast<size_t> (j)] / phaseSum);
    }
}

void LimiterCore::process (juce::AudioBuffer<float>& buffer) noexcept
{
    if (oversamplerDirty && prepared)
        selectDetectionOversampler();

    const int total = buffer.getNumSamples();
    if (! prepared || total <= 0 || buffer.getNumChannels() <= 0)
        return;

    // The guard lives until the function returns. A NaN in a recursive filter or envelope would
    // stay there and spoil every later block, hence the full reset.
    const sorbel::NonFiniteBlockGuard guard (buffer, [this] (bool outputWasNonFinite) noexcept {
        if (outputWasNonFinite)
            reset();
    });

    // The oversamplers and work buffers hold the prepared maximum: longer blocks run in pieces.
    const int maxPiece = static_cast<int> (preparedSetup.maximumBlockSize);
    // The sum runs over all pieces and is divided by the whole length, so the average does not
    // depend on the cutting: 1200 samples at a maximum of 512 run as 512, 512 and 176.
    double gainSumDb = 0.0;
    for (int start = 0; start < total; start += maxPiece)
        processPiece (buffer, start, std::min (maxPiece, total - start), gainSumDb);

    // With the ramp practically at zero the output is the dry signal, so no reduction is reported.
    averageGainDb = enableRamp > 1.0e-4f ? static_cast<float> (gainSumDb / total) : 0.0f;

}
} // namespace sorbel
