// The listen routing: a module's solo signal in place of the output, delayed to line up with the
// rest of the chain. The processor does this itself: it reads the modules' own listen buffers.

#include "processor/MasteringChainProcessor.h"

#include "platform/BlockPath.h"

namespace sorbel
{
SORBEL_BLOCK_PATH void MasteringChainProcessor::applyListenRouting (juce::AudioBuffer<float>& buffer, int n) noexcept
{
    auto& route = listenRoute;
    const auto numChannels = buffer.getNumChannels();
    if (numChannels == 0 || n == 0 || route.listenBuffer.getNumChannels() < 1 || route.listenBuffer.getNumSamples() < n)
        return;

    // The solo signal lines up with the output when delayed by the latency after its module.
    auto after = [this] (int module) { return computeModuleLatency (module); };

    auto copyFrom = [&] (const juce::AudioBuffer<float>& source, bool add)
    {
        if (source.getNumSamples() != n && source.getNumSamples() < n)
            return false;
        const auto channels = juce::jmin (source.getNumChannels(), route.listenBuffer.getNumChannels());
        for (int c = 0; c < channels; ++c)
        {
            if (add)
                route.listenBuffer.addFrom (c, 0, source, c, 0, n);
            else if (source.hasBeenCleared())
                route.listenBuffer.clear (c, 0, n);
            else
                route.listenBuffer.copyFrom (c, 0, source, c, 0, n);
        }
        return channels > 0;
    };

    bool haveSource = false;
    int delay = 0;

    if (deEsserUnit1.listen && deEsserUnit1.listenValid)
        haveSource = copyFrom (deEsserUnit1.listenBuffer, false);
    if (deEsserUnit2.listen && deEsserUnit2.listenValid)
        haveSource = copyFrom (deEsserUnit2.listenBuffer, haveSource) || haveSource;

    if (haveSource)
        delay = after (moduleDeEsser);
    else if (compressorStage.listen && compressorStage.enabled && compressorStage.listenValid
             && copyFrom (compressorStage.listenBuffer, false))
        haveSource = true, delay = after (moduleCompressor);
    else if (saturatorStage.listen && saturatorStage.listenValid && copyFrom (saturatorStage.listenBuffer, false))
        haveSource = true, delay = after (moduleSaturator);
    else if (eqStage.listenOn && eqStage.listenOutputValid && eqStage.power && copyFrom (eqStage.listenOutput, false))
        haveSource = true, delay = after (moduleEq);

    // Delay line: runs while a source needs it, and one more block with no delay after it ends.
    const bool runDelay = (haveSource && delay >= 1) || route.listenDelayActive;
    if (runDelay)
    {
        const auto d = haveSource ? delay : 0;
        const auto needed = juce::jmax (1, n + d + 8);
        auto& ring = route.delayRing;

        if (ring.getNumSamples() < needed || ring.getNumChannels() < numChannels)
        {
            // Grows on the audio thread only when a longer solo delay is first needed.
            ring.setSize (numChannels, juce::jmax (needed, 8192), false, true, false);
            if (! route.delayCleared)
                ring.clear();
            route.delayCleared = true;
            route.delayWrite = 0;
        }

        const auto capacity = ring.getNumSamples();
        const auto listenChannels = route.listenBuffer.getNumChannels();
        const auto startWrite = route.delayWrite;

        for (int c = 0; c < numChannels; ++c)
        {
            auto* io = route.listenBuffer.getWritePointer (juce::jmin (c, listenChannels - 1));
            auto* r = ring.getWritePointer (c);
            auto w = startWrite;

            for (int i = 0; i < n; ++i)
            {
                const auto in = io[i];
                io[i] = r[((w - d) % capacity + capacity) % capacity];
                r[w % capacity] = in;
                ++w;
            }

            if (c == numChannels - 1)
                route.delayWrite = w % capacity;
        }

        route.delayCleared = false;
        route.listenDelayActive = haveSource;
    }

    const auto target = haveSource ? 1.0f : 0.0f;
    if (! haveSource && route.listenMix <= 1.0e-4f)
        return;

    const auto step = 1.0f / static_cast<float> (juce::jmax (1.0, prepared.sampleRate * 0.008));
    const auto listenChannels = route.listenBuffer.getNumChannels();

    for (int i = 0; i < n; ++i)
    {
        route.listenMix += juce::jlimit (-step, step, target - route.listenMix);
        for (int c = 0; c < numChannels; ++c)
        {
            auto* out = buffer.getWritePointer (c);
            const auto listen = juce::jlimit (-1.0f, 1.0f, route.listenBuffer.getSample (juce::jmin (c, listenChannels - 1), i));
            out[i] += (listen - out[i]) * route.listenMix;
        }
    }
}

} // namespace sorbel
