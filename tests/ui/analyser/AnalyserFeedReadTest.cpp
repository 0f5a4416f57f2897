#include "processor/MeterRecords.h"
#include "ui/analyser/AnalyserFeedReader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace sorbel;

using sorbel::AnalyserFeedReader;

namespace
{
constexpr double sampleRate = 48000.0;

// Pushes the sample numbers themselves (exact in float below 2^24), so that every sample of a frame
// tells which frame it belongs to.
struct CountingWriter
{
    AnalyserFeed& feed;
    long next = 0;
    juce::AudioBuffer<float> buffer { 1, 64 };

    void push (int samples)
    {
        while (samples > 0)
        {
            const int n = std::min (samples, 64);
            for (int i = 0; i < n; ++i)
                buffer.setSample (0, i, static_cast<float> (next + i));
            feed.push (0, buffer, n, sampleRate, false);
            next += n;
            samples -= n;
        }
    }
};

// Frame f ends with sample (f + 1) * hop - 1 and holds 16384 samples (zeros before the start).
bool isFrame (const std::vector<float>& data, std::uint32_t frame, int hop)
{
    const long end = (static_cast<long> (frame) + 1) * hop;
    for (int i = 0; i < AnalyserFeedReader::frameLength; ++i)
    {
        const long n = end - AnalyserFeedReader::frameLength + i;
        if (data[static_cast<size_t> (i)] != (n < 0 ? 0.0f : static_cast<float> (n)))
            return false;
    }
    return true;
}
} // namespace

TEST (AnalyserFeedRead, GivesAFrameOnlyWhileItsSlotHoldsIt)
{
    AnalyserFeed feed;
    AnalyserFeedReader reader (feed);
    CountingWriter writer { feed };
    const int hop = AnalyserFeed::hopFor (sampleRate);
    std::vector<float> data (AnalyserFeedReader::frameLength);

    EXPECT_FALSE (reader.copyFrame (0, 0, data.data())); // nothing written yet

    writer.push (9 * hop);
    ASSERT_EQ (reader.frameCounter (0), 9u);
    EXPECT_FALSE (reader.copyFrame (0, 0, data.data())); // frame 8 took its slot
    EXPECT_FALSE (reader.copyFrame (0, 9, data.data())); // not written yet
    for (std::uint32_t f = 1; f < 9; ++f)
    {
        ASSERT_TRUE (reader.copyFrame (0, f, data.data())) << f;
        EXPECT_TRUE (isFrame (data, f, hop)) << f;
    }
}

TEST (AnalyserFeedRead, APartCopyGivesTheFramesNewestSamplesInTheirPlacesAndNothingElse)
{
    AnalyserFeed feed;
    AnalyserFeedReader reader (feed);
    CountingWriter writer { feed };
    const int hop = AnalyserFeed::hopFor (sampleRate);
    writer.push (40 * hop);

    for (const int first : { 0, 1, 8192, 12000, AnalyserFeedReader::frameLength - 1, AnalyserFeedReader::frameLength })
    {
        for (std::uint32_t f = 33; f < 40; ++f)
        {
            std::vector<float> whole (AnalyserFeedReader::frameLength), part (AnalyserFeedReader::frameLength, -1.0f);
            ASSERT_TRUE (reader.copyFrame (0, f, whole.data()));
            ASSERT_TRUE (isFrame (whole, f, hop));
            ASSERT_TRUE (reader.copyFrame (0, f, part.data(), first)) << first;
            for (int i = 0; i < AnalyserFeedReader::frameLength; ++i)
                ASSERT_EQ (part[static_cast<size_t> (i)], i < first ? -1.0f : whole[static_cast<size_t> (i)])
                    << "sample " << i << " from " << first << " of frame " << f;
        }
        // A frame no longer in its slot is refused whatever part is asked for.
        std::vector<float> part (AnalyserFeedReader::frameLength);
        EXPECT_FALSE (reader.copyFrame (0, 31, part.data(), first));
    }
}

// Under the thread sanitizer this also shows the sequence counters' ordering to be sound: the
// reader's copies race with the writer's stores only through atomics.
TEST (AnalyserFeedRead, ACopyTakenWhileTheWriterRunsIsNeverTorn)
{
    AnalyserFeed feed;
    AnalyserFeedReader reader (feed);
    const int hop = AnalyserFeed::hopFor (sampleRate);
    std::atomic<bool> done { false };

    std::thread writerThread ([&] {
        CountingWriter writer { feed };
        while (writer.next < 4'000'000 && ! done.load())
            writer.push (hop / 2);
        done = true;
    });

    std::vector<float> data (AnalyserFeedReader::frameLength);
    int whole = 0, refused = 0;
    long tornFrame = -1;
    while (! done.load() && tornFrame < 0)
    {
        const auto end = reader.frameCounter (0);
        if (end == 0)
            continue;
        // The newest frame, and the oldest still in the ring (most likely to be overwritten).
        for (auto frame : { end - 1, end >= 8 ? end - 8 : 0u })
        {
            if (reader.copyFrame (0, frame, data.data()))
            {
                ++whole;
                if (! isFrame (data, frame, hop))
                    tornFrame = frame;
            }
            else
            {
                ++refused;
            }
        }
    }
    done = true;
    writerThread.join();
    EXPECT_EQ (tornFrame, -1) << "a torn or wrong frame was accepted";
    EXPECT_GT (whole, 10);
    RecordProperty ("refused", refused);
}

// A frame holds the mean of the block's channels (stereo takes its own vectorised path), and
// silence while the chain is off; the history fills whether or not a view reads it.
TEST (AnalyserFeedRead, AFrameIsTheMeanOfTheChannelsAndSilenceWhileTheChainIsOff)
{
    struct Case { int channels; bool chainOff; bool publishEarly; };
    const Case cases[] = { { 2, false, true }, { 2, false, false }, { 1, false, true },
                           { 3, false, true }, { 2, true, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.channels << " channels, chain off " << c.chainOff
                                         << ", published from the start " << c.publishEarly);
        AnalyserFeed feed;
        AnalyserFeedReader reader (feed);
        const int hop = AnalyserFeed::hopFor (sampleRate);
        const int blockSize = 61; // not a divisor of the hop: runs end inside blocks
        juce::AudioBuffer<float> buffer (c.channels, blockSize);

        // Channel ch carries a different ramp per channel, so that a sum that reads one channel
        // twice or drops one differs from the mean everywhere.
        auto sampleOf = [] (int ch, long n) { return static_cast<float> ((n % 1000) * (ch + 1) - 300 * ch); };
        const long total = static_cast<long> (AnalyserFeed::frameLength) + 3L * hop;
        long written = 0;
        while (written < total)
        {
            const int n = static_cast<int> (std::min<long> (blockSize, total - written));
            for (int ch = 0; ch < c.channels; ++ch)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (ch, i, sampleOf (ch, written + i));
            const bool publish = c.publishEarly || written + n >= total - hop; // the last hop's frame
            feed.push (0, buffer, n, sampleRate, c.chainOff, publish);
            written += n;
        }

        std::vector<float> data (AnalyserFeedReader::frameLength);
        const auto newest = reader.frameCounter (0) - 1;
        ASSERT_TRUE (reader.copyFrame (0, newest, data.data()));
        const long end = total / hop * hop; // the newest frame ends at the last hop boundary
        for (int i = 0; i < AnalyserFeedReader::frameLength; ++i)
        {
            const long n = end - AnalyserFeedReader::frameLength + i;
            double mean = 0.0;
            if (! c.chainOff)
            {
                for (int ch = 0; ch < c.channels; ++ch)
                    mean += sampleOf (ch, n);
                mean /= c.channels;
            }
            ASSERT_NEAR (data[static_cast<size_t> (i)], mean, 1e-3 * (1.0 + std::abs (mean))) << "sample " << n;
        }
    }
}
