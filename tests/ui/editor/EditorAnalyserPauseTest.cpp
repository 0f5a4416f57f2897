// The analyser of an open editor draws no frames while something of its own editor lies in front
// of it: one of the editor's cards (the About card dims the whole window) or one of the editor's
// popup menus. It draws again once the card or the menu is gone. Two editors of one process are
// open in one host window, one above the other: what covers one never stops the other, whose
// frames are the clock the test waits by.

#include "processor/MasteringChainProcessor.h"
#include "ui/editor/MasteringChainEditor.h"

#include "support/MessagePump.h"
#include "ui/style/UiTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>

using namespace sorbel;

namespace
{
using sorbel::test::pumpMessagesFor;

#define SKIP_WITHOUT_DISPLAY() \
    if (! sorbel::test::hasDisplay()) GTEST_SKIP() << "needs a display"

// Two editors at 80 % inside one window of the host's, which the window manager manages and which
// has the focus (a JUCE menu closes itself while no window of the process has it). The lower
// editor covers the upper one's chain strip, never its analyser.
struct TwoEditors
{
    TwoEditors()
    {
        for (int i = 0; i < 2; ++i)
        {
            processors[i].getStoredUiSettings().uiZoomScale.store (0.8);
            editors[i].reset (dynamic_cast<MasteringChainEditor*> (processors[i].createEditor()));
        }
        const auto width = editors[0]->getWidth(), height = editors[0]->getHeight();
        const auto analyserBottom = editors[0]->getLocalArea (&editors[0]->getAnalyser(), editors[0]->getAnalyser().getLocalBounds()).getBottom();
        host.setBounds (10, 10, width, analyserBottom + 8 + height);
        host.addAndMakeVisible (*editors[0]);
        host.addAndMakeVisible (*editors[1]);
        editors[0]->setTopLeftPosition (0, 0);
        editors[1]->setTopLeftPosition (0, analyserBottom + 8);
        host.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        host.setVisible (true);
        pumpMessagesFor (100);
        host.toFront (true);
        sorbel::test::pumpUntil ([this] { return host.getPeer() != nullptr && host.getPeer()->isFocused(); });
        feedUntil ([this] { return frames (0) > 0 && frames (1) > 0; }, 10000);
    }

    ~TwoEditors()
    {
        juce::PopupMenu::dismissAllActiveMenus();
        for (int i = 0; i < 2; ++i)
        {
            host.removeChildComponent (editors[i].get());
            editors[i].reset();
        }
        pumpMessagesFor (20);
        for (auto& p : processors)
            p.stopMainQueueProbe();
    }

    FFTMeterComponent& analyser (int i) { return editors[i]->getAnalyser(); }
    int frames (int i) { return analyser (i).getWorkerFrameCount(); }

    // Programme for both analysers, a hundredth of a second at a time (frames are drawn while
    // new audio arrives), while the loop runs, until the condition holds or the time is up.
    bool feedUntil (const std::function<bool()>& done, int maxMs)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + maxMs;
        while (! done() && juce::Time::getMillisecondCounterHiRes() < end)
        {
            for (auto& p : processors)
                feed (p);
            pumpMessagesFor (10);
        }
        return done();
    }

    void feed (MasteringChainProcessor& p)
    {
        for (int i = 0; i < 480; ++i, ++sample)
        {
            const auto v = static_cast<float> (0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * sample / 48000.0));
            block.setSample (0, i, v);
            block.setSample (1, i, v);
        }
        p.getAnalyserFeed().push (0, block, 480, 48000.0, false);
        p.getAnalyserFeed().push (1, block, 480, 48000.0, false);
    }

    std::array<MasteringChainProcessor, 2> processors;
    std::array<std::unique_ptr<MasteringChainEditor>, 2> editors;
    juce::Component host;
    juce::AudioBuffer<float> block { 2, 480 };
    long sample = 0;
};

int modalCount()
{
    return juce::ModalComponentManager::getInstance()->getNumModalComponents();
}

TEST (EditorAnalyserPause, ACardOrAMenuOfOneEditorStopsOnlyItsAnalysersFramesUntilItCloses)
{
    SKIP_WITHOUT_DISPLAY();
    struct Case
    {
        const char* what;
        int covered;
        std::function<void (MasteringChainEditor&)> open, close;
        bool menu;
    };
    const Case cases[] = {
        { "the settings card over the lower editor", 1, [] (MasteringChainEditor& e) { e.openSettingsDialog(); },
          [] (MasteringChainEditor& e) { e.openSettingsDialog(); }, false },
        { "the About card over the upper editor", 0, [] (MasteringChainEditor& e) { e.toggleAboutOverlay(); },
          [] (MasteringChainEditor& e) { e.toggleAboutOverlay(); }, false },
        { "the upper analyser's speed menu", 0, [] (MasteringChainEditor& e) { e.getAnalyser().getControlRow().showControlMenu (2); },
          [] (MasteringChainEditor&) { juce::PopupMenu::dismissAllActiveMenus(); }, true },
        { "the lower analyser's tilt menu", 1, [] (MasteringChainEditor& e) { e.getAnalyser().getControlRow().showControlMenu (0); },
          [] (MasteringChainEditor&) { juce::PopupMenu::dismissAllActiveMenus(); }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TwoEditors two;
        ASSERT_TRUE (two.analyser (0).isWorkerAttached() && two.analyser (1).isWorkerAttached());
        ASSERT_GT (two.frames (0), 0);
        ASSERT_GT (two.frames (1), 0);
        const int covered = c.covered, other = 1 - c.covered;
        auto& editor = *two.editors[static_cast<size_t> (covered)];

        // A JUCE menu closes itself whenever the focus leaves the process's windows for a moment
        // (the window manager may still move it on a busy machine): a menu that did not stay open
        // for the whole measurement is opened again and measured again, up to five times.
        int stopped = 0, drawnWhileCovered = 0;
        bool measured = false;
        for (int attempt = 0; attempt < 5 && ! measured; ++attempt)
        {
            if (c.menu)
                juce::PopupMenu::dismissAllActiveMenus();
            sorbel::test::pumpUntil ([&] { return two.host.getPeer() != nullptr && two.host.getPeer()->isFocused(); });
            c.open (editor);
            pumpMessagesFor (c.menu ? 300 : 100);
            if (c.menu && modalCount() == 0)
                continue;

            // Once the other analyser has drawn a few frames, a frame the covered one was drawing
            // has ended; from then on it draws none while the other draws on.
            auto start = two.frames (other);
            ASSERT_TRUE (two.feedUntil ([&] { return two.frames (other) >= start + 5; }, 10000));
            stopped = two.frames (covered);
            start = two.frames (other);
            ASSERT_TRUE (two.feedUntil ([&] { return two.frames (other) >= start + 12; }, 15000))
                << "the other analyser draws on: " << two.frames (other) - start << " frames";
            drawnWhileCovered = two.frames (covered) - stopped;
            measured = ! c.menu || modalCount() > 0;
        }
        ASSERT_TRUE (measured) << "the menu stayed open";
        EXPECT_EQ (drawnWhileCovered, 0) << "frames drawn while covered";

        c.close (editor);
        EXPECT_TRUE (two.feedUntil ([&] { return two.frames (covered) > stopped + 3; }, 5000)) << "it draws again once uncovered";
    }
}
} // namespace
