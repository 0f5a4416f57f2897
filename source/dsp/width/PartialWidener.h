#pragma once

/*  Partial widener of the width stage.

    Tracks the partials of the mid signal, resynthesises them with a bank of oscillators and
    adds the result to the left channel and subtracts it from the right, so that the partials
    move into the side signal, each with a polarity of its own. The parameter sync writes mode,
    analyserIndex and amount; the width stage writes the band limits when its widening band
    moves.

    For now the widener leaves the signal alone; the analysers and the oscillator bank come
    with its DSP.
*/
class PartialWidener
{
public:
    /** Sets the rates and coefficients for a sample rate, then resets. Preparing thread. */
    void prepare (double newSampleRate, int maximumBlock);

    /** Empties the oscillator bank and restarts the output gain at 0. Audio thread. */
    void reset() noexcept;

    /** Adds the resynthesised partials to left and subtracts them from right, in place.
        numSamples must not exceed the prepared maximum block. Audio thread. */
    void process (float* left, float* right, int numSamples) noexcept;

    int mode = 0;               // 0 off, 1..3 W S1..S3, 4 W F, 5 W F L
    int analyserIndex = 0;      // analyser of modes 1..3 (mode - 1)
    float amount = 0.0f;        // 0..1
    float outputGain = 0.0f;    // smoothed on/off gain of the output
    float bandLowHz = 0.0f;     // only partials inside the widening band are used
    float bandHighHz = 1.0e9f;
    double sampleRate = 96000.0;
    int maxBlockSize = 0;
};
