#include "Renderer.h"

#include "MessagePump.h"

#include <algorithm>

namespace sorbel::host
{
RenderResult render (juce::AudioPluginInstance& instance,
                     const juce::AudioBuffer<float>& input,
                     const RenderSettings& settings)
{
    const auto blockSize = std::max (1, settings.blockSize);

    instance.setNonRealtime (settings.offline);
    instance.prepareToPlay (settings.sampleRate, blockSize);

    // The plug-in reports the latency its prepare gave through the host's message loop; on a
    // loaded machine its message thread can take longer than the first 50 ms to post it, so a
    // latency still at zero is waited for a while longer (a chain that really has none costs that
    // wait once per render).
    pumpMessages (50);
    for (int waited = 50; instance.getLatencySamples() == 0 && waited < 500; waited += 10)
        pumpMessages (10);

    RenderResult result;
    result.latencySamples = instance.getLatencySamples();

    const auto inputChannels = instance.getTotalNumInputChannels();
    const auto outputChannels = instance.getTotalNumOutputChannels();
    const auto workChannels = std::max (inputChannels, outputChannels);
    const auto length = input.getNumSamples();
    const auto skip = settings.compensateLatency ? result.latencySamples : 0;
    const auto total = length + skip;

    result.output.setSize (outputChannels, length);
    result.output.clear();

    juce::AudioBuffer<float> work (workChannels, blockSize);
    juce::MidiBuffer midi;

    for (int position = 0; position < total; position += blockSize)
    {
        const auto count = std::min (blockSize, total - position);
        juce::AudioBuffer<float> block (work.getArrayOfWritePointers(), workChannels, count);
        block.clear();

        const auto available = juce::jlimit (0, count, length - position);

        if (available > 0 && input.getNumChannels() > 0)
            for (int channel = 0; channel < inputChannels; ++channel)
                block.copyFrom (channel, 0, input, std::min (channel, input.getNumChannels() - 1), position, available);

        midi.clear();
        instance.processBlock (block, midi);

        // Block sample i is output sample position + i - skip.
        const auto first = std::max (0, skip - position);
        const auto last = std::min (count, length + skip - position);

        for (int channel = 0; channel < outputChannels && first < last; ++channel)
            result.output.copyFrom (channel, position + first - skip, block, channel, first, last - first);
    }

    instance.releaseResources();
    return result;
}

void processSilence (juce::AudioPluginInstance& instance, double sampleRate, int blockSize)
{
    RenderSettings settings;
    settings.sampleRate = sampleRate;
    settings.blockSize = blockSize;
    juce::AudioBuffer<float> silence (std::max (1, instance.getTotalNumInputChannels()), blockSize);
    silence.clear();
    render (instance, silence, settings);
}
} // namespace sorbel::host
