#pragma once

#include <array>

/*  K-weighting of ITU-R BS.1770 for any sample rate.

    Two biquads in series: a high shelf of about +4 dB above 1.7 kHz (the head's acoustic
    effect) and a second-order high-pass near 38 Hz (the RLB curve). Both come from the
    standard's analog prototypes through the bilinear transform pre-warped at their corner
    frequencies, so that 48 kHz gives the standard's printed coefficients and every other rate
    keeps the same response. Filtering runs in double precision in transposed direct form II,
    with one pair of states per channel (0 left, 1 right).
*/

/** One K-weighting stage: coefficients (a0 normalised to 1) and the states of two channels.
    Owned and used by a single thread (the audio thread, or the preparing thread in prepare). */
namespace sorbel
{
struct KWeightingBiquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double s1[2] {};
    double s2[2] {};

    /** Filters one sample of channel 0 or 1 and returns the output. Audio thread. */
    double processSample (int channel, double x) noexcept
    {
        const double y = b0 * x + s1[channel];
        s1[channel] = b1 * x - a1 * y + s2[channel];
        s2[channel] = b2 * x - a2 * y;
        return y;
    }

    /** Clears both channels' states; the coefficients stay. Owner's thread. */
    void clearState() noexcept;
};

/** The eight states of a shelf and high-pass pair in one fixed order: the shelf's s1 and s2, then
    the high-pass's, left and right each. What a loudness meter's trace keeps before a call and
    what another measurement compares with it. Owner's thread. */
inline std::array<double, 8> kWeightingStates (const KWeightingBiquad& shelf, const KWeightingBiquad& highPass) noexcept
{
    return { shelf.s1[0], shelf.s1[1], shelf.s2[0], shelf.s2[1], highPass.s1[0], highPass.s1[1], highPass.s2[0], highPass.s2[1] };
}

/** Writes the shelf (pre-filter) and high-pass (RLB) coefficients for a sample rate in Hz and
    clears both stages' states. Any thread that owns the two records. */
void designKWeightingFilters (KWeightingBiquad& shelf, KWeightingBiquad& highPass, double sampleRate) noexcept;

/** Loudness in LUFS of a K-weighted mean power summed over the channels; powers below 1e-12
    read as 1e-12 (about -120.7 LUFS). Any thread. */
double loudnessFromPower (double power) noexcept;

// The K-weighted energy of one stereo sample: each channel through the shelf, then the high-pass,
// squared and summed. Audio thread.
inline double kWeightedEnergy (KWeightingBiquad& shelf, KWeightingBiquad& highPass, float left, float right) noexcept
{
    const double yL = highPass.processSample (0, shelf.processSample (0, left));
    const double yR = highPass.processSample (1, shelf.processSample (1, right));
    return yL * yL + yR * yR;
}

// The running sum plus the K-weighted energies of n stereo samples, added in order: the same
// arithmetic as kWeightedEnergy sample by sample, with the eight filter states held in locals for
// the run (kept in the records, a state's store and reload lengthen every sample's dependency
// chain). Audio thread.
inline double accumulateKWeightedEnergy (KWeightingBiquad& shelf, KWeightingBiquad& highPass, const float* left,
                                         const float* right, int n, double sum) noexcept
{
    const double sb0 = shelf.b0, sb1 = shelf.b1, sb2 = shelf.b2, sa1 = shelf.a1, sa2 = shelf.a2;
    const double hb0 = highPass.b0, hb1 = highPass.b1, hb2 = highPass.b2, ha1 = highPass.a1, ha2 = highPass.a2;
    double s1L = shelf.s1[0], s2L = shelf.s2[0], s1R = shelf.s1[1], s2R = shelf.s2[1];
    double h1L = highPass.s1[0], h2L = highPass.s2[0], h1R = highPass.s1[1], h2R = highPass.s2[1];

    for (int i = 0; i < n; ++i)
    {
        const double xL = left[i], xR = right[i];

        const double shelfL = sb0 * xL + s1L;
        s1L = sb1 * xL - sa1 * shelfL + s2L;
        s2L = sb2 * xL - sa2 * shelfL;
        const double yL = hb0 * shelfL + h1L;
        h1L = hb1 * shelfL - ha1 * yL + h2L;
        h2L = hb2 * shelfL - ha2 * yL;

        const double shelfR = sb0 * xR + s1R;
        s1R = sb1 * xR - sa1 * shelfR + s2R;
        s2R = sb2 * xR - sa2 * shelfR;
        const double yR = hb0 * shelfR + h1R;
        h1R = hb1 * shelfR - ha1 * yR + h2R;
        h2R = hb2 * shelfR - ha2 * yR;

        sum += yL * yL + yR * yR;
    }

    shelf.s1[0] = s1L;
    shelf.s2[0] = s2L;
    shelf.s1[1] = s1R;
    shelf.s2[1] = s2R;
    highPass.s1[0] = h1L;
    highPass.s2[0] = h2L;
    highPass.s1[1] = h1R;
    highPass.s2[1] = h2R;
    return sum;
}
} // namespace sorbel
