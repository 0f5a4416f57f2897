// With SORBEL_GAUGEWORKER=0 in the environment the editor never starts its gauge thread: every
// gauge paints itself on the message thread and the meter pass feeds the meters. The variable is
// read once per process, so CTest runs this test in a process of its own with it set; anywhere
// else it skips itself.

#include "processor/MasteringChainProcessor.h"
#include "ui/editor/MasteringChainEditor.h"

#include "support/MessagePump.h"
#include "support/Signals.h"
#include "ui/style/UiTestSupport.h"

#include <gtest/gtest.h>

using namespace sorbel;

TEST (EditorGaugeWorkerSwitchedOff, TheServiceNeverStartsAndThePassFeedsTheMeters)
{
    if (! sorbel::test::hasDisplay())
        GTEST_SKIP() << "needs a display";
    if (juce::SystemStats::getEnvironmentVariable ("SORBEL_GAUGEWORKER", {}) != "0")
        GTEST_SKIP() << "runs only in a process started with SORBEL_GAUGEWORKER=0";

    MasteringChainProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    std::unique_ptr<MasteringChainEditor> editor (dynamic_cast<MasteringChainEditor*> (processor.createEditor()));
    editor->setTopLeftPosition (40, 40);
    editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    editor->setVisible (true);

    juce::MidiBuffer midi;
    for (int tick = 0; tick < 30; ++tick)
    {
        auto block = sorbel::test::makeNoise (2, 512, static_cast<std::uint32_t> (tick + 1), 0.5f);
        processor.processBlock (block, midi);
        sorbel::test::pumpMessagesFor (16);
        editor->runTick();
        ASSERT_FALSE (editor->getGaugeService().isActive()) << "tick " << tick;
    }
    EXPECT_FALSE (editor->getMeter (0).isWorkerRendering());
    editor->updateMetersAndStatus();
    EXPECT_GT (editor->getMeter (0).getLevelDb(), -40.0f) << "the pass fed the input meter itself";
    EXPECT_GT (editor->getMeter (2).getLevelDb(), -40.0f);

    editor.reset();
    sorbel::test::pumpMessagesFor (20);
    processor.stopMainQueueProbe();
}
