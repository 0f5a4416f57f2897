// The meter feed against the processor's published words, on an injected clock: the peak take
// rule, the power fade, the 300 ms stale rule, the 36-run clip lamp and the LUFS mode.

#include "processor/MasteringChainProcessor.h"
#include "ui/editor/MeterFeed.h"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

namespace
{
using namespace sorbel;

struct Feed
{
    Feed()
    {
        for (auto& strip : strips)
            strip = std::make_unique<InputTrimStrip>();
        feed = std::make_unique<MeterFeed> (
            processor, MeterFeed::Targets { { &meters[0], &meters[1], &meters[2], &meters[3] },
                                                    { strips[0].get(), strips[1].get(), strips[2].get(), strips[3].get() } },
            [this] { return nowMs; });
        meters[2].overEnabled = meters[3].overEnabled = true;
    }

    // One run 16 ms after the last, with the output level word moved so the audio counts as running.
    void runLive (int mode = 0)
    {
        nowMs += 16.0;
        processor.getMeters().output.outputRmsL.store (processor.getMeters().output.outputRmsL.load() == -20.0f ? -20.5f : -20.0f);
        feed->run (mode);
    }

    MasteringChainProcessor processor;
    std::array<MeterComponent, 4> meters;
    std::array<std::unique_ptr<InputTrimStrip>, 4> strips;
    std::unique_ptr<MeterFeed> feed;
    double nowMs = 1000.0;
};
} // namespace

TEST (MeterFeed, TakesEachPeakOnceAndKeepsItUntilANewBlockArrives)
{
    Feed f;
    auto& out = f.processor.getMeters().output;
    out.inputPeakL.store (-6.0f);
    out.outputPeakR.store (-3.0f);
    f.runLive();
    EXPECT_EQ (out.inputPeakL.load(), -1000.0f) << "taken by exchange";
    EXPECT_FLOAT_EQ (f.feed->levelPeaks[0], -6.0f);
    EXPECT_FLOAT_EQ (f.feed->levelPeaks[3], -3.0f);
    EXPECT_FLOAT_EQ (f.meters[0].getHeldPeakDb(), -6.0f);

    // No block since: the last value stays.
    f.runLive();
    EXPECT_FLOAT_EQ (f.feed->levelPeaks[0], -6.0f);
    out.inputPeakL.store (-12.0f);
    f.runLive();
    EXPECT_FLOAT_EQ (f.feed->levelPeaks[0], -12.0f);
}

TEST (MeterFeed, ChainOffFadesEveryMeterToSilenceAndBack)
{
    Feed f;
    auto& out = f.processor.getMeters().output;
    out.outputRmsR.store (-10.0f);
    out.chainOff.store (1);
    for (int k = 0; k < 25; ++k)
        f.runLive();
    EXPECT_FLOAT_EQ (f.feed->fade, 1.0f);
    EXPECT_FLOAT_EQ (f.meters[3].getLevelDb(), -100.0f);

    out.chainOff.store (0);
    for (int k = 0; k < 5; ++k)
        f.runLive();
    EXPECT_FLOAT_EQ (f.feed->fade, 0.0f);
    EXPECT_FLOAT_EQ (f.meters[3].getLevelDb(), -10.0f);
}

TEST (MeterFeed, AudioThatStopsForMoreThan300msShowsAsSilence)
{
    Feed f;
    auto& out = f.processor.getMeters().output;
    out.outputRmsR.store (-10.0f);
    f.runLive();
    ASSERT_FLOAT_EQ (f.meters[3].getLevelDb(), -10.0f);

    // The output level word no longer moves: 300 ms later it still shows, after that silence.
    const double stopped = f.nowMs;
    f.nowMs = stopped + 300.0;
    f.feed->run (0);
    EXPECT_FLOAT_EQ (f.meters[3].getLevelDb(), -10.0f);
    f.nowMs = stopped + 301.0;
    out.outputPeakR.store (-2.0f);
    f.feed->run (0);
    EXPECT_FLOAT_EQ (f.meters[3].getLevelDb(), -100.0f);
    EXPECT_EQ (out.outputPeakR.load(), -2.0f) << "no peak is taken while stale";
}

TEST (MeterFeed, ClipLampStaysLitFor36Runs)
{
    Feed f;
    f.processor.getMeters().moduleInputs.clip[1].store (1);
    f.runLive();
    EXPECT_TRUE (f.strips[1]->clipLit);
    EXPECT_FALSE (f.strips[0]->clipLit);
    EXPECT_EQ (f.processor.getMeters().moduleInputs.clip[1].load(), 0) << "taken by exchange";
    for (int k = 1; k < 36; ++k)
    {
        f.runLive();
        ASSERT_TRUE (f.strips[1]->clipLit) << k;
    }
    f.runLive();
    EXPECT_FALSE (f.strips[1]->clipLit);
}

TEST (MeterFeed, TrimStripsGetTheModulesFadedInputPeaks)
{
    Feed f;
    f.processor.getMeters().moduleInputs.leftPeak[2].store (-9.0f);
    f.processor.getMeters().moduleInputs.rightPeak[2].store (-15.0f);
    f.runLive();
    EXPECT_FLOAT_EQ (f.strips[2]->getLevel (0), -9.0f);
    EXPECT_FLOAT_EQ (f.strips[2]->getLevel (1), -15.0f);
}

TEST (MeterFeed, LufsModeShowsTheLoudnessOnTheOutputsAndLatchesTheirOvers)
{
    Feed f;
    auto& out = f.processor.getMeters().output;
    out.outputPeakL.store (0.8f);
    f.runLive (5);
    EXPECT_TRUE (f.meters[2].overLatched.load());
    EXPECT_FALSE (f.meters[3].overLatched.load());
    // Nothing measured yet: both output meters show the loudness floor of -100.
    EXPECT_FLOAT_EQ (f.meters[2].getLevelDb(), -100.0f);
    EXPECT_FLOAT_EQ (f.meters[3].getLevelDb(), -100.0f);
}

TEST (MeterFeed, LufsModeBarsShowTheShortTermLoudnessAndThePeakColumnsTheMomentary)
{
    Feed f;
    // 3 s of a loud tone, then 0.6 s of a quiet one: the momentary loudness has dropped, the
    // short-term one (3 s) much less.
    auto& loudness = f.processor.getMeters().loudness;
    loudness.prepare (48000.0);
    std::vector<float> block (4800);
    for (int b = 0; b < 36; ++b)
    {
        const float amplitude = b < 30 ? 0.5f : 0.05f;
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = amplitude * std::sin (2.0f * juce::MathConstants<float>::pi * 997.0f * static_cast<float> (i) / 48000.0f);
        loudness.process (block.data(), block.data(), static_cast<int> (block.size()), {});
    }
    const float shortTerm = loudness.getShortTermLufs(), momentary = loudness.getMomentaryLiveLufs();
    ASSERT_GT (shortTerm - momentary, 6.0f);

    f.runLive (5);
    for (size_t m : { 2u, 3u })
    {
        EXPECT_FLOAT_EQ (f.meters[m].getLevelDb(), shortTerm) << m;
        EXPECT_FLOAT_EQ (f.meters[m].getFallingPeakDb(), momentary) << m;
    }
}

namespace
{
float brightnessOf (juce::Colour c) { return static_cast<float> (c.getRed() + c.getGreen() + c.getBlue()); }

// The first row of a column, from the top, whose pixel is brighter than the black well.
int firstLitRow (const juce::Image& picture, int x, int from, int to)
{
    for (int y = from; y < to; ++y)
        if (brightnessOf (picture.getPixelAt (x, y)) > 60.0f)
            return y;
    return -1;
}
} // namespace

// In LUFS the output meters' bar is the short-term loudness and their peak column with its held
// mark the momentary loudness. A 997 Hz tone in both channels reads its level in dBFS as LUFS
// (the K-weighting's gain near 1 kHz is what the -0.691 offset takes back), so after 2.4 s at
// amplitude 0.5 and 0.6 s at 0.05 the momentary loudness (the last 0.4 s) is 20 log10 0.05 and
// the short-term one (the last 3 s) 10 log10 ((24 x 0.5^2 + 6 x 0.05^2) / 30); the two lie 19 LU
// apart. The meter's picture, drawn as the editor's output meters are configured, puts the bar's
// top and the held mark where the scale (-36 .. 0 LUFS over the well) puts these two values.
TEST (MeterFeed, LufsModePictureShowsTheShortTermAsTheBarAndTheMomentaryAsThePeakMark)
{
    Feed f;
    constexpr int width = 31, height = 748; // the editor's output meters
    for (size_t m : { 2u, 3u })
    {
        auto& meter = f.meters[m];
        meter.inputStyle = false;
        meter.hasScaleStrip = true;
        meter.tallOverBox = true;
        meter.sideColumnRight = meter.scaleStripRight = m == 3 ? 1 : 0;
        meter.setSize (width, height);
        meter.setMode (5);
        for (int frame = 0; frame < 40; ++frame)
            meter.advanceFrame(); // the scale settles at -36 .. 0
    }

    auto& loudness = f.processor.getMeters().loudness;
    loudness.prepare (48000.0);
    std::vector<float> block (4800);
    for (int b = 0; b < 36; ++b)
    {
        const float amplitude = b < 30 ? 0.5f : 0.05f;
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = amplitude * std::sin (2.0f * juce::MathConstants<float>::pi * 997.0f * static_cast<float> (i) / 48000.0f);
        loudness.process (block.data(), block.data(), static_cast<int> (block.size()), {});
    }
    const float momentary = 20.0f * std::log10 (0.05f);
    const float shortTerm = 10.0f * std::log10 ((24.0f * 0.25f + 6.0f * 0.0025f) / 30.0f);
    ASSERT_GT (shortTerm - momentary, 18.0f);

    f.runLive (5);
    for (size_t m : { 2u, 3u })
    {
        auto& meter = f.meters[m];
        meter.advanceFrame();
        juce::Image picture (juce::Image::ARGB, width, height, true);
        {
            juce::Graphics g (picture);
            meter.renderFrame (g, meter.getLocalBounds());
        }

        // The output meters' geometry: a 13-unit strip, a 10-unit lamp, a 5-unit peak column
        // beside an 13-unit well; -36 LUFS at the well's last row, 0 LUFS a whole number of
        // 3-unit segments above it.
        const bool right = m == 3;
        const float barX = right ? 0.0f : 13.0f;
        const float sideX = right ? barX + 13.0f : barX, wellX = right ? barX : barX + 5.0f;
        const float wellY = 11.0f, wellH = height - 12.0f, bottom = wellY + wellH - 1.0f;
        const float segments = 3.0f * std::floor ((wellH - 2.0f) / 3.0f);
        const float columnTop = 11.0f, columnH = height - 12.0f;
        const auto proportion = [] (float lufs) { return std::clamp ((lufs + 36.0f) / 36.0f, 0.0f, 1.0f); };

        // The bar's top in the middle of the well.
        const float barRow = bottom - proportion (shortTerm) * segments;
        const int barTop = firstLitRow (picture, static_cast<int> (wellX + 6.5f), static_cast<int> (wellY) + 2, static_cast<int> (bottom));
        EXPECT_NEAR (static_cast<float> (barTop), barRow, 1.5f) << "meter " << m << ": the bar shows " << shortTerm << " LUFS";

        // The held mark is the first thing lit in the peak column from the top.
        const float markRow = columnTop + columnH - columnH * proportion (momentary);
        const int mark = firstLitRow (picture, static_cast<int> (sideX + 2.5f), static_cast<int> (columnTop) + 1, static_cast<int> (columnTop + columnH));
        EXPECT_NEAR (static_cast<float> (mark), markRow - 0.8f, 1.5f) << "meter " << m << ": the peak mark shows " << momentary << " LUFS";
    }
}
