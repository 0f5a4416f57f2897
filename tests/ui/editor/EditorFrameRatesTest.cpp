// The open editor's animated work in a real window: every view that shows still runs at its
// rate, the hidden one (the image view, or the analyser while the image view covers it) gets
// nothing, and the shared frame timer stays quiet while the window's refreshes pace the work.

#include "processor/MasteringChainProcessor.h"
#include "ui/editor/MasteringChainEditor.h"
#include "ui/frames/FrameClock.h"

#include "support/MessagePump.h"
#include "ui/editor/EditorWindowFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

using namespace sorbel;

namespace
{
using sorbel::FrameClock;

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

// Calls and frames per component since the counts taken before.
std::map<const juce::Component*, Counts> countsSince (const std::map<const juce::Component*, Counts>& before)
{
    auto after = countsNow();
    for (auto& [component, c] : after)
        if (const auto was = before.find (component); was != before.end())
        {
            c.deliveries -= was->second.deliveries;
            c.frames -= was->second.frames;
        }
    return after;
}

// The most frames a gate of 12.5 ms lets through in the given time.
std::uint64_t mostFramesIn (double milliseconds)
{
    return static_cast<std::uint64_t> (milliseconds / 12.5) + 2;
}

// How long the work is watched: until each view that should run has done this many frames. A
// loaded machine draws fewer frames a second, so the count, not the time, ends the watch.
constexpr std::uint64_t framesWatched = 30;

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

    // Every shown view runs: each reaches the frames watched, and at the pace of the others (the
    // same refreshes drive them all), never faster than the gate allows.
    const auto ticksBefore = FrameClock::getTimerTicks();
    auto before = countsNow();
    const auto allFramed = [&] (const std::vector<const juce::Component*>& components)
    {
        const auto now = countsSince (before);
        for (const auto* c : components)
            if (const auto it = now.find (c); it == now.end() || it->second.frames < framesWatched)
                return false;
        return true;
    };
    std::vector<const juce::Component*> pacedComponents;
    for (const auto& p : paced)
        pacedComponents.push_back (p.component);
    const auto elapsed = sorbel::test::pumpUntilTimed ([&] { return allFramed (pacedComponents); });
    auto counts = countsSince (before);
    const auto ticks = FrameClock::getTimerTicks() - ticksBefore;
    EXPECT_GE (elapsed, 0.0) << "the shown views stopped drawing";
    std::uint64_t most = 0;
    for (const auto& p : paced)
        most = std::max (most, counts[p.component].frames);
    for (const auto& p : paced)
    {
        ASSERT_EQ (counts.count (p.component), 1u) << p.name << " is not on the frame clock";
        const auto frames = counts[p.component].frames;
        EXPECT_GE (frames, framesWatched) << p.name;
        EXPECT_GE (frames * 2, most) << p.name << " falls behind the others";
        EXPECT_LE (frames, mostFramesIn (elapsed)) << p.name << " over " << elapsed << " ms";
        RecordProperty (std::string ("frames ") + p.name, static_cast<int> (frames));
    }
    RecordProperty ("watched ms", static_cast<int> (elapsed));
    EXPECT_EQ (counts[&editor.getImageView()].deliveries, 0u) << "the hidden image view gets no calls";
    // Without refreshes the shared timer would tick beside every frame; while they come it covers
    // only the odd gap.
    EXPECT_LE (ticks * 4, most + 8) << "the window's refreshes pace the work; the shared timer covers gaps only";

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
    before = countsNow();
    const auto imageViewRuns = [&]
    {
        const auto now = countsSince (before);
        const auto image = now.find (&editor.getImageView());
        return image != now.end() && image->second.deliveries >= framesWatched && allFramed ({ &editor.getSaturatorPanel() });
    };
    EXPECT_GE (sorbel::test::pumpUntilTimed (imageViewRuns), 0.0) << "the image view or the saturator stopped";
    counts = countsSince (before);
    EXPECT_GE (counts[&editor.getImageView()].deliveries, framesWatched);
    EXPECT_EQ (counts[&editor.getAnalyser()].deliveries, 0u) << "the covered analyser gets no calls";
    EXPECT_GE (counts[&editor.getSaturatorPanel()].frames, framesWatched);

    editor.getImageViewButton().triggerClick();
    ASSERT_TRUE (sorbel::test::pumpUntil ([&] { return ! editor.getImageView().isVisible(); }));
    sorbel::test::pumpMessagesFor (200);
    before = countsNow();
    EXPECT_GE (sorbel::test::pumpUntilTimed ([&] { return allFramed ({ &editor.getAnalyser() }); }), 0.0)
        << "the analyser did not run again";
    counts = countsSince (before);
    EXPECT_GE (counts[&editor.getAnalyser()].frames, framesWatched);
    EXPECT_EQ (counts[&editor.getImageView()].deliveries, 0u);
}
} // namespace
