#pragma once

#include <memory>
#include <vector>

#include <juce_dsp/juce_dsp.h>

/*  Spectral-flux transient detector.

    Mono samples go in; every 256 samples (after the first 1024) a Hann-windowed 1024-point
    spectrum is compared with the previous one, and the positive flux, measured against its own
    running average, becomes an amount 0..1 that jumps up at once and decays by a quarter of the
    distance per update. The partial resynthesis stage holds its analysis while it is high; the
    saturator's punch control ducks the added harmonics by it.
*/
namespace sorbel
{
class TransientDetector
{
public:
    TransientDetector();
    ~TransientDetector();

    /** Builds the transform and window and zeroes the buffers. Allocates: never on the audio thread. */
    void prepare (double newSampleRate);

    /** Appends samples and updates `amount` whenever 1024 samples are buffered. The owner's thread. */
    void feed (const float* samples, int numSamples) noexcept;

    /** Clears the spectra, the input and the running average; `amount` keeps its value and
        decays through later updates. The owner's thread. */
    void reset() noexcept;

    /** Transient amount 0..1, read by the owner after each feed. */
    float amount = 0.0f;

private:
    void update() noexcept;

    static constexpr int size = 1024;
    static constexpr int step = 256;

    double sampleRate = 48000.0;
    std::unique_ptr<juce::dsp::FFT> fft;
    std::vector<float> window, previous, currentMagnitudes, input, spectrum;
    float averageFlux = 0.0f;
    int fill = 0;
};
} // namespace sorbel
