#pragma once

#include <array>

/*  Partial resynthesis stage.

    Raises or lowers individual tracked partials near up to twenty band frequencies and leaves
    the rest of the signal alone: each channel is analysed into partials, every partial gets a
    weight from the bands, and weight x partial is resynthesised and added to the input delayed
    by three quarters of a frame. The EQ's partial models own three of these and the smooth
    limiter engine one; the owner writes `bands` and `channelBandScale` between processing calls.

    For now the stage passes its input through unchanged and reports no latency; the analysis
    and the oscillator bank come with its DSP.
*/
class PartialEqStage
{
public:
    static constexpr int numBands = 20;
    static constexpr int maxChannels = 2;

    /** One band as the owner sets it: a raised-cosine window in semitones around frequencyHz. */
    struct Band
    {
        bool enabled = false;
        float frequencyHz = 1000.0f;
        float gain = 0.0f;            // weight added at the band centre, signed; -1 cancels
        float widthSemitones = 2.0f;  // half-width of the window
        bool harmonicLink = false;
    };

    PartialEqStage();

    /** Sizes everything for a rate and frame length, then resets. Allocates: never while processing. */
    void prepare (double newSampleRate, int newFrameSize, int newMaxBlockSize);

    /** Empties the analysis and resynthesis state. Called only while no channel is processing. */
    void reset();

    /** Processes channel 0 or 1 in place; any other channel, or an unprepared stage, is ignored.
        Audio thread or the helper thread that the owner hands channel 1 to. */
    void processChannel (int channel, float* samples, int numSamples) noexcept;

    /** processChannel for channels 0 .. min(numChannels, 2) - 1, in that order. Audio thread. */
    void process (float* const* channels, int numChannels, int numSamples) noexcept;

    /** Delay from input to output in samples; owners add it to their own latency. Any thread. */
    int getLatencySamples() const noexcept;

    double sampleRate = 96000.0;
    int frameSize = 4096;
    int maxBlockSize = 0;
    bool prepared = false;

    std::array<Band, numBands> bands {};
    int maxPartialsPerBand = 8;

    /** Per channel, a multiplier of each band's gain (the EQ's left/right or mid/side weights). */
    std::array<std::array<float, numBands>, maxChannels> channelBandScale {};
};
