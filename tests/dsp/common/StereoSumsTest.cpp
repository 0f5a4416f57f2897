// The meters' stereo sums are, bit for bit, what plain loops over the samples give: on the AVX
// path (where the processor has it) and on the SSE2 one, with and without the double squares and
// the peaks, over lengths around the four-sample steps, on channels whose peaks sit anywhere.

#include "dsp/common/StereoSums.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace sorbel;

namespace
{
bool sameBits (double x, double y)
{
    return std::memcmp (&x, &y, sizeof x) == 0;
}

TEST (StereoSums, EverySumIsThePlainLoopsToTheBitOnEitherPath)
{
    const int lengths[] { 0, 1, 2, 3, 4, 5, 7, 8, 9, 63, 512, 515 };
    auto signal = sorbel::test::makeNoise (2, 600, 17u, 0.8f);
    // Peaks at a tail sample, in the middle of a step and at a step's first sample.
    signal.setSample (0, 514, -0.97f);
    signal.setSample (1, 6, 0.99f);
    signal.setSample (0, 256, 0.95f);
    signal.setSample (1, 1, -0.96f);

    long mismatches = 0;
    for (const bool baseline : { false, true })
        for (const bool withDouble : { false, true })
            for (const bool withPeaks : { false, true })
                for (const int n : lengths)
                    for (const int offset : { 0, 1 })
                    {
                        const float* left = signal.getReadPointer (0, offset);
                        const float* right = signal.getReadPointer (1, 1 - offset);
                        const auto sums = sorbel::sumStereo (left, right, n, withDouble, withPeaks, baseline);

                        double ll = 0.0, rr = 0.0, lr = 0.0, singleLl = 0.0, singleRr = 0.0;
                        float peakLeft = 0.0f, peakRight = 0.0f;
                        for (int i = 0; i < n; ++i)
                        {
                            const double l = left[i], r = right[i];
                            ll += l * l;
                            rr += r * r;
                            lr += l * r;
                            const float squareL = left[i] * left[i], squareR = right[i] * right[i];
                            singleLl += static_cast<double> (squareL);
                            singleRr += static_cast<double> (squareR);
                            peakLeft = std::max (peakLeft, std::abs (left[i]));
                            peakRight = std::max (peakRight, std::abs (right[i]));
                        }

                        bool same = sameBits (sums.singleLl, singleLl) && sameBits (sums.singleRr, singleRr);
                        if (withDouble)
                            same = same && sameBits (sums.ll, ll) && sameBits (sums.rr, rr) && sameBits (sums.lr, lr);
                        if (withPeaks)
                            same = same && sums.peakLeft == peakLeft && sums.peakRight == peakRight;
                        mismatches += same ? 0 : 1;
                        if (! same)
                            ADD_FAILURE() << "n " << n << (baseline ? " baseline" : " wide") << (withDouble ? " double" : "")
                                          << (withPeaks ? " peaks" : "") << " offset " << offset;
                    }
    EXPECT_EQ (mismatches, 0);
}
} // namespace
