#include "diagnostics/EventLog.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include <thread>

namespace
{
using namespace sorbel;

TEST (EventLog, LinesCarryTheTimeAndKeepTheNewest400)
{
    EventLog log;
    for (int i = 0; i < 450; ++i)
        log.append ("line " + juce::String (i));

    const auto lines = log.getLines();
    ASSERT_EQ (lines.size(), 400);
    EXPECT_TRUE (lines[0].endsWith (" line 50"));
    EXPECT_TRUE (lines[399].endsWith (" line 449"));

    for (const auto& line : lines)
    {
        // "HH:MM:SS " then the text, unchanged.
        ASSERT_GE (line.length(), 9);
        EXPECT_TRUE (juce::CharacterFunctions::isDigit (line[0]) && juce::CharacterFunctions::isDigit (line[1]));
        EXPECT_EQ (line[2], ':');
        EXPECT_EQ (line[5], ':');
        EXPECT_EQ (line[8], ' ');
    }

    EXPECT_TRUE (log.getText().endsWith ("line 449\n"));
}

TEST (EventLog, WritersOnManyThreadsLoseNoLine)
{
    EventLog log;
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back ([&log, t] { for (int i = 0; i < 50; ++i) log.append ("t" + juce::String (t)); });
    for (auto& w : writers)
        w.join();

    EXPECT_EQ (log.getLines().size(), 200);
}

TEST (EventLog, WhatAnyThreadAppendsReachesTheOneLogTheReportReads)
{
    // The processor writes from the host's threads, the support report reads on the message
    // thread: both must meet in one log, not in one per thread or per call.
    const auto marker = "from a host thread " + juce::String (juce::Random::getSystemRandom().nextInt64());
    EventLog* seenThere = nullptr;

    std::thread host ([&] { appendEventLog (marker); seenThere = &getEventLog(); });
    host.join();

    EXPECT_EQ (seenThere, &getEventLog());
    EXPECT_TRUE (getEventLog().getLines().strings.getLast().endsWith (marker));
    EXPECT_TRUE (getEventLog().getText().contains (marker));
}

TEST (DiagnosticTexts, UserNamesAndAddressesAreMasked)
{
    struct Case { const char* in; const char* out; };
    const Case cases[] = {
        { "/home/alice/Music/a.wav", "/home/***/Music/a.wav" },
        { "see /Users/bob\nand \\Users\\carol\\x", "see /Users/***\nand \\Users\\***\\x" },
        // A name with a blank goes whole; quotes and line ends end it.
        { "host /home/John Smith/bin/daw", "host /home/***/bin/daw" },
        { "path=\"/home/Mary Ann\" next", "path=\"/home/***\" next" },
        { "/Users/Sean O'Brien/Music", "/Users/***/Music" },
        { "C:\\Users\\Ann Marie Lee\\AppData\r\nnext", "C:\\Users\\***\\AppData\r\nnext" },
        { "/home/", "/home/" },
        { "mail me at jo.doe+x@example.com now", "mail me at [email] now" },
        { "a@b and @x.y and q@nodot", "a@b and @x.y and q@nodot" },
        { "x@y.z,u@v.w", "[email],[email]" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (anonymiseText (c.in), c.out) << c.in;
}

TEST (DiagnosticTexts, TheHomeFolderBecomesATilde)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();
    EXPECT_EQ (maskUserProfilePath (home + "/Music/x.wav"), "~/Music/x.wav");
    EXPECT_EQ (maskUserProfilePath ("/Users/dan/Music"), "/Users/***/Music");
}

// Where a user's name shows in a path on the systems the host may run on, with the home folder
// at "/home/al": a folder whose name only starts like the home folder's is someone else's.
TEST (DiagnosticTexts, NoUserNameSurvivesInAHostPathOrAText)
{
    struct HomeFolder
    {
        explicit HomeFolder (const char* path)
        {
            if (const char* old = std::getenv ("HOME"))
                previous = old;
            setenv ("HOME", path, 1);
        }
        ~HomeFolder() { setenv ("HOME", previous.toRawUTF8(), 1); }
        juce::String previous;
    } home ("/home/al");

    struct Case { const char* path; const char* masked; };
    const Case cases[] = {
        { "/home/al/bin/daw", "~/bin/daw" },
        { "/home/al", "~" },
        { "/home/alice/bin/daw", "/home/***/bin/daw" },
        { "/home//alice/bin/daw", "/home//***/bin/daw" },
        { "/media/alice/USB STICK/daw", "/media/***/USB STICK/daw" },
        { "/run/media/alice/disk/daw", "/run/media/***/disk/daw" },
        { "/srv/users/alice/daw", "/srv/users/***/daw" },
        { "/var/home/alice/daw", "/var/home/***/daw" },
        { "/Users/alice/Applications/daw", "/Users/***/Applications/daw" },
        { "/opt/daw/bin/daw", "/opt/daw/bin/daw" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (maskUserProfilePath (c.path), c.masked) << c.path;
        // The same path inside a report's text (where the home folder is not replaced).
        const auto inText = anonymiseText (juce::String ("Host: daw (") + c.path + ")\n");
        EXPECT_FALSE (inText.contains ("alice")) << inText;
        EXPECT_FALSE (inText.contains ("ice/")) << inText;
    }
}

TEST (DiagnosticTexts, PhaseAndEventNames)
{
    EXPECT_EQ (describeActivityFlags (0), "none");
    EXPECT_EQ (describeActivityFlags ((1 << 2) | (1 << 8)), "state save + knob gesture");
    EXPECT_EQ (describeActivityFlags (1), "");
    EXPECT_EQ (describeActivityPhase (4), "prepareToPlay");
    EXPECT_EQ (describeActivityPhase (9), "none");
    EXPECT_EQ (describeInputEventType (22), "scrollWheel");
    EXPECT_EQ (describeInputEventType (3), "type 3");
}
} // namespace
