/*
 * Builds the GPU layer's error texts in steps, each formatter extending the one before it, with
 * the removed reason added last.
 */
#include "ui/style/GpuErrorText.h"

namespace sorbel::gpu
{
bool isDeviceLossCode (std::uint32_t code) noexcept
{
    return code == dxgiErrorDeviceRemoved || code == dxgiErrorDeviceReset;
}

juce::String formatResultCode (std::uint32_t code)
{
    // Unsigned on purpose: every failure code has its top bit set.
    return "0x" + juce::String::toHexString (static_cast<juce::uint32> (code));
}

juce::String formatStepError (const juce::String& step, std::uint32_t code)
{
    return step + formatResultCode (code);
}

juce::String formatStepErrorWithRemovedReason (const juce::String& step, std::uint32_t code,
                                               std::optional<std::uint32_t> removedReason)
{
    auto text = formatStepError (step, code);
    // Code 0x887a0005 without a reason ends in "0x887a0005 deviceRemovedReason=n/a"; for other
    // codes a supplied reason is ignored.
    if (isDeviceLossCode (code))
        text << " deviceRemovedReason=" << (removedReason.has_value() ? formatResultCode (*removedReason) : juce::String ("n/a"));
    return text;
}
} // namespace sorbel::gpu
