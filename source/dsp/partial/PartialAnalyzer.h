#pragma once

#include <complex>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <juce_dsp/juce_dsp.h>

/*  Partial analyser: the front end of every "partial" process (the resynthesis stage used by the
    EQ's partial models and the smooth limiter engine, and the width stage's partial widener).

    Mono samples go in through feed(). Every hop (a quarter frame) the last N samples are
    windowed (periodic Hann), zero-padded to 2N and transformed; spectral peaks are picked and
    interpolated, thinned by a masking rule, limited to maxPeaks with a per-octave quota, measured
    again exactly by a DFT at their own frequency, corrected for the leakage of their neighbours
    and their negative-frequency images, and finally matched to the tracks of the previous frame
    so that every partial keeps its id. Each finished frame goes to `frameCallback`, on the
    feeding thread, from inside feed().

    Deferred (prepared with queued frames): feed() only keeps each completed frame's samples,
    and the owner analyses them a slice at a time with advance() and hands them out with
    deliverOldest(), up to a hop later. A frame's analysis is the same arithmetic in the same
    order however it is sliced, so a deferred frame is the inline frame, bit for bit; an owner
    that delays its output by a hop can spread the one costly step of a hop over the blocks of
    the next.

    Nothing allocates once prepare() has run: every list (peaks, tracks, match candidates, the
    masking grid and the kernel matrices) is sized there for the largest frame the sizes allow.
*/
namespace sorbel
{
class PartialAnalyzer
{
public:
    /** One spectral peak before tracking. */
    struct Peak
    {
        float frequencyHz = 0.0f;
        float amplitude = 0.0f;   // linear peak amplitude, full scale 1
        float phase = 0.0f;       // radians
    };

    /** One tracked partial: amplitude * cos (2 pi frequencyHz (t - time) / sampleRate + phase)
        around the centre sample `time` of its frame. */
    struct Partial
    {
        std::int32_t id = 0;          // 0, 1, 2 ... in order of birth since the last reset
        float frequencyHz = 0.0f;
        float amplitude = 0.0f;       // linear peak amplitude
        float phase = 0.0f;           // cosine phase at the frame's centre sample, radians
        std::int32_t age = 0;         // frames matched in a row since birth (0 at birth)
        std::int32_t missed = 0;      // 1 when carried through one frame without a match
    };

    /** One analysis frame as delivered to the callback. */
    struct Frame
    {
        std::int64_t time = 0;        // centre sample, counted from the first sample after reset
        std::vector<Partial> partials;
    };

    PartialAnalyzer();
    ~PartialAnalyzer();

    /** Sizes everything for a rate, a frame length N (a power of two: 1024, 2048 or 4096) and a
        largest number of peaks per frame, then resets. With queuedFrames > 0 the analysis is
        deferred, and that many completed frames can wait for it. Allocates: never on the audio
        thread. */
    void prepare (double newSampleRate, int newFrameSize, int newMaxPeaks, int queuedFrames = 0);

    /** Work units (about a thousand instructions each) that the heaviest frame's analysis
        takes at N = 2048 and 64 peaks: what getExpectedFrameWork() starts from. */
    static constexpr int workPerFrame = 1950;

    /** Deferred only: the work units a frame's analysis is expected to take, for owners to pace
        advance() by: the heaviest recent frame's, eased down by an eighth of the difference for
        each lighter one, so that the analysis of a lighter programme still spreads over the whole
        hop. Held frames do not count. Starts at workPerFrame. The owner's thread. */
    int getExpectedFrameWork() const noexcept { return expectedWork; }

    /** Deferred only: completed frames not yet delivered. The owner's thread. */
    int getQueuedFrames() const noexcept { return queueCount; }

    /** Deferred only: the number of samples fed when the oldest queued frame completed. */
    std::int64_t getOldestQueuedEnd() const noexcept { return queue[(size_t) queueHead].end; }

    /** Deferred only: analyses queued frames, oldest first, until at least `work` units are
        done or nothing is left; returns the units done. The owner's thread. */
    int advance (int work) noexcept;

    /** Deferred only: finishes the oldest queued frame's analysis and hands the frame to
        `frameCallback`. The owner's thread. */
    void deliverOldest() noexcept;

    /** Appends samples; analyses a frame each time the frame buffer fills (once per hop after
        the first N samples) and calls the callback from here. The owner's thread. */
    void feed (const float* samples, int numSamples) noexcept;

    /** Empties the frame buffer, the sample count and the tracks; ids restart at 0. Leaves the
        callback, `freeze` and the sizes alone. The owner's thread. */
    void reset() noexcept;

    double getSampleRate() const noexcept { return sampleRate; }

    /** Called once per frame on the feeding thread; set once after prepare. */
    std::function<void (const Frame&)> frameCallback;

    /** Set by the owner before feed: while set, frames hold the current partials and only
        advance their phases. */
    bool freeze = false;

private:
    /** The steps of one frame's analysis, each taken in slices of bounded work. */
    enum class Step
    {
        idle, hold, transform, magnitudes, pick, sortPeaks, mask, select, measure, kernels, sweeps,
        trackCandidates, track, done
    };

    /** A frame completed in deferred mode: its samples, and its partials once analysed. */
    struct QueuedFrame
    {
        std::vector<float> samples;
        std::int64_t end = 0;
        bool frozen = false;
        bool analysed = false;
        Frame result;
    };

    void beginFrame (const float* frameSamples, bool frozen) noexcept;
    int runSlice() noexcept;
    void finishFrame() noexcept;
    void queueFrame() noexcept;

    int transformFrame() noexcept;
    int measureMagnitudes() noexcept;
    int pickPeaks() noexcept;
    int maskPeaks() noexcept;
    void selectPeaks() noexcept;
    int measurePeaks() noexcept;
    int computeKernels() noexcept;
    int sweepCorrections() noexcept;
    int collectMatches() noexcept;
    void trackPeaks() noexcept;
    void holdPartials() noexcept;

    double sampleRate = 48000.0;
    int frameSize = 0, hop = 0, fftSize = 0, fftOrder = 0, maxPeaks = 0;
    std::unique_ptr<juce::dsp::FFT> fft;
    std::vector<float> window;
    float windowSum = 1.0f;
    std::vector<float> input;
    int fill = 0;
    std::int64_t totalSamples = 0;
    std::vector<float> spectrum, windowed, magnitudes;
    bool sincSymmetric = false;

    std::vector<Peak> peaks, kept, selected;
    std::vector<unsigned char> picked;
    std::vector<int> bucketCounts, bucketEntries;
    int bucketCapacity = 0;
    std::vector<std::complex<double>> measured, corrected;
    std::vector<double> kernelDifference, kernelSum;

    struct MatchCandidate
    {
        float cost;
        int track, peak;
    };
    std::vector<MatchCandidate> candidates;
    std::vector<int> trackMatch, peakMatch;
    std::vector<Partial> tracks, nextTracks;
    std::int32_t nextId = 0;
    Frame current;

    // The frame being analysed and where its current step has got to.
    Step step = Step::idle;
    const float* frameSamples = nullptr;
    int stepIndex = 0;
    int measurePerPass = 4, measureK = 0;
    float strongest = 0.0f;
    double measureState[6][8] {};

    std::vector<QueuedFrame> queue;
    int queueHead = 0, queueCount = 0;
    int frameWork = 0, expectedWork = workPerFrame;
};

/** sin (pi x) / (pi x), and 1 when |x| < 1e-9. Any thread. */
double sincNormalized (double x) noexcept;

/** The normalised transform of a Hann window of N samples at a distance of x bins of an N-point
    transform (1 at 0, 0 beyond 400 bins). Any thread. */
double hannKernel (double x) noexcept;
} // namespace sorbel
