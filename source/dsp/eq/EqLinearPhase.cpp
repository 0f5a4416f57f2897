/*
 * Turns the EQ's magnitude curve into linear-phase kernels and convolves the audio with them. A
 * design samples the curve per bin, inverts it to a centred, windowed, time-reversed kernel and
 * pins its gain at the strongest bin. Without weighted bands one kernel serves up to two channels;
 * with them, four kernels form a 2 x 2 matrix between the channels. Per block, a due design runs
 * first, then current kernels glide toward their targets, the input joins the history, outdated
 * spectra are reloaded, and the convolvers write over the channels. When this path does not run,
 * keepLinearHistory() keeps the history going for a later return.
 */
#include "dsp/eq/EqStage.h"
#include "platform/BlockPath.h"

#include <algorithm>
#include <cmath>

namespace sorbel
{
namespace
{
constexpr int kernelSize = EqStage::linearKernelSize;
constexpr int historyLength = kernelSize - 1;
constexpr int historyFront = EqStage::linearHistoryFront;
constexpr int binCount = kernelSize / 2 + 1;
constexpr double twoPi = 6.283185307179586476925;
constexpr double redesignIntervalSeconds = 0.015;

// Returns whether any tap moved: a glide that has arrived leaves the convolvers' kernels alone.
bool glide (std::vector<float>& current, const std::vector<float>& target) noexcept
{
    // Movement is judged after rounding to float: once the step is too small to change a tap, that
    // tap has arrived, even if it is a hair off its target.
    bool moved = false;
    for (size_t k = 0; k < current.size(); ++k)
    {
        const auto before = current[k];
        // Each call closes a fifth of the remaining distance, so ten blocks leave 0.8^10, about 11
        // %. The glide advances per block, whatever the block's length.
        current[k] += 0.2f * (target[k] - current[k]);
        moved = moved || current[k] != before;
    }
    return moved;
}

// |DTFT| of a kernel (in natural order) at one frequency; the phasor advances by rotation.
double kernelMagnitudeAt (const float* taps, double frequencyHz, double rate) noexcept
{
    const auto w = twoPi * frequencyHz / rate;
    const auto stepRe = std::cos (w), stepIm = -std::sin (w);
    double re = 0.0, im = 0.0, pRe = 1.0, pIm = 0.0;
    for (int k = 0; k < kernelSize; ++k)
    {
        // The sums and the phasor are double because the rotation is repeated for each tap and its
        // rounding error accumulates.
        re += taps[k] * pRe;
        im += taps[k] * pIm;
        // Both new parts need the old pRe, so it is replaced last.
        const auto nextRe = pRe * stepRe - pIm * stepIm;
        pIm = pRe * stepIm + pIm * stepRe;
        pRe = nextRe;
    }
    return std::sqrt (re * re + im * im);
}

// The first bin above DC with the largest value: the frequency where a kernel's gain is pinned.
int strongestBin (const float* bins) noexcept
{
    // Stays -1 when no bin above DC is positive; callers then use 1000 Hz and a gain of 0. Equal
    // values keep the lowest bin.
    int best = -1;
    float value = 0.0f;
    for (int j = 1; j < binCount; ++j)
    {
        if (bins[j] > value)
        {
            value = bins[j];
            best = j;
        }
    }
    return best;
}
} // namespace

void EqStage::prepareLinearPhase()
{
    spectrum.assign ((size_t) kernelSize, {});
    timeSignal.assign ((size_t) kernelSize, {});
    windowed.assign ((size_t) kernelSize, 0.0f);
    mainTarget.assign ((size_t) kernelSize, 0.0f);
    mainCurrent.assign ((size_t) kernelSize, 0.0f);
    for (int m = 0; m < 4; ++m)
    {
        matrixTarget[(size_t) m].assign ((size_t) kernelSize, 0.0f);
        matrixCurrent[(size_t) m].assign ((size_t) kernelSize, 0.0f);
        binScratch[(size_t) m].assign ((size_t) binCount, 0.0f);
    }
    // The zeros ahead of historyFront are the silent past of the first block. The room behind it
    // holds at least eight full blocks, so appendLinearInput() seldom has to move the history
    // back.
    for (auto& work : linearWork)
        work.assign ((size_t) (historyFront + std::max (8 * maxBlockSize, 8192)), 0.0f);
    linearBlockStart.fill (historyFront);
    for (auto& convolver : linearConvolvers)
        convolver.prepare();
    for (auto& spectra : linearSpectra)
        spectra.prepare();
    linearSpectraCurrent = {};
    linearFft.prepare();
    // With no kernel noted for any slot, the first block sees each one as new and loads its
    // spectra.
    linearSlotKernels = {};

    mainValid = matrixValid = matrixTargetsExist = false;
    redesignHoldSamples = 0;
    // The design needs sampleRate, fft and the windowed buffer in place, otherwise it returns
    // without writing a target. Copying the target to the current kernel afterwards starts
    // playback on the curve instead of gliding up from silence.
    designLinearPhase();
    mainCurrent = mainTarget;
    mainValid = true;
}

void EqStage::inverseToKernel (const float* bins, float* out) noexcept
{
    for (int j = 0; j < binCount; ++j)
    {
        // A real spectrum mirrored about Nyquist gives a real response symmetric about sample 0.
        // DC and Nyquist have no mirror image; of 2048 bins, bin 1 is also written to 2047 and bin
        // 1023 to 1025.
        spectrum[(size_t) j] = { bins[j], 0.0f };
        if (j > 0 && j < kernelSize / 2)
            spectrum[(size_t) (kernelSize - j)] = { bins[j], 0.0f };
    }

    fft->perform (spectrum.data(), timeSignal.data(), true);

    // Centre the zero-phase response at tap 1024 under a Hann window.
    for (int k = 0; k < kernelSize; ++k)
    {
        // The window is zero at both end taps, so the truncated response has no jump there. Tap
        // 1024 reads sample 0 of the transform and tap 0 reads sample 1024, which delays the
        // output by 1024 samples. Constant factors of transform and window drop out when the
        // caller pins the gain.
        const auto window = 0.5 - 0.5 * std::cos (twoPi * k / (kernelSize - 1));
        out[k] = (float) (window * timeSignal[(size_t) ((k + kernelSize / 2) % kernelSize)].real());
    }
}

void EqStage::designLinearPhase() noexcept
{
    redesignPending = false;
    if (sampleRate <= 0.0 || fft == nullptr || windowed.size() != (size_t) kernelSize)
        return;

    // At 48 kHz the bins of a 2048-tap kernel are 23.4375 Hz apart and bin 1024 is 24 kHz.
    auto binFrequency = [this] (int j) { return (float) (j * sampleRate / kernelSize); };

    // Single kernel: the drawn curve (target settings, cuts excluded, weights ignored).
    EqResponseModel display;
    makeResponseModel (display, true);
    EqResponseModel::Evaluation evaluation;
    display.prepareEvaluation (sampleRate, false, EqResponseModel::ignoreWeights, evaluation);
    auto* single = binScratch[0].data();
    for (int j = 0; j < binCount; ++j)
    {
        const auto m = evaluation.magnitudeAt (binFrequency (j));
        // A magnitude of zero has no logarithm, so it goes straight to the floor. At -100 dB or
        // less the bin becomes exactly 0; a magnitude of 0.5 passes through as -6.02 dB and comes
        // back as 0.5.
        const auto db = m > 0.0 ? std::max (20.0 * std::log10 (m), -100.0) : -100.0;
        single[j] = db <= -100.0 ? 0.0f : (float) std::pow (10.0, db / 20.0);
    }

    // The window smears the curve, so the finished kernel's gain is measured at the strongest bin
    // and the whole kernel scaled to match the curve there.
    const int peakBin = strongestBin (single);
    const double peakFrequency = peakBin > 0 ? binFrequency (peakBin) : 1000.0;
    const double peakGain = peakBin > 0 ? single[peakBin] : 0.0;

    inverseToKernel (single, windowed.data());
    const auto h = kernelMagnitudeAt (windowed.data(), peakFrequency, sampleRate);
    // A kernel with practically no gain at that frequency is left unscaled rather than divided by
    // almost zero.
    const auto scale = h > 1.0e-12 ? peakGain / h : 1.0;
    // The convolver multiplies kernel[k] by work[i + k], oldest sample first, so natural tap 0 has
    // to sit at the last index to meet the newest sample.
    for (int k = 0; k < kernelSize; ++k)
        mainTarget[(size_t) k] = (float) (windowed[(size_t) (kernelSize - 1 - k)] * scale);
    mainArrived = false;

    if (! hasWeightedBand())
    {
        // The matrix kernels are not kept up from here on; marking them invalid makes a returning
        // matrix start on its targets instead of gliding from old taps.
        matrixValid = false;
        return;
    }

    // Matrix: the applied settings, the weighted bands as a 2 x 2 transfer per bin on top of
    // the magnitude of every other band.
    EqResponseModel applied;
    makeResponseModel (applied, false);
    auto common = applied;

    struct WeightedBand
    {
        int index;
        bool midSide;
        EqSection first, second;
        double firstTrim, secondTrim, rate;
        bool steepType;
        EqSectionList firstList, secondList;
    };
    std::array<WeightedBand, numBands> weighted;
    int weightedCount = 0;
    const auto rate4 = 4.0 * sampleRate;

    for (int b = 0; b < numBands; ++b)
    {
        const auto& band = applied.bands[(size_t) b];
        const auto w = applied.weights[(size_t) b];
        // A band with practically no weight stays in the common part, which is evaluated with
        // weights ignored.
        if (! band.enabled || std::abs (w) <= 1.0e-4f)
            continue;

        // Every band the matrix carries leaves the common part, whatever the drawing threshold.
        common.bands[(size_t) b].enabled = false;

        auto& entry = weighted[(size_t) weightedCount++];
        entry.index = b;
        entry.midSide = applied.midSide[(size_t) b];
        // Coefficients hold for the rate they were designed at, so the same rate is passed to
        // magnitudeAt() below.
        entry.rate = b < 3 ? sampleRate : rate4;
        auto first = band, second = band;
        // The weight takes gain from one side and leaves the other at the full value. A 6 dB band
        // with w = 0.5 gets 3 dB first and 6 dB second; with w = -0.5 it is the reverse.
        first.gainDb = band.gainDb * std::min (1.0f - w, 1.0f);
        second.gainDb = band.gainDb * std::min (1.0f + w, 1.0f);
        entry.first = designBandCoefficients (first, entry.rate, applied.model);
        entry.second = designBandCoefficients (second, entry.rate, applied.model);
        const bool tilt = band.type == tiltBandType;
        const auto k = tiltGainScale (band.q);
        // The trim follows each side's own weighted gain, so the two sides of a tilt are trimmed
        // differently.
        entry.firstTrim = tilt ? gainFactor (-first.gainDb * k / 2.0) : 1.0;
        entry.secondTrim = tilt ? gainFactor (-second.gainDb * k / 2.0) : 1.0;
        entry.steepType = isSteepBandType (band.type);
        entry.firstList.clear();
        entry.secondList.clear();
        // The section lists use the fourfold rate for every band index, including the first three,
        // and are evaluated at that rate below.
        if (entry.steepType)
        {
            buildSteepSectionList (rate4, first, entry.firstList);
            buildSteepSectionList (rate4, second, entry.secondList);
        }
    }

    common.prepareEvaluation (sampleRate, false, EqResponseModel::ignoreWeights, evaluation);

    for (int j = 0; j < binCount; ++j)
    {
        const double f = binFrequency (j);
        const auto e0 = evaluation.magnitudeAt (f);
        // The transfer starts as the identity and each band multiplies it from the left, in index
        // order. The order matters because a mid-side band and a left-right band do not commute.
        double t00 = 1.0, t01 = 0.0, t10 = 0.0, t11 = 1.0;

        for (int i = 0; i < weightedCount; ++i)
        {
            const auto& entry = weighted[(size_t) i];
            double e, d;
            if (entry.steepType)
            {
                e = entry.firstTrim * entry.firstList.magnitudeAt (f, rate4);
                d = entry.secondTrim * entry.secondList.magnitudeAt (f, rate4);
            }
            else
            {
                // Keeps the frequency below half the section's rate. At 48 kHz the last bin, 24000
                // Hz, is read at 23952 Hz for a band designed at 48 kHz; at the fourfold rate the
                // limit is out of reach.
                const auto at = std::min (f, 0.499 * entry.rate);
                e = entry.first.magnitudeAt (at, entry.rate) * entry.firstTrim;
                d = entry.second.magnitudeAt (at, entry.rate) * entry.secondTrim;
            }

            if (entry.midSide)
            {
                // Gains e on mid and d on side, written for left and right. With e = 2 and d = 1,
                // jj is 1.5 and ii 0.5: equal inputs come out doubled, opposite inputs unchanged.
                // When d exceeds e, ii is negative, and the kernel keeps that sign.
                const auto jj = (e + d) / 2.0, ii = (e - d) / 2.0;
                const double n00 = jj * t00 + ii * t10, n01 = jj * t01 + ii * t11;
                const double n10 = ii * t00 + jj * t10, n11 = ii * t01 + jj * t11;
                t00 = n00; t01 = n01; t10 = n10; t11 = n11;
            }
            else
            {
                t00 *= e; t01 *= e;
                t10 *= d; t11 *= d;
            }
        }

        binScratch[0][(size_t) j] = (float) (e0 * t00);
        binScratch[1][(size_t) j] = (float) (e0 * t01);
        binScratch[2][(size_t) j] = (float) (e0 * t10);
        binScratch[3][(size_t) j] = (float) (e0 * t11);
    }

    // One scale, measured on slot 0, serves all four kernels. Scaling each by itself would change
    // their ratios, and with them how the two slots of a row add up or cancel.
    const int bin2 = strongestBin (binScratch[0].data());
    const double f2 = bin2 > 0 ? binFrequency (bin2) : 1000.0;
    const double a2 = bin2 > 0 ? binScratch[0][(size_t) bin2] : 0.0;
    double matrixScale = 1.0;

    for (int m = 0; m < 4; ++m)
    {
        inverseToKernel (binScratch[(size_t) m].data(), windowed.data());
        // Slot 0 has to come first, since the other three use the scale found here.
        if (m == 0)
        {
            const auto h2 = kernelMagnitudeAt (windowed.data(), f2, sampleRate);
            matrixScale = h2 > 1.0e-12 ? a2 / h2 : 1.0;
        }
        auto& target = matrixTarget[(size_t) m];
        for (int k = 0; k < kernelSize; ++k)
            target[(size_t) k] = (float) (windowed[(size_t) (kernelSize - 1 - k)] * matrixScale);
    }
    matrixArrived = {};
    matrixTargetsExist = true;
}

SORBEL_BLOCK_PATH void EqStage::processLinearPhase (float* const* channels, int channelCount, int n) noexcept
{
    // At most one design per 15 ms of audio: a moving knob would otherwise design every block.
    if (redesignPending && redesignHoldSamples <= 0)
    {
        designLinearPhase();
        // At 48 kHz this is 720 samples. With 256-sample blocks the count falls to 464, 208 and 0,
        // so the next design can run three blocks later. A request made meanwhile stays pending,
        // and the design then uses the latest settings.
        redesignHoldSamples = (std::int64_t) std::ceil (redesignIntervalSeconds * sampleRate);
    }
    redesignHoldSamples = std::max<std::int64_t> (0, redesignHoldSamples - n);

    bool mainMoved = true;
    if (mainValid)
    {
        // The single kernel keeps following its target while the matrix plays. Once arrived,
        // glide() is skipped until a design clears the flag.
        mainMoved = ! mainArrived && glide (mainCurrent, mainTarget);
        mainArrived = ! mainMoved;
    }
    else
    {
        mainCurrent = mainTarget;
        mainValid = true;
    }

    const int used = juce::jmin (channelCount, 2);
    std::array<const float*, 2> blocks {};
    // The outputs go to the same channel buffers, so both inputs must be in the history before any
    // slot writes.
    for (int q = 0; q < used; ++q)
        blocks[(size_t) q] = appendLinearInput (q, channels[q], n);

    // Slot m of the 2 x 2 matrix convolves input channel m % 2 into output channel m / 2; the
    // single kernel uses the diagonal slots only.
    std::array<const float*, 4> kernels {};
    std::array<bool, 4> moved {};
    // Until a first matrix design exists, a weighted band is still played through the single
    // kernel.
    if (hasWeightedBand() && channelCount >= 2 && matrixTargetsExist)
    {
        for (size_t m = 0; m < 4; ++m)
        {
            if (matrixValid)
            {
                moved[m] = ! matrixArrived[m] && glide (matrixCurrent[m], matrixTarget[m]);
                matrixArrived[m] = ! moved[m];
            }
            else
            {
                // A matrix coming into use jumps to its targets. It counts as moved so that its
                // spectra are loaded; the next block's glide finds nothing to move and marks it
                // arrived.
                matrixCurrent[m] = matrixTarget[m];
                moved[m] = true;
                matrixArrived[m] = false;
            }
            kernels[m] = matrixCurrent[m].data();
        }
        matrixValid = true;
    }
    else
    {
        matrixValid = false;
        kernels[0] = mainCurrent.data();
        moved[0] = mainMoved;
        if (used == 2)
        {
            kernels[3] = mainCurrent.data();
            moved[3] = mainMoved;
        }
    }
    const bool matrix = matrixValid;
    // Marked even while the matrix plays, so that a later switch back reloads the single kernel's
    // spectra.
    if (mainMoved)
        linearSpectraCurrent[mainSpectra] = false;
    for (size_t m = 0; m < 4; ++m)
        if (matrix && moved[m])
            linearSpectraCurrent[1 + m] = false;

    auto spectraOf = [matrix] (size_t m) { return matrix ? 1 + m : mainSpectra; };
    for (size_t m = 0; m < 4; ++m)
    {
        auto& convolver = linearConvolvers[m];
        if (kernels[m] == nullptr)
        {
            // An idle slot misses this block's input; it is refilled from the history when it
            // is needed again.
            convolver.invalidate();
            linearSlotKernels[m] = nullptr;
            continue;
        }
        const size_t s = spectraOf (m);
        // A slot also needs its new kernel when it changes between single and matrix, although no
        // tap moved. The spectra are reloaded just if outdated: with the single kernel, slot 0
        // loads them and slot 3 finds them current.
        if (moved[m] || kernels[m] != linearSlotKernels[m])
        {
            convolver.kernelChanged();
            if (! linearSpectraCurrent[s])
            {
                linearSpectra[s].load (kernels[m], linearFft);
                linearSpectraCurrent[s] = true;
            }
        }
        linearSlotKernels[m] = kernels[m];
    }

    if (! matrix && kernels[3] != nullptr)
    {
        // The single kernel on two channels: both diagonal slots in one pass.
        EqKernelConvolver::processPair (linearConvolvers[0], linearConvolvers[3], kernels[0], linearSpectra[mainSpectra],
                                        blocks[0] - historyLength, blocks[1] - historyLength, channels[0], channels[1], n,
                                        linearFft);
    }
    else
    {
        // Each row's diagonal slot writes its output channel before the off-diagonal slot adds.
        // The two slots on one input channel take the same windows: the second copies the
        // spectra the first made.
        linearFft.beginSharedWindows();
        // Slots 0 and 1 make the left output, 3 and 2 the right. In numeric order slot 3 would
        // overwrite what slot 2 had put there. A mono block runs slot 0 alone.
        for (const size_t m : { (size_t) 0, (size_t) 1, (size_t) 3, (size_t) 2 })
        {
            if (kernels[m] == nullptr)
                continue;
            const auto* work = blocks[m % 2] - historyLength;
            float* out = channels[m / 2];
            // The off-diagonal slot adds to what its row's diagonal slot wrote.
            const bool accumulate = (m == 1 && kernels[0] != nullptr) || (m == 2 && kernels[3] != nullptr);
            linearConvolvers[m].process (kernels[m], linearSpectra[spectraOf (m)], work, out, n, accumulate, linearFft);
        }
        linearFft.endSharedWindows();
    }

    // The block becomes history after the convolvers have read it.
    for (int q = 0; q < used; ++q)
        linearBlockStart[(size_t) q] += n;
}

SORBEL_BLOCK_PATH const float* EqStage::appendLinearInput (int channel, const float* samples, int n) noexcept
{
    auto& work = linearWork[(size_t) channel];
    auto& start = linearBlockStart[(size_t) channel];
    // When the block does not fit, the last historyFront samples move to the front and writing
    // resumes behind them. With 8192 samples of room and 512-sample blocks, sixteen fit and the
    // seventeenth causes the move. The returned pointer has historyFront readable samples before
    // it and holds until the next append to this channel.
    if ((size_t) (start + n) > work.size())
    {
        std::copy (work.begin() + (start - historyFront), work.begin() + start, work.begin());
        start = historyFront;
    }
    std::copy (samples, samples + n, work.begin() + start);
    return work.data() + start;
}

SORBEL_BLOCK_PATH void EqStage::keepLinearHistory (const float* const* channels, int channelCount, int n) noexcept
{
    // The convolvers do not process this block, so their rings and playing output no longer match
    // the history; each refills from it at its next process().
    for (auto& convolver : linearConvolvers)
        convolver.invalidate();
    for (int q = 0; q < juce::jmin (channelCount, 2); ++q)
    {
        // A buffer that is not sized yet, or too small for this block, is left alone.
        if (linearWork[(size_t) q].size() < (size_t) (historyFront + n))
            continue;
        appendLinearInput (q, channels[q], n);
        linearBlockStart[(size_t) q] += n;
    }
}
} // namespace sorbel
