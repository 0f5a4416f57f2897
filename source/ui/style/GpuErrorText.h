#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>

// The error texts of the GPU presentation layer: a step text that ends with a blank, then the
// failing result code (an HRESULT) as "0x" and unsigned lower-case hexadecimal without leading
// zeros. Device losses add the device's removed reason, so a log line tells a driver reset from a
// removed adapter. Any thread.
namespace sorbel::gpu
{
// The result codes that the texts single out.
constexpr std::uint32_t dxgiErrorDeviceRemoved = 0x887a0005u;
constexpr std::uint32_t dxgiErrorDeviceReset = 0x887a0007u;
constexpr std::uint32_t dxgiErrorUnsupported = 0x887a0004u;
constexpr std::uint32_t dxgiErrorWasStillDrawing = 0x887a000au;
constexpr std::uint32_t dxgiStatusOccluded = 0x087a0001u;

// True for the two codes that mean the device is gone (removed or reset).
bool isDeviceLossCode (std::uint32_t code) noexcept;

// "0x" and the code in lower-case hexadecimal without leading zeros ("0x0" for zero).
juce::String formatResultCode (std::uint32_t code);

// The step text followed by the formatted code: "EndDraw " and 0x8899000c give "EndDraw 0x8899000c".
juce::String formatStepError (const juce::String& step, std::uint32_t code);

// As formatStepError; for a device-loss code " deviceRemovedReason=" follows, then the device's
// removed reason formatted the same way, or "n/a" when there is no device to ask. Other codes get
// no suffix.
juce::String formatStepErrorWithRemovedReason (const juce::String& step, std::uint32_t code,
                                               std::optional<std::uint32_t> removedReason);
} // namespace sorbel::gpu
