#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
#include <cmath>

// True-peak measurement as ITU-R BS.1770-4 Annex 2 defines it: 4x oversampling by the 48-tap
// polyphase interpolation filter of the recommendation, then the largest magnitude. Written
// here from the recommendation, independent of any interpolator in SORBEL's code.
namespace sorbel::test
{
namespace truepeak
{
// The four phases of the recommendation's interpolation filter, 12 taps each.
inline const std::array<std::array<double, 12>, 4>& phases()
{
    static const std::array<std::array<double, 12>, 4> table { {
        { 0.0017089843750, 0.0109863281250, -0.0196533203125, 0.0332031250000, -0.0594482421875, 0.1373291015625,
          0.9721679687500, -0.1022949218750, 0.0476074218750, -0.0266113281250, 0.0148925781250, -0.0083007812500 },
        { -0.0291748046875, 0.0292968750000, -0.0517578125000, 0.0891113281250, -0.1665039062500, 0.4650878906250,
          0.7797851562500, -0.2003173828125, 0.1015625000000, -0.0582275390625, 0.0330810546875, -0.0189208984375 },
        { -0.0189208984375, 0.0330810546875, -0.0582275390625, 0.1015625000000, -0.2003173828125, 0.7797851562500,
          0.4650878906250, -0.1665039062500, 0.0891113281250, -0.0517578125000, 0.0292968750000, -0.0291748046875 },
        { -0.0083007812500, 0.0148925781250, -0.0266113281250, 0.0476074218750, -0.1022949218750, 0.9721679687500,
          0.1373291015625, -0.0594482421875, 0.0332031250000, -0.0196533203125, 0.0109863281250, 0.0017089843750 },
    } };
    return table;
}
} // namespace truepeak

// Largest 4x-interpolated magnitude (linear) of one channel from sample `from` on; the sample
// values themselves count too.
inline double truePeakOfChannel (const juce::AudioBuffer<float>& buffer, int channel, int from = 0)
{
    const auto& filter = truepeak::phases();
    const float* x = buffer.getReadPointer (channel);
    const int n = buffer.getNumSamples();
    double largest = 0.0;

    for (int i = std::max (from, 0); i < n; ++i)
    {
        largest = std::max (largest, static_cast<double> (std::abs (x[i])));
        for (const auto& phase : filter)
        {
            // Output at input time i - 6 + phase offset: taps run over x[i - 11 .. i].
            double sum = 0.0;
            for (int k = 0; k < 12; ++k)
            {
                const int at = i - k;
                if (at >= from && at >= 0)
                    sum += phase[static_cast<size_t> (k)] * x[at];
            }
            if (i - 11 >= from)
                largest = std::max (largest, std::abs (sum));
        }
    }
    return largest;
}

// Largest true peak over all channels, linear.
inline double truePeak (const juce::AudioBuffer<float>& buffer, int from = 0)
{
    double largest = 0.0;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        largest = std::max (largest, truePeakOfChannel (buffer, c, from));
    return largest;
}
} // namespace sorbel::test
