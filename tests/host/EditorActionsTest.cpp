// What a user does in the editor of the built SORBEL.vst3, heard at its output: clicks go to the
// plug-in's own window through the X server (the host's window embeds it), audio runs through the
// plug-in in real time, and the test measures what comes out against what the clicked control
// must do to the sound (a model written here), not only the parameter the click moved.

#include "EditorPictures.h"
#include "HostedSorbel.h"

#include "processor/ParameterTable.h"

#include "host/EditorWindow.h"
#include "host/MessagePump.h"
#include "host/ParameterAccess.h"
#include "host/RealtimePlayer.h"
#include "host/ViewSettings.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <array>
#include <atomic>
#include <cmath>
#include <vector>

namespace
{
using namespace sorbel;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// Where the controls are, in the editor's design pixels at zoom 1.0 (the editor's layout).
const juce::Point<int> monitorMono { 621, 819 }, monitorSide { 664, 819 }, monitorStereo { 531, 819 };
const juce::Point<int> unityButton { 513, 20 }, undoButton { 1097, 20 };
const juce::Point<int> slotA { 739, 20 }, slotB { 769, 20 };

// The chain strip under the analyser: four sections of equal width, each with a 25-pixel header
// whose BYPASS button sits at its right end and whose grip (the header's middle) drags the
// section. The default order is compressor, saturator, EQ, de-esser.
constexpr int stripX = 74, stripY = 377, sectionWidth = 1172 / 4;
constexpr int compressorAt = 0, eqAt = 2;
juce::Point<int> sectionBypass (int position) { return { stripX + position * sectionWidth + sectionWidth - 37, stripY + 12 }; }
juce::Point<int> sectionGrip (int position) { return { stripX + position * sectionWidth + sectionWidth / 2, stripY + 12 }; }

// The preset button in the header: its right edge is fixed by the snapshot slots after it, its
// width follows the logo, so a point just left of that edge is on it whatever the logo's width.
const juce::Point<int> presetButton { 700, 20 };
const juce::Point<int> redoButton { 1155, 21 };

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
    void start (bool monoInput, float quieterDb = 0.0f) { start (programme (monoInput, quieterDb)); }

    void start (juce::AudioBuffer<float> programmeToPlay)
    {
        input = std::move (programmeToPlay);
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

    // Sets a parameter from the host's side by its value text ("-12", "On", "1.5 kHz").
    void set (const char* name, const char* text)
    {
        auto* p = host::findParameter (*plugin, name);
        ASSERT_NE (p, nullptr) << name;
        juce::String error;
        const auto value = host::valueForText (*p, text, error);
        ASSERT_TRUE (value.has_value()) << name << ": " << error;
        p->setValueNotifyingHost (*value);
    }

    // The output's level over the input's, in dB, over a fresh window.
    double gainOver (int ms)
    {
        listen (ms);
        return sums.leftDb() - sums.inputDb();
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

TEST_F (HostedEditorActions, UndoAndRedoClickedInTheEditorTakeBackAndRedoAMonitoringChangeAtTheOutput)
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

    ASSERT_TRUE (window->click (redoButton));
    host::runMessageLoopFor (400);
    listen (600);
    EXPECT_LT (sums.differenceDb(), stereoDifference - 60.0) << "redo did not make the output mono again";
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

// Shift-click on a module's BYPASS solos it: every other unit of the chain is bypassed, and the
// same Shift-click gives back what was bypassed before. Each module here does one exact thing to
// a programme quiet enough (-45 dBFS) for the whole chain to be linear: the EQ lifts its 1.5 kHz
// tone by 6 dB with a narrow bell (the 220 Hz tone is untouched), the compressor (below its
// threshold) adds 4 dB of make-up. Soloed, the output is the input with that one change.
struct SoloCase
{
    const char* module;
    int position;
    double gainDb;
};

TEST_F (HostedEditorActions, ShiftClickOnABypassSolosThatModuleAndASecondOneGivesTheChainBack)
{
    start (true, 25.0f);
    set ("EQ Freq 2", "1500");
    set ("EQ Q 2", "10");
    set ("EQ Gain 2", "6");
    set ("Comp Makeup", "4");
    host::runMessageLoopFor (1000);
    const auto whole = gainOver (800);

    // Two tones of equal power, one lifted by 6 dB.
    const double eqGain = 10.0 * std::log10 ((1.0 + std::pow (10.0, 6.0 / 10.0)) / 2.0);
    const SoloCase cases[] = { { "EQ", eqAt, eqGain }, { "Comp", compressorAt, 4.0 } };
    const char* const bypasses[] = { "EQ Bypass", "Comp Bypass", "Sat Bypass", "DeEsser Bypass", "Wide Bypass", "Lim Bypass" };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.module);
        EXPECT_GT (std::abs (whole - c.gainDb), 3.0) << "the rest of the chain should be heard apart from this module";

        ASSERT_TRUE (window->click (sectionBypass (c.position), juce::ModifierKeys::shiftModifier));
        host::runMessageLoopFor (800);
        for (const auto* bypass : bypasses)
            EXPECT_EQ (parameterValue (bypass) > 0.5f, ! juce::String (bypass).startsWith (c.module)) << bypass;
        EXPECT_NEAR (gainOver (800), c.gainDb, 0.3) << "soloed, only this module should act on the input";

        ASSERT_TRUE (window->click (sectionBypass (c.position), juce::ModifierKeys::shiftModifier));
        host::runMessageLoopFor (800);
        for (const auto* bypass : bypasses)
            EXPECT_LT (parameterValue (bypass), 0.5f) << bypass;
        EXPECT_NEAR (gainOver (800), whole, 0.3) << "the second Shift-click should give the whole chain back";
    }
}

// Holding one of an EQ band's knobs listens to that band (the EQ's listen switch is on by
// default): the output becomes the EQ's input through the band-pass output of two
// state-variable sections of Q 0.85 around the band's frequency (each |H|^2 = 1 / (k^2 +
// (x - 1/x)^2) with k = 1/Q and x the tone's frequency over the band's, prewarped as the
// bilinear transform does; its peak is Q, not 1), until the knob is let go. The compressor and
// the saturator before the EQ are bypassed, and the programme (two tones, 220 Hz and 1.5 kHz, at
// -45 dBFS) is quiet enough for what follows the EQ to be linear.
double listenBandGainDb (double bandHz)
{
    constexpr double k = 1.0 / 0.85;
    const auto warped = [] (double hz) { return std::tan (juce::MathConstants<double>::pi * hz / sampleRate); };
    double power = 0.0;
    for (const double tone : { 220.0, 1500.0 })
    {
        const auto x = warped (tone) / warped (bandHz);
        const auto section = 1.0 / (k * k + (x - 1.0 / x) * (x - 1.0 / x));
        power += 0.5 * section * section; // each tone is half of the programme's power
    }
    return 10.0 * std::log10 (power);
}

// Band 2's gain knob in the EQ's panel (the EQ is third in the chain strip).
const juce::Point<int> eqBand2GainKnob { 819, 505 };

TEST_F (HostedEditorActions, HoldingAnEqKnobListensToItsBandUntilLetGo)
{
    start (true, 25.0f);
    set ("Comp Bypass", "On");
    set ("Sat Bypass", "On");

    for (const double bandHz : { 1500.0, 575.0 })
    {
        SCOPED_TRACE (bandHz);
        set ("EQ Freq 2", juce::String (bandHz).toRawUTF8());
        host::runMessageLoopFor (800);
        const auto open = gainOver (600);
        EXPECT_NEAR (open, 0.0, 0.3) << "a flat EQ should pass the programme";

        auto hold = window->press (eqBand2GainKnob);
        ASSERT_NE (hold, nullptr);
        host::runMessageLoopFor (500);
        EXPECT_GT (parameterValue ("EQ Listen"), 0.5f) << "holding the knob did not switch the listen on";
        EXPECT_NEAR (gainOver (800), listenBandGainDb (bandHz), 0.3);

        hold->release();
        host::runMessageLoopFor (500);
        EXPECT_LT (parameterValue ("EQ Listen"), 0.5f);
        EXPECT_NEAR (gainOver (600), open, 0.3) << "letting go should end the listen";
    }
}

// Holding one of a de-esser unit's knobs (the module's SOLO is armed by default) plays that unit's
// listen signal in place of the chain's output: its detection signal times the unit's gain
// factor. In PEAK mode the detection signal is a band-pass at the unit's frequency of Q = 1 /
// (2 sinh (0.3466 b)) for a bandwidth of b octaves, |H|^2 = 1 / (1 + Q^2 (x - 1/x)^2) with x the
// tone's frequency over the band's, prewarped as the bilinear transform does (1 at the centre).
// A tone below the threshold leaves the factor at 1, so a tone inside the band comes out at its
// own level and one far outside it nearly silent.
double deEsserBandGainDb (double toneHz, double bandHz, double octaves)
{
    const auto q = 1.0 / (2.0 * std::sinh (0.3466 * octaves));
    const auto warped = [] (double hz) { return std::tan (juce::MathConstants<double>::pi * hz / sampleRate); };
    const auto x = warped (toneHz) / warped (bandHz);
    return -10.0 * std::log10 (1.0 + q * q * (x - 1.0 / x) * (x - 1.0 / x));
}

// A mono tone at -20 dBFS (its peak power stays under the default threshold of -12 dB).
constexpr double deEsserToneHz = 6000.0;
juce::AudioBuffer<float> deEsserTone()
{
    juce::AudioBuffer<float> b (2, 4 * 48000);
    for (int n = 0; n < b.getNumSamples(); ++n)
    {
        const auto v = 0.1f * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * deEsserToneHz * n / sampleRate));
        b.setSample (0, n, v);
        b.setSample (1, n, v);
    }
    return b;
}

// The THRESH knob of each unit in the de-esser's panel (the de-esser is fourth in the chain strip):
// unit 1's row of knobs at the panel's top, unit 2's at its bottom.
const juce::Point<int> deEsserUnitKnob[] { { 1041, 424 }, { 1041, 623 } };

struct DeEsserListenCase
{
    int unit;
    double bandHz;
};

TEST_F (HostedEditorActions, HoldingADeEsserKnobPlaysThatUnitsDetectedBandUntilLetGo)
{
    start (deEsserTone());
    set ("Comp Bypass", "On");
    set ("Sat Bypass", "On");
    const char* const frequencies[] { "DeEsser Freq", "DeEsser2 Freq" };
    const char* const bandwidths[] { "DeEsser BW", "DeEsser2 BW" };
    constexpr double octaves = 0.7;
    for (auto* bw : bandwidths)
        set (bw, "0.7");

    // Each unit on the tone, then tuned well away from it (the other unit's band away too, so
    // that its own listen is not what is heard).
    const DeEsserListenCase cases[] { { 0, deEsserToneHz }, { 0, 1000.0 }, { 1, deEsserToneHz }, { 1, 1000.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("unit ") + juce::String (c.unit + 1) + " at " + juce::String (c.bandHz) + " Hz");
        set (frequencies[c.unit], juce::String (c.bandHz).toRawUTF8());
        set (frequencies[1 - c.unit], "300");
        host::runMessageLoopFor (800);
        const auto open = gainOver (600);

        auto hold = window->press (deEsserUnitKnob[c.unit]);
        ASSERT_NE (hold, nullptr);
        host::runMessageLoopFor (500);
        EXPECT_GT (parameterValue ("DeEsser Listen"), 0.5f) << "holding the knob did not switch the listen on";
        listen (800);
        const auto expected = deEsserBandGainDb (deEsserToneHz, c.bandHz, octaves);
        EXPECT_NEAR (sums.leftDb() - sums.inputDb(), expected, 0.3);
        EXPECT_NEAR (sums.rightDb() - sums.inputDb(), expected, 0.3);

        hold->release();
        host::runMessageLoopFor (500);
        EXPECT_LT (parameterValue ("DeEsser Listen"), 0.5f);
        EXPECT_NEAR (gainOver (600), open, 0.3) << "letting go should end the listen";
    }
}

// Over the threshold the listen signal carries the unit's gain: with the reduction held at its
// floor (MAX GR a gives 24 (1 - a)^2 dB) the factor of channel j is 1 - (1 - floor) w_j, where a
// positive weight w spares the left channel (w_0 = 1 - w, w_1 = 1).
TEST_F (HostedEditorActions, ADeEsserUnitsListenCarriesItsReductionTimesEachChannelsWeight)
{
    start (deEsserTone());
    set ("Comp Bypass", "On");
    set ("Sat Bypass", "On");
    set ("DeEsser Freq", "6000");
    set ("DeEsser2 Freq", "300");
    set ("DeEsser Threshold", "-60"); // some 40 dB over it: far below the floor without one
    set ("DeEsser Max GR", "0.5");
    set ("DeEsser Weight", "50");
    host::runMessageLoopFor (1000);

    const auto floorGain = std::pow (10.0, -24.0 * 0.25 / 20.0);
    const auto factorDb = [floorGain] (double w) { return 20.0 * std::log10 (1.0 - (1.0 - floorGain) * w); };

    auto hold = window->press (deEsserUnitKnob[0]);
    ASSERT_NE (hold, nullptr);
    host::runMessageLoopFor (500);
    listen (800);
    EXPECT_NEAR (sums.leftDb() - sums.inputDb(), factorDb (0.5), 0.3);
    EXPECT_NEAR (sums.rightDb() - sums.inputDb(), factorDb (1.0), 0.3);
    hold->release();
}

// Dragging a section of the chain strip onto another swaps the two modules, and the order is
// heard when they do not commute: a compressor well over its threshold (ratio R, no knee) and a
// module that takes 12 dB off its input. Compressed first, the output is 12 dB lower than the
// compressor's; attenuated first, the compressor takes back all but 12 / R of those 12 dB. So
// moving the attenuation before the compressor raises the output by 12 (1 - 1/R) dB, whatever the
// compressor's detector reads as the level (a steady programme, settled).
TEST_F (HostedEditorActions, DraggingAModuleInTheChainStripReordersTheChainAsHeardAtTheOutput)
{
    start (true);
    constexpr double ratio = 4.0, cutDb = 12.0;
    set ("Sat Bypass", "On");
    set ("DeEsser Bypass", "On");
    set ("Comp Threshold", "-40");
    set ("Comp Ratio", "4");
    set ("Comp Knee", "0");
    set ("EQ Input Trim", "-12");
    host::runMessageLoopFor (1500);
    const auto compressedFirst = gainOver (1000);

    // The compressor (first) onto the EQ (third): the EQ and its trim now come first.
    ASSERT_TRUE (window->drag (sectionGrip (compressorAt), sectionGrip (eqAt)));
    host::runMessageLoopFor (1500);
    const auto attenuatedFirst = gainOver (1000);
    EXPECT_NEAR (attenuatedFirst - compressedFirst, cutDb * (1.0 - 1.0 / ratio), 0.5);

    // And back: the EQ (now first) onto the compressor (now third).
    ASSERT_TRUE (window->drag (sectionGrip (compressorAt), sectionGrip (eqAt)));
    host::runMessageLoopFor (1500);
    EXPECT_NEAR (gainOver (1000), compressedFirst, 0.3);
}

// A factory preset chosen in the editor's preset menu (opened by a click, walked with the arrow
// keys as a user can) sets every parameter the preset file holds, and the output becomes what the
// same plug-in gives with those values set by a host: a second instance, its parameters set from
// the file by this test, renders the same programme offline.
namespace presets
{
// The factory presets, in the menu's order: "Default", then a fold header over the partial-EQ
// presets, then one over the others, each group sorted by name (the files' numbers lead).
struct MenuEntry
{
    juce::File file;
    int downPresses = 0;
};

MenuEntry entryFor (const juce::String& fileName)
{
    const auto folder = hosttest::factoryPresetFolder();
    juce::StringArray partial, standard;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*.sorbelpreset"))
        (f.getFileNameWithoutExtension().contains ("Partial") ? partial : standard).add (f.getFileNameWithoutExtension());
    partial.sort (true);
    standard.sort (true);

    juce::StringArray menu { "Default", "FACTORY - PARTIAL EQ" };
    menu.addArray (partial);
    menu.add ("FACTORY - STANDARD EQ");
    menu.addArray (standard);
    const auto name = juce::File (fileName).getFileNameWithoutExtension();
    return { folder.getChildFile (fileName), menu.indexOf (name) + 1 };
}

// A parameter's normalised value for a value in its own units, from the parameter table.
float normalised (const params::Definition& d, float value)
{
    switch (d.kind)
    {
        case params::Kind::toggle: return value > 0.5f ? 1.0f : 0.0f;
        case params::Kind::choice: return d.items.size > 1 ? value / static_cast<float> (d.items.size - 1) : 0.0f;
        case params::Kind::integer: return (value - d.minimum) / (d.maximum - d.minimum);
        case params::Kind::floating: break;
    }
    return juce::NormalisableRange<float> (d.minimum, d.maximum, 0.0f, d.skew).convertTo0to1 (value);
}

// (host parameter name, normalised value) for every parameter a load of the file sets. A load
// leaves the A/B and monitoring switches as the user has them ("match_en", "unity_render",
// "mon_dim", "mon_pol"), and a file of the factory's older kind (without a version) gets the
// partial width mode 1 and no partial add whatever it holds.
std::vector<std::pair<juce::String, float>> valuesIn (const juce::File& file)
{
    const juce::StringArray keptByTheUser { "match_en", "unity_render", "mon_dim", "mon_pol" };
    std::vector<std::pair<juce::String, float>> values;
    if (auto xml = juce::XmlDocument::parse (file))
        for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
        {
            const auto id = param->getStringAttribute ("id");
            auto value = static_cast<float> (param->getDoubleAttribute ("value"));
            if (keptByTheUser.contains (id))
                continue;
            if (id == "wide_ss_mode")
                value = 1.0f;
            else if (id == "wide_partial_add")
                value = 0.0f;
            if (const auto* d = params::find (id.toStdString()))
                values.emplace_back (d->name, normalised (*d, value));
        }
    return values;
}

// Levels (dB) of the left and right outputs and of their difference over the last second of
// three passes of the programme through a fresh instance with the file's values.
std::array<double, 3> referenceLevels (const juce::AudioBuffer<float>& programme, const std::vector<std::pair<juce::String, float>>& values)
{
    auto reference = hosttest::loadSorbel (sampleRate, blockSize);
    if (reference == nullptr)
        return {};
    for (const auto& [name, value] : values)
        if (auto* p = host::findParameter (*reference, name))
            p->setValueNotifyingHost (value);
    reference->setNonRealtime (false);
    reference->prepareToPlay (sampleRate, blockSize);
    host::runMessageLoopFor (100);

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    const int total = 3 * programme.getNumSamples(), measureFrom = total - static_cast<int> (sampleRate);
    double l = 0, r = 0, d = 0;
    for (int start = 0; start + blockSize <= total; start += blockSize)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < blockSize; ++n)
                block.setSample (ch, n, programme.getSample (ch, (start + n) % programme.getNumSamples()));
        reference->processBlock (block, midi);
        if (start >= measureFrom)
            for (int n = 0; n < blockSize; ++n)
            {
                const double a = block.getSample (0, n), b = block.getSample (1, n);
                l += a * a;
                r += b * b;
                d += (a - b) * (a - b);
            }
    }
    reference->releaseResources();
    const int counted = ((total - measureFrom) / blockSize) * blockSize;
    return { OutputSums::db (l, counted), OutputSums::db (r, counted), OutputSums::db (d, counted) };
}
} // namespace presets

TEST_F (HostedEditorActions, AFactoryPresetChosenInThePresetMenuSetsItsValuesAndTheOutputFollows)
{
    const auto entry = presets::entryFor ("15 Loud Club.sorbelpreset");
    ASSERT_TRUE (entry.file.existsAsFile()) << entry.file.getFullPathName();
    ASSERT_GT (entry.downPresses, 0);
    const auto values = presets::valuesIn (entry.file);
    ASSERT_GT (values.size(), 150u);

    start (false);
    listen (1000);
    const auto defaultLeft = sums.leftDb();

    const auto shown = host::EditorWindow::shownTopLevelWindows();
    ASSERT_TRUE (window->click (presetButton));
    ASSERT_TRUE (host::EditorWindow::waitForMoreTopLevelWindows (shown, 10000)) << "the preset menu did not open";
    // The menu takes the keys once it has the focus (later on a busy machine).
    host::runMessageLoopFor (500);
    for (int i = 0; i < entry.downPresses; ++i)
        ASSERT_TRUE (window->pressKey (XK_Down));
    ASSERT_TRUE (window->pressKey (XK_Return));
    // The preset loads on the message thread after the menu closes: wait (up to 10 s) until every
    // value has arrived, then compare them.
    const auto loaded = [&] {
        for (const auto& [name, value] : values)
            if (auto* p = host::findParameter (*plugin, name); p == nullptr || std::abs (p->getValue() - value) > 1.0e-3f)
                return false;
        return true;
    };
    host::runMessageLoopFor (500);
    for (int waited = 500; waited < 10000 && ! loaded(); waited += 250)
        host::runMessageLoopFor (250);

    int differing = 0;
    for (const auto& [name, value] : values)
        if (auto* p = host::findParameter (*plugin, name); p == nullptr || std::abs (p->getValue() - value) > 1.0e-3f)
        {
            ++differing;
            ADD_FAILURE() << name << " is " << (p != nullptr ? p->getValue() : -1.0f) << ", the preset holds " << value;
            if (differing > 5)
                break;
        }

    listen (1000);
    const auto expected = presets::referenceLevels (input, values);
    EXPECT_GT (std::abs (expected[0] - defaultLeft), 1.0) << "the preset should sound apart from the defaults";
    EXPECT_NEAR (sums.leftDb(), expected[0], 0.3);
    EXPECT_NEAR (sums.rightDb(), expected[1], 0.3);
    EXPECT_NEAR (sums.differenceDb(), expected[2], 0.5);
}

// A snap group saved from the preset menu keeps what the slots hold; loaded again once the live
// state has moved on, it brings that back. The menu is walked with the arrow keys: with no user
// presets, "SNAP GROUPS - A/B/C/D" comes after "Default", the two factory folds with their
// presets, "Save as Preset..." and "Open Preset File..." ("Delete Preset..." is disabled and
// skipped); its first item is "Save as Group..." while no group exists, else the first group.
TEST_F (HostedEditorActions, ASnapGroupSavedAndLoadedFromThePresetMenuBringsBackWhatItHeld)
{
    const auto factoryPresets = hosttest::factoryPresetFolder().getNumberOfChildFiles (juce::File::findFiles, "*.sorbelpreset");
    const int snapGroupsEntry = 1 + 2 + factoryPresets + 2 + 1;
    const auto openSnapGroups = [&]
    {
        const auto shown = host::EditorWindow::shownTopLevelWindows();
        ASSERT_TRUE (window->click (presetButton));
        ASSERT_TRUE (host::EditorWindow::waitForMoreTopLevelWindows (shown, 10000)) << "the preset menu did not open";
        host::runMessageLoopFor (200);
        for (int i = 0; i < snapGroupsEntry; ++i)
            ASSERT_TRUE (window->pressKey (XK_Down));
        // The groups' submenu is a window of its own: keys go to it only once it shows.
        const auto withMenu = host::EditorWindow::shownTopLevelWindows();
        ASSERT_TRUE (window->pressKey (XK_Right));
        ASSERT_TRUE (host::EditorWindow::waitForMoreTopLevelWindows (withMenu, 10000)) << "the groups' submenu did not open";
        host::runMessageLoopFor (200);
    };
    const juce::File home ("~");
    const auto groupFiles = [&] { return home.findChildFiles (juce::File::findFiles, true, "*.sorbelgroup").size(); };
    ASSERT_EQ (groupFiles(), 0);

    // Quiet enough for the chain to be linear: the input gain shows one for one at the output.
    start (true, 25.0f);
    set ("Input Gain", "9");
    host::runMessageLoopFor (1000);
    const auto held = gainOver (800);

    openSnapGroups();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE (window->pressKey (XK_Return)); // "Save as Group..."
    host::runMessageLoopFor (400);
    ASSERT_TRUE (window->pressKey (XK_g));
    ASSERT_TRUE (window->pressKey (XK_Return));
    host::runMessageLoopFor (600);
    ASSERT_EQ (groupFiles(), 1) << "the group was not saved";

    set ("Input Gain", "3");
    host::runMessageLoopFor (1000);
    EXPECT_NEAR (gainOver (800), held - 6.0, 0.3);

    openSnapGroups();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE (window->pressKey (XK_Return)); // the group
    // Loading reaches the sound through the slot queue and the next blocks: measure until it has,
    // for at most 10 s, rather than after a fixed wait that a busy machine outlasts.
    auto loaded = gainOver (800);
    for (int tries = 0; tries < 12 && std::abs (loaded - held) > 0.3; ++tries)
        loaded = gainOver (800);
    EXPECT_NEAR (loaded, held, 0.3) << "loading the group did not bring back its slot";
}
} // namespace
