// The diagnostic log's two texts: the readable support report and the diagnostic data, line by
// line against the formats written out here, plus the log file and the manual.

#include "diagnostics/DiagnosticSeal.h"
#include "diagnostics/EventLog.h"
#include "diagnostics/Sha256.h"
#include "diagnostics/TestOnlySealKeys.h"
#include "processor/MasteringChainProcessor.h"
#include "ui/editor/DiagnosticLogFile.h"
#include "ui/editor/MasteringChainEditor.h"
#include "ui/editor/SupportReport.h"

#include "support/MessagePump.h"
#include "ui/editor/EditorWindowFixture.h"
#include "ui/style/UiTestSupport.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace
{
using namespace sorbel;

// Pushes a test programme into the processor's analysis feed: a tone and a little noise.
void feedProgramme (MasteringChainProcessor& processor, double seconds)
{
    // The sample position carries on over calls, so programme fed in small pieces forms one
    // unbroken tone instead of jumping in phase at each call.
    static long n = 0;
    juce::AudioBuffer<float> buffer (2, 480);
    juce::Random random (7);
    // A block of 480 samples at 48 kHz lasts 10 ms, hence 100 blocks a second: 0.02 s is 2 blocks.
    // At least one block is pushed even for a shorter time.
    for (int block = 0; block < juce::jmax (1, static_cast<int> (seconds * 100)); ++block)
    {
        for (int i = 0; i < 480; ++i, ++n)
        {
            const auto v = static_cast<float> (0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * n / 48000.0)
                                               + 0.02 * (random.nextFloat() * 2.0f - 1.0f));
            buffer.setSample (0, i, v);
            buffer.setSample (1, i, v);
        }
        // The same block goes to both inputs of the feed, 0 and 1, so neither is left without new
        // material.
        processor.getAnalyserFeed().push (0, buffer, 480, 48000.0, false);
        processor.getAnalyserFeed().push (1, buffer, 480, 48000.0, false);
    }
}

// Fixed, invented inputs, so that the report can be compared with literal text on any machine.
// Tests that need something else change a single field of a fresh copy.
sorbel::SupportReportInputs exampleInputs()
{
    SupportReportInputs in;
    // juce::Time counts months from 0, so 2 is March. The time is local, as is the time the report
    // prints, so the test does not depend on the machine's time zone.
    in.now = juce::Time (2026, 2, 9, 7, 5, 3); // 9 March 2026, 07:05:03 local
    in.wrapperType = "VST3";
    in.hostDescription = "Reaper";
    in.hostPath = "/opt/daw/bin/reaper";
    in.osName = "Linux";
    in.cpuModel = "Example CPU 3000";
    in.logicalCpus = 8;
    in.memoryMb = 16385; // 16 GiB as JUCE reports it (mebibytes plus 1)
    in.mainDisplay = "1920x1080";
    in.editorWidth = 1320;
    in.editorHeight = 832;
    in.zoom = 1.25;
    in.sampleRate = 44100.0;
    in.blockSize = 512;
    return in;
}

// Pins the wording, the column of the colons and the order of the lines. Since the inputs are
// fixed, a difference here means that the report's format has changed.
TEST (SupportReport, PrintsEveryLineInItsFormat)
{
    const auto lines = juce::StringArray::fromLines (buildSupportReport (exampleInputs()));
    // Stops before the lines are indexed. A report that is too short then gives one clear failure
    // instead of a row of comparisons with empty strings.
    ASSERT_GE (lines.size(), 10);
    EXPECT_EQ (lines[0], "=== SORBEL SUPPORT REPORT ===");
    EXPECT_EQ (lines[1], "Generated  : 2026-03-09 07:05:03 (local time)");
    EXPECT_EQ (lines[2], "Product    : SORBEL 1.0.7 (VST3)");
    EXPECT_EQ (lines[3], "Host       : Reaper");
    EXPECT_EQ (lines[4], "System     : Linux, Example CPU 3000 (8 cores), 16 GB RAM");
    EXPECT_EQ (lines[5], "Display    : 1920x1080, window 1320x832 at 125 %");
    EXPECT_EQ (lines[6], "Audio      : 44100 Hz, 512 samples per block");
    EXPECT_EQ (lines[7], "This report contains no personal information: no names, e-mail addresses,");
    EXPECT_TRUE (lines[8].startsWith ("or file paths.") && lines[8].endsWith ("The diagnostic data below is encrypted and can"));
    EXPECT_EQ (lines[9], "be read only by VELT Audio support.");
    EXPECT_TRUE (buildSupportReport (exampleInputs()).endsWith ("support.\n"));
}

// Each case changes one thing in the example inputs and checks the one line it shows up in, so a
// failure points at a single rule of the report.
TEST (SupportReport, HostFormatSystemAndRateCases)
{
    struct Case
    {
        const char* what;
        std::function<void (SupportReportInputs&)> change;
        int line;
        const char* expected;
    };

    // An empty or unknown host description falls back to the last part of the path, after either
    // kind of slash, with its last extension removed: my.daw.bin becomes my.daw, while .hidden
    // stays whole. Memory is divided by 1024 and rounded, so 7800 gives 7.6 and prints 8.
    const Case cases[] = {
        { "AAX build", [] (auto& in) { in.wrapperType = juce::AudioProcessor::getWrapperTypeDescription (juce::AudioProcessor::wrapperType_AAX); },
          2, "Product    : SORBEL 1.0.7 (AAX)" },
        { "unknown host by its file name", [] (auto& in) { in.hostDescription = "Unknown"; in.hostPath = "C:\\Hosts\\MyHost.exe"; },
          3, "Host       : MyHost" },
        { "lower-case unknown", [] (auto& in) { in.hostDescription = "an unknown host"; in.hostPath = "/usr/bin/my.daw.bin"; },
          3, "Host       : my.daw" },
        { "a leading dot is no extension", [] (auto& in) { in.hostDescription = ""; in.hostPath = "/opt/.hidden"; },
          3, "Host       : .hidden" },
        { "the maker's system name", [] (auto& in) { in.osName = "Mac OSX 14.2"; }, 4, "System     : macOS 14.2, Example CPU 3000 (8 cores), 16 GB RAM" },
        { "memory rounds", [] (auto& in) { in.memoryMb = 7800; }, 4, "System     : Linux, Example CPU 3000 (8 cores), 8 GB RAM" },
        { "no main display", [] (auto& in) { in.mainDisplay = "?"; in.zoom = 0.8; }, 5, "Display    : ?, window 1320x832 at 80 %" },
        { "rates in six digits", [] (auto& in) { in.sampleRate = 88200.0; in.blockSize = 64; }, 6, "Audio      : 88200 Hz, 64 samples per block" },
        { "a fractional rate", [] (auto& in) { in.sampleRate = 44099.5; }, 6, "Audio      : 44099.5 Hz, 512 samples per block" },
    };

    for (const auto& c : cases)
    {
        // A fresh copy for every case, so no change leaks into the next one.
        auto in = exampleInputs();
        c.change (in);
        EXPECT_EQ (juce::StringArray::fromLines (buildSupportReport (in))[c.line], c.expected) << c.what;
    }
}

// Builds the smallest folder tree that looks like an application bundle and checks the version
// first from the helper alone, then as part of the host line.
TEST (SupportReport, AHostInAnApplicationBundleGetsTheBundlesVersion)
{
    // Used only for its unique name. The test creates a folder there, so it also removes the
    // folder with its contents itself at the end.
    juce::TemporaryFile folder;
    const auto bundle = folder.getFile().getChildFile ("My Host.app");
    const auto exe = bundle.getChildFile ("Contents").getChildFile ("MacOS").getChildFile ("My Host");
    // create() makes the missing parent folders too, so this one call lays out the whole tree down
    // to the executable.
    ASSERT_TRUE (exe.create().wasOk());
    ASSERT_TRUE (bundle.getChildFile ("Contents").getChildFile ("Info.plist").replaceWithText (
        "<plist><dict><key>CFBundleShortVersionString</key><string>11.2.1</string></dict></plist>"));

    EXPECT_EQ (getHostVersion (exe.getFullPathName()), "11.2.1");
    // A path outside a bundle gives an empty version, and the host line then ends after the name,
    // as it does for the example host elsewhere in these tests.
    EXPECT_EQ (getHostVersion (folder.getFile().getChildFile ("plain").getFullPathName()), "");

    auto in = exampleInputs();
    in.hostPath = exe.getFullPathName();
    EXPECT_EQ (juce::StringArray::fromLines (buildSupportReport (in))[3], "Host       : Reaper  11.2.1");
    folder.getFile().deleteRecursively();
}

//==================================================================================================
std::int64_t localMs (int h, int m, int s)
{
    // Month 0 is January. The value is built from local time because the formatters print local
    // time, so the expected clock texts hold in any time zone.
    return juce::Time (2026, 0, 15, h, m, s).toMilliseconds();
}

TEST (DiagnosticData, ClocksAndOffsets)
{
    // Zero and negative times mean that nothing has been recorded yet, and they print as a dash,
    // not as a clock time of 1970.
    EXPECT_EQ (formatClock (0), "-");
    EXPECT_EQ (formatClock (-5), "-");
    EXPECT_EQ (formatClock (localMs (9, 5, 3)), "09:05:03");
    // The short form differs only in the hour, which loses its leading zero: 9:05:03, but still
    // 23:59:00.
    EXPECT_EQ (formatShortClock (localMs (9, 5, 3)), "9:05:03");
    EXPECT_EQ (formatShortClock (localMs (23, 59, 0)), "23:59:00");
    EXPECT_EQ (formatUtcOffset (0), "Z");
    EXPECT_EQ (formatUtcOffset (3600), "+01:00");
    // The sign is printed once, and hours and minutes are both taken from the absolute value:
    // -12600 s is 3 h 30 min west, not -3 with a negative remainder.
    EXPECT_EQ (formatUtcOffset (-(3 * 3600 + 30 * 60)), "-03:30");
    EXPECT_EQ (formatUtcOffset (5 * 3600 + 45 * 60), "+05:45");
}

// The ring holds the latest eight stalls while the count goes on growing, so the numbers and the
// order have to be worked out from the count alone.
TEST (DiagnosticData, StallsShowTheLastEightNumberedFromTheOldest)
{
    std::array<StallRecord, 8> ring {};
    // Stall k lives in slot (k - 1) mod 8; stalls 4..11 are in the ring after 11 stalls.
    for (int k = 4; k <= 11; ++k)
    {
        // Stall 4 is in slot 3, stall 8 in slot 7, stall 9 wraps round to slot 0 and stall 11 ends
        // in slot 2. The oldest one shown therefore sits in the middle of the array.
        auto& r = ring[static_cast<size_t> ((k - 1) % 8)];
        r.startTimeMs = localMs (10, 0, k);
        // Gives each stall its own length, so that a mixed-up slot shows: stall 4 lasts 4500 ms
        // and must print as 4.5 s.
        r.durationMs = k * 1000.0 + 500.0;
        r.phases = 1 << 2;
        r.lastPhase = 4;
        r.sinceBoundaryMs = 300.0;
    }
    auto& ongoing = ring[static_cast<size_t> ((11 - 1) % 8)];
    // Turns the newest record into one that is still running. The negative duration prints as
    // "ongoing", and the negative distance with phase 0 prints as "last finished: none".
    ongoing.durationMs = -1.0;
    ongoing.eventDispatchDepth = 1;
    ongoing.eventType = 0;
    ongoing.sinceBoundaryMs = -1.0;
    ongoing.lastPhase = 0;

    // The trailing line feed is trimmed first so that splitting gives no extra empty line, and the
    // count of 9 is the heading plus eight stalls.
    const auto lines = juce::StringArray::fromLines (formatStallLines (ring, 11).trimEnd());
    ASSERT_EQ (lines.size(), 9);
    EXPECT_EQ (lines[0], "Stalls over 2 s: 11  (last 8 shown)");
    // The activity names come from the same describing functions, so this test fixes the layout of
    // the line and leaves their wording free.
    EXPECT_EQ (lines[1], "   #4  4.5 s  at 10:00:04  during: " + sorbel::describeActivityFlags (1 << 2)
                             + "  last finished: " + sorbel::describeActivityPhase (4) + " (0.3 s before)");
    EXPECT_TRUE (lines[8].startsWith ("   #11  ongoing  at 10:00:11  during: "));
    EXPECT_TRUE (lines[8].contains (" + event dispatch(" + sorbel::describeInputEventType (0) + ")"));
    EXPECT_TRUE (lines[8].endsWith ("  last finished: none"));

    // The count decides, not the ring. With 0 only the heading is printed, although the slots
    // still hold records.
    EXPECT_EQ (formatStallLines (ring, 0), "Stalls over 2 s: 0\n");
    // Eight stalls all fit, so the note that only the last 8 are shown must not appear.
    EXPECT_EQ (juce::StringArray::fromLines (formatStallLines (ring, 8).trimEnd())[0], "Stalls over 2 s: 8");
}

// The list is cut to the last ten records before mismatches are counted, so both numbers in the
// heading speak of the lines that are printed.
TEST (DiagnosticData, ClickTargetsCountMismatchesAndShowTheLastTen)
{
    EXPECT_EQ (formatClickTargets ({}), "");

    std::vector<ClickRecord> records;
    for (int i = 0; i < 12; ++i)
        records.push_back ({ i, -i, "juce::TextButton", "juce::TextButton \"COPY\"" });
    // The receiver's class and the component at that point differ, which makes a mismatch. The
    // other records differ only by the component's name after the class, and that still counts as
    // a match.
    records.back() = { 5, 6, "EQPanel", "FFTMeterComponent" };

    const auto lines = juce::StringArray::fromLines (formatClickTargets (records).trimEnd());
    ASSERT_EQ (lines.size(), 11);
    EXPECT_EQ (lines[0], "Click targets  : 10 recent, 1 mismatched  (receiver differs from the component at that point)");
    // Of the records 0 to 11 the last ten begin at 2, which is why the first line shows (2,-2).
    EXPECT_EQ (lines[1], "     (2,-2)  received by: juce::TextButton   at that point: juce::TextButton \"COPY\"");
    EXPECT_EQ (lines[10], "  !! (5,6)  received by: EQPanel   at that point: FFTMeterComponent");

    // Without the mismatched record 11 are left, still enough for ten lines, and the heading
    // changes to its other ending.
    records.pop_back();
    EXPECT_TRUE (formatClickTargets (records).startsWith ("Click targets  : 10 recent, 0 mismatched  (all reached the intended component)\n"));
}

// Checks the ranking, the cut to twelve, the fallback for names and the column layout. Shares are
// paints of the component divided by the total of 100 passed in, so 22 paints print as 22.0 %.
TEST (DiagnosticData, RepaintedComponentsTopTwelve)
{
    std::vector<RepaintedComponent> components;
    // Paint counts rise from 10 to 23 with the index, so the most painted component is the last
    // one and the output has to reverse the order.
    for (int i = 0; i < 14; ++i)
        components.push_back ({ 10 + i, "child" + juce::String (i), { i, 2 * i, 30, 40 }, true });
    components.push_back ({ 0, "never", {}, true });
    components[13].present = false;                      // the most painted child is gone: it prints nothing
    // Names are padded to 26 columns but not cut, so this longer one runs straight into the size
    // that follows it.
    components[12].name = "a name longer than twenty-six characters";
    components[11].name = "N10EQPanelE";                   // a class name stands in for a missing name

    const auto lines = juce::StringArray::fromLines (formatRepaintedComponents (components, 100).trimEnd());
    // The twelve places go to the components 13 down to 2. Number 13 is no longer present and
    // prints nothing, and child1 does not move up to fill the gap.
    ASSERT_EQ (lines.size(), 12); // heading + 11 (the gone child took its place in the twelve)
    EXPECT_EQ (lines[0], "Repainted components (top 12, share of paints):");
    EXPECT_EQ (lines[1], "     22.0 %  a name longer than twenty-six characters30x40 @ 12,24");
    EXPECT_EQ (lines[2], "     21.0 %  N10EQPanelE               30x40 @ 11,22");
    EXPECT_EQ (lines[11], "     12.0 %  child2                    30x40 @ 2,4");
    // A total of 0 paints must be coped with too, and a component that was never painted stays out
    // of the list.
    EXPECT_FALSE (formatRepaintedComponents (components, 0).contains ("never"));
}

// The analyser's give-ups reach the report: handing the analysis back to the message thread while
// the worker is inside a frame longer than the hand-back's 250 ms time-out goes on without it, and
// the "barrier gave up" count of the diagnostic data's GPU hand-off line moves by one.
TEST (DiagnosticData, AFrameBoundaryThatStaysBusyMovesTheHandOffLinesGiveUpCount)
{
    if (! sorbel::test::hasDisplay())
        GTEST_SKIP() << "needs a display";

    MasteringChainProcessor processor;
    sorbel::test::EditorWindow window (processor);
    auto& analyser = window->getAnalyser();
    // The worker must have drawn at least one frame by itself. Until then a hand-back has nothing
    // to wait for, and the test could not reach the time-out.
    ASSERT_TRUE (sorbel::test::pumpUntil ([&] { return analyser.isWorkerAttached() && analyser.getWorkerFrameCount() > 0; }, 5000));

    // Builds the complete diagnostic data anew at each call and picks out one line by its start.
    // If the line is missing the result is empty, which the checks on its ending then report.
    const auto handOffLine = [&]
    {
        for (const auto& line : juce::StringArray::fromLines (buildDiagnosticData (*window.editor)))
            if (line.startsWith ("  GPU hand-off : "))
                return line;
        return juce::String();
    };
    // The starting count has to be 0, because the end of the test expects exactly 1.
    const auto before = handOffLine();
    ASSERT_TRUE (before.endsWith (", barrier gave up 0 x)")) << before;

    // Programme keeps arriving, so every pass of the worker draws a frame, and each takes 1 s.
    // After a frame is shown the next one starts within a pass: a hand-back then finds it busy.
    const juce::String busy ("analysis hand-back: frame boundary busy -> continued");
    // One second is four times the 250 ms time-out, so a hand-back that starts early in a frame is
    // sure to run out of patience before the frame ends.
    analyser.injectedFrameDelayMs = 1000.0;
    bool gaveUp = false;
    // Whether the worker is inside a frame at the right moment is a matter of timing, so several
    // tries are allowed. The loop ends at the first success, which keeps the count at 1.
    for (int attempt = 0; attempt < 6 && ! gaveUp; ++attempt)
    {
        const auto frames = analyser.getWorkerFrameCount();
        // Feeds programme on every check, so that the worker has something to draw, until a frame
        // has just been completed. The next frame is then about to begin.
        sorbel::test::pumpUntil ([&] { feedProgramme (processor, 0.02); return analyser.getWorkerFrameCount() > frames; }, 4000);
        feedProgramme (processor, 0.05);
        // Leaves the worker 150 ms to get into the next frame. Of its 1000 ms much more than 250
        // then remains when the hand-back is asked for.
        sorbel::test::pumpMessagesFor (150);
        analyser.setEngineChoice (2); // CPU: the message thread takes the analysis over
        // The newest event line tells whether this hand-back gave up, so it has to be read before
        // anything else is logged.
        gaveUp = getEventLog().getLines().strings.getLast().endsWith (busy);
        // Gives the analysis back, so that the worker draws again for the next try and the test
        // does not end with the engine pinned to CPU.
        analyser.setEngineChoice (0);
    }
    // Taken back before the checks, so that the worker is not held in slow frames while the window
    // closes.
    analyser.injectedFrameDelayMs = 0.0;
    ASSERT_TRUE (gaveUp) << "no hand-back found the worker inside its frame";

    const auto after = handOffLine();
    EXPECT_TRUE (after.endsWith (", barrier gave up 1 x)")) << after;
    // Everything before the count must be unchanged: a wait that was given up must not enter the
    // times on the same line.
    EXPECT_EQ (after.upToLastOccurrenceOf (", barrier", false, false), before.upToLastOccurrenceOf (", barrier", false, false));
}

//==================================================================================================
TEST (DiagnosticLogFile, LineEndsBecomeCrLfWithoutDoubling)
{
    // Only a line feed without a carriage return before it gains one. Text that already has CR LF
    // stays as it is, and a lone carriage return is not treated as a line end.
    const struct { const char* in; const char* out; } cases[] = {
        { "a\nb\n", "a\r\nb\r\n" },
        { "a\r\nb\r\n", "a\r\nb\r\n" },
        { "a\rb\n\n", "a\rb\r\n\r\n" },
        { "", "" },
        { "\n", "\r\n" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (toCrLfLineEnds (c.in), c.out) << c.in;
}

TEST (DiagnosticLogFile, TheOfferedNameIsTheLocalTimeOnTheDesktop)
{
    // The test's home has no desktop folder: the home folder stands in (the folder choice has its
    // own table in EditorFoldersTest).
    sorbel::test::clearTestHome();
    // Month 11 is December, counted from 0. The date and time are written without separators and
    // from the largest unit to the smallest, so the names sort by time.
    const auto file = defaultDiagnosticLogFile (juce::Time (2026, 11, 13, 21, 4, 9));
    EXPECT_EQ (file.getFileName(), "SORBEL_log_20261213-210409.txt");
    EXPECT_EQ (file.getParentDirectory(), sorbel::test::testHome());
}

// Checks the readable half as text, then opens the sealed half with the test key pair and checks
// that what was sealed had been anonymised as well.
TEST (DiagnosticLogFile, TheLogHoldsTheAnonymisedReportAndTheSealedAnonymisedData)
{
    // The invented home folder has a space in it, so the whole folder name must be replaced and
    // not just its first word.
    const juce::String report = "=== SORBEL SUPPORT REPORT ===\nHost       : /home/Jane Roe/bin/daw jane@example.com\n";
    const juce::String data = "=== SORBEL DIAGNOSTIC DATA ===\nHost           : x  (/home/Jane Roe/bin/daw)\nmail jane@example.com\n";

    const auto log = composeDiagnosticLog (report, data, sorbel::test::testOnlySealPublicKey);
    EXPECT_TRUE (log.startsWith ("=== SORBEL SUPPORT REPORT ===\nHost       : /home/***/bin/daw [email]\n"));
    EXPECT_TRUE (log.endsWith ("=== END ===\n"));
    // Only speaks for the readable part and the encoded block. The sealed text itself is compared
    // after decryption at the end.
    EXPECT_FALSE (log.contains ("Jane"));

    const auto divider = juce::String ("\n--- Diagnostic data (encrypted; readable only by VELT Audio support) ---\n");
    ASSERT_TRUE (log.contains (divider));
    const auto sealed = log.fromFirstOccurrenceOf (divider, false, false).upToLastOccurrenceOf ("=== END ===\n", false, false);

    // Open the block as support does (the seal's own tests check the format in detail).
    juce::MemoryOutputStream decoded;
    // The block is wrapped into lines, and the decoder wants one run of characters, so the line
    // feeds are taken out first.
    ASSERT_TRUE (juce::Base64::convertFromBase64 (decoded, sealed.removeCharacters ("\n")));
    const auto* b = static_cast<const std::uint8_t*> (decoded.getData());
    // Two bytes, high byte first, at offset 4 give the length of the RSA block, which starts at
    // offset 6.
    const auto rsaLength = (b[4] << 8) | b[5];
    juce::BigInteger value, d, n;
    // BigInteger reads its bytes with the lowest first, so this relies on the seal storing the RSA
    // block in that order.
    value.loadFromMemoryBlock (juce::MemoryBlock (b + 6, static_cast<size_t> (rsaLength)));
    const juce::String privateKey (sorbel::test::testOnlySealPrivateKey);
    // The key text holds two hexadecimal numbers with a comma between them: the private exponent
    // first, then the modulus.
    d.parseString (privateKey.upToFirstOccurrenceOf (",", false, false), 16);
    n.parseString (privateKey.fromFirstOccurrenceOf (",", false, false), 16);
    value.exponentModulo (d, n);
    auto plain = value.toMemoryBlock();
    // A BigInteger drops zero bytes at its high end, so the block can come out shorter than what
    // was sealed. Padding with zeros keeps the reads of key and nonce inside the block.
    plain.ensureSize (240, true);
    const auto* keyAndNonce = static_cast<const std::uint8_t*> (plain.getData());

    const auto at = 6 + static_cast<size_t> (rsaLength);
    // Four bytes, high byte first, right after the RSA block. The bytes 0, 0, 1, 44 would mean 256
    // + 44 = 300 bytes of payload.
    const auto payloadLength = (static_cast<size_t> (b[at]) << 24) | (static_cast<size_t> (b[at + 1]) << 16) | (static_cast<size_t> (b[at + 2]) << 8) | b[at + 3];
    juce::MemoryBlock payload (b + at + 4, payloadLength);
    // The first 32 bytes are the key and the nonce follows. Applying the same keystream a second
    // time undoes it, so sealing and opening share one function.
    sorbel::applyKeystream (static_cast<std::uint8_t*> (payload.getData()), payload.getSize(), keyAndNonce, keyAndNonce + 32);
    juce::MemoryInputStream compressed (payload, false);
    // The data was compressed before it was encrypted, so it is inflated last, and in the zlib
    // format, not the gzip one.
    juce::GZIPDecompressorInputStream inflater (&compressed, false, juce::GZIPDecompressorInputStream::zlibFormat);
    const auto opened = inflater.readEntireStreamAsString();

    EXPECT_EQ (opened, "=== SORBEL DIAGNOSTIC DATA ===\nHost           : x  (/home/***/bin/daw)\nmail [email]\n");

    // With a key that cannot be used the log is still complete: a note takes the place of the
    // block, and the unencrypted data is not written instead.
    EXPECT_TRUE (composeDiagnosticLog (report, data, "no key").contains (divider + "(seal unavailable: no key)\n=== END ===\n"));
}

struct ScratchFolder
{
    ScratchFolder() { folder.createDirectory(); }
    ~ScratchFolder()
    {
        ::chmod (folder.getFullPathName().toRawUTF8(), 0700);
        // The owner's rights are restored first, because entries cannot be removed from a folder
        // without write permission, whatever a test did to it.
        folder.deleteRecursively();
    }
    // The initialiser runs before the constructor's body, so the name is already there when the
    // folder is created.
    juce::File folder = juce::File::createTempFile ("sorbel-log");
};

TEST (DiagnosticLogFile, AWriteCutShortLeavesTheOldFileAndReportsFailure)
{
    ScratchFolder scratch;
    const auto target = scratch.folder.getChildFile ("SORBEL_log.txt");
    ASSERT_TRUE (target.replaceWithText ("old log"));

    // The ordinary case comes first: an existing file is replaced completely and its line ends are
    // converted. This shows that the later failure is due to the limit alone.
    EXPECT_TRUE (writeDiagnosticLog (target, "line one\nline two\n"));
    EXPECT_EQ (target.loadFileAsString(), "line one\r\nline two\r\n");

    // A file-size limit of 2 bytes cuts the write short (the signal it raises is ignored so that
    // the write fails instead).
    ASSERT_TRUE (target.replaceWithText ("old log"));
    rlimit saved {};
    ::getrlimit (RLIMIT_FSIZE, &saved);
    // The default action of this signal ends the process. When it is ignored, the write returns an
    // error that the function can report.
    auto* const previous = std::signal (SIGXFSZ, SIG_IGN);
    rlimit tiny = saved;
    // Only the soft limit is lowered. The hard limit stays, so an ordinary process can raise it
    // again afterwards.
    tiny.rlim_cur = 2;
    ::setrlimit (RLIMIT_FSIZE, &tiny);
    // The limit holds for the whole process, including anything the test framework writes, so both
    // settings are put back before the first check.
    const auto written = writeDiagnosticLog (target, "a log longer than two bytes\n");
    ::setrlimit (RLIMIT_FSIZE, &saved);
    std::signal (SIGXFSZ, previous);

    EXPECT_FALSE (written);
    EXPECT_EQ (target.loadFileAsString(), "old log");
    // The one visible entry is the target itself, so the attempt leaves no half-written file
    // beside it.
    EXPECT_EQ (scratch.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles), 1);
}

//==================================================================================================
struct ManualFolder
{
    ManualFolder() { folder.createDirectory(); }
    ~ManualFolder() { folder.deleteRecursively(); }
    juce::File folder = juce::File::createTempFile ("sorbel-manual");
    // The two places are searched in this order: the folder itself, then its Documents subfolder.
    juce::File first() const { return folder.getChildFile ("SORBEL User Manual.html"); }
    juce::File second() const { return folder.getChildFile ("Documents").getChildFile ("SORBEL User Manual.html"); }
};

// Plants a different thing at each of the two places and checks which one is opened, the exact
// arguments, the message and the event line. Nothing is really started.
TEST (UserManual, OpensTheFirstSafeCandidateWithAnArgumentVector)
{
    enum Plant { none, file, folderOfThatName, executable, link, writable };
    // The last number is the candidate that should open, with 0 for neither. Where the first is
    // refused and the second is a plain file, the search has to go on and not give up.
    const struct Case { const char* what; Plant first, second; int opened; } cases[] = {
        { "nothing installed", none, none, 0 },
        { "the first candidate", file, none, 1 },
        { "only the second", none, file, 2 },
        { "a folder named like the manual is passed over", folderOfThatName, file, 2 },
        { "an executable file is never opened", executable, none, 0 },
        { "a link is not followed", link, none, 0 },
        { "a file an ordinary user can change is not opened", writable, file, 2 },
    };

    for (const auto& c : cases)
    {
        ManualFolder m;
        const auto plant = [&] (Plant kind, const juce::File& target)
        {
            // Done for every kind, also for "none", so the Documents folder always exists and only
            // the file in it differs.
            target.getParentDirectory().createDirectory();
            switch (kind)
            {
                case none: break;
                case file: case writable: target.replaceWithText ("<html></html>"); break;
                case folderOfThatName: target.createDirectory(); break;
                case executable: target.replaceWithText ("#!/bin/sh\n"); ::chmod (target.getFullPathName().toRawUTF8(), 0755); break;
                // The link points to a real HTML file, so only its being a link can be the reason
                // for passing it over.
                case link: m.folder.getChildFile ("elsewhere.html").replaceWithText ("x");
                           m.folder.getChildFile ("elsewhere.html").createSymbolicLink (target, true); break;
            }
        };
        plant (c.first, m.first());
        plant (c.second, m.second());

        std::vector<juce::StringArray> launched;
        ManualOpening how;
        how.folder = m.folder;
        // Takes the place of starting a program: it keeps the arguments and reports success.
        how.launch = [&] (const juce::StringArray& args) { launched.push_back (args); return true; };
        // The question of who may write is answered by the table, because the scratch folder lies
        // in a temporary area that the built-in rule would refuse.
        how.isUserWritable = [&] (const juce::File& f) { return c.first == writable && f == m.first(); };

        // Given a value beforehand to tell the two outcomes apart: a manual that opens leaves it
        // alone, and a failure overwrites it.
        juce::String message = "earlier";
        const auto ok = openUserManual (message, how);

        if (c.opened == 0)
        {
            EXPECT_FALSE (ok) << c.what;
            EXPECT_TRUE (launched.empty()) << c.what;
            EXPECT_EQ (message, "Manual not found in " + m.folder.getFullPathName() + " - reinstall with Documents") << c.what;
            EXPECT_TRUE (getEventLog().getLines().strings.getLast().endsWith ("manual not found")) << c.what;
        }
        else
        {
            EXPECT_TRUE (ok) << c.what;
            ASSERT_EQ (launched.size(), 1u) << c.what;
            const auto expected = c.opened == 1 ? m.first() : m.second();
            // The file name contains spaces. As an element of its own in the argument list it
            // arrives whole, which a command line put together as text would not ensure.
            EXPECT_EQ (launched[0].joinIntoString ("|"), "xdg-open|" + expected.getFullPathName()) << c.what;
            EXPECT_EQ (launched[0].size(), 2) << c.what;
            EXPECT_EQ (message, "earlier") << c.what;
            EXPECT_TRUE (getEventLog().getLines().strings.getLast().endsWith ("manual opened")) << c.what;
        }
    }
}

TEST (UserManual, AManualThatFailsToOpenPassesToTheNextAndTheDefaultRuleRefusesAUserFolder)
{
    ManualFolder m;
    m.first().replaceWithText ("<html></html>");
    m.second().getParentDirectory().createDirectory();
    m.second().replaceWithText ("<html></html>");

    int calls = 0;
    ManualOpening how;
    how.folder = m.folder;
    // The first launch fails and the second succeeds, so the count of 2 shows that a failed start
    // leads on to the next candidate.
    how.launch = [&] (const juce::StringArray&) { return ++calls == 2; };
    how.isUserWritable = [] (const juce::File&) { return false; };
    juce::String message;
    EXPECT_TRUE (openUserManual (message, how));
    EXPECT_EQ (calls, 2);

    // With the built-in ownership rule, a manual below the temporary area (a folder everybody
    // may write) never opens, whoever runs the test, even from a subfolder of safe modes.
    ManualOpening strict;
    // The ownership callback is left unset on purpose, which selects the built-in rule. The launch
    // callback makes the test fail if it is reached at all.
    strict.folder = m.folder;
    strict.launch = [&] (const juce::StringArray&) { ADD_FAILURE() << "opened a manual from a user folder"; return true; };
    EXPECT_FALSE (openUserManual (message, strict));

    // The walk reaches every folder: only the top one is unsafe here.
    std::vector<juce::File> asked;
    ManualOpening walked;
    walked.folder = m.folder;
    walked.launch = [&] (const juce::StringArray&) { ADD_FAILURE() << "opened"; return true; };
    // Records each path it is asked about and objects only to the root. The refusal proves that
    // the walk goes all the way up, and the recorded parent folder shows that it does not skip the
    // steps between.
    walked.isUserWritable = [&] (const juce::File& f) { asked.push_back (f); return f == juce::File ("/"); };
    EXPECT_FALSE (openUserManual (message, walked));
    EXPECT_NE (std::find (asked.begin(), asked.end(), m.folder.getParentDirectory()), asked.end());
}
} // namespace
