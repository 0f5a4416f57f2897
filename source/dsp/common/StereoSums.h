#pragma once

/*  The sums the chain's level meters take over a stereo run, in one pass over the samples:
    L², R² and L·R of the samples taken to double; L² and R² squared in single precision and then
    added in double (as a buffer's RMS level sums them); and, if asked, each channel's largest
    magnitude. Every sum adds its terms in sample order, as a plain loop adds them, so the sums
    are the same to the bit on every path. Where the processor has AVX, four samples are squared
    at a time and their squares turned so that one register add takes one sample's terms of four
    sums; otherwise SSE2 takes the pairs (left, right) one at a time.
*/
namespace sorbel
{
struct StereoSums
{
    double ll = 0.0, rr = 0.0, lr = 0.0;        // only with withDoubleSquares
    double singleLl = 0.0, singleRr = 0.0;
    float peakLeft = 0.0f, peakRight = 0.0f;    // only with withPeaks
};

/** The sums over n samples of both channels (finite samples). withDoubleSquares adds ll, rr and
    lr; withPeaks the two largest magnitudes. baselineOnly keeps to SSE2 even where the processor
    has AVX (the same sums either way; for tests and comparisons). Audio thread; no allocation. */
StereoSums sumStereo (const float* left, const float* right, int n, bool withDoubleSquares, bool withPeaks,
                      bool baselineOnly = false) noexcept;
} // namespace sorbel
