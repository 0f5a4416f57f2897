// The open editor's animated work in a real window: every view that shows still runs at its
// rate, the hidden one (the image view, or the analyser while the image view covers it) gets
// nothing, and the shared frame timer stays quiet while the window's refreshes pace the work.

#include "processor/MasteringChainProcessor.h"
#include "ui/editor/MasteringChainEditor.h"
#include "ui/frames/FrameClock.h"

#include "support/MessagePump.h"
#include "ui/editor/EditorWindowFixture.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace
{
using sorbel::ui::FrameClock;

struct Counts
{
    std::uint64_t deliveries = 0, frames = 0;
};

std::map<const juce::Component*, Counts> countsNow()
{
    std::map<const juce::Component*, Counts> counts;
    for (auto* client : FrameClock::getClients())
    {
        auto& c = counts[client->getFrameComponent()];
        c.deliveries += client->getDeliveries();
        c.frames += client->getFramesDone();
    }
    return counts;
}

// Calls and frames per component over one second of the message loop.
std::map<const juce::Component*, Counts> countOverOneSecond()
{
    const auto before = countsNow();
    sorbel::test::pumpMessagesFor (1000);
    auto after = countsNow();
    for (auto& [component, c] : after)
        if (const auto was = before.find (component); was != before.end())
        {
            c.deliveries -= was->second.deliveries;
            c.frames -= was->second.frames;
        }
    return after;
}

TEST (EditorFrameRates, ShownViewsKeepTheirRatesHiddenOnesStop)
{
    if (! sorbel::test::hasDisplay())
        GTEST_SKIP() << "needs a display";

    MasteringChainProcessor processor;
    sorbel::test::EditorWindow window (processor);
    auto& editor = *window.operator->();
    sorbel::test::pumpMessagesFor (1500); // refresh intervals settle
    ASSERT_FALSE (editor.getImageView().isVisible());

    // The views paced frame by frame: a frame per refresh at most every 12.5 ms (a 60 Hz display
    // gives 60 a second, the virtual display's 60 Hz too), fewer on a loaded machine.
    struct Paced
    {
        const char* name;
        const juce::Component* component;
    };
    const Paced paced[] = {
        { "editor tick", &editor },
        { "analyser", &editor.getAnalyser() },
        { "saturator panel", &editor.getSaturatorPanel() },
        { "de-esser panel", &editor.getDeEsserPanel() },
        { "width panel", &editor.getWidePanel() },
        { "limiter panel", &editor.getLimiterPanel() },
        { "loudness panel", &editor.getMatchPanel() },
        { "input meter L", &editor.getMeter (0) },
        { "input meter R", &editor.getMeter (1) },
        { "output meter L", &editor.getMeter (2) },
        { "output meter R", &editor.getMeter (3) },
    };

    const auto ticksBefore = FrameClock::getTimerTicks();
    auto counts = countOverOneSecond();
    const auto ticks = FrameClock::getTimerTicks() - ticksBefore;
    for (const auto& p : paced)
    {
        ASSERT_EQ (counts.count (p.component), 1u) << p.name << " is not on the frame clock";
        const auto frames = counts[p.component].frames;
        EXPECT_GE (frames, 20u) << p.name;
        EXPECT_LE (frames, 81u) << p.name;
        RecordProperty (std::string ("fps ") + p.name, static_cast<int> (frames));
    }
    EXPECT_EQ (counts[&editor.getImageView()].deliveries, 0u) << "the hidden image view gets no calls";
    EXPECT_LE (ticks, 10u) << "the window's refreshes pace the work; the shared timer covers gaps only";

    // The slow duties: the EQ panel's 83 ms and the input blocker's 100 ms.
    std::multiset<int> periods;
    for (auto* client : FrameClock::getClients())
        if (client->getPeriodMs() > 0)
            periods.insert (client->getPeriodMs());
    EXPECT_EQ (periods, (std::multiset<int> { 83, 100 }));

    // The image view in the analyser's place: it runs, the analyser stops.
    editor.getImageViewButton().triggerClick();
    ASSERT_TRUE (sorbel::test::pumpUntil ([&] { return editor.getImageView().isVisible(); }));
    sorbel::test::pumpMessagesFor (200);
    counts = countOverOneSecond();
    EXPECT_GE (counts[&editor.getImageView()].deliveries, 20u);
    EXPECT_EQ (counts[&editor.getAnalyser()].deliveries, 0u) << "the covered analyser gets no calls";
    EXPECT_GE (counts[&editor.getSaturatorPanel()].frames, 20u);

    editor.getImageViewButton().triggerClick();
    ASSERT_TRUE (sorbel::test::pumpUntil ([&] { return ! editor.getImageView().isVisible(); }));
    sorbel::test::pumpMessagesFor (200);
    counts = countOverOneSecond();
    EXPECT_GE (counts[&editor.getAnalyser()].frames, 20u);
    EXPECT_EQ (counts[&editor.getImageView()].deliveries, 0u);
}
} // namespace
