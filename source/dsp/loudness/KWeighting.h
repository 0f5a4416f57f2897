#pragma once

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
