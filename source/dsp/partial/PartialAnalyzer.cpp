#include "dsp/partial/PartialAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{
constexpr double twoPi = 6.283185307179586476925;
constexpr int bucketWidthBins = 64;
constexpr int maskReachBins = 128;
constexpr int gaussSeidelSweeps = 3;

bool compareWithEveryKeptPeak()
{
    static const bool old = std::getenv ("SORBEL_PA_OLD") != nullptr;
    return old;
}

bool computeFullKernels()
{
    static const bool full = std::getenv ("SORBEL_PA_FULLKERN") != nullptr;
    return full;
}

double sincOf (double y) noexcept
{
    if (std::abs (y) < 1.0e-9)
        return 1.0;
    const double a = juce::MathConstants<double>::pi * y;
    return std::sin (a) / a;
}

double sincOfNegated (double y) noexcept
{
    if (std::abs (y) < 1.0e-9)
        return 1.0;
    const double a = -juce::MathConstants<double>::pi * y;
    return std::sin (a) / a;
}

// The mirrored half of the kernel matrices is only exact when this platform's sine is odd bit
// for bit; a fixed pseudo-random set of arguments across the kernel's range checks it once.
bool sincIsSymmetric() noexcept
{
    std::uint64_t x = 0x9e3779b97f4a7c15ull;
    for (int draw = 0; draw < 4096; ++draw)
    {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        const double u = static_cast<double> (x >> 11) * (1.0 / 9007199254740992.0);
        const double v = 800.0 * u - 400.0;

        for (const double y : { v, v - 1.0, v + 1.0 })
        {
            const double a = sincOf (y), b = sincOfNegated (y);
            if (std::memcmp (&a, &b, sizeof (double)) != 0)
                return false;
        }
    }
    return true;
}

int octaveBand (float frequencyHz) noexcept
{
    const auto band = static_cast<int> (std::floor (std::log2 (std::max (frequencyHz, 20.0f) / 20.0f)));
    return juce::jlimit (0, 15, band);
}
} // namespace

double sincNormalized (double x) noexcept
{
    return sincOf (x);
}

double hannKernel (double x) noexcept
{
    if (std::abs (x) > 400.0)
        return 0.0;

    // The three sincs share one sine: sin (pi (x -+ 1)) = -sin (pi x).
    constexpr double pi = juce::MathConstants<double>::pi;
    const double sine = std::sin (pi * x);
    auto term = [sine] (double y, double sign) { return std::abs (y) < 1.0e-9 ? 1.0 : sign * sine / (pi * y); };
    return 2.0 * (0.5 * term (x, 1.0) + 0.25 * term (x - 1.0, -1.0) + 0.25 * term (x + 1.0, -1.0));
}

//==================================================================================================
PartialAnalyzer::PartialAnalyzer() = default;
PartialAnalyzer::~PartialAnalyzer() = default;

void PartialAnalyzer::prepare (double newSampleRate, int newFrameSize, int newMaxPeaks)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    frameSize = juce::jmax (16, newFrameSize);
    hop = frameSize / 4;
    fftSize = 2 * frameSize;
    fftOrder = static_cast<int> (std::lround (std::log2 (static_cast<double> (fftSize))));
    maxPeaks = juce::jmax (1, newMaxPeaks);

    fft = std::make_unique<juce::dsp::FFT> (fftOrder);

    window.assign (static_cast<size_t> (frameSize), 0.0f);
    windowSum = 0.0f;
    for (int i = 0; i < frameSize; ++i)
    {
        window[(size_t) i] = 0.5f - 0.5f * std::cos (static_cast<float> (twoPi) * static_cast<float> (i) / static_cast<float> (frameSize));
        windowSum += window[(size_t) i];
    }

    input.assign (static_cast<size_t> (frameSize + hop), 0.0f);
    spectrum.assign (static_cast<size_t> (2 * fftSize), 0.0f);
    windowed.assign (static_cast<size_t> (frameSize), 0.0f);
    magnitudes.assign (static_cast<size_t> (fftSize / 2 + 1), 0.0f);

    // Local maxima are at least two bins apart, so a quarter of the bins bounds the peak count;
    // reserving that keeps dense spectra (noise) from growing the lists on the audio thread.
    const auto mostPeaks = static_cast<size_t> (fftSize / 4 + 2);
    peaks.clear();
    peaks.reserve (mostPeaks);
    kept.clear();
    kept.reserve (mostPeaks);
    picked.assign (mostPeaks, 0);
    selected.clear();
    selected.reserve (static_cast<size_t> (maxPeaks));

    // A bucket spans 64 bins and so holds at most 32 local maxima.
    const auto numBuckets = static_cast<size_t> (fftSize / (2 * bucketWidthBins) + 2);
    bucketCapacity = bucketWidthBins / 2 + 1;
    bucketCounts.assign (numBuckets, 0);
    bucketEntries.assign (numBuckets * static_cast<size_t> (bucketCapacity), 0);

    const auto p = static_cast<size_t> (maxPeaks);
    measured.assign (p, {});
    corrected.assign (p, {});
    kernelDifference.assign (p * p, 0.0);
    kernelSum.assign (p * p, 0.0);

    candidates.clear();
    candidates.reserve (2 * p * p);
    trackMatch.assign (2 * p, -1);
    peakMatch.assign (p, -1);
    tracks.clear();
    tracks.reserve (2 * p);
    nextTracks.clear();
    nextTracks.reserve (2 * p + 8);
    current.partials.clear();
    current.partials.reserve (2 * p);

    sincSymmetric = sincIsSymmetric();
    reset();
}

void PartialAnalyzer::reset() noexcept
{
    std::fill (input.begin(), input.end(), 0.0f);
    fill = 0;
    totalSamples = 0;
    tracks.clear();
    nextTracks.clear();
    current.time = 0;
    current.partials.clear();
    nextId = 0;
}

void PartialAnalyzer::feed (const float* samples, int numSamples) noexcept
{
    if (fft == nullptr || samples == nullptr)
        return;

    int offset = 0;
    while (offset < numSamples)
    {
        const int count = juce::jmin (frameSize - fill, numSamples - offset);
        std::memcpy (input.data() + fill, samples + offset, sizeof (float) * static_cast<size_t> (count));
        fill += count;
        totalSamples += count;
        offset += count;

        if (fill == frameSize)
        {
            if (freeze)
                holdFrame();
            else
                analyseFrame();

            std::memmove (input.data(), input.data() + hop, sizeof (float) * static_cast<size_t> (frameSize - hop));
            fill = frameSize - hop;
        }
    }
}

//==================================================================================================
void PartialAnalyzer::holdFrame() noexcept
{
    const auto advance = static_cast<float> (twoPi * hop / sampleRate);
    const auto fullTurn = static_cast<float> (twoPi);
    for (auto& track : tracks)
        track.phase = std::fmod (track.phase + advance * track.frequencyHz, fullTurn);

    deliver();
}

void PartialAnalyzer::analyseFrame() noexcept
{
    // Window, then rotate so that the frame's centre sits at index 0: bin phases are then the
    // cosine phases at the centre sample.
    for (int i = 0; i < frameSize; ++i)
        windowed[(size_t) i] = input[(size_t) i] * window[(size_t) i];

    std::fill (spectrum.begin(), spectrum.end(), 0.0f);
    const int half = frameSize / 2;
    for (int k = 0; k < half; ++k)
    {
        spectrum[(size_t) k] = windowed[(size_t) (half + k)];
        spectrum[(size_t) (fftSize - half + k)] = windowed[(size_t) k];
    }
    fft->performRealOnlyForwardTransform (spectrum.data(), false);

    pickPeaks();
    maskPeaks();
    selectPeaks();

    if (! selected.empty())
    {
        measurePeaks();
        correctInterference();
    }

    trackPeaks();
    deliver();
}

void PartialAnalyzer::pickPeaks() noexcept
{
    peaks.clear();
    const int halfBins = fftSize / 2;
    float strongest = 1.0e-12f;

    for (int k = 1; k < halfBins; ++k)
    {
        const float re = spectrum[(size_t) (2 * k)], im = spectrum[(size_t) (2 * k + 1)];
        magnitudes[(size_t) k] = std::sqrt (re * re + im * im);
        strongest = std::max (strongest, magnitudes[(size_t) k]);
    }

    if (halfBins <= 4)
        return;

    // -90 dB of full scale, or 60 dB below the strongest bin.
    const float threshold = std::max (windowSum * 3.1623e-5f * 0.5f, 0.001f * strongest);
    const double binWidth = sampleRate / fftSize;
    auto db = [] (float m) { return 20.0 * std::log10 (std::max (1.0e-12, static_cast<double> (m))); };

    for (int k = 2; k <= halfBins - 3; ++k)
    {
        const float m = magnitudes[(size_t) k];
        if (! (magnitudes[(size_t) (k - 1)] < m && m > magnitudes[(size_t) (k + 1)] && m >= threshold))
            continue;

        const double alpha = db (magnitudes[(size_t) (k - 1)]), beta = db (m), gamma = db (magnitudes[(size_t) (k + 1)]);
        const double d = alpha - 2.0 * beta + gamma;
        const double delta = std::abs (d) > 1.0e-9 ? juce::jlimit (-0.5, 0.5, 0.5 * (alpha - gamma) / d) : 0.0;
        const double level = beta - 0.25 * (alpha - gamma) * delta;

        Peak peak;
        peak.frequencyHz = static_cast<float> ((k + delta) * binWidth);
        peak.amplitude = static_cast<float> (std::pow (10.0, level / 20.0) * 2.0 / windowSum);
        peak.phase = 0.0f;
        peaks.push_back (peak);
    }

    std::sort (peaks.begin(), peaks.end(), [] (const Peak& a, const Peak& b) { return a.amplitude > b.amplitude; });
}

void PartialAnalyzer::maskPeaks() noexcept
{
    kept.clear();
    std::fill (bucketCounts.begin(), bucketCounts.end(), 0);

    const double binWidth = sampleRate / fftSize;
    const bool everyKept = compareWithEveryKeptPeak();
    const int numBuckets = static_cast<int> (bucketCounts.size());

    auto masks = [binWidth] (const Peak& candidate, const Peak& keptPeak)
    {
        // 10^((-31.5 - 18 log2 (D / 6)) / 20) = 10^(-31.5 / 20) (D / 6)^-0.9: the Hann side-lobe
        // envelope in bins of the padded transform.
        constexpr double sideLobes = 0.026607250597988;
        const double distance = std::abs (static_cast<double> (candidate.frequencyHz) - keptPeak.frequencyHz) / binWidth;
        if (distance < 6.0)
            return 2.0 * keptPeak.amplitude > candidate.amplitude;

        // Beyond 6 bins the power is at most 1 and every product rounds monotonically: where the
        // envelope's top cannot mask, no point of it can, and the power is not needed.
        if (! (2.0 * sideLobes * keptPeak.amplitude > candidate.amplitude))
            return false;
        const double mask = sideLobes * std::pow (distance / 6.0, -0.9);
        return 2.0 * mask * keptPeak.amplitude > candidate.amplitude;
    };

    auto bucketOf = [binWidth, numBuckets] (const Peak& peak)
    {
        const auto bin = static_cast<int> (std::floor (peak.frequencyHz / binWidth));
        return juce::jlimit (0, numBuckets - 1, bin / bucketWidthBins);
    };

    for (const auto& candidate : peaks)
    {
        bool masked = false;
        const int bucket = bucketOf (candidate);

        if (everyKept)
        {
            for (const auto& keptPeak : kept)
                if (masks (candidate, keptPeak)) { masked = true; break; }
        }
        else
        {
            for (int b = juce::jmax (0, bucket - 1); b <= juce::jmin (numBuckets - 1, bucket + 1) && ! masked; ++b)
            {
                const int* entries = bucketEntries.data() + b * bucketCapacity;
                for (int e = 0; e < bucketCounts[(size_t) b]; ++e)
                {
                    const auto& keptPeak = kept[(size_t) entries[e]];
                    const double distance = std::abs (static_cast<double> (candidate.frequencyHz) - keptPeak.frequencyHz) / binWidth;
                    if (distance <= maskReachBins && masks (candidate, keptPeak)) { masked = true; break; }
                }
            }
        }

        if (masked)
            continue;

        auto& count = bucketCounts[(size_t) bucket];
        if (count < bucketCapacity)
            bucketEntries[(size_t) (bucket * bucketCapacity + count++)] = static_cast<int> (kept.size());
        kept.push_back (candidate);
    }
}

void PartialAnalyzer::selectPeaks() noexcept
{
    selected.clear();
    std::fill (picked.begin(), picked.end(), 0);

    const int quota = juce::jmax (4, maxPeaks / 4);
    int perBand[16] = {};

    for (size_t i = 0; i < kept.size() && static_cast<int> (selected.size()) < maxPeaks; ++i)
    {
        auto& taken = perBand[octaveBand (kept[i].frequencyHz)];
        if (taken < quota)
        {
            ++taken;
            picked[i] = 1;
            selected.push_back (kept[i]);
        }
    }

    for (size_t i = 0; i < kept.size() && static_cast<int> (selected.size()) < maxPeaks; ++i)
        if (picked[i] == 0)
            selected.push_back (kept[i]);
}

namespace
{
// One pass over half the frame for `group` peaks. About the centre c the sum of x[c + k] e^(-j w k)
// folds into sum (x[c + k] + x[c - k]) cos (w k) - j (x[c + k] - x[c - k]) sin (w k): each peak's
// phasor turns half as many times as over the whole frame (and drifts half as far). Plain real
// arithmetic: std::complex's checked multiply would dominate.
template <int group>
inline void measureTogether (const float* windowed, int halfFrame, double* pRe, double* pIm, const double* sRe,
                             const double* sIm, double* sumRe, double* sumIm) noexcept
{
    const float* centre = windowed + halfFrame;
    for (int k = 1; k < halfFrame; ++k)
    {
        const double after = centre[k], before = centre[-k];
        const double e = after + before, o = after - before;
        for (int g = 0; g < group; ++g)
        {
            sumRe[g] += e * pRe[g];
            sumIm[g] += o * pIm[g];
            const double re = pRe[g] * sRe[g] - pIm[g] * sIm[g];
            pIm[g] = pRe[g] * sIm[g] + pIm[g] * sRe[g];
            pRe[g] = re;
        }
    }
}

// Each step waits for the phasor's last rotation: eight independent peaks per pass keep 256-bit
// registers busy where four leave them waiting. Not with fused multiply-adds, which round
// differently: every peak's arithmetic stays the same on every CPU.
#if defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__) && ! defined(SORBEL_SANITIZER_BUILD)
 #define SORBEL_EIGHT_PEAK_PASS 1
__attribute__ ((target ("avx"))) void measureEight (const float* windowed, int halfFrame, double* pRe, double* pIm,
                                                    const double* sRe, const double* sIm, double* sumRe,
                                                    double* sumIm) noexcept
{
    measureTogether<8> (windowed, halfFrame, pRe, pIm, sRe, sIm, sumRe, sumIm);
}

bool eightPeakPasses() noexcept
{
    static const bool avx = __builtin_cpu_supports ("avx");
    return avx;
}
#endif
} // namespace

void PartialAnalyzer::measurePeaks() noexcept
{
    // An exact DFT at each peak's own frequency, centred on the frame; four or eight peaks share
    // one pass over the folded frame.
    const int count = static_cast<int> (selected.size());
    const int half = frameSize / 2;
    const double middle = windowed[(size_t) half], first = windowed[0];

    int perPass = 4;
#if SORBEL_EIGHT_PEAK_PASS
    if (eightPeakPasses())
        perPass = 8;
#endif

    for (int firstPeak = 0; firstPeak < count; firstPeak += perPass)
    {
        const int group = juce::jmin (perPass, count - firstPeak);
        double pRe[8] {}, pIm[8] {}, sRe[8] {}, sIm[8] {}, sumRe[8] {}, sumIm[8] {};

        for (int g = 0; g < group; ++g)
        {
            const double omega = twoPi * selected[(size_t) (firstPeak + g)].frequencyHz / sampleRate;
            sRe[g] = std::cos (omega);
            sIm[g] = -std::sin (omega);
            pRe[g] = sRe[g];
            pIm[g] = sIm[g];
            // The centre sample, and the first, which has no partner at the other end.
            sumRe[g] = middle + first * std::cos (omega * half);
            sumIm[g] = first * std::sin (omega * half);
        }

#if SORBEL_EIGHT_PEAK_PASS
        if (perPass == 8)
            measureEight (windowed.data(), half, pRe, pIm, sRe, sIm, sumRe, sumIm);
        else
#endif
            measureTogether<4> (windowed.data(), half, pRe, pIm, sRe, sIm, sumRe, sumIm);

        for (int g = 0; g < group; ++g)
        {
            auto& peak = selected[(size_t) (firstPeak + g)];
            const auto z = std::complex<double> (sumRe[g], sumIm[g]) * (2.0 / windowSum);
            measured[(size_t) (firstPeak + g)] = z;
            peak.amplitude = static_cast<float> (std::abs (z));
            peak.phase = static_cast<float> (std::atan2 (z.imag(), z.real()));
        }
    }
}

void PartialAnalyzer::correctInterference() noexcept
{
    const int p = static_cast<int> (selected.size());
    const bool mirror = sincSymmetric && ! computeFullKernels();
    const double scale = frameSize / sampleRate;

    for (int a = 0; a < p; ++a)
    {
        const double fa = selected[(size_t) a].frequencyHz;
        for (int b = mirror ? a : 0; b < p; ++b)
        {
            const double fb = selected[(size_t) b].frequencyHz;
            const double kd = hannKernel (scale * (fa - fb));
            const double ks = hannKernel (scale * (fa + fb));
            kernelDifference[(size_t) (a * p + b)] = kd;
            kernelSum[(size_t) (a * p + b)] = ks;
            if (mirror)
            {
                kernelDifference[(size_t) (b * p + a)] = kd;
                kernelSum[(size_t) (b * p + a)] = ks;
            }
        }
    }

    for (int a = 0; a < p; ++a)
        corrected[(size_t) a] = measured[(size_t) a];

    for (int sweep = 0; sweep < gaussSeidelSweeps; ++sweep)
    {
        for (int a = 0; a < p; ++a)
        {
            std::complex<double> z = measured[(size_t) a];
            const double* kd = kernelDifference.data() + a * p;
            const double* ks = kernelSum.data() + a * p;
            for (int b = 0; b < p; ++b)
            {
                if (b != a)
                    z -= kd[b] * corrected[(size_t) b];
                z -= ks[b] * std::conj (corrected[(size_t) b]);
            }
            corrected[(size_t) a] = z;
        }
    }

    for (int a = 0; a < p; ++a)
    {
        const auto z = corrected[(size_t) a];
        selected[(size_t) a].amplitude = static_cast<float> (std::abs (z));
        selected[(size_t) a].phase = static_cast<float> (std::atan2 (z.imag(), z.real()));
    }
}

void PartialAnalyzer::trackPeaks() noexcept
{
    const int numTracks = static_cast<int> (tracks.size());
    const int numPeaks = static_cast<int> (selected.size());
    constexpr double halfSemitoneOctaves = 1.0 / 24.0;

    candidates.clear();
    for (int t = 0; t < numTracks; ++t)
    {
        const auto& track = tracks[(size_t) t];
        for (int p = 0; p < numPeaks; ++p)
        {
            const auto& peak = selected[(size_t) p];
            const double d = std::abs (std::log2 (std::max (peak.frequencyHz, 1.0f) / std::max (track.frequencyHz, 1.0f)));
            if (d > halfSemitoneOctaves)
                continue;
            const double change = std::abs (peak.amplitude - track.amplitude) / std::max (track.amplitude, 1.0e-9f);
            if (candidates.size() < candidates.capacity())
                candidates.push_back ({ static_cast<float> (24.0 * d + 0.25 * std::min (4.0, change)), t, p });
        }
    }
    std::sort (candidates.begin(), candidates.end(),
               [] (const MatchCandidate& a, const MatchCandidate& b) { return a.cost < b.cost; });

    std::fill (trackMatch.begin(), trackMatch.begin() + numTracks, -1);
    std::fill (peakMatch.begin(), peakMatch.begin() + numPeaks, -1);
    nextTracks.clear();

    for (const auto& candidate : candidates)
    {
        if (trackMatch[(size_t) candidate.track] >= 0 || peakMatch[(size_t) candidate.peak] >= 0)
            continue;
        trackMatch[(size_t) candidate.track] = candidate.peak;
        peakMatch[(size_t) candidate.peak] = candidate.track;

        const auto& track = tracks[(size_t) candidate.track];
        const auto& peak = selected[(size_t) candidate.peak];
        nextTracks.push_back ({ track.id, peak.frequencyHz, peak.amplitude, peak.phase, track.age + 1, 0 });
    }

    // A track that missed once is carried at half its level, its phase run on by one hop.
    for (int t = 0; t < numTracks; ++t)
    {
        const auto& track = tracks[(size_t) t];
        if (trackMatch[(size_t) t] >= 0 || track.missed != 0)
            continue;
        const auto advance = static_cast<float> (twoPi * track.frequencyHz * hop / sampleRate);
        nextTracks.push_back ({ track.id, track.frequencyHz, track.amplitude * 0.5f, track.phase + advance, track.age, 1 });
    }

    for (int p = 0; p < numPeaks; ++p)
    {
        if (peakMatch[(size_t) p] >= 0)
            continue;
        const auto& peak = selected[(size_t) p];
        nextTracks.push_back ({ nextId++, peak.frequencyHz, peak.amplitude, peak.phase, 0, 0 });
    }

    std::swap (tracks, nextTracks);
}

void PartialAnalyzer::deliver() noexcept
{
    current.time = totalSamples + frameSize / 2 - frameSize;
    current.partials.assign (tracks.begin(), tracks.end());

    if (frameCallback)
        frameCallback (current);
}
