// The de-esser's band display record: a reader on another thread never keeps a set mixed from
// two publications.

#include "dsp/deesser/DeEsserDisplay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace sorbel;

namespace
{
// Every field of publication v derives from v, so a copy mixed from two publications shows.
DeEsserDisplay::Snapshot publication (int v)
{
    DeEsserDisplay::Snapshot s;
    s.bandCount = 1 + v % 7;
    for (size_t b = 0; b < DeEsserDisplay::maxBands; ++b)
    {
        s.frequency[b] = static_cast<float> (v) + static_cast<float> (b);
        s.activity[b] = static_cast<float> (v) * 0.5f + static_cast<float> (b);
    }
    s.activityScale = static_cast<float> (v) * 0.25f;
    return s;
}

bool consistent (const DeEsserDisplay::Snapshot& s)
{
    const int v = static_cast<int> (s.frequency[0]);
    const auto expected = publication (v);
    return s.bandCount == expected.bandCount && s.frequency == expected.frequency && s.activity == expected.activity
           && s.activityScale == expected.activityScale;
}
} // namespace

TEST (DeEsserDisplay, ReadsWholePublicationsWhileTheAudioThreadPublishes)
{
    DeEsserDisplay display;
    display.publish (publication (0));
    std::atomic<bool> stop { false };
    // The writer publishes back to back with a pause of a quarter of a microsecond after each (the
    // audio thread publishes once a block): reads overlap writes often, and on a machine where
    // the two threads hold a core each without a pause, no read would ever find the writer away.
    std::thread writer ([&] {
        for (int v = 1; ! stop.load(); v = v % 100000 + 1)
        {
            display.publish (publication (v));
            const auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds (250);
            while (std::chrono::steady_clock::now() < until)
            {
            }
        }
    });

    int kept = 0, refused = 0, mixed = 0;
    for (int i = 0; i < 200000; ++i)
    {
        DeEsserDisplay::Snapshot copy;
        if (display.read (copy, 1))
        {
            ++kept;
            mixed += consistent (copy) ? 0 : 1;
        }
        else
        {
            ++refused;
        }
    }
    stop.store (true);
    writer.join();

    EXPECT_EQ (mixed, 0);
    EXPECT_GT (kept, 0);
    std::cout << "kept " << kept << ", refused " << refused << std::endl;
}

TEST (DeEsserDisplay, StartsEmptyAtScaleOne)
{
    DeEsserDisplay display;
    DeEsserDisplay::Snapshot copy;
    copy.bandCount = 5;
    ASSERT_TRUE (display.read (copy));
    EXPECT_EQ (copy.bandCount, 0);
    EXPECT_EQ (copy.activityScale, 1.0f);
}
