/*
 * Renders the monitor matrix, dim and polarity in place, with one-pole ramps that run on from
 * block to block. Targets and mode changes are decided once at the start of a block; the sample
 * loops then only move the gains. Both processors return early once their ramps have settled at
 * the neutral setting.
 */
#include "dsp/output/MonitorState.h"
#include "platform/BlockPath.h"

namespace sorbel
{
namespace
{
// The mode matrix: what goes to the left (g) and right (h) outputs.
void modeOutputs (int mode, float l, float r, float& g, float& h) noexcept
{
    switch (mode)
    {
        case 2:  g = l;                 h = l;                  break; // L
        case 3:  g = r;                 h = r;                  break; // R
        case 4:  g = (l - r) * 0.5f;    h = g;                  break; // SIDE
        case 5:  g = l;                 h = 0.0f;               break; // L POS
        case 6:  g = 0.0f;              h = r;                  break; // R POS
        case 7:  g = r;                 h = l;                  break; // LR SWAP
        case 8:  g = (l - r) * 0.5f;    h = -g;                 break; // SIDE PM
        default: g = (l + r) * 0.5f;    h = g;                  break; // OFF (fading out), MONO
    }
}
} // namespace

SORBEL_CHAIN_PATH void MonitorState::process (juce::AudioBuffer<float>& buffer, int requested) noexcept
{
    if (buffer.getNumChannels() < 2)
        return;

    float modeTarget = 1.0f, wetTarget = 0.0f;

    if (SORBEL_RARELY (requested != currentMode && requested != 0 && currentMode != 0))
    {
        // With the target at 0 the gain shrinks by 0.996 a sample, so from 1 it passes 0.02 after
        // about 976 samples. The swap waits for the next block start; the block after that ramps
        // the gain up again.
        if (modeGain < 0.02f)
            currentMode = requested;
        modeTarget = 0.0f;
        wetTarget = 1.0f;
    }
    else
    {
        // Turning off keeps rendering the old mode until the wet share is below 0.02, and only
        // then is the mode dropped. Turning on from off takes the new mode at once, as nothing of
        // it is audible yet.
        if (requested != currentMode && wetMix < 0.02f)
            currentMode = requested;

        if (SORBEL_RARELY (currentMode != 0 && requested != 0))
        {
            modeTarget = 1.0f;
            wetTarget = 1.0f;
        }
        else if (SORBEL_RARELY (currentMode != 0 || wetMix > 1.0e-4f))
        {
            modeTarget = 1.0f;
            wetTarget = 0.0f;
        }
        else
        {
            // The next mode then starts at full mode gain and fades in through wetMix alone.
            modeGain = 1.0f;
            return;
        }
    }

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        wetMix += (wetTarget - wetMix) * 0.0015f;
        modeGain += (modeTarget - modeGain) * 0.004f;

        float g = 0.0f, h = 0.0f;
        // Both inputs are read before either is overwritten, which the swap and side modes need.
        modeOutputs (currentMode, left[i], right[i], g, h);
        left[i] += (modeGain * g - left[i]) * wetMix;
        right[i] += (modeGain * h - right[i]) * wetMix;
    }
}

SORBEL_CHAIN_PATH void DimPolarityState::process (juce::AudioBuffer<float>& buffer, bool dim, int choice) noexcept
{
    if (buffer.getNumChannels() == 0)
        return;

    const auto dimTarget = dim ? dimGainTarget : 1.0f;
    // A flip ramps from 1 through 0 to -1, so the side fades out and returns inverted instead of
    // jumping.
    const auto leftTarget = (choice == 1 || choice == 3) ? -1.0f : 1.0f;
    const auto rightTarget = (choice == 2 || choice == 3) ? -1.0f : 1.0f;

    const bool active = dim || choice != 0 || std::abs (dimGain - 1.0f) > 1.0e-4f
                        || std::abs (polarityLeft - 1.0f) > 1.0e-4f || std::abs (polarityRight - 1.0f) > 1.0e-4f;

    if (! active)
    {
        // Snapping the remainder, at most 0.0001, to exactly 1 lets later idle blocks pass
        // untouched.
        dimGain = polarityLeft = polarityRight = 1.0f;
        return;
    }

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : nullptr;

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        dimGain += (dimTarget - dimGain) * 0.0015f;
        polarityLeft += (leftTarget - polarityLeft) * 0.0015f;
        polarityRight += (rightTarget - polarityRight) * 0.0015f;

        left[i] *= dimGain * polarityLeft;
        if (right != nullptr)
            right[i] *= dimGain * polarityRight;
    }
}
} // namespace sorbel
