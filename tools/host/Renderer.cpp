/*
 * Prepares the plug-in, waits for its latency figure, pushes the input through in blocks and
 * collects the output in a buffer as long as the input. Latency compensation runs the loop longer
 * by that many samples and shifts what is copied out. The figure must be known before the loop,
 * since the loop's length and the shift both come from it.
 */
#include "Renderer.h"

#include "LatencyNews.h"
#include "MessagePump.h"

#include <algorithm>

using namespace sorbel;

namespace sorbel::host
{
RenderResult render (juce::AudioPluginInstance& instance,
                     const juce::AudioBuffer<float>& input,
                     const RenderSettings& settings)
{
    // A block size of 0 would keep the render loop from ever advancing.
    const auto blockSize = std::max (1, settings.blockSize);

    instance.setNonRealtime (settings.offline);
    instance.prepareToPlay (settings.sampleRate, blockSize);

    // The plug-in reports the latency its prepare gave through the host's message loop, from a
    // message thread of its own that a loaded machine may run late: the render waits until the
    // host's figure is the plug-in's.
    pumpMessages (50);

    RenderResult result;
    result.latencySamples = awaitLatencyNews (instance);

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
        // This is a view of work's memory, not a copy; its length is count, so the plug-in sees a
        // shorter last block.
        juce::AudioBuffer<float> block (work.getArrayOfWritePointers(), workChannels, count);
        block.clear();

        // Past the input's end length - position is negative and is limited to 0, which leaves the
        // block silent: the tail that flushes out the latency.
        const auto available = juce::jlimit (0, count, length - position);

        if (available > 0 && input.getNumChannels() > 0)
            for (int channel = 0; channel < inputChannels; ++channel)
                block.copyFrom (channel, 0, input, std::min (channel, input.getNumChannels() - 1), position, available);

        midi.clear();
        instance.processBlock (block, midi);

        // Block sample i is output sample position + i - skip.
        const auto first = std::max (0, skip - position);
        // With length 1000, skip 100 and blocks of 512, the blocks start at 0, 512 and 1024. The
        // first gives its samples 100 to 511 to output 0 to 411, the second fills 412 to 923, and
        // the last, 76 long, fills 924 to 999.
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
    // As the silence is as long as one block and latency compensation stays off, render calls
    // processBlock once for a positive block size.
    juce::AudioBuffer<float> silence (std::max (1, instance.getTotalNumInputChannels()), blockSize);
    silence.clear();
    render (instance, silence, settings);
}
} // namespace sorbel::host
