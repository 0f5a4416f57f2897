// The floor: a stereo VST3 plug-in that does next to nothing, built with the same JUCE and the
// same patched VST3 client as SORBEL. Run through the peer host in turn with SORBEL's empty chain
// (benchmarks/peer/host-run.sh --bare --bundle .../SorbelFloor.vst3 --only chain), it shows what a
// block costs a plug-in before any work of its own: the client, JUCE's hosting side and the
// pause between blocks. Not part of the product; the benchmarks' CMake alone builds it.
//
// The work a block does is picked when the plug-in is made, from the environment:
//   SORBEL_FLOOR_WORK=none  processBlock returns at once (the default)
//                     copy  each channel copied into a buffer of the plug-in's own and back
//                     peak  one loop over the samples: each channel's peak, published as a meter
//   SORBEL_FLOOR_PARAMETERS=N  N plain float parameters that nothing reads (SORBEL has 199), to see
//                              what the client and the host spend per parameter and block.

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{
enum class Work
{
    none,
    copy,
    peak
};

Work workFromEnvironment()
{
    const auto* text = std::getenv ("SORBEL_FLOOR_WORK");
    if (text != nullptr && std::strcmp (text, "copy") == 0)
        return Work::copy;
    if (text != nullptr && std::strcmp (text, "peak") == 0)
        return Work::peak;
    return Work::none;
}

int parametersFromEnvironment()
{
    const auto* text = std::getenv ("SORBEL_FLOOR_PARAMETERS");
    return text != nullptr ? std::clamp (std::atoi (text), 0, 1000) : 0;
}

class FloorProcessor final : public juce::AudioProcessor
{
public:
    FloorProcessor()
        : AudioProcessor (BusesProperties()
                              .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
          work (workFromEnvironment())
    {
        for (int p = 0, n = parametersFromEnvironment(); p < n; ++p)
        {
            const auto id = "p" + juce::String (p);
            addParameter (new juce::AudioParameterFloat (juce::ParameterID { id, 1 }, id, 0.0f, 1.0f, 0.5f));
        }
    }

    using AudioProcessor::processBlock;

    const juce::String getName() const override { return "SORBEL Floor"; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override
    {
        return layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo()
            && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
    }

    // Message thread: sizes the copy's buffer.
    void prepareToPlay (double, int maximumBlockSize) override
    {
        own.setSize (2, std::max (1, maximumBlockSize));
        own.clear();
    }

    void releaseResources() override {}

    // Audio thread.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        if (work == Work::none)
            return;

        const auto channels = std::min (buffer.getNumChannels(), 2);
        const auto n = std::min (buffer.getNumSamples(), own.getNumSamples());

        if (work == Work::copy)
        {
            for (int c = 0; c < channels; ++c)
            {
                juce::FloatVectorOperations::copy (own.getWritePointer (c), buffer.getReadPointer (c), n);
                juce::FloatVectorOperations::copy (buffer.getWritePointer (c), own.getReadPointer (c), n);
            }
            return;
        }

        for (int c = 0; c < channels; ++c)
        {
            const auto* x = buffer.getReadPointer (c);
            auto peak = 0.0f;
            for (int i = 0; i < n; ++i)
                peak = std::max (peak, std::abs (x[i]));
            peaks[(size_t) c].store (peak, std::memory_order_relaxed);
        }
    }

    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    const Work work;
    juce::AudioBuffer<float> own;
    std::array<std::atomic<float>, 2> peaks {};
};
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new FloorProcessor();
}
