#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "dsp/partial/PartialAnalyzer.h"

/** Partials the widener works with, as the image view draws them: at most 40 entries. */
namespace sorbel
{
struct PartialSet
{
    static constexpr int capacity = 40;

    struct Entry
    {
        float frequencyHz = 0.0f;
        float level = 0.0f;   // linear amplitude as the analyser reports it
        float sign = 1.0f;    // polarity, +1 or -1
    };

    std::int32_t count = 0;
    std::array<Entry, capacity> entries {};
};

/*  Partial widener of the width stage.

    Tracks the partials of the mid signal (L + R)/2 with up to three partial analysers (frames of
    4096, 2048 and 1024 samples), resynthesises the tracked partials with a bank of 64 cosine
    oscillators that glide to each frame's frequency and level and fade in and out over 8 ms, and
    adds the bank's output to the left channel and subtracts it from the right, so that the
    partials move into the side signal, each with a polarity of its own (odd track ids negative).
    Modes 1..3 use one analyser; modes 4 and 5 split at 800 Hz between the longest and the
    shortest frame, and mode 5 gives the harmonics of the lowest strong partial its polarity.
    Only partials inside the width stage's widening band are used.

    The parameter sync writes mode, analyserIndex and amount, the width stage the band limits.
    The partials of the latest frames are published under a sequence counter for the image view.
*/
class PartialWidener
{
public:
    static constexpr int numSlots = 64;
    static constexpr int numAnalysers = 3;
    static constexpr int listLimit = 20;

    PartialWidener();

    /** Sets the rates and coefficients for a sample rate, prepares the analysers and sizes the
        mid buffer for maximumBlock samples, then resets. Preparing thread; allocates. */
    void prepare (double newSampleRate, int maximumBlock);

    /** Resets the analysers, empties the oscillator bank and restarts the output gain at 0; the
        lists and the published set stay. Audio thread. */
    void reset() noexcept;

    /** Adds the resynthesised partials to left and subtracts them from right, in place.
        numSamples must not exceed the prepared maximum block. Audio thread. */
    void process (float* left, float* right, int numSamples) noexcept;

    /** Copies the published partials into `destination` when a consistent copy is had within a
        few tries; returns false (leaving it unchanged) otherwise. Any thread; never waits. */
    bool readPublished (PartialSet& destination) const noexcept;

    int mode = 0;               // 0 off, 1..3 W S1..S3, 4 W F, 5 W F L
    int analyserIndex = 0;      // analyser of modes 1..3 (mode - 1)
    float amount = 0.0f;        // 0..1
    float outputGain = 0.0f;    // smoothed on/off gain of the output
    float bandLowHz = 0.0f;     // only partials inside the widening band are used
    float bandHighHz = 1.0e9f;
    double sampleRate = 96000.0;
    int maxBlockSize = 0;

    PartialSet primaryList, highList;
    float referenceHz = 0.0f;
    float referenceSign = 1.0f;

private:
    struct PartialSlot
    {
        std::int32_t key = -1;
        double phase = 0.0;
        float frequency = 0.0f, level = 0.0f;
        float targetFrequency = 0.0f, targetLevel = 0.0f;
        float fade = 0.0f;
        float sign = 1.0f;
        bool active = false, seen = false;
    };

    void onFrame (const PartialAnalyzer::Frame& frame, int analyser, float minHz, float maxHz) noexcept;
    void routeFrame (const PartialAnalyzer::Frame& frame, int analyser) noexcept;
    float polarityOf (const PartialAnalyzer::Partial& partial) const noexcept;
    bool belongsTo (const PartialSlot& slot, int analyser) const noexcept;
    void publish() noexcept;

    double radiansPerHz = 0.0;
    float fadeStep = 1.0f;
    float glide = 1.0f;
    float outputRamp = 1.0f;

    std::array<PartialAnalyzer, numAnalysers> analysers;
    std::array<PartialSlot, numSlots> slots {};
    std::vector<float> midBuffer;

    // The published set, element by element atomic so that a reader on another thread never
    // races the writer; the sequence counter tells a whole copy from a torn one.
    std::atomic<std::int32_t> publishSequence { 0 };
    std::atomic<std::int32_t> publishedCount { 0 };
    std::array<std::atomic<float>, 3 * PartialSet::capacity> publishedValues {};
};
} // namespace sorbel
