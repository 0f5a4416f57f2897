// A zoom change as the window's first paint after it shows it: the gauges, which the gauge thread
// draws, and the analyser, whose worker draws its frames, at the new scale, not their old pictures
// stretched until the thread's next frame.

#include "processor/MasteringChainProcessor.h"
#include "ui/editor/MasteringChainEditor.h"
#include "ui/raster/OffThreadGraphics.h"
#include "ui/style/ThemeColours.h"
#include "ui/frames/ThreadedGauge.h"

#include "support/MessagePump.h"
#include "ui/editor/EditorWindowFixture.h"
#include "ui/style/UiTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace
{
using namespace sorbel;
using sorbel::test::pumpMessagesFor;
using sorbel::test::pumpUntil;

// The pixels per unit of a gauge's owner on screen: its width there over its own.
float scaleOnScreen (const juce::Component& owner)
{
    return static_cast<float> (owner.localAreaToGlobal (owner.getLocalBounds()).getWidth()) / static_cast<float> (owner.getWidth());
}

float windowScaleOf (const juce::Component& c)
{
    const auto* peer = c.getPeer();
    return peer != nullptr ? static_cast<float> (peer->getPlatformScaleFactor()) : 1.0f;
}

// A component's units in its window's device pixels, from where its corners land in the window.
juce::AffineTransform placeOf (const juce::Component& owner)
{
    const auto* top = owner.getTopLevelComponent();
    const auto area = top->getLocalArea (&owner, owner.getLocalBounds().toFloat()) * windowScaleOf (owner);
    return juce::AffineTransform::scale (area.getWidth() / static_cast<float> (owner.getWidth()), area.getHeight() / static_cast<float> (owner.getHeight()))
        .translated (area.getX(), area.getY());
}

// The device pixels a component touches in its window.
juce::Rectangle<int> pixelsOf (const juce::Component& owner)
{
    return owner.getLocalBounds().toFloat().transformedBy (placeOf (owner)).getSmallestIntegerContainer();
}

// The gauge drawn afresh, whole, at its place in the window, through the gauge thread's
// renderer, with the service held so that no frame of the thread runs beside it: an image of the
// device pixels it touches, in which the ones it covers only in part are not opaque.
juce::Image drawnAfresh (ThreadedGauge& gauge, GaugeService& service)
{
    const juce::ScopedLock noFrame (service.getServiceLock());
    auto& owner = gauge.getOwner();
    const auto pixels = pixelsOf (owner);
    juce::Image whole (juce::Image::ARGB, pixels.getWidth(), pixels.getHeight(), true, juce::SoftwareImageType());
    OffThreadRenderer renderer (whole);
    juce::Graphics g (renderer);
    g.addTransform (placeOf (owner).translated (-pixels.toFloat().getPosition()));
    gauge.renderFrame (g, owner.getLocalBounds());
    return whole;
}

// The gauge as its owner paints itself at its place in the window, in the device pixels it
// touches there (without the controls that the window lays over some gauges).
juce::Image shownInWindow (ThreadedGauge& gauge)
{
    auto& owner = gauge.getOwner();
    const auto pixels = pixelsOf (owner);
    juce::Image shown (juce::Image::RGB, pixels.getWidth(), pixels.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (shown);
    g.setOrigin (-pixels.getPosition());
    g.addTransform (placeOf (owner));
    g.reduceClipRegion (owner.getLocalBounds());
    owner.paintEntireComponent (g, true);
    return shown;
}

// Pixels of `shown` that differ from `reference` by more than `levels` in a channel, where the
// reference is opaque (the gauge covers them whole; at its edges it shares pixels with what
// lies behind it); and how many were compared.
std::pair<int, int> pixelsApart (const juce::Image& shown, const juce::Image& reference, int levels = 1)
{
    int apart = 0, compared = 0;
    for (int y = 0; y < reference.getHeight(); ++y)
        for (int x = 0; x < reference.getWidth(); ++x)
        {
            const auto a = shown.getPixelAt (x, y), b = reference.getPixelAt (x, y);
            if (b.getAlpha() != 255)
                continue;
            ++compared;
            const int channel = std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                            std::abs (a.getBlue() - b.getBlue()) });
            apart += channel > levels ? 1 : 0;
        }
    return { apart, compared };
}

// Pixels of two snapshots of one size that differ by more than a level in a channel.
int snapshotPixelsApart (const juce::Image& shown, const juce::Image& reference)
{
    int apart = 0;
    for (int y = 0; y < reference.getHeight(); ++y)
        for (int x = 0; x < reference.getWidth(); ++x)
        {
            const auto a = shown.getPixelAt (x, y), b = reference.getPixelAt (x, y);
            const int channel = std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                            std::abs (a.getBlue() - b.getBlue()) });
            apart += channel > 1 ? 1 : 0;
        }
    return apart;
}

// A process started with SORBEL_GAUGEWORKER=0 never starts the gauge thread (the editor reads the
// switch once per process): each gauge's owner then paints it on the message thread, and what the
// window shows must still be the gauge drawn at its place at the window's scale.
bool gaugeThreadSwitchedOff()
{
    return juce::SystemStats::getEnvironmentVariable ("SORBEL_GAUGEWORKER", {}) == "0";
}

// The gauges' front pictures settled as `shownAt` asks, drawn by the running gauge thread; where
// the thread is switched off, the service stays idle and every owner paints its gauge itself.
template <typename Probes, typename Shown>
bool gaugesSettled (GaugeService& service, const Probes& probes, Shown&& shownAt)
{
    if (gaugeThreadSwitchedOff())
        return ! service.isActive()
               && std::none_of (probes.begin(), probes.end(), [] (const auto& probe) { return probe.gauge->isWorkerRendering(); });
    if (! service.isActive())
        return false;
    for (const auto& probe : probes)
    {
        float shownScale = 0.0f;
        if (! probe.gauge->getFrontImage (&shownScale).isValid() || ! shownAt (probe, shownScale))
            return false;
    }
    return true;
}

// An editor in a window at a zoom, and the skin its gauge thread paints in, for the references.
struct ZoomedEditor
{
    explicit ZoomedEditor (double zoom)
    {
        editor.setWindowScale (zoom);
        paintSkin.emplace (processor.getStoredUiSettings().uiThemeId.load());
    }

    MasteringChainProcessor processor;
    sorbel::test::EditorWindow window { processor };
    MasteringChainEditor& editor = *window.editor;
    GaugeService& service = editor.getGaugeService();
    std::optional<ScopedSkin> paintSkin;
};

struct GaugeProbe
{
    const char* name;
    ThreadedGauge* gauge;
};

// The output meters with their scale strip (text and ticks that a stretched picture blurs) and
// the input meter, each on the gauge thread; with the input's side meter where asked.
std::vector<GaugeProbe> meterProbes (MasteringChainEditor& editor, bool withInputSide)
{
    std::vector<GaugeProbe> probes { { "output meter", &editor.getMeter (2) }, { "output side meter", &editor.getMeter (3) },
                                     { "input meter", &editor.getMeter (0) } };
    if (withInputSide)
        probes.push_back ({ "input side meter", &editor.getMeter (1) });
    return probes;
}
} // namespace

TEST (EditorZoom, TheFirstPaintAfterAZoomShowsEveryGaugeDrawnAtTheNewScale)
{
    if (! sorbel::test::hasDisplay())
        GTEST_SKIP() << "needs a display";
    // The references are drawn here in the editor's skin, as its gauge thread draws them.
    ZoomedEditor zoomed (1.0);
    auto& editor = zoomed.editor;
    auto& service = zoomed.service;
    const auto probes = meterProbes (editor, false);
    const auto settledAt = [&] (float scale)
    {
        return gaugesSettled (service, probes, [scale] (const GaugeProbe& probe, float shownScale)
                              { return std::abs (shownScale - scale) <= 0.05f && std::abs (probe.gauge->getRenderSize().scale - scale) <= 0.05f; });
    };
    ASSERT_TRUE (pumpUntil ([&] { return settledAt (1.0f); }, 5000)) << "the gauge thread draws the meters";

    for (const double zoom : { 1.2, 1.0 })
    {
        SCOPED_TRACE ("zoom " + juce::String (zoom, 1));
        editor.setWindowScale (zoom);
        // No turn of the message loop: what the window's next paint would show.
        for (const auto& probe : probes)
        {
            const auto reference = drawnAfresh (*probe.gauge, service);
            const auto shown = shownInWindow (*probe.gauge);
            ASSERT_EQ (shown.getBounds(), reference.getBounds()) << probe.name;
            const auto [apart, compared] = pixelsApart (shown, reference);
            EXPECT_GT (compared, reference.getWidth() * reference.getHeight() * 8 / 10) << probe.name;
            EXPECT_LE (apart, reference.getWidth() * reference.getHeight() / 200)
                << probe.name << " at " << reference.getWidth() << " x " << reference.getHeight();
        }
        ASSERT_TRUE (pumpUntil ([&] { return settledAt (static_cast<float> (zoom)); }, 5000));
        sorbel::test::pumpMessagesFor (100);
    }
}

// Where a zoom puts a gauge between device pixels (at 120 % most places do), the window shows its
// picture pixel for pixel as the gauge draws itself at that place: drawn at the window's scale
// with its origin where the gauge's own lies within a pixel, and copied, not resampled.
TEST (EditorZoom, BetweenWholePixelsEveryGaugeReachesTheWindowAsDrawnAtItsPlace)
{
    if (! sorbel::test::hasDisplay())
        GTEST_SKIP() << "needs a display";
    ZoomedEditor zoomed (1.2);
    auto& editor = zoomed.editor;
    auto& service = zoomed.service;
    const auto probes = meterProbes (editor, true);
    const auto settled = [&]
    {
        return gaugesSettled (service, probes, [] (const GaugeProbe& probe, float shownScale)
                              { return std::abs (shownScale - placeOf (probe.gauge->getOwner()).mat00) <= 1.0e-3f; });
    };
    ASSERT_TRUE (pumpUntil (settled, 5000)) << "the gauge thread draws the meters at the zoom";
    pumpMessagesFor (200);

    int betweenPixels = 0;
    for (const auto& probe : probes)
    {
        const auto place = placeOf (probe.gauge->getOwner());
        betweenPixels += (place.getTranslationX() != std::floor (place.getTranslationX()) || place.getTranslationY() != std::floor (place.getTranslationY())) ? 1 : 0;
        const auto reference = drawnAfresh (*probe.gauge, service);
        const auto shown = shownInWindow (*probe.gauge);
        ASSERT_EQ (shown.getBounds(), reference.getBounds()) << probe.name;
        // The gauge thread draws a frame's moving parts over its kept still layer, not the
        // picture whole: a few pixels come out two or three levels apart. A resampled copy moves
        // hundreds of pixels by many more.
        const auto [apart, compared] = pixelsApart (shown, reference, 4);
        EXPECT_GT (compared, reference.getWidth() * reference.getHeight() * 8 / 10) << probe.name;
        EXPECT_EQ (apart, 0) << probe.name << " at " << reference.getWidth() << " x " << reference.getHeight() << ", origin "
                             << place.getTranslationX() << "," << place.getTranslationY();
    }
    EXPECT_GT (betweenPixels, 0) << "a gauge between whole pixels";
}

// The analyser draws no frames while one of its editor's menus is open, nor for a few passes after
// the menu is gone. A zoom chosen in the zoom menu is drawn at once all the same: the window's first
// paint after the choice, with no turn of the message loop between, shows the analyser at the new
// scale as it stands once settled there.
TEST (EditorZoom, TheFirstPaintAfterAZoomChosenInTheMenuShowsTheAnalyserDrawnAtTheNewScale)
{
    if (! sorbel::test::hasDisplay())
        GTEST_SKIP() << "needs a display";
    // The pointer where the window never lies (the screen's top right): one that an earlier test
    // of the process left over that place lights the analyser's hint line and a button's hover,
    // and the zoom moves other parts under it between the first paint and the settled one.
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        juce::Desktop::setMousePosition (display->totalArea.getTopRight() + juce::Point<int> (-10, 10));
    MasteringChainProcessor processor;
    processor.getStoredUiSettings().uiZoomScale.store (1.0);
    // A window of its own that the window manager manages and that has the focus: a JUCE menu
    // closes itself while no window of the process has it. The menus are the real ones.
    std::unique_ptr<MasteringChainEditor> editor (dynamic_cast<MasteringChainEditor*> (processor.createEditor()));
    ASSERT_NE (editor, nullptr);
    editor->setTopLeftPosition (40, 40);
    editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible (true);
    pumpMessagesFor (100);
    editor->toFront (true);
    const auto focused = [&] { return editor->getPeer() != nullptr && editor->getPeer()->isFocused(); };
    pumpUntil (focused);

    auto& analyser = editor->getAnalyser();
    const auto frameWidthAt = [&] (float scale) { return static_cast<int> (std::ceil (static_cast<float> (analyser.getWidth()) * scale)); };
    const auto shownAt = [&] (float scale)
    {
        const auto frame = analyser.getHandedOverFrame();
        return analyser.isWorkerAttached() && frame.isValid() && frame.getWidth() == frameWidthAt (scale) && analyser.getFramesShown() > 0;
    };
    ASSERT_TRUE (pumpUntil ([&] { return shownAt (1.0f); }, 10000)) << "the worker draws the analyser at 100 %";
    // Past the passes in which the editor takes its stored zoom back.
    for (int i = 0; i < MasteringChainEditor::settlePasses; ++i)
        editor->updateMetersAndStatus();

    // A menu that closed itself (the focus left for a moment) is opened again; it stays open long
    // enough for the analyser's passes to see it.
    constexpr double zoom = 1.2;
    bool chosen = false;
    for (int attempt = 0; attempt < 5 && ! chosen; ++attempt)
    {
        juce::PopupMenu::dismissAllActiveMenus();
        pumpUntil (focused);
        editor->getHeader().showZoomMenu();
        pumpMessagesFor (300);
        if (juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0)
            continue;
        // As a choice in the menu: its window goes, then its handler runs.
        juce::PopupMenu::dismissAllActiveMenus();
        editor->getHeader().handleZoomMenuResult (juce::roundToInt (zoom * 100.0));
        chosen = true;
    }
    ASSERT_TRUE (chosen) << "the zoom menu stayed open";
    // The zoom as far as this display lets the editor grow.
    const auto scale = scaleOnScreen (analyser);
    ASSERT_GT (scale, 1.1f) << "the editor grew";

    // What the window's next paint shows of the analyser, then the analyser settled at the scale.
    const auto first = analyser.createComponentSnapshot (analyser.getLocalBounds(), true, scale);
    ASSERT_TRUE (pumpUntil ([&] { return shownAt (scale); }, 10000)) << "the worker draws the analyser at the new scale";
    pumpMessagesFor (300);
    const auto settled = analyser.createComponentSnapshot (analyser.getLocalBounds(), true, scale);
    ASSERT_EQ (first.getBounds(), settled.getBounds());
    EXPECT_LE (snapshotPixelsApart (first, settled), settled.getWidth() * settled.getHeight() / 200)
        << "at " << settled.getWidth() << " x " << settled.getHeight();

    juce::PopupMenu::dismissAllActiveMenus();
    editor.reset();
    pumpMessagesFor (20);
    processor.stopMainQueueProbe();
}
