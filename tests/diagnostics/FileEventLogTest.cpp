// The file-event log: the line a failed load leaves, and its bound of 40 lines.

#include "diagnostics/FileEventLog.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace sorbel;

namespace
{
juce::File scratchFolder()
{
    auto folder = sorbel::test::testHome().getChildFile ("file-events");
    folder.createDirectory();
    return folder;
}
} // namespace

TEST (FileEventLog, LinesNameTheFileItsPresenceSizeAndDetail)
{
    const auto present = scratchFolder().getChildFile ("Warm Tape.sorbelpreset");
    ASSERT_TRUE (present.replaceWithText ("0123456789"));
    const auto missing = scratchFolder().getChildFile ("Gone.sorbelgroup");
    const juce::Time when (2026, 11, 13, 9, 5, 7);

    struct Case
    {
        juce::File file;
        const char* detail;
        juce::String expected;
    };
    const Case cases[] = {
        { present, "not XML", "09:05:07  preset load FAILED  name=\"Warm Tape.sorbelpreset\"  exists=y  bytes=10  not XML" },
        { missing, "not found", "09:05:07  preset load FAILED  name=\"Gone.sorbelgroup\"  exists=n  bytes=0  not found" },
        { present, "", "09:05:07  preset load FAILED  name=\"Warm Tape.sorbelpreset\"  exists=y  bytes=10" },
        // A folder is no file: it exists, but as nothing a load could read.
        { scratchFolder(), "", "09:05:07  preset load FAILED  name=\"file-events\"  exists=n  bytes=0" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (FileEventLog::formatLine (when, "preset load FAILED", c.file, c.detail), c.expected);

    // No folder of the path is ever written, whichever separator it uses.
    const auto line = FileEventLog::formatLine (when, "x", present, {});
    EXPECT_FALSE (line.contains (scratchFolder().getFullPathName()));
}

TEST (FileEventLog, KeepsTheLatestFortyLinesOldestFirst)
{
    FileEventLog log;
    const auto file = scratchFolder().getChildFile ("none.sorbelpreset");
    for (int i = 1; i <= 41; ++i)
        log.append ("event " + juce::String (i), file, {});

    const auto lines = log.getLines();
    ASSERT_EQ (lines.size(), 40);
    EXPECT_TRUE (lines[0].contains ("  event 2  ")) << lines[0];
    EXPECT_TRUE (lines[39].contains ("  event 41  ")) << lines[39];
}
