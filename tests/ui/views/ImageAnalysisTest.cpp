#include "ui/views/ImageAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <memory>
#include <numeric>
#include <random>

using namespace sorbel;

namespace
{
constexpr int N = ImageAnalysis::snapshotLength;
constexpr double rate = 48000.0;
constexpr double pi = 3.14159265358979323846;

// The Gaussian of the position map, written from its definition: sigma 2.6 + 37.4 k / 7 columns,
// half-width min (ceil (3 sigma), 120).
struct Kernel
{
    double sigma;
    int half;
    double tap (int i) const { return std::exp (-static_cast<double> (i * i) / (2.0 * sigma * sigma)); }
};

Kernel kernel (int k)
{
    const double sigma = 2.6 + 37.4 * k / 7.0;
    return { sigma, std::min (static_cast<int> (std::ceil (3.0 * sigma)), 120) };
}

// Mean column of a kernel centred on column c and clipped to the map.
double clippedKernelMean (int k, int c)
{
    const auto kk = kernel (k);
    double sum = 0.0, moment = 0.0;
    for (int i = -kk.half; i <= kk.half; ++i)
        if (c + i >= 0 && c + i <= 639)
        {
            sum += kk.tap (i);
            moment += (c + i) * kk.tap (i);
        }
    return moment / sum;
}

// Row of a frequency, as the map's axis defines it.
int rowOf (double hz)
{
    return static_cast<int> (std::log (hz / 5.0) / std::log (9600.0) * 287.0 + 0.5);
}

// Seeded white noise.
std::vector<float> noise (unsigned seed, float amplitude)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> u (-amplitude, amplitude);
    std::vector<float> v (static_cast<size_t> (N));
    for (auto& x : v)
        x = u (generator);
    return v;
}

struct Fixture
{
    ImageAnalysis a;

    // Loads left and right (mid and a side factor per sample pair) and analyses them as CURRENT.
    void analyse (const std::vector<float>& left, const std::vector<float>& right, int speed = 1, int persist = 1)
    {
        std::copy (left.begin(), left.end(), a.snapshotLeft.begin());
        std::copy (right.begin(), right.end(), a.snapshotRight.begin());
        a.analyseSnapshot (ImageAnalysis::current, rate, true, speed, persist);
    }

    void frames (int count)
    {
        for (int i = 0; i < count; ++i)
            a.smoothDisplay (0, false);
    }

    const ImageAnalysis::SnapshotAnalysis& current() const { return a.analysis[ImageAnalysis::current]; }
    float cellAt (int row, int column) const { return current().positionMap[static_cast<size_t> (row * 640 + column)]; }
};

std::vector<float> scaled (const std::vector<float>& v, float gain)
{
    auto out = v;
    for (auto& x : out)
        x *= gain;
    return out;
}
} // namespace

//==================================================================================================
// The three stereo cases whose answers the map's definition gives: mono, one channel, anti-phase.

TEST (ImageAnalysis, MonoSitsOnTheCentreColumnWithNoWidthAndFullCorrelation)
{
    Fixture f;
    const auto x = noise (1, 0.3f);
    for (int i = 0; i < 8; ++i)
        f.analyse (x, x);

    // Every bin lands on column 320 with the narrowest kernel, whole inside the map.
    for (const int row : { 40, 120, 200, 260 })
    {
        EXPECT_NEAR (f.current().rowCentroid[static_cast<size_t> (row)], 320.0 / 639.0, 1e-4) << row;
        EXPECT_NEAR (f.current().rowWidth[static_cast<size_t> (row)], 0.0, 1e-6) << row;
        EXPECT_EQ (f.cellAt (row, 320 - 9), 0.0f) << row; // outside kernel 0's reach (8 columns)
        EXPECT_GT (f.cellAt (row, 320), 0.0f) << row;
    }

    f.frames (60);
    EXPECT_NEAR (f.a.widthReadout, 0.0, 1e-3);
    EXPECT_LT (std::abs (f.a.balanceReadout), 0.005f); // the panel reads "C"
    // Correlation: each captured frame moves it a quarter of the way to +1.
    EXPECT_NEAR (f.a.goniometerCorrelation, 1.0 - std::pow (0.75, 8), 1e-4);
}

TEST (ImageAnalysis, LeftOnlyIsHalfSideAtTheLeftEdgeAndUncorrelated)
{
    Fixture f;
    const auto x = noise (2, 0.3f);
    const std::vector<float> silence (static_cast<size_t> (N), 0.0f);
    for (int i = 0; i < 4; ++i)
        f.analyse (x, silence);

    // Side share 1/2 picks kernel 4, centred on column 0 and renormalised over its clipped span.
    const double expectedCentroid = clippedKernelMean (4, 0) / 639.0;
    for (const int row : { 60, 150, 240 })
    {
        EXPECT_NEAR (f.current().rowWidth[static_cast<size_t> (row)], 0.5, 1e-5) << row;
        EXPECT_NEAR (f.current().rowCentroid[static_cast<size_t> (row)], expectedCentroid, 2e-4) << row;
        EXPECT_EQ (f.cellAt (row, kernel (4).half + 1), 0.0f) << row;
    }

    f.frames (60);
    EXPECT_NEAR (f.a.widthReadout, 0.5, 2e-3);                     // "50%"
    EXPECT_NEAR (f.a.balanceReadout, 2.0 * (expectedCentroid - 0.5), 5e-3); // towards -1: "L" and a number
    EXPECT_NEAR (f.a.goniometerCorrelation, 0.0, 1e-6);

    // The mirror image: right only.
    Fixture r;
    for (int i = 0; i < 4; ++i)
        r.analyse (silence, x);
    r.frames (60);
    EXPECT_NEAR (r.a.balanceReadout, -2.0 * (expectedCentroid - 0.5), 5e-3);
}

TEST (ImageAnalysis, AntiPhaseMovesToBothEdgesOnceItsCoherenceHasFallen)
{
    Fixture f;
    const auto x = noise (3, 0.3f);
    const auto minus = scaled (x, -1.0f);
    const int row = 180;

    // First snapshot: the coherence has moved only 12 % towards -1, so the bins stay in the
    // middle with the widest kernel.
    f.analyse (x, minus);
    EXPECT_NEAR (f.current().rowCentroid[static_cast<size_t> (row)], 0.5, 1e-3);
    EXPECT_NEAR (f.current().rowWidth[static_cast<size_t> (row)], 1.0, 1e-6);
    EXPECT_GT (f.cellAt (row, 320), 0.0f);

    // After n snapshots the coherence is -(1 - 0.88^n); at 40 the edge weight
    // a = (coherence - 0.45) / 0.55 is about 0.9995: the energy sits in the edge kernels.
    for (int i = 1; i < 40; ++i)
        f.analyse (x, minus);
    const double coherence = 1.0 - std::pow (0.88, 40);
    const double a = std::clamp ((coherence - 0.45) / 0.55, 0.0, 1.0);
    double edges = 0.0, total = 0.0;
    for (int c = 0; c < 640; ++c)
    {
        total += f.cellAt (row, c);
        if (c <= 24 || c >= 615)
            edges += f.cellAt (row, c);
    }
    EXPECT_NEAR (edges / total, a, 1e-3);
    EXPECT_NEAR (f.cellAt (row, 0), f.cellAt (row, 639), 1e-3 * f.cellAt (row, 0)); // half and half
    EXPECT_NEAR (f.current().rowCentroid[static_cast<size_t> (row)], 0.5, 1e-3);

    f.frames (60);
    EXPECT_NEAR (f.a.widthReadout, 1.0, 1e-3);        // "100%"
    EXPECT_LT (std::abs (f.a.balanceReadout), 0.005f); // "C"
    EXPECT_NEAR (f.a.goniometerCorrelation, -(1.0 - std::pow (0.75, 40)), 1e-4);
}

TEST (ImageAnalysis, WidthByFrequencyFollowsEachBandsOwnSideShare)
{
    // Tones on bin centres; in each band left = (1 + k) m and right = (1 - k) m, so every bin of
    // the band has side share k^2 / (1 + k^2): 0 below 400 Hz, 0.2 from 2 to 8 kHz.
    struct Band { double lo, hi, k; };
    const Band bands[2] = { { 100.0, 400.0, 0.0 }, { 2000.0, 8000.0, 0.5 } };
    std::vector<float> left (static_cast<size_t> (N), 0.0f), right (static_cast<size_t> (N), 0.0f);
    int tone = 0;
    for (const auto& b : bands)
        for (int bin = static_cast<int> (b.lo * N / rate); bin <= static_cast<int> (b.hi * N / rate); bin += 3, ++tone)
            for (int n = 0; n < N; ++n)
            {
                const auto m = static_cast<float> (0.01 * std::sin (2.0 * pi * bin * n / N + 0.7 * tone));
                left[static_cast<size_t> (n)] += static_cast<float> (1.0 + b.k) * m;
                right[static_cast<size_t> (n)] += static_cast<float> (1.0 - b.k) * m;
            }

    Fixture f;
    f.analyse (left, right);
    const auto& rows = f.current().rowWidth;
    EXPECT_NEAR (rows[static_cast<size_t> (rowOf (200.0))], 0.0, 1e-4);
    EXPECT_NEAR (rows[static_cast<size_t> (rowOf (4000.0))], 0.2, 1e-4);
    // Far from both bands only the window's leakage arrives: no row power to speak of.
    EXPECT_LT (f.current().rowPower[static_cast<size_t> (rowOf (20.0))], 1e-6f * f.current().maxRowPower);
    EXPECT_LT (f.current().rowLevel[static_cast<size_t> (rowOf (20.0))], 0.05f);

    // The wider band sits right of centre (its left channel is louder): column of the balance.
    const double pL = 1.5 * 1.5, pR = 0.5 * 0.5;
    const double column = static_cast<int> ((0.5 - 0.5 * (pL - pR) / (pL + pR)) * 639.0 + 0.5);
    EXPECT_NEAR (f.current().rowCentroid[static_cast<size_t> (rowOf (4000.0))] * 639.0, clippedKernelMean (1, static_cast<int> (column)), 0.05);
}

//==================================================================================================
TEST (ImageAnalysis, LevelScaleRunsFromMinus60ToMinus15DecibelsRms)
{
    struct Case { double rmsDb, level; };
    for (const auto& c : { Case { -70.0, 0.0 }, Case { -60.0, 0.0 }, Case { -30.0, 30.0 / 45.0 }, Case { -15.0, 1.0 }, Case { -3.0, 1.0 } })
    {
        ImageAnalysis a;
        const double amplitude = std::pow (10.0, c.rmsDb / 20.0) * std::sqrt (2.0);
        for (int n = 0; n < N; ++n)
        {
            const auto v = static_cast<float> (amplitude * std::sin (2.0 * pi * 64.0 * n / N));
            a.snapshotLeft[static_cast<size_t> (n)] = v;
            a.snapshotRight[static_cast<size_t> (n)] = v;
        }
        EXPECT_NEAR (a.measureLevelAndTransform(), c.level, 1e-4) << c.rmsDb;
    }
}

TEST (ImageAnalysis, SilenceLeavesAnEmptySettledPicture)
{
    Fixture f;
    const std::vector<float> silence (static_cast<size_t> (N), 0.0f);
    f.analyse (silence, silence);
    EXPECT_EQ (f.current().snapshotLevel, 0.0f);
    for (size_t r = 0; r < 288; ++r)
    {
        ASSERT_EQ (f.current().rowCentroid[r], 0.5f);
        ASSERT_EQ (f.current().rowLevel[r], 0.0f);
        ASSERT_EQ (f.current().rowWidth[r], 0.0f);
    }
    EXPECT_FALSE (f.a.smoothDisplay (0, false));
}

TEST (ImageAnalysis, GoniometerQueueHoldsOneEightOrSixteenFramesOfDecimatedPoints)
{
    struct Case { int speed, persist; size_t points, frames; };
    // Points at n = 0, step, 2 step ... below 8192.
    for (const auto& c : { Case { 0, 0, 2731, 1 }, Case { 1, 1, 1639, 8 }, Case { 2, 2, 1024, 16 } })
    {
        Fixture f;
        const auto x = noise (4, 0.2f);
        for (int i = 0; i < 20; ++i)
            f.analyse (x, x, c.speed, c.persist);
        EXPECT_EQ (f.a.goniometerTrail.size(), c.frames);
        EXPECT_EQ (f.a.goniometerTrail.back().size(), c.points);
        const auto& p = f.a.goniometerTrail.back()[1];
        const auto step = static_cast<size_t> (c.points == 2731 ? 3 : (c.points == 1639 ? 5 : 8));
        EXPECT_FLOAT_EQ (p.mid, x[step]);
        EXPECT_FLOAT_EQ (p.side, 0.0f);
    }
}

TEST (ImageAnalysis, HistoryClearsKeepTheCoherenceAndTheFadeEmptiesThePicture)
{
    Fixture f;
    const auto x = noise (5, 0.3f);
    for (int i = 0; i < 5; ++i)
        f.analyse (x, scaled (x, -1.0f));
    f.frames (5);
    const auto coherence = f.current().binCoherence;

    f.a.clearAllHistory();
    EXPECT_EQ (f.current().binCoherence, coherence);
    EXPECT_TRUE (f.a.goniometerTrail.empty());
    EXPECT_EQ (f.a.goniometerCorrelation, 0.0f);
    EXPECT_EQ (f.a.trailLastColumn[10], -1.0f);
    EXPECT_FALSE (f.a.smoothDisplay (0, false));

    // Fade: 45 frames of 0.84 leave about 0.04 % of the display.
    f.analyse (x, x);
    f.frames (30);
    const double before = std::accumulate (f.a.display[1].displayMap.begin(), f.a.display[1].displayMap.end(), 0.0);
    f.a.startFade();
    for (int i = 0; i < 45; ++i)
        f.a.fadeStep();
    const double after = std::accumulate (f.a.display[1].displayMap.begin(), f.a.display[1].displayMap.end(), 0.0);
    EXPECT_NEAR (after / before, std::pow (0.84, 45), 1e-6);
    EXPECT_TRUE (f.a.goniometerTrail.empty());
}

// The whole map against the map built bin by bin as defined (each bin's clipped, renormalised
// Gaussian added to each of its 17 rows with that row's spread weight; anti-phase shares on the
// two edges), in double precision: tones, noise, a left-leaning band and an anti-phase band whose
// coherence has fallen. The analysis sums the same terms in another order and in float.
TEST (ImageAnalysis, PositionMapIsTheSumOfEveryBinsSpreadKernels)
{
    ImageAnalysis a;
    std::mt19937 generator (11);
    std::normal_distribution<float> noise (0.0f, 0.02f);
    const auto fill = [&] {
        for (size_t n = 0; n < static_cast<size_t> (N); ++n)
        {
            const double t = static_cast<double> (n) / rate;
            const auto centre = static_cast<float> (0.3 * std::sin (2 * pi * 440.0 * t) + 0.1 * std::sin (2 * pi * 3000.0 * t));
            const auto left = static_cast<float> (0.2 * std::sin (2 * pi * 900.0 * t));
            const auto anti = static_cast<float> (0.15 * std::sin (2 * pi * 7000.0 * t));
            a.snapshotLeft[n] = centre + left + anti + noise (generator);
            a.snapshotRight[n] = centre + 0.3f * left - anti + noise (generator);
        }
    };
    auto& out = a.analysis[ImageAnalysis::current];
    for (int i = 0; i < 12; ++i) // the anti-phase bins' coherence falls below -0.45
    {
        fill();
        a.measureLevelAndTransform();
        a.analyseSpectrum (out, rate);
    }
    fill();
    a.measureLevelAndTransform();
    std::vector<double> coherence (out.binCoherence.begin(), out.binCoherence.end());
    a.analyseSpectrum (out, rate);

    std::vector<double> model (static_cast<size_t> (288 * 640), 0.0);
    const auto edge = kernel (1);
    double edgeSum = 0.0;
    for (int i = 0; i <= edge.half; ++i)
        edgeSum += edge.tap (i);
    for (int k = 1; k < 4096 && k * rate / N <= 48000.0; ++k)
    {
        const std::complex<double> L (a.fftLeft[static_cast<size_t> (2 * k)], a.fftLeft[static_cast<size_t> (2 * k + 1)]);
        const std::complex<double> R (a.fftRight[static_cast<size_t> (2 * k)], a.fftRight[static_cast<size_t> (2 * k + 1)]);
        const double pL = std::norm (L), pR = std::norm (R), p = pL + pR;
        if (p <= 1e-12)
            continue;
        const double u = std::norm ((L - R) / 2.0) / (std::norm ((L + R) / 2.0) + std::norm ((L - R) / 2.0) + 1e-20);
        const int q = std::clamp (static_cast<int> (7.0 * u + 0.5), 0, 7);
        const int c0 = std::clamp (static_cast<int> ((0.5 - 0.5 * (pL - pR) / p) * 639.0 + 0.5), 0, 639);
        const double f = k * rate / N;
        const int r0 = std::clamp (static_cast<int> (std::log (std::max (5.0, f) / 5.0) / std::log (9600.0) * 287.0 + 0.5), 0, 287);
        const double rho = (L * std::conj (R)).real() / (std::sqrt (pL * pR) + 1e-20);
        auto& c = coherence[static_cast<size_t> (k)];
        c = static_cast<float> (c + (rho - c) * 0.12);
        const double anti = std::clamp ((u - 0.6) / 0.4, 0.0, 1.0) * std::clamp ((-c - 0.45) / 0.55, 0.0, 1.0);
        const auto kk = kernel (q);
        double K = 0.0;
        for (int col = std::max (c0 - kk.half, 0); col <= std::min (c0 + kk.half, 639); ++col)
            K += kk.tap (col - c0);
        for (int r = std::max (r0 - 8, 0); r <= std::min (r0 + 8, 287); ++r)
        {
            const double w = p * std::exp (-static_cast<double> ((r - r0) * (r - r0)) / 11.52);
            for (int col = std::max (c0 - kk.half, 0); col <= std::min (c0 + kk.half, 639); ++col)
                model[static_cast<size_t> (r * 640 + col)] += (1.0 - anti) * w * kk.tap (col - c0) / K;
            if (anti > 0.002)
                for (int i = 0; i <= edge.half; ++i)
                {
                    model[static_cast<size_t> (r * 640 + i)] += 0.5 * anti * w * edge.tap (i) / edgeSum;
                    model[static_cast<size_t> (r * 640 + 639 - i)] += 0.5 * anti * w * edge.tap (i) / edgeSum;
                }
        }
    }

    const double peak = *std::max_element (model.begin(), model.end());
    ASSERT_GT (peak, 0.0);
    double worst = 0.0, edges = 0.0;
    for (size_t i = 0; i < model.size(); ++i)
    {
        worst = std::max (worst, std::abs (out.positionMap[i] - model[i]) / peak);
        if (i % 640 == 0 || i % 640 == 639)
            edges += model[i];
    }
    EXPECT_GT (edges, 1e-3 * peak); // the anti-phase band did reach the edges
    EXPECT_LT (worst, 1e-5);

    // The row summaries from the map as it stands, exactly: each row's peak (at least 1e-9) and its
    // centroid, summed over every column in double as the definition reads.
    a.summariseRows (out);
    for (int r = 0; r < 288; ++r)
    {
        const auto* row = out.positionMap.data() + r * 640;
        double s = 0.0, m = 0.0;
        for (int col = 0; col < 640; ++col)
        {
            s += row[col];
            m += static_cast<double> (col) * row[col];
        }
        SCOPED_TRACE ("row " + std::to_string (r));
        EXPECT_EQ (out.rowPeak[static_cast<size_t> (r)], std::max (1e-9f, *std::max_element (row, row + 640)));
        EXPECT_EQ (out.rowCentroid[static_cast<size_t> (r)], s > 1e-9 ? static_cast<float> (m / s / 639.0) : 0.5f);
    }
}

// Each bin the map shows moves its coherence a step of 0.12 towards the cosine of the channels'
// phase difference (the step rounded to a float, then added to the float the bin holds), and
// only where the bin holds power above 1e-12; the bins above 48 kHz and the silent, tiny and NaN
// bins keep theirs. Spectra of every kind of bin side by side (in phase, anti-phase, one side,
// random), at rates that do and do not reach past 48 kHz.
TEST (ImageAnalysis, EachAudibleBinsCoherenceStepsTowardsItsPhaseAgreement)
{
    for (const double sampleRate : { 44100.0, 48000.0, 192000.0 })
    {
        ImageAnalysis a;
        auto& out = a.analysis[ImageAnalysis::current];
        std::mt19937 generator (static_cast<unsigned> (sampleRate));
        std::uniform_real_distribution<float> u (-1.0f, 1.0f);
        for (size_t k = 0; k < static_cast<size_t> (ImageAnalysis::numBins); ++k)
        {
            float lr = u (generator), li = u (generator), rr = u (generator), ri = u (generator);
            switch (k % 7)
            {
                case 0: rr = lr; ri = li; break;   // in phase
                case 1: rr = -lr; ri = -li; break; // anti-phase
                case 2: rr = ri = 0.0f; break;     // left alone
                case 3: lr = li = rr = ri = 0.0f; break;
                case 4: lr *= 1e-7f; li *= 1e-7f; rr *= 1e-7f; ri *= 1e-7f; break; // power under 1e-12
                case 5: if (k % 5 == 0) lr = std::numeric_limits<float>::quiet_NaN(); break;
                default: break;
            }
            a.fftLeft[2 * k] = lr;
            a.fftLeft[2 * k + 1] = li;
            a.fftRight[2 * k] = rr;
            a.fftRight[2 * k + 1] = ri;
            out.binCoherence[k] = u (generator);
        }
        const auto before = out.binCoherence;
        a.analyseSpectrum (out, sampleRate);

        int stepped = 0;
        for (size_t k = 0; k < static_cast<size_t> (ImageAnalysis::numBins); ++k)
        {
            const double lr = a.fftLeft[2 * k], li = a.fftLeft[2 * k + 1], rr = a.fftRight[2 * k], ri = a.fftRight[2 * k + 1];
            const double pL = lr * lr + li * li, pR = rr * rr + ri * ri;
            float expected = before[k];
            if (k > 0 && static_cast<double> (k) * sampleRate / N <= 48000.0 && pL + pR > 1e-12)
            {
                const double cosine = (lr * rr + li * ri) / (std::sqrt (pL * pR) + 1e-20);
                expected = expected + static_cast<float> ((cosine - static_cast<double> (expected)) * 0.12);
                ++stepped;
            }
            ASSERT_EQ (std::memcmp (&expected, &out.binCoherence[k], sizeof (float)), 0)
                << "bin " << k << " at " << sampleRate << " Hz: " << expected << " expected, " << out.binCoherence[k];
        }
        EXPECT_GT (stepped, ImageAnalysis::numBins / 4);
    }
}

// The map, to the bit, from a spectrum of scattered bins of every kind (in phase, anti-phase
// reaching both edges, one side, between), whose rows' columns start and end at many places: each
// bin's kernel added into its row's bins (a float product, then a float sum), then each map cell
// the sum of its neighbouring rows' bins, lowest row first, each weighted by the spread. In the
// fourth case one bin is so loud that its kernel's scale overflows a float: its row holds
// infinities over its own columns and zeros beside them, as cell by cell. At 192 kHz the bins
// above 48 kHz are left out.
TEST (ImageAnalysis, PositionMapIsEachCellsNeighbouringBinRowsAddedLowestFirst)
{
    const auto& kernels = ImageAnalysis::positionKernels();
    const auto& spread = ImageAnalysis::rowSpreadKernel();
    constexpr int half = ImageAnalysis::maxKernelHalfWidth;
    struct Case
    {
        unsigned seed;
        size_t loudBin; // 0: none
        double rate;
    };
    for (const auto [seed, loudBin, caseRate] :
         { Case { 3u, 0, 48000.0 }, Case { 4u, 0, 48000.0 }, Case { 5u, 0, 48000.0 }, Case { 6u, 2501, 48000.0 }, Case { 7u, 0, 192000.0 } })
    {
        ImageAnalysis a;
        auto& out = a.analysis[ImageAnalysis::current];
        std::mt19937 generator (seed);
        std::uniform_real_distribution<float> u (-1.0f, 1.0f);
        std::fill (a.fftLeft.begin(), a.fftLeft.end(), 0.0f);
        std::fill (a.fftRight.begin(), a.fftRight.end(), 0.0f);
        for (size_t k = 1; k < static_cast<size_t> (ImageAnalysis::numBins); ++k)
        {
            if (generator() % 9 != 0)
                continue;
            const float lr = u (generator), li = u (generator);
            const float pan = 0.5f + 0.5f * u (generator);
            a.fftLeft[2 * k] = lr;
            a.fftLeft[2 * k + 1] = li;
            switch (generator() % 4)
            {
                case 0: a.fftRight[2 * k] = lr; a.fftRight[2 * k + 1] = li; break;
                case 1:
                    a.fftRight[2 * k] = -lr;
                    a.fftRight[2 * k + 1] = -li;
                    out.binCoherence[k] = -1.0f; // far enough below -0.45 to reach the edges
                    break;
                case 2: break;
                default: a.fftRight[2 * k] = pan * lr + 0.3f * u (generator); a.fftRight[2 * k + 1] = pan * li; break;
            }
        }
        if (loudBin != 0)
        {
            a.fftLeft[2 * loudBin] = a.fftRight[2 * loudBin] = 1e30f;
            a.fftLeft[2 * loudBin + 1] = a.fftRight[2 * loudBin + 1] = 0.0f;
        }

        // Each bin's row of bins, as the spread reads them.
        std::vector<float> binRows (static_cast<size_t> (288 * 640), 0.0f);
        double edgeSum = 0.0;
        for (int i = 0; i <= kernels.halfWidth[1]; ++i)
            edgeSum += kernels.taps[1][static_cast<size_t> (i + half)];
        int edgeBins = 0;
        for (size_t k = 1; k < static_cast<size_t> (ImageAnalysis::numBins); ++k)
        {
            const double lr = a.fftLeft[2 * k], li = a.fftLeft[2 * k + 1], rr = a.fftRight[2 * k], ri = a.fftRight[2 * k + 1];
            const double pL = lr * lr + li * li, pR = rr * rr + ri * ri, p = pL + pR;
            if (! (p > 1e-12))
                continue;
            const double sr = 0.5 * (lr - rr), si = 0.5 * (li - ri), mr = 0.5 * (lr + rr), mi = 0.5 * (li + ri);
            const double side = (sr * sr + si * si) / (mr * mr + mi * mi + (sr * sr + si * si) + 1e-20);
            const int q = std::clamp (static_cast<int> (7.0 * side + 0.5), 0, 7);
            const int c0 = std::clamp (static_cast<int> ((0.5 - 0.5 * (pL - pR) / p) * 639.0 + 0.5), 0, 639);
            const float coherence
                = out.binCoherence[k] + static_cast<float> (((lr * rr + li * ri) / (std::sqrt (pL * pR) + 1e-20) - out.binCoherence[k]) * 0.12);
            const double anti = std::clamp ((side - 0.6) / 0.4, 0.0, 1.0) * std::clamp ((-static_cast<double> (coherence) - 0.45) / 0.55, 0.0, 1.0);
            const double f = static_cast<double> (k) * caseRate / N;
            if (f > 48000.0)
                continue;
            const int r0 = std::clamp (static_cast<int> (std::log (std::max (5.0, f) / 5.0) / std::log (9600.0) * 287.0 + 0.5), 0, 287);
            float* row = binRows.data() + r0 * 640;
            const int h = kernels.halfWidth[static_cast<size_t> (q)];
            const auto scale = static_cast<float> (p * (1.0 - anti) / std::max (kernels.insideSums[static_cast<size_t> (q)][static_cast<size_t> (c0)], 1e-6));
            for (int col = std::max (c0 - h, 0); col <= std::min (c0 + h, 639); ++col)
                row[col] += scale * kernels.taps[static_cast<size_t> (q)][static_cast<size_t> (col - c0 + half)];
            if (anti > 0.002)
            {
                ++edgeBins;
                const auto edgeScale = static_cast<float> (p * 0.5 * anti / std::max (edgeSum, 1e-6));
                for (int i = 0; i <= kernels.halfWidth[1]; ++i)
                {
                    const float e = edgeScale * kernels.taps[1][static_cast<size_t> (i + half)];
                    row[i] += e;
                    row[639 - i] += e;
                }
            }
        }
        ASSERT_GT (edgeBins, 0);

        a.analyseSpectrum (out, caseRate);
        for (int r = 0; r < 288; ++r)
            for (int col = 0; col < 640; ++col)
            {
                float expected = 0.0f;
                for (int r0 = std::max (r - 8, 0); r0 <= std::min (r + 8, 287); ++r0)
                    expected += spread[static_cast<size_t> (r - r0 + 8)] * binRows[static_cast<size_t> (r0 * 640 + col)];
                const float drawn = out.positionMap[static_cast<size_t> (r * 640 + col)];
                ASSERT_EQ (std::memcmp (&expected, &drawn, sizeof (float)), 0)
                    << "seed " << seed << " row " << r << " column " << col << ": " << expected << " expected, " << drawn;
            }
    }
}

// Every cell of both display maps moves towards its analysis by 0.7 when rising and by the DLY
// release (0.48, 0.16, 0.07) when falling; the result says whether the sampled cells (every 64th)
// still move or hold anything.
TEST (ImageAnalysis, DisplayMapsFollowEveryCellWithAttackAndRelease)
{
    static constexpr float releases[3] = { 0.48f, 0.16f, 0.07f };
    for (int dly = 0; dly < 3; ++dly)
    {
        ImageAnalysis a;
        std::mt19937 generator (static_cast<unsigned> (40 + dly));
        std::uniform_real_distribution<float> u (0.0f, 1.0f);
        for (size_t s = 0; s < 2; ++s)
            for (size_t i = 0; i < a.display[s].displayMap.size(); ++i)
            {
                a.analysis[s].positionMap[i] = u (generator);
                a.display[s].displayMap[i] = u (generator);
            }
        const auto before = a.display;
        EXPECT_TRUE (a.smoothDisplay (dly, false));
        for (size_t s = 0; s < 2; ++s)
            for (size_t i = 0; i < a.display[s].displayMap.size(); ++i)
            {
                const float target = a.analysis[s].positionMap[i], was = before[s].displayMap[i];
                const float expected = was + (target - was) * (target > was ? 0.7f : releases[dly]);
                ASSERT_FLOAT_EQ (a.display[s].displayMap[i], expected) << "snapshot " << s << " cell " << i << " dly " << dly;
            }
    }
}

TEST (ImageAnalysis, SmoothingReportsActivityFromEachBlocksFirstCellBeforeAndAfterTheStep)
{
    // The display counts as moving while the first cell of any block of 64 lay more than 1e-4
    // from its target before the step, or those cells hold more than 1e-4 after it: a plain model
    // of one step (attack 0.7, release 0.48) over the cells set, every other cell at rest at zero.
    struct Cell
    {
        size_t snapshot, index;
        float target, shown;
    };
    struct Case
    {
        const char* what;
        std::vector<Cell> cells;
    };
    const size_t last = ImageAnalysis().display[1].displayMap.size() - 64;
    const Case cases[] = {
        { "a first cell falling from above the bound", { { 0, 0, 0.0f, 1.5e-4f } } },
        { "a later block's first cell", { { 1, 64 * 5, 0.0f, 1.5e-4f } } },
        { "the last block's first cell", { { 1, last, 0.0f, 1.5e-4f } } },
        { "a cell that starts no block", { { 0, 1, 0.0f, 1.5e-4f } } },
        { "a first cell rising", { { 0, 128, 2.0e-4f, 0.0f } } },
        { "a first cell falling from below the bound", { { 0, 0, 0.0f, 0.9e-4f } } },
        { "two blocks' distances together", { { 0, 0, 0.0f, 0.6e-4f }, { 1, 640, 0.0f, 0.6e-4f } } },
        { "a first cell at rest above the bound", { { 1, 64, 3.0e-4f, 3.0e-4f } } },
    };
    for (const auto& c : cases)
    {
        ImageAnalysis a;
        double activity = 0.0, mass = 0.0;
        for (const auto& cell : c.cells)
        {
            a.analysis[cell.snapshot].positionMap[cell.index] = cell.target;
            a.display[cell.snapshot].displayMap[cell.index] = cell.shown;
            if (cell.index % 64 != 0)
                continue;
            const float d = cell.target - cell.shown;
            activity += std::abs (d);
            mass += cell.shown + d * (d > 0.0f ? 0.7f : 0.48f);
        }
        EXPECT_EQ (a.smoothDisplay (0, false), activity > 1e-4 || mass > 1e-4) << c.what;
    }
}

//==================================================================================================
// Each snapshot's analysis is what analysing that snapshot's stream alone gives, whether or not
// the other snapshot held the same samples (the two are one signal while the width stage leaves it
// as it is, and then one analysis serves both): same samples with the same history, same samples
// after the histories parted, different samples, either snapshot first, and after a history clear.
TEST (ImageAnalysis, EachSnapshotIsAnalysedAsItsOwnStreamAloneIsWhenTheOtherHoldsTheSameSamples)
{
    struct Frame
    {
        unsigned originalSeed, currentSeed;
        bool currentFirst, clearBefore;
    };
    const Frame frames[] = {
        { 1, 1, false, false }, { 2, 2, true, false },  { 3, 3, false, false }, // one signal
        { 4, 5, false, false }, { 6, 7, true, false },                           // parted: the coherences differ from here on
        { 8, 8, false, false }, { 9, 9, true, false },                           // the same samples again, not the same history
        { 10, 10, false, true }, { 11, 11, true, false },                        // after a clear (the coherences stay apart)
    };

    auto shared = std::make_unique<ImageAnalysis>();
    auto originalAlone = std::make_unique<ImageAnalysis>(), currentAlone = std::make_unique<ImageAnalysis>();
    const auto analyse = [] (ImageAnalysis& a, ImageAnalysis::Snapshot which, unsigned seed) {
        // Left and right share a part, so that the map and the coherence both carry something.
        const auto common = noise (seed, 0.2f), left = noise (seed + 100, 0.1f), right = noise (seed + 200, 0.1f);
        for (size_t n = 0; n < static_cast<size_t> (N); ++n)
        {
            a.snapshotLeft[n] = common[n] + left[n];
            a.snapshotRight[n] = common[n] - 0.5f * left[n] + right[n];
        }
        a.analyseSnapshot (which, rate, which == ImageAnalysis::current, 1, 1);
    };
    const auto same = [] (const ImageAnalysis::SnapshotAnalysis& x, const ImageAnalysis::SnapshotAnalysis& y) {
        const auto bytes = [] (const auto& a, const auto& b, size_t size) { return std::memcmp (&a, &b, size) == 0; };
        return x.snapshotLevel == y.snapshotLevel && x.positionMap == y.positionMap && x.rowCentroid == y.rowCentroid
               && x.rowWidth == y.rowWidth && x.rowLevel == y.rowLevel && x.rowPeak == y.rowPeak && x.rowPower == y.rowPower
               && bytes (x.maxRowPower, y.maxRowPower, sizeof (float)) && x.mapFirst == y.mapFirst && x.mapLast == y.mapLast
               && bytes (x.binCoherence, y.binCoherence, sizeof (x.binCoherence));
    };

    int index = 0;
    for (const auto& f : frames)
    {
        if (f.clearBefore)
            for (auto* a : { shared.get(), originalAlone.get(), currentAlone.get() })
                a->clearAllHistory();
        if (f.currentFirst)
            analyse (*shared, ImageAnalysis::current, f.currentSeed);
        analyse (*shared, ImageAnalysis::original, f.originalSeed);
        if (! f.currentFirst)
            analyse (*shared, ImageAnalysis::current, f.currentSeed);
        analyse (*originalAlone, ImageAnalysis::original, f.originalSeed);
        analyse (*currentAlone, ImageAnalysis::current, f.currentSeed);

        EXPECT_TRUE (same (shared->analysis[ImageAnalysis::original], originalAlone->analysis[ImageAnalysis::original])) << "frame " << index;
        EXPECT_TRUE (same (shared->analysis[ImageAnalysis::current], currentAlone->analysis[ImageAnalysis::current])) << "frame " << index;
        ++index;
    }
}

// Silence after sound, exact or the chain's rounding residue (each snapshot different, every sample
// under 1e-12): snapshots and smoothing steps that the analysis reports as changing nothing are
// skipped by one analysis and run by another (a snapshot whose spectrum half changes nothing adds
// only its goniometer frame, when it feeds one); both end bit for bit alike, and the first does
// skip. Sound after the silence, however faint, is never skipped.
TEST (ImageAnalysis, SkippingStepsReportedStillEndsWhereRunningEveryStepEnds)
{
    struct Case
    {
        int speed, persist, dly;
        bool feedGoniometer, residue;
    };
    const auto music = noise (3, 0.3f), musicRight = noise (4, 0.2f), otherMusic = noise (5, 0.3f);
    const std::vector<float> silence (static_cast<size_t> (N), 0.0f);
    std::vector<std::vector<float>> residues, faint;
    for (unsigned seed = 10; seed < 16; ++seed)
    {
        residues.push_back (noise (seed, 1e-12f));
        faint.push_back (noise (seed + 10, 1e-6f));
    }
    const auto sameBits = [] (const auto& x, const auto& y) {
        return x.size() == y.size() && std::memcmp (x.data(), y.data(), x.size() * sizeof (x[0])) == 0;
    };
    const auto same = [&sameBits] (const ImageAnalysis& x, const ImageAnalysis& y) {
        bool equal = x.balanceReadout == y.balanceReadout && x.widthReadout == y.widthReadout && sameBits (x.widthDelta, y.widthDelta)
                     && x.goniometerCorrelation == y.goniometerCorrelation && x.goniometerTrail.size() == y.goniometerTrail.size();
        for (size_t f = 0; equal && f < x.goniometerTrail.size(); ++f)
            equal = sameBits (x.goniometerTrail[f], y.goniometerTrail[f]);
        for (size_t s = 0; equal && s < 2; ++s)
        {
            const auto &a = x.analysis[s], &b = y.analysis[s];
            const auto &d = x.display[s], &e = y.display[s];
            equal = a.snapshotLevel == b.snapshotLevel && sameBits (a.positionMap, b.positionMap) && sameBits (a.rowCentroid, b.rowCentroid)
                    && sameBits (a.rowWidth, b.rowWidth) && sameBits (a.rowLevel, b.rowLevel) && sameBits (a.rowPeak, b.rowPeak)
                    && sameBits (a.rowPower, b.rowPower) && a.maxRowPower == b.maxRowPower && sameBits (a.binCoherence, b.binCoherence)
                    && sameBits (d.displayMap, e.displayMap) && sameBits (d.displayCentroid, e.displayCentroid)
                    && sameBits (d.displayWidth, e.displayWidth) && sameBits (d.displayLevel, e.displayLevel)
                    && sameBits (d.displayRowPeak, e.displayRowPeak);
        }
        return equal;
    };

    for (const auto c : { Case { 1, 1, 0, true, false }, Case { 0, 0, 1, true, false }, Case { 2, 2, 0, true, false },
                          Case { 1, 1, 0, false, false }, Case { 1, 1, 0, true, true }, Case { 0, 2, 1, false, true } })
    {
        SCOPED_TRACE (testing::Message() << "speed " << c.speed << " persist " << c.persist << " dly " << c.dly << " feed "
                                         << c.feedGoniometer << " residue " << c.residue);
        auto every = std::make_unique<ImageAnalysis>(), skipping = std::make_unique<ImageAnalysis>();
        int skippedSnapshots = 0, skippedSteps = 0, stillInARow = 0;
        bool smoothingStill = false;
        // True when the snapshot's spectrum and the display changed nothing (the trail may have).
        const auto frame = [&] (const std::vector<float>& left, const std::vector<float>& right) {
            for (auto* a : { every.get(), skipping.get() })
            {
                std::copy (left.begin(), left.end(), a->snapshotLeft.begin());
                std::copy (right.begin(), right.end(), a->snapshotRight.begin());
            }
            every->analyseSnapshot (ImageAnalysis::current, rate, c.feedGoniometer, c.speed, c.persist);
            every->smoothDisplay (c.dly, false);

            bool still = skipping->spectrumChangesNothing (ImageAnalysis::current, rate);
            if (still)
            {
                ++skippedSnapshots;
                const bool trailStill = ! c.feedGoniometer || skipping->goniometerFrameChangesNothing (c.speed, c.persist);
                if (! trailStill)
                    skipping->captureGoniometerFrame (c.speed, c.persist);
            }
            else
            {
                skipping->analyseSnapshot (ImageAnalysis::current, rate, c.feedGoniometer, c.speed, c.persist);
                smoothingStill = false;
            }
            if (smoothingStill)
                ++skippedSteps;
            else
            {
                bool moved = true;
                skipping->smoothDisplay (c.dly, false, &moved);
                smoothingStill = ! moved;
                still = still && ! moved;
            }
            stillInARow = still ? stillInARow + 1 : 0;
        };

        // Before the residue, sound in the left channel alone: its bins reach the map but leave every
        // bin's coherence where it was (at 0).
        const auto& right = c.residue ? silence : musicRight;
        for (int i = 0; i < 3; ++i)
            frame (i % 2 == 0 ? music : otherMusic, right);
        EXPECT_EQ (skippedSnapshots, 0);
        for (int i = 0; i < 6000 && stillInARow < 3; ++i)
        {
            const auto& quiet = c.residue ? residues[static_cast<size_t> (i) % residues.size()] : silence;
            const auto& quietRight = c.residue ? residues[static_cast<size_t> (i + 1) % residues.size()] : silence;
            frame (quiet, quietRight);
        }
        EXPECT_GE (stillInARow, 3) << "the silence never came to rest";
        EXPECT_GT (skippedSnapshots, 0);
        EXPECT_GT (skippedSteps, 0);
        EXPECT_TRUE (same (*every, *skipping)) << "after the silence";

        const int skippedBeforeFaint = skippedSnapshots;
        for (size_t i = 0; i < faint.size(); ++i)
            frame (faint[i], faint[(i + 1) % faint.size()]);
        EXPECT_EQ (skippedSnapshots, skippedBeforeFaint) << "faint sound after silence was skipped";
        EXPECT_TRUE (same (*every, *skipping)) << "after faint sound";

        const int skippedBefore = skippedSnapshots;
        frame (music, right);
        EXPECT_EQ (skippedSnapshots, skippedBefore) << "sound after silence was skipped";
        frame (otherMusic, right);
        EXPECT_TRUE (same (*every, *skipping)) << "after sound again";
    }
}
