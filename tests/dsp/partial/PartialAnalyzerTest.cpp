// The partial analyser against analytic signals: frame timing for any feed pattern, the
// frequency, amplitude and phase of steady sines, silence, the hold, and the callback's thread.

#include "dsp/partial/PartialAnalyzer.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

using namespace sorbel;

namespace
{
using namespace sorbel::test;

constexpr double fs = 48000.0;
constexpr double pi = 3.14159265358979323846;

// The continuous Hann window's transform, normalised to 1 at 0, at x bins of an N-point
// transform: what a DFT at a frequency x bins off a partial keeps of its amplitude.
double hannResponse (double x)
{
    auto s = [] (double y) { return std::abs (y) < 1.0e-12 ? 1.0 : std::sin (pi * y) / (pi * y); };
    return s (x) + 0.5 * s (x - 1.0) + 0.5 * s (x + 1.0);
}

double wrapPhase (double phase)
{
    phase = std::fmod (phase + pi, 2.0 * pi);
    return (phase < 0.0 ? phase + 2.0 * pi : phase) - pi;
}

struct Recorder
{
    std::vector<PartialAnalyzer::Frame> frames;
    std::vector<std::int64_t> fedBefore, fedAfter;   // the feed call that delivered each frame
    std::int64_t callStart = 0, callEnd = 0;

    void attach (PartialAnalyzer& analyser)
    {
        analyser.frameCallback = [this] (const PartialAnalyzer::Frame& frame)
        {
            frames.push_back (frame);
            fedBefore.push_back (callStart);
            fedAfter.push_back (callEnd);
        };
    }

    void feed (PartialAnalyzer& analyser, const float* samples, int n)
    {
        callEnd = callStart + n;
        analyser.feed (samples, n);
        callStart = callEnd;
    }
};

std::vector<float> sine (int numSamples, double frequency, double amplitude, double phase = 0.0)
{
    std::vector<float> x ((size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
        x[(size_t) i] = static_cast<float> (amplitude * std::cos (2.0 * pi * frequency * i / fs + phase));
    return x;
}

// The partial nearest a frequency in a frame; null when the frame is empty.
const PartialAnalyzer::Partial* nearest (const PartialAnalyzer::Frame& frame, double frequency)
{
    const PartialAnalyzer::Partial* best = nullptr;
    for (const auto& p : frame.partials)
        if (best == nullptr || std::abs (p.frequencyHz - frequency) < std::abs (best->frequencyHz - frequency))
            best = &p;
    return best;
}

TEST (PartialAnalyzer, FramesArriveOncePerHopAfterTheFirstFrameForAnyFeedLengths)
{
    const std::vector<std::vector<int>> patterns { { 1 }, { 7, 333, 1, 4095, 2 }, { 5000 }, { 1023, 1025 } };
    constexpr int frameSize = 4096, hop = 1024, total = 20000;
    const auto input = sine (total, 1000.0, 0.5);

    for (const auto& pattern : patterns)
    {
        PartialAnalyzer analyser;
        analyser.prepare (fs, frameSize, 64);
        Recorder recorder;
        recorder.attach (analyser);

        for (size_t step = 0; recorder.callStart < total; ++step)
        {
            const int n = (int) std::min<std::int64_t> (pattern[step % pattern.size()], total - recorder.callStart);
            recorder.feed (analyser, input.data() + recorder.callStart, n);
        }

        const int expectedFrames = (total - frameSize) / hop + 1;
        ASSERT_EQ ((int) recorder.frames.size(), expectedFrames) << "pattern starting " << pattern[0];
        for (size_t f = 0; f < recorder.frames.size(); ++f)
        {
            const std::int64_t centre = frameSize / 2 + (std::int64_t) f * hop;
            EXPECT_EQ (recorder.frames[f].time, centre);
            // Delivered by the call that fed the frame's last sample, centre + N/2 - 1.
            EXPECT_LT (recorder.fedBefore[f], centre + frameSize / 2);
            EXPECT_GE (recorder.fedAfter[f], centre + frameSize / 2);
        }
    }
}

TEST (PartialAnalyzer, SteadySineGivesOnePartialAtItsFrequencyAmplitudeAndCentrePhase)
{
    // Frequency: parabolic interpolation of the dB spectrum of a 2x zero-padded Hann frame
    // stays within 0.1 bin of the padded transform. Amplitude: the exact DFT at a frequency
    // 0.05 N-bins off keeps hannResponse (0.05) of it; the image at -f is corrected away.
    // Phase: the centred window has a real transform, so a frequency error leaves the phase.
    struct Case { int frameSize; double frequency; double phase; };
    const Case cases[] { { 4096, 1000.0 * 48000.0 / 48000.0, 0.3 },
                         { 4096, 23.0 * fs / 8192.0, -1.0 },       // centred on a padded bin
                         { 2048, 1234.5, 2.0 },
                         { 1024, 9876.5, 0.0 },
                         { 4096, 80.0, 1.0 } };

    for (const auto& c : cases)
    {
        PartialAnalyzer analyser;
        analyser.prepare (fs, c.frameSize, 64);
        Recorder recorder;
        recorder.attach (analyser);
        const auto input = sine (4 * c.frameSize, c.frequency, 0.5, c.phase);
        recorder.feed (analyser, input.data(), (int) input.size());

        const double binWidth = fs / (2.0 * c.frameSize);
        const double amplitudeTolerance = 0.5 * (1.0 - hannResponse (0.05)) + 1.0e-4;
        ASSERT_FALSE (recorder.frames.empty());

        for (const auto& frame : recorder.frames)
        {
            ASSERT_EQ (frame.partials.size(), 1u) << c.frequency << " Hz at time " << frame.time;
            const auto& p = frame.partials[0];
            EXPECT_NEAR (p.frequencyHz, c.frequency, 0.1 * binWidth) << c.frequency;
            EXPECT_NEAR (p.amplitude, 0.5, amplitudeTolerance) << c.frequency;
            const double expectedPhase = wrapPhase (2.0 * pi * c.frequency * (double) frame.time / fs + c.phase);
            EXPECT_NEAR (wrapPhase (p.phase - expectedPhase), 0.0, 2.0e-3) << c.frequency;
            EXPECT_EQ (p.id, 0);
        }
        EXPECT_EQ (recorder.frames.back().partials[0].age, (int) recorder.frames.size() - 1);
    }
}

TEST (PartialAnalyzer, TwoClosePartialsAreKeptAndCorrectedForEachOthersLeakage)
{
    // 7 padded bins (3.5 bins of N) apart, the Hann leakage of each into the other's DFT is
    // hannResponse (3.5) = 0.81 % of its amplitude; the correction must remove at least three
    // quarters of that, whatever the relative phase.
    constexpr int frameSize = 4096;
    const double binWidth = fs / (2.0 * frameSize);
    const double f1 = 1500.0, f2 = f1 + 7.0 * binWidth;
    const double leakage = std::abs (hannResponse (3.5));
    ASSERT_GT (leakage, 0.007);

    for (const double phase : { 0.0, 1.0, 2.5 })
    {
        PartialAnalyzer analyser;
        analyser.prepare (fs, frameSize, 64);
        Recorder recorder;
        recorder.attach (analyser);
        auto a = sine (3 * frameSize, f1, 0.25), b = sine (3 * frameSize, f2, 0.25, phase);
        for (size_t i = 0; i < a.size(); ++i)
            a[i] += b[i];
        recorder.feed (analyser, a.data(), (int) a.size());

        for (const auto& frame : recorder.frames)
        {
            ASSERT_EQ (frame.partials.size(), 2u);
            for (const double f : { f1, f2 })
            {
                const auto* p = nearest (frame, f);
                EXPECT_NEAR (p->frequencyHz, f, 0.1 * binWidth);
                EXPECT_NEAR (p->amplitude, 0.25, 0.25 * leakage / 4.0) << f << " Hz, phase " << phase;
            }
        }
    }
}

TEST (PartialAnalyzer, SineInNoiseIsFoundWithinTheNoiseError)
{
    // Uniform noise of peak 0.01 (rms 0.00577) adds 4 sigma sqrt (3 / 8N) / A = 0.044 % rms to
    // the measured amplitude of a 0.5 sine at N = 4096; five of those plus the frequency
    // error's share give 0.5 %.
    constexpr int frameSize = 4096;
    PartialAnalyzer analyser;
    analyser.prepare (fs, frameSize, 64);
    Recorder recorder;
    recorder.attach (analyser);

    auto x = sine (6 * frameSize, 1000.0, 0.5);
    NoiseSource noise (42u);
    for (auto& v : x)
        v += noise.next (0.01f);
    recorder.feed (analyser, x.data(), (int) x.size());

    ASSERT_FALSE (recorder.frames.empty());
    for (const auto& frame : recorder.frames)
    {
        const auto* p = nearest (frame, 1000.0);
        ASSERT_NE (p, nullptr);
        EXPECT_NEAR (p->frequencyHz, 1000.0, 0.1 * fs / (2.0 * frameSize));
        EXPECT_NEAR (p->amplitude, 0.5, 0.5 * 0.005);
        for (const auto& other : frame.partials)
            EXPECT_LE (other.amplitude, p->amplitude);
    }
}

TEST (PartialAnalyzer, SilenceGivesNoPartials)
{
    PartialAnalyzer analyser;
    analyser.prepare (fs, 2048, 64);
    Recorder recorder;
    recorder.attach (analyser);
    const std::vector<float> silence (10000, 0.0f);
    recorder.feed (analyser, silence.data(), (int) silence.size());

    ASSERT_EQ (recorder.frames.size(), (size_t) ((10000 - 2048) / 512 + 1));
    for (const auto& frame : recorder.frames)
        EXPECT_TRUE (frame.partials.empty()) << frame.time;
}

TEST (PartialAnalyzer, VanishedPartialIsCarriedOnceAtHalfLevelThenEnds)
{
    constexpr int frameSize = 2048, hop = 512;
    PartialAnalyzer analyser;
    analyser.prepare (fs, frameSize, 64);
    Recorder recorder;
    recorder.attach (analyser);

    const auto tone = sine (frameSize, 1000.0, 0.5);
    recorder.feed (analyser, tone.data(), frameSize);
    ASSERT_EQ (recorder.frames.size(), 1u);
    const auto first = recorder.frames[0].partials.at (0);

    // Four hops of silence push the tone out of the frame.
    const std::vector<float> silence (4 * hop, 0.0f);
    recorder.feed (analyser, silence.data(), (int) silence.size());

    // The tone is still partly inside frames 1..3; frame 4 holds none of it.
    ASSERT_EQ (recorder.frames.size(), 5u);
    auto withId = [] (const PartialAnalyzer::Frame& frame, std::int32_t id) -> const PartialAnalyzer::Partial*
    {
        for (const auto& p : frame.partials)
            if (p.id == id)
                return &p;
        return nullptr;
    };
    const auto* before = withId (recorder.frames[3], first.id);
    const auto* carried = withId (recorder.frames[4], first.id);
    ASSERT_NE (before, nullptr);
    ASSERT_NE (carried, nullptr);
    EXPECT_EQ (before->missed, 0);
    EXPECT_EQ (carried->missed, 1);
    EXPECT_EQ (carried->frequencyHz, before->frequencyHz);
    EXPECT_FLOAT_EQ (carried->amplitude, before->amplitude * 0.5f);
    EXPECT_NEAR (carried->phase, before->phase + 2.0 * pi * before->frequencyHz * hop / fs, 1.0e-3);

    const std::vector<float> more (hop, 0.0f);
    recorder.feed (analyser, more.data(), hop);
    EXPECT_TRUE (recorder.frames.back().partials.empty());
}

TEST (PartialAnalyzer, FreezeHoldsPartialsAndAdvancesTheirPhases)
{
    constexpr int frameSize = 2048, hop = 512;
    PartialAnalyzer analyser;
    analyser.prepare (fs, frameSize, 64);
    Recorder recorder;
    recorder.attach (analyser);

    const auto tone = sine (frameSize + 4 * hop, 440.0, 0.5);
    recorder.feed (analyser, tone.data(), frameSize);
    const auto held = recorder.frames.back().partials.at (0);

    analyser.freeze = true;
    const auto other = sine (4 * hop, 3000.0, 0.9);
    recorder.feed (analyser, other.data(), (int) other.size());

    ASSERT_EQ (recorder.frames.size(), 5u);
    double phase = held.phase;
    for (size_t f = 1; f < recorder.frames.size(); ++f)
    {
        ASSERT_EQ (recorder.frames[f].partials.size(), 1u);
        const auto& p = recorder.frames[f].partials[0];
        phase = std::fmod (phase + 2.0 * pi * held.frequencyHz * hop / fs, 2.0 * pi);
        EXPECT_EQ (p.id, held.id);
        EXPECT_EQ (p.frequencyHz, held.frequencyHz);
        EXPECT_EQ (p.amplitude, held.amplitude);
        EXPECT_NEAR (p.phase, phase, 1.0e-4);
        EXPECT_EQ (recorder.frames[f].time, recorder.frames[f - 1].time + hop);
    }
}

TEST (PartialAnalyzer, CallbackRunsOnTheFeedingThread)
{
    PartialAnalyzer analyser;
    analyser.prepare (fs, 1024, 40);
    std::vector<std::thread::id> callers;
    analyser.frameCallback = [&callers] (const PartialAnalyzer::Frame&) { callers.push_back (std::this_thread::get_id()); };

    const auto tone = sine (4096, 1000.0, 0.5);
    std::thread::id feeder;
    std::thread worker ([&] { feeder = std::this_thread::get_id(); analyser.feed (tone.data(), (int) tone.size()); });
    worker.join();

    ASSERT_EQ (callers.size(), (size_t) ((4096 - 1024) / 256 + 1));
    for (const auto& id : callers)
        EXPECT_EQ (id, feeder);
}

TEST (PartialAnalyzer, SincIsOneAtZeroAndZeroAtIntegers)
{
    EXPECT_EQ (sincNormalized (0.0), 1.0);
    EXPECT_EQ (sincNormalized (5.0e-10), 1.0);
    EXPECT_NEAR (sincNormalized (3.0), 0.0, 1.0e-15);
    EXPECT_NEAR (sincNormalized (0.5), 2.0 / pi, 1.0e-15);
    EXPECT_DOUBLE_EQ (hannKernel (0.0), 1.0);
    EXPECT_NEAR (hannKernel (1.0), 0.5, 1.0e-15);
    EXPECT_EQ (hannKernel (400.5), 0.0);
}
} // namespace

TEST (PartialAnalyzer, DeferredFramesAreTheInlineFramesBitForBitHoweverTheirAnalysisIsPaced)
{
    // Noise with a few steady tones: full frames (every peak slot taken, tracks matched, carried
    // and born), and a stretch frozen. Deferred, the analysis runs in slices of any size between
    // feeds and the frames are taken out at any time; every frame must equal the one analysed
    // whole as its samples completed.
    struct Case
    {
        int frameSize;
        std::vector<int> feeds, work;
    };
    const Case cases[] = {
        { 2048, { 64 }, { 190 } },
        { 2048, { 32, 1, 700 }, { 0, 1, 57, 5000 } },
        { 1024, { 333, 17 }, { 3, 40 } },
        { 4096, { 4096, 128 }, { 1000000, 0, 0, 7 } },
    };

    const int total = 30000;
    const auto noise = makeNoise (1, total, 7, 0.3f);
    std::vector<float> input ((size_t) total);
    for (int i = 0; i < total; ++i)
        input[(size_t) i] = noise.getSample (0, i) + static_cast<float> (0.4 * std::cos (2.0 * pi * 440.0 * i / fs) + 0.2 * std::cos (2.0 * pi * 3100.0 * i / fs));
    auto frozenAt = [] (std::int64_t fed) { return fed >= 9000 && fed < 11000; };

    for (const auto& c : cases)
    {
        PartialAnalyzer whole;
        whole.prepare (fs, c.frameSize, 64);
        Recorder reference;
        reference.attach (whole);

        PartialAnalyzer deferred;
        deferred.prepare (fs, c.frameSize, 64, 8);
        std::vector<PartialAnalyzer::Frame> frames;
        deferred.frameCallback = [&frames] (const PartialAnalyzer::Frame& frame) { frames.push_back (frame); };

        std::int64_t fed = 0;
        for (size_t step = 0; fed < total; ++step)
        {
            const int n = (int) std::min<std::int64_t> (c.feeds[step % c.feeds.size()], total - fed);
            whole.freeze = deferred.freeze = frozenAt (fed);
            reference.feed (whole, input.data() + fed, n);
            deferred.feed (input.data() + fed, n);
            fed += n;

            deferred.advance (c.work[step % c.work.size()]);
            // Take out what is due a hop later, and now and then more than that.
            while (deferred.getQueuedFrames() > 0
                   && (deferred.getOldestQueuedEnd() + c.frameSize / 4 <= fed || step % 5 == 0))
                deferred.deliverOldest();
        }
        while (deferred.getQueuedFrames() > 0)
            deferred.deliverOldest();

        ASSERT_EQ (frames.size(), reference.frames.size()) << "frame " << c.frameSize;
        for (size_t f = 0; f < frames.size(); ++f)
        {
            const auto& a = frames[f];
            const auto& b = reference.frames[f];
            ASSERT_EQ (a.time, b.time);
            ASSERT_EQ (a.partials.size(), b.partials.size()) << "frame " << f;
            for (size_t p = 0; p < a.partials.size(); ++p)
            {
                const auto& x = a.partials[p];
                const auto& y = b.partials[p];
                EXPECT_EQ (x.id, y.id);
                EXPECT_EQ (std::memcmp (&x.frequencyHz, &y.frequencyHz, sizeof (float)), 0);
                EXPECT_EQ (std::memcmp (&x.amplitude, &y.amplitude, sizeof (float)), 0);
                EXPECT_EQ (std::memcmp (&x.phase, &y.phase, sizeof (float)), 0);
                EXPECT_EQ (x.age, y.age);
                EXPECT_EQ (x.missed, y.missed);
            }
        }
        EXPECT_GT (reference.frames[reference.frames.size() / 2].partials.size(), 60u) << "the frames are full";
    }
}

TEST (PartialAnalyzer, ThePacedWorkFollowsWhatRecentFramesTookWithHeldFramesLeftOut)
{
    // The work a frame took is what advance() reported between its samples' arrival and its
    // delivery. A tone's frames take far less than noise's: after a stretch of tone the expected
    // work has come down toward the tone's, a noise frame raises it at once to that frame's work,
    // and held frames move it neither way.
    constexpr int hop = 512;
    const int toneHops = 48, noiseHops = 12, heldHops = 12;
    const int total = (toneHops + noiseHops + heldHops + 3) * hop;
    const auto noise = makeNoise (1, total, 11, 0.5f);
    std::vector<float> input ((size_t) total);
    for (int i = 0; i < total; ++i)
        input[(size_t) i] = i < toneHops * hop ? static_cast<float> (0.5 * std::cos (2.0 * pi * 1000.0 * i / fs)) : noise.getSample (0, i);

    PartialAnalyzer analyser;
    analyser.prepare (fs, 2048, 64, 8);
    EXPECT_EQ (analyser.getExpectedFrameWork(), PartialAnalyzer::workPerFrame);

    struct Step
    {
        int work, expected;
        bool held;
    };
    std::vector<Step> frames;
    for (int fed = 0; fed + hop <= total; fed += hop)
    {
        const bool held = fed >= (toneHops + noiseHops) * hop && fed < (toneHops + noiseHops + heldHops) * hop;
        analyser.freeze = held;
        analyser.feed (input.data() + fed, hop);
        if (analyser.getQueuedFrames() == 0)
            continue;
        ASSERT_EQ (analyser.getQueuedFrames(), 1);
        const int work = analyser.advance (std::numeric_limits<int>::max());
        frames.push_back ({ work, analyser.getExpectedFrameWork(), held });
        analyser.deliverOldest();
    }
    ASSERT_GT (frames.size(), (size_t) (toneHops + noiseHops + heldHops - 4));

    // The tone's frames, once the frame holds tone alone: far lighter than the heaviest frame.
    const int firstTone = 4, lastTone = toneHops - 4;
    int toneMost = 0;
    for (int f = firstTone; f < lastTone; ++f)
        toneMost = std::max (toneMost, frames[(size_t) f].work);
    ASSERT_LT (toneMost, PartialAnalyzer::workPerFrame / 4);
    const int afterTone = frames[(size_t) lastTone - 1].expected;
    EXPECT_GE (afterTone, toneMost);
    EXPECT_LT (afterTone, toneMost + (PartialAnalyzer::workPerFrame - toneMost) / 8);

    // Frames of noise alone: each leaves at least its own work expected, and no more than the most
    // any frame of noise has taken.
    const int firstNoise = toneHops + 1;
    int noiseMost = 0;
    for (int f = firstNoise; f < toneHops + noiseHops - 3; ++f)
    {
        noiseMost = std::max (noiseMost, frames[(size_t) f].work);
        EXPECT_GE (frames[(size_t) f].expected, frames[(size_t) f].work) << f;
        EXPECT_LE (frames[(size_t) f].expected, noiseMost) << f;
    }
    EXPECT_GT (noiseMost, 4 * toneMost);

    // Held frames cost next to nothing and leave the expectation where the last analysed frame left it.
    int held = 0, before = -1;
    for (size_t f = 1; f < frames.size(); ++f)
        if (frames[f].held)
        {
            if (before < 0)
                before = frames[f - 1].expected;
            ++held;
            EXPECT_LT (frames[f].work, 10) << f;
            EXPECT_EQ (frames[f].expected, before) << f;
        }
    EXPECT_GE (held, heldHops - 1);
}
