#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include "dsp/width/PartialWidener.h"

/*  Stereo width stage of the mastering chain, between the reorderable modules and the limiter.

    Works in mid/side: widens one frequency band of the side signal, fades the side of a second
    band towards mono (four mono modes), optionally moves tracked partials into the side (the
    partial widener), keeps the loudness of the result equal to its input and guards mono
    compatibility (Mono Safe). Both bands are linear-phase convolutions, so the stage has a
    fixed latency once they run. The parameter sync writes the fields below and raises the
    rebuild flags when a band limit or slope moves.

    For now the audio passes through unchanged (no latency) apart from Mono Safe, which is
    already real; the band convolution and the width and mono mix come with the stage's DSP.
*/
class WideStage
{
public:
    WideStage() = default;

    /** Stores the setup, derives the Mono Safe coefficients and prepares the partial widener.
        Preparing thread, with audio stopped; allocates. */
    void prepare (const juce::dsp::ProcessSpec& setup);

    /** Clears the band engines and the mode states. Audio thread. */
    void reset();

    /** Processes channels 0 and 1 in place; fewer than two channels pass unchanged. Audio thread. */
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    /** Pulls the side of a block back when it carries more energy than the mid (5 ms attack,
        50 ms release). In place. Audio thread; the block driver also calls it while the stage
        is not processed. */
    void applyMonoSafe (float* left, float* right, int numSamples) noexcept;

    /** Mono Safe on channels 0 and 1 of a buffer; fewer than two channels are left alone. */
    void applyMonoSafe (juce::AudioBuffer<float>& buffer) noexcept;

    /** Delay of the processed path in samples. Any thread. */
    int getLatencySamples() const noexcept;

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
    float bandFadeIn = 1.0f;
    float energyGain = 1.0f;
};
