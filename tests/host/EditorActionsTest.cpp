// What a user does in the editor of the built SORBEL.vst3, heard at its output: clicks go to the
// plug-in's own window through the X server (the host's window embeds it), audio runs through the
// plug-in in real time, and the test measures what comes out against what the clicked control
// must do to the sound (a model written here), not only the parameter the click moved.

#include "EditorPictures.h"
#include "HostedSorbel.h"

#include "host/EditorWindow.h"
#include "host/MessagePump.h"
#include "host/ParameterAccess.h"
#include "host/RealtimePlayer.h"
#include "host/ViewSettings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

namespace
{
using namespace sorbel;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// Where the controls are, in the editor's design pixels at zoom 1.0 (the editor's layout).
const juce::Point<int> monitorMono { 621, 819 }, monitorSide { 664, 819 }, monitorStereo { 531, 819 };
const juce::Point<int> unityButton { 513, 20 }, undoButton { 1097, 20 };
const juce::Point<int> slotA { 739, 20 }, slotB { 769, 20 };

// Sums of squares of the output and input, per window, kept by the audio thread and read by the
// test after a fresh start.
struct OutputSums
{
    std::atomic<bool> restart { true };
    std::atomic<double> left { 0 }, right { 0 }, difference { 0 }, input { 0 };
    std::atomic<int> samples { 0 };

    void add (const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out)
    {
        double l = 0, r = 0, d = 0, i = 0;
        for (int n = 0; n < out.getNumSamples(); ++n)
        {
            const double a = out.getSample (0, n), b = out.getSample (1, n);
            l += a * a;
            r += b * b;
            d += (a - b) * (a - b);
            const double x = 0.5 * (in.getSample (0, n) + in.getSample (1, n));
            i += x * x;
        }
        if (restart.exchange (false))
        {
            left = 0; right = 0; difference = 0; input = 0; samples = 0;
        }
        left = left + l; right = right + r; difference = difference + d; input = input + i;
        samples += out.getNumSamples();
    }

    static double db (double sum, int n) { return 10.0 * std::log10 (std::max (sum / std::max (n, 1), 1.0e-20)); }
    double leftDb() const { return db (left, samples); }
    double rightDb() const { return db (right, samples); }
    double differenceDb() const { return db (difference, samples); }
    double inputDb() const { return db (input, samples); }
};

// A stereo programme whose channels differ: a 220 Hz tone on both, a 1.5 kHz tone on the left
// only, at -20 dBFS each (less by `quieterDb`). `mono` gives both channels the same signal.
juce::AudioBuffer<float> programme (bool mono, float quieterDb = 0.0f)
{
    const auto level = 0.1f * juce::Decibels::decibelsToGain (-quieterDb);
    juce::AudioBuffer<float> b (2, 4 * 48000);
    for (int n = 0; n < b.getNumSamples(); ++n)
    {
        const auto t = n / sampleRate;
        const auto common = level * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t));
        const auto leftOnly = level * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * 1500.0 * t));
        b.setSample (0, n, common + leftOnly);
        b.setSample (1, n, mono ? common + leftOnly : common);
    }
    return b;
}

class HostedEditorActions : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! host::hasDisplay())
            GTEST_SKIP() << "needs a display (scripts/test.sh starts a virtual one)";
        plugin = hosttest::loadSorbel (sampleRate, blockSize);
        ASSERT_NE (plugin, nullptr);
        ASSERT_TRUE (host::storeViewSettings (*plugin, { 1.0, 0, {}, {} }).wasOk());
    }

    void TearDown() override
    {
        window.reset();
        if (player != nullptr)
            player->stop();
        player.reset();
        if (plugin != nullptr)
            plugin->releaseResources();
        plugin.reset();
    }

    // Plays the input through the plug-in with the editor open at its design size.
    void start (bool monoInput, float quieterDb = 0.0f)
    {
        input = programme (monoInput, quieterDb);
        plugin->setNonRealtime (false);
        plugin->prepareToPlay (sampleRate, blockSize);
        host::runMessageLoopFor (100);
        player = std::make_unique<host::RealtimePlayer> (*plugin, input, sampleRate, blockSize,
            [this] (juce::AudioBuffer<float>& b, juce::MidiBuffer& m)
            {
                scratch.makeCopyOf (b, true);
                plugin->processBlock (b, m);
                sums.add (scratch, b);
            });
        scratch.setSize (2, blockSize);
        player->start();
        window = std::make_unique<host::EditorWindow> (*plugin);
        ASSERT_TRUE (window->isOpen());
        ASSERT_TRUE (window->waitUntilDrawn (20000));
        if (window->getEditor()->getWidth() != hosttest::designWidth)
            GTEST_SKIP() << "the display does not hold the design size";
        host::runMessageLoopFor (1500); // the chain's start and the limiter's first release
    }

    // The output over a fresh window of the given length.
    void listen (int ms)
    {
        sums.restart = true;
        host::runMessageLoopFor (ms);
    }

    float parameterValue (const char* name)
    {
        auto* p = host::findParameter (*plugin, name);
        return p != nullptr ? p->getValue() : -1.0f;
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::AudioBuffer<float> input, scratch;
    std::unique_ptr<host::RealtimePlayer> player;
    std::unique_ptr<host::EditorWindow> window;
    OutputSums sums;
};

TEST_F (HostedEditorActions, MonoMonitoringClickedInTheEditorSendsTheSameSignalToBothOutputs)
{
    start (false);
    listen (600);
    const auto stereoDifference = sums.differenceDb();
    const auto stereoLeft = sums.leftDb();
    EXPECT_GT (stereoDifference, stereoLeft - 12.0) << "the programme's channels should differ";

    const auto before = parameterValue ("Monitor");
    ASSERT_TRUE (window->click (monitorMono));
    host::runMessageLoopFor (400); // the monitoring's fade in
    EXPECT_NE (parameterValue ("Monitor"), before) << "the click did not reach the parameter";
    listen (600);
    // Both outputs carry (L + R) / 2: their difference is gone, the level stays.
    EXPECT_LT (sums.differenceDb(), stereoLeft - 80.0);
    EXPECT_GT (sums.leftDb(), stereoLeft - 9.0);

    // STEREO gives the channels back.
    ASSERT_TRUE (window->click (monitorStereo));
    host::runMessageLoopFor (400);
    listen (600);
    EXPECT_NEAR (sums.differenceDb(), stereoDifference, 1.0);
}

TEST_F (HostedEditorActions, SideMonitoringClickedInTheEditorSilencesAMonoProgramme)
{
    start (true);
    listen (600);
    const auto level = sums.leftDb();
    EXPECT_GT (level, -40.0);

    ASSERT_TRUE (window->click (monitorSide));
    host::runMessageLoopFor (400);
    listen (600);
    // (L - R) / 2 of identical channels is silence on both outputs.
    EXPECT_LT (sums.leftDb(), level - 80.0);
    EXPECT_LT (sums.rightDb(), level - 80.0);
}

TEST_F (HostedEditorActions, UndoClickedInTheEditorTakesBackAMonitoringChangeAtTheOutput)
{
    start (false);
    listen (600);
    const auto stereoDifference = sums.differenceDb();

    ASSERT_TRUE (window->click (monitorMono));
    host::runMessageLoopFor (1500); // the change settles into an undo step
    listen (400);
    EXPECT_LT (sums.differenceDb(), stereoDifference - 60.0);

    ASSERT_TRUE (window->click (undoButton));
    host::runMessageLoopFor (400);
    listen (600);
    EXPECT_NEAR (sums.differenceDb(), stereoDifference, 1.0) << "undo did not give the stereo output back";
}

TEST_F (HostedEditorActions, SnapshotSlotsClickedInTheEditorRecallWhatEachSlotHolds)
{
    // A programme quiet enough (-45 dBFS) that every stage of the chain is linear for it, so
    // that the input gain shows one for one at the output.
    start (true, 25.0f);
    auto* gain = host::findParameter (*plugin, "Input Gain");
    ASSERT_NE (gain, nullptr);
    juce::String error;
    const auto nine = host::valueForText (*gain, "9", error);
    ASSERT_TRUE (nine.has_value()) << error;
    gain->setValueNotifyingHost (*nine);
    host::runMessageLoopFor (1000);
    listen (800);
    const auto inA = sums.leftDb();

    // B is empty: it starts from the defaults, so the 9 dB of input gain are gone.
    ASSERT_TRUE (window->click (slotB));
    host::runMessageLoopFor (800);
    EXPECT_NEAR (gain->getValue(), gain->getDefaultValue(), 1.0e-4f) << "slot B did not start from the defaults";
    listen (800);
    EXPECT_NEAR (sums.leftDb(), inA - 9.0, 0.5);

    // A holds what was live when B was chosen.
    ASSERT_TRUE (window->click (slotA));
    host::runMessageLoopFor (800);
    listen (800);
    EXPECT_NEAR (sums.leftDb(), inA, 0.5);
}

TEST_F (HostedEditorActions, UnityClickedInTheEditorBringsTheOutputToTheInputsLoudness)
{
    start (true);
    // The chain 9 dB louder than its input, so that the match has something to take back.
    auto* gain = host::findParameter (*plugin, "Input Gain");
    ASSERT_NE (gain, nullptr);
    juce::String error;
    const auto nine = host::valueForText (*gain, "9", error);
    ASSERT_TRUE (nine.has_value()) << error;
    gain->setValueNotifyingHost (*nine);
    host::runMessageLoopFor (1000);
    listen (800);
    const auto louder = sums.leftDb() - sums.inputDb();
    EXPECT_GT (louder, 5.0);

    ASSERT_TRUE (window->click (unityButton));
    EXPECT_GT (parameterValue ("Unity Gain"), 0.5f) << "the click did not switch the unity parameter";
    host::runMessageLoopFor (4000); // the match gain glides
    listen (1000);
    // The match works on K-weighted loudness; for a single tone the weighting is the same on
    // both sides, so the output's level comes back to the input's.
    EXPECT_NEAR (sums.leftDb() - sums.inputDb(), 0.0, 1.0);
}
} // namespace
