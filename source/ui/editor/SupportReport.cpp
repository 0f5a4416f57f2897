/*
 * Builds the two plain texts of the diagnostic log, a short report the user can read and a long
 * block of figures. The short one is made in two steps: plain values are gathered from the editor,
 * the processor and JUCE, then formatted, so the wording can be produced without an editor. The
 * long one reads its sources directly and hands the stall, click and repaint parts to formatters
 * that take plain values. Both share the padding and host-version helpers. Nothing is kept between
 * calls, so each text shows the state at the moment it is built.
 */
#include "ui/editor/SupportReport.h"

#include "diagnostics/EventLog.h"
#include "diagnostics/Sha256.h"
#include "platform/RegularFile.h"
#include "processor/MasteringChainProcessor.h"
#include "processor/ParameterIds.h"
#include "ui/editor/MasteringChainEditor.h"
#include "ui/style/ThemeColours.h"

#include <algorithm>
#include <ctime>
#include <sstream>

namespace sorbel
{
namespace
{
// Pads but does not cut: a text longer than the width comes back whole, so a long component name
// pushes the rest of its own line to the right instead of losing letters.
juce::String padRight (juce::String text, int width)
{
    return text.paddedRight (' ', width);
}

juce::String d1 (double v) { return juce::String (v, 1); }
juce::String d2 (double v) { return juce::String (v, 2); }

// The last component of a path, either separator.
juce::String lastPathComponent (const juce::String& path)
{
    // An absent separator gives -1, so with neither kind present the cut is -1 and substring (0)
    // returns the whole text. With both kinds present the later one wins. A path that ends in a
    // separator gives an empty name.
    const auto cut = std::max (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\'));
    return path.substring (cut + 1);
}

// The size is in JUCE's logical units, so a scaled display reads smaller than its physical pixel
// count.
juce::String mainDisplayText()
{
    juce::String text = "?";
    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
        if (display.isMain)
            text = juce::String (display.totalArea.getWidth()) + "x" + juce::String (display.totalArea.getHeight());
    return text;
}

std::tm localTime (std::int64_t wallClockMs)
{
    // The division drops the milliseconds. localtime_r fills a struct of our own, whereas
    // localtime would share one static buffer that a call on another thread could overwrite.
    const auto seconds = static_cast<std::time_t> (wallClockMs / 1000);
    std::tm parts {};
    localtime_r (&seconds, &parts);
    return parts;
}
} // namespace

//==================================================================================================
juce::String formatGeneral (double value)
{
    // The default stream format drops trailing zeros and turns to an exponent for large values:
    // 44100.0 prints as 44100, 0.5 as 0.5 and 1234567.0 as 1.23457e+06.
    std::ostringstream out;
    out << value;
    return out.str();
}

juce::String describeHostName (const juce::String& hostDescription, const juce::String& hostPath)
{
    // An empty description, or one with "unknown" in it in any case, says nothing about the host,
    // so the file name of the executable stands in for it.
    if (hostDescription.isNotEmpty() && ! hostDescription.containsIgnoreCase ("unknown"))
        return hostDescription;

    const auto name = lastPathComponent (hostPath);
    const auto dot = name.lastIndexOfChar ('.');
    // No dot gives -1, and a dot at index 0 belongs to the name itself; both keep the whole name.
    // So "/opt/Host.bin" gives "Host", while ".host" stays as it is.
    return dot > 0 ? name.substring (0, dot) : name;
}

juce::String getHostVersion (const juce::String& path)
{
    // Walk up to the application bundle that holds the executable, if any.
    auto current = path;
    // The walk starts at the path itself, so a caller may pass a bundle as well as an executable
    // inside one. From "/Applications/Host.app/Contents/MacOS/Host" it climbs three levels and
    // stops at Host.app. The nearest bundle wins, so an .xpc nested in an .app answers for itself.
    // An empty, relative or missing path does not enter the loop.
    while (current.isNotEmpty() && juce::File::isAbsolutePath (current) && juce::File (current).exists())
    {
        const auto last = lastPathComponent (current);
        if (last.endsWithIgnoreCase (".app") || last.endsWithIgnoreCase (".xpc"))
            break;

        const auto parent = juce::File (current).getParentDirectory().getFullPathName();
        // The root directory is its own parent, so without this test a path outside any bundle
        // would keep the loop running forever.
        if (parent == current)
            break;
        current = parent;
    }

    // A bundle states its version in its property list; executables here carry no version
    // resource, so anything else has none.
    const auto last = lastPathComponent (current);
    // The loop also ends at the root or at a path that does not exist, so the suffix has to be
    // tested again before a property list is looked for.
    if (! (last.endsWithIgnoreCase (".app") || last.endsWithIgnoreCase (".xpc")))
        return {};

    const auto plistText = sorbel::readRegularTextFile (juce::File (current).getChildFile ("Contents").getChildFile ("Info.plist"),
                                                         1024 * 1024);
    if (! plistText.has_value())
        return {};

    const auto& text = *plistText;
    // The property list is searched as text, not parsed: the version is the first string element
    // after this key. A list in the binary form has no such tags and so gives an empty version.
    const auto key = text.indexOf ("<key>CFBundleShortVersionString</key>");
    if (key < 0)
        return {};

    const auto open = text.indexOf (key, "<string>");
    const auto close = text.indexOf (open, "</string>");
    // The 8 is the length of "<string>". With open at 100 and "11.0.1" as the value, close is 114
    // and substring (108, 114) returns "11.0.1". A missing opening or closing tag fails the test
    // and gives an empty string.
    return open >= 0 && close > open ? text.substring (open + 8, close).trim() : juce::String();
}

// Works from the gathered values alone, except that the host's version is read from disk here.
// Labels are padded to 11 columns so that the colons line up. The host's path goes in but only its
// name and version come out; the notice at the end promises that no file paths are printed, so any
// new field has to keep to that.
juce::String buildSupportReport (const SupportReportInputs& in)
{
    juce::String report;
    report << "=== SORBEL SUPPORT REPORT ===\n";
    report << padRight ("Generated", 11) << ": " << in.now.formatted ("%Y-%m-%d %H:%M:%S") << " (local time)\n";
    report << padRight ("Product", 11) << ": SORBEL " << SORBEL_VERSION_STRING << " (" << in.wrapperType << ")\n";

    const auto version = getHostVersion (in.hostPath);
    report << padRight ("Host", 11) << ": " << describeHostName (in.hostDescription, in.hostPath)
           << (version.isNotEmpty() ? "  " + version : juce::String()) << "\n";

    auto os = in.osName;
    // "Mac OSX" is seven characters long, so substring (7) keeps the space and the number: "Mac
    // OSX 10.14" becomes "macOS 10.14". Other names pass through unchanged.
    if (os.startsWith ("Mac OSX"))
        os = "macOS" + os.substring (7);
    // The memory is divided in floating point and rounded, which absorbs JUCE's extra megabyte:
    // 16385 / 1024 is about 16.001 and prints as 16 GB.
    report << padRight ("System", 11) << ": " << os << ", " << in.cpuModel << " (" << in.logicalCpus << " cores), "
           << juce::roundToInt (in.memoryMb / 1024.0) << " GB RAM\n";

    // The zoom is a factor, so 1.25 prints as 125 %.
    report << padRight ("Display", 11) << ": " << in.mainDisplay << ", window " << in.editorWidth << "x" << in.editorHeight
           << " at " << juce::roundToInt (in.zoom * 100.0) << " %\n";
    report << padRight ("Audio", 11) << ": " << formatGeneral (in.sampleRate) << " Hz, " << in.blockSize << " samples per block\n";

    report << "This report contains no personal information: no names, e-mail addresses,\n"
              "or file paths. The diagnostic data below is encrypted and can\n"
              "be read only by VELT Audio support.\n";
    return report;
}

// Needs a live editor, since the window size comes from it. The zoom is the scale stored in the
// processor's settings, not one worked out from the window.
SupportReportInputs gatherSupportReportInputs (MasteringChainEditor& editor)
{
    auto& processor = editor.getProcessor();
    SupportReportInputs in;
    in.now = juce::Time::getCurrentTime();
    in.wrapperType = juce::AudioProcessor::getWrapperTypeDescription (processor.wrapperType);
    in.hostDescription = juce::PluginHostType().getHostDescription();
    // This names the running process, not this plug-in's own binary. When a helper process hosts
    // the plug-in, it is the helper's path.
    in.hostPath = juce::File::getSpecialLocation (juce::File::hostApplicationPath).getFullPathName();
    in.osName = juce::SystemStats::getOperatingSystemName();
    in.cpuModel = juce::SystemStats::getCpuModel();
    in.logicalCpus = juce::SystemStats::getNumCpus();
    in.memoryMb = juce::SystemStats::getMemorySizeInMegabytes();
    in.mainDisplay = mainDisplayText();
    in.editorWidth = editor.getWidth();
    in.editorHeight = editor.getHeight();
    in.zoom = processor.getStoredUiSettings().uiZoomScale.load();
    in.sampleRate = processor.getSampleRate();
    in.blockSize = processor.getBlockSize();
    return in;
}

//==================================================================================================
juce::String formatClock (std::int64_t wallClockMs)
{
    // Without this test a counter still at 0 would print the local time of the epoch, which looks
    // like a real event.
    if (wallClockMs <= 0)
        return "-";

    const auto t = localTime (wallClockMs);
    char text[16];
    std::snprintf (text, sizeof (text), "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

juce::String formatShortClock (std::int64_t wallClockMs)
{
    // Only minutes and seconds are padded here, and there is no dash for zero: whatever comes in
    // is printed as a clock time.
    const auto t = localTime (wallClockMs);
    char text[16];
    std::snprintf (text, sizeof (text), "%d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

juce::String formatUtcOffset (int offsetSeconds)
{
    if (offsetSeconds == 0)
        return "Z";

    // The sign is printed separately, so the hours and minutes are taken from the absolute value.
    // 19800 gives 330 minutes and "+05:30"; -12600 gives 210 minutes and "-03:30". Dividing the
    // negative number itself would put a second minus sign into the text.
    const auto minutes = std::abs (offsetSeconds) / 60;
    char text[16];
    std::snprintf (text, sizeof (text), "%c%02d:%02d", offsetSeconds < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return text;
}

juce::String formatStallLines (const std::array<StallRecord, 8>& ring, int stallCount)
{
    // A negative count is treated as none, which leaves just the heading line with 0.
    const auto n = std::max (stallCount, 0);
    juce::String text = padRight ("Stalls over 2 s", 15) + ": " + juce::String (n);
    if (n > 8)
        text << "  (last " << 8 << " shown)";
    text << "\n";

    // Stalls are numbered from 1 and stall k lies in slot (k - 1) % 8, so a new one overwrites the
    // one eight before it. With a count of 10, k runs from 3 to 10 and reads slots 2 to 7, then 0
    // and 1, which is oldest first. Changing the ring's size means changing every 8 in this
    // function.
    const auto shown = std::min (n, 8);
    for (int k = n - shown + 1; k <= n; ++k)
    {
        const auto& stall = ring[static_cast<size_t> ((k - 1) % 8)];
        // A negative duration marks a stall that has not ended yet, so it prints as "ongoing"
        // instead of a length. A finished one is turned from milliseconds into seconds: 2500
        // prints as "2.5 s".
        text << "   #" << k << "  " << (stall.durationMs >= 0.0 ? d1 (stall.durationMs / 1000.0) + " s" : juce::String ("ongoing"))
             << "  at " << formatShortClock (stall.startTimeMs) << "  during: " << sorbel::describeActivityFlags (stall.phases);

        if (stall.eventDispatchDepth > 0)
            text << " + event dispatch(" << sorbel::describeInputEventType (stall.eventType) << ")";

        text << "  last finished: " << sorbel::describeActivityPhase (stall.lastPhase);
        // A negative value here means there is no time to give, and the bracket is left out.
        if (stall.sinceBoundaryMs >= 0.0)
            text << " (" << d1 (stall.sinceBoundaryMs / 1000.0) << " s before)";
        text << "\n";
    }

    return text;
}

juce::String formatClickTargets (const std::vector<ClickRecord>& oldestFirst)
{
    if (oldestFirst.empty())
        return {};

    // The newest ten are kept by skipping the front of the list: with 14 records, first is 4 and
    // the rows are 4 to 13. The empty list has already returned, so there is at least one row.
    const auto shown = std::min<size_t> (oldestFirst.size(), 10);
    const auto first = oldestFirst.size() - shown;

    const auto isMismatch = [] (const ClickRecord& r)
    {
        // The text for the point may carry a quoted label after the component's name, which the
        // receiver's text lacks. It is cut off before comparing, so receiver DlgButton matches
        // DlgButton "Save". Without the cut every labelled component would count as a mismatch.
        const auto quoted = r.atPoint.indexOf (" \"");
        return r.receiver != (quoted >= 0 ? r.atPoint.substring (0, quoted) : r.atPoint);
    };

    // Only the rows about to be shown are counted, so the number in the heading equals the number
    // of rows marked "!!".
    int mismatches = 0;
    for (auto i = first; i < oldestFirst.size(); ++i)
        mismatches += isMismatch (oldestFirst[i]) ? 1 : 0;

    juce::String text = padRight ("Click targets", 15) + ": " + juce::String (static_cast<int> (shown)) + " recent, "
                        + juce::String (mismatches) + " mismatched"
                        + (mismatches > 0 ? "  (receiver differs from the component at that point)" : "  (all reached the intended component)")
                        + "\n";

    for (auto i = first; i < oldestFirst.size(); ++i)
    {
        const auto& r = oldestFirst[i];
        text << "  " << (isMismatch (r) ? "!! " : "   ") << "(" << r.x << "," << r.y << ")  received by: " << r.receiver
             << "   at that point: " << r.atPoint << "\n";
    }

    return text;
}

juce::String formatRepaintedComponents (std::vector<RepaintedComponent> components, int paintSampleCounter)
{
    juce::String text = "Repainted components (top 12, share of paints):\n";

    // The list is taken by value, so it can be filtered and sorted here without touching the
    // caller's. Children that were not painted go first, which keeps them out of the twelve
    // places.
    components.erase (std::remove_if (components.begin(), components.end(), [] (const auto& c) { return c.count <= 0; }),
                      components.end());
    // A stable sort leaves components with equal counts in their child order, so the same figures
    // give the same text.
    std::stable_sort (components.begin(), components.end(), [] (const auto& a, const auto& b) { return a.count > b.count; });

    // Before the first counted paint the counter is 0; the floor of 1 keeps the division below
    // defined. A component with 30 paints out of 120 prints as 25.0 %.
    const auto samples = std::max (paintSampleCounter, 1);
    for (size_t i = 0; i < std::min<size_t> (components.size(), 12); ++i)
    {
        const auto& c = components[i];
        // Skipped only after the ranking, so a component that is gone still uses up one of the
        // twelve places and fewer rows appear.
        if (! c.present)
            continue;

        text << "    " << d1 (c.count * 100.0 / samples).paddedLeft (' ', 5) << " %  " << padRight (c.name, 26)
             << c.bounds.getWidth() << "x" << c.bounds.getHeight() << " @ " << c.bounds.getX() << "," << c.bounds.getY() << "\n";
    }

    return text;
}

//==================================================================================================
juce::String buildDiagnosticData (MasteringChainEditor& editor)
{
    auto& processor = editor.getProcessor();
    const auto& counters = processor.getDiagnostics();
    // Pads to 15 columns. The lines below that write their label by hand, such as the GPU ones,
    // are spaced to put their colon in the same column.
    const auto label = [] (const char* name) { return padRight (name, 15) + ": "; };

    juce::String text;
    text << "=== SORBEL DIAGNOSTIC DATA ===\n";

    const auto now = juce::Time::getCurrentTime();
    text << label ("Generated") << now.formatted ("%Y-%m-%d %H:%M:%S") << " (UTC" << formatUtcOffset (now.getUTCOffsetSeconds()) << ")\n";
    text << label ("Build") << __DATE__ << " " << __TIME__ << "\n";

    // The module that holds this code: the shared object itself inside the bundle.
    const auto module = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    juce::String hash = "unavailable";
    // The hash covers the module's file as it lies on disk. If it cannot be opened, the text stays
    // "unavailable" and the rest of the data is still built.
    if (juce::FileInputStream in (module); in.openedOk())
    {
        Sha256 sha;
        juce::HeapBlock<char> buffer (65536);
        for (;;)
        {
            // Reading in pieces of 64 KB keeps the whole binary out of memory; a result of 0 is
            // the end of the file.
            const auto got = in.read (buffer, 65536);
            if (got <= 0)
                break;
            sha.update (buffer, static_cast<size_t> (got));
        }
        const auto digest = sha.finish();
        // The first 8 bytes of the digest print as 16 hex digits; the group size of 0 leaves out
        // the spaces between them.
        hash = juce::String::toHexString (digest.data(), 8, 0);
    }
    text << label ("Binary") << hash << "  (" << module.getFileName() << ", " << juce::String (std::max<juce::int64> (module.getSize(), 0) / 1024)
         << " KB)\n";

    const auto engine = [&processor] (const char* id)
    {
        // A parameter that is not found counts as engine 1. A found value is a floating-point
        // number, cut to a whole one for printing.
        const auto* value = processor.getParameterValuePointer (id);
        return value != nullptr ? static_cast<int> (value->load()) : 1;
    };
    text << label ("Engines") << "comp " << engine (pid::engComp) << "  sat " << engine (pid::engSat) << "  eq " << engine (pid::engEq)
         << "  de " << engine (pid::engDe) << "  wide " << engine (pid::engWide) << "  lim " << engine (pid::engLim) << "\n";

    const auto hostPath = juce::File::getSpecialLocation (juce::File::hostApplicationPath).getFullPathName();
    const auto hostVersion = getHostVersion (hostPath);
    // This text prints the host's path as well, so it goes through the masking of the user's
    // profile folder first.
    text << label ("Host") << juce::PluginHostType().getHostDescription() << "  (" << sorbel::maskUserProfilePath (hostPath) << ")"
         << "  version " << (hostVersion.isNotEmpty() ? hostVersion : juce::String ("unknown")) << "\n";

    // Audio Units may run in a separate system process, and then the path names that service
    // instead of the application the user sees. The versions of the usual hosts found on disk are
    // listed as a hint to which one it was.
    if (hostPath.containsIgnoreCase ("AUHostingService") || hostPath.endsWithIgnoreCase (".xpc"))
        for (const auto* bundle : { "/Applications/Logic Pro.app", "/Applications/MainStage.app", "/Applications/GarageBand.app",
                                    "/Applications/Final Cut Pro.app" })
            if (const auto version = getHostVersion (bundle); juce::File (bundle).exists() && version.isNotEmpty())
                text << "  " << juce::File (bundle).getFileNameWithoutExtension() << " installed: " << version
                     << "  (on disk; may differ from the running version)\n";

    text << label ("OS") << juce::SystemStats::getOperatingSystemName() << "  " << juce::SystemStats::getDeviceDescription() << "\n";
    text << label ("CPU") << juce::SystemStats::getCpuModel() << "  x" << juce::SystemStats::getNumCpus() << "  RAM "
         << juce::SystemStats::getMemorySizeInMegabytes() << " MB\n";
    text << label ("Editor") << editor.getWidth() << "x" << editor.getHeight() << "  zoom " << d2 (processor.getStoredUiSettings().uiZoomScale.load())
         << "  skin " << editor.getSkinIndex() << (editor.isFullScreenShown() ? "  FULLSCREEN" : "") << "\n";

    int displayNumber = 0;
    // The spaces after the number bring the colon into the label column for display numbers of one
    // digit.
    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
        text << "Display " << displayNumber++ << "      : " << display.totalArea.getWidth() << "x" << display.totalArea.getHeight()
             << "  scale " << d1 (display.scale) << (display.isMain ? "  (main)" : "") << "\n";

    text << "\n--- Audio ---\n";
    text << label ("Format") << "SR " << formatGeneral (processor.getSampleRate()) << " Hz, block " << processor.getBlockSize()
         << ", latency " << processor.getLatencySamples() << " samples\n";
    // Each counter is loaded by itself, so figures on one line may come from slightly different
    // moments when audio is running.
    text << label ("Process time") << "worst " << d2 (counters.worstBlockMs.load()) << " ms of " << d2 (counters.blockBudgetMs.load())
         << " ms budget, over budget " << counters.overrunCount.load() << " x (last " << formatClock (counters.lastOverrunTime.load()) << ")\n";
    text << label ("Delivery lag") << counters.lateBlockCount.load() << " x audio arrived more than " << formatGeneral (counters.lateToleranceMs.load())
         << " ms behind real time (worst " << d1 (counters.worstLateMs.load()) << " ms, last " << formatClock (counters.lastLateTime.load())
         << "), " << counters.gapCount.load() << " idle periods over 1 s\n";
    text << label ("EQ helper") << processor.getEqHelperStolenCount() << " jobs taken back by the audio thread\n";
    text << label ("Output overs") << processor.getMeters().output.oversCount.load() << " since load, worst "
         << d2 (processor.getMeters().output.worstOverDb.load()) << " dBFS\n";
    text << processor.buildTransportReport();

    text << "\n--- User interface ---\n";
    const auto& stats = editor.getRepaintStatistics();
    text << label ("Repaint") << d1 (stats.paintsPerSecond) << " /s, subtree " << d2 (stats.paintTimeAvgMs) << " ms (worst "
         << d1 (stats.paintTimeWorstMs) << "), area " << d1 (stats.touchedTileShare) << " % of window\n";
    text << label ("Backdrop cache") << 0 << " rebuilds / " << stats.paintSampleCounter << " paints\n";

    auto& gauges = editor.getGaugeService();
    text << label ("Gauges") << (gauges.isActive() ? "own thread" : "message thread") << ", GPU layers " << gauges.countGpuAttached() << "/"
         << gauges.getGaugeCount() << " now, peak " << gauges.peakGpuAttached << ", frames " << editor.getMeter (2).getFramesPresented()
         << " presented / " << editor.getMeter (2).getFramesDrawn() << " drawn\n";

    const auto& content = editor.getContent();
    text << label ("Last clip") << stats.lastClipBounds.getX() << " " << stats.lastClipBounds.getY() << " " << stats.lastClipBounds.getWidth()
         << " " << stats.lastClipBounds.getHeight() << "  window " << content.getWidth() << "x" << content.getHeight() << "  bounding box "
         << d1 (stats.clipAreaShare) << " %\n";

    std::vector<RepaintedComponent> repainted;
    for (size_t i = 0; i < stats.childPaints.size(); ++i)
    {
        RepaintedComponent entry;
        entry.count = stats.childPaints[i];
        // The paint counts are kept by child index, so an index past the current number of
        // children belongs to a component since removed. Its entry stays in the list, marked as
        // not present.
        const auto* child = static_cast<int> (i) < content.getNumChildComponents() ? content.getChildComponent (static_cast<int> (i)) : nullptr;
        entry.present = child != nullptr;
        if (child != nullptr)
        {
            // A component without a name is listed by its dynamic type. The spelling of that name
            // is up to the compiler and may be mangled.
            entry.name = child->getName().isNotEmpty() ? child->getName() : juce::String (typeid (*child).name());
            entry.bounds = child->getBounds();
        }
        repainted.push_back (entry);
    }
    text << formatRepaintedComponents (std::move (repainted), stats.paintSampleCounter);

    // These are plain counts of repaints, not shares; the total to compare them with closes the
    // line.
    text << label ("Touched") << "fft " << stats.regionPaints[RepaintStatistics::analyserRegion] << "  corr "
         << stats.regionPaints[RepaintStatistics::imageViewRegion] << "  match " << stats.regionPaints[RepaintStatistics::loudnessRegion]
         << "  panels " << stats.regionPaints[RepaintStatistics::unitsRegion] << "  (of " << stats.paintSampleCounter << " repaints)\n";

    const auto& saves = processor.getStateSaveStats();
    text << label ("Session save") << saves.saveCount.load() << " x (message thread " << saves.messageThreadSaves.load() << ", editor open "
         << saves.editorOpenSaves.load() << "), worst " << d1 (saves.worstSaveMs.load()) << " ms, last " << d1 (saves.lastSaveMs.load()) << " ms\n";
    text << "  worst breakdown: tree " << d1 (saves.worstTreeMs.load()) << " / snapshot " << d1 (saves.worstSnapshotMs.load()) << " / history "
         << d1 (saves.worstHistoryMs.load()) << " / xml " << d1 (saves.worstXmlMs.load()) << " ms, "
         << juce::String (static_cast<juce::int64> (saves.worstBytes.load() / 1024)) << " KB, " << saves.worstHistoryEntries.load() << " undo steps\n";

    text << label ("Main-queue lag") << "worst " << d1 (counters.queueLagWorstMs.load()) << " ms, last " << d1 (counters.queueLagLastMs.load())
         << " ms (" << counters.queuePingCount.load() << " probes)\n";
    text << label ("UI tick gap") << "worst " << d1 (editor.getWorstTickGapMs()) << " ms\n";
    text << formatStallLines (counters.stallRing, counters.stallCount.load());

    const auto& analyserCounters = counters.analyser;
    text << label ("Editor close") << "worst " << d1 (counters.editorCloseWorstMs.load()) << " ms, last " << d1 (counters.editorCloseLastMs.load())
         << " ms" << (analyserCounters.gpuAttachedAtClose.load() ? "  (GPU layer still attached at the last close)" : "") << "\n";
    text << "  GPU hand-off : worst " << d1 (analyserCounters.gpuHandOffWorstMs.load()) << " ms, last " << d1 (analyserCounters.gpuHandOffLastMs.load())
         << " ms  (lock wait worst " << d1 (analyserCounters.renderLockWaitWorstMs.load()) << " / last " << d1 (analyserCounters.renderLockWaitLastMs.load())
         << ", gpu wait worst " << d1 (analyserCounters.gpuWaitWorstMs.load()) << " / last " << d1 (analyserCounters.gpuWaitLastMs.load())
         << ", barrier gave up " << analyserCounters.frameBoundaryBusyCount.load() << " x)\n";
    text << "  GPU detach   : worst " << d1 (analyserCounters.gpuReleaseWorstMs.load()) << " ms, last " << d1 (analyserCounters.gpuReleaseLastMs.load())
         << " ms, attach " << analyserCounters.gpuAttachCount.load() << " / detach " << analyserCounters.gpuDetachCount.load() << "\n";
    text << label ("Editor build") << "worst " << d1 (counters.editorBuildWorstMs.load()) << " ms, last " << d1 (counters.editorBuildLastMs.load())
         << " ms (" << counters.editorBuildCount.load() << " x)\n";

    // Adds nothing when no click was recorded, since the formatter then returns an empty text
    // without a heading.
    text << formatClickTargets (editor.getClickRecords());
    text << "\n";

    text << "\n--- Analyser ---\n" << editor.getAnalyser().appendDiagnostics();

    const auto fileEvents = editor.getFileEvents();
    // The heading is written only when there are entries, unlike the events section below, whose
    // heading is always there.
    if (! fileEvents.isEmpty())
    {
        text << "\n--- File events (most recent last) ---\n";
        for (const auto& entry : fileEvents)
            text << "  " << entry << "\n";
    }

    text << "\n--- Events (most recent last) ---\n";
    for (const auto& line : getEventLog().getLines())
        text << line << "\n";

    text << "=== END OF DATA ===\n";
    return text;
}
} // namespace sorbel
