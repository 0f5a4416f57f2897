// Engine B of the limiter: the processor's own LimiterCore, run for every "lim_mode" but SMOOTH.

#include "processor/MasteringChainProcessor.h"

namespace sorbel
{
void MasteringChainProcessor::processLimiterCorePath (juce::AudioBuffer<float>& buffer) noexcept
{
    // The core does all of it (input gain, limiting, post stage, governor); nothing is added here.
    limiterCore.process (buffer);
}
} // namespace sorbel
