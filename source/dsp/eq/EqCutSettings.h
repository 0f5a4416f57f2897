#pragma once

/** One cut filter of the EQ: the low cut is a high-pass, the high cut a low-pass. */
namespace sorbel
{
struct EqCutSettings
{
    float frequencyHz = 20.0f;
    int slopeDbPerOct = 12;  // 6, 12, 18, 24, 36, 48, 96 or 128
    bool enabled = false;
};
} // namespace sorbel
