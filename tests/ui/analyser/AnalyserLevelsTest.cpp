#include "processor/MeterRecords.h"
#include "ui/analyser/AnalyserFeedReader.h"
#include "ui/analyser/AnalyserLevels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

using namespace sorbel;

using sorbel::AnalyserFeedReader;
using sorbel::AnalyserLevels;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int frameLength = 16384;
constexpr double pi = 3.14159265358979323846;

// A signal as a function of the sample index.
using Signal = std::function<double (long)>;

Signal sine (double amplitude, double hz, double phase = 0.3)
{
    return [=] (long n) { return amplitude * std::sin (2.0 * pi * hz * static_cast<double> (n) / sampleRate + phase); };
}

// Pushes samples [from, to) of a signal into both streams of the feed, in blocks of 512, as two
// identical channels (the feed's mono mix is then the signal itself).
void pushSignal (AnalyserFeed& feed, const Signal& signal, long from, long to)
{
    juce::AudioBuffer<float> buffer (2, 512);
    for (long start = from; start < to; start += 512)
    {
        const int n = static_cast<int> (std::min<long> (512, to - start));
        for (int i = 0; i < n; ++i)
        {
            const auto v = static_cast<float> (signal (start + i));
            buffer.setSample (0, i, v);
            buffer.setSample (1, i, v);
        }
        feed.push (0, buffer, n, sampleRate, false);
        feed.push (1, buffer, n, sampleRate, false);
    }
}

// ---- the model: written from the description of the analysis, in double precision ----------
// Frame j holds the 16384 samples that end with sample (j + 1) * hop - 1 (zeros before the
// start); the analysis takes the newest N of them, removes the window-weighted mean, applies a
// Blackman-Harris window (JUCE's symmetric form), and levels |X[k]| against half the window sum.
std::vector<double> modelWindow (int n)
{
    std::vector<double> w (static_cast<size_t> (n));
    for (int i = 0; i < n; ++i)
    {
        const double c = 2.0 * pi * i / (n - 1);
        w[static_cast<size_t> (i)] = 0.35875 - 0.48829 * std::cos (c) + 0.14128 * std::cos (2 * c) - 0.01168 * std::cos (3 * c);
    }
    return w;
}

std::vector<double> modelFrame (const Signal& signal, long frameIndex, int hop)
{
    std::vector<double> frame (frameLength);
    const long end = (frameIndex + 1) * hop;
    for (int i = 0; i < frameLength; ++i)
    {
        const long n = end - frameLength + i;
        frame[static_cast<size_t> (i)] = n < 0 ? 0.0 : static_cast<double> (static_cast<float> (signal (n)));
    }
    return frame;
}

double modelLevel (const std::vector<double>& frame, int n, int k)
{
    const auto w = modelWindow (n);
    double sw = 0.0, sxw = 0.0;
    for (int i = 0; i < n; ++i)
    {
        sw += w[static_cast<size_t> (i)];
        sxw += frame[static_cast<size_t> (frameLength - n + i)] * w[static_cast<size_t> (i)];
    }
    const double mean = sxw / sw;
    std::complex<double> x { 0.0, 0.0 };
    for (int i = 0; i < n; ++i)
    {
        const double v = (frame[static_cast<size_t> (frameLength - n + i)] - mean) * w[static_cast<size_t> (i)];
        x += v * std::polar (1.0, -2.0 * pi * static_cast<double> (k) * i / n);
    }
    const double db = 20.0 * std::log10 (std::abs (x) / (sw / 2.0));
    return (std::isfinite (db) && db >= -120.0) ? db : -120.0;
}

// The widest instructions the analysis may use: the processor's, or a processor's without AVX2.
sorbel::Encoding encodingFor (bool wide)
{
    return wide ? sorbel::Encoding::avx512 : sorbel::Encoding::sse2;
}

struct Bench
{
    AnalyserFeed feed;
    AnalyserFeedReader reader { feed };
    AnalyserLevels analysis { reader };
    int hop = AnalyserFeed::hopFor (sampleRate);

    // Feeds the signal's first frames + 1 hops with a tick before the last hop, so that the second
    // tick analyses exactly the newest frame.
    void analyseNewestFrame (const Signal& signal, int frames)
    {
        pushSignal (feed, signal, 0, static_cast<long> (frames) * hop);
        analysis.tick (1000.0, {});
        pushSignal (feed, signal, static_cast<long> (frames) * hop, static_cast<long> (frames + 1) * hop);
        analysis.tick (1016.0, {});
    }
};

// A tick at a fixed time step returns smoothed levels moved by the speed's attack toward the raw.
double modelAttack (double from, double to, double dtMs, double attackMs)
{
    return from + (to - from) * (1.0 - std::exp (-dtMs / attackMs));
}
// The float analysis of a frame's newest n samples as the transform takes them: each sample less
// the frame's window-weighted mean (summed in double), times JUCE's Blackman-Harris window, then
// JUCE's real transform. Gives the transform's output and the window's sum.
struct FloatTransform
{
    std::vector<float> work;
    double windowSum = 0.0;
};

FloatTransform floatTransform (const std::vector<double>& frame, int n)
{
    FloatTransform t;
    std::vector<float> window (static_cast<size_t> (n), 1.0f);
    t.work.assign (32768, 0.0f);
    juce::dsp::WindowingFunction<float> (static_cast<size_t> (n), juce::dsp::WindowingFunction<float>::blackmanHarris, false)
        .multiplyWithWindowingTable (window.data(), static_cast<size_t> (n));
    double sxw = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const auto x = static_cast<float> (frame[static_cast<size_t> (frameLength - n + i)]);
        t.work[static_cast<size_t> (i)] = x;
        t.windowSum += static_cast<double> (window[static_cast<size_t> (i)]);
        sxw += static_cast<double> (x) * static_cast<double> (window[static_cast<size_t> (i)]);
    }
    const auto mean = static_cast<float> (sxw / t.windowSum);
    for (int i = 0; i < n; ++i)
        t.work[static_cast<size_t> (i)] = (t.work[static_cast<size_t> (i)] - mean) * window[static_cast<size_t> (i)];
    juce::dsp::FFT (n == 16384 ? 14 : 13).performRealOnlyForwardTransform (t.work.data(), true);
    return t;
}

} // namespace

TEST (AnalyserLevels, BinCentredFullScaleSineReadsZeroDbAtBothResolutions)
{
    for (int resolution : { 0, 1 })
    {
        Bench b;
        b.analysis.applyTraceRequests (AnalyserLevels::resolutionRequest, resolution);
        const int n = resolution == 1 ? 16384 : 8192;
        const int bin = 341;
        pushSignal (b.feed, sine (1.0, bin * sampleRate / n), 0, 40 * b.hop);

        b.analysis.tick (1000.0, { AnalyserLevels::maxSpeed, 0, false });
        EXPECT_NEAR (b.analysis.rawOutput()[bin], 0.0, 0.1) << "resolution " << resolution;
        EXPECT_NEAR (b.analysis.rawInput()[bin], 0.0, 0.1) << "resolution " << resolution;
    }
}

TEST (AnalyserLevels, SilenceReadsTheFloor)
{
    Bench b;
    pushSignal (b.feed, [] (long) { return 0.0; }, 0, 40 * b.hop);
    b.analysis.tick (1000.0, {});
    for (int k = 1; k < 4096; ++k)
        ASSERT_EQ (b.analysis.rawOutput()[static_cast<size_t> (k)], -120.0f) << k;
}

TEST (AnalyserLevels, SpectraMatchADoublePrecisionModelOfWindowMeanAndLevel)
{
    // Off-centre tones, a DC offset (the window-weighted mean must go) and a quiet tone.
    const Signal signal = [] (long n) {
        const double t = static_cast<double> (n) / sampleRate;
        return 0.25 + 0.5 * std::sin (2 * pi * 997.3 * t) + 0.01 * std::sin (2 * pi * 7313.9 * t + 1.0)
               + 0.001 * std::sin (2 * pi * 55.5 * t);
    };

    for (int resolution : { 0, 1 })
    {
        Bench b;
        b.analysis.applyTraceRequests (AnalyserLevels::resolutionRequest, resolution);
        const int n = resolution == 1 ? 16384 : 8192;
        const int frames = 37;
        pushSignal (b.feed, signal, 0, static_cast<long> (frames) * b.hop);
        ASSERT_EQ (b.feed.getFrameCounter (0), frames);

        // Start reading one frame before the end: exactly the newest frame is analysed.
        b.analysis.tick (1000.0, {});
        pushSignal (b.feed, signal, static_cast<long> (frames) * b.hop, static_cast<long> (frames + 1) * b.hop);
        b.analysis.tick (1016.0, {});

        const auto frame = modelFrame (signal, frames, b.hop);
        for (int k = 1; k < n / 2; k += (k < 400 ? 1 : 97))
        {
            const double expected = modelLevel (frame, n, k);
            const double tolerance = expected > -90.0 ? 0.05 : 1.5; // float FFT noise floor near -100 dB
            ASSERT_NEAR (b.analysis.rawOutput()[static_cast<size_t> (k)], expected, tolerance)
                << "bin " << k << " resolution " << resolution;
        }
    }
}

TEST (AnalyserLevels, EveryBinsLevelIsTheDoubleFormulaOfItsTransformWithinAHalfThousandthDb)
{
    // The transform as the analysis runs it (float window, float FFT), and each bin's level by
    // the library formula in double precision, 20·log10(hypot(re, im) / (window sum / 2)): the
    // analysis's own level step must agree for every bin, from full scale down to the floor.
    juce::Random random (11);
    std::vector<double> noise (1 << 18);
    for (auto& v : noise)
        v = 2.0 * random.nextDouble() - 1.0;
    const Signal signal = [&] (long n) {
        const double t = static_cast<double> (n) / sampleRate;
        return 0.5 * std::sin (2 * pi * 1234.5 * t) + 1.0e-3 * std::sin (2 * pi * 9876.5 * t)
               + 3.0e-4 * noise[static_cast<size_t> (n) % noise.size()];
    };

    for (int resolution : { 0, 1 })
    {
        Bench b;
        b.analysis.applyTraceRequests (AnalyserLevels::resolutionRequest, resolution);
        const int n = resolution == 1 ? 16384 : 8192;
        const int frames = 30;
        b.analyseNewestFrame (signal, frames);

        const auto transform = floatTransform (modelFrame (signal, frames, b.hop), n);
        const auto& work = transform.work;
        const double sw = transform.windowSum;

        int belowFloor = 0;
        for (int k = 1; k < n / 2; ++k)
        {
            const double ratio = std::hypot (static_cast<double> (work[static_cast<size_t> (2 * k)]),
                                             static_cast<double> (work[static_cast<size_t> (2 * k + 1)]))
                                 / (sw / 2.0);
            const double db = ratio > 0.0 ? 20.0 * std::log10 (ratio) : -1000.0;
            const double expected = db >= -120.0 ? db : -120.0;
            belowFloor += db < -120.0 ? 1 : 0;
            ASSERT_NEAR (b.analysis.rawOutput()[static_cast<size_t> (k)], expected, 0.0005) << "bin " << k << " resolution " << resolution;
        }
        // The signal reaches the floor in some bins and stays above it in most.
        EXPECT_GT (belowFloor, 0);
        EXPECT_LT (belowFloor, n / 4);
    }
}

TEST (AnalyserLevels, SeveralFramesInOneTickKeepTheirMaximumAndOnlyTheNewestFourCount)
{
    const int n = 8192;
    const int bin = 200;
    const double hz = bin * sampleRate / n;

    Bench b;
    // 16 loud frames, then 4 frames 40 dB quieter: the writer is 20 frames ahead of the reader.
    // Each frame holds 16384 samples, so a quiet frame must not reach back into the loud part.
    const long loudEnd = 16L * b.hop;
    const Signal signal = [&] (long i) { return (i < loudEnd ? 1.0 : 0.01) * std::sin (2 * pi * hz * i / sampleRate); };
    pushSignal (b.feed, signal, 0, 20L * b.hop + 2 * frameLength);
    const auto written = b.feed.getFrameCounter (0);

    b.analysis.tick (1000.0, {});
    // The newest four frames are all quiet ones (their 16384 samples start after loudEnd).
    double expected = -1000.0;
    for (long j = written - 4; j < written; ++j)
        expected = std::max (expected, modelLevel (modelFrame (signal, j, b.hop), n, bin));
    EXPECT_NEAR (b.analysis.rawOutput()[bin], expected, 0.05);
    EXPECT_LT (b.analysis.rawOutput()[bin], -30.0f);

    // Nothing new: the next tick reports no frame.
    const auto result = b.analysis.tick (1016.0, {});
    EXPECT_FALSE (result.newOutputFrame);
    EXPECT_FALSE (result.newInputFrame);
}

TEST (AnalyserLevels, EveryBinOfBothStreamsTakesTheSpeedsStepToTheBit)
{
    // Each bin's step written out in float as the speed table gives it, from the levels before
    // the tick toward the raw levels the tick used, for every speed and bins rising, falling
    // slowly and falling far (a noise that comes and goes, with and without new frames): every
    // smoothed level equal to the bit, and the movement as the sum over bins 1 mod 32.
    struct Speed
    {
        int index;
        double attackMs, releaseMs, fallDbPerS;
    };
    const Speed speeds[] = { { 0, 30.0, 0.0, 20.0 }, { 1, 18.0, 0.0, 45.0 }, { 2, 14.0, 120.0, 0.0 }, { 3, 12.0, 55.0, 0.0 } };
    juce::Random random (5);
    std::vector<double> noise (1 << 16);
    for (auto& v : noise)
        v = 2.0 * random.nextDouble() - 1.0;

    for (const auto& speed : speeds)
    {
        Bench b;
        const AnalyserLevels::TickSettings settings { speed.index, 0, false };
        double t = 1000.0;
        long at = 0;
        for (int tick = 0; tick < 24; ++tick)
        {
            // Loud, quiet and no new frames in turn; steps of 3 to 40 ms.
            const double gain = tick % 3 == 0 ? 0.5 : 0.002;
            if (tick % 4 != 3)
            {
                pushSignal (b.feed, [&] (long n) { return gain * noise[static_cast<size_t> (n) % noise.size()]; }, at, at + b.hop);
                at += b.hop;
            }
            const std::vector<float> before[2] = { b.analysis.smoothedOutput(), b.analysis.smoothedInput() };
            const double previous = tick == 0 ? 0.0 : t; // the first tick's step counts as 100 ms
            const auto result = b.analysis.tick (t += 3.0 + (tick * 7) % 38, settings);
            const double dt = std::clamp (t - previous, 1.0, 100.0);

            const auto a = static_cast<float> (1.0 - std::exp (-dt / speed.attackMs));
            const auto r = speed.releaseMs > 0.0 ? static_cast<float> (1.0 - std::exp (-dt / speed.releaseMs)) : 0.0f;
            const auto fall = static_cast<float> (speed.fallDbPerS * dt / 1000.0);
            const auto releaseFloor = static_cast<float> (30.0 * dt / 1000.0);
            double movement = 0.0;
            for (int s = 0; s < 2; ++s)
            {
                const auto& raw = s == 0 ? b.analysis.rawOutput() : b.analysis.rawInput();
                const auto& after = s == 0 ? b.analysis.smoothedOutput() : b.analysis.smoothedInput();
                for (size_t k = 1; k < AnalyserLevels::maxBins; ++k)
                {
                    const float x = raw[k], old = before[s][k];
                    float expected;
                    if (x > old)
                        expected = old + (x - old) * a;
                    else if (r == 0.0f)
                        expected = std::max (x, old - fall);
                    else
                        expected = std::max (x, old - std::max (releaseFloor, (old - x) * r));
                    ASSERT_EQ (after[k], expected) << "speed " << speed.index << " tick " << tick << " stream " << s << " bin " << k;
                    if (k % 32 == 1)
                        movement += std::abs (static_cast<double> (after[k]) - static_cast<double> (old));
                }
            }
            EXPECT_EQ (result.movement, movement) << "speed " << speed.index << " tick " << tick;
        }
    }
}

TEST (AnalyserLevels, AttackAndFallFollowTheSpeedTable)
{
    // Table: speed, attack ms, fall after the signal stops (dB per second; 0 = exponential release).
    struct Case
    {
        int speed;
        double attackMs, fallDbPerS, releaseMs;
    };
    const Case cases[] = { { 0, 30.0, 20.0, 0.0 }, { 1, 18.0, 45.0, 0.0 }, { 2, 14.0, 0.0, 120.0 }, { 3, 12.0, 0.0, 55.0 } };

    for (const auto& c : cases)
    {
        Bench b;
        const int bin = 100;
        pushSignal (b.feed, sine (1.0, bin * sampleRate / 8192), 0, 40L * b.hop);
        const AnalyserLevels::TickSettings settings { c.speed, 0, false };

        // First tick: dt counts as 100 ms (clamped); smoothed moves from the floor toward the raw.
        b.analysis.tick (1000.0, settings);
        const double raw = b.analysis.rawOutput()[bin];
        double model = modelAttack (-120.0, raw, 100.0, c.attackMs);
        EXPECT_NEAR (b.analysis.smoothedOutput()[bin], model, 1e-3) << "speed " << c.speed;

        // A 10 ms tick without new audio keeps rising toward the same raw level.
        b.analysis.tick (1010.0, settings);
        model = modelAttack (model, raw, 10.0, c.attackMs);
        EXPECT_NEAR (b.analysis.smoothedOutput()[bin], model, 1e-3) << "speed " << c.speed;

        // Let it settle, then feed silence: it falls at the speed's slope (clamped 100 ms steps).
        double t = 1010.0;
        for (int i = 0; i < 100; ++i)
            b.analysis.tick (t += 10.0, settings);
        const double settled = b.analysis.smoothedOutput()[bin];
        EXPECT_NEAR (settled, raw, 1e-3);

        // Silence, enough frames to flush the sine out of the newest frame (also the previous
        // tick's frame for FAST and MAX, which take the max of two ticks).
        // Each tick gets a new silent frame (FAST and MAX keep the louder of the last two).
        const Signal silence = [] (long) { return 0.0; };
        long at = 40L * b.hop;
        pushSignal (b.feed, silence, at, at + 2 * frameLength);
        at += 2 * frameLength;
        for (int i = 0; i < 2; ++i)
        {
            b.analysis.tick (t += 10.0, settings);
            pushSignal (b.feed, silence, at, at + b.hop);
            at += b.hop;
        }
        const double before = b.analysis.smoothedOutput()[bin];
        b.analysis.tick (t += 50.0, settings);
        const double after = b.analysis.smoothedOutput()[bin];

        if (c.releaseMs <= 0.0)
            EXPECT_NEAR (before - after, c.fallDbPerS * 0.05, 1e-3) << "speed " << c.speed;
        else
        {
            const double r = 1.0 - std::exp (-50.0 / c.releaseMs);
            const double expected = std::max (30.0 * 0.05, (before + 120.0) * r);
            EXPECT_NEAR (before - after, expected, 1e-3) << "speed " << c.speed;
        }
    }
}

TEST (AnalyserLevels, TraceRequestsHoldSeedClearAndResolutionChange)
{
    Bench b;
    const int bin = 100;
    pushSignal (b.feed, sine (0.5, bin * sampleRate / 8192), 0, 40L * b.hop);
    b.analysis.tick (1000.0, {});
    const auto level = b.analysis.smoothedOutput()[bin];
    ASSERT_GT (level, -60.0f);

    b.analysis.applyTraceRequests (AnalyserLevels::holdCopyRequest | AnalyserLevels::peakSeedRequest, 0);
    EXPECT_TRUE (b.analysis.isHoldValid());
    EXPECT_TRUE (b.analysis.isPeakValid());
    EXPECT_EQ (b.analysis.holdTrace()[bin], level);
    EXPECT_EQ (b.analysis.peakTrace()[bin], level);

    b.analysis.applyTraceRequests (AnalyserLevels::peakClearRequest, 0);
    EXPECT_FALSE (b.analysis.isPeakValid());
    EXPECT_EQ (b.analysis.peakTrace()[bin], -120.0f);

    // The same resolution changes nothing; a new one clears every spectrum.
    b.analysis.applyTraceRequests (AnalyserLevels::resolutionRequest, 0);
    EXPECT_EQ (b.analysis.smoothedOutput()[bin], level);
    b.analysis.applyTraceRequests (AnalyserLevels::resolutionRequest, 1);
    EXPECT_EQ (b.analysis.getFftSize(), 16384);
    EXPECT_EQ (b.analysis.smoothedOutput()[bin], -120.0f);
    EXPECT_EQ (b.analysis.holdTrace()[bin], -120.0f);

    // Back at STANDARD, the upper entries stay at the floor.
    pushSignal (b.feed, sine (0.5, 6000.0), 40L * b.hop, 80L * b.hop);
    b.analysis.tick (1100.0, {});
    b.analysis.applyTraceRequests (AnalyserLevels::resolutionRequest, 0);
    pushSignal (b.feed, sine (0.5, 6000.0), 80L * b.hop, 120L * b.hop);
    b.analysis.tick (1200.0, {});
    for (int k = 4096; k < 8192; ++k)
        ASSERT_EQ (b.analysis.rawOutput()[static_cast<size_t> (k)], -120.0f) << k;
}

TEST (AnalyserLevels, MaxHoldKeepsTheLoudestSmoothedOutput)
{
    Bench b;
    const int bin = 100;
    pushSignal (b.feed, sine (1.0, bin * sampleRate / 8192), 0, 40L * b.hop);
    const AnalyserLevels::TickSettings maxHold { 1, AnalyserLevels::maxHoldSource, false };
    double t = 1000.0;
    for (int i = 0; i < 50; ++i)
        b.analysis.tick (t += 10.0, maxHold);
    const auto loud = b.analysis.peakTrace()[bin];
    EXPECT_NEAR (loud, 0.0f, 0.2f);

    pushSignal (b.feed, [] (long) { return 0.0; }, 40L * b.hop, 40L * b.hop + 2 * frameLength);
    for (int i = 0; i < 50; ++i)
        b.analysis.tick (t += 10.0, maxHold);
    EXPECT_LT (b.analysis.smoothedOutput()[bin], -10.0f);
    EXPECT_EQ (b.analysis.peakTrace()[bin], loud);
}

// FAST and MAX take each bin's larger level of this tick's frames and the previous tick's. A
// switch to them from a speed without that step takes as the previous levels those of the last
// frame read before the switch: the raw levels of the first tick after the switch are those of
// an analysis at the new speed all along, to the bit. The signal falls silent before the switch,
// so the frame before the newest is the louder one, and the step shows.
TEST (AnalyserLevels, ASwitchToAMaximumOfTwoTicksSpeedTakesTheLastFramesLevelsAsThePrevious)
{
    for (const int slowerSpeed : { AnalyserLevels::slowSpeed, AnalyserLevels::normalSpeed })
        for (const int fasterSpeed : { AnalyserLevels::fastSpeed, AnalyserLevels::maxSpeed })
        {
            Bench switching, along, plain; // plain: the slower speed all through (its raw: the newest frame)
            const int hop = switching.hop;
            const Signal signal = [hop] (long n) { return n < 20L * hop ? 0.5 * std::sin (2.0 * pi * 3000.0 * n / sampleRate) : 0.0; };
            double t = 1000.0;
            for (int tick = 0; tick < 30; ++tick)
            {
                const bool switched = tick == 29;
                if (tick != 25) // a tick without a new frame
                    for (auto* b : { &switching, &along, &plain })
                        pushSignal (b->feed, signal, static_cast<long> (tick) * hop, static_cast<long> (tick + 1) * hop);
                switching.analysis.tick (t, { switched ? fasterSpeed : slowerSpeed, 0, false });
                along.analysis.tick (t, { fasterSpeed, 0, false });
                plain.analysis.tick (t, { slowerSpeed, 0, false });
                t += 16.0;
            }
            for (int s = 0; s < 2; ++s)
            {
                const auto& got = s == 0 ? switching.analysis.rawOutput() : switching.analysis.rawInput();
                const auto& expected = s == 0 ? along.analysis.rawOutput() : along.analysis.rawInput();
                for (size_t k = 1; k < 4096; ++k)
                    ASSERT_EQ (got[k], expected[k]) << "speeds " << slowerSpeed << " -> " << fasterSpeed << " stream " << s << " bin " << k;
            }
            EXPECT_GT (switching.analysis.rawOutput()[512], plain.analysis.rawOutput()[512] + 1.0f);
        }
}

// A snapshot holds the analysis's spectra whole, bin for bin, through changes of resolution both
// ways (HIGH RES fills bins a STANDARD snapshot must show at the floor again), in each mode that
// picks another trace as the primary one and with the peak trace kept.
TEST (AnalyserLevels, ASnapshotHoldsTheWholeSpectraThroughChangesOfResolution)
{
    Bench b;
    AnalyserLevels::Snapshot snapshot;
    const Signal signal = [] (long n) { return 0.3 * std::sin (2.0 * pi * 17000.0 * n / sampleRate) + 0.1 * std::sin (2.0 * pi * 300.0 * n / sampleRate); };
    long at = 0;
    double t = 1000.0;
    const int resolutions[] = { 0, 1, 1, 0, 0, 1, 0 };
    for (size_t step = 0; step < std::size (resolutions); ++step)
    {
        b.analysis.applyTraceRequests (AnalyserLevels::resolutionRequest | (step == 2 ? AnalyserLevels::holdCopyRequest : 0), resolutions[step]);
        for (int tick = 0; tick < 3; ++tick)
        {
            pushSignal (b.feed, signal, at, at + 4L * b.hop);
            at += 4L * b.hop;
            b.analysis.tick (t += 16.0, { AnalyserLevels::normalSpeed, AnalyserLevels::maxHoldSource, true });
        }
        const int mode = step % 2 == 0 ? AnalyserLevels::allSource : AnalyserLevels::holdSource;
        b.analysis.copySnapshot (snapshot, mode, true);
        const auto& primary = mode == AnalyserLevels::holdSource && b.analysis.isHoldValid() ? b.analysis.holdTrace() : b.analysis.smoothedOutput();
        EXPECT_EQ (snapshot.fftSize, resolutions[step] == 1 ? 16384 : 8192);
        EXPECT_TRUE (snapshot.primary == primary) << "step " << step;
        EXPECT_TRUE (snapshot.secondary == b.analysis.smoothedInput()) << "step " << step;
        EXPECT_TRUE (snapshot.peak == b.analysis.peakTrace()) << "step " << step;
        // At HIGH RES the tone at 17 kHz lies above bin 4096.
        if (resolutions[step] == 1)
        {
            EXPECT_GT (snapshot.secondary[static_cast<size_t> (17000.0 * 16384 / sampleRate)], -60.0f);
        }
    }
}

// A bin's level as the analysis describes it: log2 of its power (exponent, then 2/ln 2 atanh
// ((m - 1) / (m + 1)) of the mantissa taken into [sqrt(1/2), sqrt(2)), by its series to the ninth
// power), floored.
float describedLevel (float re, float im, float offsetDb)
{
    float power = std::max (re * re + im * im, 1.0e-30f);
    std::uint32_t bits;
    std::memcpy (&bits, &power, sizeof bits);
    const auto shifted = bits - 0x3f3504f3u;
    const auto exponent = static_cast<std::int32_t> (shifted) >> 23;
    const std::uint32_t mantissaBits = (shifted & 0x007fffffu) + 0x3f3504f3u;
    float m;
    std::memcpy (&m, &mantissaBits, sizeof m);
    const float x = (m - 1.0f) / (m + 1.0f), x2 = x * x;
    const float series = x * (1.0f + x2 * (1.0f / 3.0f + x2 * (1.0f / 5.0f + x2 * (1.0f / 7.0f + x2 * (1.0f / 9.0f)))));
    const float db = 3.0102999566398120f * (static_cast<float> (exponent) + 2.8853900817779268f * series) - offsetDb;
    return db > -120.0f ? db : -120.0f;
}

// The analysis in float as it is described, step by step: the window-weighted mean summed in
// double sample by sample, the windowed frame, the transform, and each bin's level as log2 of its
// power (exponent, then 2/ln 2 atanh ((m - 1) / (m + 1)) of the mantissa taken into
// [sqrt(1/2), sqrt(2)), by its series to the ninth power), floored. Every bin's level equals the
// analysis's to the bit, at both resolutions, for a signal with a large offset (where the mean
// weighs most) and for noise, with the eight-wide paths and without them.
TEST (AnalyserLevels, EveryBinsLevelIsTheDescribedFloatAnalysisToTheBit)
{
    juce::Random random (19);
    std::vector<double> noise (1 << 16);
    for (auto& v : noise)
        v = 2.0 * random.nextDouble() - 1.0;
    const Signal signals[] = { [] (long n) { return 0.4 + 0.3 * std::sin (2 * pi * 1000.7 * static_cast<double> (n) / sampleRate); },
                               [&] (long n) { return 0.25 * noise[static_cast<size_t> (n) % noise.size()] - 0.05; } };
    for (const bool wide : { true, false })
    {
        for (const auto& signal : signals)
            for (int resolution : { 0, 1 })
            {
                Bench b;
                b.analysis.setWidestEncoding (encodingFor (wide));
                b.analysis.applyTraceRequests (AnalyserLevels::resolutionRequest, resolution);
                const int n = resolution == 1 ? 16384 : 8192;
                const int frames = 40;
                b.analyseNewestFrame (signal, frames);

                const auto transform = floatTransform (modelFrame (signal, frames, b.hop), n);
                const auto& work = transform.work;
                const double sw = transform.windowSum;

                const auto offsetDb = static_cast<float> (20.0 * std::log10 (sw / 2.0));
                for (int k = 1; k < n / 2; ++k)
                    ASSERT_EQ (b.analysis.rawOutput()[static_cast<size_t> (k)],
                               describedLevel (work[static_cast<size_t> (2 * k)], work[static_cast<size_t> (2 * k + 1)], offsetDb))
                        << "bin " << k << " resolution " << resolution << " wide " << wide;
            }
    }
}

// The window-weighted sum is added in the order of the samples, whichever path forms it: for
// samples whose sizes span many octaves (where another order rounds otherwise) it equals a plain
// loop in double to the bit, at lengths that leave every remainder of the wide path's blocks.
TEST (AnalyserLevels, TheWindowWeightedSumAddsInSampleOrderToTheBit)
{
    juce::Random random (23);
    std::vector<float> x (16384 + 7), w (x.size());
    for (size_t i = 0; i < x.size(); ++i)
    {
        x[i] = (2.0f * random.nextFloat() - 1.0f) * std::exp2 (static_cast<float> (random.nextInt (40) - 20));
        w[i] = random.nextFloat() * std::exp2 (static_cast<float> (random.nextInt (16) - 8));
    }
    for (const bool wide : { true, false })
    {
        for (const int n : { 8192, 16384, 16384 + 7, 13, 5 })
        {
            double model = 0.0;
            for (int i = 0; i < n; ++i)
                model += static_cast<double> (x[static_cast<size_t> (i)]) * static_cast<double> (w[static_cast<size_t> (i)]);
            EXPECT_EQ (AnalyserLevels::windowWeightedSum (x.data(), w.data(), n, encodingFor (wide)), model) << "n " << n << " wide " << wide;
        }
    }
}

// Silence among sound: ticks that take several frames, some of them silent (+0 and -0 samples)
// in the part the transform reads, some sounding in it, silent ones after a tick of sound, some silent there with sound only in the
// older half a STANDARD frame leaves out, one silent but for a single sample at either end of
// that part, noise as small as the analysis takes for the floor, and tones just loud enough to show. Every bin of both streams equals the float analysis as described, frame by frame
// through the transform, the larger of the tick's frames kept, at both resolutions, with the
// eight-wide paths and without them.
TEST (AnalyserLevels, FramesOfSilenceAmongSoundTakeTheDescribedLevelsToTheBit)
{
    juce::Random random (29);
    std::vector<double> noise (1 << 16);
    for (auto& v : noise)
        v = 2.0 * random.nextDouble() - 1.0;
    // Sound in [from, to) of the samples, silence elsewhere (every other silent sample -0).
    const auto soundIn = [&noise] (long from, long to) -> Signal {
        return [&noise, from, to] (long n) {
            if (n >= from && n < to)
                return 0.3 * noise[static_cast<size_t> (n) % noise.size()] + 0.1;
            return n % 2 == 0 ? -0.0 : 0.0;
        };
    };
    const auto single = [] (long at) -> Signal { return [at] (long n) { return n == at ? 0.25 : 0.0; }; };
    // Noise of the given largest size (what a chain's filters leave of silence).
    const auto quietNoise = [&noise] (double size) -> Signal {
        return [&noise, size] (long n) { return size * noise[static_cast<size_t> (n) % noise.size()]; };
    };

    struct Case
    {
        const char* name;
        int resolution;
        std::function<Signal (int hop)> signal;
        int framesBefore, framesInTick;
        bool aboveTheFloor; // some bin of the tick's levels is
    };
    const Case cases[] = {
        { "silence", 0, [&] (int) { return soundIn (0, 0); }, 30, 3, false },
        { "silence, high res", 1, [&] (int) { return soundIn (0, 0); }, 30, 3, false },
        { "sound, then silence in the tick", 0, [&] (int hop) { return soundIn (0, 31L * hop); }, 30, 4, true },
        { "silence, then sound in the tick", 0, [&] (int hop) { return soundIn (32L * hop, 1L << 30); }, 30, 4, true },
        { "sound, then silence, high res", 1, [&] (int hop) { return soundIn (0, 31L * hop); }, 30, 4, true },
        { "sound in the tick before, silence in this one", 0, [&] (int hop) { return soundIn (0, 31L * hop - 8192 - hop / 4); }, 30, 3,
          false },
        { "sound only where a standard frame does not look", 0, [&] (int hop) { return soundIn (0, 33L * hop - 8192 - 1); }, 30, 3,
          true },
        { "the same sound at high res", 1, [&] (int hop) { return soundIn (0, 33L * hop - 8192 - 1); }, 30, 3, true },
        // One frame a tick. The window leaves next to nothing of a sample at either end of the
        // part read; one sample anywhere else shows.
        { "one sample at the newest end", 0, [&] (int hop) { return single (31L * hop - 1); }, 30, 1, false },
        { "one sample at the oldest end of the part read", 0, [&] (int hop) { return single (31L * hop - 8192); }, 30, 1, false },
        { "one sample a quarter into the part read", 0, [&] (int hop) { return single (31L * hop - 8192 + 2048); }, 30, 1, true },
        { "one sample three before a multiple of 64 into it", 0, [&] (int hop) { return single (31L * hop - 8192 + 2109); }, 30, 1, true },
        { "noise of at most 2^-26", 0, [&] (int) { return quietNoise (std::ldexp (1.0, -26)); }, 30, 3, false },
        { "noise of at most 2^-26, high res", 1, [&] (int) { return quietNoise (std::ldexp (1.0, -26)); }, 30, 3, false },
        { "a tone of 3e-6", 0, [&] (int) { return sine (3.0e-6, 1000.0); }, 30, 3, true },
        { "a tone of 3e-6 after silence", 0,
          [&] (int hop) { return [hop] (long n) { return n < 32L * hop - 4096 ? 0.0 : 3.0e-6 * std::sin (0.2 * static_cast<double> (n)); }; }, 30,
          3, true },
    };

    for (const bool wide : { true, false })
        for (const auto& c : cases)
        {
            Bench b;
            b.analysis.setWidestEncoding (encodingFor (wide));
            b.analysis.applyTraceRequests (AnalyserLevels::resolutionRequest, c.resolution);
            const int n = c.resolution == 1 ? 16384 : 8192;
            const auto signal = c.signal (b.hop);
            pushSignal (b.feed, signal, 0, static_cast<long> (c.framesBefore) * b.hop);
            b.analysis.tick (1000.0, {});
            pushSignal (b.feed, signal, static_cast<long> (c.framesBefore) * b.hop,
                        static_cast<long> (c.framesBefore + c.framesInTick) * b.hop);
            b.analysis.tick (1016.0, {});

            std::vector<float> expected (static_cast<size_t> (n / 2), 0.0f);
            for (int j = c.framesBefore; j < c.framesBefore + c.framesInTick; ++j)
            {
                const auto transform = floatTransform (modelFrame (signal, j, b.hop), n);
                const auto offsetDb = static_cast<float> (20.0 * std::log10 (transform.windowSum / 2.0));
                for (int k = 1; k < n / 2; ++k)
                {
                    const auto level = describedLevel (transform.work[static_cast<size_t> (2 * k)],
                                                       transform.work[static_cast<size_t> (2 * k + 1)], offsetDb);
                    auto& e = expected[static_cast<size_t> (k)];
                    e = j == c.framesBefore || level > e ? level : e;
                }
            }
            EXPECT_EQ (std::any_of (expected.begin() + 1, expected.end(), [] (float level) { return level > AnalyserLevels::floorDb; }),
                       c.aboveTheFloor)
                << c.name;
            for (int k = 1; k < n / 2; ++k)
            {
                ASSERT_EQ (b.analysis.rawOutput()[static_cast<size_t> (k)], expected[static_cast<size_t> (k)])
                    << c.name << ", bin " << k << ", wide " << wide;
                ASSERT_EQ (b.analysis.rawInput()[static_cast<size_t> (k)], expected[static_cast<size_t> (k)])
                    << c.name << ", bin " << k << ", wide " << wide;
            }
        }
}

// The count of changes: through sound, its decay into silence, ticks with no new frame, the
// pointer over the plot (the peak seeded from levels that hold still), trace requests, a change
// of speed and of resolution, snapshots copied (in ALL and in HOLD) at one count hold the same
// levels and flags bit for bit as the snapshot copied at the step before; and once silence has
// settled, or nothing new arrives, the count holds still.
TEST (AnalyserLevels, SnapshotsCopiedAtOneCountOfChangesHoldTheSameLevels)
{
    Bench b;
    juce::Random random (31);
    const Signal sound = [&random] (long n) { return 0.3 * std::sin (0.05 * static_cast<double> (n)) + 0.05 * (random.nextDouble() - 0.5); };
    const Signal silence = [] (long) { return 0.0; };
    long written = 0;
    double now = 1000.0;

    struct Copies
    {
        AnalyserLevels::Snapshot all, hold;
    };
    const auto copies = [&b] {
        auto c = std::make_unique<Copies>();
        b.analysis.copySnapshot (c->all, AnalyserLevels::allSource, false);
        b.analysis.copySnapshot (c->hold, AnalyserLevels::holdSource, true);
        return c;
    };
    const auto sameLevels = [] (const AnalyserLevels::Snapshot& x, const AnalyserLevels::Snapshot& y) {
        const auto bits = [] (const std::vector<float>& p, const std::vector<float>& q) {
            return p.size() == q.size() && std::memcmp (p.data(), q.data(), p.size() * sizeof (float)) == 0;
        };
        return bits (x.primary, y.primary) && bits (x.secondary, y.secondary) && bits (x.peak, y.peak) && x.peakValid == y.peakValid
               && x.fftSize == y.fftSize;
    };

    auto before = copies();
    auto count = b.analysis.getSpectraChanges();
    int still = 0, stillInSilence = 0, steps = 0;
    const auto step = [&] (const char* what, const Signal* signal, int requests, AnalyserLevels::TickSettings settings, int resolution = 0) {
        if (signal != nullptr)
        {
            pushSignal (b.feed, *signal, written, written + b.hop);
            written += b.hop;
        }
        if (requests != 0)
            b.analysis.applyTraceRequests (requests, resolution);
        b.analysis.tick (now += 16.0, settings);
        auto after = copies();
        const auto counted = b.analysis.getSpectraChanges();
        if (counted == count)
        {
            ++still;
            stillInSilence += signal == &silence ? 1 : 0;
            EXPECT_TRUE (sameLevels (after->all, before->all)) << what << ", step " << steps;
            EXPECT_TRUE (sameLevels (after->hold, before->hold)) << what << ", step " << steps;
        }
        before = std::move (after);
        count = counted;
        ++steps;
    };
    const AnalyserLevels::TickSettings normal {}, pointer { AnalyserLevels::normalSpeed, AnalyserLevels::allSource, true };
    const AnalyserLevels::TickSettings fast { AnalyserLevels::fastSpeed, AnalyserLevels::allSource, false };

    for (int i = 0; i < 40; ++i)
        step ("sound", &sound, 0, normal);
    // Nothing new: the levels fall to the last frames' and then hold.
    for (int i = 0; i < 200; ++i)
        step ("no new frame", nullptr, 0, normal);
    step ("the pointer over the plot", nullptr, 0, pointer);
    step ("the pointer still there", nullptr, 0, pointer);
    step ("the pointer gone", nullptr, 0, normal);
    step ("hold", nullptr, AnalyserLevels::holdCopyRequest, normal);
    step ("after hold", nullptr, 0, normal);
    step ("peak cleared", nullptr, AnalyserLevels::peakClearRequest, normal);
    step ("hold cleared", nullptr, AnalyserLevels::holdClearRequest, normal);
    for (int i = 0; i < 300; ++i)
        step ("silence", &silence, 0, normal);
    step ("hold of the floor", &silence, AnalyserLevels::holdCopyRequest, normal);
    for (int i = 0; i < 20; ++i)
        step ("sound, fast", &sound, 0, fast);
    for (int i = 0; i < 300; ++i)
        step ("silence, fast", &silence, 0, fast);
    step ("high res", &silence, AnalyserLevels::resolutionRequest, normal, 1);
    for (int i = 0; i < 20; ++i)
        step ("sound at high res", &sound, 0, normal);
    step ("standard", &sound, AnalyserLevels::resolutionRequest, normal, 0);
    for (int i = 0; i < 30; ++i)
        step ("sound at standard", &sound, 0, normal);

    // The count holds still through most of the settled silence and the ticks with nothing new.
    EXPECT_GT (stillInSilence, 300);
    EXPECT_GT (still, 450) << stillInSilence;
}
