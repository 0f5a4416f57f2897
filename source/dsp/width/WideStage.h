#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include "dsp/width/PartialWidener.h"
#include "dsp/width/SyncConvolver.h"

// What the width stage publishes for its panel: activity (0..1, how much the stage changed mid
// and side against the input's size, smoothed per block, falling to 0 while off) and the
// "wide_ss_mode" setting the block ran with.
namespace sorbel
{
struct WideReadout
{
    std::atomic<float> activity { 0.0f };
    std::atomic<int> partialMode { 0 };
};

/*  Stereo width stage of the mastering chain, between the reorderable modules and the limiter.

    Works in mid/side. Per block the input (after the partial widener, or before it with the
    route reversed) is split into mid and side and convolved with three linear-phase responses
    designed from Butterworth magnitudes: the widening band, the mono band and their product.
    The band signals come out delayed by the stage latency L (1152 samples with the synchronous
    convolver, 1024 with JUCE's convolution) and meet the input delayed by L through onDelay:
    the widening band's side is added ("Wide Amount"), the mono band's side is faded towards
    mono by one of four modes, and amounts above 1 also take out the band's mid. The result is
    scaled back to the input's energy, Mono Safe pulls back side that outweighs the mid, and a
    10 ms power fade mixes against the dry input delayed by L through dryDelay.

    The parameter sync writes the settings below on the audio thread before each block and sets
    bandsDirty when a band limit or slope moves; the responses are rebuilt at the start of the
    next block without allocating. sideGainAt is read by the image view from its own thread.
*/
class WideStage
{
public:
    /** The delay lines hold this many samples, more than the stage ever reports at any rate. */
    static constexpr int maxDelaySamples = 2304;
    static constexpr int responseLength = 2048;

    /** What the panel shows. The audio thread stores it in every block; any thread loads it. */
    const WideReadout& getReadout() const noexcept { return readout; }

    WideStage();
    ~WideStage();

    /** Prepares the engines, buffers and delay lines for the setup and builds the band responses.
        Preparing thread, with audio stopped; allocates. syncConvolution must be set before. */
    void prepare (const juce::dsp::ProcessSpec& setup);

    /** Returns the stage to the state prepare leaves: delay lines, band engines, the widener and
        the mode states cleared, the power fade at the power switch's end. Audio thread; process()
        calls it when the block driver starts running the stage again after a pause. */
    void reset() noexcept;

    /** Processes channels 0 and 1 in place; fewer than two channels pass unchanged. Audio thread. */
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    /** Pulls the side of a block back when it carries more energy than the mid (5 ms attack,
        50 ms release). In place. Audio thread; the block driver also calls it while the stage
        is not processed. */
    void applyMonoSafe (float* left, float* right, int numSamples) noexcept;

    /** Mono Safe on channels 0 and 1 of a buffer; fewer than two channels are left alone. */
    void applyMonoSafe (juce::AudioBuffer<float>& buffer) noexcept;

    /** Side gain 0..1 of the mono fade at a frequency in Hz, as the image view draws it. Any
        thread; reads the settings without a lock (a value may be one block old). */
    float sideGainAt (float frequencyHz) const noexcept;

    /** True while a stage that ran in the last block still has work to finish: it is on, or its
        power fade has not yet reached the delayed dry signal. The block driver keeps running it
        then, because the power flag follows the parameter sync, which a switch dip may defer
        past the driver's hang-over. Audio thread. */
    bool isFinishing() const noexcept { return running && (powerOn || powerFade > 0.0001f); }

    /** Tells the stage that a block went by without it; the next process() then starts clean
        (see reset). Audio thread, called by the block driver. */
    void markNotProcessed() noexcept
    {
        running = false;
        cleanStartDue = true;
        listenReplacedOutput = false;
    }

    /** Delay of the stage in samples: 1152 with the synchronous convolver, else 1024. Any thread. */
    int getLatencySamples() const noexcept;

    /** Designs and loads the three band responses; clears bandsDirty. Audio thread (block start)
        or preparing thread; never allocates with the synchronous convolver. */
    void rebuildBandImpulseResponses() noexcept;

    juce::dsp::ProcessSpec processSpec { 0.0, 0, 0 };

    // Settings written by the parameter sync.
    bool powerOn = true;
    float amount = 0.0f;              // 0..2
    float monoAmount = 0.0f;          // 0..1
    int partialMode = 0;              // "wide_ss_mode" as chosen; the widener holds it clamped
    float partialAmount = 0.0f;       // "wide_partial_add" as set; the widener holds it clamped
    PartialWidener partialWidener;
    int monoMode = 0;                 // 0 MONO FADE, 1 DYNAMIC, 2 ELLIPTIC, 3 TRANS
    bool monoSafeOn = false;
    bool routeReverse = false;
    float bandLowHz = 20.0f;
    float bandHighHz = 40000.0f;
    int bandSlope = 12;               // dB per octave
    float monoBandLowHz = 20.0f;
    float monoBandHighHz = 40000.0f;
    int monoBandSlope = 12;           // dB per octave
    bool listenOn = false;
    bool listenWidth = false;
    bool listenMonoBand = false;
    bool syncConvolution = true;      // written by prepareToPlay before prepare()
    int convolutionMode = 1;

    // Rebuild flags: bandsDirty for the band responses, convolutionDirty for the engines.
    bool bandsDirty = true;
    bool convolutionDirty = false;

    // Processing state.
    float powerFade = 1.0f;
    bool offResetDone = false;
    float monoSafeGain = 1.0f;
    float monoSafeAttack = 0.004f;
    float monoSafeRelease = 0.0004f;
    float dynamicAmount = 0.0f;
    float displayedDynamicAmount = 0.0f;
    WideReadout readout;
    float ellipticState = 0.0f, listenEllipticState = 0.0f;
    float dynSideEnv = 0.0f, dynMidEnv = 0.0f;
    float transFastEnv = 0.0f, transSlowEnv = 0.0f;
    float bandFadeIn = 1.0f;
    float energyGain = 1.0f;
    bool running = false;             // processed in the last block handed to the chain
    bool cleanStartDue = false;       // blocks went by without the stage since it last ran
    bool listenReplacedOutput = false;

    // Block buffers. After a block, msBuffer holds sideWide and midWide, monoBandBuffer sideMono
    // and midMono, bothBandBuffer sideBoth (a band signal the block's mix had no use for holds the
    // block's plain side or mid instead); imageBuffer the processed stereo while a listen is on;
    // delayedInput the input delayed by the latency, as the mix meets it.
    juce::AudioBuffer<float> msBuffer, monoBandBuffer, bothBandBuffer;
    juce::AudioBuffer<float> bandListenBuffer, imageBuffer, dryCopy, delayedInput;

    /** True while a listen to the added width or the mono band is asked for. Audio thread. */
    bool isBandListenActive() const noexcept { return listenOn && (listenWidth || listenMonoBand); }

    /** True when the last processed block's output is the band listen; imageBuffer then holds the
        processed stereo of that block for the image view. Audio thread. */
    bool didListenReplaceOutput() const noexcept { return listenReplacedOutput; }

private:
    // A delay by whole samples (the stage's latency never has a fraction), a block at a time.
    struct Delay
    {
        std::vector<float> line;
        int position = 0;

        void prepare (int delaySamples);
        void clear() noexcept;
        /** Replaces the samples by the ones delaySamples earlier. */
        void process (float* samples, int numSamples) noexcept;
        /** Takes the samples in; what comes out is not wanted. */
        void push (const float* samples, int numSamples) noexcept;
    };

    void processOffState (juce::AudioBuffer<float>& buffer, int n) noexcept;
    void publishActivity (float target) noexcept;
    void processBandConvolution (juce::AudioBuffer<float>& buffer, int n) noexcept;
    void mixBands (juce::AudioBuffer<float>& buffer, int n) noexcept;
    void applyPowerFade (juce::AudioBuffer<float>& buffer, int n, int ch) noexcept;
    void resetBandEngines() noexcept;
    void clearDelayLines() noexcept;
    void resetModeStates() noexcept;
    template <typename Magnitude>
    void loadBandImpulseResponse (Magnitude&& magnitude, std::optional<juce::dsp::Convolution>& convolution,
                                  SyncConvolver& convolver) noexcept;
    void warmUpFrameworkConvolutions();
    void compareWithFramework (int n) noexcept;
    static bool compareEnginesRequested();

    std::array<Delay, 2> onDelay, dryDelay;

    std::unique_ptr<juce::dsp::FFT> designFft;
    std::vector<juce::dsp::Complex<float>> designSpectrum, designTime;
    std::vector<double> designWindow;
    std::vector<float> designResponse;

    // JUCE's engines exist only while something runs them (its engine chosen, or the comparison
    // switch): each brings a loader thread that wakes every 10 ms even with nothing to load.
    std::optional<juce::dsp::Convolution> convolutionA, convolutionB, convolutionC;
    SyncConvolver syncA, syncB, syncC;

    // Responses handed to JUCE's convolution alternate between 2048 and 2049 taps (a trailing
    // zero) so that the warm-up can tell the newest response from the one before it.
    int frameworkResponseLength = responseLength;
    juce::AudioBuffer<float> compareBuffer;
};
} // namespace sorbel
