// The spectral-flux transient detector: quiet on steady noise, at 1 on a click, then decaying.

#include "dsp/partial/TransientDetector.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <vector>

using namespace sorbel;

namespace
{
using namespace sorbel::test;

TEST (TransientDetector, SteadyNoiseStaysQuietAndAClickJumpsToOneThenDecays)
{
    TransientDetector detector;
    detector.prepare (48000.0);

    NoiseSource noise (99u);
    std::vector<float> block (256);
    auto feedNoise = [&] (float clickAt0)
    {
        for (auto& v : block)
            v = noise.next (0.001f);
        block[0] += clickAt0;
        detector.feed (block.data(), (int) block.size());
    };

    // The very first spectra have nothing before them: a transient. A second of steady noise
    // lets the amount fall and the running average settle.
    for (int i = 0; i < 188; ++i)
        feedNoise (0.0f);
    float loudest = 0.0f;
    for (int i = 0; i < 40; ++i)
    {
        feedNoise (0.0f);
        loudest = std::max (loudest, detector.amount);
    }
    EXPECT_LT (loudest, 0.01f);

    // A full-scale click: its flat spectrum lifts the flux far above four times the average.
    feedNoise (1.0f);
    EXPECT_EQ (detector.amount, 1.0f);

    // Without new transients each update keeps three quarters: gone within 16 updates once the
    // click has left the 1024-sample window.
    for (int i = 0; i < 20; ++i)
        feedNoise (0.0f);
    EXPECT_LT (detector.amount, 0.05f);
}
} // namespace
