#pragma once

#include <array>
#include <atomic>
#include <memory>

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include "dsp/partial/TransientDetector.h"
#include "dsp/saturator/AlignmentDelay.h"
#include "dsp/saturator/HalfBandFirOversampler.h"
#include "dsp/saturator/SaturatorFilterBank.h"

// What the saturator publishes for its panel and the analyser's overlay, each word smoothed per
// block: harmonics (3 x the added signal over the input, 0..1), level (RMS of the dry input,
// 0..1), peakChangeDb (output peak over input peak, -24..0 dB) and clip (share of samples over
// the clip threshold in the clip models). blockCounter counts processed blocks, so a reader can
// tell a running stage from a stopped one.
namespace sorbel
{
struct SaturatorMeterWords
{
    std::atomic<float> harmonics { 0.0f }, level { 0.0f }, peakChangeDb { 0.0f }, clip { 0.0f };
    std::atomic<int> blockCounter { 0 };
};

/*  Saturator stage of the mastering chain.

    Fifteen saturation models (SaturatorCurves.h) with drive, softness, even/odd balance,
    power-supply sag, transient punch and tilt, optional 2x/4x/8x oversampling (linear-phase
    half-band FIR stages of our own, HalfBandFirOversampler, or JUCE's polyphase IIR) and band
    and output filters. It works on the difference between the saturated and the clean signal:

        input -> input gain -> dry copy -> [up-sample] -> curve - x, times mix -> [down-sample]
              -> tilt -> band filters -> output filters -> model fade -> punch  = delta
        output = (2 outputMix) delta + clamp (2 - 2 outputMix, 0, 1) dry (delayed by the
                 oversampler's latency), then make-up, an optional DC blocker and the power ramp
                 against the raw input delayed alike.

    The parameter sync writes the settings below and raises the redesign and rebuild flags;
    process() serves them at the start of the next block. prepare builds an oversampler for
    every factor and filter kind, so a change of oversampling there only switches to another
    one, reset, and allocates nothing. getLatencySamplesFor() gives the latency of a setting
    before the switch reaches process(), so the owner can report it at once.
*/
class SaturatorStage
{
public:
    /** Builds the delay lines and the oversamplers (for a 512-sample stereo setup) so that the
        latencies are defined before the first prepare. Message thread. */
    SaturatorStage();
    ~SaturatorStage();

    /** Prepares every part for the rate, block size and channel count, rebuilds the
        oversampler for the current setting and clears all states. Allocates: preparing thread,
        never during process(). */
    void prepare (const juce::dsp::ProcessSpec& setup);

    /** Clears filter, tilt, sag, punch, delay and DC-blocker states. Audio or preparing thread. */
    void reset();

    /** Processes the block in place; blocks longer than the prepared size are taken in
        prepared-size pieces. Audio thread. */
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    /** Oversampler latency in samples (0 without oversampling): the delay this stage adds,
        powered or not. Any thread. */
    int getLatencySamples() const noexcept;

    /** The latency the stage has once it runs with this factor (2^exponent, 0 off) and filter
        kind, in samples: what an owner reports before a pending switch reaches process(). Any
        thread. */
    int getLatencySamplesFor (int exponent, bool fir) const noexcept;

    /** Switches to the oversampler for the current exponent (above maxOversamplingExponent the
        largest) and filter kind, from a clean state, and stores its latency. For the setup the
        oversamplers were built for (by the constructor or prepare) it only picks one; another
        channel count or block size builds them all anew, which allocates: preparing thread. */
    void rebuildOversampler (const juce::dsp::ProcessSpec& setup);

    /** Serves a pending oversampler rebuild at once, so that a latency summed right after the
        parameter sync in prepareToPlay is the one the first block will have. Preparing thread. */
    void rebuildOversamplerIfPending();

    /** Redesign the band or output filters from the edges and slopes; clear their flags.
        Audio or preparing thread; allocate nothing. */
    void updateBandFilters() noexcept;
    void updatePostFilters() noexcept;

    // Settings written by the parameter sync.
    bool enabled = true;
    float drive = 1.0f;              // 1..10
    float mix = 0.3f;                // 0..1
    float softness = 0.5f;           // 0..1
    float tilt = 0.0f;               // -1..1
    float punch = 0.0f;              // 0..1
    float sag = 0.0f;                // 0..1
    int currentModel = 0;            // 0 Tape .. 14 Air
    int pendingModel = 0;
    bool modelChangePending = false;
    int oversamplingExponent = 1;    // factor 2^exponent, 0 = off
    bool oversamplingFir = true;     // half-band FIR filters, else polyphase IIR
    bool oversamplerRebuildPending = false;
    float bandLowHz = 20.0f;
    float bandHighHz = 22000.0f;
    int bandSlope = 12;              // dB per octave
    float postLowHz = 5.0f;
    float postHighHz = 48000.0f;
    int postSlope = 12;              // dB per octave
    float outputMix = 0.5f;          // 0 clean, 0.5 clean plus delta, 1 delta alone doubled
    float inputGain = 1.0f;          // linear
    float makeupGain = 1.0f;         // linear
    float evenOdd = 0.0f;            // -1..1
    bool listen = false;

    // Redesign flags raised by the parameter sync.
    bool tiltDirty = true;
    bool bandFiltersDirty = true;
    bool postFiltersDirty = true;

    // Derived state.
    double baseSampleRate = 44100.0;
    juce::dsp::ProcessSpec preparedSetup { 44100.0, 512, 2 };
    bool prepared = false;
    int latencySamples = 0;
    float modelGain = 1.0f;          // model cross-fade gain of the delta
    float wetRamp = 1.0f;            // power ramp: 0 clean, 1 processed
    bool listenValid = false;
    juce::AudioBuffer<float> listenBuffer; // the solo signal of the last block while listenValid

    // The meter words of the last processed block. The audio thread writes them (the block
    // counter at the start of each block, the four words at its end); any thread loads them.
    const SaturatorMeterWords& getMeterWords() const noexcept { return meterWords; }

private:
    SaturatorMeterWords meterWords;

    struct Transfer;

    void processPiece (float* const* channels, int numChannels, int numSamples) noexcept;
    void passDelayedRaw (int numChannels, int numSamples) noexcept;
    void clearStates() noexcept;
    float effectiveDrive (const float* dry, int numSamples) noexcept;
    void applyTilt (int numChannels, int numSamples) noexcept;
    void alignDelay (AlignmentDelay& line, int& currentDelay, int wanted) noexcept;
    void runDelay (AlignmentDelay& line, juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;

    static constexpr int maxOversamplingExponent = 3;

    static size_t slotFor (int exponent, bool fir) noexcept;
    void buildOversampler (size_t slot);
    void selectOversampler() noexcept;
    void resetOversampler() noexcept;

    // One oversampler per filter kind and factor (slot: FIR 0..2, IIR 3..5 for 2x, 4x, 8x),
    // all built by prepare; at most one of firOversampler and iirOversampler is in use (both
    // null without oversampling).
    std::array<HalfBandFirOversampler, maxOversamplingExponent> firOversamplers;
    std::array<bool, maxOversamplingExponent> firBuilt {};
    std::array<std::unique_ptr<juce::dsp::Oversampling<float>>, maxOversamplingExponent> iirOversamplers;
    HalfBandFirOversampler* firOversampler = nullptr;
    juce::dsp::Oversampling<float>* iirOversampler = nullptr;
    std::array<std::atomic<int>, 2 * maxOversamplingExponent> slotLatencies {};
    juce::uint32 oversamplerChannels = 0, oversamplerBlock = 0;   // what the slots were built for

    juce::AudioBuffer<float> rawCopy, dryCopy, work;
    AlignmentDelay dryDelay, rawDelay;
    int dryDelaySet = -1, rawDelaySet = -1;

    SaturatorFilterBank bandFilters, postFilters;

    float tiltB0 = 1.0f, tiltB1 = 0.0f, tiltA1 = 0.0f;
    float tiltPreviousInput[2] {}, tiltPreviousOutput[2] {};

    float sagFast = 0.0f, sagSlow = 0.0f, smoothedDrive = -1.0f;
    TransientDetector transient;
    float punchGain = 1.0f;
    float dcPreviousInput[2] {}, dcPreviousOutput[2] {};
    bool cleared = false;
};
} // namespace sorbel
