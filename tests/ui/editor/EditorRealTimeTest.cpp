// The audio thread while a user works the whole editor: audio runs at real-time pace on a thread
// of its own while the message thread switches skins, zooms, opens menus, drags knobs and EQ
// nodes and opens and closes the editor twenty times. No block may allocate (the counter sees malloc and
// new) and none may use more CPU than its real-time budget.

#include "processor/MasteringChainProcessor.h"
#include "ui/editor/MasteringChainEditor.h"

#include "support/AllocationCounter.h"
#include "support/MessagePump.h"
#include "ui/style/UiTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <ctime>
#include <optional>
#include <pthread.h>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace
{
using namespace sorbel;
using sorbel::test::pumpMessagesFor;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr double budgetSeconds = blockSize / sampleRate;

double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) + static_cast<double> (t.tv_nsec) * 1.0e-9;
}

// The calling thread's page faults so far: a block that took long because it touched new or
// copied-on-write pages says so.
long threadPageFaults()
{
    rusage u {};
    getrusage (RUSAGE_THREAD, &u);
    return u.ru_minflt + u.ru_majflt;
}

// processBlock once per block period with a programme of noise and tones, noting for every block
// after the first what it allocated and the CPU time it took.
class AudioThread
{
public:
    explicit AudioThread (MasteringChainProcessor& p) : processor (p), buffer (2, blockSize), counts (capacity, 0), cpu (capacity, 0.0), faults (capacity, 0)
    {
        thread = std::thread ([this] { run(); });
    }

    ~AudioThread() { stop(); }

    void stop()
    {
        quit.store (true);
        if (thread.joinable())
            thread.join();
    }

    int blocks() const { return written.load (std::memory_order_acquire); }

    static constexpr int capacity = 1 << 15;
    MasteringChainProcessor& processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    std::vector<std::size_t> counts;
    std::vector<double> cpu;
    std::vector<long> faults;
    std::atomic<int> written { 0 };
    std::atomic<bool> quit { false };
    std::thread thread;

private:
    void run()
    {
        pthread_setname_np (pthread_self(), "test audio");
        juce::Random random (42);
        double phase = 0.0;
        auto next = std::chrono::steady_clock::now();
        while (! quit.load())
        {
            for (int i = 0; i < blockSize; ++i)
            {
                phase += 2.0 * juce::MathConstants<double>::pi * 220.0 / sampleRate;
                const auto tone = static_cast<float> (0.3 * std::sin (phase));
                buffer.setSample (0, i, tone + 0.1f * (random.nextFloat() - 0.5f));
                buffer.setSample (1, i, tone * 0.7f + 0.1f * (random.nextFloat() - 0.5f));
            }
            const auto faultsBefore = threadPageFaults();
            const auto cpuStart = threadCpuSeconds();
            std::size_t allocated = 0;
            {
                test::ScopedAllocationCount counter;
                processor.processBlock (buffer, midi);
                allocated = counter.count();
            }
            const auto n = written.load (std::memory_order_relaxed);
            if (n < capacity)
            {
                counts[static_cast<size_t> (n)] = allocated;
                cpu[static_cast<size_t> (n)] = threadCpuSeconds() - cpuStart;
                faults[static_cast<size_t> (n)] = threadPageFaults() - faultsBefore;
                written.store (n + 1, std::memory_order_release);
            }
            next += std::chrono::microseconds (static_cast<int> (budgetSeconds * 1.0e6));
            std::this_thread::sleep_until (next);
        }
    }
};

struct OpenEditor
{
    explicit OpenEditor (MasteringChainProcessor& p)
    {
        editor.reset (dynamic_cast<MasteringChainEditor*> (p.createEditor()));
        editor->setTopLeftPosition (20, 20);
        editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        editor->setVisible (true);
    }
    ~OpenEditor()
    {
        juce::PopupMenu::dismissAllActiveMenus();
        editor.reset();
    }
    std::unique_ptr<MasteringChainEditor> editor;
};

juce::Slider* firstRotaryKnob (juce::Component& c)
{
    for (auto* child : c.getChildren())
    {
        if (auto* s = dynamic_cast<juce::Slider*> (child); s != nullptr && s->isRotary() && s->isShowing())
            return s;
        if (auto* s = firstRotaryKnob (*child))
            return s;
    }
    return nullptr;
}

// Drags the node of the EQ's band 2 in the analyser up and to the right and back, as a user
// shapes the curve: each step moves the band's frequency and gain (two parameters the audio thread
// reads) and the analyser's curve and labels follow. The node is found where the analyser itself
// says it is, on the 0 dB line of whatever view the editor opened with.
void dragAnEqNode (MasteringChainEditor& editor)
{
    auto& analyser = editor.getAnalyser();
    const auto plot = analyser.getLocalBounds().toFloat().withTrimmedLeft (28.0f).withTrimmedRight (28.0f)
                          .withTrimmedTop (26.0f).withTrimmedBottom (22.0f);
    std::optional<juce::Point<float>> node;
    for (float x = plot.getX(); x < plot.getRight() && ! node; x += 1.0f)
        for (float y = plot.getY(); y < plot.getBottom() && ! node; y += 2.0f)
            if (analyser.findEqNodeAt ({ x, y }, 3.0f) == 2)
                node = juce::Point<float> { x, y };
    ASSERT_TRUE (node.has_value()) << "no node of band 2 in the analyser";

    test::MouseDriver mouse (editor);
    const auto start = editor.getLocalPoint (&analyser, *node);
    mouse.move (start);
    mouse.down (start);
    EXPECT_EQ (analyser.getActiveBand(), 2) << "the press did not take the node";
    const auto before = analyser.getNodeLabelText (2);
    for (int step = 1; step <= 30; ++step)
    {
        const auto travel = static_cast<float> (step <= 15 ? step : 30 - step);
        mouse.drag (start + juce::Point<float> (6.0f * travel, -4.0f * travel));
        pumpMessagesFor (10);
        if (step == 15)
        {
            EXPECT_NE (analyser.getNodeLabelText (2), before) << "the drag did not move the band";
        }
    }
    mouse.up (start);
}

// The user's session with the editor open: every skin, three zooms, the preset menu, a knob's
// menu-less drag and an EQ node dragged in the analyser, as a user makes them.
void workTheEditor (MasteringChainEditor& editor)
{
    for (int skin = 0; skin < 6; ++skin)
    {
        editor.applySkin (skin, true);
        pumpMessagesFor (60);
    }
    for (const double zoom : { 1.5, 2.0, 1.0 })
    {
        editor.setWindowScale (zoom);
        pumpMessagesFor (120);
    }
    editor.getPresets().showPresetMenu(); // a real pop-up window
    pumpMessagesFor (150);
    juce::PopupMenu::dismissAllActiveMenus();
    pumpMessagesFor (30);
    editor.getHeader().getSkinCombo().showPopup();
    pumpMessagesFor (150);
    juce::PopupMenu::dismissAllActiveMenus();
    pumpMessagesFor (30);

    if (auto* knob = firstRotaryKnob (editor))
    {
        test::MouseDriver mouse (editor);
        const auto centre = editor.getLocalPoint (knob, knob->getLocalBounds().toFloat().getCentre());
        mouse.move (centre);
        mouse.down (centre);
        for (int step = 1; step <= 20; ++step)
        {
            mouse.drag (centre + juce::Point<float> (0.0f, -3.0f * static_cast<float> (step % 10)));
            pumpMessagesFor (10);
        }
        mouse.up (centre);
    }
    dragAnEqNode (editor);
    pumpMessagesFor (60);
}

TEST (EditorRealTime, WorkingTheEditorAndOpeningItTwentyTimesLeavesEveryBlockWithoutAllocationAndInBudget)
{
    if (! test::hasDisplay())
        GTEST_SKIP() << "needs a display";

    // JUCE 7.0.5 on Linux forks a child (gsettings, for the desktop's theme) when it makes its
    // Desktop, which it does for the first window of the process: after a fork every page the
    // audio thread writes faults once (copy on write, with a TLB shoot-down on every core), and
    // the block in which that happens took 20 to 100 ms here. In a host the plug-in's module
    // makes its own Desktop at its first editor, so that one block is still lost there (a fault
    // of the platform layer, not of the editor's work); the test makes the Desktop before the
    // audio starts, so that what it measures is what the editor does.
    (void) juce::Desktop::getInstance();

    MasteringChainProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);
    AudioThread audio (processor);

    // The chain's own first blocks (its first touches of memory) before the editor opens; from
    // the editor's opening on, every block counts.
    sorbel::test::pumpUntil ([&] { return audio.blocks() >= 100; }, 10000);
    const int editorFrom = audio.blocks();

    {
        OpenEditor open (processor);
        pumpMessagesFor (300);
        workTheEditor (*open.editor);
    }
    for (int cycle = 0; cycle < 20; ++cycle)
    {
        OpenEditor open (processor);
        pumpMessagesFor (100);
        if (cycle % 5 == 0)
            workTheEditor (*open.editor);
    }
    pumpMessagesFor (100);
    audio.stop();
    processor.stopMainQueueProbe();

    const auto blocks = audio.blocks();
    std::size_t allocations = 0;
    int overBudget = 0, firstAllocating = -1;
    double worst = 0.0;
    // Before the editor, the first block after prepare finishes the processor's set-up (its own
    // tests hold it to account); from the second on nothing may allocate.
    for (int n = 1; n < blocks; ++n)
    {
        allocations += audio.counts[static_cast<size_t> (n)];
        if (audio.counts[static_cast<size_t> (n)] > 0 && firstAllocating < 0)
            firstAllocating = n;
    }
    for (int n = editorFrom; n < blocks; ++n)
    {
        worst = std::max (worst, audio.cpu[static_cast<size_t> (n)]);
        if (audio.cpu[static_cast<size_t> (n)] > budgetSeconds)
        {
            ++overBudget;
            std::printf ("block %d took %.3f ms of CPU, %ld page faults\n", n, audio.cpu[static_cast<size_t> (n)] * 1000.0,
                         audio.faults[static_cast<size_t> (n)]);
        }
    }
    EXPECT_GT (blocks - editorFrom, 300);
    EXPECT_EQ (allocations, 0u) << "of " << blocks << " blocks; first allocating block " << firstAllocating;
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    // Instrumented, every block costs several times its plain figure: the budget says nothing
    // there (the run is for the sanitizer's reports).
    overBudget = 0;
#endif
    EXPECT_EQ (overBudget, 0) << "blocks whose CPU time passed " << budgetSeconds * 1000.0 << " ms; worst " << worst * 1000.0 << " ms";
    std::printf ("%d blocks, worst block CPU %.3f ms of %.3f ms\n", blocks, worst * 1000.0, budgetSeconds * 1000.0);
}
} // namespace
