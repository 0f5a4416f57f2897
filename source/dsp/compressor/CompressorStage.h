#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include "dsp/compressor/CompressorCharacter.h"
#include "dsp/compressor/FilterCascade.h"
#include "platform/CpuFeatures.h"

// What the compressor publishes for its panel besides the detector level: the flex activity of
// the last block and the settings its effective knee is drawn from, as the last parameter sync
// handed them over. The audio thread stores them at the end of every block; any thread loads.
namespace sorbel
{
struct CompressorReadout
{
    std::atomic<float> activity { 0.0f };
    std::atomic<float> thresholdDb { -18.0f }, kneeDb { 6.0f }, characterAmount { 0.5f };
    std::atomic<int> character { 0 };
};

/*  Compressor stage of the mastering chain.

    Compresses the whole signal or one frequency band of it (the rest passes around the band
    untouched), with a side-chain key filter, eight characters that shape detector, ballistics
    and colour, optional 2x oversampling ("HQ"), dry/wet mix, make-up gain, a click-free power
    switch and three listen modes. The parameter sync writes the settings below and calls the
    three update functions when what drives them changes; process() reads them each block.

    Per sample and channel: band split -> key filters -> detector (level in dB) -> gain computer
    (threshold, ratio, knee, range) -> two-component ballistics -> gain applied across six bands
    -> harmonic stage -> output colour -> make-up -> mix, then the band's surroundings are added
    back. HQ runs all of that inside a 2x FIR oversampler; its latency is reported, and the dry
    copy the power switch blends with is delayed by the same amount, so bypass and the bypass
    ramps stay aligned with what the host was told.
*/
class CompressorStage
{
public:
    static constexpr int maxChannels = 2;
    static constexpr int maxBandSections = 5;
    static constexpr int maxKeySections = 11;

    CompressorStage();

    /** Stores the rate and block size, takes over the requested quality, builds the oversampler,
        designs the filters and clears every state. Preparing thread, never during process();
        allocates. */
    void prepare (const juce::dsp::ProcessSpec& setup);

    /** Clears band-split, key, detector, ballistics and colouring states and the dry delay.
        Audio thread. */
    void reset() noexcept;

    /** Processes the block in place. Audio thread; allocates nothing for blocks up to the
        prepared size. */
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    /** Oversampler latency in samples while the quality mode is active, else 0. Any thread (the
        processor's latency sum also runs on the message thread). */
    int getLatencySamples() const noexcept;

    /** The latency getLatencySamples() will report once the quality mode is the given one, before
        the stage has switched to it: the processor tells the host at once. 0 before the first
        prepare (no oversampler yet). Any thread; allocates nothing. */
    int getLatencySamplesFor (bool highQuality) const noexcept;

    /** Recomputes the detector, ballistics and colouring coefficients for the internal rate.
        Audio thread. */
    void updateDetector() noexcept;

    /** Rebuilds the band-split filters from the band edges and slope. Audio thread. */
    void updateBandFilter() noexcept;

    /** Rebuilds the side-chain key filters from the key frequencies and slope. Audio thread. */
    void updateKeyFilter() noexcept;

    /** Makes the requested quality the active one and starts from cleared states. Audio thread. */
    void applyQualityChange() noexcept;

    /** The per-sample core's encodings: SSE2 and AVX, which give the same bits. AVX-512 allowed
        runs the AVX encoding: the core has none of its own (see CompressorCoreBody.h). */
    using CoreEncoding = sorbel::Encoding;

    /** Lets the per-sample core use the encodings up to `widest` where the processor has them
        (by default every one). For tests. Any thread, not during process(). */
    void setWidestEncoding (CoreEncoding widest) noexcept { widestEncoding = widest; }

    /** Lets the per-sample core use the widest encoding the processor has (the default), or keeps
        it to SSE2. For tests. Any thread, not during process(). */
    void setWideInstructionsAllowed (bool allowed) noexcept { setWidestEncoding (allowed ? CoreEncoding::avx512 : CoreEncoding::sse2); }

    /** The current character blended with its amount. Any thread (reads three settings). */
    CompressorCharacter getCharacterParams() const noexcept;

    // Settings written by the parameter sync.
    float thresholdDb = -18.0f;
    float ratio = 2.0f;
    float attackMs = 10.0f;
    float releaseMs = 100.0f;
    float kneeDb = 6.0f;
    float makeupGain = 1.0f;        // linear
    float mix = 1.0f;               // 0..1
    float stereoLink = 1.0f;        // 0..1
    float flex = 0.0f;              // 0..1
    float characterAmount = 0.5f;   // 0..1
    float development = 0.0f;       // 0..1
    bool enabled = true;
    int character = 0;              // 0 VCA, 1 BUS, 2 OPTO, 3 DIODE, 4 FET, 5 NEUTRAL, 6 PWM, 7 VARI-MU
    float bandLowHz = 20.0f;
    float bandHighHz = 20000.0f;
    int bandSlope = 6;              // dB per octave
    float keyHighPassHz = 20.0f;
    float keyLowPassHz = 40000.0f;
    int keySlope = 24;              // dB per octave
    float rangeDb = 24.0f;          // 1..24
    float detect = 0.0f;            // 0..1
    bool requestedQuality = false;
    bool qualityChangePending = false;
    bool listen = false;
    int listenMode = 0;             // 0 compressed part, 1 detector input, 2 key signal

    // Derived state.
    float sampleRate = 44100.0f;
    int maxBlockSize = 512;
    float internalRate = 44100.0f;  // twice the sample rate while the quality mode is active
    bool activeQuality = false;
    int qualityFadeState = 0;       // 0 none, 1 fading out, 2 fading in
    float wetRamp = 1.0f;

    // Readouts for the meters and the editor.
    const CompressorReadout& getReadout() const noexcept { return readout; }
    float gainReductionDb = 0.0f;                  // audio thread writes, processor reads
    std::atomic<float> detectorLevelDb { -100.0f }; // editor timer reads
    float flexActivity = 0.0f;
    bool listenValid = false;
    juce::AudioBuffer<float> listenBuffer; // the solo signal of the last block while listenValid

private:
    /** getCharacterParams() for the current settings, blended anew only when the character, its
        amount or the knee changed since the last call. Audio thread (and the preparing thread). */
    const CompressorCharacter& blendedCharacter() noexcept;

    void publishReadout() noexcept;
    void processPiece (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;
    void runCore (float* const* channels, int numChannels, int numSamples) noexcept;
    template <CoreEncoding encoding>
    void runCoreWith (float* const* channels, int numChannels, int numSamples) noexcept;
    void splitBand (int channel, float x, float& below, float& band, float& above) noexcept;
    void clearStates() noexcept;
    void delayDry (float* const* channels, int numChannels, int numSamples) noexcept;
    void runQualityDip (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;
    void primeDryDelay (int numChannels, int numSamples) noexcept;

    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
    int oversamplerLatency = 0;
    std::atomic<int> preparedOversamplerLatency { 0 };  // what the quality mode costs, once prepared
    std::atomic<int> latencySamples { 0 };  // what getLatencySamples() answers
    bool cleared = false;
    CoreEncoding widestEncoding = CoreEncoding::avx512;
    CompressorReadout readout;
    // The last blended record and the settings it was blended from (amount and knee as bits).
    CompressorCharacter blendedRecord {};
    int blendedCharacterIndex = 0;
    std::uint32_t blendedAmountBits = 0, blendedKneeBits = 0;
    bool blendedRecordValid = false;
    float listenGateAttack = 1.0f, listenGateRelease = 1.0f;
    float lowLevelTracker = 0.0f, fullLevelTracker = 0.0f;

    struct Coefficients
    {
        float lp95 = 0, lp1800 = 0, levelWeight = 0, flexFast = 0, flexSlow = 0, average = 0;
        float peakAttackWeight = 0, attackWeight = 0, releaseWeight = 0, attackStep = 1, releaseStep = 1;
        float holdDecay = 0, targetSmoothing = 0, memoryRise = 0, memoryFall = 0, releaseTimeScale = 1;
        std::array<float, 5> bandLowPass {};
        std::array<float, 6> bandGainSmoothing {};
        float driveSmoothing = 0, envelopeFall = 0, dcRemoval = 0, highSoftening = 0, lowSaturation = 0;
        float brightness = 0, colourLow = 0, colourHigh = 0;
    } coeffs;

    struct ChannelState
    {
        float lp95a = 0, lp95b = 0, lp1800 = 0, smoothedPower = 0, flexFast = 0, flexSlow = 0;
        float average = 0, peak = 0, gain = 1, gainDb = 0, feedbackGain = 1, fast = 0, slow = 0, hold = 0;
        float smoothedTarget = 0, memory = 0, listenGate = 0;
        std::array<float, 5> bandLp {};
        std::array<float, 6> bandGain { 1, 1, 1, 1, 1, 1 };
        float previousGain = 1, motion = 0, drive = 0, envelope = 0, previousNormalised = 0, dc = 0;
        float lp900 = 0, lp11k = 0, lp140 = 0, lp160 = 0, lp6k = 0;
    };
    std::array<ChannelState, maxChannels> channelStates {};

    // What the gain path hands the colouring for each sample of a stretch, the channels'
    // values next to each other: the gain, its level in dB before and after the sample, the
    // drive that level asks for, the compressed signal, the band's surroundings and the listen
    // gate's target; and what the colouring leaves for its last steps, which run two samples at
    // a time where nothing recursive follows them: the signal before the low saturation, that
    // saturation's input and its drive (0 where the stage is idle).
    static constexpr int traceLength = 64;  // samples; the drive is filled four values at a time
    struct ColouringTrace
    {
        alignas (16) std::array<float, traceLength * maxChannels> gain, gainDb, newGainDb, gainDrive, signal, rest, gate;
        alignas (16) std::array<float, traceLength * maxChannels> unsaturated, saturationInput, saturationDrive;
    };

    // Band split: six stages (0 LP low, 1 HP low, 2 LP high, 3 HP high, 4 LP high, 5 HP high),
    // each two identical cascades; section count 0 means the one-pole split.
    std::array<std::array<compressor::SectionCoefficients, maxBandSections>, 6> bandCoefficients {};
    int bandSections = 0;
    bool bandPolarityFlip = false;
    float onePoleLow = 0.0f, onePoleHigh = 0.0f;
    std::array<std::array<std::array<compressor::CascadeState<maxBandSections>, 2>, 6>, maxChannels> bandStates {};
    std::array<float, maxChannels> onePoleLowState {}, onePoleHighState {};

    std::array<compressor::SectionCoefficients, maxKeySections> keyHighPass {}, keyLowPass {};
    int keySections = 0;
    std::array<std::array<compressor::CascadeState<maxKeySections>, 2>, maxChannels> keyStates {};

    juce::AudioBuffer<float> dryBuffer;
    juce::AudioBuffer<float> dryDelay;  // ring of the oversampler's latency per channel
    int dryDelayPosition = 0;
};
} // namespace sorbel
