#include "HostedSorbel.h"

#include "host/LatencyNews.h"
#include "host/MessagePump.h"
#include "host/ParameterAccess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace juce
{
// JUCE's dispatcher for one message of this thread's system queue (Linux message loop).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

// The latency a host is told for the whole chain, and where an impulse comes out, as a host sees
// them through the built module. The expected latency is summed here from the modules' own
// figures, worked out below without asking the plug-in: the saturator's oversampler, the width
// stage's convolution, the limiter's look-ahead, post-stage oversampler and true-peak governor.
namespace
{
using namespace sorbel;

//==================================================================================================
// The latency of JUCE's half-band equiripple FIR oversampler (juce::dsp::Oversampling with
// filterHalfBandFIREquiripple), from the design rule of its filters: each 2x stage has an up and
// a down filter of 4n + 2 taps' order, n following from the stage's transition width and
// stop-band level; a stage delays by half the sum of its two orders, at its own rate.
int halfBandOrder (float transitionWidth, float stopbandDb)
{
    const auto passbandEdge = (0.5 - static_cast<double> (transitionWidth)) * juce::MathConstants<double>::pi;
    const auto n = static_cast<int> (std::ceil ((stopbandDb - 18.18840664 * passbandEdge + 33.64775300)
                                                / (18.54155181 * passbandEdge - 29.13196871)));
    return 4 * n + 2;
}

double firOversamplerLatency (int stages, bool maximumQuality, bool integerLatency)
{
    double latency = 0.0;
    int rate = 1;

    for (int stage = 0; stage < stages; ++stage)
    {
        const auto narrow = stage == 0 ? 0.5f : 1.0f;
        const auto widthUp = (maximumQuality ? 0.10f : 0.12f) * narrow;
        const auto widthDown = (maximumQuality ? 0.12f : 0.15f) * narrow;
        const auto levelUp = (maximumQuality ? -90.0f : -70.0f) + (maximumQuality ? 10.0f : 8.0f) * static_cast<float> (stage);
        const auto levelDown = (maximumQuality ? -75.0f : -60.0f) + (maximumQuality ? 10.0f : 8.0f) * static_cast<float> (stage);

        rate *= 2;
        latency += 0.5 * (halfBandOrder (widthUp, levelUp) + halfBandOrder (widthDown, levelDown)) / rate;
    }

    if (integerLatency)
    {
        // The oversampler pads a fractional latency up to a whole sample (at least 0.618 of one).
        auto pad = 1.0 - (latency - std::floor (latency));
        if (pad >= 1.0)
            pad = 0.0;
        else if (pad < 0.618)
            pad += 1.0;
        latency += pad;
    }

    return latency;
}

// "sat_os" at its default, "Auto": x8 up to 50 kHz, x4 up to 100 kHz, x2 above; FIR filters at
// normal quality with an integer latency, truncated.
int saturatorLatency (double sampleRate)
{
    const auto stages = sampleRate <= 50000.0 ? 3 : sampleRate <= 100000.0 ? 2 : 1;
    return static_cast<int> (firOversamplerLatency (stages, false, true));
}

// Half the 2048-tap band filters plus the synchronous convolver's one 128-sample block.
constexpr int widthLatency = 2048 / 2 + 128;

// The limiter core: 8 ms of look-ahead (truncated), its 2x post stage (FIR, maximum quality,
// rounded up) and the true-peak governor's 170 samples (its estimator reaches 130 behind the
// newest input, and it looks 40 further ahead).
int limiterLatency (double sampleRate)
{
    const auto lookAhead = static_cast<int> (sampleRate * 0.008);
    const auto postStage = static_cast<int> (std::ceil (firOversamplerLatency (1, true, false) - 1.0e-4));
    return lookAhead + postStage + 170;
}

// The smooth engine's partial stage on its 2048-sample frame: a quarter frame plus half a frame,
// and the hop (a quarter frame) it looks ahead, before its own limiter core.
constexpr int smoothPartialStageLatency = 2048 / 4 + 2048 / 2 + 2048 / 4;

// At the defaults the EQ ("NATURAL", no HQ, no steep band), the compressor (no HQ) and the
// de-essers ("NAT" phase, no HQ) add nothing.
int defaultChainLatency (double sampleRate)
{
    return saturatorLatency (sampleRate) + widthLatency + limiterLatency (sampleRate);
}

//==================================================================================================
// Every latency the host is told, in order, as the hosted instance's listeners hear it.
class LatencyNews : public juce::AudioProcessorListener
{
public:
    explicit LatencyNews (juce::AudioProcessor& processorToWatch) : processor (processorToWatch)
    {
        processor.addListener (this);
    }

    ~LatencyNews() override
    {
        processor.removeListener (this);
    }

    void audioProcessorChanged (juce::AudioProcessor* changed, const ChangeDetails& details) override
    {
        if (details.latencyChanged)
            told.push_back (changed->getLatencySamples());
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

    std::vector<int> told;

private:
    juce::AudioProcessor& processor;
};

std::string listed (const std::vector<int>& values)
{
    std::string text;
    for (auto value : values)
        text += (text.empty() ? "" : ", ") + std::to_string (value);
    return "[" + text + "]";
}

void dispatchPendingMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue (true)) {}
}

// A raised-cosine pulse, the same on both channels, centred on a whole sample.
constexpr int pulseCentre = 4000;
constexpr int pulseHalfWidth = 24;
// Low enough to stay under the default compressor's knee and the limiter's ceiling, so that
// nothing in the default chain bends the pulse out of its symmetric shape.
constexpr float pulsePeak = 0.05f;

float pulseSample (int index)
{
    const auto offset = index - pulseCentre;
    if (std::abs (offset) >= pulseHalfWidth)
        return 0.0f;
    return pulsePeak * 0.5f * (1.0f + std::cos (juce::MathConstants<float>::pi * static_cast<float> (offset) / pulseHalfWidth));
}

// Where a channel's largest magnitude lies, refined between samples by a parabola through the
// peak and its neighbours.
double peakPosition (const juce::AudioBuffer<float>& buffer, int channel)
{
    const auto* samples = buffer.getReadPointer (channel);
    int best = 1;
    for (int i = 1; i < buffer.getNumSamples() - 1; ++i)
        if (std::abs (samples[i]) > std::abs (samples[best]))
            best = i;

    const auto before = std::abs (samples[best - 1]), at = std::abs (samples[best]), after = std::abs (samples[best + 1]);
    const auto curvature = before - 2.0f * at + after;
    return best + (curvature < 0.0f ? 0.5 * (before - after) / curvature : 0.0);
}

// The pulse arrives where the latency says: its peak lies within half a sample of it, so that
// the whole-sample arrival is the latency itself. (A host compensates whole samples only.)
constexpr double arrivalTolerance = 0.5;

// JUCE's VST3 hosting reads the latency inside its prepareToPlay before it activates the
// component, and the module prepares only on activation: what a prepare gives reaches the host
// through restartComponent on the message loop, which a host runs before it starts playing.
struct PlayResult
{
    int latencyBeforeFirstBlock = 0;    // what the host reads once prepared, before any audio
    std::vector<int> toldBeforeFirstBlock; // every latency the host was told until then
    std::vector<int> toldWhilePlaying;  // every later latency news over the blocks played
    juce::AudioBuffer<float> output;
};

bool allEqual (const std::vector<int>& values, int expected)
{
    return std::all_of (values.begin(), values.end(), [expected] (int value) { return value == expected; });
}

// Prepares as a host does and plays the pulse through, running the message loop after every
// block so that any latency the plug-in posts reaches the host while it plays.
PlayResult playPulse (juce::AudioPluginInstance& plugin, double sampleRate, int blockSize, int length,
                      const std::function<void (int)>& beforeBlock = {})
{
    PlayResult result;
    LatencyNews news (plugin);

    plugin.setNonRealtime (false);
    plugin.prepareToPlay (sampleRate, blockSize);
    // The prepared figure comes through the plug-in's own message thread, which a busy machine
    // may run after any fixed wait: waited for, then the loop runs on for any later news.
    host::awaitLatencyNews (plugin);
    host::pumpMessages (50);
    result.latencyBeforeFirstBlock = plugin.getLatencySamples();
    result.toldBeforeFirstBlock = news.told;
    news.told.clear();

    result.output.setSize (2, length);
    juce::AudioBuffer<float> block (juce::jmax (2, plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()), blockSize);
    juce::MidiBuffer midi;

    for (int position = 0, index = 0; position < length; position += blockSize, ++index)
    {
        const auto count = juce::jmin (blockSize, length - position);
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), block.getNumChannels(), count);
        view.clear();
        for (int i = 0; i < count; ++i)
            for (int channel = 0; channel < 2; ++channel)
                view.setSample (channel, i, pulseSample (position + i));

        if (beforeBlock)
            beforeBlock (index);

        plugin.processBlock (view, midi);
        dispatchPendingMessages();

        for (int channel = 0; channel < 2; ++channel)
            result.output.copyFrom (channel, position, view, channel, 0, count);
    }

    host::pumpMessages (50);
    result.toldWhilePlaying = news.told;
    plugin.releaseResources();
    return result;
}

void setParameter (juce::AudioPluginInstance& plugin, const char* assignment)
{
    juce::String applied;
    const auto result = host::applyAssignment (plugin, assignment, applied);
    ASSERT_TRUE (result.wasOk()) << assignment << ": " << result.getErrorMessage();
}

//==================================================================================================
struct RateCase
{
    double sampleRate;
    int expectedSaturator, expectedLimiter; // the worked figures, for the record of each case
};

void PrintTo (const RateCase& c, std::ostream* out)
{
    *out << c.sampleRate << " Hz";
}

class HostedChainLatency : public ::testing::TestWithParam<RateCase>
{
protected:
    static constexpr int blockSize = 512;

    double rate() const { return GetParam().sampleRate; }

    std::unique_ptr<juce::AudioPluginInstance> load() const { return hosttest::loadSorbel (rate(), blockSize); }

    int playLength (int latency) const { return pulseCentre + latency + 4 * blockSize; }
};

TEST_P (HostedChainLatency, WorkedFiguresMatchTheModulesLatencies)
{
    // The sums below rest on these terms; a slip in the rule that gives them shows here first.
    EXPECT_EQ (saturatorLatency (rate()), GetParam().expectedSaturator);
    EXPECT_EQ (limiterLatency (rate()), GetParam().expectedLimiter);
    EXPECT_EQ (widthLatency, 1152);
}

TEST_P (HostedChainLatency, DefaultChainReportsTheSumOfItsModulesFromTheFirstReadAndThePulseArrivesThen)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    const auto expected = defaultChainLatency (rate());
    const auto played = playPulse (*plugin, rate(), blockSize, playLength (expected));

    // No provisional figure first and no correction later: the host hears the final sum only.
    EXPECT_EQ (played.latencyBeforeFirstBlock, expected);
    EXPECT_TRUE (allEqual (played.toldBeforeFirstBlock, expected)) << "told once prepared: " << listed (played.toldBeforeFirstBlock);
    EXPECT_TRUE (played.toldWhilePlaying.empty()) << "later corrections: " << listed (played.toldWhilePlaying);
    EXPECT_EQ (plugin->getLatencySamples(), expected);

    for (int channel = 0; channel < 2; ++channel)
    {
        const auto arrival = peakPosition (played.output, channel) - pulseCentre;
        EXPECT_NEAR (arrival, expected, arrivalTolerance) << "channel " << channel;
    }
}

TEST_P (HostedChainLatency, PreparingAgainAtThisRateAfterAnotherTellsTheHostOnlyThisRatesSum)
{
    // A host that changes its rate prepares the same instance again: the new sum must be the
    // only figure it hears, not the old rate's modules first.
    constexpr double otherRate = 88200.0;
    auto plugin = hosttest::loadSorbel (otherRate, blockSize);
    ASSERT_NE (plugin, nullptr);
    playPulse (*plugin, otherRate, blockSize, 8 * blockSize);

    const auto expected = defaultChainLatency (rate());
    const auto played = playPulse (*plugin, rate(), blockSize, playLength (expected));

    EXPECT_EQ (played.latencyBeforeFirstBlock, expected);
    EXPECT_TRUE (allEqual (played.toldBeforeFirstBlock, expected)) << "told once prepared: " << listed (played.toldBeforeFirstBlock);
    EXPECT_TRUE (played.toldWhilePlaying.empty()) << "later corrections: " << listed (played.toldWhilePlaying);

    for (int channel = 0; channel < 2; ++channel)
        EXPECT_NEAR (peakPosition (played.output, channel) - pulseCentre, expected, arrivalTolerance) << "channel " << channel;
}

TEST_P (HostedChainLatency, SmoothEngineAddsItsPartialStageFromTheFirstReadAndThePulseArrivesThen)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    setParameter (*plugin, "Lim Mode=SMOOTH");

    const auto expected = defaultChainLatency (rate()) + smoothPartialStageLatency;
    const auto played = playPulse (*plugin, rate(), blockSize, playLength (expected));

    EXPECT_EQ (smoothPartialStageLatency, 2048);
    // No provisional figure first and no correction later: the host hears the final sum only.
    EXPECT_EQ (played.latencyBeforeFirstBlock, expected);
    EXPECT_TRUE (allEqual (played.toldBeforeFirstBlock, expected)) << "told once prepared: " << listed (played.toldBeforeFirstBlock);
    EXPECT_TRUE (played.toldWhilePlaying.empty()) << "later corrections: " << listed (played.toldWhilePlaying);

    for (int channel = 0; channel < 2; ++channel)
    {
        const auto arrival = peakPosition (played.output, channel) - pulseCentre;
        EXPECT_NEAR (arrival, expected, arrivalTolerance) << "channel " << channel;
    }
}

TEST_P (HostedChainLatency, SwitchingToTheSmoothEngineWhilePlayingTellsTheHostOnceOfTheLongerLatency)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    const auto standard = defaultChainLatency (rate());
    auto* mode = host::findParameter (*plugin, "Lim Mode");
    ASSERT_NE (mode, nullptr);
    juce::String error;
    const auto smooth = host::valueForText (*mode, "SMOOTH", error);
    ASSERT_TRUE (smooth.has_value()) << error;

    const auto played = playPulse (*plugin, rate(), blockSize, playLength (standard), [&] (int block)
    {
        if (block == 4)
            mode->setValueNotifyingHost (*smooth);
    });

    EXPECT_EQ (played.latencyBeforeFirstBlock, standard);
    EXPECT_EQ (listed (played.toldWhilePlaying), listed ({ standard + smoothPartialStageLatency }));
}

INSTANTIATE_TEST_SUITE_P (Rates, HostedChainLatency,
                          ::testing::Values (RateCase { 44100.0, 41, 352 + 49 + 170 },
                                             RateCase { 48000.0, 41, 384 + 49 + 170 },
                                             RateCase { 96000.0, 38, 768 + 49 + 170 }),
                          [] (const auto& testCase) { return std::to_string (static_cast<int> (testCase.param.sampleRate)) + "Hz"; });
} // namespace
