#include "dsp/limiter/SmoothLimiterEngine.h"

#include "dsp/common/DiagnosticLines.h"
#include "dsp/common/NonFinite.h"

#include "platform/Clock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace sorbel
{
namespace
{
// Developer switches, looked up once per process (the first prepare does it, off the audio thread).
struct SmoothSwitches
{
    int stage = 0;            // "SORBEL_PLIM_STAGE": 1 skips the core, 2 forces the drive to 0
    bool leftRight = false;   // "SORBEL_SMOOTH_LR": the partial stage works on left and right
    float sideScale = 0.5f;   // "SORBEL_SMOOTH_MSMIX": band gains on the side channel
    float anchorDb = 0.55f;   // "SORBEL_SMOOTH_ANCH": depth of the impact trim
    bool gainDebug = false;   // "SORBEL_GRDBG": writes the average gain reduction out now and then

    static const SmoothSwitches& get() noexcept
    {
        static const SmoothSwitches switches = []
        {
            SmoothSwitches s;
            if (const char* v = std::getenv ("SORBEL_PLIM_STAGE"))
                s.stage = static_cast<int> (std::atol (v));
            s.leftRight = std::getenv ("SORBEL_SMOOTH_LR") != nullptr;
            if (const char* v = std::getenv ("SORBEL_SMOOTH_MSMIX"))
                s.sideScale = std::clamp (static_cast<float> (std::atof (v)), 0.0f, 1.0f);
            if (const char* v = std::getenv ("SORBEL_SMOOTH_ANCH"))
                s.anchorDb = static_cast<float> (std::atof (v));
            s.gainDebug = std::getenv ("SORBEL_GRDBG") != nullptr;
            return s;
        }();
        return switches;
    }
};

// Twenty bands, denser where resonances matter most: 21 edges spread geometrically over five
// segments (anchor frequencies and the number of edges in each).
std::array<float, SmoothLimiterEngine::numPartialBands> makeBandFrequencies()
{
    constexpr double anchors[] = { 60.0, 250.0, 1000.0, 4000.0, 10000.0, 18000.0 };
    constexpr int edgesPerSegment[] = { 3, 4, 6, 4, 3 };

    std::array<double, SmoothLimiterEngine::numPartialBands + 1> edges {};
    size_t edge = 0;
    for (size_t segment = 0; segment < 5; ++segment)
    {
        const double low = std::log2 (anchors[segment]);
        const double high = std::log2 (anchors[segment + 1]);
        const int count = edgesPerSegment[segment];
        for (int m = 0; m < count; ++m)
            edges[edge++] = std::exp2 (low + (high - low) * m / count);
    }
    edges[edge] = anchors[5];

    std::array<float, SmoothLimiterEngine::numPartialBands> centres {};
    for (size_t band = 0; band < centres.size(); ++band)
        centres[band] = static_cast<float> (std::sqrt (edges[band] * edges[band + 1]));
    return centres;
}

float clampedDb (float ratio) noexcept
{
    return std::max (-100.0f, 20.0f * std::log10 (std::max (ratio, 1.0e-6f)));
}
} // namespace

//==================================================================================================
void SmoothLimiterEngine::prepare (const juce::dsp::ProcessSpec& setup)
{
    if (SmoothSwitches::get().gainDebug)
        sorbel::startPrinting();
    parSplit.name = "lim";
    parSplit.clearStatistics();
    sorbel::ParSplit::startReportsIfLogged();

    sampleRate = static_cast<float> (setup.sampleRate);
    partialStage.prepare (setup.sampleRate, partialFrameSize, static_cast<int> (setup.maximumBlockSize), partialHop);
    partialStage.maxPartialsPerBand = 8;

    // The engine's core always runs the STANDARD profile with fixed link and release; only ceiling
    // and release follow the parameters. Set before prepare, so that the core's first block finds
    // no oversampler left to rebuild on the audio thread.
    core.mode = 1;
    core.oversamplingExponent = 3;
    core.stereoLink = 1.0f;
    core.stereoRelease = 0.5f;
    core.releaseMs = 60.0f;
    core.enabled = true;
    core.prepare (setup);
    core.setGainDb (0.0f);
    core.setBipolarControl (0.0f);
    core.updateCoefficients();

    peakRelease = static_cast<float> (1.0 - std::exp (-1.0 / (setup.sampleRate * 0.05)));
    bandFrequencies = makeBandFrequencies();
    bandGains.fill (0.0f);
    for (int band = 0; band < numPartialBands; ++band)
        writeBand (band);

    reset();
}

void SmoothLimiterEngine::reset() noexcept
{
    candidatesCurrent = false;
    partialStage.reset();
    core.reset();
    peakEnvelope = 0.0f;
    recentPeaks.fill (0.0f);
    recentPosition = 0;
    bandGains.fill (0.0f);
    for (int band = 0; band < numPartialBands; ++band)
        writeBand (band);
}

void SmoothLimiterEngine::setHelper (sorbel::ParHelper* helper) noexcept
{
    parSplit.helper = helper;
}

int SmoothLimiterEngine::getLatencySamples() const noexcept
{
    return partialFrameSize / 4 + partialFrameSize / 2 + partialHop + core.getLatencySamples();
}

//==================================================================================================
SmoothLimiterEngine::Character SmoothLimiterEngine::characterFor (float a) noexcept
{
    if (a < 0.5f)
        return { 2.0f * a * 0.9f + 0.55f, (1.0f - 2.0f * a) * 1.5f + 3.0f, 6.0f };

    const float g = 2.0f * (a - 0.5f);
    return { g * 0.95f + 1.0f, 3.0f - g * 2.2f, g * 7.0f + 6.0f };
}

float SmoothLimiterEngine::frequencyWeight (float a, float hz) noexcept
{
    const float octaves = std::log2 (std::max (hz, 1.0f) / 700.0f);
    if (a > 0.5f)
        return std::clamp (2.0f * (a - 0.5f) * std::max (octaves, 0.0f) * 0.34f + 1.0f, 1.0f, 2.2f);

    const float w = 2.0f * (a - 0.5f);
    return std::clamp (octaves * w * 0.3f + 1.0f, 0.0f, 2.2f);
}

void SmoothLimiterEngine::writeBand (int band) noexcept
{
    auto& b = partialStage.bands[(size_t) band];
    const float gain = bandGains[(size_t) band];
    const float hz = bandFrequencies[(size_t) band];
    b.enabled = std::abs (gain) > 0.001f;
    b.frequencyHz = hz > 20.0f ? hz : 1000.0f;
    b.gain = gain;
    b.widthSemitones = 1.0f;
    b.harmonicLink = false;
}

//==================================================================================================
void SmoothLimiterEngine::process (juce::AudioBuffer<float>& buffer) noexcept
{
    const int channels = juce::jmin (buffer.getNumChannels(), 2);
    const int n = buffer.getNumSamples();
    if (channels <= 0 || n <= 0)
        return;

    const sorbel::NonFiniteBlockGuard guard (buffer, [this] (bool outputWasNonFinite) noexcept {
        if (! std::isfinite (activity))
            activity = 0.0f;
        if (outputWasNonFinite || ! std::isfinite (peakEnvelope))
            reset();
    });

    const auto& switches = SmoothSwitches::get();
    auto* const* data = buffer.getArrayOfWritePointers();

    updatePartialBands (data, channels, n);

    // Mid/side by default: a resonance common to both sides is one partial, and the side channel
    // takes a lighter cut.
    const bool midSide = ! switches.leftRight && channels == 2;
    for (size_t band = 0; band < (size_t) numPartialBands; ++band)
    {
        partialStage.channelBandScale[0][band] = 1.0f;
        partialStage.channelBandScale[1][band] = midSide ? switches.sideScale : 1.0f;
    }

    if (midSide)
    {
        for (int i = 0; i < n; ++i)
        {
            const float l = data[0][i], r = data[1][i];
            data[0][i] = 0.5f * (l + r);
            data[1][i] = 0.5f * (l - r);
        }
    }

    processPartialStage (data, channels, n);

    if (midSide)
    {
        for (int i = 0; i < n; ++i)
        {
            const float m = data[0][i], s = data[1][i];
            data[0][i] = m + s;
            data[1][i] = m - s;
        }
    }

    const float averageGainDb = core.averageGainDb;
    const float r = std::clamp (-averageGainDb / 0.35f, 0.0f, 1.0f);

    if (switches.gainDebug)
    {
        ++grDebugCount;
        grDebugSum += -averageGainDb;
        if (grDebugCount % 2000 == 0)
        {
            // Handed to the printing thread as figures: nothing is written from the audio thread.
            sorbel::Line line;
            line.format = [] (const sorbel::Line& l, char* text, std::size_t size) noexcept {
                std::snprintf (text, size, "GRDBG avgGR %.4f act(sm) %.3f", l.numbers[0], l.numbers[1]);
            };
            line.numbers[0] = grDebugSum / grDebugCount;
            line.numbers[1] = static_cast<double> (activity);
            sorbel::post (line);
        }
    }

    activity += static_cast<float> (1.0 - std::exp (-n / (static_cast<double> (sampleRate) * 0.4))) * (r - activity);

    float trim = 1.0f;
    if (impactAmount > 0.5f && limiterOn)
    {
        const float t = 2.0f * (impactAmount - 0.5f) * (-switches.anchorDb) * activity;
        trim = t <= -100.0f ? 0.0f : std::pow (10.0f, t / 20.0f);
    }

    // The input gain and the trim go inside the core's crossfaded path: bypassed, the core fades
    // to the signal as it came in.
    if (switches.stage == 1)
    {
        if (limiterOn)
            for (int c = 0; c < channels; ++c)
                buffer.applyGain (c, 0, n, engineInputGain * trim);
        return;
    }

    core.inputGain = engineInputGain * trim;
    core.process (buffer);
}

void SmoothLimiterEngine::runChannelOne (void* engine)
{
    auto& self = *static_cast<SmoothLimiterEngine*> (engine);
    self.partialStage.processChannel (1, self.helperSamples, self.helperCount);
}

void SmoothLimiterEngine::processPartialStage (float* const* channels, int numChannels, int n) noexcept
{
    // A block shorter than a hop carries less than a frame's work per channel, no more than what
    // waking the helper costs the two threads together: only longer blocks hand channel 1 over.
    parSplit.enabled = useHelper.load (std::memory_order_relaxed);
    if (numChannels == 2 && n >= partialHop)
    {
        helperSamples = channels[1];
        helperCount = n;
        if (parSplit.post (&SmoothLimiterEngine::runChannelOne, this))
        {
            const double start = sorbel::highResolutionMs();
            partialStage.processChannel (0, channels[0], n);
            parSplit.join (sorbel::highResolutionMs() - start);
            return;
        }
    }
    partialStage.process (channels, numChannels, n);
}

//==================================================================================================
void SmoothLimiterEngine::refreshCandidates() noexcept
{
    // The counters change with every list a channel publishes (and are odd while it writes):
    // equal even counters mean the lists, and so the candidates, are the ones already ranked.
    const std::array<std::int32_t, 2> sequences { partialStage.getPeakListSequence (0).load (std::memory_order_acquire),
                                                  partialStage.getPeakListSequence (1).load (std::memory_order_acquire) };
    if (candidatesCurrent && sequences == candidateSequences)
        return;

    const bool read = PartialEqStage::readMergedPeaks (partialStage, mergedPeaks);
    mergedCount = read ? std::clamp (static_cast<int> (mergedPeaks.count), 0, PartialPeakList::capacity) : 0;
    candidateSequences = sequences;
    candidatesCurrent = read && (sequences[0] & 1) == 0 && (sequences[1] & 1) == 0;

    numCandidates = 0;
    const int count = mergedCount;
    const auto* peaks = mergedPeaks.entries;
    for (int j = 0; j < count; ++j)
    {
        const float fj = peaks[j].frequencyHz;
        if (! (fj >= 60.0f) || ! (peaks[j].level > 1.0e-6f))
            continue;

        int neighbours = 0;
        double levelSum = 0.0;
        for (int k = 0; k < count; ++k)
        {
            if (k == j || ! (peaks[k].frequencyHz > 20.0f))
                continue;
            // Only ratios near an octave's edge need the logarithm's word: one well outside is
            // turned away and one well inside taken (the logarithm's few ulps cannot move a
            // ratio a thousandth from the edge across it).
            const float ratio = std::max (peaks[k].frequencyHz, 1.0f) / std::max (fj, 1.0f);
            if (ratio > 2.1f || ratio < 0.47f)
                continue;
            if ((ratio > 0.501f && ratio < 1.998f) || std::abs (std::log2 (ratio)) <= 1.0f)
            {
                ++neighbours;
                levelSum += peaks[k].level;
            }
        }
        if (neighbours < 2)
            continue;

        const float meanLevel = static_cast<float> (levelSum / neighbours);
        const float prominence = clampedDb (peaks[j].level / std::max (meanLevel, 1.0e-6f));
        if (prominence > 3.0f)
            candidates[(size_t) numCandidates++] = { fj, prominence, peaks[j].level, prominence * peaks[j].level };
    }

    std::sort (candidates.begin(), candidates.begin() + numCandidates,
               [] (const Candidate& x, const Candidate& y) { return x.score > y.score; });
}

//==================================================================================================
float SmoothLimiterEngine::delayedBlockPeak (const float* const* channels, int numChannels, int n) noexcept
{
    constexpr std::int64_t mask = partialHop - 1;
    static_assert ((partialHop & mask) == 0, "the hop is a power of two");

    auto sampleLevel = [channels, numChannels] (int i) noexcept
    {
        float level = 0.0f;
        for (int c = 0; c < numChannels; ++c)
            level = std::max (level, std::abs (channels[c][i]));
        return level;
    };

    // The samples a hop ago: from the last hop (nothing before the first sample), then from
    // this block when it is longer than a hop.
    float p = 0.0f;
    const std::int64_t from = recentPosition - partialHop;
    const std::int64_t fromHistory = std::min (recentPosition, from + n);
    for (std::int64_t t = std::max<std::int64_t> (from, 0); t < fromHistory; ++t)
        p = std::max (p, recentPeaks[(size_t) (t & mask)]);
    for (int i = 0; i < n - partialHop; ++i)
        p = std::max (p, sampleLevel (i));

    for (int i = std::max (0, n - partialHop); i < n; ++i)
        recentPeaks[(size_t) ((recentPosition + i) & mask)] = sampleLevel (i);
    recentPosition += n;
    return p;
}

void SmoothLimiterEngine::updatePartialBands (const float* const* channels, int numChannels, int n) noexcept
{
    // The engine's input gain is applied by the core, after this; the envelope sees it here.
    float p = delayedBlockPeak (channels, numChannels, n);
    p *= engineInputGain;

    if (p > peakEnvelope)
        peakEnvelope = p;
    else
        peakEnvelope += (p - peakEnvelope) * peakRelease;

    // Bypassed, the cuts are cleared at once: the stage keeps running as a plain delay, so the
    // latency stays and its rings hold current audio when the bypass ends.
    if (! limiterOn)
    {
        bandGains.fill (0.0f);
        for (int band = 0; band < numPartialBands; ++band)
            writeBand (band);
        return;
    }

    const float over = clampedDb (peakEnvelope / std::max (engineCeiling, 1.0e-6f));
    const float a = impactAmount;
    const auto character = characterFor (a);
    float drive = std::clamp (std::max (over, 0.0f) / 6.0f, 0.0f, 1.0f) * character.q;
    if (SmoothSwitches::get().stage == 2)
        drive = 0.0f;

    refreshCandidates();

    if (mergedCount == 0 || drive <= 0.0001f)
    {
        for (int band = 0; band < numPartialBands; ++band)
        {
            bandGains[(size_t) band] += (0.0f - bandGains[(size_t) band]) * 0.15f;
            writeBand (band);
        }
        return;
    }

    std::array<int, assignableBands> taken;
    taken.fill (-1);
    std::array<bool, PartialPeakList::capacity> placed {};
    for (int c = 0; c < numCandidates; ++c)
        for (int band = 0; band < assignableBands; ++band)
        {
            const float hz = bandFrequencies[(size_t) band];
            if (taken[(size_t) band] < 0 && hz > 20.0f
                && std::abs (12.0f * std::log2 (candidates[(size_t) c].frequency / hz)) < 0.5f)
            {
                taken[(size_t) band] = c;
                placed[(size_t) c] = true;
                break;
            }
        }
    for (int c = 0; c < numCandidates; ++c)
    {
        if (placed[(size_t) c])
            continue;
        for (int band = 0; band < assignableBands; ++band)
            if (taken[(size_t) band] < 0 && std::abs (bandGains[(size_t) band]) < 0.1f)
            {
                taken[(size_t) band] = c;
                placed[(size_t) c] = true;
                break;
            }
    }

    for (int band = 0; band < numPartialBands; ++band)
    {
        float targetGain = 0.0f;
        const int c = band < assignableBands ? taken[(size_t) band] : -1;
        if (c >= 0 && candidates[(size_t) c].frequency > 20.0f)
        {
            const auto& candidate = candidates[(size_t) c];
            const float u = frequencyWeight (a, candidate.frequency);
            const float cut = std::min (candidate.prominence - character.thresholdDb, character.maxCutDb) * drive * u;
            if (cut > 0.0f)
            {
                bandFrequencies[(size_t) band] = candidate.frequency;
                targetGain = -(1.0f - std::pow (10.0f, -cut / 20.0f));
            }
        }
        bandGains[(size_t) band] += (targetGain - bandGains[(size_t) band]) * 0.15f;
        writeBand (band);
    }
}
} // namespace sorbel
