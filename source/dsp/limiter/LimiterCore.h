#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include "dsp/common/PolyphaseIirUpsampler.h"
#include "dsp/limiter/HalfBandOversampler.h"
#include "dsp/limiter/LimiterModeProfile.h"
#include "dsp/limiter/LimiterRings.h"

/*  Look-ahead limiter core at the end of the mastering chain.

    The processor runs one for every limiter mode but SMOOTH; the smooth engine owns another as
    its final peak stage. Per block: input stage (image pre-stage, input gain, inter-sample-peak
    detection at 2^n x fs); in runs of up to 256 samples, first the look-ahead delay lines, a
    band-split level detector and the loudness/transient analysis, which depend on the input
    alone, then, a detection run of up to 64 samples at a time, the gain computer (each
    sample's look-ahead window minimum and two-stage attack/release smoothing, kept in
    registers over the run), a peak window over the recorded peaks, and the output mix against
    the aligned dry input by the enable ramp; then a 2x oversampled clip/density/saturation post stage with a safety
    limit, and a 32-phase true-peak governor with 170 samples of delay, whose estimator sees the
    whole band up to 0.49 x fs, so that it needs no filter in the audio path: below the ceiling
    the core is a pure delay. Owners write the
    settings below directly and call updateCoefficients() after a change of a time constant;
    the output is delayed by lookAheadSamples + oversamplerLatency + governorLatency.
*/
namespace sorbel
{
class LimiterCore
{
public:
    static constexpr int ringSize = 2048;
    static constexpr int targetRingSize = 8192;
    static constexpr int governorRingSize = 512;
    static constexpr int alignRingSize = 64;
    // The governor's true-peak estimator: a half-band FIR with governorHalfTaps taps on each side
    // doubles the rate (flat to 0.49 x fs), a short windowed sinc then gives 16 phases of each
    // doubled-rate interval. Its estimates reach governorEstimateLag samples behind the newest
    // input; the governor looks 40 samples further ahead and 8 back.
    static constexpr int governorHalfTaps = 128;
    static constexpr int governorFineTaps = 8;
    static constexpr int governorFinePhases = 16;
    static constexpr int governorEstimateLag = governorHalfTaps + 2;
    static constexpr int governorDelay = governorEstimateLag + 40;
    static constexpr int maxPeakWindow = 511;
    static constexpr int maxOversamplingExponent = 4;   // largest detection factor: 2^4

    LimiterCore();

    /** Sizes the work buffers and oversamplers for the setup and resets all running state.
        Preparing thread, or the audio thread at an engine switch (allocates). */
    void prepare (const juce::dsp::ProcessSpec& setup);

    /** Clears the running state (envelopes, smoothed gains, rings) without re-preparing. */
    void reset() noexcept;

    /** Limits the first two channels in place, delayed by the core's latency. Blocks longer
        than the prepared maximum run in pieces. Audio thread. */
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    /** Recomputes the release-, impact- and rate-dependent coefficients; nothing happens while
        sampleRate <= 0. Audio thread (parameter sync) or preparing thread. */
    void updateCoefficients() noexcept;

    /** Switches inter-sample-peak detection to the oversampler for oversamplingExponent (none
        for 0; above maxOversamplingExponent the largest), from a clean state, and clears
        oversamplerDirty. prepare builds one oversampler for every factor, so for the prepared
        setup this only picks one; another channel count or block size builds them all anew,
        which allocates: preparing thread only. */
    void rebuildOversampler (const juce::dsp::ProcessSpec& setup);

    /** inputGain from a gain in dB; 0 at -100 dB and below. Any thread that owns the settings. */
    void setGainDb (float gainDb) noexcept;

    /** Stores impact (clamped to -1..1) and impact01; recomputes the coefficients on a change. */
    void setBipolarControl (float value) noexcept;

    /** lookAheadSamples + oversamplerLatency + governorLatency, in samples. Any thread. */
    int getLatencySamples() const noexcept;

    /** The rate-derived numbers of the last prepare (sample counts, one-pole poles and steps). */
    struct SetupNumbers
    {
        int lookAhead = 0, peakWindowLength = 0, boxSpan = 0, spanDelay = 0, window34ms = 0;
        float attackFloorPole = 0.0f, releaseStartPole = 0.0f, releaseFullPole = 0.0f;
        float outputSmoothStep = 0.0f, residueStep = 0.0f, governorReleaseStep = 0.0f, ratioStep = 0.0f;
    };

    /** What prepare and updateCoefficients derived from the rate. Thread that owns the core. */
    SetupNumbers getSetupNumbers() const noexcept;

    /** The stereo-link curve applied below full link (0.5 -> 0.4); 1 and above pass as 1. */
    static float mapStereoLink (float link) noexcept;

    // Settings written by the owners.
    int mode = 0;                    // profile row: 0 "-", 1 STANDARD, 2 PRESSURE, 3 SMOOTH, 4 CLEAN
    float inputGain = 1.0f;          // linear
    float ceilingDb = -0.3f;
    float ceiling = 1.0f;            // linear, derived from ceilingDb by the constructor and prepare
    float releaseMs = 60.0f;
    float sampleRate = 44100.0f;
    float stereoLink = 1.0f;         // 0..1
    float stereoRelease = 0.5f;      // 0..1
    float impact = 0.0f;             // -1..1
    float impact01 = 0.5f;           // (impact + 1) / 2
    int oversamplingExponent = 0;    // inter-sample-peak detection at 2^n x fs, 0 = off
    bool oversamplerDirty = false;
    bool enabled = true;

    // Derived state that owners read.
    int lookAheadSamples = 0;
    int oversamplerLatency = 0;
    int governorLatency = 0;
    bool governorEnabled = true;
    float averageGainDb = 0.0f;      // gain reduction of the last block, dB <= 0
    float enableRamp = 1.0f;         // crossfade weight between aligned dry and processed signal
    float drive = 1.0f;              // transient allowance gain of the current block

private:
    // What the detector and the analysis hand on to the gain computer and the output for one
    // sample. The analysis values are the ones after the sample's own update.
    struct SampleLevels
    {
        std::array<float, 2> x {};       // buffer samples after the input stage
        std::array<float, 2> key {};
        std::array<float, 2> peak {};
        std::array<float, 2> above {};   // magnitude above 160 Hz
        std::array<float, 2> band {};    // SMOOTH band magnitude
        float linkedKey = 0.0f;
        float largestKey = 0.0f;
        float overallPeak = 0.0f;
        float transient = 0.0f, bassAmount = 0.0f, lowRatio = 0.0f, highRatio = 0.0f;
        bool perChannel = false;
    };

    // The detection pass runs ahead of the gain loop by at most this many samples: far enough to
    // run its recursions in a tight loop, short enough that the rings it fills ahead never reach
    // what the gain loop still reads (see detectionRunLength).
    static constexpr int maxDetectionRun = 64;

    // The inter-sample-peak detection up-samples a block in pieces of this many samples.
    static constexpr int detectionPiece = 64;

    // Values fixed for one block (or one piece of an oversized block).
    struct BlockValues
    {
        int channels = 0;
        int numSamples = 0;
        LimiterModeProfile profile;
        bool image = false, standard = false, pressure = false, band = false, clean = false;
        float u = 0.5f;
        float mappedLink = 1.0f;
        bool detectionRan = false;
        float peakThresholdFactor = 1.0f;
        float attackPole = 0.0f;
        float stereoReleaseWeight = 0.0f;
        float stereoReleaseStep = 0.0f;       // how far the stereo release pulls toward the smaller gain per sample
        int window = 1;
        float linkReduction = 1.0f;
        float bandCutFactor = 1.0f, bandCutDb = 0.0f, lowCutFactor = 1.0f;
        float transientWeight = 0.0f, pressureShape = 0.0f;
        float rampStart = 1.0f;
        int peakHalfWidth = 8, narrowHalfWidth = 8;
        float narrowFactor = 0.99426f;
        float peakThreshold = 0.0f;
        float lift = 1.0f, extraLift = 1.0f;   // threshold lift and the openness's extra lift
        float releasePhaseSamples = 1.0f;     // length of the release phase
        float attack = 0.0f;                  // attack pole of the two-stage smoother
    };

    void processPiece (juce::AudioBuffer<float>& buffer, int start, int n, double& gainSumDb) noexcept;

    // Input stage and detection (LimiterCoreDetection.cpp).
    void beginBlock (juce::AudioBuffer<float>& buffer, int start, BlockValues& block) noexcept;
    void detectInterSamplePeaks (juce::AudioBuffer<float>& buffer, int start, BlockValues& block) noexcept;
    int detectionRunLength() const noexcept;
    void detectRun (const juce::AudioBuffer<float>& buffer, int start, int first, int count,
                    const BlockValues& block) noexcept;
    float bandKey (int firstBiquad, int stateChannel, float x, bool smoothBand, float& above, float& band,
                   bool updateRatios) noexcept;

    // Gain computer and smoothing (LimiterCoreGain.cpp).
    void computeBlockGainValues (BlockValues& block) noexcept;
    // The gains of the samples of a detection run (runGains, runSmallest), from its levels.
    void computeRunGains (int count, const BlockValues& block) noexcept;
    template <bool plain>
    inline __attribute__ ((always_inline)) void computeRunGainsWith (int count, const BlockValues& block) noexcept;

    // Peak window and output mix (LimiterCoreOutput.cpp).
    void computeBlockOutputValues (BlockValues& block) const noexcept;
    void preparePeakWeights (const BlockValues& block) noexcept;
    void recordWindowLines (std::int64_t s, int channels, const std::array<float, 3>& peaks,
                            const std::array<float, 3>& raw) noexcept;
    float peakWindowReduction (int line, float gain, const BlockValues& block) const noexcept;
    float narrowReduction (int line, float gain, const BlockValues& block) const noexcept;
    void writeOutputSample (juce::AudioBuffer<float>& buffer, int start, int i, const BlockValues& block,
                            const std::array<float, 2>& gains, const SampleLevels& levels,
                            const std::array<float, 2>& overallBounds) noexcept;

    // Post stage, safety limit and governor (LimiterCorePost.cpp).
    void runPostStage (juce::AudioBuffer<float>& buffer, int start, const BlockValues& block) noexcept;
    void runPostBandLoop (juce::dsp::AudioBlock<float>& up, const BlockValues& block) noexcept;
    void runSafetyLimitOnly (juce::AudioBuffer<float>& buffer, int start, const BlockValues& block) noexcept;
    void runGovernor (juce::AudioBuffer<float>& buffer, int start, const BlockValues& block) noexcept;
    void reportNonFinite (const char* stage, const float* samples, int n) const noexcept;

    void buildDetectionOversamplers (int channels, int maxBlock);
    void selectDetectionOversampler() noexcept;

    void designBiquads() noexcept;
    void designPeakWindowTables (double fs) noexcept;
    void designGovernorTable() noexcept;

    // Rings and delay lines.
    std::array<std::vector<float>, 2> wetLine, dryLine;
    int writeIndex = 0;
    std::int64_t sampleCounter = 0;
    // The levels the peak windows read, by ring slot: 0 the overall level, 1 and 2 the channels.
    // The raw lines hold the levels before the link and the discount; the local-maximum lines
    // hold a level where it is a local maximum of its neighbours, else 0. The first
    // windowMirrorLength slots are written again after the ring's end, so that any window is
    // one contiguous run; recentPeaks holds each line's two latest levels, which the local-maximum
    // test of the next sample needs.
    std::array<std::vector<float>, 3> localMaximumLine, rawLine;
    std::array<std::array<float, 2>, 3> recentPeaks {};
    int windowMirrorLength = 0;
    std::vector<float> peakWeights;   // table weight of each window offset -N..N
    int peakWeightsHalfWidth = -1;
    std::array<std::vector<float>, 2> needRing, targetRing, spanRing;
    std::array<SlidingMinimum, 2> needMinimum, targetMinimum;
    std::array<std::array<std::vector<float>, 3>, 2> boxRing;
    std::array<std::array<double, 3>, 2> boxSum {};
    int boxPosition = 0;
    std::array<std::array<float, alignRingSize>, 2> alignRing {};
    int alignIndex = 0;
    std::array<std::array<float, governorRingSize>, 2> governorHistory {};
    std::array<float, governorRingSize> governorPeakRing {}, governorRampRing {};
    int governorIndex = 0;
    float governorGain = 1.0f;
    std::array<std::array<float, governorRingSize>, 2> governorMidRing {};   // half-band midpoints by position
    std::array<std::vector<float>, 2> governorLines;      // input: 2 x halfTaps - 1 earlier samples, then the block
    std::array<std::vector<float>, 2> governorFineLines;  // the doubled-rate line the phases are read from
    std::vector<float> governorEstimates;                 // true-peak estimate per sample of the block
    std::vector<float> governorPeakLine;                  // 48 earlier estimates, then the block's

    // Work buffers, sized by prepare.
    juce::AudioBuffer<float> dryCopy, postCopy;
    std::vector<float> interSamplePeaks;
    std::array<SampleLevels, maxDetectionRun> runLevels {};   // the detection pass's results
    std::array<std::array<float, 2>, maxDetectionRun> runGains {};   // the gain computer's, per channel
    std::array<float, maxDetectionRun> runSmallest {};              // and the smaller before the stereo release
    std::array<std::vector<float>, 2> channelInterSamplePeaks;

    // Filters and tables.
    std::array<LimiterBiquad, 20> biquads;
    std::array<float, maxPeakWindow + 2> peakTableA {}, peakTableB {};
    int peakWindowLength = 8;
    alignas (64) std::array<float, governorHalfTaps> governorHalfBand {};   // tap k weighs x[m - k] + x[m + 1 + k]
    alignas (64) std::array<std::array<float, governorFinePhases>, governorFineTaps> governorFineTable {};   // tap-major
    std::unique_ptr<HalfBandOversampler> postOversampler;   // 2x post stage (JUCE's filters, block-wise)
    // One detection up-sampler per factor (JUCE's polyphase IIR stages), built by prepare so that a
    // quality change only picks another (index exponent - 1); detectionOversampler is the one in
    // use, detectionExponent its factor.
    std::array<PolyphaseIirUpsampler, maxOversamplingExponent> detectionOversamplers;
    PolyphaseIirUpsampler* detectionOversampler = nullptr;
    int detectionExponent = 0;
    int detectionChannels = 0, detectionBlock = 0;   // what the oversamplers were built for

    // Rate- and setting-dependent coefficients.
    float outputSmoothStep = 0.0f, attackFloorPole = 0.0f, residueStep = 0.0f, allpassCoefficient = 0.0f;
    float governorReleaseStep = 0.0f;
    int boxSpan = 32, spanDelay = 0;
    float releaseStartPole = 0.0f, releaseFullPole = 0.0f, releaseScaleFactor = 1.0f;
    float boxReleaseStep = 0.0f, pole25ms = 0.0f, step130Hz = 0.0f, envelopePole60ms = 0.0f;
    float step1p2ms = 0.0f, step4ms = 0.0f, step10ms = 0.0f, step15ms = 0.0f, step250ms = 0.0f;
    float step160Hz = 0.0f, ratioStep = 0.0f, boxFastStep = 0.0f;
    float opennessAttackStep = 0.0f, opennessReleaseStep = 0.0f;
    int window34ms = 1;

    // Running state.
    float lowRatio = 0.0f, highRatio = 0.0f;
    std::array<std::array<float, 4>, 2> allpassState {};
    float lowState1 = 0.0f, lowState2 = 0.0f, envelopeLow = 0.0f, envelopeFull = 0.0f;
    float fastPeak = 0.0f, average4ms = 0.0f, transient = 0.0f, bassAmount = 0.0f, openness = 0.0f;
    std::array<int, 2> releaseCounter {};
    std::array<float, 2> smoothA {}, smoothB {}, boxFast {};
    std::array<float, 2> lowPass1 {}, lowPass2 {};
    std::array<std::array<float, 2>, 2> highGainSmooth {}, channelGainSmooth {};
    float correlationState = 0.0f, depthHold = 0.0f, slowLevel = 0.0f, fastLevel = 0.0f, depthGain = 1.0f;
    float clipPreviousL = 0.0f, clipPreviousR = 0.0f;
    std::array<float, 2> residueLow {}, residueHigh {};
    // The gain computer at rest (windows at unity, release phases complete, a step that changed
    // nothing): while both targets stay at unity every sample gives steadyGains and steadySmallest.
    // Cleared at every block, so that new settings always meet a full step first.
    bool gainsSteady = false;
    std::array<float, 2> steadyGains { 1.0f, 1.0f };
    float steadySmallest = 1.0f;

    juce::dsp::ProcessSpec preparedSetup { 44100.0, 512, 2 };
    bool prepared = false;
};
} // namespace sorbel
