/*
 * Finds the sinusoidal partials of overlapping frames and follows them from one frame to the next.
 * feed gathers the samples; without a queue it analyses each frame on the spot, with one it copies
 * the frame and advance works it off in slices. runSlice is the state machine behind both: each
 * step does a bounded piece, keeps its place in stepIndex and names the next step. The spectrum,
 * peak lists and matrices are shared, so only one frame can be in progress, and frames must be
 * taken in order because each one's tracking starts from the tracks the last one left.
 */
#include "dsp/partial/PartialAnalyzer.h"

#include "dsp/common/ZeroBits.h"
#include "platform/CpuFeatures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace sorbel
{
namespace
{
constexpr double twoPi = 6.283185307179586476925;
constexpr int bucketWidthBins = 64;
constexpr int maskReachBins = 128;
constexpr int gaussSeidelSweeps = 3;

// Slices of the analysis, sized so that none takes much more than 60 work units.
constexpr int pickSliceBins = 256;
constexpr int maskSliceCandidates = 128;
constexpr int measureSliceSamples = 256;
constexpr int kernelSlicePairs = 256;
constexpr int sweepSliceRows = 32;
constexpr int matchSliceTracks = 12;

// The environment is read at the first call only; later changes have no effect. When the variable
// is set, maskPeaks compares a candidate with the whole kept list instead of the nearby buckets.
bool compareWithEveryKeptPeak()
{
    static const bool old = std::getenv ("SORBEL_PA_OLD") != nullptr;
    return old;
}

// Also read once. When set, computeKernels evaluates every matrix element instead of mirroring one
// half.
bool computeFullKernels()
{
    static const bool full = std::getenv ("SORBEL_PA_FULLKERN") != nullptr;
    return full;
}

double sincOf (double y) noexcept
{
    // The limit at 0 is 1; returning it here avoids 0 / 0.
    if (std::abs (y) < 1.0e-9)
        return 1.0;
    const double a = juce::MathConstants<double>::pi * y;
    return std::sin (a) / a;
}

// Gives sincOf (-y) by negating the argument of the sine, so that sincIsSymmetric can compare both
// signs bit for bit.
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
        // The shift leaves 53 bits, as many as a double's mantissa, and the factor is 2^-53, so u
        // lies in [0, 1) and v in [-400, 400), the range hannKernel evaluates. The neighbours at
        // -1 and +1 stand for its other two sincs.
        const double u = static_cast<double> (x >> 11) * (1.0 / 9007199254740992.0);
        const double v = 800.0 * u - 400.0;

        for (const double y : { v, v - 1.0, v + 1.0 })
        {
            const double a = sincOf (y), b = sincOfNegated (y);
            if (! sameBits (a, b))
                return false;
        }
    }
    return true;
}

// Bands count octaves up from 20 Hz: 440 Hz is 22 times that, log2 gives 4.46, and the band is 4.
// Lower frequencies fall in band 0, and the limit of 15 matches the 16 counters in selectPeaks.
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

// The Hann window's response to a sine x frame bins away, scaled to 1 at x = 0. It gives 0.5 at x
// = 1 and practically 0 at x = 2; beyond 400 bins it is cut to exactly 0.
double hannKernel (double x) noexcept
{
    if (std::abs (x) > 400.0)
        return 0.0;

    // The three sincs share one sine: sin (pi (x -+ 1)) = -sin (pi x).
    constexpr double pi = juce::MathConstants<double>::pi;
    const double sine = std::sin (pi * x);
    // Close to y = 0 the quotient would be 0 / 0, so the limit 1 is returned whatever the sign
    // argument says.
    auto term = [sine] (double y, double sign) { return std::abs (y) < 1.0e-9 ? 1.0 : sign * sine / (pi * y); };
    return 2.0 * (0.5 * term (x, 1.0) + 0.25 * term (x - 1.0, -1.0) + 0.25 * term (x + 1.0, -1.0));
}

//==================================================================================================
PartialAnalyzer::PartialAnalyzer() = default;
PartialAnalyzer::~PartialAnalyzer() = default;

// Sizes every buffer for the worst case, so that the analysis itself can run without allocating.
// Not for use while feed or advance is running, as it replaces the storage they work on.
void PartialAnalyzer::prepare (double newSampleRate, int newFrameSize, int newMaxPeaks, int queuedFrames)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    frameSize = juce::jmax (16, newFrameSize);
    hop = frameSize / 4;
    fftSize = 2 * frameSize;
    // The order is rounded to a whole number, so the frame size has to be a power of two for the
    // transform length to equal fftSize. A frame of 2048 gives a hop of 512, an fftSize of 4096
    // and order 12.
    fftOrder = static_cast<int> (std::lround (std::log2 (static_cast<double> (fftSize))));
    maxPeaks = juce::jmax (1, newMaxPeaks);

    fft = std::make_unique<juce::dsp::FFT> (fftOrder);

    window.assign (static_cast<size_t> (frameSize), 0.0f);
    windowSum = 0.0f;
    for (int i = 0; i < frameSize; ++i)
    {
        // Dividing by frameSize rather than frameSize - 1 makes the window periodic: it is 0 at
        // index 0 and peaks at frameSize / 2, the sample that transformFrame and measurePeaks take
        // as the centre.
        window[(size_t) i] = 0.5f - 0.5f * std::cos (static_cast<float> (twoPi) * static_cast<float> (i) / static_cast<float> (frameSize));
        windowSum += window[(size_t) i];
    }

    input.assign (static_cast<size_t> (frameSize + hop), 0.0f);
    // Twice the transform length, because the real-only transform works in place and needs room
    // for complex output.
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
    // There are at most 2p tracks and p peaks, so 2p * p pairs is the most collectMatches can
    // find.
    candidates.reserve (2 * p * p);
    trackMatch.assign (2 * p, -1);
    peakMatch.assign (p, -1);
    tracks.clear();
    // Each of the p peaks ends up in one track, and only tracks that had a peak in the previous
    // frame, again at most p, are carried without one. Hence 2p.
    tracks.reserve (2 * p);
    nextTracks.clear();
    nextTracks.reserve (2 * p + 8);
    current.partials.clear();
    current.partials.reserve (2 * p);

    // A count of 0 or less leaves the queue empty, which makes feed analyse frames at once.
    queue.resize (static_cast<size_t> (std::max (queuedFrames, 0)));
    for (auto& queued : queue)
    {
        queued.samples.assign (static_cast<size_t> (frameSize), 0.0f);
        queued.result.partials.clear();
        queued.result.partials.reserve (2 * p);
    }

    sincSymmetric = sincIsSymmetric();
    reset();
}

// Drops queued frames without delivering them and keeps all storage. Track ids start again from 0,
// so ids from before a reset must not be compared with later ones.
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
    step = Step::idle;
    frameSamples = nullptr;
    queueHead = queueCount = 0;
    for (auto& queued : queue)
        queued.analysed = false;
    frameWork = 0;
    expectedWork = workPerFrame;
}

// The first frame is complete after frameSize samples, each further one after another hop. With a
// frame of 2048, fill drops to 1536 after each frame and 512 new samples complete the next. How
// the caller divides its blocks does not change the frames.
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
            if (queue.empty())
            {
                // The frame is read straight from input, which works because it is finished before
                // the memmove below shifts the samples.
                beginFrame (input.data(), freeze);
                while (step != Step::done)
                    runSlice();
                finishFrame();
            }
            else
            {
                queueFrame();
            }

            // Source and destination overlap by half a frame, so this has to be memmove and not
            // memcpy.
            std::memmove (input.data(), input.data() + hop, sizeof (float) * static_cast<size_t> (frameSize - hop));
            fill = frameSize - hop;
        }
    }
}

//==================================================================================================
void PartialAnalyzer::queueFrame() noexcept
{
    // A full queue means the owner has let frames wait longer than it prepared for: the oldest
    // goes out now rather than be lost.
    if (queueCount == static_cast<int> (queue.size()))
        deliverOldest();

    // The first free slot of the ring. The delivery above must come first when the ring is full,
    // since this index then wraps round to the head.
    auto& queued = queue[(size_t) ((queueHead + queueCount) % static_cast<int> (queue.size()))];
    std::memcpy (queued.samples.data(), input.data(), sizeof (float) * static_cast<size_t> (frameSize));
    queued.end = totalSamples;
    // The freeze setting is stored with the frame, so a later change does not reach frames already
    // waiting.
    queued.frozen = freeze;
    queued.analysed = false;
    ++queueCount;
}

// Runs slices until at least `work` units are done or no unanalysed frame remains, and returns the
// units spent. The budget is tested between slices only, so it can be exceeded by part of one
// slice. A frame left unfinished resumes at the next call.
int PartialAnalyzer::advance (int work) noexcept
{
    int done = 0;
    while (done < work)
    {
        if (step == Step::idle)
        {
            // The oldest queued frame not yet analysed (frames are analysed in order: each
            // one's tracking starts from the last one's tracks).
            int next = 0;
            while (next < queueCount && queue[(size_t) ((queueHead + next) % static_cast<int> (queue.size()))].analysed)
                ++next;
            if (next == queueCount)
                break;
            const auto& queued = queue[(size_t) ((queueHead + next) % static_cast<int> (queue.size()))];
            // The samples are read from the queue slot itself. The slot is not reused before the
            // frame is delivered, and delivery waits for its analysis.
            beginFrame (queued.samples.data(), queued.frozen);
        }

        const int slice = runSlice();
        done += slice;
        frameWork += slice;

        if (step == Step::done)
        {
            // The frame in progress is always the first queued one not yet analysed.
            int next = 0;
            while (queue[(size_t) ((queueHead + next) % static_cast<int> (queue.size()))].analysed)
                ++next;
            auto& queued = queue[(size_t) ((queueHead + next) % static_cast<int> (queue.size()))];
            // Frozen frames cost next to nothing and would drag the estimate down, so they are
            // left out. The estimate rises at once to a costlier frame but falls by only an eighth
            // of the difference: from 800, a frame of 400 units gives 750.
            if (! queued.frozen)
                expectedWork = frameWork >= expectedWork ? frameWork : expectedWork - (expectedWork - frameWork) / 8;
            frameWork = 0;
            // The time is that of the frame's centre sample. The first frame of 2048 ends at 2048
            // and is stamped 1024.
            queued.result.time = queued.end + frameSize / 2 - frameSize;
            queued.result.partials.assign (tracks.begin(), tracks.end());
            queued.analysed = true;
            // Back to idle, so that the next turn of the loop looks for another frame.
            step = Step::idle;
            frameSamples = nullptr;
        }
    }
    return done;
}

// Hands out the head of the queue, finishing its analysis first if need be. It does nothing when
// the queue is empty.
void PartialAnalyzer::deliverOldest() noexcept
{
    if (queueCount == 0)
        return;

    auto& oldest = queue[(size_t) queueHead];
    while (! oldest.analysed)
        advance (std::numeric_limits<int>::max());

    current.time = oldest.result.time;
    // Swapping trades the two reserved buffers without copying or allocating; the slot's stale
    // contents are replaced when its next frame is analysed.
    std::swap (current.partials, oldest.result.partials);
    oldest.analysed = false;
    queueHead = (queueHead + 1) % static_cast<int> (queue.size());
    --queueCount;

    // The ring is already consistent here, so the callback sees the frame as removed.
    if (frameCallback)
        frameCallback (current);
}

void PartialAnalyzer::finishFrame() noexcept
{
    step = Step::idle;
    frameSamples = nullptr;
    current.time = totalSamples + frameSize / 2 - frameSize;
    current.partials.assign (tracks.begin(), tracks.end());

    if (frameCallback)
        frameCallback (current);
}

// The pointer is kept, not the samples, so they must stay in place until the transform step has
// read them. A frozen frame goes to hold and never touches them.
void PartialAnalyzer::beginFrame (const float* samples, bool frozen) noexcept
{
    frameSamples = samples;
    step = frozen ? Step::hold : Step::transform;
    stepIndex = 0;
}

// Performs one slice of the current step and returns its estimated cost in work units, not a
// measured time. Steps that span several slices leave step unchanged until their last one.
int PartialAnalyzer::runSlice() noexcept
{
    switch (step)
    {
        case Step::hold:
            holdPartials();
            step = Step::done;
            return 2;

        case Step::transform:
            step = Step::magnitudes;
            return transformFrame();

        case Step::magnitudes:
            return measureMagnitudes();

        case Step::pick:
            return pickPeaks();

        case Step::sortPeaks:
            // Loudest first: masking then has to look only at peaks already kept, and selection
            // can simply take from the front.
            std::sort (peaks.begin(), peaks.end(), [] (const Peak& a, const Peak& b) { return a.amplitude > b.amplitude; });
            step = Step::mask;
            stepIndex = 0;
            return 2 + static_cast<int> (peaks.size()) / 9;

        case Step::mask:
            return maskPeaks();

        case Step::select:
            selectPeaks();
            // Without peaks there is nothing to measure or correct, but tracking must still run so
            // that unmatched tracks are carried on or dropped.
            step = selected.empty() ? Step::trackCandidates : Step::measure;
            stepIndex = 0;
            // 0 tells measurePeaks that a new group of peaks begins.
            measureK = 0;
            return 2 + static_cast<int> (kept.size()) / 64;

        case Step::measure:
            return measurePeaks();

        case Step::kernels:
            return computeKernels();

        case Step::sweeps:
            return sweepCorrections();

        case Step::trackCandidates:
            return collectMatches();

        case Step::track:
            trackPeaks();
            step = Step::done;
            return 20;

        case Step::idle:
        case Step::done:
            break;
    }
    return 1;
}

//==================================================================================================
void PartialAnalyzer::holdPartials() noexcept
{
    // The phase advance of one hop for each Hz. At 48 kHz with a hop of 512, a 1000 Hz track turns
    // 10.667 times, of which fmod keeps 0.667 of a turn. Everything else in the tracks stays as it
    // was.
    const auto advance = static_cast<float> (twoPi * hop / sampleRate);
    const auto fullTurn = static_cast<float> (twoPi);
    for (auto& track : tracks)
        track.phase = std::fmod (track.phase + advance * track.frequencyHz, fullTurn);
}

int PartialAnalyzer::transformFrame() noexcept
{
    // Window, then rotate so that the frame's centre sits at index 0: bin phases are then the
    // cosine phases at the centre sample.
    for (int i = 0; i < frameSize; ++i)
        windowed[(size_t) i] = frameSamples[(size_t) i] * window[(size_t) i];

    // The frame fills only half the transform. The zeros left in the middle interpolate the
    // spectrum, so its bins lie half a frame bin apart.
    std::fill (spectrum.begin(), spectrum.end(), 0.0f);
    const int half = frameSize / 2;
    for (int k = 0; k < half; ++k)
    {
        spectrum[(size_t) k] = windowed[(size_t) (half + k)];
        // The first half of the frame lies before the centre, so it goes to the end of the buffer,
        // where the transform takes it as negative time.
        spectrum[(size_t) (fftSize - half + k)] = windowed[(size_t) k];
    }
    fft->performRealOnlyForwardTransform (spectrum.data(), false);
    return fftSize / 32;
}

int PartialAnalyzer::measureMagnitudes() noexcept
{
    peaks.clear();
    const int halfBins = fftSize / 2;
    // The small floor keeps the value above 0 in silence. Bin 0 is left out, so a constant offset
    // in the signal cannot raise the relative threshold by itself.
    strongest = 1.0e-12f;

    for (int k = 1; k < halfBins; ++k)
    {
        const float re = spectrum[(size_t) (2 * k)], im = spectrum[(size_t) (2 * k + 1)];
        magnitudes[(size_t) k] = std::sqrt (re * re + im * im);
        strongest = std::max (strongest, magnitudes[(size_t) k]);
    }

    step = halfBins <= 4 ? Step::mask : Step::pick;
    stepIndex = halfBins <= 4 ? 0 : 2;
    return halfBins / 64;
}

int PartialAnalyzer::pickPeaks() noexcept
{
    const int halfBins = fftSize / 2;
    const size_t before = peaks.size();

    // -90 dB of full scale, or 60 dB below the strongest bin.
    const float threshold = std::max (windowSum * 3.1623e-5f * 0.5f, 0.001f * strongest);
    const double binWidth = sampleRate / fftSize;
    auto db = [] (float m) { return 20.0 * std::log10 (std::max (1.0e-12, static_cast<double> (m))); };

    // Inclusive, and short of the upper end so that the neighbour at k + 1 has been measured.
    const int last = std::min (halfBins - 3, stepIndex + pickSliceBins - 1);
    for (int k = stepIndex; k <= last; ++k)
    {
        const float m = magnitudes[(size_t) k];
        // Both comparisons are strict, so a flat top of two equal bins gives no peak. Written as a
        // negation, the test also skips NaN values, for which every comparison is false.
        if (! (magnitudes[(size_t) (k - 1)] < m && m > magnitudes[(size_t) (k + 1)] && m >= threshold))
            continue;

        // Fits a parabola through the three levels in dB. Levels of -6, 0 and -12 give d = -18 and
        // delta = -0.167, a shift toward the stronger neighbour, and a top of 0.25 dB. The limit
        // of half a bin holds the result near its own bin.
        const double alpha = db (magnitudes[(size_t) (k - 1)]), beta = db (m), gamma = db (magnitudes[(size_t) (k + 1)]);
        const double d = alpha - 2.0 * beta + gamma;
        const double delta = std::abs (d) > 1.0e-9 ? juce::jlimit (-0.5, 0.5, 0.5 * (alpha - gamma) / d) : 0.0;
        const double level = beta - 0.25 * (alpha - gamma) * delta;

        Peak peak;
        peak.frequencyHz = static_cast<float> ((k + delta) * binWidth);
        // A sine of amplitude A peaks at A * windowSum / 2 in the transform; this factor undoes
        // that. Both amplitude and phase are measured afresh in measurePeaks for the peaks that
        // are selected.
        peak.amplitude = static_cast<float> (std::pow (10.0, level / 20.0) * 2.0 / windowSum);
        peak.phase = 0.0f;
        peaks.push_back (peak);
    }

    stepIndex = last + 1;
    if (stepIndex > halfBins - 3)
        step = Step::sortPeaks;
    return 3 + static_cast<int> (peaks.size() - before) * 2 / 5;
}

// Drops peaks that could be side lobes of a stronger one. Candidates come loudest first, so any
// peak able to mask this one has already been decided on; the order set by the sort step is
// essential.
int PartialAnalyzer::maskPeaks() noexcept
{
    if (stepIndex == 0)
    {
        kept.clear();
        std::fill (bucketCounts.begin(), bucketCounts.end(), 0);
    }

    const double binWidth = sampleRate / fftSize;
    const bool everyKept = compareWithEveryKeptPeak();
    const int numBuckets = static_cast<int> (bucketCounts.size());

    // Tells whether the candidate lies under twice the kept peak's envelope. Nearer than 6 bins
    // the envelope is the kept peak's own level, so a quieter candidate is dropped. At 12 bins the
    // envelope is 0.0266 * 2^-0.9 = 0.0143, and a candidate below 2.85 % of the kept peak is
    // masked.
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

    const int end = std::min (static_cast<int> (peaks.size()), stepIndex + maskSliceCandidates);
    for (int c = stepIndex; c < end; ++c)
    {
        const auto& candidate = peaks[(size_t) c];
        bool masked = false;
        const int bucket = bucketOf (candidate);

        if (everyKept)
        {
            for (const auto& keptPeak : kept)
                if (masks (candidate, keptPeak)) { masked = true; break; }
        }
        else
        {
            // A kept peak up to 64 bins away is bound to be in the candidate's own bucket or a
            // neighbour, so the search stays short however many peaks are kept.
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
        // Stores the index the candidate is about to receive in kept, so this has to come before
        // the push_back.
        if (count < bucketCapacity)
            bucketEntries[(size_t) (bucket * bucketCapacity + count++)] = static_cast<int> (kept.size());
        kept.push_back (candidate);
    }

    const int done = end - stepIndex;
    stepIndex = end;
    // With no peaks at all, the first slice already ends the step.
    if (stepIndex >= static_cast<int> (peaks.size()))
        step = Step::select;
    return 1 + done * 2 / 5;
}

void PartialAnalyzer::selectPeaks() noexcept
{
    selected.clear();
    std::fill (picked.begin(), picked.end(), 0);

    // No octave may take more than a quarter of the places at first: with maxPeaks at 64 each band
    // gets up to 16. This leaves room for quieter peaks in other octaves.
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

    // Places still free go to the loudest peaks left over, whatever their band. The result is
    // therefore no longer sorted by level as a whole.
    for (size_t i = 0; i < kept.size() && static_cast<int> (selected.size()) < maxPeaks; ++i)
        if (picked[i] == 0)
            selected.push_back (kept[i]);
}

namespace
{
// One pass over half the frame (offsets kBegin .. kEnd - 1 of it) for `group` peaks. About the centre c the sum of x[c + k] e^(-j w k)
// folds into sum (x[c + k] + x[c - k]) cos (w k) - j (x[c + k] - x[c - k]) sin (w k): each peak's
// phasor turns half as many times as over the whole frame (and drifts half as far). The peaks sit
// side by side in vector registers (`lanes` doubles each): every lane does exactly the scalar
// arithmetic of its own peak, so the grouping never changes a result, but the state stays in
// registers instead of going through memory at every step.
template <int lanes> struct DoubleLanes;
template <> struct DoubleLanes<2> { typedef double type __attribute__ ((vector_size (16))); };
template <> struct DoubleLanes<4> { typedef double type __attribute__ ((vector_size (32))); };

// Takes the phasors, their steps and the running sums from the arrays and writes phasors and sums
// back at the end, so consecutive calls over adjoining ranges continue as one pass.
template <int lanes, int group>
__attribute__ ((always_inline)) inline void measureTogether (const float* windowed, int halfFrame, int kBegin, int kEnd, double* pRe, double* pIm, const double* sRe,
                             const double* sIm, double* sumRe, double* sumIm) noexcept
{
    static_assert (group % lanes == 0, "whole vectors of peaks");
    using Lanes = typename DoubleLanes<lanes>::type;
    static_assert (sizeof (Lanes) == lanes * sizeof (double), "a vector of doubles");
    constexpr int n = group / lanes;
    constexpr size_t bytes = sizeof (Lanes);

    Lanes pr[n], pi[n], sr[n], si[n], ar[n], ai[n];
    for (int v = 0; v < n; ++v)
    {
        // Copied with memcpy because the callers' double arrays need not have the alignment of a
        // vector type.
        std::memcpy (&pr[v], pRe + v * lanes, bytes);
        std::memcpy (&pi[v], pIm + v * lanes, bytes);
        std::memcpy (&sr[v], sRe + v * lanes, bytes);
        std::memcpy (&si[v], sIm + v * lanes, bytes);
        std::memcpy (&ar[v], sumRe + v * lanes, bytes);
        std::memcpy (&ai[v], sumIm + v * lanes, bytes);
    }

    // Offsets from 1 to halfFrame - 1 stay inside the frame on both sides. The centre and the
    // first sample have no partner and are added by the caller.
    const float* centre = windowed + halfFrame;
    for (int k = kBegin; k < kEnd; ++k)
    {
        const double after = centre[k], before = centre[-k];
        const double e = after + before, o = after - before;
        for (int v = 0; v < n; ++v)
        {
            ar[v] += e * pr[v];
            ai[v] += o * pi[v];
            // Turns the phasor by one sample. re is held back because the following line still
            // needs the old pr.
            const Lanes re = pr[v] * sr[v] - pi[v] * si[v];
            pi[v] = pr[v] * si[v] + pi[v] * sr[v];
            pr[v] = re;
        }
    }

    for (int v = 0; v < n; ++v)
    {
        std::memcpy (pRe + v * lanes, &pr[v], bytes);
        std::memcpy (pIm + v * lanes, &pi[v], bytes);
        std::memcpy (sumRe + v * lanes, &ar[v], bytes);
        std::memcpy (sumIm + v * lanes, &ai[v], bytes);
    }
}

// Each step waits for the phasor's last rotation: eight independent peaks per pass keep 256-bit
// registers busy where four leave them waiting. Not with fused multiply-adds, which round
// differently: every peak's arithmetic stays the same on every CPU. Kept out of inter-procedural
// analysis: with it, this compiler (GCC 12) dropped the call of a pass over part of the frame.
#if defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__) && ! defined(SORBEL_SANITIZER_BUILD)
 #define SORBEL_EIGHT_PEAK_PASS 1
__attribute__ ((target ("avx"), noipa)) void measureEight (const float* windowed, int halfFrame, int kBegin, int kEnd,
                                                    double* pRe, double* pIm, const double* sRe, const double* sIm,
                                                    double* sumRe, double* sumIm) noexcept
{
    measureTogether<4, 8> (windowed, halfFrame, kBegin, kEnd, pRe, pIm, sRe, sIm, sumRe, sumIm);
}

// Has to be asked before measureEight is called: that function is compiled to AVX instructions,
// which a processor without them cannot execute.
bool eightPeakPasses() noexcept
{
    return sorbel::processorHasAvx();
}
#endif
} // namespace

int PartialAnalyzer::measurePeaks() noexcept
{
    // An exact DFT at each peak's own frequency, centred on the frame; four or eight peaks share
    // one pass over the folded frame, which is taken a stretch of samples at a time.
    const int count = static_cast<int> (selected.size());
    const int half = frameSize / 2;
    // The pass's state lives in locals, as in one uninterrupted pass (members would be reloaded
    // at every step for fear of aliasing); it is kept between slices.
    double pRe[8], pIm[8], sRe[8], sIm[8], sumRe[8], sumIm[8];
    double* const rows[6] = { pRe, pIm, sRe, sIm, sumRe, sumIm };
    for (int r = 0; r < 6; ++r)
        std::copy (measureState[r], measureState[r] + 8, rows[r]);

    const int firstPeak = stepIndex;
    int work = 0;

    if (measureK == 0)
    {
        // Chosen as a group begins and kept in a member, so a group resumed in a later slice goes
        // on with the same width.
        measurePerPass = 4;
#if SORBEL_EIGHT_PEAK_PASS
        if (eightPeakPasses())
            measurePerPass = 8;
#endif
        const double middle = windowed[(size_t) half], first = windowed[0];
        const int group = juce::jmin (measurePerPass, count - firstPeak);
        // Lanes without a peak keep a zero phasor and so add nothing when fewer peaks than lanes
        // remain.
        for (auto* row : rows)
            std::fill (row, row + 8, 0.0);

        for (int g = 0; g < group; ++g)
        {
            const double omega = twoPi * selected[(size_t) (firstPeak + g)].frequencyHz / sampleRate;
            sRe[g] = std::cos (omega);
            sIm[g] = -std::sin (omega);
            // The pass begins at offset 1, so the phasor starts already turned by one step.
            pRe[g] = sRe[g];
            pIm[g] = sIm[g];
            // The centre sample, and the first, which has no partner at the other end.
            sumRe[g] = middle + first * std::cos (omega * half);
            // The first sample sits at offset -half, where e^(-j w k) has the imaginary part + sin
            // (w half).
            sumIm[g] = first * std::sin (omega * half);
        }
        measureK = 1;
        work += 2;
    }

    // For a frame of 2048, half is 1024 and the slices cover offsets 1 to 256, 257 to 512, 513 to
    // 768 and 769 to 1023.
    const int kEnd = juce::jmin (half, measureK + measureSliceSamples);
#if SORBEL_EIGHT_PEAK_PASS
    if (measurePerPass == 8)
        measureEight (windowed.data(), half, measureK, kEnd, pRe, pIm, sRe, sIm, sumRe, sumIm);
    else
#endif
        measureTogether<2, 4> (windowed.data(), half, measureK, kEnd, pRe, pIm, sRe, sIm, sumRe, sumIm);
    work += (kEnd - measureK) / 24;   // four or eight peaks a pass, in vector registers
    measureK = kEnd;

    if (measureK < half)
    {
        for (int r = 0; r < 6; ++r)
            std::copy (rows[r], rows[r] + 8, measureState[r]);
        return work;
    }

    const int group = juce::jmin (measurePerPass, count - firstPeak);
    for (int g = 0; g < group; ++g)
    {
        auto& peak = selected[(size_t) (firstPeak + g)];
        // Undoes the window's gain: a lone sine of amplitude A and phase p comes out as about A
        // e^(jp), the form the correction steps work on.
        const auto z = std::complex<double> (sumRe[g], sumIm[g]) * (2.0 / windowSum);
        measured[(size_t) (firstPeak + g)] = z;
        peak.amplitude = static_cast<float> (std::abs (z));
        peak.phase = static_cast<float> (std::atan2 (z.imag(), z.real()));
    }

    // May run past count in the last group, which the test below allows for.
    stepIndex += measurePerPass;
    measureK = 0;
    if (stepIndex >= count)
    {
        step = Step::kernels;
        stepIndex = 0;
    }
    return work + 1;
}

// Tabulates how strongly each peak leaks into the measurement at each other peak: kernelDifference
// for the partial itself, kernelSum for its mirror image at negative frequency. The rows are
// packed with stride p, the present number of peaks, and sweepCorrections must index them the same
// way.
int PartialAnalyzer::computeKernels() noexcept
{
    const int p = static_cast<int> (selected.size());
    const bool mirror = sincSymmetric && ! computeFullKernels();
    // Turns Hz into frame bins: with 2048 samples at 48 kHz, a distance of 23.4375 Hz becomes 1.
    const double scale = frameSize / sampleRate;

    int pairs = 0;
    int a = stepIndex;
    // The limit is tested between rows only, so a row is never split and stepIndex can simply
    // count rows.
    for (; a < p && pairs < kernelSlicePairs; ++a)
    {
        const double fa = selected[(size_t) a].frequencyHz;
        // Exchanging a and b only changes the sign of the difference, so with a symmetric sinc the
        // row can start at the diagonal and fill both halves.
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
            ++pairs;
        }
    }

    stepIndex = a;
    if (stepIndex >= p)
    {
        // The measured values serve as the first guess for the sweeps.
        for (int c = 0; c < p; ++c)
            corrected[(size_t) c] = measured[(size_t) c];
        step = Step::sweeps;
        stepIndex = 0;
    }
    return 1 + pairs / 8;
}

// Solves for the amplitudes that would produce the measured values together: each peak is its own
// measurement minus what the others leak into it.
int PartialAnalyzer::sweepCorrections() noexcept
{
    // Gauss-Seidel sweeps; stepIndex counts rows over all sweeps.
    const int p = static_cast<int> (selected.size());
    const int rows = gaussSeidelSweeps * p;
    const int end = juce::jmin (rows, stepIndex + sweepSliceRows);

    for (int row = stepIndex; row < end; ++row)
    {
        // With 40 peaks there are 120 rows in all, and row 45 is peak 5 in the second sweep.
        const int a = row % p;
        std::complex<double> z = measured[(size_t) a];
        const double* kd = kernelDifference.data() + a * p;
        const double* ks = kernelSum.data() + a * p;
        for (int b = 0; b < p; ++b)
        {
            // A peak's effect on itself is hannKernel (0) = 1, the term being solved for, so it is
            // skipped. Its own mirror image is not, and is taken off with the value from the
            // previous sweep.
            if (b != a)
                z -= kd[b] * corrected[(size_t) b];
            z -= ks[b] * std::conj (corrected[(size_t) b]);
        }
        // Written in place, so later rows of the same sweep already use the improved value. The
        // order of rows thus affects the result.
        corrected[(size_t) a] = z;
    }

    const int work = 1 + (end - stepIndex) * p / 48;
    stepIndex = end;
    if (stepIndex < rows)
        return work;

    // Only level and phase are replaced; the frequencies stay as pickPeaks interpolated them.
    for (int a = 0; a < p; ++a)
    {
        const auto z = corrected[(size_t) a];
        selected[(size_t) a].amplitude = static_cast<float> (std::abs (z));
        selected[(size_t) a].phase = static_cast<float> (std::atan2 (z.imag(), z.real()));
    }
    step = Step::trackCandidates;
    stepIndex = 0;
    return work + p / 8;
}

// Lists every pairing of a track with a peak within half a semitone, with a cost for trackPeaks to
// sort by. A track or peak may appear in several pairs.
int PartialAnalyzer::collectMatches() noexcept
{
    const int numTracks = static_cast<int> (tracks.size());
    const int numPeaks = static_cast<int> (selected.size());
    constexpr double halfSemitoneOctaves = 1.0 / 24.0;

    if (stepIndex == 0)
        candidates.clear();

    const int end = juce::jmin (numTracks, stepIndex + matchSliceTracks);
    for (int t = stepIndex; t < end; ++t)
    {
        const auto& track = tracks[(size_t) t];
        for (int p = 0; p < numPeaks; ++p)
        {
            const auto& peak = selected[(size_t) p];
            // Ratios well outside half a semitone (2^(1/24) = 1.0293) need no logarithm to be
            // turned away; the rest are measured as ever.
            const float ratio = std::max (peak.frequencyHz, 1.0f) / std::max (track.frequencyHz, 1.0f);
            if (ratio > 1.04f || ratio < 0.96f)
                continue;
            const double d = std::abs (std::log2 (ratio));
            if (d > halfSemitoneOctaves)
                continue;
            // The change is relative to the track's level; the small floor avoids a division by 0.
            const double change = std::abs (peak.amplitude - track.amplitude) / std::max (track.amplitude, 1.0e-9f);
            // Each part of the cost reaches at most 1: pitch at half a semitone, level at five
            // times the track's amplitude. A quarter semitone with a doubled level costs 0.5 +
            // 0.25 = 0.75. The capacity test keeps push_back from allocating.
            if (candidates.size() < candidates.capacity())
                candidates.push_back ({ static_cast<float> (24.0 * d + 0.25 * std::min (4.0, change)), t, p });
        }
    }

    const int work = 1 + (end - stepIndex) * numPeaks / 50;
    stepIndex = end;
    if (stepIndex >= numTracks)
        step = Step::track;
    return work;
}

// Pairs tracks and peaks greedily, cheapest first, and builds the next list from three groups:
// matched tracks, tracks carried over a gap, and new ones.
void PartialAnalyzer::trackPeaks() noexcept
{
    const int numTracks = static_cast<int> (tracks.size());
    const int numPeaks = static_cast<int> (selected.size());

    std::sort (candidates.begin(), candidates.end(),
               [] (const MatchCandidate& a, const MatchCandidate& b) { return a.cost < b.cost; });
    std::fill (trackMatch.begin(), trackMatch.begin() + numTracks, -1);
    std::fill (peakMatch.begin(), peakMatch.begin() + numPeaks, -1);
    nextTracks.clear();

    for (const auto& candidate : candidates)
    {
        // A cheaper pair has already taken the track or the peak, so this one is passed over.
        if (trackMatch[(size_t) candidate.track] >= 0 || peakMatch[(size_t) candidate.peak] >= 0)
            continue;
        trackMatch[(size_t) candidate.track] = candidate.peak;
        peakMatch[(size_t) candidate.peak] = candidate.track;

        const auto& track = tracks[(size_t) candidate.track];
        const auto& peak = selected[(size_t) candidate.peak];
        // A match takes all its values from the peak, keeps the id, adds one to the age and clears
        // the missed count.
        nextTracks.push_back ({ track.id, peak.frequencyHz, peak.amplitude, peak.phase, track.age + 1, 0 });
    }

    // A track that missed once is carried at half its level, its phase run on by one hop.
    for (int t = 0; t < numTracks; ++t)
    {
        const auto& track = tracks[(size_t) t];
        // A track that had already missed once and finds no peak again is left out here, which
        // ends it. A carried track can still be matched in the next frame and then keeps its id.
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
        // Peaks without a track start one of their own at age 0, under an id not used since the
        // last reset.
        nextTracks.push_back ({ nextId++, peak.frequencyHz, peak.amplitude, peak.phase, 0, 0 });
    }

    // The old list becomes the scratch space of the next frame, so both keep their reserved
    // storage.
    std::swap (tracks, nextTracks);
}
} // namespace sorbel
