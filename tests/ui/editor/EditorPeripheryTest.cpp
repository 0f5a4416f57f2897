// The editor's periphery in a real window (Xvfb with a window manager), driven by synthetic mouse
// and keyboard events and bound to the processor's parameters: the input blocker and the click
// spy, bypass solo, the display reset and the image view's button, the tip texts, full screen,
// the zoom and meter-scale menus (walked as data) and the About card.

#include "diagnostics/EventLog.h"
#include "processor/MasteringChainProcessor.h"
#include "processor/ParameterIds.h"
#include "state/StartupDefaults.h"
#include "ui/editor/AboutOverlay.h"
#include "ui/editor/EditorPeriphery.h"
#include "ui/editor/TipTable.h"

#include "support/MessagePump.h"
#include "support/ProcessorInternals.h"
#include "support/TestPaths.h"
#include "ui/editor/EditorWindowFixture.h"
#include "ui/style/StyleTestSupport.h"
#include "ui/style/UiTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace
{
using namespace sorbel;
using sorbel::test::EditorWindow;
using sorbel::test::hasDisplay;
using sorbel::test::MouseDriver;
using sorbel::test::pumpMessagesFor;
using sorbel::test::pumpUntil;

#define SKIP_WITHOUT_DISPLAY() \
    if (! hasDisplay()) GTEST_SKIP() << "needs a display"

const char* const bypassIds[6] = { "eq_bypass", "comp_bypass", "sat_bypass", "de_bypass", "wide_bypass", "lim_bypass" };

// Waits until the window manager has placed the window and left it there (mouse events need the
// window where JUCE thinks it is).
void waitUntilPlaced (juce::Component& window)
{
    auto last = window.getScreenPosition();
    auto stableSince = juce::Time::getMillisecondCounterHiRes();
    const auto start = stableSince;
    while (juce::Time::getMillisecondCounterHiRes() - start < 3000.0)
    {
        pumpMessagesFor (10);
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (window.getScreenPosition() != last || ! window.isShowing())
        {
            last = window.getScreenPosition();
            stableSince = now;
        }
        else if (now - stableSince >= 150.0)
            return;
    }
}

// The centre of a component, in the coordinates of the window that shows it.
juce::Point<float> centreIn (juce::Component& window, juce::Component& c)
{
    return window.getLocalArea (&c, c.getLocalBounds()).toFloat().getCentre();
}

// A point of a component (its own coordinates) in the window's.
juce::Point<float> pointIn (juce::Component& window, juce::Component& c, juce::Point<float> local)
{
    return window.getLocalPoint (&c, local);
}

bool bypassed (MasteringChainProcessor& p, int unit)
{
    return sorbel::test::parameterValue (p, bypassIds[unit]) > 0.5f;
}

std::array<bool, 6> bypassStates (MasteringChainProcessor& p)
{
    std::array<bool, 6> states {};
    for (int i = 0; i < 6; ++i)
        states[static_cast<size_t> (i)] = bypassed (p, i);
    return states;
}

// The last bypass line of the event log: other parts of the editor (slow frames under load, the
// open and close timings) may log in between.
juce::String lastLogLine()
{
    const auto lines = getEventLog().getLines();
    for (int i = lines.size(); --i >= 0;)
        if (lines[i].contains ("Bypass"))
            return lines[i].fromFirstOccurrenceOf ("Bypass", true, false);
    return {};
}

// Every parameter's plain value, to show that a display action changed none.
std::map<juce::String, float> allParameterValues (MasteringChainProcessor& p)
{
    std::map<juce::String, float> values;
    for (auto* parameter : p.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            values[withId->paramID] = withId->getValue();
    return values;
}

// The items of a menu as data: id, text, enabled, ticked, bullet.
struct MenuRow
{
    int id;
    juce::String text;
    bool enabled, ticked, bullet;
    bool operator== (const MenuRow& o) const
    {
        return id == o.id && text == o.text && enabled == o.enabled && ticked == o.ticked && bullet == o.bullet;
    }
};

std::ostream& operator<< (std::ostream& s, const MenuRow& r)
{
    return s << "{" << r.id << " " << r.text << (r.enabled ? " enabled" : " disabled") << (r.ticked ? " ticked" : "")
             << (r.bullet ? " bullet" : "") << "}";
}

// The choosable items (positive ids) and the section headers (id 0, text only) in menu order.
std::vector<MenuRow> rowsOf (const juce::PopupMenu& menu)
{
    std::vector<MenuRow> rows;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSectionHeader)
            rows.push_back ({ 0, item.text, false, false, false });
        else if (item.itemID > 0 && item.itemID < 9000)
            rows.push_back ({ item.itemID, item.text, item.isEnabled, item.isTicked, item.shortcutKeyDescription == sorbel::bulletGlyph });
    }
    return rows;
}

const MenuRow* rowWithId (const std::vector<MenuRow>& rows, int id)
{
    for (const auto& row : rows)
        if (row.id == id)
            return &row;
    return nullptr;
}

// Start-up defaults written for one test and removed after it.
struct ScopedStartupDefaults
{
    ~ScopedStartupDefaults() { StartupDefaults::getFile().deleteFile(); }

    // Saves a start-up file whose zoom is `zoom`, read into `into` as an opening instance reads it.
    static void saveZoom (MasteringChainProcessor& into, double zoom)
    {
        MasteringChainProcessor source;
        source.getStoredUiSettings().uiZoomScale.store (zoom);
        ASSERT_TRUE (into.getStartupDefaults().save (source));
    }
};

//==================================================================================================
TEST (EditorInputBlocker, ShowsWhileTheHostRendersOrRecordsAndSwallowsClicks)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    EditorWindow window (processor);
    auto& editor = *window.editor;
    waitUntilPlaced (editor);
    auto& blocker = editor.getInputBlocker();
    EXPECT_FALSE (blocker.isVisible());
    EXPECT_EQ (blocker.getBounds(), editor.getLocalBounds());

    struct Case
    {
        const char* what;
        std::function<void (bool)> set;
    };
    const Case cases[] = {
        { "offline render", [&] (bool on) { processor.setNonRealtime (on); } },
        { "host recording", [&] (bool on) { internals (processor).transport().hostRecording.store (on); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.set (true);
        // The blocker polls every 100 ms: it shows by the next poll.
        const auto start = juce::Time::getMillisecondCounterHiRes();
        ASSERT_TRUE (pumpUntil ([&] { return blocker.isVisible(); }, 2000));
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1000.0);
        EXPECT_EQ (blocker.getBounds(), editor.getLocalBounds());

        // A click on a toggle of a parameter changes nothing while the blocker covers it.
        const float dcBefore = sorbel::test::parameterValue (processor, pid::dcCut);
        auto* dcCut = dynamic_cast<juce::Button*> (editor.getContent().getComponentAt (area::dcCutButton.getCentre()));
        ASSERT_NE (dcCut, nullptr);
        MouseDriver mouse (editor);
        mouse.click (centreIn (editor, *dcCut));
        pumpMessagesFor (40);
        EXPECT_EQ (sorbel::test::parameterValue (processor, pid::dcCut), dcBefore);

        c.set (false);
        ASSERT_TRUE (pumpUntil ([&] { return ! blocker.isVisible(); }, 2000));
        mouse.click (centreIn (editor, *dcCut));
        pumpUntil ([&] { return sorbel::test::parameterValue (processor, pid::dcCut) != dcBefore; }, 1000);
        EXPECT_NE (sorbel::test::parameterValue (processor, pid::dcCut), dcBefore) << "the same click acts once the blocker is gone";
        mouse.click (centreIn (editor, *dcCut));
        pumpMessagesFor (40);
    }
}

TEST (EditorClickSpy, KeepsTheLastTenPressesWithTheirTargets)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    EditorWindow window (processor);
    auto& editor = *window.editor;
    waitUntilPlaced (editor);
    MouseDriver mouse (editor);

    // A spot of the backdrop where no child of the content lies.
    auto& content = editor.getContent();
    juce::Point<int> backdrop { -1, -1 };
    for (int y = 45; y < MasteringChainEditor::designHeight && backdrop.x < 0; y += 3)
        for (int x = 0; x < MasteringChainEditor::designWidth; x += 3)
            if (content.getComponentAt (x, y) == nullptr)
            {
                backdrop = { x, y };
                break;
            }
    ASSERT_GE (backdrop.x, 0);
    const auto backdropInEditor = editor.getLocalPoint (&content, backdrop.toFloat());

    const int pressesBefore = editor.getPressCount(), releasesBefore = editor.getReleaseCount();
    for (int i = 1; i <= 25; ++i)
        mouse.click (backdropInEditor.translated (0.0f, static_cast<float> (i % 2)));
    pumpMessagesFor (20);
    EXPECT_EQ (editor.getPressCount() - pressesBefore, 25);
    EXPECT_EQ (editor.getReleaseCount() - releasesBefore, 25);
    EXPECT_EQ (editor.getClickCount(), 25);

    const auto records = editor.getClickRecords();
    ASSERT_EQ (records.size(), 10u);
    // Presses 16 to 25, oldest first: the press number's parity is in y.
    for (size_t i = 0; i < records.size(); ++i)
    {
        const int press = 16 + static_cast<int> (i);
        EXPECT_EQ (records[i].x, juce::roundToInt (backdropInEditor.x));
        EXPECT_EQ (records[i].y, static_cast<int> (backdropInEditor.y) + press % 2) << press;
        // The content takes no clicks itself: the editor receives the press and nothing lies there.
        EXPECT_EQ (records[i].receiver, "MasteringChainEditor");
        EXPECT_EQ (records[i].atPoint, "(none)");
    }

    // A press on a button names the button's class and its text.
    mouse.click (centreIn (editor, editor.getHeader().getAllResetButton()));
    pumpMessagesFor (20);
    const auto last = editor.getClickRecords().back();
    EXPECT_EQ (last.receiver, "juce::TextButton");
    EXPECT_EQ (last.atPoint, "juce::TextButton \"ALL D RESET\"");
}

//==================================================================================================
// Shift-clicks and plain clicks on the units' BYPASS buttons, through the mouse, against the
// sequences users make.
struct SoloFixture
{
    explicit SoloFixture (MasteringChainProcessor& p) : processor (p), window (p), editor (*window.editor)
    {
        waitUntilPlaced (editor);
    }

    BypassButton& bypassOf (int unit)
    {
        auto* button = editor.getUnitBypassButton (unit);
        EXPECT_NE (button, nullptr) << unit;
        return *button;
    }

    void shiftClick (int unit)
    {
        MouseDriver mouse (editor);
        mouse.click (centreIn (editor, bypassOf (unit)), juce::ModifierKeys::shiftModifier);
        pumpMessagesFor (20);
    }

    void plainClick (int unit)
    {
        MouseDriver mouse (editor);
        mouse.click (centreIn (editor, bypassOf (unit)));
        pumpMessagesFor (30);
    }

    void tick()
    {
        editor.runTick();
    }

    MasteringChainProcessor& processor;
    EditorWindow window;
    MasteringChainEditor& editor;
};

std::array<bool, 6> allOnBut (int unit)
{
    std::array<bool, 6> states {};
    for (int i = 0; i < 6; ++i)
        states[static_cast<size_t> (i)] = i != unit;
    return states;
}

TEST (EditorBypassSolo, ShiftClicksSoloAUnitAndGiveBackTheStateFromBeforeTheFirstSolo)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    SoloFixture f (processor);
    const std::array<bool, 6> none {};

    // COMP alone, then back.
    f.shiftClick (1);
    EXPECT_EQ (bypassStates (processor), allOnBut (1));
    EXPECT_TRUE (f.editor.isBypassSoloActive());
    EXPECT_EQ (lastLogLine(), "Bypass solo on: COMP");
    EXPECT_TRUE (f.bypassOf (1).flagged);
    EXPECT_FALSE (f.bypassOf (0).flagged);
    f.tick();
    EXPECT_TRUE (f.editor.isBypassSoloActive()) << "the solo's own changes do not end it";
    f.shiftClick (1);
    EXPECT_EQ (bypassStates (processor), none);
    EXPECT_FALSE (f.editor.isBypassSoloActive());
    EXPECT_EQ (lastLogLine(), "Bypass solo off (COMP, restored)");
    EXPECT_FALSE (f.bypassOf (1).flagged);

    // With EQ bypassed beforehand: COMP, then SAT, then SAT again gives back EQ bypassed only.
    sorbel::test::setParameter (processor, pid::eqBypass, 1.0f);
    f.shiftClick (1);
    f.shiftClick (2);
    EXPECT_EQ (bypassStates (processor), allOnBut (2));
    EXPECT_EQ (f.editor.getBypassSoloUnit(), 2);
    EXPECT_TRUE (f.bypassOf (2).flagged);
    EXPECT_FALSE (f.bypassOf (1).flagged);
    f.shiftClick (2);
    std::array<bool, 6> eqOnly {};
    eqOnly[0] = true;
    EXPECT_EQ (bypassStates (processor), eqOnly);

    // The width and limiter panels' BYPASS buttons solo their units too.
    sorbel::test::setParameter (processor, pid::eqBypass, 0.0f);
    for (int unit : { 4, 5 })
    {
        f.shiftClick (unit);
        EXPECT_EQ (bypassStates (processor), allOnBut (unit)) << unit;
        f.shiftClick (unit);
        EXPECT_EQ (bypassStates (processor), none) << unit;
    }
}

TEST (EditorBypassSolo, AHandChangeOrAStateLoadEndsTheSoloAtTheNextTickWithoutRestoring)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    SoloFixture f (processor);

    f.shiftClick (1);
    sorbel::test::setParameter (processor, pid::eqBypass, 0.0f);
    EXPECT_TRUE (f.editor.isBypassSoloActive());
    f.tick();
    EXPECT_FALSE (f.editor.isBypassSoloActive());
    EXPECT_EQ (lastLogLine(), "Bypass solo ended (changed by hand or state loaded)");
    auto expected = allOnBut (1);
    expected[0] = false;
    EXPECT_EQ (bypassStates (processor), expected) << "nothing is restored";

    // A state whose bypasses form the very same pattern still ends the solo.
    for (int i = 0; i < 6; ++i)
        sorbel::test::setParameter (processor, bypassIds[i], 0.0f);
    f.shiftClick (3);
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    pumpMessagesFor (20);
    f.tick();
    EXPECT_FALSE (f.editor.isBypassSoloActive());
    EXPECT_EQ (lastLogLine(), "Bypass solo ended (changed by hand or state loaded)");
    EXPECT_EQ (bypassStates (processor), allOnBut (3));
}

TEST (EditorBypassSolo, ClicksIntoAnotherUnitEndTheSoloAndRestore)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    SoloFixture f (processor);
    const std::array<bool, 6> none {};
    MouseDriver mouse (f.editor);

    auto sectionOf = [&] (int module) -> ChainSection&
    {
        for (int i = 0; i < 4; ++i)
            if (auto* s = f.editor.getChainSection (i); s != nullptr && s->module == module)
                return *s;
        ADD_FAILURE() << module;
        return *f.editor.getChainSection (0);
    };
    // A spot in a section's header strip that is neither its LED nor its BYPASS: the grip.
    auto headerSpot = [&] (int module)
    {
        auto& section = sectionOf (module);
        return pointIn (f.editor, section, { section.getWidth() * 0.5f, 12.0f });
    };

    // A click in COMP's own section leaves the COMP solo alone.
    f.shiftClick (1);
    mouse.click (headerSpot (1));
    pumpMessagesFor (20);
    EXPECT_TRUE (f.editor.isBypassSoloActive());

    // A click in the EQ's section ends it, restoring.
    mouse.click (headerSpot (0));
    pumpMessagesFor (20);
    EXPECT_FALSE (f.editor.isBypassSoloActive());
    EXPECT_EQ (lastLogLine(), "Bypass solo ended: EQ touched (restored)");
    EXPECT_EQ (bypassStates (processor), none);

    // A click into the limiter panel names it.
    f.shiftClick (1);
    auto& limiter = f.editor.getLimiterPanel();
    mouse.click (pointIn (f.editor, limiter, { 4.0f, limiter.getHeight() - 4.0f }));
    pumpMessagesFor (20);
    EXPECT_EQ (lastLogLine(), "Bypass solo ended: LIMITER touched (restored)");
    EXPECT_EQ (bypassStates (processor), none);

    // A plain click on any BYPASS ends the solo and does not also toggle that button.
    f.shiftClick (1);
    f.plainClick (0);
    EXPECT_FALSE (f.editor.isBypassSoloActive());
    EXPECT_EQ (lastLogLine(), "Bypass solo ended: BYPASS clicked (restored)");
    EXPECT_EQ (bypassStates (processor), none);

    // A shift-click on another unit's BYPASS moves the solo; the spy leaves it to the button.
    f.shiftClick (1);
    f.shiftClick (5);
    EXPECT_TRUE (f.editor.isBypassSoloActive());
    EXPECT_EQ (f.editor.getBypassSoloUnit(), 5);
    EXPECT_EQ (bypassStates (processor), allOnBut (5));
    f.shiftClick (5);
    EXPECT_EQ (bypassStates (processor), none);
}

//==================================================================================================
TEST (EditorImageView, TheHeaderAndWidthButtonsShowItTogetherAndItComesBackWithTheNextEditor)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    {
        EditorWindow window (processor);
        auto& editor = *window.editor;
        sorbel::test::click (editor.getImageViewButton());
        EXPECT_TRUE (editor.getImageView().isVisible());
        EXPECT_FALSE (editor.getAnalyser().isVisible());
        EXPECT_TRUE (editor.getWidePanel().imageViewButton.getToggleState());
        EXPECT_EQ (processor.getStoredUiSettings().uiViewState[ViewElement::imageViewShown].load(), 1);

        sorbel::test::click (editor.getWidePanel().imageViewButton);
        EXPECT_FALSE (editor.getImageView().isVisible());
        EXPECT_FALSE (editor.getImageViewButton().getToggleState());
        EXPECT_EQ (processor.getStoredUiSettings().uiViewState[ViewElement::imageViewShown].load(), 0);

        sorbel::test::click (editor.getWidePanel().imageViewButton);
        EXPECT_TRUE (editor.getImageViewButton().getToggleState());
        processor.getStoredUiSettings().uiViewState[ViewElement::imageViewDelay].store (2);
        processor.getStoredUiSettings().uiViewState[ViewElement::imageViewTab].store (3);
        processor.getStoredUiSettings().uiViewState[ViewElement::imageViewTrail].store (1);
    }
    EditorWindow again (processor);
    EXPECT_TRUE (again->getImageView().isVisible());
    EXPECT_TRUE (again->getImageViewButton().getToggleState());
    EXPECT_EQ (again->getImageView().dlySetting.load(), 2);
    EXPECT_EQ (again->getImageView().selectedTab.load(), 3);
    EXPECT_EQ (again->getImageView().trailSetting.load(), 1);
}

namespace
{
// Pushes programme into the processor's analysis feed as its audio thread would: a 1 kHz tone at
// 0.3 of full scale, or silence.
void feedAnalyser (MasteringChainProcessor& processor, bool tone, double seconds)
{
    static long n = 0;
    juce::AudioBuffer<float> buffer (2, 480);
    for (int block = 0; block < static_cast<int> (seconds * 100); ++block)
    {
        for (int i = 0; i < 480; ++i, ++n)
        {
            const auto v = tone ? static_cast<float> (0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * n / 48000.0)) : 0.0f;
            buffer.setSample (0, i, v);
            buffer.setSample (1, i, v);
        }
        processor.getAnalyserFeed().push (0, buffer, 480, 48000.0, false);
        processor.getAnalyserFeed().push (1, buffer, 480, 48000.0, false);
    }
}
} // namespace

// Behind the image view the analyser draws nothing, but its analysis goes on: MAX H keeps a tone
// that played only while the view covered it, though the feed has held nothing but silence since
// (longer than a whole analysis frame), so the analyser's first frame back in view shows it.
TEST (EditorImageView, TheAnalysisGoesOnBehindItAndOnlyTheDrawingStops)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    // The EQ off: its band at 1 kHz would draw a node and its hairline where the tone shows.
    sorbel::test::setParameter (processor, pid::eqPower, 0.0f);
    EditorWindow window (processor);
    auto& editor = *window.editor;
    auto& analyser = editor.getAnalyser();
    analyser.setSourceMode (4); // MAX H
    ASSERT_TRUE (pumpUntil ([&] { return analyser.getWorkerFrameCount() > 0; }, 5000));

    sorbel::test::click (editor.getImageViewButton());
    ASSERT_FALSE (analyser.isVisible());
    const auto workerFrames = analyser.getWorkerFrameCount();
    const auto framesShown = analyser.getFramesShown();
    const auto spectrumImages = analyser.getSpectrumImagesDrawn();
    const auto paints = analyser.getGovernor().getPaintCount();

    // Each burst of tone waits for the analysis to take it, then silence fills the whole feed.
    bool analysedWhileCovered = true;
    for (int burst = 0; burst < 8 && analysedWhileCovered; ++burst)
    {
        const auto analysed = analyser.getAnalysedOutputFrames();
        feedAnalyser (processor, true, 0.05);
        analysedWhileCovered = pumpUntil ([&] { return analyser.getAnalysedOutputFrames() != analysed; }, 3000);
    }
    EXPECT_TRUE (analysedWhileCovered) << "the analysis stood still behind the image view";
    const auto afterTone = analyser.getAnalysedOutputFrames();
    feedAnalyser (processor, false, 1.0);
    EXPECT_TRUE (pumpUntil ([&] { return analyser.getAnalysedOutputFrames() != afterTone; }, 3000));

    EXPECT_EQ (analyser.getWorkerFrameCount(), workerFrames) << "frames drawn behind the image view";
    EXPECT_EQ (analyser.getFramesShown(), framesShown);
    EXPECT_EQ (analyser.getSpectrumImagesDrawn(), spectrumImages) << "spectrum images drawn behind the image view";
    EXPECT_EQ (analyser.getGovernor().getPaintCount(), paints);

    // Back in view with no new programme: the tone stands out of the plot at 1 kHz.
    sorbel::test::click (editor.getImageViewButton());
    ASSERT_TRUE (analyser.isVisible());
    ASSERT_TRUE (pumpUntil ([&] { return analyser.getFramesShown() > framesShown; }, 5000));
    const auto image = analyser.createComponentSnapshot (analyser.getLocalBounds(), true, 1.0f);
    const auto plotWidth = static_cast<float> (analyser.getWidth() - 56);
    const auto litInColumn = [&] (float hz)
    {
        const int x = static_cast<int> (28.0f + analyser.frequencyToX (hz, plotWidth));
        int lit = 0;
        for (int y = 26; y < 26 + 140; ++y)
            lit += image.getPixelAt (x, y).getBrightness() > 0.3f ? 1 : 0;
        return lit;
    };
    EXPECT_GT (litInColumn (1000.0f), 3) << "the tone played behind the image view is not on the plot";
}

TEST (EditorDisplayReset, AllDResetReturnsEveryDisplayScaleAndTouchesNoParameter)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    EditorWindow window (processor);
    auto& editor = *window.editor;
    for (int i = 0; i < 6; ++i)
        processor.commitPendingUndoStep();

    auto& de = editor.getDeEsserPanel();
    de.viewMinHz = 500.0f;
    de.viewMaxHz = 8000.0f;
    de.viewLoDb = 3.0f;
    de.viewHiDb = 40.0f;
    for (int i = 0; i < 4; ++i)
        editor.getMeter (i).setZoom (0.4f);
    editor.getMatchPanel().truePeakMaxDb = -1.0f;
    editor.getMatchPanel().totalGrMaxDb = 5.0f;

    const auto before = allParameterValues (processor);
    const auto undoBefore = processor.getUndoDisplay();
    sorbel::test::click (editor.getHeader().getAllResetButton());
    for (int i = 0; i < 6; ++i)
        processor.commitPendingUndoStep();

    EXPECT_EQ (de.viewMinHz, 20.0f);
    EXPECT_EQ (de.viewMaxHz, 40000.0f);
    EXPECT_EQ (de.viewLoDb, 0.0f);
    EXPECT_EQ (de.viewHiDb, 18.0f);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (editor.getMeter (i).getZoom(), 1.0f) << i;
    EXPECT_EQ (editor.getMatchPanel().truePeakMaxDb, -100.0f);
    EXPECT_EQ (editor.getMatchPanel().totalGrMaxDb, 0.0f);

    EXPECT_EQ (allParameterValues (processor), before);
    const auto undoAfter = processor.getUndoDisplay();
    EXPECT_EQ (undoAfter.count, undoBefore.count);
    EXPECT_FALSE (undoAfter.candidatePending);
}

//==================================================================================================
// The rows the tip texts must read as given, written here from the design, not from the table.
TEST (EditorTips, TheTableHoldsEveryKeyOnceAndTheGivenTexts)
{
    const char* const givenKeys[] = {
        "HEADER.POWER", "HEADER.UNITY", "HEADER.PRESET", "HEADER.SNAP", "HEADER.COPY", "HEADER.IMAGEVIEW", "HEADER.FFTVIEW",
        "HEADER.ALLRESET", "HEADER.UNDO", "HEADER.SKIN", "HEADER.ZOOM", "HEADER.ABOUT", "HEADER.LOGO", "HEADER.ZOOM_FS",
        "FULLSCREEN.EXIT", "FFT.DCCUT", "FFT.ON", "FFT.SOURCE", "FFT.HOLD", "FFT.MAXH", "FFT.SPEED", "FFT.READOUT", "FFT.TILT",
        "FFT.FLOOR", "FFT.RESET", "FFT.TIPS", "VIEW.RESET", "METER.GAUGE", "METER.INFADER", "METER.ZOOM", "METER.RESET",
        "METER.KMODE", "UNIT.INTRIM", "UNIT.POWER", "UNIT.BYPASS", "UNIT.SOLO", "UNIT.HQ", "UNIT.TAB", "EQ.MODEL", "EQ.SCALE",
        "EQ.CUT", "EQ.BANDON", "EQ.SHAPE", "EQ.GAIN", "EQ.FREQ", "EQ.Q", "EQ.WEIGHT", "EQ.WMODE", "COMP.MODE", "COMP.LRLINK",
        "COMP.THRESH", "COMP.RATIO", "COMP.RANGE", "COMP.CHARA", "COMP.MIX", "COMP.ATTACK", "COMP.DETECT", "COMP.DEVEL",
        "COMP.MAKEUP", "COMP.KNEE", "COMP.FLEX", "COMP.BAND", "COMP.KEY", "COMP.SLOPE", "COMP.CURVE", "COMP.GR", "SAT.MODEL",
        "SAT.CURVE", "SAT.DRIVE", "SAT.MODELMENU", "SAT.GAUGE", "SAT.DRIVE_CLIP", "SAT.SOFTNESS", "SAT.ADD", "SAT.EVOD",
        "SAT.EMPHAS", "SAT.PUNCH", "SAT.SAG", "SAT.DRYWET", "SAT.MAKEUP", "SAT.BAND", "SAT.POST", "SAT.SLOPE", "SAT.OS",
        "DEDYN.UNIT", "DEDYN.MODE", "DEDYN.PHASE", "DEDYN.THRESH", "DEDYN.RATIO", "DEDYN.FREQ", "DEDYN.BW", "DEDYN.MAXGR",
        "DEDYN.SPEED", "DEDYN.WEIGHT", "DEDYN.WMODE", "DEDYN.CHLINK", "DEDYN.DISPLAY", "WIDE.WING", "WIDE.PARTIAL",
        "WIDE.MONOFADE", "WIDE.ROUTE", "WIDE.BAND", "WIDE.SSMODE", "WIDE.MFMODE", "WIDE.SOLO", "LIMITER.MODE", "LIMITER.INTRIM",
        "LIMITER.CEILING", "LIMITER.RELEASE", "LIMITER.IMPACT", "LIMITER.IMPACT_1", "LIMITER.IMPACT_2", "LIMITER.IMPACT_3",
        "LIMITER.IMPACT_NA", "LIMITER.STLINK", "LIMITER.STREL", "LIMITER.QUALITY", "LIMITER.DITHER", "LIMITER.HISTORY",
        "LIMITER.HISTMODE", "LIMITER.HISTZOOM", "LIMITER.GR", "LUFS.LDNS", "LUFS.TARGET", "LUFS.APPLY", "LUFS.TRUEPEAK",
        "LUFS.LOUDNESS", "LUFS.TOTALGR", "LUFS.LATENCY", "LUFS.HOLDMODE", "MONITOR.MONOSAFE", "MONITOR.DIM", "MONITOR.POL",
        "MONITOR.SELECT", "MONITOR.STEREO", "MONITOR.SWAP", "MONITOR.MONO", "MONITOR.SIDE", "MONITOR.SIDEPM", "MONITOR.L",
        "MONITOR.LPM", "MONITOR.R", "MONITOR.RPM", "IMAGE.ALL", "IMAGE.CURRENT", "IMAGE.ORIGINAL", "IMAGE.WING",
        "IMAGE.MONOFADE", "IMAGE.POSITION", "IMAGE.TRAIL", "IMAGE.WIDTH", "IMAGE.DLY", "IMAGE.ON", "IMAGE.GONIO", "IMAGE.TYPE",
        "IMAGE.SPEED", "IMAGE.ZOOM", "IMAGE.PERSIST", "IMAGE.CORR", "IMAGE.HANDLE",
    };
    juce::StringArray keys;
    for (const auto& row : tips::getTipTable())
    {
        keys.add (row.key);
        const auto text = juce::String::fromUTF8 (row.text);
        EXPECT_TRUE (text.contains (juce::String::fromUTF8 (" \xc2\xb7 "))) << row.key << ": title, middle dot, explanation";
        EXPECT_LE (text.length(), 100) << row.key;
    }
    juce::StringArray expected;
    for (auto* key : givenKeys)
        expected.add (key);
    EXPECT_EQ (keys, expected) << "the keys in table order";

    const std::pair<const char*, const char*> given[] = {
        { "HEADER.POWER", "Master power \xc2\xb7 switches all of SORBEL on or off" },
        { "HEADER.UNITY", "UNITY \xc2\xb7 loudness-matched A/B \xc2\xb7 not printed unless UNITY PRINT is on" },
        { "HEADER.ZOOM", "Display size \xc2\xb7 80 \xe2\x80\x93 200 % or full screen" },
        { "HEADER.ZOOM_FS", "Display size \xc2\xb7 GUI size within full screen, 50 \xe2\x80\x93 100 %" },
        { "FULLSCREEN.EXIT", "EXIT \xc2\xb7 leave full screen \xc2\xb7 or double-click the black margin" },
        { "METER.INFADER", "Input gain \xc2\xb7 level into SORBEL, \xc2\xb1" "18 dB" },
        { "METER.KMODE", "Meter scale \xc2\xb7 PEAK, RMS, K-20 / 14 / 12 or LUFS" },
        { "UNIT.BYPASS", "BYPASS \xc2\xb7 audio untouched \xc2\xb7 Shift-click: bypass all others / back" },
        { "LIMITER.IMPACT", "IMPACT \xc2\xb7 center = the mode as voiced \xc2\xb7 + more character, \xe2\x88\x92 less" },
        { "LIMITER.IMPACT_3", "IMPACT \xc2\xb7 \xe2\x88\x92 lightest touch \xc2\xb7 + settles deeper, highs held most" },
        { "LUFS.HOLDMODE", "MAX / HOLD / LIVE \xc2\xb7 MAX = highest since reset \xc2\xb7 HOLD / LIVE = recent" },
        { "IMAGE.ZOOM", "ZOOM \xc2\xb7 goniometer size: \xc2\xbd, \xc3\x97" "1, \xc3\x97" "2 or \xc3\x97" "4" },
    };
    for (const auto& [key, text] : given)
        EXPECT_EQ (tips::lookUpTip (key), juce::String::fromUTF8 (text)) << key;
    EXPECT_EQ (tips::lookUpTip ("header.power"), "") << "keys are case-sensitive";
}

// What the LUFS scale shows is told by the manual: the output meters' bar is the short-term
// loudness, their peak column and mark the momentary loudness (the meter feed's test reads it
// from the meters' pictures). The meter scale's tip keeps to the line it fits in whole.
TEST (EditorTips, TheManualTellsTheLufsScalesBarFromItsPeak)
{
    const auto manual = juce::File (sorbel::test::testDataFolder()).getParentDirectory().getParentDirectory().getChildFile (
        "docs/manual/SORBEL User Manual.html");
    ASSERT_TRUE (manual.existsAsFile()) << manual.getFullPathName();
    const auto text = juce::StringArray::fromTokens (manual.loadFileAsString(), false).joinIntoString (" ");
    EXPECT_TRUE (text.contains ("In LUFS the output meters' bar shows the short-term loudness (the last 3 s) and their peak "
                                "column and mark the momentary loudness (the last 0.4 s)"));
}

TEST (EditorTips, ContextKeysFollowFullScreenTheImageViewAndTheLimiterMode)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    EditorWindow window (processor);
    auto& editor = *window.editor;

    EXPECT_EQ (editor.tipTextForKey ("HEADER.ZOOM"), tips::lookUpTip ("HEADER.ZOOM"));
    editor.enterFullScreen();
    EXPECT_EQ (editor.tipTextForKey ("HEADER.ZOOM"), tips::lookUpTip ("HEADER.ZOOM_FS"));
    editor.exitFullScreen();

    EXPECT_EQ (editor.tipTextForKey ("HEADER.IMAGEVIEW"), tips::lookUpTip ("HEADER.IMAGEVIEW"));
    sorbel::test::click (editor.getImageViewButton());
    EXPECT_EQ (editor.tipTextForKey ("HEADER.IMAGEVIEW"), tips::lookUpTip ("HEADER.FFTVIEW"));
    sorbel::test::click (editor.getImageViewButton());

    const std::pair<float, const char*> modes[] = {
        { 0.0f, "LIMITER.IMPACT" }, { 1.0f, "LIMITER.IMPACT_1" }, { 2.0f, "LIMITER.IMPACT_2" },
        { 3.0f, "LIMITER.IMPACT_3" }, { 4.0f, "LIMITER.IMPACT_NA" },
    };
    for (const auto& [mode, key] : modes)
    {
        sorbel::test::setParameter (processor, pid::limMode, mode);
        EXPECT_EQ (editor.tipTextForKey ("LIMITER.IMPACT"), tips::lookUpTip (key)) << mode;
    }
    EXPECT_EQ (editor.tipTextForKey ("NO.SUCHKEY"), "");
}

// A component that paints an area of its own and names a key there, over a tooltip of its own.
struct ProvidingComponent : juce::Component, tips::TipProvider, juce::SettableTooltipClient
{
    juce::String key;
    juce::String getTipKeyAt (juce::Point<float> p) const override { return p.y < 10.0f ? key : juce::String(); }
};

TEST (EditorTips, TheWalkAsksAreasThenKeysThenTooltipsThenParentsAndNeverTheStop)
{
    SKIP_WITHOUT_DISPLAY();
    juce::Component stop, parent;
    ProvidingComponent child;
    stop.setBounds (0, 0, 200, 200);
    parent.setBounds (10, 10, 100, 100);
    child.setBounds (10, 10, 50, 50);
    stop.addAndMakeVisible (parent);
    parent.addAndMakeVisible (child);
    stop.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    stop.setVisible (true);
    pumpMessagesFor (30);
    const auto screenOf = [&] (juce::Point<float> inChild) { return child.localPointToGlobal (inChild); };

    child.key = "UNIT.POWER";
    child.setTooltip ("own tooltip");
    parent.getProperties().set ("tipKey", "UNIT.TAB");
    stop.getProperties().set ("tipKey", "HEADER.POWER");
    const tips::KeyToText table;

    struct Case
    {
        const char* what;
        juce::String key;
        juce::Point<float> at;
        juce::String tooltip;
        juce::String expected;
    };
    const Case cases[] = {
        { "the painted area's key", "UNIT.POWER", { 5, 5 }, "own tooltip", tips::lookUpTip ("UNIT.POWER") },
        { "outside the area: the tooltip", "UNIT.POWER", { 5, 30 }, "own tooltip", "own tooltip" },
        { "a key not in the table: the tooltip", "NO.SUCHKEY", { 5, 5 }, "own tooltip", "own tooltip" },
        { "no key, no tooltip: the parent's key", "NO.SUCHKEY", { 5, 5 }, "", tips::lookUpTip ("UNIT.TAB") },
    };
    for (const auto& c : cases)
    {
        child.key = c.key;
        child.setTooltip (c.tooltip);
        EXPECT_EQ (tips::findTipTextAt (&child, &stop, table, screenOf (c.at)), c.expected) << c.what;
    }
    parent.getProperties().remove ("tipKey");
    EXPECT_EQ (tips::findTipTextAt (&child, &stop, table, screenOf ({ 5, 30 })), "") << "the stop never supplies a tip";
    EXPECT_EQ (tips::findTipTextAt (&stop, &stop, table, screenOf ({ 5, 30 })), "");
    juce::Component outside;
    EXPECT_EQ (tips::findTipTextAt (&outside, &stop, table, {}), "") << "a component outside the stop shows none";
    stop.removeFromDesktop();
}

TEST (EditorTips, TheMouseOverAChainSectionNamesItsLedItsTabAndItsPanel)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    EditorWindow window (processor);
    auto& editor = *window.editor;
    waitUntilPlaced (editor);
    editor.getAnalyser().setTipsOn (true);
    MouseDriver mouse (editor);
    auto* section = editor.getChainSection (0);
    ASSERT_NE (section, nullptr);

    mouse.move (pointIn (editor, *section, section->getPowerLedBounds().getCentre()));
    pumpMessagesFor (20);
    EXPECT_EQ (editor.tipTextUnderMouse(), tips::lookUpTip ("UNIT.POWER"));
    mouse.move (pointIn (editor, *section, { section->getWidth() * 0.5f, 12.0f }));
    pumpMessagesFor (20);
    EXPECT_EQ (editor.tipTextUnderMouse(), tips::lookUpTip ("UNIT.TAB"));
    mouse.move (centreIn (editor, section->getBypassButton()));
    pumpMessagesFor (20);
    EXPECT_EQ (editor.tipTextUnderMouse(), tips::lookUpTip ("UNIT.BYPASS"));

    editor.getAnalyser().setTipsOn (false);
    EXPECT_EQ (editor.tipTextUnderMouse(), "") << "tips off";
}

//==================================================================================================
TEST (EditorFullScreen, ABorderlessWindowOverTheUserAreaHoldsTheContentAndLeavesOnEscapeOrTheMargin)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    EditorWindow window (processor);
    auto& editor = *window.editor;
    waitUntilPlaced (editor);
    const auto sizeBefore = editor.getBounds().getWidth();
    const auto heightBefore = editor.getHeight();

    // Through the zoom menu, as the user does.
    sorbel::test::click (editor.getHeader().getZoomButton());
    ASSERT_FALSE (window.menus.empty());
    window.menus.back().choose (999);
    pumpMessagesFor (60);
    ASSERT_TRUE (editor.isFullScreenShown());
    auto* fs = editor.getFullScreenWindow();
    ASSERT_NE (fs, nullptr);
    auto* peer = fs->getPeer();
    ASSERT_NE (peer, nullptr);
    EXPECT_EQ (peer->getStyleFlags() & juce::ComponentPeer::windowHasTitleBar, 0) << "borderless";
    EXPECT_TRUE (fs->isAlwaysOnTop());
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (fs->getScreenBounds());
    ASSERT_NE (display, nullptr);
    EXPECT_EQ (fs->getBounds(), display->userArea);
    EXPECT_EQ (editor.getContent().getParentComponent(), fs);
    EXPECT_EQ (editor.getExitButton().getParentComponent(), fs);
    EXPECT_TRUE (editor.getExitButton().isVisible());
    EXPECT_EQ (editor.getExitButton().getBounds(), juce::Rectangle<int> (fs->getWidth() - 116, 10, 106, 36));
    EXPECT_EQ (editor.getWidth(), 460);
    EXPECT_EQ (editor.getHeight(), 96);
    EXPECT_EQ (editor.getHeader().getZoomButton().getButtonText(), "FULL");

    // The content scaled to fit beside the reserved margins and centred on black.
    const int w = fs->getWidth(), h = fs->getHeight();
    const double s = std::min ((w - 248) / 1320.0, h / 832.0);
    const auto shown = fs->getLocalArea (&editor.getContent(), editor.getContent().getLocalBounds());
    EXPECT_NEAR (shown.getWidth(), 1320.0 * s, 1.0);
    EXPECT_NEAR (shown.getX(), (w - 1320.0 * s) / 2.0, 1.0);
    EXPECT_NEAR (shown.getY(), (h - 832.0 * s) / 2.0, 1.0);
    EXPECT_GE (shown.getX(), 124);
    sorbel::test::writePng (fs->createComponentSnapshot (fs->getLocalBounds()), "fullscreen-window.png");
    auto picture = fs->createComponentSnapshot (fs->getLocalBounds());
    EXPECT_EQ (picture.getPixelAt (5, h / 2).getARGB(), 0xff000000) << "the margin is black";

    // At 50 % the content is half that size, still centred; EXIT stays at the top right.
    editor.setFullScreenSize (50);
    EXPECT_EQ (editor.getHeader().getZoomButton().getButtonText(), "FULL 50");
    const auto half = fs->getLocalArea (&editor.getContent(), editor.getContent().getLocalBounds());
    EXPECT_NEAR (half.getWidth(), 1320.0 * s / 2.0, 1.0);
    EXPECT_NEAR (half.getCentreX(), w / 2.0, 1.0);
    EXPECT_EQ (editor.getExitButton().getBounds(), juce::Rectangle<int> (w - 116, 10, 106, 36));
    editor.setFullScreenSize (100);

    // Escape with ctrl held stays; a double-click on the content stays; plain Escape leaves.
    fs->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::ctrlModifier, 0));
    EXPECT_TRUE (editor.isFullScreenShown());
    MouseDriver fsMouse (*fs);
    const auto onContent = shown.getCentre().toFloat();
    fsMouse.click (onContent);
    fsMouse.click (onContent);
    pumpMessagesFor (30);
    EXPECT_TRUE (editor.isFullScreenShown());
    peer->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
    pumpMessagesFor (30);
    EXPECT_FALSE (editor.isFullScreenShown());
    EXPECT_EQ (editor.getFullScreenWindow(), nullptr);
    EXPECT_EQ (editor.getContent().getParentComponent(), &editor);
    EXPECT_FALSE (editor.getExitButton().isVisible());
    EXPECT_EQ (editor.getWidth(), sizeBefore);
    EXPECT_EQ (editor.getHeight(), heightBefore);
    ASSERT_NE (editor.getConstrainer(), nullptr);
    EXPECT_NEAR (editor.getConstrainer()->getFixedAspectRatio(), 1320.0 / 832.0, 1e-9);
    EXPECT_EQ (editor.getConstrainer()->getMinimumWidth(), 1056);
    EXPECT_EQ (editor.getConstrainer()->getMaximumWidth(), 2640);

    // A double-click on the black margin leaves too, and so does a click on the host-side stub.
    editor.enterFullScreen();
    fs = editor.getFullScreenWindow();
    ASSERT_NE (fs, nullptr);
    waitUntilPlaced (*fs);
    MouseDriver marginMouse (*fs);
    marginMouse.click ({ 20.0f, fs->getHeight() / 2.0f });
    marginMouse.click ({ 20.0f, fs->getHeight() / 2.0f });
    pumpMessagesFor (30);
    EXPECT_FALSE (editor.isFullScreenShown());

    // The stub shows the way back; a click on it leaves. (The full-screen window covers this
    // display, so it steps aside here as if the host window sat on another display.)
    editor.enterFullScreen();
    pumpMessagesFor (60);
    const auto stub = editor.createComponentSnapshot (editor.getLocalBounds());
    sorbel::test::writePng (stub, "fullscreen-stub.png");
    EXPECT_EQ (stub.getPixelAt (3, 3).getARGB(), 0xff000000);
    int lit = 0;
    for (int y = 0; y < stub.getHeight(); ++y)
        for (int x = 0; x < stub.getWidth(); ++x)
            lit += stub.getPixelAt (x, y).getBrightness() > 0.3f ? 1 : 0;
    EXPECT_GT (lit, 100) << "the stub's message";
    editor.getFullScreenWindow()->setVisible (false);
    pumpMessagesFor (30);
    MouseDriver stubMouse (editor);
    stubMouse.click ({ 100.0f, 40.0f });
    pumpMessagesFor (30);
    EXPECT_FALSE (editor.isFullScreenShown());
    EXPECT_EQ (editor.getWidth(), sizeBefore);
}

TEST (EditorFullScreen, TheSettingsCardsRequestAndClosingTheEditorLeaveIt)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    EditorWindow window (processor);
    window->enterFullScreen();
    pumpMessagesFor (30);
    window->openSettingsDialog();
    ASSERT_NE (window->getSettingsDialog(), nullptr);
    ASSERT_TRUE (window->isFullScreenShown());
    // Saving the diagnostic log asks to leave full screen before its file chooser opens.
    window->getSettingsDialog()->setSaveChooser ([] (const juce::File&, std::function<void (const juce::File&)>) {});
    window->getSettingsDialog()->saveDiagnosticLog();
    EXPECT_FALSE (window->isFullScreenShown());

    window->enterFullScreen();
    pumpMessagesFor (30);
    juce::Component::SafePointer<juce::Component> fs (window->getFullScreenWindow());
    ASSERT_NE (fs.getComponent(), nullptr);
    window.close();
    EXPECT_EQ (fs.getComponent(), nullptr) << "closing the editor removes the full-screen window";
}

//==================================================================================================
TEST (EditorZoomMenu, WindowSizesAreTickedWithinTwoPercentAndTheSavedSizeHasTheBullet)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    EditorWindow window (processor);
    auto& editor = *window.editor;
    ScopedStartupDefaults cleanup;
    StartupDefaults::getFile().deleteFile();

    auto open = [&]
    {
        sorbel::test::click (editor.getHeader().getZoomButton());
        return rowsOf (window.menus.back().menu);
    };
    auto tickedIds = [] (const std::vector<MenuRow>& rows)
    {
        std::vector<int> ids;
        for (const auto& r : rows)
            if (r.ticked)
                ids.push_back (r.id);
        return ids;
    };
    auto bulletIds = [] (const std::vector<MenuRow>& rows)
    {
        std::vector<int> ids;
        for (const auto& r : rows)
            if (r.bullet)
                ids.push_back (r.id);
        return ids;
    };

    const std::vector<MenuRow> expectedRows {
        { 80, "80 %", true, false, false },   { 100, "100 %", true, false, true }, { 120, "120 %", true, true, false },
        { 150, "150 %", true, false, false }, { 180, "180 %", true, false, false }, { 200, "200 %", true, false, false },
        { 999, "FULL SCREEN", true, false, false },
    };
    // Once the opening has settled, a host's size stays (the display may be too small for the
    // editor to choose 120 % itself).
    ASSERT_TRUE (pumpUntil ([&] { return editor.isZoomTrackingArmed(); }));
    // The window manager answers each resize later: on a slow machine an answer to the size the
    // editor opened at can arrive after the size set here and take the window back to it. A host
    // that resizes waits for its window to settle in the same way.
    // The size counts as settled once it has held for 150 ms; the menu is read only if the
    // size still holds after it opened (otherwise the size is set again and the menu reopened).
    const auto holds = [&] (int w, int h) { return editor.getWidth() == w && editor.getHeight() == h; };
    auto resizeTo = [&] (int w, int h)
    {
        int heldFor = 0;
        for (int attempt = 0; attempt < 100 && heldFor < 3; ++attempt)
        {
            if (! holds (w, h))
                editor.setBounds (editor.getX(), editor.getY(), w, h);
            pumpMessagesFor (50);
            heldFor = holds (w, h) ? heldFor + 1 : 0;
        }
        return heldFor >= 3;
    };
    auto openAt = [&] (int w, int h)
    {
        std::vector<MenuRow> rows;
        for (int attempt = 0; attempt < 5; ++attempt)
        {
            if (! resizeTo (w, h))
                continue;
            rows = open();
            if (holds (w, h))
                return rows;
        }
        ADD_FAILURE() << w << " x " << h << " never held (the editor is " << editor.getWidth() << " x " << editor.getHeight() << ")";
        return rows;
    };
    EXPECT_EQ (openAt (1584, 998), expectedRows) << "at 120 % with no saved start-up size";

    struct Case { int width; std::vector<int> ticked; };
    for (const auto& c : { Case { 1555, { 120 } }, Case { 1544, {} }, Case { 1320, { 100 } } })
        EXPECT_EQ (tickedIds (openAt (c.width, juce::roundToInt (c.width / (1320.0 / 832.0)))), c.ticked) << c.width;

    struct Saved { double zoom; std::vector<int> bullets; };
    for (const auto& c : { Saved { 1.01, { 100 } }, Saved { 1.5, { 150 } }, Saved { 0.0, {} } })
    {
        ScopedStartupDefaults::saveZoom (processor, c.zoom);
        EXPECT_EQ (bulletIds (open()), c.bullets) << c.zoom;
    }

    // Choosing 200 % gives the largest size the display allows, and stores that zoom.
    sorbel::test::click (editor.getHeader().getZoomButton());
    window.menus.back().choose (200);
    const double m = std::min (editor.getScreenFitScale(), 2.0);
    // As above: the size must hold, not only arrive.
    int heldFor = 0;
    for (int attempt = 0; attempt < 100 && heldFor < 3; ++attempt)
    {
        pumpMessagesFor (50);
        heldFor = editor.getWidth() == juce::roundToInt (1320.0 * m) ? heldFor + 1 : 0;
    }
    EXPECT_EQ (editor.getWidth(), juce::roundToInt (1320.0 * m));
    EXPECT_EQ (editor.getHeight(), juce::roundToInt (832.0 * m));
    // The host's resize that follows stores the zoom of the whole-pixel width.
    EXPECT_NEAR (processor.getStoredUiSettings().uiZoomScale.load(), m, 0.001);
}

TEST (EditorZoomMenu, InFullScreenItOffersTheGuiSizeAndAWindowSizeLeavesFirst)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    EditorWindow window (processor);
    auto& editor = *window.editor;
    editor.setWindowScale (1.0);
    pumpMessagesFor (20);
    editor.enterFullScreen();
    pumpMessagesFor (30);

    sorbel::test::click (editor.getHeader().getZoomButton());
    const std::vector<MenuRow> expected {
        { 0, "Full-screen GUI size", false, false, false },
        { 1100, "100 %", true, true, false }, { 1090, "90 %", true, false, false }, { 1080, "80 %", true, false, false },
        { 1070, "70 %", true, false, false }, { 1060, "60 %", true, false, false }, { 1050, "50 %", true, false, false },
        { 999, "FULL SCREEN", true, true, false },
    };
    EXPECT_EQ (rowsOf (window.menus.back().menu), expected);
    window.menus.back().choose (1070);
    pumpMessagesFor (20);
    EXPECT_EQ (processor.getStoredUiSettings().uiViewState[ViewElement::fullScreenSize].load(), 70);
    EXPECT_EQ (editor.getHeader().getZoomButton().getButtonText(), "FULL 70");
    EXPECT_NEAR (editor.getFullScreenWindow()->getSizeFactor(), 0.7, 1e-9);
    sorbel::test::click (editor.getHeader().getZoomButton());
    EXPECT_TRUE (rowWithId (rowsOf (window.menus.back().menu), 1070)->ticked);

    // A window size leaves full screen and then resizes.
    window.menus.back().choose (80);
    pumpMessagesFor (30);
    EXPECT_FALSE (editor.isFullScreenShown());
    EXPECT_EQ (editor.getWidth(), juce::roundToInt (1320 * 0.8));

    // The GUI size is kept for the next entry.
    editor.enterFullScreen();
    pumpMessagesFor (20);
    EXPECT_NEAR (editor.getFullScreenWindow()->getSizeFactor(), 0.7, 1e-9);
    EXPECT_EQ (editor.getHeader().getZoomButton().getButtonText(), "FULL 70");
    editor.exitFullScreen();
}

TEST (EditorSkinMenu, TheSavedSkinIsMarkedAndAChoiceIsStored)
{
    SKIP_WITHOUT_DISPLAY();
    ScopedStartupDefaults cleanup;
    StartupDefaults::getFile().deleteFile();
    MasteringChainProcessor processor;
    EditorWindow window (processor);
    auto& combo = window->getHeader().getSkinCombo();
    std::vector<int> marked;
    for (juce::PopupMenu::MenuItemIterator it (*combo.getRootMenu()); it.next();)
        if (it.getItem().shortcutKeyDescription == sorbel::bulletGlyph)
            marked.push_back (it.getItem().itemID);
    EXPECT_EQ (marked, std::vector<int> { 6 }) << "skin 5 with no saved start-up skin";

    for (int skin = 0; skin < 6; ++skin)
    {
        combo.setSelectedId (skin + 1, juce::sendNotificationSync);
        EXPECT_EQ (processor.getStoredUiSettings().uiThemeId.load(), skin);
        EXPECT_EQ (window->getSkinIndex(), skin);
    }
}

TEST (EditorMeterMenu, ScaleHideAndTargetLineItemsWithTheirIdsAndEffects)
{
    SKIP_WITHOUT_DISPLAY();
    ScopedStartupDefaults cleanup;
    StartupDefaults::getFile().deleteFile();
    MasteringChainProcessor processor;
    EditorWindow window (processor);
    auto& editor = *window.editor;
    auto open = [&]
    {
        sorbel::test::click (editor.getHeader().getMeterScaleButton());
        return rowsOf (window.menus.back().menu);
    };

    // A fresh instance: RMS, bars shown, target line on; RMS and the line's ON carry the bullet.
    EXPECT_EQ (editor.getHeader().getMeterScaleLabel(), "RMS");
    const std::vector<MenuRow> fresh {
        { 0, "SCALE", false, false, false },
        { 1, "PEAK", true, false, false }, { 2, "RMS", true, true, true }, { 3, "K-20", true, false, false },
        { 4, "K-14", true, false, false }, { 5, "K-12", true, false, false }, { 6, "LUFS", true, false, false },
        { 0, "HIDE", false, false, false },
        { 8, "MAIN OFF", true, false, false }, { 9, "SIDE OFF", true, false, false },
        { 0, "TARGET LINE", false, false, false },
        { 20, "ON", true, true, true }, { 21, "OFF", true, false, false },
    };
    EXPECT_EQ (open(), fresh);
    bool hasDoubleRule = false;
    for (juce::PopupMenu::MenuItemIterator it (window.menus.back().menu); it.next();)
        hasDoubleRule = hasDoubleRule || it.getItem().itemID == 9001;
    EXPECT_TRUE (hasDoubleRule);

    // A scale: the processor's scale and all four meters.
    window.menus.back().choose (4);
    pumpMessagesFor (10);
    EXPECT_EQ (processor.getStoredUiSettings().outputKMode.load(), 3);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (editor.getMeter (i).getMode(), 3) << i;
    EXPECT_EQ (editor.getHeader().getMeterScaleLabel(), "K-14");

    // The target line.
    open();
    window.menus.back().choose (21);
    EXPECT_EQ (processor.getStoredUiSettings().uiViewState[ViewElement::meterTargetLineOn].load(), 0);
    auto rows = open();
    EXPECT_FALSE (rowWithId (rows, 20)->ticked);
    EXPECT_TRUE (rowWithId (rows, 21)->ticked);
    window.menus.back().choose (20);
    EXPECT_EQ (processor.getStoredUiSettings().uiViewState[ViewElement::meterTargetLineOn].load(), 1);

    // PEAK: both target items disabled and OFF ticked although the line is on.
    open();
    window.menus.back().choose (1);
    rows = open();
    EXPECT_FALSE (rowWithId (rows, 20)->enabled);
    EXPECT_FALSE (rowWithId (rows, 21)->enabled);
    EXPECT_FALSE (rowWithId (rows, 20)->ticked);
    EXPECT_TRUE (rowWithId (rows, 21)->ticked);
    EXPECT_EQ (processor.getStoredUiSettings().uiViewState[ViewElement::meterTargetLineOn].load(), 1);

    // MAIN OFF, then SIDE OFF: the label says what is left; the scale items are disabled.
    window.menus.back().choose (2);
    open();
    window.menus.back().choose (8);
    EXPECT_EQ (processor.getStoredUiSettings().uiViewState[ViewElement::meterMainBarsHidden].load(), 1);
    EXPECT_EQ (editor.getHeader().getMeterScaleLabel(), "SIDE");
    rows = open();
    for (int id = 1; id <= 6; ++id)
        EXPECT_FALSE (rowWithId (rows, id)->enabled) << id;
    EXPECT_FALSE (rowWithId (rows, 20)->enabled);
    EXPECT_FALSE (rowWithId (rows, 21)->enabled);
    EXPECT_TRUE (rowWithId (rows, 8)->ticked);
    window.menus.back().choose (9);
    EXPECT_EQ (editor.getHeader().getMeterScaleLabel(), "OFF");
    open();
    window.menus.back().choose (8);
    EXPECT_EQ (processor.getStoredUiSettings().uiViewState[ViewElement::meterMainBarsHidden].load(), 0);
    EXPECT_EQ (editor.getHeader().getMeterScaleLabel(), "RMS");
    open();
    window.menus.back().choose (9);
    EXPECT_EQ (processor.getStoredUiSettings().uiViewState[ViewElement::meterSideBarsHidden].load(), 0);
}

//==================================================================================================
TEST (EditorAbout, TheCardOpensCentredAtItsOwnSizeAndClosesOnAPressOutsideIt)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    EditorWindow window (processor);
    auto& editor = *window.editor;
    editor.setWindowScale (1.5);
    waitUntilPlaced (editor);

    sorbel::test::click (editor.getHeader().getAboutButton());
    auto* overlay = dynamic_cast<AboutOverlay*> (editor.getAboutOverlay());
    ASSERT_NE (overlay, nullptr);
    EXPECT_EQ (overlay->getParentComponent(), &editor);
    EXPECT_EQ (overlay->getBounds(), editor.getLocalBounds());
    const auto card = overlay->getCard().getBounds();
    EXPECT_EQ (card.getWidth(), 440);
    EXPECT_EQ (card.getHeight(), 470);
    EXPECT_EQ (card.getX(), editor.getWidth() / 2 - 220);
    EXPECT_EQ (card.getY(), editor.getHeight() / 2 - 235);
    EXPECT_TRUE (overlay->getCard().getEmblem().isValid());
    EXPECT_EQ (overlay->getCard().getEmblem().getWidth(), 340);
    sorbel::test::writePng (editor.createComponentSnapshot (editor.getLocalBounds()), "about-card.png");

    // The card's paper and the darkened editor around it.
    const auto picture = editor.createComponentSnapshot (editor.getLocalBounds());
    const auto paper = picture.getPixelAt (card.getX() + 5, card.getBottom() - 5);
    EXPECT_EQ (paper.getARGB(), 0xfff5f4f1);
    EXPECT_LT (picture.getPixelAt (3, 3).getBrightness(), 0.35f);

    MouseDriver mouse (editor);
    mouse.click (card.getCentre().toFloat());
    pumpMessagesFor (30);
    EXPECT_NE (editor.getAboutOverlay(), nullptr) << "a press on the card keeps it";
    mouse.click ({ 10.0f, 10.0f });
    EXPECT_NE (editor.getAboutOverlay(), nullptr) << "it closes on a later turn of the loop";
    pumpUntil ([&] { return editor.getAboutOverlay() == nullptr; }, 1000);
    EXPECT_EQ (editor.getAboutOverlay(), nullptr);

    // The About button toggles.
    sorbel::test::click (editor.getHeader().getAboutButton());
    EXPECT_NE (editor.getAboutOverlay(), nullptr);
    sorbel::test::click (editor.getHeader().getAboutButton());
    EXPECT_EQ (editor.getAboutOverlay(), nullptr);
}

TEST (EditorAbout, InFullScreenItCoversTheWholeWindowAndLeavingOrEnteringClosesIt)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    EditorWindow window (processor);
    auto& editor = *window.editor;

    editor.toggleAboutOverlay();
    ASSERT_NE (editor.getAboutOverlay(), nullptr);
    editor.enterFullScreen();
    EXPECT_EQ (editor.getAboutOverlay(), nullptr) << "entering closes it";

    pumpMessagesFor (30);
    editor.toggleAboutOverlay();
    auto* overlay = editor.getAboutOverlay();
    ASSERT_NE (overlay, nullptr);
    EXPECT_EQ (overlay->getParentComponent(), editor.getFullScreenWindow());
    EXPECT_EQ (overlay->getBounds(), editor.getFullScreenWindow()->getLocalBounds());
    sorbel::test::writePng (editor.getFullScreenWindow()->createComponentSnapshot (editor.getFullScreenWindow()->getLocalBounds()),
                            "about-card-fullscreen.png");
    editor.exitFullScreen();
    EXPECT_EQ (editor.getAboutOverlay(), nullptr) << "leaving closes it";
}

// The notes on the name name families this platform may not have. Each is drawn in a font the
// system really has (the platform's substitute), not in an empty stand-in whose glyphs are
// borrowed one by one from JUCE's fallback font with metrics that are not theirs (which, after the
// editor had been drawn zoomed, put words of one line at other weights and heights): with the
// fallback font pointed at no font at all, the notes must still show ink.
TEST (EditorAbout, TheNotesAreDrawnInAFontTheSystemHasNotBorrowedFromTheFallback)
{
    sorbel::test::ScopedMasteringDefault lookAndFeel;
    AboutComponent card;
    const auto fallback = juce::Font::getFallbackFontName();
    juce::Font::setFallbackFontName ("SORBEL No Such Family");
    constexpr float scale = 1.25f; // a scale nothing else draws at: no glyph comes from a cache
    juce::Image image (juce::Image::ARGB, juce::roundToInt (card.getWidth() * scale), juce::roundToInt (card.getHeight() * scale), true);
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        card.paint (g);
    }
    juce::Font::setFallbackFontName (fallback);
    sorbel::test::writePng (image, "about-card-without-fallback.png");

    // The first note's box (26, 352, w - 52, 34) on the paper.
    const auto box = juce::Rectangle<float> (26.0f, 352.0f, card.getWidth() - 52.0f, 34.0f).transformedBy (juce::AffineTransform::scale (scale)).toNearestInt();
    int ink = 0;
    for (int y = box.getY(); y < box.getBottom(); ++y)
        for (int x = box.getX(); x < box.getRight(); ++x)
            ink += image.getPixelAt (x, y).getBrightness() < 0.5f ? 1 : 0;
    EXPECT_GT (ink, 200) << "the note on the name is not drawn";
}

TEST (EditorAbout, TheInkMaskTurnsPaperTransparentAndStrokesOpaque)
{
    juce::Image source (juce::Image::RGB, 4, 1, true);
    const juce::uint8 levels[] = { 0, 51, 128, 255 };
    for (int x = 0; x < 4; ++x)
        source.setPixelAt (x, 0, juce::Colour (levels[x], levels[x], levels[x]));
    const auto mask = AboutComponent::makeInkMask (source);
    for (int x = 0; x < 4; ++x)
    {
        const float v = levels[x] / 255.0f;
        const float expected = juce::jlimit (0.0f, 1.0f, (1.0f - v - 0.2f) / 0.8f * 1.35f);
        EXPECT_NEAR (mask.getPixelAt (x, 0).getFloatAlpha(), expected, 1.0f / 255.0f + 1e-4f) << x;
    }
}
} // namespace

namespace
{
// Shows a menu as JUCE does and takes a picture of its window.
juce::Image pictureOfMenu (juce::PopupMenu menu, const juce::PopupMenu::Options& options)
{
    auto& desktop = juce::Desktop::getInstance();
    const int before = desktop.getNumComponents();
    // A JUCE menu closes itself once no window of the process has the focus: the window that
    // opens it takes the focus first, with the pointer over it.
    if (auto* target = options.getTargetComponent())
    {
        auto* top = target->getTopLevelComponent();
        top->toFront (true);
        juce::Desktop::setMousePosition (top->getScreenBounds().getCentre());
        pumpUntil ([&] { return top->getPeer() != nullptr && top->getPeer()->isFocused(); }, 1000);
    }
    menu.showMenuAsync (options);
    // The newest showing window that appeared since: the menu's (it may be replaced while it
    // lays itself out, so it is looked up again after the wait).
    auto find = [&]() -> juce::Component*
    {
        for (int i = desktop.getNumComponents(); --i >= before;)
            if (auto* c = desktop.getComponent (i); c != nullptr && c->isShowing() && c->getWidth() > 20)
                return c;
        return nullptr;
    };
    pumpUntil ([&] { return find() != nullptr; }, 2000);
    pumpMessagesFor (60);
    juce::Image picture;
    if (auto* shown = find())
        picture = shown->createComponentSnapshot (shown->getLocalBounds());
    juce::PopupMenu::dismissAllActiveMenus();
    pumpMessagesFor (30);
    return picture;
}

// Pictures of the menus and the About card in every skin, for a person to look at (they are
// written beside the test binary, in ui-gallery); each menu must show as a window with ink.
TEST (EditorPeripheryPictures, MenusAndTheAboutCardInEverySkin)
{
    SKIP_WITHOUT_DISPLAY();
    ScopedStartupDefaults cleanup;
    StartupDefaults::getFile().deleteFile();
    MasteringChainProcessor processor;
    EditorWindow window (processor);
    auto& editor = *window.editor;
    waitUntilPlaced (editor);

    for (int skin = 0; skin < 6; ++skin)
    {
        SCOPED_TRACE (skin);
        editor.applySkin (skin, true);
        pumpMessagesFor (30);
        const auto suffix = "-skin" + juce::String (skin) + ".png";

        sorbel::test::click (editor.getHeader().getZoomButton());
        auto zoom = pictureOfMenu (window.menus.back().menu, window.menus.back().options);
        ASSERT_TRUE (zoom.isValid());
        EXPECT_GT (zoom.getHeight(), 7 * 14);
        sorbel::test::writePng (zoom, "menu-zoom" + suffix);

        sorbel::test::click (editor.getHeader().getMeterScaleButton());
        auto meter = pictureOfMenu (window.menus.back().menu, window.menus.back().options);
        ASSERT_TRUE (meter.isValid());
        EXPECT_GT (meter.getHeight(), 13 * 14);
        sorbel::test::writePng (meter, "menu-meter-scale" + suffix);

        auto skins = pictureOfMenu (*editor.getHeader().getSkinCombo().getRootMenu(),
                                    juce::PopupMenu::Options().withTargetComponent (&editor.getHeader().getSkinCombo()));
        ASSERT_TRUE (skins.isValid());
        sorbel::test::writePng (skins, "menu-skin" + suffix);

        editor.enterFullScreen();
        pumpMessagesFor (40);
        sorbel::test::click (editor.getHeader().getZoomButton());
        auto fullScreenZoom = pictureOfMenu (window.menus.back().menu, window.menus.back().options);
        ASSERT_TRUE (fullScreenZoom.isValid());
        sorbel::test::writePng (fullScreenZoom, "menu-zoom-fullscreen" + suffix);
        editor.exitFullScreen();
        pumpMessagesFor (30);

        editor.toggleAboutOverlay();
        pumpMessagesFor (30);
        sorbel::test::writePng (editor.createComponentSnapshot (editor.getLocalBounds()), "about" + suffix);
        editor.toggleAboutOverlay();
    }
}
} // namespace

namespace
{
TEST (EditorTips, TheTickShowsTheTipUnderTheMouseInTheTipLineAndClearsItWhenTipsAreOff)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    EditorWindow window (processor);
    auto& editor = *window.editor;
    waitUntilPlaced (editor);
    auto& analyser = editor.getAnalyser();
    analyser.setTipsOn (true);
    MouseDriver mouse (editor);

    mouse.move (centreIn (editor, editor.getHeader().getZoomButton()));
    editor.runTick();
    EXPECT_EQ (analyser.getTipText(), tips::lookUpTip ("HEADER.ZOOM"));
    mouse.move (centreIn (editor, editor.getHeader().getAllResetButton()));
    editor.runTick();
    EXPECT_EQ (analyser.getTipText(), tips::lookUpTip ("HEADER.ALLRESET"));

    // An overlay added to the editor lies outside the content: no tip there.
    editor.toggleAboutOverlay();
    pumpMessagesFor (20);
    mouse.move ({ 5.0f, 5.0f });
    editor.runTick();
    EXPECT_EQ (analyser.getTipText(), "");
    editor.toggleAboutOverlay();

    mouse.move (centreIn (editor, editor.getHeader().getAllResetButton()));
    editor.runTick();
    EXPECT_NE (analyser.getTipText(), "");
    analyser.setTipsOn (false);
    editor.runTick();
    EXPECT_EQ (analyser.getTipText(), "") << "turning tips off clears the line at the next tick";

    // In full screen the EXIT button, outside the content, has its own tip.
    analyser.setTipsOn (true);
    editor.enterFullScreen();
    auto* fs = editor.getFullScreenWindow();
    ASSERT_NE (fs, nullptr);
    waitUntilPlaced (*fs);
    MouseDriver fsMouse (*fs);
    fsMouse.move (centreIn (*fs, editor.getExitButton()));
    editor.runTick();
    EXPECT_EQ (analyser.getTipText(), tips::lookUpTip ("FULLSCREEN.EXIT"));
    fsMouse.move (centreIn (*fs, editor.getHeader().getZoomButton()));
    editor.runTick();
    EXPECT_EQ (analyser.getTipText(), tips::lookUpTip ("HEADER.ZOOM_FS"));
    editor.exitFullScreen();
}

// The tips a user reads over the saturator's controls and painted areas, and over two of the
// image view's areas, in the line the tick fills: the texts are the ones the panels' design
// gives, written here, not taken from the table. A painted area is found by asking its component
// for the key, so the test names no coordinates of its own.
TEST (EditorTips, TheSaturatorAndImageViewTipsReadInTheTipLineAsTheirDesignGivesThem)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    EditorWindow window (processor);
    auto& editor = *window.editor;
    waitUntilPlaced (editor);
    editor.stopTicks(); // the test runs the ticks itself
    auto& analyser = editor.getAnalyser();
    analyser.setTipsOn (true);
    MouseDriver mouse (editor);
    auto& sat = editor.getSaturatorPanel();
    auto& image = editor.getImageView();

    // Where a component's painted area answers the key, in the editor's coordinates.
    using Where = std::optional<juce::Point<float>>;
    const auto areaOf = [&] (juce::Component& c, const tips::TipProvider& provider, const char* key)
    {
        for (int y = 0; y < c.getHeight(); y += 2)
            for (int x = 0; x < c.getWidth(); x += 2)
                if (const juce::Point<float> p (static_cast<float> (x) + 0.5f, static_cast<float> (y) + 0.5f);
                    provider.getTipKeyAt (p) == key)
                    return Where (pointIn (editor, c, p));
        return Where();
    };
    const auto satArea = [&] (const char* key) { return areaOf (sat, sat, key); };
    const auto imageArea = [&] (const char* key) { return areaOf (image, image, key); };
    const auto on = [&] (juce::Component& c) { return Where (centreIn (editor, c)); };

    struct Case
    {
        const char* what;
        bool imageView;
        std::function<Where()> where;
        const char* text;
    };
    const Case cases[] = {
        { "model button", false, [&] { return on (sat.modelButton); }, "MODE \xc2\xb7 saturation model and character" },
        { "DRIVE", false, [&] { return on (sat.driveKnob); }, "DRIVE \xc2\xb7 how hard the signal hits the curve" },
        { "ADD", false, [&] { return on (sat.addKnob); }, "ADD \xc2\xb7 the amount of generated harmonics mixed back in" },
        { "SOFTNESS", false, [&] { return on (sat.softnessKnob); }, "SOFTNESS \xc2\xb7 from a hard knee to a rounded one" },
        { "EMPHAS", false, [&] { return on (sat.emphasKnob); }, "EMPHAS \xc2\xb7 tilts the distortion toward the lows or the highs" },
        { "PUNCH", false, [&] { return on (sat.punchKnob); }, "PUNCH \xc2\xb7 keeps attacks clean, colors the body" },
        { "SAG", false, [&] { return on (sat.sagKnob); }, "SAG \xc2\xb7 drive sags and surges like a real power supply" },
        { "DRY/WET", false, [&] { return on (sat.dryWetKnob); },
          "DRY/WET \xc2\xb7 FULL (center) = saturated \xc2\xb7 beyond it, only what SAT adds" },
        { "MAKEUP", false, [&] { return on (sat.makeupKnob); }, "MAKEUP \xc2\xb7 output level after the saturation stage" },
        { "EV/OD", false, [&] { return on (sat.evenOddKnob); },
          "EV/OD \xc2\xb7 left = even, right = odd harmonics \xc2\xb7 center = model's own" },
        { "BAND toggle", false, [&] { return on (sat.bandButton); },
          "BAND \xc2\xb7 saturate only this frequency range; the rest stays dry" },
        { "BAND range", false, [&] { return on (sat.bandRange); }, "BAND \xc2\xb7 saturate only this frequency range; the rest stays dry" },
        { "BAND slope", false, [&] { return on (sat.bandSlopeButton); }, "Slope \xc2\xb7 how steep the band edges are (dB/oct)" },
        { "POST toggle", false, [&] { return on (sat.postButton); }, "POST \xc2\xb7 filter the added harmonics only" },
        { "HQ", false, [&] { return on (sat.hqButton); }, "HQ \xc2\xb7 oversampling \xc2\xb7 AUTO picks the factor from the sample rate" },
        { "meter strip", false, [&] { return satArea ("SAT.GAUGE"); }, "Saturation meters \xc2\xb7 GR, THD (added harmonics) and CLIP %" },
        { "model display", false, [&] { return satArea ("SAT.MODEL"); },
          "SAT model \xc2\xb7 click upper half = previous, lower half = next" },
        { "curve display", false, [&] { return satArea ("SAT.CURVE"); },
          "Transfer curve \xc2\xb7 moving dot = signal \xc2\xb7 OS = oversampling in use" },
        { "image view DLY", true, [&] { return imageArea ("IMAGE.DLY"); },
          "DLY \xc2\xb7 how long the width map lingers \xc2\xb7 click to cycle" },
        { "image view correlation", true, [&] { return imageArea ("IMAGE.CORR"); },
          "CORR \xc2\xb7 +1 = mono-like, 0 = wide, below 0 = out of phase" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (image.isVisible() != c.imageView)
        {
            editor.getImageViewButton().triggerClick();
            ASSERT_TRUE (pumpUntil ([&] { return image.isVisible() == c.imageView; }, 2000));
        }
        Where where; // a view's areas are known once it has laid out a frame
        pumpUntil ([&] { return (where = c.where()).has_value(); }, 2000);
        ASSERT_TRUE (where.has_value()) << "nowhere on screen";
        mouse.move (*where);
        editor.runTick();
        EXPECT_EQ (c.imageView ? image.getTooltipText() : analyser.getTipText(), juce::String::fromUTF8 (c.text));
    }
}

// The tip line above the analyser, read from the analyser's picture: while TIPS is on and the
// pointer rests on a control with a tip, that tip, centred in the line; otherwise the gesture
// help, as many of its items as fit. Both ways the analyser makes its frames: on its worker and,
// with the engine CPU, on the message thread.
TEST (EditorTips, TheAnalysersTipLineShowsTheTipUnderThePointerWhileTipsAreOnAndTheGestureHelpOtherwise)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    EditorWindow window (processor);
    auto& editor = *window.editor;
    waitUntilPlaced (editor);
    editor.stopTicks(); // the test runs the ticks itself
    auto& analyser = editor.getAnalyser();
    MouseDriver mouse (editor);

    // The line's text, laid out here: the analyser's small bold face, the help's items joined by
    // a middle dot as long as they fit 6 px inside the line.
    const juce::Font font (juce::String(), 11.0f, juce::Font::bold);
    const auto line = analyser.getControlRow().tipLineArea;
    juce::String help;
    for (const char* item : { "drag = zoom", "R-drag = box zoom", "\xe2\x86\x95 volume", "\xe2\x86\x94 freq",
                              "side & bottom gauges = slide", "node = EQ", "wheel = Q", "shift+wheel = W" })
    {
        const auto candidate = help.isEmpty() ? juce::String::fromUTF8 (item) : help + juce::String::fromUTF8 ("  \xc2\xb7  " ) + juce::String::fromUTF8 (item);
        if (font.getStringWidthFloat (candidate) > static_cast<float> (line.getWidth() - 6))
            break;
        help = candidate;
    }
    const auto helpWidth = font.getStringWidthFloat (help);
    ASSERT_TRUE (help.isNotEmpty());
    // Every tip fits the line whole: one wider would be cut short with an ellipsis.
    for (const auto& row : tips::getTipTable())
        EXPECT_LE (font.getStringWidthFloat (juce::String::fromUTF8 (row.text)), static_cast<float> (line.getWidth() - 6)) << row.key;

    // Where the line's picture is inked: its first and last column (the line's own top row, above
    // any glyph, gives the colour behind the text).
    struct Span
    {
        int first = -1, last = -1;
        float width() const { return static_cast<float> (last - first + 1); }
        float centre() const { return static_cast<float> (first + last + 1) * 0.5f; }
    };
    const auto inked = [&]
    {
        const auto picture = analyser.createComponentSnapshot (analyser.getLocalBounds(), true, 1.0f);
        const auto paper = picture.getPixelAt (line.getX(), line.getY());
        Span span;
        for (int x = line.getX(); x < line.getRight(); ++x)
            for (int y = line.getY(); y < line.getBottom(); ++y)
            {
                const auto p = picture.getPixelAt (x, y);
                if (std::max ({ std::abs (p.getRed() - paper.getRed()), std::abs (p.getGreen() - paper.getGreen()),
                                std::abs (p.getBlue() - paper.getBlue()) }) > 48)
                {
                    span.first = span.first < 0 ? x : span.first;
                    span.last = x;
                    break;
                }
            }
        return span;
    };

    struct Case
    {
        const char* what;
        bool tipsOn;
        juce::Component* over; // none: the plot, where no tip is
        const char* key;
    };
    auto& zoomButton = editor.getHeader().getZoomButton();
    const Case cases[] = {
        { "TIPS on, over the zoom button", true, &zoomButton, "HEADER.ZOOM" },
        { "TIPS off, over the zoom button", false, &zoomButton, "HEADER.ZOOM" },
        { "TIPS on again, over the zoom button", true, &zoomButton, "HEADER.ZOOM" },
        { "TIPS on, over the meter scale button", true, &editor.getHeader().getMeterScaleButton(), "METER.KMODE" },
        { "TIPS on, over the plot (no tip there)", true, nullptr, nullptr },
    };
    for (const int engine : { 0, 2 }) // AUTO: the worker draws; CPU: the message thread
    {
        analyser.setEngineChoice (engine);
        pumpMessagesFor (50);
        ASSERT_EQ (analyser.isWorkerAttached(), engine == 0);
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.what) + (engine == 0 ? ", worker" : ", message thread"));
            analyser.setTipsOn (c.tipsOn);
            const auto tipWidth = c.over != nullptr ? font.getStringWidthFloat (tips::lookUpTip (c.key)) : 0.0f;
            ASSERT_TRUE (c.over == nullptr || std::abs (helpWidth - tipWidth) > 40.0f) << "the two texts are told apart by their width";
            mouse.move (centreIn (editor, c.over != nullptr ? *c.over : static_cast<juce::Component&> (analyser)));
            editor.runTick();
            const auto expectedWidth = c.tipsOn && c.over != nullptr ? tipWidth : helpWidth;
            Span span;
            const bool shown = pumpUntil ([&]
            {
                span = inked();
                return std::abs (span.width() - expectedWidth) <= 4.0f && std::abs (span.centre() - static_cast<float> (line.getCentreX())) <= 3.0f;
            }, 3000);
            EXPECT_TRUE (shown) << "inked " << span.first << ".." << span.last << ", expected " << expectedWidth << " px centred on "
                                << line.getCentreX() << " (tip " << tipWidth << ", help " << helpWidth << ")";
        }
    }
}

TEST (EditorTips, APaintedAreasTipFollowsTheMouseEventsWithoutAskingTheDisplay)
{
    // The pointer's position, which decides among a panel's painted areas, is the one the mouse
    // events inside the editor gave: the tick asks the display server nothing. The display's own
    // pointer is put elsewhere here, so a tick that asked it would show another area's tip.
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    EditorWindow window (processor);
    auto& editor = *window.editor;
    waitUntilPlaced (editor);
    auto& analyser = editor.getAnalyser();
    analyser.setTipsOn (true);

    // Two points of one painted-area component whose areas name different tips.
    struct Spot
    {
        juce::Point<float> inEditor;
        juce::String text;
    };
    std::vector<Spot> spots;
    std::function<void (juce::Component&)> visit = [&] (juce::Component& c)
    {
        if (spots.size() >= 2)
            return;
        if (auto* provider = dynamic_cast<tips::TipProvider*> (&c); provider != nullptr && c.isShowing())
        {
            std::vector<Spot> found;
            for (int y = 2; y < c.getHeight() && found.size() < 2; y += 4)
                for (int x = 2; x < c.getWidth() && found.size() < 2; x += 4)
                {
                    const juce::Point<float> local (static_cast<float> (x), static_cast<float> (y));
                    if (c.getComponentAt (local.roundToInt()) != &c)
                        continue; // a child covers it
                    const auto key = provider->getTipKeyAt (local);
                    const auto text = key.isEmpty() ? juce::String() : editor.tipTextForKey (key);
                    if (text.isNotEmpty() && (found.empty() || found.front().text != text))
                        found.push_back ({ editor.getLocalPoint (&c, local), text });
                }
            if (found.size() == 2)
                spots = found;
        }
        for (auto* child : c.getChildren())
            visit (*child);
    };
    visit (editor);
    ASSERT_EQ (spots.size(), 2u) << "no painted areas with two tips";

    auto& peer = *editor.getPeer();
    juce::int64 timeMs = juce::Time::currentTimeMillis();
    for (const auto& [here, elsewhere] : { std::pair (spots[0], spots[1]), std::pair (spots[1], spots[0]) })
    {
        juce::Desktop::setMousePosition (peer.localToGlobal (elsewhere.inEditor).roundToInt());
        juce::ModifierKeys::currentModifiers = {};
        peer.handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, here.inEditor, {}, juce::MouseInputSource::defaultPressure,
                               juce::MouseInputSource::defaultOrientation, timeMs += 20);
        editor.runTick();
        EXPECT_EQ (analyser.getTipText(), here.text);
    }
}
} // namespace

namespace
{
//==================================================================================================
TEST (EditorListenWhileDragging, ACompressorListenEndsAtTheFirstTickAfterAReleaseOutsideTheWindow)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    EditorWindow window (processor);
    auto& editor = *window.editor;
    waitUntilPlaced (editor);
    auto& requests = processor.getListenRequests();
    sorbel::test::setParameter (processor, pid::compSolo, 1.0f);
    pumpUntil ([&] { return editor.getCompressorPanel().soloButton.getToggleState(); }, 1000);

    // The drag of a compressor band in the analyser, with the button held.
    MouseDriver mouse (editor);
    const auto inAnalyser = centreIn (editor, editor.getAnalyser());
    mouse.down (inAnalyser);
    editor.getAnalyser().onCompressorListen (true, 1);
    EXPECT_TRUE (requests.compSoloActive.load());
    EXPECT_EQ (requests.compSoloMode.load(), 1);
    mouse.drag (inAnalyser.translated (30.0f, 0.0f));
    editor.runTick();
    EXPECT_TRUE (requests.compSoloActive.load()) << "still held";

    // Released outside the plug-in's window: the analyser never hears of it.
    mouse.up ({ -200.0f, -200.0f });
    editor.runTick();
    EXPECT_FALSE (requests.compSoloActive.load());
    EXPECT_EQ (requests.compSoloMode.load(), 0);
    EXPECT_FALSE (editor.getCompressorPanel().isListenArmed());

    // With SOLO off a drag never listens.
    sorbel::test::setParameter (processor, pid::compSolo, 0.0f);
    pumpUntil ([&] { return ! editor.getCompressorPanel().soloButton.getToggleState(); }, 1000);
    editor.getAnalyser().onCompressorListen (true, 1);
    EXPECT_FALSE (requests.compSoloActive.load());
}

TEST (EditorListenWhileDragging, AnEqNodeListensOnlyWithTheEqsListenToggleOn)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    EditorWindow window (processor);
    auto& editor = *window.editor;
    auto& requests = processor.getListenRequests();
    auto& analyser = editor.getAnalyser();
    sorbel::test::setParameter (processor, pid::eqSolo, 0.0f);
    pumpUntil ([&] { return ! editor.getEqPanel().soloButton.getToggleState(); }, 1000);

    analyser.onEqListenBegin (2);
    EXPECT_EQ (sorbel::test::parameterValue (processor, pid::eqListen), 0.0f);
    EXPECT_EQ (requests.eqListenBand.load(), -1);
    analyser.onEqListenEnd();

    sorbel::test::setParameter (processor, pid::eqSolo, 1.0f);
    pumpUntil ([&] { return editor.getEqPanel().soloButton.getToggleState(); }, 1000);
    analyser.onEqListenBegin (2);
    EXPECT_EQ (sorbel::test::parameterValue (processor, pid::eqListen), 1.0f);
    EXPECT_EQ (requests.eqListenBand.load(), 2);
    analyser.onEqListenEnd();
    EXPECT_EQ (sorbel::test::parameterValue (processor, pid::eqListen), 0.0f);
    EXPECT_EQ (requests.eqListenBand.load(), -1);
}

//==================================================================================================
TEST (EditorAnalyserView, ASavedStartUpViewOpensAtOnceAndClearingReturnsTheBuiltInView)
{
    SKIP_WITHOUT_DISPLAY();
    ScopedStartupDefaults cleanup;
    StartupDefaults::getFile().deleteFile();
    const FFTMeterComponent::ViewState wanted { 40.0f, 12000.0f, -6.0f, 0.5f, 2 };
    {
        MasteringChainProcessor processor;
        EditorWindow window (processor);
        auto& analyser = window->getAnalyser();
        analyser.setViewState (wanted);
        ASSERT_TRUE (analyser.onSaveStartupView);
        analyser.onSaveStartupView (analyser.getViewState());
    }
    ASSERT_TRUE (StartupDefaults::getFile().existsAsFile());

    MasteringChainProcessor processor;
    EditorWindow window (processor);
    auto shown = window->getAnalyser().getViewState();
    EXPECT_FLOAT_EQ (shown.fMin, wanted.fMin);
    EXPECT_FLOAT_EQ (shown.fMax, wanted.fMax);
    EXPECT_FLOAT_EQ (shown.dbOffset, wanted.dbOffset);
    EXPECT_FLOAT_EQ (shown.dbSpan, wanted.dbSpan);
    EXPECT_EQ (shown.rangeIndex, wanted.rangeIndex);

    // Clearing forgets the saved view and shows the built-in one at once, with or without a file.
    const auto builtIn = FFTMeterComponent::ViewState {};
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        window->getAnalyser().setViewState (wanted);
        window->getAnalyser().onClearStartupView();
        shown = window->getAnalyser().getViewState();
        EXPECT_FLOAT_EQ (shown.fMin, builtIn.fMin);
        EXPECT_FLOAT_EQ (shown.fMax, builtIn.fMax);
        EXPECT_FLOAT_EQ (shown.dbOffset, builtIn.dbOffset);
        EXPECT_FLOAT_EQ (shown.dbSpan, builtIn.dbSpan);
        EXPECT_EQ (shown.rangeIndex, builtIn.rangeIndex);
        StartupDefaults::getFile().deleteFile();
    }
}
} // namespace
