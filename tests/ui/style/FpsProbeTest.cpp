/*
 * Drives the probe with a clock the tests move by hand, so fifteen seconds pass without waiting.
 * The marker file decides whether calls to log are counted, and the report file is the output the
 * tests read back. A rate in it is a tag's count divided by the seconds since the first call, and
 * an average is its summed durations divided by the same count. No timer writes the report: a call
 * to log has to arrive after the time is up.
 */
#include "ui/style/FpsProbe.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace sorbel;

namespace
{
// Gives a test its own marker and report paths. Neither file is created here, so a test starts
// with the probe switched off until it writes the marker.
struct ProbeFolder
{
    ProbeFolder()
    {
        // The random suffix keeps tests, and runs at the same time, out of each other's files.
        folder = sorbel::test::testHome().getChildFile ("fps-probe-" + juce::String (juce::Random().nextInt (1 << 30)));
        folder.createDirectory();
    }
    // Also runs when an ASSERT leaves the test early. The folder is declared before the probe in
    // each test, so it is removed after the probe is gone.
    ~ProbeFolder() { folder.deleteRecursively(); }

    juce::File marker() const { return folder.getChildFile ("sorbel_fps_on"); }
    juce::File report() const { return folder.getChildFile ("sorbel_fps.log"); }

    juce::File folder;
};

TEST (FpsProbe, WithoutTheMarkerCountsNothingAndWritesNothing)
{
    ProbeFolder f;
    double nowMs = 1000.0;
    // The clock captures nowMs by reference, so changing the variable moves the probe's time.
    FpsProbe probe (f.marker(), f.report(), [&] { return nowMs; });

    probe.log ("editor tick");
    // 20 s is well past the 15 s a report needs, so its absence below comes from the missing
    // marker and not from too short a run.
    nowMs += 20000.0;
    probe.log ("editor tick");
    EXPECT_FALSE (probe.isEnabled());
    EXPECT_FALSE (f.report().exists());
}

TEST (FpsProbe, WritesOneReportWithAtMostEightTagsAfterFifteenSeconds)
{
    ProbeFolder f;
    f.marker().replaceWithText ("on");
    double nowMs = 5000.0;
    FpsProbe probe (f.marker(), f.report(), [&] { return nowMs; });

    static const char* const tags[] = { "editor tick", "vblank", "analyser tick", "LIM paint", "t5", "t6", "t7", "t8", "ninth", "tenth" };

    // 16 s of events, one round every 100 ms: the first eight tags take the slots.
    for (int round = 0; round < 160; ++round)
    {
        // Only the fourth tag passes a duration, so only its line in the report has an average.
        for (const auto* tag : tags)
            probe.log (tag, tag == tags[3] ? 2.5 : 0.0);
        nowMs += 100.0;
        // Here the clock has just reached 15.0 s, but the last call was made at 14.9 s. The next
        // round runs at exactly 15.0 s and still writes nothing.
        if (round == 149)
        {
            EXPECT_FALSE (f.report().exists()) << "no report before 15 s";
        }
    }

    ASSERT_TRUE (f.report().existsAsFile());
    const auto text = f.report().loadFileAsString();

    // The first call past 15 s is the first tag of round 151 (15.1 s after the start): it is
    // counted before the report, 152 events, while the other tags have 151.
    const juce::String expected = "SORBEL fps probe, 15.1 s\r\n"
                                  "  editor tick         10.1 /s\r\n"
                                  "  vblank              10.0 /s\r\n"
                                  "  analyser tick       10.0 /s\r\n"
                                  "  LIM paint           10.0 /s   avg 2.50 ms\r\n"
                                  "  t5                  10.0 /s\r\n"
                                  "  t6                  10.0 /s\r\n"
                                  "  t7                  10.0 /s\r\n"
                                  "  t8                  10.0 /s\r\n";
    EXPECT_EQ (text, expected);
    EXPECT_FALSE (text.contains ("ninth"));

    // Written once: later calls only count.
    f.report().replaceWithText ("kept");
    // These calls are all more than 15 s after the start, so a probe that wrote again on each late
    // call would replace the text.
    for (int i = 0; i < 100; ++i)
    {
        probe.log ("editor tick");
        nowMs += 100.0;
    }
    EXPECT_EQ (f.report().loadFileAsString(), "kept");
}

TEST (FpsProbe, TagsMatchByTextAsWellAsByPointer)
{
    ProbeFolder f;
    f.marker().replaceWithText ("on");
    double nowMs = 0.0;
    FpsProbe probe (f.marker(), f.report(), [&] { return nowMs; });

    // An array of its own has another address than the literal, so only a comparison of the
    // characters can put both calls in one slot.
    char copy[] = "vblank";
    probe.log ("vblank", 4.0);
    probe.log (copy, 2.0);
    nowMs = 16000.0;
    // This call triggers the report and is counted in it with a duration of 0: 3 events / 16 s =
    // 0.19, shown as 0.2, and (4 + 2 + 0) / 3 = 2.00 ms.
    probe.log ("vblank");

    EXPECT_EQ (f.report().loadFileAsString(), "SORBEL fps probe, 16.0 s\r\n"
                                              "  vblank              0.2 /s   avg 2.00 ms\r\n");
}

TEST (FpsProbe, ReportReplacesAPlantedLinkWithoutTouchingItsTarget)
{
    ProbeFolder f;
    const auto victim = f.folder.getChildFile ("victim.txt");
    victim.replaceWithText ("precious");
    // The link sits at the report's path, so a plain write there would follow it and overwrite the
    // victim.
    ASSERT_EQ (::symlink (victim.getFullPathName().toRawUTF8(), f.report().getFullPathName().toRawUTF8()), 0);

    EXPECT_TRUE (FpsProbe::writeReport (f.report(), "report\r\n"));
    EXPECT_EQ (victim.loadFileAsString(), "precious");
    EXPECT_FALSE (f.report().isSymbolicLink());
    EXPECT_EQ (f.report().loadFileAsString(), "report\r\n");

    struct stat info {};
    ASSERT_EQ (::stat (f.report().getFullPathName().toRawUTF8(), &info), 0);
    // The mask drops the file type bits; what remains must be read and write for the owner alone.
    EXPECT_EQ (info.st_mode & 0777, 0600u);

    // A folder of that name is someone's: it stays with its content, and no report is written.
    f.report().deleteFile();
    // A juce::File is only a path, so it can be named before its folder exists.
    const auto inner = f.report().getChildFile ("inner.txt");
    f.report().createDirectory();
    ASSERT_TRUE (inner.replaceWithText ("kept"));
    EXPECT_FALSE (FpsProbe::writeReport (f.report(), "again\r\n"));
    EXPECT_TRUE (f.report().isDirectory());
    EXPECT_EQ (inner.loadFileAsString(), "kept");
}

TEST (FpsProbe, AMarkerThatIsALinkDoesNotSwitchItOn)
{
    ProbeFolder f;
    const auto elsewhere = f.folder.getChildFile ("elsewhere");
    elsewhere.replaceWithText ("on");
    // The target exists and holds the same text as a real marker, so a check that followed the
    // link would switch the probe on.
    ASSERT_EQ (::symlink (elsewhere.getFullPathName().toRawUTF8(), f.marker().getFullPathName().toRawUTF8()), 0);

    FpsProbe probe (f.marker(), f.report(), [] { return 0.0; });
    probe.log ("vblank");
    EXPECT_FALSE (probe.isEnabled());
}

// Called from the message thread and the analyser's workers at once: no count is lost.
TEST (FpsProbe, CountsFromSeveralThreadsAtOnce)
{
    ProbeFolder f;
    f.marker().replaceWithText ("on");
    // Atomic because the workers may read the clock through the probe at the same time.
    std::atomic<double> nowMs { 0.0 };
    FpsProbe probe (f.marker(), f.report(), [&] { return nowMs.load(); });
    probe.log ("analyser tick"); // the first call decides and starts the clock

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([&] {
            for (int i = 0; i < 5000; ++i)
                probe.log ("analyser tick", 1.0);
        });
    // All workers must finish before the clock moves, or one of their calls could trigger the
    // report with part of the counts missing.
    for (auto& thread : threads)
        thread.join();

    nowMs = 16000.0;
    // The report now holds 1 + 4 * 5000 = 20001 analyser events, 1250.06 per second. The first had
    // no duration, so the average is 20000 / 20001, shown as 1.00 ms.
    probe.log ("editor tick");
    EXPECT_EQ (f.report().loadFileAsString(), "SORBEL fps probe, 16.0 s\r\n"
                                              "  analyser tick       1250.1 /s   avg 1.00 ms\r\n"
                                              "  editor tick         0.1 /s\r\n");
}
} // namespace
