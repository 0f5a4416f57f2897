#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include "dsp/common/ParHelper.h"
#include "dsp/common/ParSplit.h"
#include "dsp/eq/EqBandSettings.h"
#include "dsp/eq/EqCutSettings.h"
#include "dsp/eq/EqFilterSections.h"
#include "dsp/eq/EqKernelConvolver.h"
#include "dsp/eq/EqResponseModel.h"
#include "dsp/partial/PartialEqStage.h"

/*  EQ stage of the mastering chain.

    Five parametric bands, a low cut and a high cut, thirteen models, optional 4x oversampling
    ("HQ"), per-band left/right or mid/side weighting and a listen band-pass. The parameter sync
    writes the settings below (targetBands, the cuts, the model and HQ requests); each block the
    stage takes them over (appliedBands), redesigns what changed, and runs:

      input -> cut filters (double, base rate)
            -> the model's work:
                 NATURAL / DIGITAL / AN SOFT / AN EDGE: base-rate band sections (double), then
                   steep and tilt cascades at 4x inside the oversampler (float), then the
                   analog colouring stage of the two AN models;
                 LINEAR: one 2048-tap linear-phase kernel, or a 2 x 2 kernel matrix when bands
                   are weighted (1024 samples of latency), each kernel convolved as a short
                   direct head and a partitioned FFT tail (EqKernelConvolver);
                 PARTIAL *: partial resynthesis units (frames 4096 / 2048 / 1024), the F models
                   split at 800 Hz between the finest and the fastest unit;
            -> output; beside it the listen band-pass fills listenOutput.

    Every design (band sections, steep cascades, cut filters, listen band-pass, linear-phase
    kernels) works on plain values and preallocated arrays, so it may run on the audio thread.
    The response functions (magnitude, curve signature, partial peaks) read the settings without
    locks from any thread for drawing.

    Sequencing of a block (EqSequencing.cpp):
      - band settings glide toward the synced targets with a 35 ms time constant, at most one
        redesign per block; a band that changes its structure (on/off, type, mid/side) in the IIR
        models cannot glide, so it waits for a fade: one block fades out, the change is taken
        at its end, the next block fades in. Model and HQ changes take the same two blocks, and
        a model change then also holds the output silent for the new model's latency (plus
        40 ms for the partial models) and raises it smoothly over at least 60 ms, so nothing
        the new model produces before it is settled is heard.
      - the power switch crossfades over 10 ms to the input delayed by the model's latency, so
        the latency never changes with the switch; once fully switched off the stage passes the
        delayed input only and clears every state once, so that coming back replays nothing.
        Coming back, the dry signal is kept until the cleared path has filled its latency, and
        only then does the crossfade start.
      - the partial models hand channel 1 to the helper thread "SORBEL eq helper" (the EQ owns
        it; the smooth limiter engine borrows it) while this thread does channel 0.
*/
namespace sorbel
{
class EqStage
{
public:
    static constexpr int numBands = 5;
    static constexpr int noListenBand = -1;
    static constexpr int lowCutListenBand = -2;
    static constexpr int highCutListenBand = -3;
    static constexpr int numModels = 13;
    static constexpr int linearModel = 4;
    static constexpr int linearKernelSize = 2048;
    static constexpr int linearLatency = 1024;
    /** Where a LINEAR block starts in its channel's history array after the history moved down:
        the reach of EqKernelConvolver rounded up to four floats. */
    static constexpr int linearHistoryFront = (EqKernelConvolver::historyReach + 3) / 4 * 4;
    static constexpr int splitTapCount = 511;
    static constexpr int splitDelaySamples = 255;
    static constexpr int maxSteepSections = 12;
    static constexpr int maxCutSections = 11;
    static constexpr int maxBandChannels = 8;
    static constexpr int maxDryDelay = 4096;

    EqStage();

    /** Stops the helper thread before anything it could touch goes away. */
    ~EqStage();

    /** Sizes buffers and prepares every model for the setup. Message or audio thread, never
        during process(); allocates. */
    void prepare (const juce::dsp::ProcessSpec& setup);

    /** Clears the processing state of every model and the dry path, and ends any fade or mute:
        the next block starts as after a fresh start. Audio thread (the processor calls it when
        the module comes back after it stopped running). */
    void reset() noexcept;

    /** Clears the processing state of every model. Audio thread. */
    void resetAll() noexcept;

    /** Processes the block in place: glides, fades, the model's work, the power crossfade.
        Blocks longer than the prepared maximum are taken in pieces of that size. Audio thread. */
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    /** Moves appliedBands and appliedWeights one block's worth (35 ms time constant) toward the
        targets and redesigns at most once; holds structural band changes for a fade in the IIR
        models. process() calls it; audio thread. */
    void smoothBandParameters() noexcept;

    /** Whether the helper thread may take channel 1 of the partial models; on: starts the helper
        (once prepared), off: stops it. Message thread. */
    void setParallelMode (bool on);

    /** The helper thread, for the processor to share with the smooth limiter engine. */
    sorbel::ParHelper& getHelper() noexcept { return helper; }

    /** The EQ's side of the hand-off ("eq"): its enabled flag and statistics, for reports. */
    const sorbel::ParSplit& getParSplit() const noexcept { return parSplit; }

    /** Latency of the current model in samples. Any thread. */
    int getLatencySamples() const noexcept;

    /** The latency getLatencySamples() will report once the stage runs this model with HQ on or
        off and with or without an enabled steep band, before it has taken them over: the
        processor tells the host at once. Any thread; allocates nothing. */
    int getLatencySamplesFor (int modelIndex, bool hq, bool steepBandEnabled) const noexcept;

    /** The latency of a model whose latency is its own (LINEAR and the partial models), whatever
        HQ and the bands; -1 for the IIR models, whose latency is the oversampler's when HQ or an
        enabled steep band runs it. Any thread. */
    static int fixedModelLatency (int modelIndex) noexcept;

    /** Some applied band is enabled with |target weight| > 0.001 and weights mid/side. Any thread. */
    bool hasMidSideWeightedBand() const noexcept;

    /** Some applied band is enabled with a steep type (they run inside the oversampler). */
    bool needsOversampledBands() const noexcept;

    /** Some applied band is enabled with |applied weight| > 1e-4. */
    bool hasWeightedBand() const noexcept;

    /** Stores a band's weight (-1 .. 1) and its mid/side flag. Any thread: the parameter
        listener calls it at once, the parameter sync on the audio thread. */
    void setBandWeight (int band, float weight, bool midSide) noexcept;

    /** Stores a band's settings unless nothing moved beyond 0.5 Hz / 0.001 dB / 0.001 Q; the
        first sync of a band is applied at once. Audio thread (parameter sync). */
    void setBand (int band, float frequencyHz, float gainDb, float q, bool enabled, int type) noexcept;

    /** Stores and designs a cut filter (slope in dB per octave); ignored before the first
        prepare. Audio thread (parameter sync). */
    void setCutFilter (bool isLowCut, float frequencyHz, int slopeDbPerOct, bool enabled) noexcept;

    /** Asks for a model change, applied at the next block boundary. Audio thread. */
    void requestModel (int newModel) noexcept;

    /** Asks for HQ (4x oversampling) on or off, applied at the next block boundary. Audio thread. */
    void requestHq (bool on) noexcept;

    /** Redesigns the fifteen base-rate slots and every band's steep sections from appliedBands
        and appliedWeights, and marks the linear-phase kernel for redesign; ignored for a rate
        <= 0. Audio thread; allocates nothing. */
    void updateBandFilters (double rate) noexcept;

    /** Clears one band's filter states; bands outside 0..4 are ignored. Audio thread. */
    void resetBandState (int band) noexcept;

    /** Moves the listen band-pass to frequencyHz at once; ignored before prepare. Audio thread. */
    void setListenFrequency (float frequencyHz) noexcept;

    /** Points the listen band at frequencyHz; jumps there while the listen path is not running,
        else the listen band glides. Audio thread (setters and parameter sync). */
    void setListenTarget (float frequencyHz, bool wide, bool cut) noexcept;

    //==============================================================================================
    // Filter design: pure functions of a band's settings and a rate (EqFilterDesign.cpp).

    /** 10^(dB/20), and 0 at or below -100 dB. */
    static double gainFactor (double gainDb) noexcept;

    /** The tilt's gain scale K for a q (1 at q 10, 3 at q 0.1). */
    static double tiltGainScale (float q) noexcept;

    /** The base-rate section of a band for a model (Q shaped by gain except in DIGITAL and
        LINEAR); a steep band's section is neutral. Any thread. */
    static EqSection designBandCoefficients (const EqBandSettings& band, double sampleRate, int model) noexcept;

    /** Appends a steep band's sections (lower edge, then upper edge) designed at `rate` with the
        band's own gain; nothing for other types. Any thread. */
    static void buildSteepSectionList (double rate, const EqBandSettings& band, EqSectionList& out) noexcept;

    /** The steep design of one band with gain gainDb at `rate` into two banks (the upper one is
        used by the peak cascades only). Any thread. */
    static void designSteepBanks (double rate, const EqBandSettings& band, float gainDb,
                                  EqSection* lower, int& lowerCount, EqSection* upper, int& upperCount) noexcept;

    /** Number of second-order sections and whether a first-order one is added for a cut slope. */
    static void cutSectionsForSlope (int slopeDbPerOct, int& secondOrder, bool& firstOrder) noexcept;

    /** The matched second-order section shared by every section of a cut (high-pass for the low
        cut) and its first-order section. Any thread. */
    static EqSection designCutSection (bool highPass, float frequencyHz, double sampleRate) noexcept;
    static EqSection designCutFirstOrder (bool highPass, float frequencyHz, double sampleRate) noexcept;

    /** The 511-tap 800 Hz low-pass of the fusion models, normalised to unity at DC. Any thread. */
    static void designSplitFilter (double sampleRate, float* taps) noexcept;

    /** Designs band's steep sections at 4x the rate into the section banks and sets its counts.
        Audio thread. */
    void designSteepSections (int band, double rate) noexcept;

    //==============================================================================================
    // Response and display functions (EqResponse.cpp). Any thread, no locks, no allocation.

    /** A snapshot of the settings: the target band records for display, else the applied ones. */
    void makeResponseModel (EqResponseModel& out, bool forDisplay) const noexcept;

    /** Level in dB (floored at -100) of the EQ at each frequency, for one channel view. */
    void computeResponseDb (const float* frequenciesHz, float* outDb, int count, double rate,
                            bool includeCuts, int channelView) const noexcept;

    /** computeResponseDb on a snapshot taken earlier (by makeResponseModel, possibly on another
        thread and handed over whole). Any thread, no locks, no allocation. */
    static void computeResponseDb (const EqResponseModel& snapshot, const float* frequenciesHz, float* outDb, int count,
                                   double rate, bool includeCuts, int channelView) noexcept;

    /** computeResponseDb for one frequency, without cuts, weights ignored. */
    float getResponseDbAt (float frequencyHz, double rate) const noexcept;

    /** Changes whenever anything that shapes the drawn curve changes (not HQ, not listen). */
    std::uint64_t getCurveSignature() const noexcept;

    /** The partials of the current PARTIAL model's unit(s); false when none could be read. */
    bool readPartialPeaks (PartialPeakList& out) const noexcept;

    //==============================================================================================
    // Settings written by the parameter sync and the setters.
    EqCutSettings lowCut, highCut;
    std::array<EqBandSettings, numBands> targetBands;
    std::array<bool, numBands> bandSynced {};
    std::array<std::atomic<float>, numBands> targetWeights;
    std::atomic<std::uint32_t> targetMidSideMask { 0 };  // bit k: band k weights mid/side
    bool power = true;
    int model = 0;
    int pendingModel = 0;
    bool modelChangePending = false;
    bool hqPending = false;
    bool hqChangePending = false;
    bool hqActive = false;
    bool listenOn = false;
    std::atomic<int> threadSetting { 0 };  // 0 auto, 1 on, 2 off; the message thread writes it
    std::atomic<bool> useHelper { true };  // the partial models may post to the helper thread

    // Processing state.
    std::array<EqBandSettings, numBands> appliedBands;
    std::array<float, numBands> appliedWeights {};
    std::array<std::atomic<bool>, numBands> appliedMidSide;
    std::atomic<bool> bandsChanged { false };
    std::atomic<bool> forceBandUpdate { false };
    bool firstBlockAfterPrepare = false;
    bool redesignPending = false;  // the linear-phase kernel must be redesigned
    std::uint32_t bandDesignCount = 0;  // designs by updateBandFilters since construction

    // Fades around structural, model and HQ changes, and the mute after a model change.
    bool structuralFadePending = false;  // the smoothing holds a structural change for a fade
    bool structuralFadeRunning = false;  // the running fade-out releases one
    bool structuralFadeDone = false;     // released: the next smoothing takes it at once
    int fadeState = 0;                   // 0 none, 1 fading out, 2 fading in
    int muteStart = 0, muteLength = 0, mutePosition = 0;
    bool skipMuteOnce = false;

    // Power crossfade against the input delayed by the path's latency.
    float mix = 1.0f;  // share of the processed signal, 0 .. 1
    bool bypassResetDone = false;
    int cleanStartRemaining = 0;  // samples the processed path still needs after a clear before it is heard
    double sampleRate = 0.0;
    int maxBlockSize = 0;
    int numChannels = 0;
    int lastBlockSize = 512;
    bool prepared = false;

    int lowCutSections = 0, highCutSections = 0;
    bool lowCutFirstOrder = false, highCutFirstOrder = false;

    // Listen band.
    int listenBand = noListenBand;
    float listenFrequencyTarget = 1000.0f;
    float listenFrequency = 1000.0f;
    float lastCutFrequency = 0.0f;
    bool wideListen = false;
    bool cutListen = false;
    bool listenActive = false;
    int sectionsInUse = 2;
    float previousListenGain = 1.0f;
    juce::AudioBuffer<float> listenOutput;
    bool listenOutputValid = false;

    // Partial models: analysis frames of 4096, 2048 and 1024 samples.
    PartialEqStage unitS1, unitS2, unitS3;

private:
    // Steep cascades of one band: shared banks (one state per channel 0 and 1) and the weighted
    // banks of the first and second channel (one state each).
    struct SteepBank
    {
        std::array<EqSteepSection, maxSteepSections> sections {};
        std::array<std::array<EqSteepState, maxSteepSections>, 2> state {};

        void reset() noexcept;
        void flush (double threshold) noexcept;
    };

    struct SteepBand
    {
        SteepBank sharedLower, sharedUpper;
        SteepBank firstLower, firstUpper, secondLower, secondUpper;
        int lowerCount = 0, upperCount = 0;
        bool weightedDesigned = false;
        bool weightedActive = false;
    };

    // A cut filter's sections and its per-channel memory.
    struct CutFilter
    {
        EqSection section, firstOrder;
        std::vector<std::array<EqSectionState, maxCutSections + 1>> state;  // per channel
        void reset() noexcept;
    };

    bool targetsDifferFromApplied() const noexcept;
    void applyModelChange() noexcept;
    void applyPendingChangesAtOnce() noexcept;

    // Block sequencing (EqSequencing.cpp).
    void processBlock (float* const* channels, int channelCount, int n) noexcept;
    int processModel (float* const* channels, int channelCount, int n) noexcept;
    // Writes the blocks into the dry ring; with `heard`, replaces them by the blocks `latency`
    // samples back, which only the power's crossfade and the switched-off path read. Without
    // `heard` the ring may fall behind instead (see dryRingBehind), by at most `latency`.
    void delayDry (int latency, float* const* blocks, int channelCount, int n, bool heard) noexcept;
    // Whether the block's input, n samples on channelCount channels, reaches the linear history
    // unchanged on every channel of the dry ring (no cut filters it first).
    bool dryInputReachesLinearHistory (int channelCount, int n) const noexcept;
    // Fills the samples the ring fell behind by from the linear history; at the start of a block,
    // or before the history is cleared.
    void catchUpDryRing() noexcept;
    void applyFades (float* const* channels, int channelCount, int n) noexcept;
    void applyModelMute (float* const* channels, int channelCount, int n) noexcept;
    void applyPowerCrossfade (float* const* channels, int channelCount, int n) noexcept;
    int cleanStartSamples() const noexcept;

    // Band processing (EqBandProcessing.cpp).
    void designCutFilter (bool isLowCut) noexcept;
    void processCuts (float* const* channels, int channelCount, int n) noexcept;
    bool cutsIdle() const noexcept;
    void processBaseRateBands (float* const* channels, int channelCount, int n) noexcept;
    void processOversampled (float* const* channels, int channelCount, int n) noexcept;
    void processSteepBands (juce::dsp::AudioBlock<float>& block) noexcept;
    void processAnalogStage (float* const* channels, int channelCount, int n) noexcept;
    bool usesOversampler() const noexcept;
    void resetSteepBand (int band, bool includingShared) noexcept;

    // Linear phase (EqLinearPhase.cpp).
    void prepareLinearPhase();
    void designLinearPhase() noexcept;
    void processLinearPhase (float* const* channels, int channelCount, int n) noexcept;
    void keepLinearHistory (const float* const* channels, int channelCount, int n) noexcept;
    void inverseToKernel (const float* binMagnitudes, float* windowedOut) noexcept;

    // Partial models (EqPartialModels.cpp).
    void preparePartialModels();
    void processPartialModels (float* const* channels, int channelCount, int n) noexcept;
    PartialEqStage& unitOfModel (int m) noexcept;
    void splitChannel (int channel, const float* in, float* low, float* high, int n) noexcept;
    void splitChannelsParallel (float* const* channels, float* const* lows, float* const* highs, int used, int n) noexcept;
    void runUnitsParallel (PartialEqStage& first, float* const* firstChannels,
                           PartialEqStage* second, float* const* secondChannels, int used, int n) noexcept;
    static void runSplitJob (void* stage);
    static void runUnitJob (void* stage);
    void configureHelper();

    // Listen band (EqListenBand.cpp).
    void prepareListen();
    void copyListenInput (const float* const* channels, int channelCount, int n) noexcept;
    void processListen (const float* const* channels, int channelCount, int n) noexcept;
    float listenGainFor (float frequencyHz) const noexcept;

    // Base-rate bands: slot k band k, 5 + k its first-channel version, 10 + k its second.
    std::array<EqSection, 3 * numBands> slots {};
    std::array<std::array<EqSectionState, maxBandChannels>, numBands> bandState {};
    std::array<SteepBand, numBands> steep {};
    std::vector<double> doubleWork;  // maxBandChannels x maxBlockSize

    CutFilter lowCutFilter, highCutFilter;
    bool cutsPrepared = false;

    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
    bool oversamplerPrepared = false;
    static constexpr int oversampledChunk = 64;

    std::array<double, 2> analogPreviousInput {};  // the analog stage's last input per channel

    // Linear phase.
    std::unique_ptr<juce::dsp::FFT> fft;
    std::vector<std::complex<float>> spectrum, timeSignal;
    std::vector<float> windowed, mainTarget, mainCurrent;
    std::array<std::vector<float>, 4> matrixTarget, matrixCurrent;
    std::array<std::vector<float>, 4> binScratch;  // LL, LR, RL, RR at 1025 bins
    // Per input channel its recent input, the block written after the samples before it: the
    // convolvers read a block with its history in one array. The history moves down to the front
    // only when the next block would not fit, once every several blocks. Blocks start at a
    // multiple of four floats, so that the windows of a grid that keeps step with them lie at the
    // transform's alignment and are transformed where they are.
    std::array<std::vector<float>, 2> linearWork;
    std::array<int, 2> linearBlockStart {};  // where each channel's next block goes
    const float* appendLinearInput (int channel, const float* samples, int n) noexcept;
    bool mainValid = false, matrixValid = false, matrixTargetsExist = false;
    // A kernel whose last glide moved no tap has arrived: gliding it again would not move it
    // either, until a design writes a new target.
    bool mainArrived = false;
    std::array<bool, 4> matrixArrived {};
    // The kernels run through partitioned convolution, one convolver per slot of the 2 x 2
    // matrix (LL, LR, RL, RR); the single kernel uses LL and RR. Each slot remembers which kernel
    // it runs, so that a switch between the single kernel and the matrix reloads it.
    std::array<EqKernelConvolver, 4> linearConvolvers;
    std::array<const float*, 4> linearSlotKernels {};
    // The kernels' tail spectra: the single kernel's (both of its slots read the one copy), then
    // the matrix's four. A copy is current while its kernel has not moved since it was made.
    static constexpr size_t mainSpectra = 0;
    std::array<EqTailSpectra, 5> linearSpectra;
    std::array<bool, 5> linearSpectraCurrent {};
    EqTailFft linearFft;
    // Samples of LINEAR processing still to run before the next design may: the limit counts
    // audio, not wall-clock time, so a render gives the same output however fast it runs.
    std::int64_t redesignHoldSamples = 0;

    // Partial models.
    std::vector<float> splitTaps;
    std::array<std::vector<float>, 2> splitHistory, splitDelay, bandDelay, splitWork;
    std::array<int, 2> splitDelayPos {}, bandDelayPos {};
    juce::AudioBuffer<float> lowBuffer, highBuffer;
    int bandDelayLength = 1;

    // Listen band: two TPT state-variable sections, per channel s1 and s2.
    struct ListenSection
    {
        double g = 0.0, k = 1.0, h = 1.0;
        std::array<std::array<float, 2>, maxBandChannels> state {};
    };
    std::array<ListenSection, 2> listenSections {};
    juce::AudioBuffer<float> inputCopy, listenWork;

    // Dry path of the power crossfade.
    juce::AudioBuffer<float> dryBuffer;
    // Its delay line, per channel a ring of dryRingLength samples: a block is written whole, then
    // read back dryDelaySamples later.
    std::vector<float> dryRing;
    int dryRingLength = 0;
    int dryWritePosition = 0;
    void clearDryDelay() noexcept;
    int dryDelaySamples = -1;  // -1: not set since the last clear
    int dryChannels = 0;
    // While the crossfade reads nothing of the ring and the input goes unchanged into the linear
    // history, the ring is not written a second time: this many samples before its write position
    // are in the history alone, the newest ones (never more than the delay reads back).
    int dryRingBehind = 0;

    // What the helper's jobs work on: channel 1 of one or two units, or of the split. Written by
    // the audio thread before a post, read by whichever thread runs the job.
    struct HelperJob
    {
        PartialEqStage* units[2] {};
        float* samples[2] {};
        const float* splitInput = nullptr;
        float* splitLow = nullptr;
        float* splitHigh = nullptr;
        int count = 0;
    };
    HelperJob helperJob;
    sorbel::ParSplit parSplit;

    // Last member: destroyed first, so the thread is gone before what its jobs touch.
    sorbel::ParHelper helper { "SORBEL eq helper" };
};
} // namespace sorbel
