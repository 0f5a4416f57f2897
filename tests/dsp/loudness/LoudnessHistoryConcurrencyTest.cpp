#include "dsp/loudness/LoudnessMeterState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <set>
#include <thread>
#include <vector>

using namespace sorbel;

namespace
{
TEST (LoudnessHistoryConcurrency, AReaderNeverSeesATornHistory)
{
    // A tone rising steadily in level gives a strictly rising history, and halving it keeps it
    // rising; a copy that mixes halved and unhalved points has a drop where the two meet.
    constexpr double rate = 8000.0;
    constexpr int cycles = 40;
    const int length = static_cast<int> (183.3 * rate); // one compaction per cycle
    std::vector<float> signal (static_cast<size_t> (length));
    for (int i = 0; i < length; ++i)
    {
        const double seconds = i / rate;
        const double amplitude = std::pow (10.0, (-60.0 + 0.25 * seconds) / 20.0);
        signal[static_cast<size_t> (i)] = static_cast<float> (amplitude * std::sin (2.0 * 3.14159265358979323846 * 1000.0 * seconds));
    }

    LoudnessMeterState meter;
    meter.prepare (rate);
    std::atomic<bool> writing { true };
    // On a loaded machine (or one core) the reader may get few turns: the writer goes on past
    // `cycles` until the reader has copied under enough sequence values, within a bound.
    constexpr int maxCycles = 10 * cycles;
    std::atomic<std::size_t> distinctSequences { 0 };

    std::thread writer ([&]
    {
        const LoudnessMeterState::TransportGate gate { 1, false, false, false };
        for (int cycle = 0; cycle < maxCycles && (cycle < cycles || distinctSequences.load() <= static_cast<std::size_t> (cycles));
             ++cycle)
        {
            meter.reset();
            for (int start = 0; start < length; start += 64)
                meter.process (signal.data() + start, signal.data() + start, std::min (64, length - start), gate);
        }
        writing.store (false);
    });

    long copies = 0, torn = 0, refused = 0;
    std::set<std::uint32_t> sequencesSeen;
    LoudnessMeterState::HistoryCopy copy;
    while (writing.load())
    {
        if (! meter.readHistory (copy))
        {
            ++refused;
            continue;
        }
        ++copies;
        sequencesSeen.insert (copy.sequence);
        distinctSequences.store (sequencesSeen.size());
        if (copy.count < 0 || copy.count > LoudnessMeterState::historyCapacity)
            ++torn;
        for (size_t k = 1; k < static_cast<size_t> (copy.count); ++k)
            if (copy.points[k] < copy.points[k - 1])
            {
                ++torn;
                break;
            }
    }
    writer.join();

    EXPECT_EQ (torn, 0);
    EXPECT_GT (copies, 1000);
    // Each cycle leaves two even sequence values (after its reset and after its compaction);
    // the reader must have copied under more of them than there are cycles.
    EXPECT_GT (sequencesSeen.size(), static_cast<size_t> (cycles));
    RecordProperty ("copies", std::to_string (copies));
    RecordProperty ("refused", std::to_string (refused));
}
} // namespace
