/*
 * Tests the processor from the outside, as a host and an editor use it: bus layouts, parameter
 * lookup, module power, chain order, listeners, settings files and saved state. The tests change a
 * processor through its parameter tree or setters and read the effect from accessors, counters or
 * internals(). A chain order passes through two steps, posted first and made current by a later
 * swap, and several tests look at the state in between. The settings tests depend on order too: a
 * file must be written before the processor is constructed.
 */
#include "processor/MasteringChainProcessor.h"
#include "processor/ParameterIds.h"
#include "processor/ParameterTable.h"
#include "support/ProcessorInternals.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
using namespace sorbel;
using Set = juce::AudioChannelSet;
using Layout = juce::AudioProcessor::BusesLayout;

Layout makeLayout (const Set& input, const Set& output)
{
    Layout layout;
    layout.inputBuses.add (input);
    layout.outputBuses.add (output);
    return layout;
}

// Takes the value in the parameter's own units and converts it to the 0 to 1 range that
// setValueNotifyingHost expects, which also calls the listeners. A failed assertion leaves only
// this helper; the calling test goes on.
void setParameter (MasteringChainProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.getValueTreeState().getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// Constructs a processor as the given plug-in client would.
std::unique_ptr<MasteringChainProcessor> makeProcessorFor (juce::AudioProcessor::WrapperType wrapper)
{
    // Both settings must be in place before construction, because the JUCE base class fixes its
    // wrapperType in the constructor.
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = wrapper;
    juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
    auto processor = std::make_unique<MasteringChainProcessor>();
    // Put back to undefined, so that processors constructed later in the same test program are not
    // taken for this client's.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Undefined;
    return processor;
}

//==================================================================================================
TEST (ProcessorIdentity, AnswersTheHostsFixedQuestions)
{
    MasteringChainProcessor processor;
    EXPECT_EQ (processor.getName(), "SORBEL");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_TRUE (processor.getProgramName (0).isNotEmpty());
    EXPECT_EQ (processor.getBypassParameter(), nullptr);

    // Asserted, not just expected: the lines below dereference the first bus of each direction.
    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (true, 0)->getCurrentLayout(), Set::stereo());
    EXPECT_EQ (processor.getBus (false, 0)->getCurrentLayout(), Set::stereo());
    EXPECT_TRUE (processor.getBus (true, 0)->isEnabled());
}

// One input and output pair with the answer expected from each of the two clients.
struct LayoutCase
{
    Set input, output;
    bool vst3, aax;
};

TEST (ProcessorBusLayout, EachClientAcceptsOnlyLayoutsTheChainCanRun)
{
    // The VST3 processor takes all four pairings of mono and stereo, the AAX one only the two with
    // equal sides. Wider layouts and a disabled side are refused by both.
    const LayoutCase cases[] = {
        { Set::stereo(), Set::stereo(), true, true },
        { Set::mono(), Set::mono(), true, true },
        { Set::mono(), Set::stereo(), true, false },
        { Set::stereo(), Set::mono(), true, false },
        { Set::create5point1(), Set::create5point1(), false, false },
        { Set::stereo(), Set::create5point1(), false, false },
        { Set::quadraphonic(), Set::quadraphonic(), false, false },
        { Set::disabled(), Set::stereo(), false, false },
        { Set::stereo(), Set::disabled(), false, false },
    };

    auto vst3 = makeProcessorFor (juce::AudioProcessor::wrapperType_VST3);
    auto aax = makeProcessorFor (juce::AudioProcessor::wrapperType_AAX);
    // If the wrapper type had not reached the processor, the AAX column would be checked against
    // another client's rules.
    ASSERT_EQ (aax->wrapperType, juce::AudioProcessor::wrapperType_AAX);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.input.getDescription() + " -> " + c.output.getDescription());
        EXPECT_EQ (vst3->checkBusesLayoutSupported (makeLayout (c.input, c.output)), c.vst3);
        EXPECT_EQ (aax->checkBusesLayoutSupported (makeLayout (c.input, c.output)), c.aax);
    }
}

TEST (ProcessorBusLayout, AHostCannotSetASurroundLayout)
{
    auto processor = makeProcessorFor (juce::AudioProcessor::wrapperType_VST3);
    // A refused layout must leave the buses as they were, so both sides still count two channels.
    EXPECT_FALSE (processor->setBusesLayout (makeLayout (Set::create5point1(), Set::create5point1())));
    EXPECT_EQ (processor->getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor->getTotalNumOutputChannels(), 2);
}

//==================================================================================================
TEST (ProcessorParameterAccess, EveryIdFindsItsTreeWordWhereverItsTextLies)
{
    // The constants, copies of their texts elsewhere in memory and the constants' own text cut
    // short (the same address, another ID or none) must all answer as the parameter tree does.
    MasteringChainProcessor processor;
    for (const auto& row : sorbel::params::table)
    {
        SCOPED_TRACE (row.id);
        auto* expected = processor.getValueTreeState().getRawParameterValue (row.id);
        ASSERT_NE (expected, nullptr);
        EXPECT_EQ (processor.getParameterValuePointer (row.id), expected);
        EXPECT_EQ (processor.getParameterValuePointer (std::string_view (row.id)), expected);
        // The copy has the same text at another address, so a lookup that compared only addresses
        // would miss it.
        const std::string copy (row.id);
        EXPECT_EQ (processor.getParameterValuePointer (copy), expected);
        EXPECT_EQ (processor.getParameterValuePointer (copy.c_str()), expected);
        EXPECT_EQ (processor.getRawValue (copy.c_str(), -1.0e9f), expected->load());
        EXPECT_EQ (processor.getRawValue (row.id, -1.0e9f), expected->load());

        // The view starts at the constant's own address but ends one character early, with no
        // terminator there. The lookup must respect the view's length, or it would find the full
        // ID. The expected answer comes from the tree, asked with a properly terminated copy.
        const std::string_view shorter (row.id, copy.size() - 1);
        EXPECT_EQ (processor.getParameterValuePointer (shorter),
                   processor.getValueTreeState().getRawParameterValue (juce::String (std::string (shorter))));
    }
}

//==================================================================================================
TEST (ProcessorParameterAccess, ValuePointersFindLayoutIdsOnly)
{
    MasteringChainProcessor processor;

    auto* freq2 = processor.getParameterValuePointer (pid::eqFreq[2]);
    ASSERT_NE (freq2, nullptr);
    EXPECT_FLOAT_EQ (freq2->load(), 1000.0f);
    // Stem and index lead to the same atomic as the full ID. Indices outside the five bands, such
    // as 7 and -1, give null and not a neighbouring parameter.
    EXPECT_EQ (processor.getIndexedParameterValuePointer (pid::stem::eqFreq, 2), freq2);
    EXPECT_EQ (processor.getIndexedParameterValuePointer (pid::stem::eqFreq, 7), nullptr);
    EXPECT_EQ (processor.getIndexedParameterValuePointer (pid::stem::eqFreq, -1), nullptr);
    EXPECT_EQ (processor.getParameterValuePointer ("eq_freq"), nullptr);
    EXPECT_EQ (processor.getParameterValuePointer (""), nullptr);
    EXPECT_EQ (processor.getParameterValuePointer ("EQ_FREQ2"), nullptr);
    // A null pointer is answered like an unknown ID. The cast gives the literal the type const
    // char*.
    EXPECT_EQ (processor.getParameterValuePointer (static_cast<const char*> (nullptr)), nullptr);

    // The pointer fetched earlier stays valid and shows the new value, so callers can keep it and
    // need not look the ID up again. The tolerance covers the way through the 0 to 1 range.
    setParameter (processor, pid::eqFreq[2], 2500.0f);
    EXPECT_NEAR (freq2->load(), 2500.0f, 0.5f);

    for (int band = 0; band < 5; ++band)
    {
        // The cached table must hold the very pointers that a lookup returns; slots 0 and 8 of
        // each band are compared.
        EXPECT_EQ (internals (processor).eqBandParameterPointers()[static_cast<size_t> (band)][0],
                   processor.getParameterValuePointer (pid::eqWgt[band]));
        EXPECT_EQ (internals (processor).eqBandParameterPointers()[static_cast<size_t> (band)][8],
                   processor.getParameterValuePointer (pid::eqPwid[band]));
    }
}

TEST (ProcessorParameterAccess, LimiterEngineAFollowsTheSmoothMode)
{
    MasteringChainProcessor processor;
    EXPECT_FALSE (processor.isLimiterEngineA());
    setParameter (processor, pid::limMode, 3.0f);
    EXPECT_TRUE (processor.isLimiterEngineA());
    // Leaving mode 3 turns the answer back to false, so it follows the parameter and does not
    // latch.
    setParameter (processor, pid::limMode, 4.0f);
    EXPECT_FALSE (processor.isLimiterEngineA());
}

TEST (ProcessorModulePower, ASwitchedOffModuleRunsSixteenMoreBlocks)
{
    MasteringChainProcessor processor;
    EXPECT_TRUE (processor.isModulePowered (moduleSaturator, pid::satPower));

    // Asking has a side effect: with the switch off, each call uses up one of sixteen remaining
    // runs. Calls 1 to 16 answer true and the 17th false, so an extra call per block would shorten
    // the run-out.
    setParameter (processor, pid::satPower, 0.0f);
    for (int block = 0; block < 16; ++block)
        EXPECT_TRUE (processor.isModulePowered (moduleSaturator, pid::satPower)) << block;
    EXPECT_FALSE (processor.isModulePowered (moduleSaturator, pid::satPower));

    // Switched on again the count restarts at 16.
    setParameter (processor, pid::satPower, 1.0f);
    EXPECT_TRUE (processor.isModulePowered (moduleSaturator, pid::satPower));
    setParameter (processor, pid::satPower, 0.0f);
    for (int block = 0; block < 16; ++block)
        EXPECT_TRUE (processor.isModulePowered (moduleSaturator, pid::satPower));
    EXPECT_FALSE (processor.isModulePowered (moduleSaturator, pid::satPower));
}

//==================================================================================================
TEST (ProcessorChainOrder, APostedOrderIsSeenAtOnceAndSwappedLater)
{
    MasteringChainProcessor processor;
    EXPECT_EQ (processor.getChainOrder(), (ChainOrder { 1, 2, 0, 3 }));
    EXPECT_FALSE (internals (processor).pendingChainOrderFlag().load());

    // Cleared first, so that the flag can only be set again by setChainOrder.
    processor.getStateCounters().stateDirty = false;
    ASSERT_TRUE (processor.setChainOrder ({ 0, 1, 2, 3 }));
    EXPECT_TRUE (processor.getStateCounters().stateDirty.load());
    EXPECT_TRUE (internals (processor).pendingChainOrderFlag().load());
    // The posted order is reported at once, while the running order below stays as it was until
    // the swap.
    EXPECT_EQ (processor.getChainOrder(), (ChainOrder { 0, 1, 2, 3 }));
    EXPECT_EQ (internals (processor).currentChainOrder(), (ChainOrder { 1, 2, 0, 3 }));

    // Going back to the running order before the swap withdraws the waiting one.
    processor.getStateCounters().stateDirty = false;
    ASSERT_TRUE (processor.setChainOrder ({ 1, 2, 0, 3 }));
    // Withdrawing counts as a change too: the reported order went from 0, 1, 2, 3 back to 1, 2, 0,
    // 3, although the running one never moved.
    EXPECT_TRUE (processor.getStateCounters().stateDirty.load());
    EXPECT_FALSE (internals (processor).pendingChainOrderFlag().load());
    EXPECT_EQ (processor.getChainOrder(), (ChainOrder { 1, 2, 0, 3 }));
}

// The audio thread holds the chain-order lock for its swap, and the editor asks for the order in
// every meter pass: the answer must not wait for the audio thread. Another thread holds the lock
// (as a block swapping the order does) while this one asks, through every step an order goes
// through: the default, a posted order, a swap, a second order, going back.
TEST (ProcessorChainOrder, TheOrderIsAnsweredWhileTheChainHoldsItsLock)
{
    MasteringChainProcessor processor;
    // Asks for the order while a second thread holds the lock, records whether the answer came
    // before that thread let go, and returns the order for the caller to compare.
    const auto askWhileHeld = [&processor] (const char* step)
    {
        std::atomic<int> phase { 0 }; // 1: the lock is held; 2: the answer came; 3: let go
        ChainOrder seen {};
        std::thread chain ([&]
        {
            const juce::ScopedLock lock (internals (processor).chainOrderLock());
            phase.store (1);
            // Let go once the answer came, or after ten seconds without one.
            for (int i = 0; i < 10000 && phase.load() != 2; ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            // Stored while the lock is still held. A getChainOrder that waited for the lock can
            // therefore return only after phase is 3, and the exchange below must fail.
            phase.store (3);
        });
        // The question may be asked only once the other thread really has the lock; otherwise the
        // answer would prove nothing.
        while (phase.load() == 0)
            std::this_thread::yield();
        seen = processor.getChainOrder();
        int expected = 1;
        // Moves phase from 1 to 2 only if the other thread has not given up. An answer that had to
        // wait finds 3 here, so the test fails after about ten seconds instead of hanging.
        const bool answeredWhileHeld = phase.compare_exchange_strong (expected, 2);
        // The thread uses phase by reference, so it must end before this function returns.
        chain.join();
        EXPECT_TRUE (answeredWhileHeld) << step;
        return seen;
    };

    EXPECT_EQ (askWhileHeld ("default"), defaultChainOrder);
    ASSERT_TRUE (processor.setChainOrder ({ 0, 1, 2, 3 }));
    EXPECT_EQ (askWhileHeld ("posted"), (ChainOrder { 0, 1, 2, 3 }));
    // No audio runs in this test, so the swap is done by hand: first the order is copied, then the
    // flag is cleared.
    internals (processor).currentChainOrder() = internals (processor).pendingChainOrder(); // the audio thread's swap
    internals (processor).pendingChainOrderFlag().store (false);
    EXPECT_EQ (askWhileHeld ("swapped"), (ChainOrder { 0, 1, 2, 3 }));
    ASSERT_TRUE (processor.setChainOrder ({ 3, 2, 1, 0 }));
    EXPECT_EQ (askWhileHeld ("second"), (ChainOrder { 3, 2, 1, 0 }));
    // The running order is 0, 1, 2, 3 since the swap, so posting it withdraws 3, 2, 1, 0 and
    // clears the flag.
    ASSERT_TRUE (processor.setChainOrder ({ 0, 1, 2, 3 }));
    EXPECT_FALSE (internals (processor).pendingChainOrderFlag().load());
    EXPECT_EQ (askWhileHeld ("back"), (ChainOrder { 0, 1, 2, 3 }));
    // The 3 appears twice and the 2 is absent. The refusal must leave the reported order alone.
    ASSERT_FALSE (processor.setChainOrder ({ 3, 3, 1, 0 }));
    EXPECT_EQ (askWhileHeld ("refused"), (ChainOrder { 0, 1, 2, 3 }));
}

TEST (ProcessorChainOrder, OrdersThatAreNotAPermutationAreRefused)
{
    MasteringChainProcessor processor;
    // One order repeats an index, one has an index above 3 and one has an index below 0.
    for (const auto& order : { ChainOrder { 0, 0, 0, 0 }, ChainOrder { 7, 0, 1, 2 }, ChainOrder { -1, 0, 1, 2 } })
    {
        EXPECT_FALSE (processor.setChainOrder (order));
        EXPECT_FALSE (internals (processor).pendingChainOrderFlag().load());
        EXPECT_EQ (processor.getChainOrder(), defaultChainOrder);
    }
}

//==================================================================================================
TEST (ProcessorListeners, AnyParameterChangeMarksTheStateDirty)
{
    MasteringChainProcessor processor;
    processor.getStateCounters().stateDirty = false;
    setParameter (processor, pid::eqGain[3], 4.0f);
    EXPECT_TRUE (processor.getStateCounters().stateDirty.load());
}

TEST (ProcessorListeners, BandWeightsReachTheEqAtOnce)
{
    MasteringChainProcessor processor;

    // The parameter counts in percent and the EQ in fractions, so 40 arrives as 0.4. No block is
    // processed here: the value gets there through the listener alone.
    setParameter (processor, pid::eqWgt[3], 40.0f);
    EXPECT_NEAR (internals (processor).eqStage().targetWeights[3].load(), 0.4f, 1.0e-6f);
    EXPECT_EQ (internals (processor).eqStage().targetMidSideMask.load() & (1u << 3), 0u);

    // Mode 1 sets the band's own bit in the mask, here bit 3.
    setParameter (processor, pid::eqWmode[3], 1.0f);
    EXPECT_NE (internals (processor).eqStage().targetMidSideMask.load() & (1u << 3), 0u);

    // Other band parameters wait for the parameter sync.
    setParameter (processor, pid::eqGain[3], 6.0f);
    EXPECT_NEAR (internals (processor).eqStage().targetWeights[3].load(), 0.4f, 1.0e-6f);
    // A push for band 3 must leave the weights of the other four bands at their initial zero.
    for (int band : { 0, 1, 2, 4 })
        EXPECT_EQ (internals (processor).eqStage().targetWeights[static_cast<size_t> (band)].load(), 0.0f);
}

TEST (ProcessorListeners, OnlyLayoutBandsPushAWeight)
{
    MasteringChainProcessor processor;
    // A stem with a band number outside 0-4 names no band: nothing is pushed.
    processor.parameterChanged ("eq_wgt7", 50.0f);
    processor.parameterChanged ("eq_wgt-1", 50.0f);
    for (size_t band = 0; band < 5; ++band)
        EXPECT_EQ (internals (processor).eqStage().targetWeights[band].load(), 0.0f);
}

TEST (ProcessorListeners, OverlappingGesturesEndTheirPhaseWithTheLastOne)
{
    MasteringChainProcessor processor;
    auto* a = processor.getValueTreeState().getParameter (pid::eqGain[0]);
    auto* b = processor.getValueTreeState().getParameter (pid::compThresh);
    // Bit 8 of the activity mask stands for a running gesture. lastPhase below reports the bit's
    // number, 8, and not the mask value 256.
    constexpr int knobGesture = 1 << 8;

    a->beginChangeGesture();
    b->beginChangeGesture();
    EXPECT_EQ (processor.getStateCounters().gestureCount.load(), 2);
    EXPECT_NE (processor.getDiagnostics().activityPhaseMask.load() & knobGesture, 0);

    // The count drops from 2 to 1, and the phase bit must stay set until it reaches 0.
    a->endChangeGesture();
    EXPECT_NE (processor.getDiagnostics().activityPhaseMask.load() & knobGesture, 0);

    b->endChangeGesture();
    EXPECT_EQ (processor.getDiagnostics().activityPhaseMask.load() & knobGesture, 0);
    EXPECT_EQ (processor.getStateCounters().gestureCount.load(), 0);
    EXPECT_EQ (processor.getDiagnostics().lastPhase.load(), 8);

    // An unmatched end never drives the count below zero.
    a->endChangeGesture();
    EXPECT_EQ (processor.getStateCounters().gestureCount.load(), 0);
}

//==================================================================================================
class ProcessorSettingsFiles : public ::testing::Test
{
protected:
    // Cleared before and after each test, so that no settings file is left to be read by a
    // processor constructed in another test.
    void SetUp() override { test::clearTestHome(); }
    void TearDown() override { test::clearTestHome(); }

    static juce::File eqThreadsFile() { return test::testHome().getChildFile (".config/VELT Audio/SORBEL/eqthreads.txt"); }
    static juce::File startupFile() { return test::testHome().getChildFile ("Documents/VELT Audio/SORBEL/startup-defaults.xml"); }

    static void write (const juce::File& file, const juce::String& text)
    {
        // The parent folders may not exist yet, since clearing the test home comes first.
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithText (text));
    }
};

TEST_F (ProcessorSettingsFiles, TheEqThreadModeComesFromItsFile)
{
    struct Case { const char* text; int mode; };
    // Case and surrounding white space do not matter, so " OFF \r\n" gives 2. Unknown or empty
    // text gives 0, the same as "auto".
    const Case cases[] = { { " OFF \r\n", 2 }, { "on", 1 }, { "auto", 0 }, { "sometimes", 0 }, { "", 0 } };

    EXPECT_EQ (MasteringChainProcessor::getEqThreadsSettingFile(), eqThreadsFile());
    EXPECT_EQ (MasteringChainProcessor().getDiagnostics().eqThreadMode.load(), 0);

    for (const auto& c : cases)
    {
        write (eqThreadsFile(), c.text);
        // The mode is read while the processor is constructed, so each case needs a new one after
        // its file is written.
        EXPECT_EQ (MasteringChainProcessor().getDiagnostics().eqThreadMode.load(), c.mode) << '"' << c.text << '"';
    }

    // A folder in the file's place exists but cannot be read as text; the mode falls back to 0.
    eqThreadsFile().deleteFile();
    eqThreadsFile().createDirectory();
    EXPECT_EQ (MasteringChainProcessor().getDiagnostics().eqThreadMode.load(), 0);
}

TEST_F (ProcessorSettingsFiles, StartupDefaultsSetOnlyWhatTheFileHolds)
{
    {
        // Without a file the call returns false and the built-in values stand. They are the
        // baseline for the checks further down.
        MasteringChainProcessor processor;
        EXPECT_FALSE (processor.loadStartupDefaults());
        EXPECT_EQ (processor.getStoredUiSettings().uiThemeId.load(), 5);
        EXPECT_EQ (processor.getStoredUiSettings().uiViewState[ViewElement::analyserSource].load(), -1);
        EXPECT_EQ (processor.getStoredUiSettings().uiViewState[ViewElement::fullScreenSize].load(), 100);
    }

    // The file names only some settings and gives only three words for the view state, so the test
    // can tell loaded values from untouched ones.
    write (startupFile(), R"(<?xml version="1.0"?>
<SORBELStartup uiThemeId="2" uiZoomScale="1.25" monPrintExport="1" uiViewState="7 8 9" gon_persist="2" gon_zoom="4"/>)");

    // Nothing calls loadStartupDefaults here: the constructor itself applies the file.
    MasteringChainProcessor processor;
    EXPECT_EQ (processor.getStoredUiSettings().uiThemeId.load(), 2);
    EXPECT_DOUBLE_EQ (processor.getStoredUiSettings().uiZoomScale.load(), 1.25);
    EXPECT_TRUE (processor.getStoredUiSettings().monPrintExport.load());
    // This setting and the two after it are not in the file and keep their defaults.
    EXPECT_FALSE (processor.getStoredUiSettings().monSectionOff.load());
    EXPECT_EQ (processor.getStoredUiSettings().outputKMode.load(), 1);
    EXPECT_EQ (processor.getStoredUiSettings().sorbelTint.load(), 0);
    // The words fill the view state in order: the first, 7, lands here and the third, 9, in the
    // next check.
    EXPECT_EQ (processor.getStoredUiSettings().uiViewState[ViewElement::limiterHistoryMode].load(), 7);
    EXPECT_EQ (processor.getStoredUiSettings().uiViewState[ViewElement::loudnessGainReductionMode].load(), 9);
    EXPECT_EQ (processor.getStoredUiSettings().uiViewState[ViewElement::loudnessTarget].load(), 2); // beyond the file's words: unchanged
    EXPECT_FLOAT_EQ (processor.getRawValue (pid::gonPersist), 2.0f);
    EXPECT_NEAR (processor.getRawValue (pid::gonZoom), 4.0f, 1.0e-3f);
    EXPECT_FLOAT_EQ (processor.getRawValue (pid::gonSpeed), 1.0f);
}

TEST_F (ProcessorSettingsFiles, HostileStartupFilesAreIgnored)
{
    juce::String deep;
    // Fifty thousand elements are opened and none is closed, which would send a recursive parser
    // just as deep.
    for (int i = 0; i < 50000; ++i) deep << "<a>";

    // Two files carry a DOCTYPE, one with nested entities and one pointing at a device that never
    // ends. The others are the deep nesting, plain text and a wrong root element.
    const juce::String files[] = {
        R"(<!DOCTYPE SORBELStartup [<!ENTITY e0 "ha"><!ENTITY e1 "&e0;&e0;&e0;&e0;&e0;&e0;">]><SORBELStartup uiThemeId="&e1;"/>)",
        R"(<!DOCTYPE SORBELStartup SYSTEM "/dev/zero"><SORBELStartup uiThemeId="1"/>)",
        "<SORBELStartup uiThemeId=\"1\">" + deep,
        "not xml at all",
        R"(<OtherRoot uiThemeId="1"/>)",
    };

    for (const auto& text : files)
    {
        write (startupFile(), text);
        MasteringChainProcessor processor;
        // 5 is the default theme. Several of the files ask for theme 1, so applying even part of
        // one would show here.
        EXPECT_EQ (processor.getStoredUiSettings().uiThemeId.load(), 5);
    }
}

//==================================================================================================
TEST (ProcessorState, ParametersAndChainOrderSurviveASaveAndRestore)
{
    MasteringChainProcessor source;
    setParameter (source, pid::compThresh, -24.0f);
    setParameter (source, pid::limMode, 4.0f);
    // No block has run, so this order is still waiting when the state is saved. The save must
    // store the waiting order, not the running one.
    ASSERT_TRUE (source.setChainOrder ({ 3, 2, 1, 0 }));

    juce::MemoryBlock block;
    source.getStateInformation (block);

    MasteringChainProcessor restored;
    restored.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    EXPECT_NEAR (restored.getRawValue (pid::compThresh), -24.0f, 1.0e-4f);
    EXPECT_FLOAT_EQ (restored.getRawValue (pid::limMode), 4.0f);
    // The restored order is reported at once, again without a block being processed.
    EXPECT_EQ (restored.getChainOrder(), (ChainOrder { 3, 2, 1, 0 }));
}

TEST (ProcessorState, DamagedStateChangesNothing)
{
    MasteringChainProcessor processor;
    // Set by hand so that a rejected state which still reset the parameters would be noticed.
    setParameter (processor, pid::compThresh, -30.0f);

    // A valid block is the magic "VC2!", a four-byte length with the low byte first, then the XML
    // text. The explicit sizes are needed because a std::string made from a plain literal stops at
    // the first zero byte: 4 + 4 + 5 letters of "hello" make 13.
    const std::string garbage[] = {
        "", "VC2!", "<State/>",                                     // too short; no header
        std::string ("VC2!\x05\x00\x00\x00hello", 13),              // not XML
        std::string ("VC2!\x0a\x00\x00\x00<Other/>\0\0", 18),         // another root
        std::string ("XC2!\x08\x00\x00\x00<State/>", 16),            // wrong magic
    };
    for (const auto& bytes : garbage)
    {
        // The same processor takes every damaged block in turn, including one of size 0, and the
        // threshold must still read -30 after each.
        processor.setStateInformation (bytes.data(), static_cast<int> (bytes.size()));
        EXPECT_NEAR (processor.getRawValue (pid::compThresh), -30.0f, 1.0e-4f);
    }
}
} // namespace
