#pragma once

#include <array>
#include <atomic>
#include <complex>
#include <cstdint>
#include <vector>

#include "dsp/partial/PartialAnalyzer.h"
#include "dsp/partial/PartialBandWeights.h"
#include "dsp/partial/PartialPeakList.h"
#include "dsp/partial/TransientDetector.h"

/*  Partial resynthesis stage.

    Raises or lowers individual tracked partials near up to twenty band frequencies and leaves
    the rest of the signal alone. Each channel feeds a PartialAnalyzer (frame N, 64 peaks) in
    chunks of at most 256 samples; every frame gives each partial a weight from the bands
    (computePartialBandWeights), and the oscillator bank renders weight x partial for the span
    between the previous frame's centre and this one's into a ring. The output is the input
    delayed by L = N/4 + N/2 samples plus that ring: the resynthesis of a sample is complete
    once the frame centred at or after it has arrived, which is at most a hop and half a frame
    later. A transient detector freezes the analysis for L samples after a transient, so that
    attacks are not smeared into the partials.

    With a look-ahead of a hop, the output comes a hop later and each frame is delivered a hop
    after its samples are in: its analysis is spread over the blocks of that hop (deferred in the
    analyser) instead of falling on one block, and the output is the same as without, one hop
    later, wherever the owner's block boundaries fall on the same samples.

    The EQ's partial models own three stages (N = 4096, 2048, 1024) and the smooth limiter
    engine one; the owner writes `bands` and `channelBandScale` between processing calls. Each
    channel publishes its partials and weights after every frame as a PartialPeakList.
*/
namespace sorbel
{
class PartialEqStage
{
public:
    static constexpr int numBands = partialBandCount;
    static constexpr int maxChannels = 2;
    static constexpr int maxPeaks = 64;

    using Band = PartialBand;

    PartialEqStage();

    /** Sizes everything for a rate, a frame length N (power of two), the largest block and a
        look-ahead (0, or a hop: N / 4), then resets. Allocates: never while a channel is
        processing. */
    void prepare (double newSampleRate, int newFrameSize, int newMaxBlockSize, int newLookAhead = 0);

    /** Empties the analysis and the rings and publishes empty lists; the output is silent for L
        samples after it and then fades in over 384. Only while no channel is processing. */
    void reset();

    /** Processes channel 0 or 1 in place; any other channel, or an unprepared stage, is ignored.
        numSamples must not exceed the prepared maximum block. Audio thread, or the helper
        thread that the owner hands channel 1 to. */
    void processChannel (int channel, float* samples, int numSamples) noexcept;

    /** processChannel for channels 0 .. min(numChannels, 2) - 1, in that order. Audio thread. */
    void process (float* const* channels, int numChannels, int numSamples) noexcept;

    /** Delay from input to output in samples: frameSize / 4 + frameSize / 2 plus the
        look-ahead. Any thread. */
    int getLatencySamples() const noexcept;

    /** Reads both channels' lists and merges channel 1 into channel 0's: entries within 0.35
        semitone are one partial, the one with the larger |gain| wins. True when at least one
        list could be read. Any thread. */
    static bool readMergedPeaks (const PartialEqStage& stage, PartialPeakList& out) noexcept;

    /** The published list of one channel and its sequence counter, for readers. Any thread. */
    const PartialPeakList& getPeakList (int channel) const noexcept { return lists[(size_t) channel]; }
    const std::atomic<std::int32_t>& getPeakListSequence (int channel) const noexcept { return listSequence[(size_t) channel]; }

    double sampleRate = 96000.0;
    int frameSize = 4096;
    int maxBlockSize = 0;
    int lookAhead = 0;
    bool prepared = false;

    std::array<Band, numBands> bands {};
    int maxPartialsPerBand = 8;

    /** Per channel, a multiplier of each band's gain (the EQ's left/right or mid/side weights). */
    std::array<std::array<float, numBands>, maxChannels> channelBandScale {};

private:
    /** A segment being rendered: its oscillator state between blocks. A frame's segments are
        rendered a block at a time, as far as the output needs them, so that the cost of a hop's
        resynthesis is spread over the blocks that read it rather than falling on the block in
        which the frame arrives. Each step is the same arithmetic, in the same order, as one pass. */
    struct Voice
    {
        double startAmplitude, endAmplitude, startWeight, endWeight;
        double startPhase, startOmega, alpha, beta, inverseSpan;
        std::complex<double> phasor, first, second, third;
        std::int64_t origin;         // sample before the segment's first
        std::int64_t next, last;     // next step to render, last step (1-based)
        bool cubic;
    };

    /** Up to eight voices' running state side by side, one per vector lane, and the rows their
        samples go to. */
    struct VoiceLanes
    {
        static constexpr int size = 8;
        double phasorRe[size], phasorIm[size], firstRe[size], firstIm[size], secondRe[size], secondIm[size];
        double thirdRe[size], thirdIm[size];
        double startWeight[size], weightChange[size], startAmplitude[size], amplitudeChange[size], inverseSpan[size];
        float* rows[size];
        int count;
        bool cubic;
    };

    struct Channel
    {
        PartialAnalyzer analyser;
        TransientDetector transient;
        std::vector<PartialAnalyzer::Partial> previousPartials;
        std::vector<float> previousWeights, weights;
        std::vector<PartialBandCandidate> candidates;
        std::int64_t previousFrameTime = -1;
        bool hasPreviousFrame = false;
        std::vector<float> synthRing, inputRing;
        std::int64_t position = 0;
        std::int64_t holdUntil = 0;
        std::vector<Voice> voices;   // segments of the frames not yet rendered to the end, oldest first
        std::vector<VoiceLanes> laneGroups;   // the voices as rendered side by side, sized in prepare
        std::vector<float> voiceRows;         // each voice's samples of the chunk being rendered
        int analysisBalance = 0;     // look-ahead: analysis work this channel may still do (or owes)
    };

    /** One partial's span between two frame centres, added into the channel's synthesis ring. */
    struct Segment
    {
        double startAmplitude, endAmplitude;
        double startWeight, endWeight;
        double startPhase, startOmega, endOmega, endPhase;   // radians, radians per sample
        bool phaseMatched;
    };

    void onFrame (int channel, const PartialAnalyzer::Frame& frame) noexcept;
    void renderPartial (Channel& ch, const Segment& segment, double span) noexcept;
    void renderVoices (Channel& ch, std::int64_t upTo) noexcept;
    void renderVoice (Channel& ch, Voice& voice, std::int64_t upTo) noexcept;
    bool renderVoicesTogether (Channel& ch, size_t begin, size_t end, std::int64_t upTo) noexcept;
    void publish (int channel) noexcept;

    int ringSize = 1;
    int ringMask = 0;
    std::array<std::atomic<std::int32_t>, maxChannels> listSequence {};
    std::array<PartialPeakList, maxChannels> lists {};
    std::array<Channel, maxChannels> channels;
};
} // namespace sorbel
