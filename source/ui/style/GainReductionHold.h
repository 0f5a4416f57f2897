#pragma once

#include <cmath>
#include <functional>

// The peak hold of the gain-reduction readouts: a reduction (a negative dB value) is shown at
// once when it deepens, held for a second, then released toward 0 dB at 24 dB/s, so a short
// deep dip stays readable. Message thread.
namespace sorbel
{
class GainReductionHold
{
public:
    static constexpr float holdSeconds = 1.0f;
    static constexpr float releaseDbPerSecond = 24.0f;
    static constexpr double maxStepSeconds = 0.2; // a late update releases no more than this much time

    // The high-resolution millisecond time; tests inject their own clock.
    explicit GainReductionHold (std::function<double()> clock = {});

    // Takes the current gain reduction in dB (0 or below) and returns the value to show, never
    // above 0 dB.
    float update (float valueDb);

private:
    std::function<double()> clock;
    float held = 0.0f;
    float holdLeft = 0.0f;
    double lastMs = 0.0;
};

// Takes a gain reduction and its held value into what a readout shows only when either moves by
// 0.05 dB, so the readout redraws only for a visible change. Returns whether it took them.
// Whichever thread owns the shown values.
inline bool takeGainReduction (float live, float held, float& shownLive, float& shownHeld) noexcept
{
    if (std::abs (live - shownLive) < 0.05f && std::abs (held - shownHeld) < 0.05f)
        return false;
    shownLive = live;
    shownHeld = held;
    return true;
}
} // namespace sorbel
