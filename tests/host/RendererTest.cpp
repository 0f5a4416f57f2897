/*
 * Checks host::render without the built bundle, using a small delay plug-in whose output can be
 * worked out exactly. The renderer prepares the plug-in, feeds it blocks and releases it, while
 * the plug-in records the mode it was prepared in, its largest block and its releases. The tests
 * compare the returned audio with the expected samples or read those records afterwards.
 */
#include "host/Renderer.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
using namespace sorbel;

// A stereo plug-in that only delays by a fixed number of samples and reports that as latency,
// so the renderer's block handling and latency compensation can be checked against the input.
class DelayPlugin final : public juce::AudioPluginInstance
{
public:
    explicit DelayPlugin (int delaySamples)
        : AudioPluginInstance (BusesProperties()
                                   .withInput ("Input", juce::AudioChannelSet::stereo())
                                   .withOutput ("Output", juce::AudioChannelSet::stereo())),
          delay (delaySamples)
    {
    }

    void fillInPluginDescription (juce::PluginDescription& description) const override { description.name = getName(); }
    const juce::String getName() const override { return "Delay"; }

    void prepareToPlay (double, int) override
    {
        // One slot more than the delay, so that even a delay of 0 has a slot to write to and read
        // back.
        history.setSize (2, delay + 1);
        history.clear();
        writePosition = 0;
        setLatencySamples (delay);
        // Copies the mode as it is at this moment, so a renderer that went offline only after
        // preparing would be caught.
        preparedNonRealtime = isNonRealtime();
    }

    void releaseResources() override { ++releases; }

    using AudioPluginInstance::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        largestBlock = std::max (largestBlock, buffer.getNumSamples());

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            // The slot after the write position is the oldest. With a delay of 2 there are 3
            // slots: writing slot 0 reads slot 1, filled two samples before. With a delay of 0
            // both are slot 0, so the write has to come before the read.
            const auto readPosition = (writePosition + 1) % history.getNumSamples();

            for (int channel = 0; channel < 2; ++channel)
            {
                history.setSample (channel, writePosition, buffer.getSample (channel, i));
                buffer.setSample (channel, i, history.getSample (channel, readPosition));
            }

            writePosition = readPosition;
        }
    }

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    int largestBlock = 0;
    int releases = 0;
    bool preparedNonRealtime = false;

private:
    const int delay;
    juce::AudioBuffer<float> history;
    int writePosition = 0;
};

// Starts at 1 so that no programme sample looks like silence, and negates the second channel so
// that swapped channels show.
juce::AudioBuffer<float> ramp (int length)
{
    juce::AudioBuffer<float> buffer (2, length);

    for (int i = 0; i < length; ++i)
    {
        buffer.setSample (0, i, static_cast<float> (i + 1));
        buffer.setSample (1, i, -static_cast<float> (i + 1));
    }

    return buffer;
}

TEST (Renderer, OutputIsTheInputDelayedByTheLatencyWithoutCompensation)
{
    DelayPlugin plugin (37);
    const auto input = ramp (1000);

    host::RenderSettings settings;
    settings.blockSize = 64;
    const auto result = host::render (plugin, input, settings);

    ASSERT_EQ (result.latencySamples, 37);
    ASSERT_EQ (result.output.getNumSamples(), 1000);

    // The first 37 samples are the cleared history; sample 37 is the first of the ramp, 37 - 36 =
    // 1.
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ (result.output.getSample (0, i), i < 37 ? 0.0f : static_cast<float> (i - 36)) << i;
}

TEST (Renderer, CompensationRemovesTheLatencyAndKeepsTheWholeProgramme)
{
    // The sizes run from a single sample, through the latency of 37, to more than the whole
    // programme. The last input sample leaves the plug-in at position 1036, so the renderer has to
    // keep processing after the input ends.
    for (const auto blockSize : { 1, 17, 37, 64, 1000, 4096 })
    {
        SCOPED_TRACE (blockSize);
        DelayPlugin plugin (37);
        const auto input = ramp (1000);

        host::RenderSettings settings;
        settings.blockSize = blockSize;
        settings.compensateLatency = true;
        const auto result = host::render (plugin, input, settings);

        ASSERT_EQ (result.output.getNumSamples(), 1000);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < 1000; ++i)
                ASSERT_EQ (result.output.getSample (channel, i), input.getSample (channel, i)) << channel << ":" << i;

        EXPECT_LE (plugin.largestBlock, blockSize);
    }
}

TEST (Renderer, ModeIsSetBeforePreparingAndResourcesAreReleased)
{
    // preparedNonRealtime starts as false, so it is the offline pass that proves the mode was set
    // before preparing.
    for (const auto offline : { true, false })
    {
        DelayPlugin plugin (0);
        host::RenderSettings settings;
        settings.offline = offline;
        host::render (plugin, ramp (100), settings);

        EXPECT_EQ (plugin.preparedNonRealtime, offline);
        EXPECT_EQ (plugin.releases, 1);
    }
}

TEST (Renderer, MonoInputFeedsBothChannels)
{
    DelayPlugin plugin (0);
    juce::AudioBuffer<float> mono (1, 10);

    for (int i = 0; i < 10; ++i)
        mono.setSample (0, i, 0.5f);

    // With a delay of 0 the input passes straight through, so the last sample must arrive as 0.5
    // on both outputs.
    const auto result = host::render (plugin, mono, {});

    ASSERT_EQ (result.output.getNumChannels(), 2);
    EXPECT_EQ (result.output.getSample (0, 9), 0.5f);
    EXPECT_EQ (result.output.getSample (1, 9), 0.5f);
}
} // namespace
