#pragma once

#include <array>

#include "dsp/eq/EqBandSettings.h"
#include "dsp/eq/EqFilterSections.h"

/*  A snapshot of the EQ's settings from which its magnitude at any frequency is evaluated.

    The editor's curves and the linear-phase kernel design read the EQ through one of these, so
    one evaluation sees one consistent set of settings even while the audio thread changes them.
    Evaluating designs each band's sections afresh as plain values: nothing is allocated, so the
    audio thread may evaluate too.

    Bands 0 to 2 are evaluated at the sample rate, bands 3 and 4 at four times the sample rate
    (the IIR models run every band at the sample rate, so near Nyquist the curve of bands 3 and 4
    differs from what they do); the cut filters are evaluated from their analog prototype so that
    the drawn cut stays smooth up to Nyquist.
*/
namespace sorbel
{
struct EqResponseModel
{
    static constexpr int numBands = 5;

    bool active = true;
    int model = 0;
    float lowCutFrequencyHz = 20.0f;
    bool lowCutEnabled = false;
    float highCutFrequencyHz = 20.0f;
    bool highCutEnabled = false;
    int lowCutSections = 0, highCutSections = 0;
    bool lowCutFirstOrder = false, highCutFirstOrder = false;
    std::array<EqBandSettings, numBands> bands {};
    std::array<float, numBands> weights {};   // -1 .. 1
    std::array<bool, numBands> midSide {};    // the band's weight works on mid/side

    /** Channel views of the weighted bands (see viewFactor). */
    enum ChannelView
    {
        ignoreWeights = -1,
        commonPart = 0,
        midView = 1,
        leftView = 2,
        rightView = 3,
        sideView = 4,
        averageView = 5
    };

    /** The sections of one view designed once, so that many frequencies can be evaluated
        without designing again (the linear-phase design evaluates 1025 of them). */
    struct Evaluation
    {
        struct Band
        {
            EqSection section;
            bool atFourTimesTheRate = false;
            double trim = 1.0;
            bool steep = false;
            EqSectionList steepSections;
        };

        double sampleRate = 0.0;
        bool active = true;
        bool lowCut = false, highCut = false;
        double lowCutHz = 0.0, highCutHz = 0.0;
        int lowCutSections = 0, highCutSections = 0;
        bool lowCutFirstOrder = false, highCutFirstOrder = false;
        std::array<Band, numBands> bands {};
        int count = 0;

        /** Linear magnitude at frequencyHz. Any thread. */
        double magnitudeAt (double frequencyHz) const noexcept;
    };

    /** Designs what magnitudeAt evaluates for one rate, cut switch and view. Any thread. */
    void prepareEvaluation (double sampleRate, bool includeCuts, int channelView, Evaluation& out) const noexcept;

    /** Linear magnitude of the whole EQ at frequencyHz; 1 everywhere while the EQ is off. Any thread. */
    double magnitudeAt (float frequencyHz, double sampleRate, bool includeCuts, int channelView) const noexcept;

    /** The factor a band's gain counts with in a view, or a negative value when the view leaves
        the band out. */
    static double viewFactor (float weight, bool bandMidSide, int channelView) noexcept;

    /** The analog prototype of a cut filter: `sections` Butterworth pairs (Q 0.7071) plus an
        optional first-order section, high-pass (low cut) or low-pass (high cut). */
    static double cutMagnitude (bool highPass, double cutoffHz, int sections, bool firstOrder, double frequencyHz) noexcept;
};
} // namespace sorbel
