// The non-finite scan finds an infinity or a NaN wherever it sits (in a vector step, at a step's
// edge, in the tail after the last step) on either encoding, and nothing in finite samples of
// any size (denormals, the largest float, both zeros); zeroNonFinite silences exactly those.

#include "dsp/common/NonFinite.h"
#include "platform/CpuFeatures.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace sorbel;

namespace
{
bool plainAnyNonFinite (const std::vector<float>& x, int offset, int n)
{
    for (int i = 0; i < n; ++i)
        if (! std::isfinite (x[(size_t) (offset + i)]))
            return true;
    return false;
}

std::vector<Encoding> encodingsHere()
{
    std::vector<Encoding> encodings { Encoding::sse2 };
    if (sorbel::processorHasAvx())
        encodings.push_back (Encoding::avx);
    return encodings;
}

TEST (NonFinite, ScanFindsEveryInfinityAndNaNWhereverItSitsOnEitherEncoding)
{
    const int lengths[] { 0, 1, 3, 4, 7, 8, 9, 31, 32, 33, 63, 512, 515 };
    const float bad[] { std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                        std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN() };
    // Finite extremes that must not look non-finite.
    const float finite[] { std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                           std::numeric_limits<float>::denorm_min(), -0.0f, 0.0f, 1.0e-38f };

    const auto noise = sorbel::test::makeNoise (1, 600, 5u, 1.0f);
    long mismatches = 0, cases = 0;
    for (const auto encoding : encodingsHere())
        for (const int n : lengths)
            for (const int offset : { 0, 1 })
            {
                std::vector<float> x (noise.getReadPointer (0), noise.getReadPointer (0) + 600);
                for (int k = 0; k < n; k += 5)
                    x[(size_t) (offset + k)] = finite[(size_t) (k / 5) % std::size (finite)];
                // A bad sample just outside the range is not read.
                x[(size_t) (offset + n)] = bad[2];
                if (offset > 0)
                    x[0] = bad[0];

                ++cases;
                mismatches += anyNonFinite (x.data() + offset, n, encoding) != plainAnyNonFinite (x, offset, n);

                for (int position = 0; position < n; ++position)
                    for (const float value : bad)
                    {
                        auto y = x;
                        y[(size_t) (offset + position)] = value;
                        ++cases;
                        mismatches += anyNonFinite (y.data() + offset, n, encoding) != plainAnyNonFinite (y, offset, n);
                    }
            }
    EXPECT_EQ (mismatches, 0) << "of " << cases << " cases";
}

TEST (NonFinite, ZeroingSilencesExactlyTheNonFiniteSamples)
{
    auto block = sorbel::test::makeNoise (2, 515, 9u, 0.9f);
    const auto original = block;
    block.setSample (0, 0, std::numeric_limits<float>::infinity());
    block.setSample (0, 514, std::numeric_limits<float>::quiet_NaN());
    block.setSample (1, 100, -std::numeric_limits<float>::infinity());

    EXPECT_TRUE (zeroNonFinite (block));
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < block.getNumSamples(); ++i)
        {
            const bool wasBad = (c == 0 && (i == 0 || i == 514)) || (c == 1 && i == 100);
            EXPECT_EQ (block.getSample (c, i), wasBad ? 0.0f : original.getSample (c, i)) << c << " " << i;
        }
    EXPECT_FALSE (zeroNonFinite (block));
}
} // namespace
