#include "dsp/partial/PartialEqStage.h"

#include "platform/CpuFeatures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace sorbel
{
namespace
{
constexpr double twoPi = 6.283185307179586476925;
constexpr int chunkSize = 256;           // keeps the transient hold and the frames aligned
constexpr int fadeInSamples = 384;
constexpr float holdAmount = 0.35f;
constexpr double weightSmoothing = 0.35;  // of the distance per frame
constexpr double unrelatedDeviation = 0.03;

int nextPowerOfTwoAtLeast (std::int64_t value)
{
    int size = 1;
    while (size < value && size < (1 << 30))
        size <<= 1;
    return size;
}

// Unit phasors are seeded exactly again every 2^30 steps of a voice.
constexpr std::int64_t reseedInterval = std::int64_t (1) << 30;

// Voices rendered together go a chunk of samples at a time: each voice's samples of the chunk
// into its own row, then the rows into the ring in voice order.
constexpr int voiceChunk = 32;

template <int lanes> struct DoubleLanes;
template <> struct DoubleLanes<2> { typedef double type __attribute__ ((vector_size (16))); };
template <> struct DoubleLanes<4> { typedef double type __attribute__ ((vector_size (32))); };

// One chunk of up to eight voices, one per lane: each lane is exactly the arithmetic of the
// scalar renderVoice for its own voice (no fused multiply-adds on any CPU), so the samples are
// the same bits; a sample that the scalar loop would skip is written as +0, which the ring, never
// -0, adds without change.
template <int lanes, bool cubic, typename VoiceLanes>
__attribute__ ((always_inline)) inline void renderLanes (VoiceLanes& g, std::int64_t firstStep, int length, std::int64_t origin) noexcept
{
    using Lanes = typename DoubleLanes<lanes>::type;
    constexpr int n = VoiceLanes::size / lanes;
    constexpr size_t bytes = sizeof (Lanes);

    Lanes pr[n], pi[n], fr[n], fi[n], sr[n], si[n], tr[n], ti[n], sw[n], dw[n], sa[n], da[n], inv[n];
    // A voice field's values, `lanes` voices to a register, and back.
    const auto load = [] (Lanes (&to)[n], const double* from) {
        for (int v = 0; v < n; ++v)
            std::memcpy (&to[v], from + v * lanes, bytes);
    };
    const auto store = [] (double* to, const Lanes (&from)[n]) {
        for (int v = 0; v < n; ++v)
            std::memcpy (to + v * lanes, &from[v], bytes);
    };
    load (pr, g.phasorRe);
    load (pi, g.phasorIm);
    load (fr, g.firstRe);
    load (fi, g.firstIm);
    load (sr, g.secondRe);
    load (si, g.secondIm);
    load (tr, g.thirdRe);
    load (ti, g.thirdIm);
    load (sw, g.startWeight);
    load (dw, g.weightChange);
    load (sa, g.startAmplitude);
    load (da, g.amplitudeChange);
    load (inv, g.inverseSpan);

    for (int k = 0; k < length; ++k)
    {
        const std::int64_t j = firstStep + k;
        const auto step = static_cast<double> (j);
        const bool inRing = origin + j >= 0;
        for (int v = 0; v < n; ++v)
        {
            const Lanes t = step * inv[v];
            const Lanes value = (sw[v] + dw[v] * t) * (sa[v] + da[v] * t);
            const Lanes out = value * pr[v];
            const auto keep = (value >= 1.0e-9) | (value <= -1.0e-9);
            for (int l = 0; l < lanes; ++l)
                g.rows[v * lanes + l][k] = inRing && keep[l] != 0 ? static_cast<float> (out[l]) : 0.0f;

            const Lanes re = pr[v] * fr[v] - pi[v] * fi[v];
            pi[v] = pr[v] * fi[v] + pi[v] * fr[v];
            pr[v] = re;
            if constexpr (cubic)
            {
                const Lanes firstRe = fr[v] * sr[v] - fi[v] * si[v];
                fi[v] = fr[v] * si[v] + fi[v] * sr[v];
                fr[v] = firstRe;
                const Lanes secondRe = sr[v] * tr[v] - si[v] * ti[v];
                si[v] = sr[v] * ti[v] + si[v] * tr[v];
                sr[v] = secondRe;
            }
        }
    }

    store (g.phasorRe, pr);
    store (g.phasorIm, pi);
    store (g.firstRe, fr);
    store (g.firstIm, fi);
    store (g.secondRe, sr);
    store (g.secondIm, si);
}

// The chunk's rows into the ring, voice after voice: every slot sums its voices in the order the
// scalar loop added them.
__attribute__ ((always_inline)) inline void addRows (float* ring, int ringMask, std::int64_t at, int length, const float* rows,
                                                     int count) noexcept
{
    float sum[voiceChunk];
    for (int k = 0; k < length; ++k)
        sum[k] = ring[(size_t) ((at + k) & ringMask)];
    for (int v = 0; v < count; ++v)
    {
        const float* row = rows + v * voiceChunk;
        for (int k = 0; k < length; ++k)
            sum[k] += row[k];
    }
    for (int k = 0; k < length; ++k)
        ring[(size_t) ((at + k) & ringMask)] = sum[k];
}

template <int lanes, typename VoiceLanes>
__attribute__ ((always_inline)) inline void renderChunks (VoiceLanes* groups, int numGroups, std::int64_t firstStep, std::int64_t lastStep,
                                                          std::int64_t origin, float* ring, int ringMask, const float* rows,
                                                          int numVoices) noexcept
{
    for (std::int64_t j = firstStep; j <= lastStep; j += voiceChunk)
    {
        const auto length = static_cast<int> (std::min<std::int64_t> (voiceChunk, lastStep - j + 1));
        for (int g = 0; g < numGroups; ++g)
        {
            if (groups[g].cubic)
                renderLanes<lanes, true> (groups[g], j, length, origin);
            else
                renderLanes<lanes, false> (groups[g], j, length, origin);
        }
        addRows (ring, ringMask, origin + j, length, rows, numVoices);
    }
}

template <typename VoiceLanes>
void renderChunksSse2 (VoiceLanes* groups, int numGroups, std::int64_t firstStep, std::int64_t lastStep, std::int64_t origin,
                       float* ring, int ringMask, const float* rows, int numVoices) noexcept
{
    renderChunks<2> (groups, numGroups, firstStep, lastStep, origin, ring, ringMask, rows, numVoices);
}

#if defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__) && ! defined(SORBEL_SANITIZER_BUILD)
 #define SORBEL_AVX_VOICES 1
template <typename VoiceLanes>
__attribute__ ((target ("avx"))) void renderChunksAvx (VoiceLanes* groups, int numGroups, std::int64_t firstStep, std::int64_t lastStep,
                                                       std::int64_t origin, float* ring, int ringMask, const float* rows,
                                                       int numVoices) noexcept
{
    renderChunks<4> (groups, numGroups, firstStep, lastStep, origin, ring, ringMask, rows, numVoices);
}
#endif

int findById (const std::vector<PartialAnalyzer::Partial>& partials, std::int32_t id) noexcept
{
    for (size_t i = 0; i < partials.size(); ++i)
        if (partials[i].id == id)
            return static_cast<int> (i);
    return -1;
}
} // namespace

PartialEqStage::PartialEqStage()
{
    for (auto& row : channelBandScale)
        row.fill (1.0f);
    for (auto& list : lists)
        clear (list);
}

void PartialEqStage::prepare (double newSampleRate, int newFrameSize, int newMaxBlockSize, int newLookAhead)
{
    sampleRate = newSampleRate;
    frameSize = newFrameSize;
    maxBlockSize = juce::jmax (1, newMaxBlockSize);
    lookAhead = juce::jlimit (0, frameSize / 4, newLookAhead);

    const std::int64_t needed = static_cast<std::int64_t> (maxBlockSize) + 2 * static_cast<std::int64_t> (frameSize) + lookAhead;
    ringSize = needed < 2 ? 1 : nextPowerOfTwoAtLeast (needed);
    ringMask = ringSize - 1;

    // The analyser carries at most 2 x 64 partials (64 found plus 64 carried once).
    constexpr size_t mostPartials = 2 * maxPeaks;
    // A frame renders each previous partial as one or two segments and each newborn as one.
    constexpr size_t mostVoices = 3 * mostPartials;

    // Frames wait for delivery at most the look-ahead after they complete, and a block completes
    // at most one per hop of it.
    const int hop = juce::jmax (1, frameSize / 4);
    const int queuedFrames = lookAhead > 0 ? (maxBlockSize + lookAhead) / hop + 2 : 0;

    for (int c = 0; c < maxChannels; ++c)
    {
        auto& ch = channels[(size_t) c];
        ch.analyser.prepare (sampleRate, frameSize, maxPeaks, queuedFrames);
        ch.analyser.frameCallback = [this, c] (const PartialAnalyzer::Frame& frame) { onFrame (c, frame); };
        ch.transient.prepare (sampleRate);
        ch.previousPartials.reserve (mostPartials);
        ch.previousWeights.reserve (mostPartials);
        ch.weights.reserve (mostPartials);
        ch.candidates.reserve (256);
        // The voices of the frames whose spans the output has not read yet: two, at times three.
        ch.voices.reserve (3 * mostVoices);
        // One frame's voices go together; cubic and plain voices are grouped apart: at most one
        // part-filled group of each.
        ch.laneGroups.resize (mostVoices / VoiceLanes::size + 2);
        // A row per voice and one for the lanes that carry no voice.
        ch.voiceRows.assign ((mostVoices + 1) * voiceChunk, 0.0f);
        ch.synthRing.assign ((size_t) ringSize, 0.0f);
        ch.inputRing.assign ((size_t) ringSize, 0.0f);
    }

    prepared = true;
    reset();
}

void PartialEqStage::reset()
{
    for (int c = 0; c < maxChannels; ++c)
    {
        auto& ch = channels[(size_t) c];
        ch.analyser.reset();
        ch.transient.reset();
        ch.previousPartials.clear();
        ch.previousWeights.clear();
        ch.weights.clear();
        ch.previousFrameTime = -1;
        ch.hasPreviousFrame = false;
        ch.holdUntil = 0;
        ch.voices.clear();
        ch.analysisBalance = 0;
        std::fill (ch.synthRing.begin(), ch.synthRing.end(), 0.0f);
        std::fill (ch.inputRing.begin(), ch.inputRing.end(), 0.0f);
        ch.position = 0;

        beginPeakListWrite (listSequence[(size_t) c]);
        lists[(size_t) c].count = 0;
        endPeakListWrite (listSequence[(size_t) c]);
    }
}

int PartialEqStage::getLatencySamples() const noexcept
{
    return frameSize / 4 + frameSize / 2 + lookAhead;
}

void PartialEqStage::process (float* const* channelData, int numChannels, int numSamples) noexcept
{
    if (channelData == nullptr)
        return;

    for (int c = 0; c < juce::jmin (numChannels, maxChannels); ++c)
        processChannel (c, channelData[c], numSamples);
}

void PartialEqStage::processChannel (int channel, float* samples, int numSamples) noexcept
{
    if (! prepared || channel < 0 || channel >= maxChannels || samples == nullptr || numSamples <= 0)
        return;

    // Longer blocks would let the rings overrun; they are taken in prepared-size pieces.
    if (numSamples > maxBlockSize)
    {
        for (int offset = 0; offset < numSamples; offset += maxBlockSize)
            processChannel (channel, samples + offset, juce::jmin (maxBlockSize, numSamples - offset));
        return;
    }

    auto& ch = channels[(size_t) channel];
    const int latency = getLatencySamples();
    const int analysisSpan = frameSize / 4 + frameSize / 2;

    for (int offset = 0; offset < numSamples; offset += chunkSize)
    {
        const int length = juce::jmin (chunkSize, numSamples - offset);
        ch.transient.feed (samples + offset, length);

        const std::int64_t end = ch.position + offset + length;
        if (ch.transient.amount > holdAmount)
            ch.holdUntil = end + analysisSpan;
        ch.analyser.freeze = end < ch.holdUntil;

        for (int k = 0; k < length; ++k)
            ch.inputRing[(size_t) ((ch.position + offset + k) & ringMask)] = samples[offset + k];

        ch.analyser.feed (samples + offset, length);
    }

    if (lookAhead > 0)
    {
        // This block's share of the waiting frames' analysis (what a block overran is owed by the
        // next), then every frame whose look-ahead ends within the block, finished if need be.
        // The share follows what recent frames took, with a sixteenth to spare: paced for a
        // heavier frame than the programme's, the analysis would be done early in the hop and
        // leave its first blocks dearer than the rest.
        const int hop = frameSize / 4;
        const int expected = ch.analyser.getExpectedFrameWork();
        const int share = static_cast<int> ((static_cast<std::int64_t> (expected + expected / 16) * numSamples + hop - 1) / hop);
        ch.analysisBalance = juce::jmin (ch.analysisBalance, 0) + share;
        if (ch.analysisBalance > 0)
            ch.analysisBalance -= ch.analyser.advance (ch.analysisBalance);

        while (ch.analyser.getQueuedFrames() > 0 && ch.analyser.getOldestQueuedEnd() + lookAhead <= ch.position + numSamples)
            ch.analyser.deliverOldest();
    }

    renderVoices (ch, ch.position + numSamples - 1 - latency);

    for (int k = 0; k < numSamples; ++k)
    {
        const std::int64_t r = ch.position + k - latency;
        if (r < 0)
        {
            samples[k] = 0.0f;
            continue;
        }

        const auto index = (size_t) (r & ringMask);
        const float x = ch.inputRing[index] + ch.synthRing[index];
        samples[k] = r >= fadeInSamples ? x : x * static_cast<float> (r) * (1.0f / fadeInSamples);
        ch.synthRing[index] = 0.0f;
    }

    ch.position += numSamples;
}

//==================================================================================================
void PartialEqStage::onFrame (int channel, const PartialAnalyzer::Frame& frame) noexcept
{
    auto& ch = channels[(size_t) channel];
    const auto& partials = frame.partials;
    computePartialBandWeights (bands, maxPartialsPerBand, partials, ch.weights,
                               channelBandScale[(size_t) channel].data(), ch.candidates);

    // The previous frame's voices stay as they are and go on being rendered as the output reads
    // them (with the look-ahead that is over the next hop): the spans of two frames never share a
    // sample, so no sample's sum changes its order.

    if (ch.hasPreviousFrame && ch.previousFrameTime < frame.time)
    {
        const double span = static_cast<double> (frame.time - ch.previousFrameTime);
        const double radiansPerHz = twoPi / sampleRate;

        for (size_t q = 0; q < ch.previousPartials.size(); ++q)
        {
            const auto& old = ch.previousPartials[q];
            const double a0 = old.amplitude, phase0 = old.phase, omega0 = radiansPerHz * old.frequencyHz;
            const double w0 = ch.previousWeights[q];
            const Segment fadeOut { a0, 0.0, w0, w0, phase0, omega0, omega0, 0.0, false };

            const int j = findById (partials, old.id);
            if (j < 0)
            {
                renderPartial (ch, fadeOut, span);
                continue;
            }

            const auto& now = partials[(size_t) j];
            const double w1 = w0 + weightSmoothing * (ch.weights[(size_t) j] - w0);
            ch.weights[(size_t) j] = static_cast<float> (w1);

            const double a1 = now.amplitude, phase1 = now.phase, omega1 = radiansPerHz * now.frequencyHz;
            const double mean = 0.5 * (omega0 + omega1);
            const double turns = std::round ((mean * span - (phase1 - phase0)) / twoPi);
            const double consistent = (phase1 - phase0 + twoPi * turns) / span;

            // A phase advance that disagrees with the two frequencies means two different
            // partials under one id: cross-fade them instead of bending one into the other.
            if (std::abs (consistent - mean) > unrelatedDeviation * mean)
            {
                renderPartial (ch, fadeOut, span);
                renderPartial (ch, { 0.0, a1, w1, w1, phase1 - omega1 * span, omega1, omega1, 0.0, false }, span);
            }
            else
            {
                renderPartial (ch, { a0, a1, w0, w1, phase0, consistent, consistent, phase1, true }, span);
            }
        }

        for (size_t j = 0; j < partials.size(); ++j)
        {
            const auto& born = partials[j];
            if (findById (ch.previousPartials, born.id) >= 0)
                continue;
            const double omega = radiansPerHz * born.frequencyHz;
            const double w = ch.weights[j];
            renderPartial (ch, { 0.0, born.amplitude, w, w, born.phase - omega * span, omega, omega, 0.0, false }, span);
        }
    }

    ch.previousPartials.assign (partials.begin(), partials.end());
    ch.previousWeights.assign (ch.weights.begin(), ch.weights.end());
    ch.previousFrameTime = frame.time;
    ch.hasPreviousFrame = true;

    publish (channel);
}

void PartialEqStage::publish (int channel) noexcept
{
    const auto& ch = channels[(size_t) channel];
    auto& list = lists[(size_t) channel];
    const int count = juce::jmin (PartialPeakList::capacity, static_cast<int> (ch.previousPartials.size()));

    beginPeakListWrite (listSequence[(size_t) channel]);
    list.count = count;
    for (int i = 0; i < count; ++i)
        list.entries[i] = { ch.previousPartials[(size_t) i].frequencyHz, ch.previousPartials[(size_t) i].amplitude,
                            ch.previousWeights[(size_t) i] };
    endPeakListWrite (listSequence[(size_t) channel]);
}

void PartialEqStage::renderPartial (Channel& ch, const Segment& s, double span) noexcept
{
    if (std::abs (s.startAmplitude * s.startWeight) < 1.0e-7 && std::abs (s.endAmplitude * s.endWeight) < 1.0e-7)
        return;

    // Cubic phase law phi(j) = phiS + omegaS j + alpha j^2 + beta j^3; phase-matched segments
    // meet the end frequency and the end phase (modulo full turns) at j = span.
    double alpha = 0.0, beta = 0.0;
    if (s.phaseMatched)
    {
        const double dOmega = s.endOmega - s.startOmega;
        const double turns = std::round ((span * s.startOmega + s.startPhase - s.endPhase + span * dOmega * 0.5) / twoPi);
        const double e = twoPi * turns + s.endPhase - s.startPhase - span * s.startOmega;
        alpha = 3.0 * e / (span * span) - dOmega / span;
        beta = dOmega / (span * span) - 2.0 * e / (span * span * span);
    }
    const bool cubic = alpha != 0.0 || beta != 0.0;

    Voice voice { s.startAmplitude, s.endAmplitude, s.startWeight, s.endWeight,
                  s.startPhase, s.startOmega, alpha, beta, 1.0 / span,
                  {}, {}, {}, std::polar (1.0, 6.0 * beta),
                  ch.previousFrameTime, 1, static_cast<std::int64_t> (std::floor (span)), cubic };

    // Full (it never is with two or three frames pending), everything pending is finished first,
    // so that every sample still sums its voices in order.
    if (ch.voices.size() == ch.voices.capacity())
        renderVoices (ch, std::numeric_limits<std::int64_t>::max());
    ch.voices.push_back (voice);
}

void PartialEqStage::renderVoices (Channel& ch, std::int64_t upTo) noexcept
{
    // Voice after voice in runs of one frame's voices (they start together and span the same
    // samples), each run side by side where it can.
    const size_t numVoices = ch.voices.size();
    for (size_t begin = 0; begin < numVoices;)
    {
        const auto& lead = ch.voices[begin];
        size_t end = begin + 1;
        while (end < numVoices && ch.voices[end].origin == lead.origin && ch.voices[end].next == lead.next
               && ch.voices[end].last == lead.last)
            ++end;
        if (! renderVoicesTogether (ch, begin, end, upTo))
            for (size_t v = begin; v < end; ++v)
                renderVoice (ch, ch.voices[v], upTo);
        begin = end;
    }

    size_t kept = 0;
    for (size_t v = 0; v < ch.voices.size(); ++v)
        if (ch.voices[v].next <= ch.voices[v].last)
            ch.voices[kept++] = ch.voices[v];
    ch.voices.resize (kept);
}

bool PartialEqStage::renderVoicesTogether (Channel& ch, size_t begin, size_t end, std::int64_t upTo) noexcept
{
    // A run longer than the rows (never one frame's), or a span long enough to be seeded again on
    // the way, goes voice by voice.
    const auto numVoices = static_cast<int> (end - begin);
    if (numVoices == 0)
        return true;
    if (static_cast<size_t> (numVoices + 1) * voiceChunk > ch.voiceRows.size())
        return false;
    Voice* const voices = ch.voices.data() + begin;
    const auto& lead = voices[0];
    if (lead.last >= reseedInterval || lead.next < 1)
        return false;

    const std::int64_t lastStep = upTo >= lead.origin + lead.last ? lead.last : upTo - lead.origin;
    const std::int64_t firstStep = lead.next;
    if (lastStep < firstStep)
        return true;

    if (firstStep == 1)
    {
        for (int v = 0; v < numVoices; ++v)
        {
            auto& s = voices[v];
            constexpr double at = 1.0;
            s.phasor = std::polar (1.0, s.startPhase + s.startOmega * at + s.alpha * at * at + s.beta * at * at * at);
            s.first = std::polar (1.0, s.startOmega + s.alpha * (2.0 * at + 1.0) + s.beta * (3.0 * at * at + 3.0 * at + 1.0));
            s.second = std::polar (1.0, 2.0 * s.alpha + s.beta * (6.0 * at + 6.0));
        }
    }

    // Cubic voices in groups of their own, then the plain ones; each group's lanes write to the
    // rows of their voices, spare lanes to the row after the last.
    float* const rows = ch.voiceRows.data();
    float* const spareRow = rows + numVoices * voiceChunk;
    int numGroups = 0;
    for (const bool cubic : { true, false })
    {
        VoiceLanes* group = nullptr;
        for (int v = 0; v < numVoices; ++v)
        {
            const auto& s = voices[v];
            if (s.cubic != cubic)
                continue;
            if (group == nullptr || group->count == VoiceLanes::size)
            {
                group = &ch.laneGroups[(size_t) numGroups++];
                std::memset (group, 0, sizeof (VoiceLanes));
                std::fill (group->rows, group->rows + VoiceLanes::size, spareRow);
                group->cubic = cubic;
            }
            const int l = group->count++;
            group->phasorRe[l] = s.phasor.real();
            group->phasorIm[l] = s.phasor.imag();
            group->firstRe[l] = s.first.real();
            group->firstIm[l] = s.first.imag();
            group->secondRe[l] = s.second.real();
            group->secondIm[l] = s.second.imag();
            group->thirdRe[l] = s.third.real();
            group->thirdIm[l] = s.third.imag();
            group->startWeight[l] = s.startWeight;
            group->weightChange[l] = s.endWeight - s.startWeight;
            group->startAmplitude[l] = s.startAmplitude;
            group->amplitudeChange[l] = s.endAmplitude - s.startAmplitude;
            group->inverseSpan[l] = s.inverseSpan;
            group->rows[l] = rows + v * voiceChunk;
        }
    }

    auto* const groups = ch.laneGroups.data();
#if SORBEL_AVX_VOICES
    if (sorbel::processorHasAvx())
        renderChunksAvx (groups, numGroups, firstStep, lastStep, lead.origin, ch.synthRing.data(), ringMask, rows, numVoices);
    else
#endif
        renderChunksSse2 (groups, numGroups, firstStep, lastStep, lead.origin, ch.synthRing.data(), ringMask, rows, numVoices);

    for (int g = 0; g < numGroups; ++g)
    {
        const auto& group = groups[g];
        for (int l = 0; l < group.count; ++l)
        {
            auto& s = voices[(group.rows[l] - rows) / voiceChunk];
            s.phasor = { group.phasorRe[l], group.phasorIm[l] };
            s.first = { group.firstRe[l], group.firstIm[l] };
            s.second = { group.secondRe[l], group.secondIm[l] };
        }
    }
    for (int v = 0; v < numVoices; ++v)
        voices[v].next = lastStep + 1;
    return true;
}

void PartialEqStage::renderVoice (Channel& ch, Voice& s, std::int64_t upTo) noexcept
{
    auto phaseAt = [&] (double j) { return s.startPhase + s.startOmega * j + s.alpha * j * j + s.beta * j * j * j; };
    auto firstDifferenceAt = [&] (double j) { return s.startOmega + s.alpha * (2.0 * j + 1.0) + s.beta * (3.0 * j * j + 3.0 * j + 1.0); };
    auto secondDifferenceAt = [&] (double j) { return 2.0 * s.alpha + s.beta * (6.0 * j + 6.0); };

    // Unit phasors for the phase and its differences, advanced by complex multiplication and
    // seeded exactly again every 2^30 steps.
    const std::int64_t last = upTo >= s.origin + s.last ? s.last : upTo - s.origin;
    std::int64_t j = s.next;
    for (; j <= last; ++j)
    {
        if (((j - 1) % reseedInterval) == 0)
        {
            const auto at = static_cast<double> (j);
            s.phasor = std::polar (1.0, phaseAt (at));
            s.first = std::polar (1.0, firstDifferenceAt (at));
            s.second = std::polar (1.0, secondDifferenceAt (at));
        }

        const double t = static_cast<double> (j) * s.inverseSpan;
        const double v = (s.startWeight + (s.endWeight - s.startWeight) * t) * (s.startAmplitude + (s.endAmplitude - s.startAmplitude) * t);
        const std::int64_t at = s.origin + j;

        if (std::abs (v) >= 1.0e-9 && at >= 0)
            ch.synthRing[(size_t) (at & ringMask)] += static_cast<float> (v * s.phasor.real());

        s.phasor *= s.first;
        if (s.cubic)
        {
            s.first *= s.second;
            s.second *= s.third;
        }
    }
    s.next = j;
}

//==================================================================================================
bool PartialEqStage::readMergedPeaks (const PartialEqStage& stage, PartialPeakList& out) noexcept
{
    PartialPeakList other;
    clear (other);

    const bool haveFirst = readPeakListConsistent (stage.listSequence[0], stage.lists[0], out);
    const bool haveSecond = readPeakListConsistent (stage.listSequence[1], stage.lists[1], other);

    if (! haveFirst)
        out.count = 0;

    out.count = juce::jlimit (0, PartialPeakList::capacity, static_cast<int> (out.count));

    if (haveSecond)
    {
        const int otherCount = juce::jlimit (0, PartialPeakList::capacity, static_cast<int> (other.count));
        for (int e = 0; e < otherCount; ++e)
        {
            const auto& entry = other.entries[e];
            int match = -1;
            for (int i = 0; i < out.count; ++i)
            {
                // 0.35 semitone is a ratio of 1.0204: ratios well outside it need no logarithm.
                const float ratio = std::max (entry.frequencyHz, 1.0f) / std::max (out.entries[i].frequencyHz, 1.0f);
                if (ratio > 1.03f || ratio < 0.97f)
                    continue;
                const float distance = 12.0f * std::log2 (ratio);
                if (std::abs (distance) < 0.35f) { match = i; break; }
            }

            if (match >= 0)
            {
                if (std::abs (entry.gain) > std::abs (out.entries[match].gain))
                    out.entries[match] = entry;
            }
            else if (out.count < PartialPeakList::capacity)
            {
                out.entries[out.count++] = entry;
            }
        }
    }

    return haveFirst || haveSecond;
}
} // namespace sorbel
