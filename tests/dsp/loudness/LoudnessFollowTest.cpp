// The loudness measurement may take over the K-weighting that an output meter has just done on the
// same samples. Each case feeds one measurement through that path and another the plain way, with
// the same signal in the same blocks; every readout and the whole history must agree to the bit.
// A meter cleared on its own (as a host's stop clears the processor's meters but not the
// measurement) has its 100 ms blocks elsewhere: given the measurement's running block, its pass
// sums the measurement's blocks too.

#include "dsp/loudness/LoudnessMeterState.h"
#include "dsp/loudness/MomentaryLoudnessMeter.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace sorbel;

namespace
{
constexpr double sampleRate = 48000.0;

struct Case
{
    const char* name;
    std::vector<int> blockSizes;  // repeated until the signal ends
    int resetAtBlock;             // the measurement's own reset (-1: none); the meter runs on
    int gatedFrom, gatedTo;       // blocks in which the transport holds the measurement
    int meterResetAtBlock = -1;   // the meter's own reset (-1: none); the measurement runs on
    bool follower = false;        // the meter's pass is given the measurement's running block
};

// Bursts of a 1 kHz tone over seeded noise, with a quiet stretch, over 25 s.
std::vector<float> channel (int which)
{
    const auto total = static_cast<int> (sampleRate * 25.0);
    std::vector<float> x (static_cast<size_t> (total));
    juce::Random random (which == 0 ? 3 : 4);
    for (int i = 0; i < total; ++i)
    {
        const auto t = i / sampleRate;
        const auto burst = std::fmod (t, 4.0) < 2.5 ? 0.5 : 0.05;
        const auto quiet = t > 12.0 && t < 14.0 ? 0.0 : 1.0;
        x[static_cast<size_t> (i)] = static_cast<float> (quiet * (burst * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * t)
                                                                 + 0.1 * (random.nextDouble() * 2.0 - 1.0)));
    }
    return x;
}

bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof a) == 0; }

void expectSameReadouts (const LoudnessMeterState& a, const LoudnessMeterState& b, int block)
{
    ASSERT_TRUE (sameBits (a.getMomentaryLufs(), b.getMomentaryLufs())) << "block " << block;
    ASSERT_TRUE (sameBits (a.getShortTermLufs(), b.getShortTermLufs())) << "block " << block;
    ASSERT_TRUE (sameBits (a.getIntegratedLufs(), b.getIntegratedLufs())) << "block " << block;
    ASSERT_TRUE (sameBits (a.getLoudnessRange(), b.getLoudnessRange())) << "block " << block;
    ASSERT_TRUE (sameBits (a.getMomentaryLiveLufs(), b.getMomentaryLiveLufs())) << "block " << block;
    ASSERT_TRUE (sameBits (a.getMaxMomentaryLufs(), b.getMaxMomentaryLufs())) << "block " << block;
    ASSERT_TRUE (sameBits (a.getMaxShortTermLufs(), b.getMaxShortTermLufs())) << "block " << block;
    ASSERT_EQ (a.getHistoryCount(), b.getHistoryCount()) << "block " << block;
    ASSERT_EQ (a.meanBlockPower (30), b.meanBlockPower (30)) << "block " << block;
}

TEST (LoudnessFollow, TakingOverTheMetersFilteringGivesTheSameMeasurement)
{
    const std::vector<Case> cases {
        { "host blocks of 512", { 512 }, -1, -1, -1 },
        { "odd and uneven blocks", { 1, 333, 4799, 64, 1024 }, -1, -1, -1 },
        { "blocks longer than a 100 ms block", { 9600, 4801, 14400 }, -1, -1, -1 },
        { "blocks holding more 100 ms blocks than the meter records", { 48000 }, -1, -1, -1 },
        { "a reset of the measurement alone", { 512 }, 300, -1, -1 },
        { "a stretch held by the transport", { 512 }, -1, 200, 260 },
        { "host blocks of 512, the running block given", { 512 }, -1, -1, -1, -1, true },
        { "a reset of the meter alone", { 512 }, -1, -1, -1, 300, true },
        { "a reset of the meter alone, odd and uneven blocks", { 1, 333, 4799, 64, 1024 }, -1, -1, -1, 40, true },
        { "a reset of the meter alone, blocks longer than a 100 ms block", { 9600, 4801, 14400 }, -1, -1, -1, 7, true },
        { "a reset of the meter alone, blocks holding more 100 ms blocks than it records", { 48000 }, -1, -1, -1, 3, true },
        { "a reset of the meter, then one of the measurement", { 512 }, 500, -1, -1, 300, true },
        { "a reset of the meter, then a stretch held by the transport", { 512 }, -1, 400, 470, 300, true },
    };

    const auto left = channel (0), right = channel (1);
    const auto total = static_cast<int> (left.size());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MomentaryLoudnessMeter meter, other;
        LoudnessMeterState following, plain;
        for (auto* m : { &meter, &other })
            m->prepare (sampleRate);
        for (auto* s : { &following, &plain })
            s->prepare (sampleRate);

        int block = 0;
        for (int offset = 0; offset < total; ++block)
        {
            const auto n = std::min (c.blockSizes[static_cast<size_t> (block) % c.blockSizes.size()], total - offset);
            const auto* l = left.data() + offset;
            const auto* r = right.data() + offset;

            if (block == c.meterResetAtBlock)
                meter.reset();

            // The meter runs beside another, as the processor's output meter does.
            const auto running = following.runningBlock();
            MomentaryLoudnessMeter::processTogether (other, r, l, meter, l, r, n, c.follower ? &running : nullptr);

            if (block == c.resetAtBlock)
            {
                following.reset();
                plain.reset();
            }

            const bool held = block >= c.gatedFrom && block < c.gatedTo;
            const LoudnessMeterState::TransportGate gate { 0, false, true, ! held };
            following.process (l, r, n, gate, &meter);
            plain.process (l, r, n, gate);
            expectSameReadouts (following, plain, block);

            offset += n;
        }

        LoudnessMeterState::HistoryCopy a, b;
        ASSERT_TRUE (following.readHistory (a));
        ASSERT_TRUE (plain.readHistory (b));
        ASSERT_EQ (a.count, b.count);
        ASSERT_GT (a.count, 0);
        for (int k = 0; k < a.count; ++k)
            ASSERT_TRUE (sameBits (a.points[static_cast<size_t> (k)], b.points[static_cast<size_t> (k)])) << "point " << k;
    }
}

TEST (LoudnessFollow, AMeasurementWhoseBlocksBeginElsewhereTakesTheMetersPassOver)
{
    // Silence leaves both filters at rest, exactly zero, while the measurement's running block
    // moves on: the two then differ in their blocks' places alone. The measurement is then handed
    // silence and the meter the signal; only a measurement that took the meter's pass over reads
    // the signal's loudness (a probe of the take-over: a real caller hands both the same samples).
    MomentaryLoudnessMeter meter, other;
    LoudnessMeterState measured, reference;
    for (auto* m : { &meter, &other })
        m->prepare (sampleRate);
    for (auto* s : { &measured, &reference })
        s->prepare (sampleRate);

    const LoudnessMeterState::TransportGate gate {};
    const std::vector<float> silence (48000, 0.0f);
    measured.process (silence.data(), silence.data(), 1000, gate);
    reference.process (silence.data(), silence.data(), 1000, gate);
    ASSERT_EQ (measured.runningBlock().fill, 1000);

    const auto left = channel (0), right = channel (1);
    for (int offset = 0; offset + 512 <= 48000 * 3; offset += 512)
    {
        const auto running = measured.runningBlock();
        MomentaryLoudnessMeter::processTogether (other, left.data() + offset, right.data() + offset, meter,
                                                 left.data() + offset, right.data() + offset, 512, &running);
        measured.process (silence.data(), silence.data(), 512, gate, &meter);
        reference.process (left.data() + offset, right.data() + offset, 512, gate);
    }
    EXPECT_GT (reference.getShortTermLufs(), -60.0f);
    EXPECT_TRUE (sameBits (measured.getMomentaryLufs(), reference.getMomentaryLufs()));
    EXPECT_TRUE (sameBits (measured.getShortTermLufs(), reference.getShortTermLufs()));
    EXPECT_TRUE (sameBits (measured.getIntegratedLufs(), reference.getIntegratedLufs()));
}

TEST (LoudnessFollow, AMeasurementWhoseFiltersStandElsewhereFiltersItself)
{
    // The meter hears a louder signal than the measurement is given: were its result taken over,
    // the measurement would read the meter's loudness, not its own.
    MomentaryLoudnessMeter meter;
    LoudnessMeterState measured, reference;
    meter.prepare (sampleRate);
    measured.prepare (sampleRate);
    reference.prepare (sampleRate);

    const auto left = channel (0);
    std::vector<float> louder (left.size());
    for (size_t i = 0; i < left.size(); ++i)
        louder[i] = 2.0f * left[i];

    const LoudnessMeterState::TransportGate gate {};
    for (int offset = 0; offset + 512 <= 48000 * 5; offset += 512)
    {
        meter.process (louder.data() + offset, louder.data() + offset, 512);
        // The meter's state moved on with the louder signal; the measurement's did not.
        measured.process (left.data() + offset, left.data() + offset, 512, gate, offset == 0 ? nullptr : &meter);
        reference.process (left.data() + offset, left.data() + offset, 512, gate);
    }
    EXPECT_TRUE (sameBits (measured.getMomentaryLufs(), reference.getMomentaryLufs()));
    EXPECT_TRUE (sameBits (measured.getShortTermLufs(), reference.getShortTermLufs()));
    EXPECT_GT (reference.getMomentaryLufs(), -60.0f);
}
TEST (LoudnessFollow, TheFirstMeterOfAPairIsNeverTakenOver)
{
    // The first meter's own call, traced, matches the fresh measurement's state; then the pair's
    // call moves that meter on with samples the measurement is not given. Were the first meter's
    // older trace still taken for this call, the measurement would read the pair's samples.
    MomentaryLoudnessMeter first, second;
    LoudnessMeterState measured, reference;
    for (auto* m : { &first, &second })
        m->prepare (sampleRate);
    measured.prepare (sampleRate);
    reference.prepare (sampleRate);

    const auto left = channel (0), right = channel (1);
    const LoudnessMeterState::TransportGate gate {};
    first.process (left.data(), right.data(), 512);
    MomentaryLoudnessMeter::processTogether (first, right.data() + 512, left.data() + 512, second, left.data(), right.data(), 512);
    for (int offset = 0; offset + 512 <= 48000 * 2; offset += 512)
    {
        measured.process (left.data() + offset, right.data() + offset, 512, gate, offset == 0 ? &first : nullptr);
        reference.process (left.data() + offset, right.data() + offset, 512, gate);
        expectSameReadouts (measured, reference, offset / 512);
    }
    EXPECT_GT (reference.getMomentaryLufs(), -60.0f);
}

} // namespace
