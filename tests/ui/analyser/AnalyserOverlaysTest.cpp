// The analyser's overlays and direct editing, driven through a real window: EQ nodes and curve,
// filter-edge markers and drags, the module bands, the readouts, the control row's menus and the
// partial models' cross-fade. Expected positions come from the plot's own mappings, written
// here again: x = 28 + w ln (f / fMin) / ln (fMax / fMin), the EQ scale y = h/2 - dB/18 h/2.

#include "dsp/eq/EqStage.h"
#include "dsp/saturator/SaturatorStage.h"
#include "processor/MasteringChainProcessor.h"
#include "ui/analyser/FFTMeterComponent.h"
#include "ui/style/DrawingHelpers.h"
#include "ui/style/ThemeColours.h"

#include "ui/analyser/AnalyserFrameProbe.h"
#include "support/MessagePump.h"
#include "support/ProcessorInternals.h"
#include "ui/panels/PanelTestSupport.h"
#include "ui/style/StyleTestSupport.h"
#include "ui/style/UiTestSupport.h"
#include "support/ThreadSkin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>

using namespace sorbel;

namespace
{
using sorbel::test::hasDisplay;
using sorbel::test::pumpMessagesFor;
using sorbel::test::real;
using sorbel::test::setReal;

constexpr int width = 876, height = 420;
constexpr float pw = 820.0f, ph = 372.0f; // the plot: (28, 26, width - 56, height - 48)

float xOf (float hz, float fMin = 10.0f, float fMax = 48000.0f) { return 28.0f + pw * std::log (hz / fMin) / std::log (fMax / fMin); }
float eqY (float db) { return 26.0f + std::clamp (ph / 2.0f - db / 18.0f * ph / 2.0f, 0.0f, ph); }

struct Analyser
{
    Analyser()
    {
        processor.setPlayConfigDetails (2, 2, 48000.0, 256);
        processor.prepareToPlay (48000.0, 256);
        analyser = std::make_unique<FFTMeterComponent> (processor, processor.getValueTreeState());
        analyser->setSize (width, height);
        analyser->finishSettingsRestore();
    }

    ~Analyser()
    {
        mouse.reset();
        window.reset();
        analyser.reset();
        processor.releaseResources();
        processor.stopMainQueueProbe();
    }

    void show()
    {
        window = std::make_unique<sorbel::test::DesktopHost> (*analyser);
        analyser->setEngineChoice (2); // frames on the message thread: a snapshot paints them at once
        pumpMessagesFor (200);
        mouse = std::make_unique<sorbel::test::MouseDriver> (*analyser);
    }

    // One block: the parameter sync hands the EQ's new settings to the painters.
    void block()
    {
        juce::AudioBuffer<float> buffer (2, 256);
        buffer.clear();
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
    }

    // Two clicks close in time and place: JUCE calls mouseDoubleClick at the second release.
    void doubleClick (juce::Point<float> p)
    {
        mouse->timeMs += 1000; // apart from any earlier click
        mouse->click (p);
        mouse->down (p);
        mouse->up (p);
    }

    juce::Image frame()
    {
        juce::Thread::sleep (40); // the curve is rebuilt at most every 33 ms
        return analyser->createComponentSnapshot (analyser->getLocalBounds(), true, 1.0f);
    }

    MasteringChainProcessor processor;
    std::unique_ptr<FFTMeterComponent> analyser;
    std::unique_ptr<sorbel::test::DesktopHost> window;
    std::unique_ptr<sorbel::test::MouseDriver> mouse;
};

bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

// The curve's core colour in the current skin over the dark plot, at any coverage of at least 40 %
// (a thin stroke between two pixel rows lights both partly).
bool isCurveColour (juce::Colour c)
{
    const auto o = sorbel::mapThemeColour (juce::Colour (0xffffa630));
    const auto k = static_cast<float> (c.getRed()) / std::max (1.0f, static_cast<float> (o.getRed()));
    return k > 0.4f && std::abs (c.getGreen() - o.getGreen() * k) < 40.0f && std::abs (c.getBlue() - o.getBlue() * k) < 40.0f;
}

//==================================================================================================
TEST (AnalyserReadoutTexts, ReadoutsPrintWhatTheyShow)
{
    using namespace sorbel;
    struct Case { juce::String got, expected; };
    const Case cases[] = {
        { rangeReadoutText ({ 10.0f, 48000.0f, 0.0f, 1.0f, 0 }), "+12 / -120 dBFS" },
        // The sign comes from the value: a negative top never reads "+-60".
        { rangeReadoutText ({ 10.0f, 48000.0f, 0.0f, 1.0f, 3 }), "-60 / -150 dBFS" },
        { rangeReadoutText ({ 10.0f, 48000.0f, -20.0f, 1.0f, 0 }), "-8 / -140 dBFS" },
        { rangeReadoutText ({ 10.0f, 48000.0f, 0.0f, 0.5f, 0 }), "+12 / -54 dBFS" },
        { zoomReadoutText ({ 10.0f, 48000.0f, 0.0f, 1.0f, 0 }), "X1.0  Y1.0" },
        { zoomReadoutText ({ 20.0f, 20000.0f, 0.0f, 0.5f, 0 }), "X1.2  Y2.0" },
        { cursorReadoutText (1234.5f, -12.34f), "1.23 kHz  -12.3 dBFS" },
        { cursorReadoutText (999.9f, -3.0f), "999 Hz  -3.0 dBFS" },
        { edgeFrequencyText (10000.0f), "10.0 kHz" },
        { edgeFrequencyText (1234.0f), "1.23 kHz" },
        { edgeFrequencyText (449.6f), "450 Hz" },
        { edgeFrequencyText (45.27f), "45.3 Hz" },
        { nodeGainText (3.0f), "+3.00 dB" },
        { nodeGainText (-0.004f), "0.00 dB" },
        { nodeAmountText (12.96f), "+13 %" },
        { nodeAmountText (12.44f), "+12.4 %" },
        { nodeAmountText (-40.0f), "-40 %" },
        { cutMarkerText (true, 999.0f), "LC 999" },
        { cutMarkerText (true, 1000.0f), "LC 1.0k" },
        { cutMarkerText (true, 80.5f), "LC 80" },
        { cutMarkerText (false, 1200.0f), "HC 1.2k" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.got, c.expected);
}

TEST (AnalyserEdgeMarkers, TheNearestMarkerOfTheRightStripWins)
{
    using sorbel::EdgeMarker;
    const std::vector<EdgeMarker> markers = {
        { "locut_freq", 100.0f, 0, {}, false },
        { "comp_lc", 104.0f, 0, {}, false },
        { "sat_locut", 100.0f, 0, "LC", true },
        { "de_freq", 300.0f, 0, "D1", false },
        { "comp_hc", 308.0f, 0, {}, false },
    };
    // Component height 420: plot height 372; top strip y 26..40, bottom strip y 384..398.
    struct Case { float x, y; int expected; };
    const Case cases[] = {
        { 100.0f, 30.0f, 0 },  // on the EQ low cut
        { 102.0f, 30.0f, 0 },  // equal distance: the earlier marker
        { 103.0f, 30.0f, 1 },  // nearer to comp_lc
        { 100.0f, 390.0f, 2 }, // bottom strip: only bottom markers
        { 104.0f, 390.0f, 2 },
        { 106.0f, 390.0f, -1 }, // 6 px away: none
        { 100.0f, 200.0f, -1 }, // middle of the plot
        { 100.0f, 41.0f, -1 },  // just below the top strip
        { 303.0f, 26.0f, 3 },
        { 305.0f, 40.0f, 4 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (sorbel::edgeMarkerIndexAt (markers, { c.x, c.y }, 420), c.expected) << c.x << ", " << c.y;
}

//==================================================================================================
struct Listens
{
    std::vector<int> eqBegins;
    int eqEnds = 0, deOn = 0, deOff = 0, satOn = 0, satOff = 0, compOn = 0, compOff = 0;

    void attach (FFTMeterComponent& m)
    {
        m.onEqListenBegin = [this] (int band) { eqBegins.push_back (band); };
        m.onEqListenEnd = [this] { ++eqEnds; };
        m.onDeEsserListen = [this] (bool on, int) { (on ? deOn : deOff)++; };
        m.onSaturatorListen = [this] (bool on) { (on ? satOn : satOff)++; };
        m.onCompressorListen = [this] (bool on, int) { (on ? compOn : compOff)++; };
    }
};

TEST (AnalyserDirectEditing, NodeDragsWriteFrequencyAndGainInHalfDecibelStepsAsOneGestureEach)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";
    Analyser a;
    setReal (a.processor, "eq_freq2", 1000.0f);
    setReal (a.processor, "eq_gain2", 0.0f);
    a.show();
    Listens listens;
    listens.attach (*a.analyser);
    sorbel::test::GestureCounter freqGestures (a.processor, "eq_freq2"), gainGestures (a.processor, "eq_gain2");

    const juce::Point<float> node (xOf (1000.0f), eqY (0.0f));
    a.mouse->move (node);
    a.mouse->down (node);
    EXPECT_EQ (a.analyser->getActiveBand(), 2);

    // Pointer level 6.3 dB at 2 kHz: the gain takes the nearest half decibel.
    const auto level = 6.3f;
    a.mouse->drag ({ xOf (2000.0f), 26.0f + ph / 2.0f - level * ph / 36.0f });
    EXPECT_FLOAT_EQ (real (a.processor, "eq_gain2"), 6.5f);
    EXPECT_NEAR (real (a.processor, "eq_freq2"), 2000.0f, 2000.0f * 0.003f);

    // Shift while dragging: hundredths of a decibel.
    a.mouse->drag ({ xOf (2000.0f), 26.0f + ph / 2.0f - 6.37f * ph / 36.0f }, juce::ModifierKeys::shiftModifier);
    EXPECT_NEAR (real (a.processor, "eq_gain2"), 6.37f, 0.006f);

    a.mouse->up ({ xOf (2000.0f), 100.0f });
    EXPECT_EQ (a.analyser->getActiveBand(), -1);
    EXPECT_EQ (freqGestures.begins, 1);
    EXPECT_EQ (freqGestures.ends, 1);
    EXPECT_EQ (gainGestures.begins, 1);
    EXPECT_EQ (gainGestures.ends, 1);
    ASSERT_EQ (listens.eqBegins.size(), 1u);
    EXPECT_EQ (listens.eqBegins[0], 2);
    EXPECT_EQ (listens.eqEnds, 1);
}

TEST (AnalyserDirectEditing, ShiftPressLocksTheFrequencyAndATiltNodeMovesByThePointersTravel)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";
    Analyser a;
    setReal (a.processor, "eq_freq1", 500.0f);
    setReal (a.processor, "eq_gain1", 0.0f);
    a.show();

    const juce::Point<float> node (xOf (500.0f), eqY (0.0f));
    a.mouse->move (node);
    a.mouse->down (node, juce::ModifierKeys::shiftModifier);
    a.mouse->drag ({ xOf (3000.0f), eqY (-4.0f) });
    a.mouse->up ({ xOf (3000.0f), eqY (-4.0f) });
    EXPECT_NEAR (real (a.processor, "eq_freq1"), 500.0f, 0.5f);
    EXPECT_FLOAT_EQ (real (a.processor, "eq_gain1"), -4.0f);

    // Type TL: the node stays at 0 dB on the plot; 3 dB of travel downwards lowers the tilt by 3.
    auto* type = a.processor.getValueTreeState().getParameter ("eq_type1");
    type->setValueNotifyingHost (type->convertTo0to1 (7.0f));
    setReal (a.processor, "eq_gain1", 2.0f);
    a.mouse->move (node);
    a.mouse->down (node);
    a.mouse->drag ({ node.x, node.y + 3.0f * ph / 36.0f });
    a.mouse->up ({ node.x, node.y + 3.0f * ph / 36.0f });
    EXPECT_FLOAT_EQ (real (a.processor, "eq_gain1"), -1.0f);
}

TEST (AnalyserDirectEditing, EdgeDragsAreOneGestureWithPairedListensAlsoWhenReleasedOutside)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";
    Analyser a;
    setReal (a.processor, "locut_en", 1.0f);
    setReal (a.processor, "locut_freq", 100.0f);
    setReal (a.processor, "hicut_en", 0.0f);
    setReal (a.processor, "comp_band_en", 1.0f);
    setReal (a.processor, "comp_lc", 2000.0f);
    setReal (a.processor, "comp_hc", 8000.0f);
    a.show();
    a.frame(); // the marker painter publishes its list
    Listens listens;
    listens.attach (*a.analyser);

    const auto markers = a.analyser->getEdgeMarkers();
    ASSERT_GE (markers.size(), 3u);
    EXPECT_EQ (markers[0].paramId, "locut_freq");
    EXPECT_NEAR (markers[0].x, xOf (100.0f), 0.01f);
    EXPECT_EQ (markers[1].paramId, "comp_lc");
    EXPECT_NEAR (markers[2].x, xOf (8000.0f), 0.01f);

    {
        sorbel::test::GestureCounter gestures (a.processor, "locut_freq");
        const juce::Point<float> handle (xOf (100.0f) + 1.0f, 32.0f);
        EXPECT_EQ (a.analyser->edgeMarkerIndexAt (handle), 0);
        a.mouse->move (handle);
        a.mouse->down (handle);
        a.mouse->drag ({ xOf (200.0f), 60.0f });
        EXPECT_NEAR (real (a.processor, "locut_freq"), 200.0f, 200.0f * 0.01f);
        EXPECT_NEAR (a.analyser->getEdgeValue(), real (a.processor, "locut_freq"), 0.01f);
        // Past the plot's left edge: the parameter's minimum, even outside the view.
        a.mouse->drag ({ 10.0f, 60.0f });
        auto* p = a.processor.getValueTreeState().getParameter ("locut_freq");
        EXPECT_FLOAT_EQ (real (a.processor, "locut_freq"), p->getNormalisableRange().start);
        a.mouse->up ({ -200.0f, -50.0f }); // released outside the window
        EXPECT_EQ (gestures.begins, 1);
        EXPECT_EQ (gestures.ends, 1);
        ASSERT_EQ (listens.eqBegins.size(), 1u);
        EXPECT_EQ (listens.eqBegins[0], -2);
        EXPECT_EQ (listens.eqEnds, 1);
        EXPECT_LT (a.analyser->getEdgeValue(), 0.0f);
    }

    a.frame();
    sorbel::test::GestureCounter gestures (a.processor, "comp_lc");
    const juce::Point<float> handle (xOf (2000.0f), 30.0f);
    a.mouse->move (handle);
    a.mouse->down (handle);
    a.mouse->drag ({ xOf (1000.0f), 30.0f });
    a.mouse->up ({ xOf (1000.0f), 30.0f });
    EXPECT_NEAR (real (a.processor, "comp_lc"), 1000.0f, 15.0f);
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);
    EXPECT_EQ (listens.compOn, 1);
    EXPECT_EQ (listens.compOff, 1);
}

TEST (AnalyserDirectEditing, WheelDoubleClickAndCtrlClickOnANode)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";
    Analyser a;
    setReal (a.processor, "eq_freq3", 4000.0f);
    setReal (a.processor, "eq_q3", 1.0f);
    setReal (a.processor, "eq_gain3", 6.0f);
    a.show();
    const juce::Point<float> node (xOf (4000.0f), eqY (6.0f));
    a.mouse->move (node);

    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 1.0f;
    a.mouse->peer.handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, node, a.mouse->timeMs += 20, wheel);
    EXPECT_NEAR (real (a.processor, "eq_q3"), 1.5f, 0.011f);
    // Over empty plot the wheel does nothing.
    a.mouse->move ({ xOf (60.0f), eqY (-12.0f) });
    a.mouse->peer.handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, { xOf (60.0f), eqY (-12.0f) }, a.mouse->timeMs += 20, wheel);
    EXPECT_NEAR (real (a.processor, "eq_q3"), 1.5f, 0.011f);

    // A double-click flattens the node; another brings its gain back.
    a.doubleClick (node);
    EXPECT_FLOAT_EQ (real (a.processor, "eq_gain3"), 0.0f);
    const juce::Point<float> flat (node.x, eqY (0.0f));
    a.doubleClick (flat);
    EXPECT_FLOAT_EQ (real (a.processor, "eq_gain3"), 6.0f);

    // Ctrl-click switches the band off, without a drag.
    a.mouse->timeMs += 1000;
    a.mouse->move (node);
    a.mouse->down (node, juce::ModifierKeys::ctrlModifier);
    a.mouse->up (node, juce::ModifierKeys::ctrlModifier);
    EXPECT_LT (real (a.processor, "eq_en3"), 0.5f);
    EXPECT_EQ (a.analyser->getActiveBand(), -1);
}

TEST (AnalyserDirectEditing, ZoomDragBoxZoomAndDoubleClickRestoreTheView)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";
    Analyser a;
    a.show();
    auto& m = *a.analyser;

    // A right-drag box from 100 Hz to 1 kHz, -20 to -60 dBFS.
    const auto levelY = [] (float db) { return 26.0f + (12.0f - db) / 132.0f * ph; };
    a.mouse->move ({ xOf (100.0f), levelY (-20.0f) });
    a.mouse->send ({ xOf (100.0f), levelY (-20.0f) }, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
    a.mouse->send ({ xOf (1000.0f), levelY (-60.0f) }, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
    EXPECT_TRUE (m.isBoxZoomDragging());
    a.mouse->up ({ xOf (1000.0f), levelY (-60.0f) });
    EXPECT_NEAR (m.fMin.load(), 100.0f, 1.0f);
    EXPECT_NEAR (m.fMax.load(), 1000.0f, 10.0f);
    EXPECT_NEAR (m.dbOffset.load(), -32.0f, 0.3f);
    EXPECT_NEAR (m.dbSpan.load(), 40.0f / 132.0f, 0.005f);

    // A left drag on the empty plot keeps the level under the pointer in place.
    m.setViewState ({});
    const juce::Point<float> start (xOf (1000.0f), levelY (-40.0f));
    a.mouse->move (start);
    a.mouse->down (start);
    a.mouse->drag ({ start.x + 100.0f, start.y - 60.0f });
    a.mouse->up ({ start.x + 100.0f, start.y - 60.0f });
    const auto span = std::exp (0.005f * -60.0f);
    EXPECT_NEAR (m.dbSpan.load(), span, 1e-4f);
    const auto top = 12.0f + m.dbOffset.load();
    EXPECT_NEAR (top - 132.0f * span * (start.y - 26.0f) / ph, -40.0f, 0.05f);
    EXPECT_LT (m.fMax.load() / m.fMin.load(), 4800.0f); // dragging right zooms in

    // Double-click on empty plot: the default view.
    a.doubleClick (start);
    EXPECT_FLOAT_EQ (m.fMin.load(), 10.0f);
    EXPECT_FLOAT_EQ (m.fMax.load(), 48000.0f);
    EXPECT_FLOAT_EQ (m.dbSpan.load(), 1.0f);
}

TEST (AnalyserDirectEditing, ShiftDragPansAndARightClickInHoldTakesAFreshCapture)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";
    Analyser a;
    a.show();
    auto& m = *a.analyser;
    m.setViewState ({ 100.0f, 1000.0f, 0.0f, 1.0f, 0 });

    // Shift-drag: the span keeps its width and the level moves by 0.3 dB per pixel.
    const juce::Point<float> start (28.0f + pw / 2.0f, 150.0f);
    a.mouse->move (start);
    a.mouse->down (start, juce::ModifierKeys::shiftModifier);
    a.mouse->drag ({ start.x - pw / 4.0f, start.y + 10.0f }, juce::ModifierKeys::shiftModifier);
    a.mouse->up ({ start.x - pw / 4.0f, start.y + 10.0f });
    EXPECT_NEAR (m.fMax.load() / m.fMin.load(), 10.0f, 0.01f);
    EXPECT_NEAR (m.fMin.load(), 100.0f * std::pow (10.0f, 0.25f), 0.2f);
    EXPECT_NEAR (m.dbOffset.load(), 3.0f, 1e-4f);
    // A pan stops at the top end with the span unchanged.
    a.mouse->timeMs += 1000;
    a.mouse->move (start);
    a.mouse->down (start, juce::ModifierKeys::shiftModifier);
    a.mouse->drag ({ start.x - 20.0f * pw, start.y }, juce::ModifierKeys::shiftModifier);
    a.mouse->up ({ start.x - 20.0f * pw, start.y });
    EXPECT_FLOAT_EQ (m.fMax.load(), 48000.0f);
    EXPECT_NEAR (m.fMax.load() / m.fMin.load(), 10.0f, 0.01f);

    // HOLD: a right click without a drag ends with a held trace, captured now.
    m.setSourceMode (3);
    pumpMessagesFor (50);
    a.mouse->timeMs += 1000;
    a.mouse->send (start, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
    a.mouse->up (start);
    pumpMessagesFor (100);
    EXPECT_TRUE (m.isHoldValid());
}

TEST (AnalyserControlRow, TheRowIsLaidOutByItsTable)
{
    Analyser a;
    const auto& m = *a.analyser;
    const int right = width - 28;
    const int cT = sorbel::maxTextWidth ({ "FLAT", "-4.5", "+6.0" });
    const int cR = sorbel::maxTextWidth ({ "XX-Large" });
    const int g = right - cT - 98 - cR;
    struct Row { const juce::Component* c; juce::Rectangle<int> expected; };
    auto& mm = const_cast<FFTMeterComponent&> (m);
    const Row rows[] = {
        { &mm.getFloorButton(), { right - 56, 4, 56, 17 } },
        { &mm.getTiltButton(), { right - cT - 98, 4, cT, 17 } },
        { &mm.getReadoutButton(), { g - 40, 4, cR, 17 } },
        { &mm.getControlRow().tipsButton, { g - 148, 4, 38, 17 } },
        { &mm.getControlRow().fftOnButton, { 28, 4, 54, 17 } },
        { &mm.getSourceButton (0), { 92, 4, 34, 17 } },
        { &mm.getSourceButton (3), { 200, 4, 42, 17 } },
        { &mm.getSourceButton (4), { 244, 4, 50, 17 } },
        { &mm.getSpeedButton(), { 343, 4, sorbel::maxTextWidth ({ "NORMAL" }), 17 } },
    };
    for (const auto& r : rows)
        EXPECT_EQ (r.c->getBounds(), r.expected) << r.c->getName();
}

//==================================================================================================
TEST (AnalyserEqOverlay, CurveNodesAndMarkersSitAtTheirComputedPixelsAndRebuildOnlyOnChange)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";
    Analyser a;
    // Band 5 as a high shelf at 1 kHz, +12 dB: far above its corner the curve is the shelf's gain.
    setReal (a.processor, "eq_freq4", 1000.0f);
    setReal (a.processor, "eq_gain4", 12.0f);
    setReal (a.processor, "locut_en", 1.0f);
    setReal (a.processor, "locut_freq", 1000.0f);
    a.block();
    a.show();
    a.analyser->setReadoutSize (-1);
    a.analyser->getControlRow().fftOnButton.triggerClick();
    pumpMessagesFor (50);

    auto image = a.frame();
    const auto plateauX = static_cast<int> (xOf (15000.0f));
    bool curveAtPlateau = false;
    for (int dy = -5; dy <= 5; ++dy) // half a decibel: the shelf's plateau two octaves up
        curveAtPlateau = curveAtPlateau || isCurveColour (image.getPixelAt (plateauX, static_cast<int> (eqY (12.0f)) + dy));
    EXPECT_TRUE (curveAtPlateau);
    EXPECT_FALSE (isCurveColour (image.getPixelAt (plateauX, static_cast<int> (eqY (0.0f)) + 20)));

    // Band 5's node core at 1 kHz and +12 dB, in its band colour.
    const auto band = sorbel::mapThemeColour (juce::Colour (0xfff064b1));
    EXPECT_TRUE (near (image.getPixelAt (static_cast<int> (xOf (1000.0f)) - 4, static_cast<int> (eqY (12.0f))), band, 40));
    EXPECT_EQ (sorbel::cutMarkerText (true, real (a.processor, "locut_freq")), "LC 1.0k");

    // Frames without a change draw the cached curve.
    const auto rebuilds = a.analyser->getEqCurveRebuilds();
    a.frame();
    a.frame();
    EXPECT_EQ (a.analyser->getEqCurveRebuilds(), rebuilds);
    setReal (a.processor, "eq_gain4", -6.0f);
    for (int i = 0; i < 40; ++i) // the EQ takes a new gain over some blocks
        a.block();
    image = a.frame();
    EXPECT_EQ (a.analyser->getEqCurveRebuilds(), rebuilds + 1);
    bool moved = false;
    for (int dy = -5; dy <= 5; ++dy)
        moved = moved || isCurveColour (image.getPixelAt (plateauX, static_cast<int> (eqY (-6.0f)) + dy));
    EXPECT_TRUE (moved);

    // The painting thread's statistics reach the processor.
    EXPECT_GT (a.processor.getDiagnostics().analyser.curveRebuildMs.load(), 0.0);
}

TEST (AnalyserEqOverlay, PartialModelsCrossFadeTheCurveOutInAThirdOfASecond)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";
    Analyser a;
    a.show();
    a.frame();
    EXPECT_FLOAT_EQ (a.analyser->getPartialFade(), 0.0f);
    auto* model = a.processor.getValueTreeState().getParameter ("eq_model");
    model->setValueNotifyingHost (model->convertTo0to1 (8.0f));
    a.block();
    a.frame(); // the fade's clock starts
    a.frame();
    const auto early = a.analyser->getPartialFade();
    EXPECT_GT (early, 0.0f);
    EXPECT_LT (early, 1.0f);
    for (int i = 0; i < 12; ++i)
        a.frame();
    EXPECT_FLOAT_EQ (a.analyser->getPartialFade(), 1.0f);
}

TEST (AnalyserModuleOverlays, BandsShowWhereTheModulesActAndMarkersFollowTheTable)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";
    Analyser a;
    setReal (a.processor, "comp_band_en", 1.0f);
    setReal (a.processor, "comp_lc", 200.0f);
    setReal (a.processor, "comp_hc", 2000.0f);
    setReal (a.processor, "sat_band_en", 1.0f);
    setReal (a.processor, "sat_locut", 500.0f);
    setReal (a.processor, "sat_hicut", 5000.0f);
    setReal (a.processor, "de_en", 1.0f);
    setReal (a.processor, "de_freq", 7000.0f);
    a.show();
    a.analyser->getControlRow().fftOnButton.triggerClick(); // no traces: the overlays alone
    pumpMessagesFor (50);
    const auto image = a.frame();

    // The compressor's band edge: a line in its colour at the integer x of 200 Hz.
    const auto teal = sorbel::mapThemeColour (juce::Colour (0xff1cb8ba));
    const auto edge = image.getPixelAt (static_cast<int> (xOf (200.0f)), 200);
    const auto outside = image.getPixelAt (static_cast<int> (xOf (200.0f)) - 6, 200);
    EXPECT_GT (edge.getGreen(), outside.getGreen() + 30);
    EXPECT_TRUE (near (edge.withAlpha (1.0f), teal, 140));

    std::vector<juce::String> ids;
    for (const auto& m : a.analyser->getEdgeMarkers())
        ids.push_back (m.paramId);
    const std::vector<juce::String> expected { "comp_lc", "comp_hc", "sat_locut", "sat_hicut", "de_freq" };
    std::vector<juce::String> present;
    for (const auto& id : ids)
        if (std::find (expected.begin(), expected.end(), id) != expected.end())
            present.push_back (id);
    EXPECT_EQ (present, expected);
    for (const auto& m : a.analyser->getEdgeMarkers())
        EXPECT_EQ (m.atBottom, m.paramId.startsWith ("sat_")) << m.paramId;
}

// A clock the test steps: every reading moves it on by half a millisecond (each timed phase
// lasts a whole number of half milliseconds), and the test adds a frame's worth between frames.
std::atomic<double> fakeNowMs { 1000.0 };
double fakeClock()
{
    auto v = fakeNowMs.load();
    while (! fakeNowMs.compare_exchange_weak (v, v + 0.5)) {}
    return v;
}

// The numbers of a diagnostic line after its label, in order.
std::vector<double> numbersOf (const juce::String& report, const juce::String& label)
{
    juce::StringArray lines;
    lines.addLines (report);
    std::vector<double> out;
    for (const auto& line : lines)
        if (line.startsWith (label))
        {
            juce::StringArray tokens;
            tokens.addTokens (line.fromFirstOccurrenceOf (":", false, false), " /()", {});
            for (const auto& t : tokens)
                if (t.containsOnly ("0123456789.-") && t.containsAnyOf ("0123456789"))
                    out.push_back (t.getDoubleValue());
        }
    return out;
}

// The cap only ends a hung test: a loaded machine draws its frames later, not fewer of them.
bool waitUntil (const std::function<bool()>& condition, int ms = 30000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (ms);
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        pumpMessagesFor (20);
    }
    return true;
}

TEST (AnalyserEqOverlay, ChannelLayersAreCopiedThroughTheirCoveredStripsOnly)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";
    Analyser a;
    // Band 3 a +12 dB bell at 1 kHz, weighted -100 % toward Mid: the main (mean) curve stands at
    // +6 dB, the Mid view at +12 dB, and the Mid layer fills the gap between them.
    setReal (a.processor, "eq_freq2", 1000.0f);
    setReal (a.processor, "eq_gain2", 12.0f);
    setReal (a.processor, "eq_wmode2", 1.0f);
    setReal (a.processor, "eq_wgt2", -100.0f);
    for (int i = 0; i < 40; ++i)
        a.block();
    a.show();
    a.analyser->setReadoutSize (-1);
    a.analyser->getControlRow().fftOnButton.triggerClick();
    pumpMessagesFor (50);
    const auto& coverage = a.analyser->getEqGhostCoverage();
    const auto& ghost = a.analyser->getEqGhostImage();
    // The curve is rebuilt at most every 33 ms of the message thread's time: on a loaded machine
    // the first frames may come before it.
    juce::Image layered;
    ASSERT_TRUE (waitUntil ([&] { layered = a.frame(); return ! coverage.getBox().isEmpty(); }));
    ASSERT_FALSE (coverage.getRects().empty());
    EXPECT_LE (coverage.getRects().size(), 512u);
    // Every covered pixel lies in a strip, and the strips together are far smaller than the box.
    int covered = 0, outside = 0;
    for (int y = 0; y < ghost.getHeight(); ++y)
        for (int x = 0; x < ghost.getWidth(); ++x)
            if (ghost.getPixelAt (x, y).getARGB() != 0)
            {
                ++covered;
                outside += coverage.getClip().containsPoint ({ x, y }) ? 0 : 1;
            }
    EXPECT_GT (covered, 100);
    EXPECT_EQ (outside, 0);
    long long stripArea = 0;
    for (const auto& r : coverage.getRects())
        stripArea += static_cast<long long> (r.getWidth()) * r.getHeight();
    EXPECT_LT (stripArea, static_cast<long long> (coverage.getBox().getWidth()) * coverage.getBox().getHeight() / 2);
    EXPECT_GT (a.analyser->getGhostStripBlits(), 0);
    EXPECT_EQ (a.analyser->getGhostBoxBlits(), 0);
    EXPECT_EQ (a.processor.getDiagnostics().analyser.channelViewMask.load(), 2 | 16);
    const auto report = a.analyser->appendDiagnostics();
    EXPECT_TRUE (report.contains ("strips " + juce::String (static_cast<int> (coverage.getRects().size())) + " "));
    EXPECT_TRUE (report.contains ("route mask 0x12"));

    // The layer shows on the plot at 1 kHz, 1 dB above the main curve (3 px beside the hairline);
    // without the weight nothing is there but the backdrop.
    const int px = static_cast<int> (xOf (1000.0f)) + 3, py = static_cast<int> (eqY (7.0f));
    setReal (a.processor, "eq_wgt2", 0.0f);
    for (int i = 0; i < 40; ++i)
        a.block();
    const auto plain = a.frame();
    const auto withLayer = layered.getPixelAt (px, py), without = plain.getPixelAt (px, py);
    // The Mid layer's teal: more green than red added.
    EXPECT_GT (withLayer.getGreen(), without.getGreen() + 15) << withLayer.toDisplayString (true) << " " << without.toDisplayString (true);
    EXPECT_GT (withLayer.getGreen() - without.getGreen(), withLayer.getRed() - without.getRed());
}

// The partial models' overlay with the EQ's partial stage running on a tone.
struct PartialAnalyser : Analyser
{
    PartialAnalyser()
    {
        setReal (processor, "eq_model", 5.0f); // PARTIAL S1
        setReal (processor, "eq_pamt2", 80.0f);
        setReal (processor, "eq_pwid2", 6.0f);
        analyser->setOverlayClock (&fakeClock);
    }

    // Blocks of a 1 kHz tone at -6 dBFS.
    void play (int blocks)
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < 256; ++i)
            {
                const auto v = 0.5f * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * static_cast<double> (phase++) / 48000.0));
                buffer.setSample (0, i, v);
                buffer.setSample (1, i, v);
            }
            processor.processBlock (buffer, midi);
        }
    }

    // A frame after a frame's worth of time on the overlay clock.
    juce::Image step()
    {
        fakeNowMs = fakeNowMs.load() + 16.0;
        return analyser->createComponentSnapshot (analyser->getLocalBounds(), true, 1.0f);
    }

    std::int64_t phase = 0;
};

TEST (AnalyserPartialOverlay, StringsFadeInWhileListsArriveAndOutAfterThemOrAtOnceWithTheChainOff)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";
    PartialAnalyser a;
    a.play (40);
    a.show();
    a.analyser->setReadoutSize (-1); // the overlay is drawn with the analyser on, over the traces
    pumpMessagesFor (50);
    for (int i = 0; i < 12; ++i) // the cross-fade from the curve (0.3 s)
        a.frame();
    ASSERT_FLOAT_EQ (a.analyser->getPartialFade(), 1.0f);

    // New lists between frames: a sixteenth more every frame.
    float previous = a.analyser->getStringActivity();
    juce::Image image;
    for (int i = 0; i < 20; ++i)
    {
        a.play (8);
        image = a.step();
        const auto now = a.analyser->getStringActivity();
        EXPECT_FLOAT_EQ (now, std::min (1.0f, previous + 1.0f / 16.0f)) << i;
        previous = now;
    }
    ASSERT_GT (a.analyser->getStringsDrawn(), 0);

    // No new lists: 200 ms later (on the overlay clock) the strings start to fade.
    a.step();
    EXPECT_FLOAT_EQ (a.analyser->getStringActivity(), 1.0f);
    fakeNowMs = fakeNowMs.load() + 200.0;
    a.step();
    EXPECT_FLOAT_EQ (a.analyser->getStringActivity(), 15.0f / 16.0f);

    // Lists again, then the chain off: down at once, without waiting.
    a.play (8);
    a.step();
    EXPECT_FLOAT_EQ (a.analyser->getStringActivity(), 1.0f);
    a.play (8);
    internals (a.processor).chainOff() = true;
    a.step();
    EXPECT_FLOAT_EQ (a.analyser->getStringActivity(), 15.0f / 16.0f);
    for (int i = 0; i < 16; ++i)
        a.step();
    EXPECT_FLOAT_EQ (a.analyser->getStringActivity(), 0.0f);
    const auto faded = a.step();
    internals (a.processor).chainOff() = false;

    // The tone's string, against the same plot without strings (the traces stand still while no
    // messages run): band 3's colour, 2 px wide at 1 kHz, from the plot bottom up to the tone's
    // level (-6 dBFS: y = 26 + (12 + 6) / 132 h); nothing above the level, nothing beside.
    const auto added = [&] (int x, int y) { return image.getPixelAt (x, y).getGreen() - faded.getPixelAt (x, y).getGreen(); };
    const int x = static_cast<int> (std::round (xOf (1000.0f)));
    const auto levelY = 26.0f + 18.0f / 132.0f * ph;
    const int low = static_cast<int> (levelY + 0.6f * (398.0f - levelY)), above = static_cast<int> (levelY) - 20;
    EXPECT_GT (std::max (added (x - 1, low), added (x, low)), 20);
    for (const int dx : { -4, -1, 0, 1, 4 })
        EXPECT_LE (std::abs (added (x + dx, above)), 2) << dx;
    for (const int y : { low, static_cast<int> (levelY) + 10, 380 })
    {
        EXPECT_LE (std::abs (added (x - 4, y)), 2) << y;
        EXPECT_LE (std::abs (added (x + 4, y)), 2) << y;
    }

    // The four layers' costs reach the support report.
    const auto detail = numbersOf (a.analyser->appendDiagnostics(), "eq detail");
    ASSERT_EQ (detail.size(), 4u);
    for (const auto v : detail)
        EXPECT_GT (v, 0.0);
}

TEST (AnalyserPartialOverlay, TheCutLineIsDrawnOnceAndMovedForTinyShifts)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";
    PartialAnalyser a;
    setReal (a.processor, "locut_en", 1.0f);
    setReal (a.processor, "locut_freq", 200.0f);
    for (int i = 0; i < 40; ++i)
        a.block();
    a.show();
    a.analyser->setReadoutSize (-1);
    pumpMessagesFor (50);
    juce::Image image;
    for (int i = 0; i < 12; ++i)
        image = a.frame();
    ASSERT_FLOAT_EQ (a.analyser->getPartialFade(), 1.0f);
    EXPECT_EQ (a.analyser->getCutImageBuilds(), 1);

    // The line at 200 Hz stands at the cut's attenuation there on the EQ scale.
    EqDisplay display;
    ASSERT_TRUE (a.processor.readEqDisplay (display));
    const float f = 200.0f;
    float with = 0.0f, without = 0.0f;
    EqStage::computeResponseDb (display.model, &f, &with, 1, 48000.0, true, -1);
    EqStage::computeResponseDb (display.model, &f, &without, 1, 48000.0, false, -1);
    const auto d = with - without;
    ASSERT_LT (d, -1.0f);
    const auto expectedY = 26.0f + ph / 2.0f - 0.5f * d / 18.0f * ph;
    const auto orange = sorbel::mapThemeColour (juce::Colour (0xffffa630));
    int best = 1000;
    for (int y = static_cast<int> (expectedY) - 12; y <= static_cast<int> (expectedY) + 12; ++y)
        if (near (image.getPixelAt (static_cast<int> (xOf (f)), y), orange, 70))
            best = std::min (best, std::abs (y - static_cast<int> (std::round (expectedY))));
    EXPECT_LE (best, 2);

    // Frames without a change draw the image; a new cut frequency draws it again.
    a.frame();
    a.frame();
    EXPECT_EQ (a.analyser->getCutImageBuilds(), 1);
    setReal (a.processor, "locut_freq", 400.0f);
    for (int i = 0; i < 40; ++i)
        a.block();
    a.frame();
    EXPECT_EQ (a.analyser->getCutImageBuilds(), 2);

    // A shift of the range by a fraction of a pixel moves the image; a real zoom redraws it.
    a.analyser->setViewState ({ 100.0f, 10000.0f, 0.0f, 1.0f, 0 });
    a.frame();
    EXPECT_EQ (a.analyser->getCutImageBuilds(), 3);
    const auto shifts = a.analyser->getCutImageShifts();
    a.analyser->setViewState ({ 100.0f * 0.998f, 10000.0f * 0.998f, 0.0f, 1.0f, 0 });
    a.frame();
    EXPECT_EQ (a.analyser->getCutImageBuilds(), 3);
    EXPECT_GT (a.analyser->getCutImageShifts(), shifts);
    a.analyser->setViewState ({ 50.0f, 10000.0f, 0.0f, 1.0f, 0 });
    a.frame();
    EXPECT_EQ (a.analyser->getCutImageBuilds(), 4);

    // Both cuts off: no cut work at all.
    setReal (a.processor, "locut_en", 0.0f);
    setReal (a.processor, "hicut_en", 0.0f);
    a.analyser->setViewState ({});
    a.frame();
    EXPECT_EQ (a.analyser->getCutImageBuilds(), 4);
}

TEST (AnalyserFramePhases, TheWorkersOverlayPassTimesEachPhaseForTheReport)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";
    Analyser a;
    a.analyser->setOverlayClock (&fakeClock);
    a.show();
    a.analyser->setEngineChoice (0); // the worker draws whole frames
    a.analyser->pointerInside = true; // a frame every tick
    pumpMessagesFor (100);
    if (! a.analyser->isWorkerAttached())
        GTEST_SKIP() << "no analyser worker on this system";
    const auto deadline = juce::Time::getMillisecondCounter() + 30000;
    while (a.analyser->getWorkerFrameCount() < 30 && juce::Time::getMillisecondCounter() < deadline)
    {
        ++a.analyser->viewSalt; // a frame that shows the same as the one before is not drawn
        pumpMessagesFor (20);
    }
    a.analyser->setEngineChoice (2); // the worker stops: the averages hold still
    pumpMessagesFor (100);
    ASSERT_GE (a.analyser->getWorkerFrameCount(), 30);

    // Every phase reads the clock once at its end, so each lasts one step: hover line, module
    // bands, EQ curve, nodes and labels, view readouts all average the same.
    const auto over = numbersOf (a.analyser->appendDiagnostics(), "over detail");
    ASSERT_EQ (over.size(), 7u); // prep, chrome, then the five phases
    for (size_t i = 2; i < 7; ++i)
    {
        EXPECT_GT (over[i], 0.3) << i;
        EXPECT_LE (over[i], 0.5) << i;
        EXPECT_DOUBLE_EQ (over[i], over[2]) << i;
    }
}

//==================================================================================================
struct MenuRow
{
    int id;
    juce::String text;
    bool ticked, bullet, enabled;
};

std::vector<MenuRow> rowsOf (const juce::PopupMenu& menu)
{
    std::vector<MenuRow> rows;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.itemID > 0 && item.itemID < 9000)
            rows.push_back ({ item.itemID, item.text, item.isTicked, item.shortcutKeyDescription.isNotEmpty(), item.isEnabled });
    }
    return rows;
}

TEST (AnalyserControlRow, MenusTickTheCurrentChoiceBulletTheStartupDefaultAndDoWhatTheyName)
{
    Analyser a;
    auto& m = *a.analyser;
    int settings = 0;
    m.onSettingsChanged = [&] { ++settings; };

    auto tilt = rowsOf (m.getControlRow().buildTiltMenu());
    ASSERT_EQ (tilt.size(), 8u);
    EXPECT_EQ (tilt[0].text, "-4.5 dB/oct");
    EXPECT_EQ (tilt[3].text, "FLAT  (0 dB/oct)");
    EXPECT_EQ (tilt[7].text, "+6.0 dB/oct");
    EXPECT_TRUE (tilt[3].ticked && tilt[3].bullet);
    m.getControlRow().handleTiltMenuResult (6);
    EXPECT_FLOAT_EQ (m.tilt.load(), 3.0f);
    EXPECT_EQ (m.getTiltButton().getButtonText(), "+3.0");
    tilt = rowsOf (m.getControlRow().buildTiltMenu());
    EXPECT_TRUE (tilt[5].ticked);
    EXPECT_FALSE (tilt[3].ticked);
    m.getControlRow().handleTiltMenuResult (6); // the ticked step again still counts
    EXPECT_EQ (settings, 2);
    m.getControlRow().handleTiltMenuResult (0);
    EXPECT_EQ (settings, 2);

    auto readout = rowsOf (m.getControlRow().buildReadoutMenu());
    ASSERT_EQ (readout.size(), 5u);
    EXPECT_EQ (readout[0].text, "OFF");
    EXPECT_TRUE (readout[2].ticked && readout[2].bullet); // Large
    m.getControlRow().handleReadoutMenuResult (1);
    EXPECT_EQ (m.readoutSize.load(), -1);
    EXPECT_EQ (m.getReadoutButton().getButtonText(), "OFF");
    m.getControlRow().handleReadoutMenuResult (5);
    EXPECT_EQ (m.getReadoutButton().getButtonText(), "XX-Large");

    auto speed = rowsOf (m.getControlRow().buildSpeedMenu());
    ASSERT_EQ (speed.size(), 8u);
    EXPECT_EQ (speed[1].text, "NORMAL");
    EXPECT_TRUE (speed[1].ticked && speed[1].bullet);
    EXPECT_TRUE (speed[4].bullet && speed[4].ticked); // STANDARD
    EXPECT_EQ (speed[6].text, "SAVE");
    EXPECT_FALSE (speed[6].bullet);
    EXPECT_FALSE (speed[7].enabled);
    EXPECT_TRUE (speed[7].bullet);
    m.getControlRow().handleSpeedMenuResult (3);
    EXPECT_EQ (m.speedIndex.load(), 2);
    EXPECT_EQ (m.getSpeedButton().getButtonText(), "FAST");

    // A saved start-up view: its range in the SAVE item, DEFAULT enabled; SAVE stores the view.
    FFTMeterComponent::ViewState stored { 10.0f, 48000.0f, 0.0f, 0.5f, 0 };
    bool saved = true;
    m.onLoadStartupView = [&] (FFTMeterComponent::ViewState& v) { v = stored; return saved; };
    m.onSaveStartupView = [&] (const FFTMeterComponent::ViewState& v) { stored = v; };
    speed = rowsOf (m.getControlRow().buildSpeedMenu());
    EXPECT_EQ (speed[6].text, "SAVE    +12 / -54 dBFS");
    EXPECT_TRUE (speed[6].bullet);
    EXPECT_TRUE (speed[7].enabled);
    stored.rangeIndex = 3;
    EXPECT_EQ (rowsOf (m.getControlRow().buildSpeedMenu())[6].text, "SAVE    -60 / -105 dBFS");
    m.setViewState ({ 20.0f, 20000.0f, -6.0f, 0.8f, 1 });
    m.getControlRow().handleSpeedMenuResult (20);
    EXPECT_FLOAT_EQ (stored.fMin, 20.0f);
    EXPECT_EQ (stored.rangeIndex, 1);

    // The floor button cycles four ranges and zeroes the offset each step.
    m.dbOffset = -10.0f;
    for (int i = 0; i < 4; ++i)
    {
        m.getFloorButton().onClick();
        EXPECT_FLOAT_EQ (m.dbOffset.load(), 0.0f);
    }
    EXPECT_EQ (m.getFloorButton().getButtonText(), "-72");
}

TEST (AnalyserControlRow, ReadoutsFollowTheViewAndTheCursor)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";
    Analyser a;
    a.show();
    auto& m = *a.analyser;
    EXPECT_EQ (m.getZoomReadoutText(), "X1.0  Y1.0");
    EXPECT_EQ (m.getRangeReadoutText(), "+12 / -120 dBFS");
    m.setViewState ({ 10.0f, 48000.0f, 0.0f, 1.0f, 3 });
    EXPECT_EQ (m.getRangeReadoutText(), "-60 / -150 dBFS");
    m.setViewState ({});

    // The pointer at 1.2 kHz, -24 dBFS: the cursor readout reads what lies under it.
    const juce::Point<float> p (xOf (1200.0f), 26.0f + (12.0f + 24.0f) / 132.0f * ph);
    a.mouse->move (p);
    EXPECT_TRUE (m.isHoverReadoutVisible());
    EXPECT_EQ (m.getCursorReadoutText(), "1.20 kHz  -24.0 dBFS");
    a.mouse->move ({ 5.0f, 5.0f });
    EXPECT_FALSE (m.isHoverReadoutVisible());

    setReal (a.processor, "eq_freq2", 10000.0f);
    setReal (a.processor, "eq_gain2", 3.0f);
    EXPECT_EQ (m.getNodeLabelText (2), "10.0 kHz  +3.00 dB");
}
} // namespace

//==================================================================================================
// The worker's frames: overlays that only change with settings, view and pointer come from kept
// pictures, and a frame whose every input is as on screen is not drawn again.

// The worker's frame as paint() puts it on screen, and the message thread's own frame of the same
// state (the overlays drawn whole by JUCE), painted into images.
juce::Image paintedFrame (FFTMeterComponent& m)
{
    juce::Image image (juce::Image::RGB, m.getWidth(), m.getHeight(), true);
    juce::Graphics g (image);
    m.paint (g);
    return image;
}

TEST (AnalyserWorkerOverlays, KeptPicturesShowWhatTheOverlaysDrawnWholeShow)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";
    {
        Analyser a;
        // Every overlay of the pictures at once: compressor band and edges, EQ nodes with a weighted
        // band (its channel layer), the low cut, the de-esser's units and handles, a node pressed.
        setReal (a.processor, "comp_band_en", 1.0f);
        setReal (a.processor, "comp_lc", 200.0f);
        setReal (a.processor, "comp_hc", 2000.0f);
        setReal (a.processor, "eq_freq2", 1000.0f);
        setReal (a.processor, "eq_gain2", 9.0f);
        setReal (a.processor, "eq_wmode2", 1.0f);
        setReal (a.processor, "eq_wgt2", -60.0f);
        setReal (a.processor, "eq_gain4", -5.0f);
        setReal (a.processor, "locut_en", 1.0f);
        setReal (a.processor, "locut_freq", 60.0f);
        setReal (a.processor, "de_freq", 7000.0f);
        setReal (a.processor, "de2_mode", 4.0f);
        for (int i = 0; i < 40; ++i)
            a.block();
        a.show();
        a.analyser->getControlRow().fftOnButton.triggerClick(); // no traces: the overlays alone over the backdrop
        pumpMessagesFor (50);
        a.analyser->setEngineChoice (2);
        pumpMessagesFor (100);
        a.frame(); // the curve is rebuilt for this state
        const auto whole = paintedFrame (*a.analyser);

        // Counted before the switch: the worker may draw its one frame of this state before the
        // next line runs, and then none after it.
        const auto drawn = a.analyser->getWorkerFrameCount();
        a.analyser->setEngineChoice (0);
        ASSERT_TRUE (waitUntil ([&] { return a.analyser->isWorkerAttached() && a.analyser->getWorkerFrameCount() > drawn; }));
        pumpMessagesFor (100);
        const auto kept = paintedFrame (*a.analyser);

        int worst = 0, off = 0;
        juce::Point<int> worstAt;
        for (int y = 0; y < whole.getHeight(); ++y)
            for (int x = 0; x < whole.getWidth(); ++x)
            {
                const auto p = whole.getPixelAt (x, y), q = kept.getPixelAt (x, y);
                const auto d = std::max ({ std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                           std::abs (p.getBlue() - q.getBlue()) });
                if (d > worst)
                {
                    worst = d;
                    worstAt = { x, y };
                }
                off += d > 0 ? 1 : 0;
            }
        EXPECT_LE (worst, 3) << "worst at " << worstAt.toString();
        EXPECT_LT (off, whole.getWidth() * whole.getHeight() / 100);
    }
}

TEST (AnalyserWorkerOverlays, PicturesAreDrawnAgainOnlyWhenWhatTheyShowChanges)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";
    Analyser a;
    setReal (a.processor, "comp_band_en", 1.0f);
    setReal (a.processor, "comp_lc", 200.0f);
    a.show();
    a.analyser->setEngineChoice (0);
    a.analyser->pointerInside = true; // a frame is due on every tick
    ASSERT_TRUE (waitUntil ([&] { return a.analyser->isWorkerAttached() && a.analyser->getWorkerFrameCount() > 0; }));

    // Frames whose traces move (noise played through) start from the kept backdrop with its
    // overlays and lay the same picture over.
    juce::Random random (7);
    juce::AudioBuffer<float> noise (2, 256);
    juce::MidiBuffer midi;
    const auto play = [&] {
        for (int b = 0; b < 8; ++b)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    noise.setSample (c, i, 0.2f * (2.0f * random.nextFloat() - 1.0f));
            a.processor.processBlock (noise, midi);
        }
    };
    setReal (a.processor, "de_bypass", 1.0f); // no de-esser glow: the kept start holds
    play();
    pumpMessagesFor (100);
    // The glow fades out after the bypass as the reduction readings do: let it settle (a loaded
    // machine draws fewer frames while it fades).
    // Settled: three drawn frames in a row that built nothing again (a round only counts once a
    // frame was drawn in it).
    const auto playOneFrame = [&] {
        const auto drawn = a.analyser->getWorkerFrameCount();
        play();
        return waitUntil ([&] { return a.analyser->getWorkerFrameCount() > drawn; });
    };
    for (auto rebuilds = a.analyser->getUnderLayerRebuilds(), settled = 0, rounds = 0; settled < 3 && rounds < 50; ++rounds)
    {
        ASSERT_TRUE (playOneFrame()) << "the worker stopped drawing";
        const auto now = a.analyser->getUnderLayerRebuilds();
        settled = now == rebuilds ? settled + 1 : 0;
        rebuilds = now;
    }
    const auto under = a.analyser->getUnderLayerRebuilds(), over = a.analyser->getOverLayerRebuilds();
    const auto frames = a.analyser->getWorkerFrameCount();
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE (playOneFrame()) << "the worker stopped drawing";
    ASSERT_GT (a.analyser->getWorkerFrameCount(), frames + 3);
    EXPECT_EQ (a.analyser->getUnderLayerRebuilds(), under);
    // The picture over the traces also follows the pointer, which other windows' tests on a
    // shared display may move: at most once here, never frame by frame.
    EXPECT_LE (a.analyser->getOverLayerRebuilds(), over + 1);

    // A setting both pictures show draws both again.
    const auto overBefore = a.analyser->getOverLayerRebuilds();
    setReal (a.processor, "comp_lc", 300.0f);
    ASSERT_TRUE (waitUntil ([&] { return a.analyser->getUnderLayerRebuilds() > under; }));
    pumpMessagesFor (100);
    EXPECT_EQ (a.analyser->getUnderLayerRebuilds(), under + 1);
    EXPECT_GT (a.analyser->getOverLayerRebuilds(), overBefore);

    // The de-esser's units glow with its reduction under the traces: a new glow draws the columns
    // of the frame's start it lies in again (the rest of the start stays as kept), not the
    // picture over the traces.
    setReal (a.processor, "de_bypass", 0.0f);
    ASSERT_TRUE (waitUntil ([&] { return a.analyser->getUnderLayerRebuilds() > under + 1; }));
    pumpMessagesFor (100);
    const auto underOn = a.analyser->getUnderLayerRebuilds(), overOn = a.analyser->getOverLayerRebuilds();
    const auto glowOn = a.analyser->getGlowRedraws();
    a.processor.getMeters().output.deEsser1Status = -6.0f;
    EXPECT_TRUE (waitUntil ([&] { return a.analyser->getGlowRedraws() > glowOn; }, 2000));
    pumpMessagesFor (100);
    EXPECT_EQ (a.analyser->getUnderLayerRebuilds(), underOn);
    EXPECT_LE (a.analyser->getOverLayerRebuilds(), overOn + 1);
}

// The compressor's key band and the saturator's band colour themselves with their modules'
// activity. While a band is not drawn (at its full range, as both start, or switched off), its
// module's activity moving (as it does while a readout decays after the music stops) draws no
// frame; once the band shows, every change of it draws one.
TEST (AnalyserWorkerFrames, AModulesActivityDrawsFramesOnlyWhileItsBandShows)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";
    Analyser a;
    a.show();
    a.analyser->setEngineChoice (0);
    a.analyser->pointerInside = true; // a frame is due on every tick
    ASSERT_TRUE (waitUntil ([&] { return a.analyser->isWorkerAttached() && a.analyser->getWorkerFrameCount() > 0; }));

    auto& harmonics = const_cast<SaturatorMeterWords&> (a.processor.getSaturatorMeterWords()).harmonics;
    auto& compressor = a.processor.getMeters().output.compressorStatus;
    const auto settle = [&] {
        for (int frames = -1, rounds = 0; frames != a.analyser->getWorkerFrameCount() && rounds < 40; ++rounds)
        {
            frames = a.analyser->getWorkerFrameCount();
            pumpMessagesFor (150);
        }
    };
    struct Case
    {
        const char* what;
        std::vector<std::pair<const char*, float>> settings;
        bool saturator, shown;
    };
    const Case cases[] = {
        { "saturator band at full range", {}, true, false },
        { "compressor key band at full range", {}, false, false },
        { "saturator band narrowed", { { pid::satLocut, 200.0f } }, true, true },
        { "saturator band narrowed, band off", { { pid::satBandEn, 0.0f } }, true, false },
        { "compressor key band narrowed", { { pid::compKey, 200.0f } }, false, true },
        { "compressor key band narrowed, module bypassed", { { pid::compBypass, 1.0f } }, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        for (const auto& [id, value] : c.settings)
            setReal (a.processor, id, value);
        settle();
        const auto before = a.analyser->getWorkerFrameCount();
        int drawnAfterChange = 0;
        for (int step = 1; step <= 10; ++step)
        {
            const auto frames = a.analyser->getWorkerFrameCount();
            if (c.saturator)
                harmonics = 0.05f * static_cast<float> (step);
            else
                compressor = -0.5f * static_cast<float> (step);
            if (waitUntil ([&] { return a.analyser->getWorkerFrameCount() > frames; }, c.shown ? 2000 : 120))
                ++drawnAfterChange;
        }
        if (c.shown)
            EXPECT_EQ (drawnAfterChange, 10);
        else // the pointer of another test's window on a shared display may move once
            EXPECT_LE (a.analyser->getWorkerFrameCount() - before, 1);
    }
}

// The de-esser's two units for a glow test: the first unit's band, width and mode, the second
// unit on or off with its band and mode.
struct GlowCase
{
    const char* what;
    float freq1, width1;
    int mode1;
    bool second;
    float freq2;
    int mode2;
    float saturatorLow = 0.0f; // the saturator's band from here when not 0
};

// The compressor's band on and both de-esser units as the case has them.
void setGlowUnits (Analyser& a, const GlowCase& c)
{
    const auto set = [&a] (const char* id, float v) { setReal (a.processor, id, v); };
    set ("comp_band_en", 1.0f);
    set ("de_bypass", 0.0f);
    set ("de_power", 1.0f);
    set ("de_en", 1.0f);
    set ("de_freq", c.freq1);
    set ("de_bw", c.width1);
    set ("de_mode", static_cast<float> (c.mode1));
    set ("de2_en", c.second ? 1.0f : 0.0f);
    set ("de2_freq", c.freq2);
    set ("de2_mode", static_cast<float> (c.mode2));
}

// A second analyser of a's state sized as a's, and both showing the overlays alone over the backdrop.
void showOverlaysAlone (Analyser& a, FFTMeterComponent& reference)
{
    reference.setSize (width, height);
    reference.finishSettingsRestore();
    for (auto* m : { a.analyser.get(), &reference })
        m->analyserOn = false;
}

// A frame start whose only change is the de-esser's glow draws again just the columns the glow lies
// in: each frame, glowing more, less and then not at all, is the frame a second analyser of the same
// state draws with its whole start drawn anew, to the level (one level where the columns' edge
// cuts through a marker's label); at zooms whose pixels do not fall on whole units too.
TEST (AnalyserWorkerFrames, AGlowThatChangesIsDrawnInItsColumnsAsTheWholeStartShowsIt)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";
    const GlowCase cases[] = {
        { "a band, a high shelf over the compressor's band", 7000.0f, 1.0f, 0, true, 1500.0f, 4 },
        { "a low shelf alone", 5000.0f, 2.0f, 8, false, 1000.0f, 0 },
        { "two bands on the compressor's edge", 1900.0f, 1.5f, 0, true, 210.0f, 0 },
        { "a band reaching past the view's left", 12.0f, 3.0f, 0, true, 30000.0f, 8 },
        // The saturator's low edge marker lies left of the band's columns, its label reaching into them.
        { "a band beside a marker's label", 7000.0f, 1.0f, 0, false, 1000.0f, 0, 4460.0f },
    };
    const float scales[] = { 1.0f, 1.5f, 2.0f };
    const float reductions[][2] = { { 0.0f, 0.0f }, { -6.0f, 0.0f }, { -12.0f, -3.0f }, { -20.0f, -9.0f }, { -3.0f, -12.0f }, { 0.0f, 0.0f } };

    for (const auto& c : cases)
        for (const auto scale : scales)
        {
            Analyser a;
            const auto set = [&a] (const char* id, float v) { setReal (a.processor, id, v); };
            setGlowUnits (a, c);
            set ("comp_lc", 200.0f);
            set ("comp_hc", 2000.0f);
            set ("locut_en", 1.0f);
            set ("locut_freq", 60.0f);
            set ("sat_band_en", c.saturatorLow > 0.0f ? 1.0f : 0.0f);
            if (c.saturatorLow > 0.0f)
            {
                set ("sat_locut", c.saturatorLow);
                set ("sat_hicut", 20000.0f);
            }
            a.block();
            FFTMeterComponent reference (a.processor, a.processor.getValueTreeState());
            showOverlaysAlone (a, reference);

            auto& meters = a.processor.getMeters().output;
            for (size_t step = 0; step < std::size (reductions); ++step)
            {
                SCOPED_TRACE (juce::String (c.what) + ", zoom " + juce::String (scale) + ", step " + juce::String (static_cast<int> (step)));
                meters.deEsser1Status = reductions[step][0];
                meters.deEsser2Status = reductions[step][1];
                const auto glows = a.analyser->getGlowRedraws();
                ASSERT_TRUE (a.analyser->drawWorkerFrame (scale));
                const auto kept = a.analyser->getHandedOverFrame();
                // Only the first frame draws its start whole; every later one only the glow's columns.
                EXPECT_EQ (a.analyser->getUnderLayerRebuilds(), 1);
                EXPECT_EQ (a.analyser->getGlowRedraws(), glows + (step == 0 ? 0 : 1));

                reference.forgetKeptFrameStart();
                ASSERT_TRUE (reference.drawWorkerFrame (scale));
                const auto whole = reference.getHandedOverFrame();
                ASSERT_EQ (kept.getBounds(), whole.getBounds());
                // Exact but where the clip of the columns cuts through a shape laid over them: there
                // its edge may round one level apart.
                int worst = 0;
                juce::Point<int> worstAt { -1, -1 };
                for (int y = 0; y < whole.getHeight(); ++y)
                    for (int x = 0; x < whole.getWidth(); ++x)
                    {
                        const auto p = kept.getPixelAt (x, y), q = whole.getPixelAt (x, y);
                        const auto d = std::max ({ std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                                   std::abs (p.getBlue() - q.getBlue()) });
                        if (d > worst)
                        {
                            worst = d;
                            worstAt = { x, y };
                        }
                    }
                EXPECT_LE (worst, 1) << "worst at " << worstAt.toString();
            }
        }
}

// The worker fills the de-esser's glow straight into its frame's pixels: the frames are those of
// a second analyser of the same state whose glow goes through JUCE's fills, to the byte, for the
// frame's whole start and for the glow's columns drawn again over a kept start, with the units'
// bands (their sides between pixels), lines and a shelf's dashes, resting and reducing, in every
// skin, at zooms 1.0, 1.5 and 2.0.
TEST (AnalyserWorkerFrames, TheGlowFilledIntoTheFrameIsJucesFillToTheByte)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";
    const GlowCase cases[] = {
        { "a band and a high shelf over it", 7000.0f, 1.0f, 0, true, 1500.0f, 4 },
        { "a low shelf alone", 5000.0f, 2.0f, 8, false, 1000.0f, 0 },
        { "a band past the view's left and a narrow one", 12.0f, 3.0f, 0, true, 2345.0f, 0 },
    };
    const float scales[] = { 1.0f, 1.5f, 2.0f };
    const float reductions[][2] = { { 0.0f, 0.0f }, { -6.0f, -1.0f }, { -20.0f, -9.0f }, { -3.0f, -12.0f } };
    struct Restore
    {
        ~Restore() { sorbel::test::paintOnThisThreadIn (0); }
    } restore;

    const auto sameBytes = [] (const juce::Image& a, const juce::Image& b) -> juce::String {
        if (a.getBounds() != b.getBounds() || a.getFormat() != b.getFormat())
            return "frames of different sizes or formats";
        const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < da.height; ++y)
        {
            if (std::memcmp (da.getLinePointer (y), db.getLinePointer (y), static_cast<size_t> (da.width * da.pixelStride)) == 0)
                continue;
            for (int x = 0; x < da.width; ++x)
                if (std::memcmp (da.getPixelPointer (x, y), db.getPixelPointer (x, y), static_cast<size_t> (da.pixelStride)) != 0)
                    return "first difference at (" + juce::String (x) + ", " + juce::String (y) + ")";
        }
        return {};
    };

    for (const auto& c : cases)
    {
        Analyser a;
        setGlowUnits (a, c);
        a.block();
        FFTMeterComponent reference (a.processor, a.processor.getValueTreeState());
        AnalyserFrameProbe::fillGlowThroughContext (reference);
        showOverlaysAlone (a, reference);

        auto& meters = a.processor.getMeters().output;
        for (int skin = 0; skin < sorbel::numThemes; ++skin)
            for (const auto scale : scales)
            {
                sorbel::test::paintOnThisThreadIn (skin);
                const auto glows = a.analyser->getGlowRedraws();
                for (size_t step = 0; step < std::size (reductions); ++step)
                {
                    SCOPED_TRACE (juce::String (c.what) + ", skin " + juce::String (skin) + ", zoom " + juce::String (scale) + ", step "
                                  + juce::String (static_cast<int> (step)));
                    meters.deEsser1Status = reductions[step][0];
                    meters.deEsser2Status = reductions[step][1];
                    ASSERT_TRUE (a.analyser->drawWorkerFrame (scale));
                    ASSERT_TRUE (reference.drawWorkerFrame (scale));
                    const auto difference = sameBytes (a.analyser->getHandedOverFrame(), reference.getHandedOverFrame());
                    EXPECT_TRUE (difference.isEmpty()) << difference;
                }
                // The first frame of a skin and zoom draws its start whole, the later ones the glow's columns.
                EXPECT_EQ (a.analyser->getGlowRedraws(), glows + static_cast<int> (std::size (reductions)) - 1);
            }
    }
}

// The worker's view readouts come from a kept stamp while their texts and what lies under them
// hold: every frame is, to the byte, the frame of a second analyser of the same state that draws
// them every time, through a de-esser glow that changes under them, a new view (new texts), a
// new zoom and another skin; at zooms 1.0, 1.5 and 2.0. Only the frames where nothing changed
// take the stamp (the first unit's glow, away from the readouts, changes at every frame, so that
// each is drawn).
TEST (AnalyserWorkerFrames, KeptViewReadoutsAreTheReadoutsDrawnAgainToTheByte)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";
    struct Restore
    {
        ~Restore() { sorbel::test::paintOnThisThreadIn (0); }
    } restore;

    struct Step
    {
        const char* what;
        float reduction; // the second unit's, whose shelf lies under the readouts
        float dbOffset, fMin;
        int skin;
        bool stamped;
    };
    const Step steps[] = {
        { "first", 0.0f, 0.0f, 10.0f, 0, false },
        { "unchanged", 0.0f, 0.0f, 10.0f, 0, true },
        { "the glow under them", -9.0f, 0.0f, 10.0f, 0, false },
        { "unchanged again", -9.0f, 0.0f, 10.0f, 0, true },
        { "the view's offset", -9.0f, 6.0f, 10.0f, 0, false },
        { "the view's zoom", -9.0f, 6.0f, 40.0f, 0, false },
        { "another skin", -9.0f, 6.0f, 40.0f, 3, false },
        { "still", -9.0f, 6.0f, 40.0f, 3, true },
    };

    for (const auto scale : { 1.0f, 1.5f, 2.0f })
    {
        Analyser a;
        setGlowUnits (a, { "a band and a high shelf under the readouts", 7000.0f, 1.0f, 0, true, 1500.0f, 4 });
        a.block();
        FFTMeterComponent reference (a.processor, a.processor.getValueTreeState());
        showOverlaysAlone (a, reference);
        auto& meters = a.processor.getMeters().output;
        for (const auto& step : steps)
        {
            SCOPED_TRACE (juce::String (step.what) + ", zoom " + juce::String (scale));
            meters.deEsser1Status = -1.0f - static_cast<float> (&step - steps);
            meters.deEsser2Status = step.reduction;
            sorbel::test::paintOnThisThreadIn (step.skin);
            for (auto* m : { a.analyser.get(), &reference })
            {
                m->dbOffset = step.dbOffset;
                m->fMin = step.fMin;
            }
            const auto stamps = a.analyser->getReadoutStampReuses();
            ASSERT_TRUE (a.analyser->drawWorkerFrame (scale));
            AnalyserFrameProbe::forgetReadoutStamp (reference);
            ASSERT_TRUE (reference.drawWorkerFrame (scale));
            EXPECT_EQ (a.analyser->getReadoutStampReuses(), stamps + (step.stamped ? 1 : 0));

            const auto kept = a.analyser->getHandedOverFrame(), whole = reference.getHandedOverFrame();
            ASSERT_EQ (kept.getBounds(), whole.getBounds());
            const juce::Image::BitmapData dk (kept, juce::Image::BitmapData::readOnly), dw (whole, juce::Image::BitmapData::readOnly);
            juce::String difference;
            for (int y = 0; y < dk.height && difference.isEmpty(); ++y)
                for (int x = 0; x < dk.width && difference.isEmpty(); ++x)
                    if (std::memcmp (dk.getPixelPointer (x, y), dw.getPixelPointer (x, y), static_cast<size_t> (dk.pixelStride)) != 0)
                        difference = "first difference at (" + juce::String (x) + ", " + juce::String (y) + ")";
            EXPECT_TRUE (difference.isEmpty()) << difference;
        }
    }
}

// What the analyser's texts look like does not hang on the process's past: an editor of another
// instance installs its look-and-feel as JUCE's default, and JUCE resolves a font given only by
// description through that default and keeps the layouts of drawn texts in a cache shared by the
// whole process, keyed by the description. Readouts drawn anew under JUCE's own default after
// the same texts were drawn under another are, to the byte, the readouts laid out afresh (the
// worker's kept readouts lay their texts out themselves); each frame comes from a fresh analyser
// of the same state, in a view no other test shows, so that its texts are new to the process.
TEST (AnalyserWorkerFrames, TextsLookTheSameWhateverLookAndFeelTheProcessHadBefore)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";
    const auto frameOfAFreshAnalyser = [] (bool keptReadouts) {
        Analyser a;
        a.block();
        a.analyser->analyserOn = false; // the overlays and texts alone, nothing that moves
        a.analyser->dbOffset = 3.0f;
        a.analyser->fMin = 25.0f;
        if (! keptReadouts)
            AnalyserFrameProbe::forgetReadoutStamp (*a.analyser);
        EXPECT_TRUE (a.analyser->drawWorkerFrame (1.0f));
        return a.analyser->getHandedOverFrame().createCopy();
    };

    {
        sorbel::test::ScopedMasteringDefault editorsDefault;
        frameOfAFreshAnalyser (false);
    }
    const auto drawnAgain = frameOfAFreshAnalyser (false), laidOutAfresh = frameOfAFreshAnalyser (true);

    ASSERT_EQ (drawnAgain.getBounds(), laidOutAfresh.getBounds());
    const juce::Image::BitmapData da (drawnAgain, juce::Image::BitmapData::readOnly), db (laidOutAfresh, juce::Image::BitmapData::readOnly);
    juce::String difference;
    for (int y = 0; y < da.height && difference.isEmpty(); ++y)
        for (int x = 0; x < da.width && difference.isEmpty(); ++x)
            if (std::memcmp (da.getPixelPointer (x, y), db.getPixelPointer (x, y), static_cast<size_t> (da.pixelStride)) != 0)
                difference = "first difference at (" + juce::String (x) + ", " + juce::String (y) + ")";
    EXPECT_TRUE (difference.isEmpty()) << difference;
}

TEST (AnalyserWorkerFrames, AFrameIsDrawnAgainOnlyWhenSomethingItShowsChanged)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";
    Analyser a;
    setReal (a.processor, "comp_key_en", 1.0f);
    setReal (a.processor, "comp_key", 300.0f);
    setReal (a.processor, "sat_band_en", 1.0f);
    setReal (a.processor, "sat_locut", 500.0f);
    setReal (a.processor, "sat_hicut", 5000.0f);
    a.show();
    a.analyser->setEngineChoice (0);
    a.analyser->pointerInside = true; // a frame is due on every tick
    // The display's pointer stays where the last window test left it, and this window may open
    // under it, right where "the cursor" below moves to: it starts from a spot of its own.
    a.mouse->move ({ 250.0f, 120.0f });
    ASSERT_TRUE (waitUntil ([&] { return a.analyser->isWorkerAttached() && a.analyser->getWorkerFrameCount() > 0; }));

    auto& meters = a.processor.getMeters().output;
    auto& harmonics = const_cast<std::atomic<float>&> (internals (a.processor).saturatorStage().getMeterWords().harmonics);
    struct Change
    {
        const char* what;
        std::function<void()> apply;
    };
    const std::vector<Change> changes {
        { "de-esser 1 reduction", [&] { meters.deEsser1Status = meters.deEsser1Status.load() - 3.0f; } },
        { "de-esser 2 reduction", [&] { meters.deEsser2Status = meters.deEsser2Status.load() - 3.0f; } },
        { "compressor reduction", [&] { meters.compressorStatus = meters.compressorStatus.load() - 3.0f; } },
        { "saturator harmonics", [&] { harmonics = harmonics.load() + 0.2f; } },
        { "a parameter", [&] { setReal (a.processor, "de_freq", real (a.processor, "de_freq") * 1.1f); } },
        { "the view", [&] { a.analyser->setDbOffset (a.analyser->dbOffset.load() + 1.0f); } },
        { "the cursor", [&] { a.mouse->move ({ 300.0f + 10.0f * static_cast<float> (a.mouse->timeMs % 7), 120.0f }); } },
        { "the tilt", [&] { a.analyser->setTilt ((a.analyser->getTiltIndex() + 1) % 8); } },
    };

    // Still: frames are due but none is drawn.
    const auto settled = [&] {
        auto before = a.analyser->getWorkerFrameCount();
        for (int tries = 0; tries < 40; ++tries)
        {
            pumpMessagesFor (150);
            const auto now = a.analyser->getWorkerFrameCount();
            if (now == before)
                return true;
            before = now;
        }
        return false;
    };
    ASSERT_TRUE (settled());
    const auto skipped = a.analyser->getUnchangedFramesSkipped();
    EXPECT_TRUE (waitUntil ([&] { return a.analyser->getUnchangedFramesSkipped() > skipped; }));

    for (const auto& change : changes)
    {
        ASSERT_TRUE (settled()) << change.what;
        const auto frames = a.analyser->getWorkerFrameCount();
        change.apply();
        EXPECT_TRUE (waitUntil ([&] { return a.analyser->getWorkerFrameCount() > frames; })) << change.what;
    }
}
