#pragma once

#include "ui/raster/WidthMapPixels.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <deque>
#include <vector>

/*  The image view's analysis of the two stereo snapshots the processor publishes (the signal
    before and after the width stage).

    Per snapshot: one 8192-point windowed transform per channel, then every bin is placed on a
    map of 288 logarithmic frequency rows (5 Hz .. 48 kHz) by 640 stereo-position columns, at the
    column of its left/right power balance and spread with a Gaussian that widens with the bin's
    side share; bins that are mostly side and whose inter-channel coherence stayed negative are
    moved to the two outer edges instead (anti-phase). Row summaries (centroid, side share, level,
    peak, power) follow from the map. Per frame the display copies follow the analysis with a fast
    attack and a selectable release, and the balance and width readouts and the per-row width
    difference between the two snapshots are smoothed. The goniometer keeps a short queue of
    decimated side/mid frames and a running correlation.

    One thread at a time: the image view's render thread (or the message thread when the view
    renders there) under the view's state lock. Everything is sized at construction; only the
    goniometer frames allocate, once per captured snapshot.
*/
namespace sorbel
{
class ImageAnalysis
{
public:
    static constexpr int snapshotLength = 8192;
    static constexpr int fftOrder = 13;
    static constexpr int numBins = 4096;
    static constexpr int numRows = 288;
    static constexpr int numColumns = 640;
    static constexpr int trailColumns = 160;
    static constexpr int rowSpread = 8;
    static constexpr int numPositionKernels = 8;
    static constexpr int maxKernelHalfWidth = 120;

    enum Snapshot : int { original = 0, current = 1 };

    // What one snapshot gave: rebuilt completely by each analysed snapshot, except binCoherence.
    struct SnapshotAnalysis
    {
        SnapshotAnalysis();
        float snapshotLevel = 0.0f;         // 0 at -60 dB RMS or below, 1 at -15 dB or above
        std::vector<float> positionMap;     // [row * numColumns + column], energy density
        std::array<float, numRows> rowCentroid {}, rowWidth {}, rowLevel {}, rowPeak {}, rowPower {};
        float maxRowPower = 0.0f;
        // Each map row's first and last column that may be non-zero (every other cell is zero).
        std::array<int, numRows> mapFirst {}, mapLast {};
        std::array<float, numBins> binCoherence {}; // running cos(phase difference) per bin
    };

    // The smoothed copy the panels draw.
    struct DisplayState
    {
        DisplayState();
        std::vector<float> displayMap;
        std::array<float, numRows> displayCentroid {}, displayWidth {}, displayLevel {}, displayRowPeak {};
    };

    struct GoniometerPoint
    {
        float side, mid; // (R - L) / 2, (R + L) / 2
    };
    using GoniometerFrame = std::vector<GoniometerPoint>;

    ImageAnalysis();

    // What the row spread takes of each bin that the map shows, worked out for every bin before
    // any is spread: its power, and where that power is above 1e-12, its side share, its
    // anti-phase share, its kernel and its column, and the scales of its kernel (its power outside
    // the anti-phase share over the kernel's taps inside the map) and of its edge kernel (half that
    // share over the edge kernel's taps). Each snapshot's analysis writes them anew.
    struct BinTerms
    {
        std::array<double, numBins> power {}, sideShare {}, antiPhase {};
        std::array<int, numBins> kernel {}, column {};
        std::array<float, numBins> kernelScale {}, edgeScale {};
    };

    // Frequency of row r (5 Hz at row 0, 48 kHz at row 287).
    static double rowFrequency (int row) noexcept;

    // The constant tables, built once per process on first use. Any thread.
    static const std::array<float, 2 * rowSpread + 1>& rowSpreadKernel() noexcept;
    struct PositionKernels
    {
        std::array<std::array<float, 2 * maxKernelHalfWidth + 1>, numPositionKernels> taps {}; // centred on maxKernelHalfWidth
        std::array<int, numPositionKernels> halfWidth {};
        // The taps that fall inside the map for a kernel centred on each column, summed in double
        // from the leftmost inside tap.
        std::array<std::array<double, numColumns>, numPositionKernels> insideSums {};
        // The anti-phase edge kernel (kernel 1 clipped at a map edge: its centre tap and one half)
        // summed in double from the centre.
        double edgeSum = 0.0;
    };
    static const PositionKernels& positionKernels() noexcept;

    // The level of snapshotLeft / snapshotRight (0..1), leaving their spectra in fftLeft / fftRight.
    float measureLevelAndTransform() noexcept;

    // Rebuilds the snapshot's map and rows from the spectra in fftLeft / fftRight. A rate that is
    // not positive counts as 44.1 kHz.
    void analyseSpectrum (SnapshotAnalysis&, double sampleRate) noexcept;

    // Fills the snapshot's rowCentroid and rowLevel from its map.
    void summariseRows (SnapshotAnalysis&) const noexcept;

    // Appends a decimated side/mid frame of snapshotLeft / snapshotRight to the goniometer queue
    // (speed 0 FAST, 1 NORM, 2 SLOW; persist 0 OFF, 1 SHORT, 2 LONG) and moves the correlation.
    void captureGoniometerFrame (int speed, int persist);

    // The whole analysis of the snapshot now in snapshotLeft / snapshotRight.
    void analyseSnapshot (Snapshot which, double sampleRate, bool feedGoniometer, int speed, int persist);

    // Whether analyseSnapshot with these arguments would leave every member as it is, in two halves
    // that the view asks apart. The spectrum half: analyseSnapshot would leave the snapshot's
    // analysis (map, rows, level, bin coherence) as it is, because its last analysis started from the
    // same samples, rate and coherence, or because both that analysis and this one are of snapshots
    // too quiet for any bin to reach the map (each sample within quietSampleLimit: the chain's
    // rounding residue in silence), which leave everything as the last such one did. The goniometer
    // half: the frame captureGoniometerFrame would add changes neither the trail nor the correlation.
    bool spectrumChangesNothing (Snapshot which, double sampleRate) const noexcept;
    bool goniometerFrameChangesNothing (int speed, int persist) const noexcept;

    // Under the normalised Hann window a bin's power is at most (2 x the sum of the magnitudes)^2 per
    // channel: with every sample within this, under a quarter of the map's floor of 1e-12 summed
    // over both channels (and the level, at -60 dB RMS and below, is 0).
    static constexpr float quietSampleLimit = 1e-11f;

    // One frame of display smoothing (dly 0 OFF, 1 MED, 2 MAX); the readouts follow the ORIGINAL
    // snapshot when readOriginal is set, else CURRENT. Returns true while the display still moves
    // or is not empty. `changed`, when given, is set to whether any value moved at all: a step that
    // moved nothing is repeated exactly by the next one while the analysis and settings stay.
    bool smoothDisplay (int dlySetting, bool readOriginal, bool* changed = nullptr) noexcept;

    // Zeroes every accumulated history (maps, rows, trails, goniometer); the bin coherence and the
    // snapshot levels stay.
    void clearAllHistory() noexcept;

    // The clear made when the view becomes visible: maps and row peaks only.
    void clearMapsAndPeaks() noexcept;

    // The chain-off fade: the start zeroes the analysis; each step scales the display by 0.84
    // and drops the oldest goniometer frame.
    void startFade() noexcept;
    void fadeStep() noexcept;

    // What the width panel's map fill reads: the display copies of both snapshots, their levels
    // and the width differences per row. Pointers into this analysis, valid while it is not
    // changed; same thread as the analysis.
    sorbel::WidthMapSource widthMapSource() const noexcept;

    void clearGoniometerTrail() noexcept { goniometerTrail.clear(); }
    void clearPositionTrail() noexcept;

    // Working buffers.
    std::vector<float> snapshotLeft, snapshotRight; // oldest sample first
    std::vector<float> fftLeft, fftRight;           // 2 x 8192 each, (re, im) pairs after the transform

    std::array<SnapshotAnalysis, 2> analysis;
    std::array<DisplayState, 2> display;
    std::array<float, numRows> widthDelta {};
    float balanceReadout = 0.0f; // -1 left .. +1 right
    float widthReadout = 0.0f;   // 0..1 side share

    std::deque<GoniometerFrame> goniometerTrail;
    float goniometerCorrelation = 0.0f;

    // The position panel's trail history (drawn by the view; cleared with the rest).
    std::vector<float> positionTrail, blurredTrail; // [row * trailColumns + column]
    std::array<float, numRows> trailLastColumn {}, smoothedCentroid {};

private:
    juce::dsp::FFT fft { fftOrder };
    juce::dsp::WindowingFunction<float> analysisWindow { static_cast<size_t> (snapshotLength),
                                                         juce::dsp::WindowingFunction<float>::hann, true };
    // What each snapshot's last analysis started from (its samples, the bin coherence before it
    // and the rate): an analysis is a function of these alone, so a snapshot whose inputs are the
    // other's takes the other's analysis instead of making it again (the two are the same signal
    // while the width stage leaves it as it is). Forgotten whenever an analysis is changed
    // outside analyseSnapshot.
    struct AnalysedInputs
    {
        bool valid = false;
        double sampleRate = 0.0;
        std::vector<float> left, right;
        std::array<float, numBins> coherence {};
        bool quiet = false; // every sample within quietSampleLimit
    };
    static bool isQuiet (const std::vector<float>& left, const std::vector<float>& right) noexcept;
    std::array<AnalysedInputs, 2> analysedInputs;
    void forgetAnalysedInputs() noexcept;
    // `to` made equal to `from`, every member (a map row is copied over its written columns only).
    static void takeAnalysis (SnapshotAnalysis& to, const SnapshotAnalysis& from) noexcept;

    // The bins of the rows in the spread's reach before it spreads them over neighbouring rows,
    // row r in slot r % binRowSlots (more slots than the spread reaches over).
    static constexpr int binRowSlots = 32;
    static_assert (binRowSlots > 2 * rowSpread + 1, "a slot is cleared before its next row is placed");
    // On whole cache lines, so that the eights of a row's grid never straddle two.
    alignas (64) std::array<float, binRowSlots * numColumns> binRows {};
    // Each bin's map row at binRowsRate (the same logarithm every snapshot at one rate); -1 past
    // the highest bin the map shows.
    std::array<int, numBins> binRow {};
    int binRowsEnd = 0; // the first bin past 0 whose row is -1 (numBins when none is)
    std::array<int, numRows + 1> rowFirstBin {}; // row r's bins are rowFirstBin[r]..rowFirstBin[r + 1] - 1
    double binRowsRate = 0.0;
    BinTerms binTerms;

    JUCE_DECLARE_NON_COPYABLE (ImageAnalysis)
};
} // namespace sorbel
