#include "EditorPictures.h"
#include "HostedSorbel.h"

#include "host/EditorWindow.h"
#include "host/MessagePump.h"
#include "host/RealtimePlayer.h"
#include "host/ViewSettings.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

// The editor as a host opens it: the built SORBEL.vst3's editor (the plug-in's own window,
// embedded in the host's) in a window of the test host, with and without audio running on an
// audio thread of the host's, as in a session. The checks ask only what any editor of the plug-in
// must do (open, draw, close, leave the audio alone), not what it shows.
namespace
{
using namespace sorbel;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// The editor's window shown for a while, as a user would see it.
constexpr int settleMs = 400;
constexpr int drawTimeoutMs = 20000;

class HostedEditor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! host::hasDisplay())
            GTEST_SKIP() << "needs a display (scripts/test.sh starts a virtual one)";

        plugin = hosttest::loadSorbel (sampleRate, blockSize);
        ASSERT_NE (plugin, nullptr);
        input = hosttest::testSignal (sampleRate, blockSize * 200);
    }

    void TearDown() override
    {
        plugin.reset();
    }

    void prepare()
    {
        plugin->setNonRealtime (false);
        plugin->prepareToPlay (sampleRate, blockSize);
        host::runMessageLoopFor (100); // the latency news; with an editor open the queue never settles
    }

    // The editor is open, has a size a user can work with, and the plug-in drew into its window.
    static void expectOpenAndDrawn (const host::EditorWindow& window, const char* when)
    {
        ASSERT_TRUE (window.isOpen()) << when;
        auto* editor = window.getEditor();
        EXPECT_GE (editor->getWidth(), 200) << when;
        EXPECT_GE (editor->getHeight(), 150) << when;
        EXPECT_NE (editor->getPeer(), nullptr) << when;

        // On a loaded machine the plug-in's first paint can take seconds; past this it is broken.
        const auto picture = window.captureWhenDrawn (drawTimeoutMs, hosttest::drawnEditorColours);
        ASSERT_TRUE (picture.isValid()) << when;
        EXPECT_EQ (picture.getWidth(), editor->getWidth()) << when;
        EXPECT_GE (hosttest::distinctColours (picture), hosttest::drawnEditorColours) << when;
    }

    // The plug-in's block as the player runs it, noting any NaN, infinity or denormal that leaves.
    std::function<void (juce::AudioBuffer<float>&, juce::MidiBuffer&)> processAndCheck()
    {
        return [this] (juce::AudioBuffer<float>& b, juce::MidiBuffer& m)
        {
            plugin->processBlock (b, m);
            if (hosttest::findNonFiniteOrDenormal (b).channel >= 0)
                badSampleOut.store (true);
        };
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::AudioBuffer<float> input;
    std::atomic<bool> badSampleOut { false };
};

TEST_F (HostedEditor, OpensBeforePrepareToPlayAndStaysWhileAudioStarts)
{
    host::EditorWindow window (*plugin);
    host::runMessageLoopFor (settleMs);
    expectOpenAndDrawn (window, "before prepareToPlay");

    prepare();
    host::RealtimePlayer player (*plugin, input, sampleRate, blockSize, processAndCheck());
    player.start();
    host::runMessageLoopFor (settleMs);
    expectOpenAndDrawn (window, "with audio running");
    player.stop();

    EXPECT_GT (player.blocksPlayed(), 5);
    EXPECT_FALSE (badSampleOut.load());
    plugin->releaseResources();
}

TEST_F (HostedEditor, OpensAfterPrepareToPlayWithAudioRunning)
{
    prepare();
    host::RealtimePlayer player (*plugin, input, sampleRate, blockSize);
    player.start();

    {
        host::EditorWindow window (*plugin);
        host::runMessageLoopFor (settleMs);
        expectOpenAndDrawn (window, "after prepareToPlay");
    }

    player.stop();
    plugin->releaseResources();
}

TEST_F (HostedEditor, ClosesWhileAudioRunsAndTheAudioGoesOn)
{
    prepare();
    host::RealtimePlayer player (*plugin, input, sampleRate, blockSize, processAndCheck());
    player.start();

    {
        host::EditorWindow window (*plugin);
        host::runMessageLoopFor (settleMs);
        ASSERT_TRUE (window.isOpen());
    }

    EXPECT_EQ (plugin->getActiveEditor(), nullptr);
    const auto blocksAtClose = player.blocksPlayed();
    host::runMessageLoopFor (settleMs);
    const auto blocksAfter = player.blocksPlayed();
    player.stop();

    EXPECT_GT (blocksAfter - blocksAtClose, 5) << "the audio thread stalled after the editor closed";
    EXPECT_FALSE (badSampleOut.load());

    // A host opens the editor again later: it must come back as it was.
    host::EditorWindow again (*plugin);
    host::runMessageLoopFor (settleMs);
    expectOpenAndDrawn (again, "reopened after closing while audio ran");
    plugin->releaseResources();
}

// The pages of memory the calling thread touched for the first time so far.
long pagesFirstTouched()
{
    rusage usage {};
    getrusage (RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// JUCE's VST3 hosting asks hasEditor() before every opening by making an editor view and
// releasing it at once. That view must not build an editor in the plug-in: building and tearing
// one down for nothing doubled what a user waits for. Building an editor touches megabytes of
// memory its thread never touched before (components, images, tables), which is what this sees.
TEST_F (HostedEditor, AskingWhetherThereIsAnEditorBuildsNone)
{
    prepare();
    host::runMessageLoopFor (300);

    const auto beforeAsking = pagesFirstTouched();
    ASSERT_TRUE (plugin->hasEditor());
    const auto asking = pagesFirstTouched() - beforeAsking;

    // The opening is counted up to the editor's first picture, the event that ends it: what the
    // window's construction leaves to the loop's later turns (and a loaded machine leaves more)
    // is part of the opening too.
    const auto beforeOpening = pagesFirstTouched();
    host::EditorWindow window (*plugin);
    ASSERT_TRUE (window.isOpen());
    host::runMessageLoopFor (settleMs);
    expectOpenAndDrawn (window, "opened after hasEditor()");
    const auto opening = pagesFirstTouched() - beforeOpening;

    EXPECT_LT (asking * 20, opening) << "hasEditor() touched " << asking << " new pages, the opening " << opening
                                     << ": asking built an editor";
    plugin->releaseResources();
}

// Every fork() of this process, host and plug-in alike: the handler runs in the parent before
// the copy is made.
std::atomic<int> forksOfThisProcess { 0 };

// Counts the forks from before the plug-in is loaded: the module's GUI code learns about the
// desktop when its message thread starts and when its first editor builds the Desktop.
class HostedEditorForks : public HostedEditor
{
protected:
    void SetUp() override
    {
        static const bool registered = [] { return pthread_atfork ([] { ++forksOfThisProcess; }, nullptr, nullptr) == 0; }();
        ASSERT_TRUE (registered);
        forksAtStart = forksOfThisProcess.load();
        HostedEditor::SetUp();
    }

    int forksSinceStart() const { return forksOfThisProcess.load() - forksAtStart; }

    int forksAtStart = 0;
};

// A fork copies the whole host, and the copy-on-write faults that follow stall the audio thread
// for one block or more: loading the plug-in and opening its first editor while audio runs must
// start no child process.
TEST_F (HostedEditorForks, LoadingAndFirstOpenWhileAudioRunsStartNoChildProcess)
{
    prepare();
    host::RealtimePlayer player (*plugin, input, sampleRate, blockSize, processAndCheck());
    player.start();
    {
        host::EditorWindow window (*plugin);
        host::runMessageLoopFor (settleMs);
        expectOpenAndDrawn (window, "first open");
    }
    host::runMessageLoopFor (100);
    player.stop();
    plugin->releaseResources();

    EXPECT_EQ (forksSinceStart(), 0) << "loading the plug-in or opening its editor started a child process";
    EXPECT_FALSE (badSampleOut.load());
}

TEST_F (HostedEditor, OpeningAndClosingTwentyTimesWhileAudioRunsAllocatesNothingInAnyBlock)
{
    prepare();

    // Per-block counts land in memory taken before the audio starts; the audio thread only
    // writes into it.
    constexpr int capacity = 1 << 14;
    std::vector<std::size_t> counts (capacity, 0);
    std::atomic<int> written { 0 };

    host::RealtimePlayer player (*plugin, input, sampleRate, blockSize, [&] (juce::AudioBuffer<float>& b, juce::MidiBuffer& m)
    {
        test::ScopedAllocationCount counter;
        plugin->processBlock (b, m);
        const auto n = written.load (std::memory_order_relaxed);
        if (n < capacity)
        {
            counts[static_cast<size_t> (n)] = counter.count();
            written.store (n + 1, std::memory_order_release);
        }
    });
    player.start();

    constexpr int cycles = 20;
    constexpr double openWithoutAudioLimitMs = 5000.0;
    int cyclesWithAudioWhileOpen = 0;

    for (int cycle = 0; cycle < cycles; ++cycle)
    {
        const auto blocksAtOpen = player.blocksPlayed();
        {
            host::EditorWindow window (*plugin);
            ASSERT_TRUE (window.isOpen()) << "cycle " << cycle;
            host::runMessageLoopFor (120);

            // The audio thread must get on while the editor is open; on a loaded machine it may
            // not have had its turn yet, so the window stays open until it has (or long past any
            // scheduling delay: then the open editor holds it up).
            const auto end = juce::Time::getMillisecondCounterHiRes() + openWithoutAudioLimitMs;
            while (player.blocksPlayed() <= blocksAtOpen && juce::Time::getMillisecondCounterHiRes() < end)
                host::runMessageLoopFor (10);
            if (player.blocksPlayed() > blocksAtOpen)
                ++cyclesWithAudioWhileOpen;
        }

        host::runMessageLoopFor (30);
    }

    player.stop();
    plugin->releaseResources();

    // The first block after the first prepare finishes the processor's set-up (held to account
    // by the processor's own tests); from the second on nothing may allocate.
    const auto blocks = written.load (std::memory_order_acquire);
    std::size_t total = 0;
    std::string blocksThatAllocated;

    for (int n = 1; n < blocks; ++n)
        if (counts[static_cast<size_t> (n)] > 0)
        {
            total += counts[static_cast<size_t> (n)];
            if (blocksThatAllocated.size() < 200)
                blocksThatAllocated += " block " + std::to_string (n) + ": " + std::to_string (counts[static_cast<size_t> (n)]) + ";";
        }

    EXPECT_GT (blocks, cycles * 5);
    EXPECT_EQ (cyclesWithAudioWhileOpen, cycles) << "some editors opened and closed with no block processed meanwhile";
    EXPECT_EQ (total, 0u) << "of " << blocks << " blocks:" << blocksThatAllocated;
}

TEST_F (HostedEditor, TheImageViewShownWhileAudioRunsAllocatesNothingInAnyBlock)
{
    // The editor opens on the stereo image view: the processor publishes its snapshots and the
    // view's worker analyses and draws them while the audio thread runs.
    ASSERT_TRUE (host::storeViewSettings (*plugin, { {}, {}, {}, true }).wasOk());
    ASSERT_TRUE (host::readViewSettings (*plugin).imageView.value_or (false));
    prepare();

    constexpr int capacity = 1 << 12;
    std::vector<std::size_t> counts (capacity, 0);
    std::atomic<int> written { 0 };
    host::RealtimePlayer player (*plugin, input, sampleRate, blockSize, [&] (juce::AudioBuffer<float>& b, juce::MidiBuffer& m)
    {
        test::ScopedAllocationCount counter;
        plugin->processBlock (b, m);
        const auto n = written.load (std::memory_order_relaxed);
        if (n < capacity)
        {
            counts[static_cast<size_t> (n)] = counter.count();
            written.store (n + 1, std::memory_order_release);
        }
    });
    player.start();
    {
        host::EditorWindow window (*plugin);
        ASSERT_TRUE (window.isOpen());
        EXPECT_TRUE (window.waitUntilDrawn (drawTimeoutMs));
        host::runMessageLoopFor (2000);
    }
    player.stop();
    plugin->releaseResources();

    const auto blocks = written.load (std::memory_order_acquire);
    std::size_t total = 0;
    for (int n = 1; n < blocks; ++n)
        total += counts[static_cast<size_t> (n)];
    EXPECT_GT (blocks, 100);
    EXPECT_EQ (total, 0u) << "of " << blocks << " blocks";
}

TEST_F (HostedEditor, StoredZoomAndSkinReachThePluginThroughItsState)
{
    // The processor reads the values a host hands back in a state, limits them and saves them
    // again: a zoom beyond the largest comes back as the largest, so what is read back has been
    // through the plug-in rather than echoed by the host.
    ASSERT_TRUE (host::storeViewSettings (*plugin, { 1.5, 2, {}, {} }).wasOk());
    auto stored = host::readViewSettings (*plugin);
    ASSERT_TRUE (stored.zoom.has_value() && stored.skin.has_value());
    EXPECT_NEAR (*stored.zoom, 1.5, 1.0e-6);
    EXPECT_EQ (*stored.skin, 2);

    ASSERT_TRUE (host::storeViewSettings (*plugin, { 3.0, 9, {}, {} }).wasOk());
    stored = host::readViewSettings (*plugin);
    ASSERT_TRUE (stored.zoom.has_value() && stored.skin.has_value());
    EXPECT_NEAR (*stored.zoom, 2.0, 1.0e-6);
    EXPECT_EQ (*stored.skin, 5);
}
} // namespace
