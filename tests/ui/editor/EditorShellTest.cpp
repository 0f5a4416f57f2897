// The editor in a real window (Xvfb with a window manager): its size rules, its settling, what it
// paints, its header and chain strip driven by synthetic mouse events, its tick and its close.

#include "diagnostics/EventLog.h"
#include "processor/MasteringChainProcessor.h"
#include "processor/ParameterIds.h"
#include "ui/editor/ChainSection.h"
#include "ui/editor/EditorGeometry.h"
#include "ui/editor/HeaderWidgets.h"
#include "ui/editor/MasteringChainEditor.h"
#include "ui/editor/MeterPassRules.h"
#include "ui/editor/SupportReport.h"
#include "ui/style/ThemeColours.h"

#include "support/MessagePump.h"
#include "support/ProcessorInternals.h"
#include "ui/style/StyleTestSupport.h"
#include "ui/style/UiTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <vector>
#include <thread>
#include <tuple>

namespace
{
using namespace sorbel;
using sorbel::test::hasDisplay;

#define SKIP_WITHOUT_DISPLAY() \
    if (! hasDisplay()) GTEST_SKIP() << "needs a display"

// The editor of a processor, open in its own desktop window as a host shows it.
struct OpenEditor
{
    // Settle: run the message loop for a moment, so the window is mapped and the tick runs.
    explicit OpenEditor (MasteringChainProcessor& p, bool settle = true) : processor (p)
    {
        editor.reset (dynamic_cast<MasteringChainEditor*> (processor.createEditor()));
        editor->setTopLeftPosition (40, 40);
        editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        editor->setVisible (true);
        if (settle)
            waitUntilPlaced();
    }

    // Under load the window manager maps and frames the window late, and moves it while it does:
    // mouse tests need it where JUCE thinks it is. Runs the loop until the window shows and its
    // screen position has held for 150 ms (3 s at most).
    void waitUntilPlaced()
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        auto lastPosition = editor->getScreenPosition();
        auto stableSince = start;
        for (;;)
        {
            sorbel::test::pumpMessagesFor (10);
            const auto now = juce::Time::getMillisecondCounterHiRes();
            const auto position = editor->getScreenPosition();
            if (position != lastPosition || ! editor->isShowing())
            {
                lastPosition = position;
                stableSince = now;
            }
            if (now - stableSince >= 150.0 || now - start >= 3000.0)
                break;
        }
    }

    ~OpenEditor()
    {
        close();
        processor.stopMainQueueProbe();
    }

    void close()
    {
        editor.reset();
        sorbel::test::pumpMessagesFor (20);
    }

    MasteringChainEditor& operator*() const { return *editor; }
    MasteringChainEditor* operator->() const { return editor.get(); }

    MasteringChainProcessor& processor;
    std::unique_ptr<MasteringChainEditor> editor;
};

// Runs the message loop until the condition holds (true) or 3 s have passed (false).
template <typename Condition>
bool pumpUntil (Condition condition)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() - start > 3000.0)
            return false;
        sorbel::test::pumpMessagesFor (5);
    }
    return true;
}

juce::Component* findByTip (juce::Component& root, const juce::String& key)
{
    if (root.getProperties()["tipKey"].toString() == key)
        return &root;
    for (auto* child : root.getChildren())
        if (auto* found = findByTip (*child, key))
            return found;
    return nullptr;
}

void setParameter (MasteringChainProcessor& p, const char* id, float value)
{
    auto* parameter = p.getValueTreeState().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

float raw (MasteringChainProcessor& p, const char* id)
{
    return p.getValueTreeState().getRawParameterValue (id)->load();
}

// The main display's user area as JUCE's Linux peer reports it.
juce::Rectangle<int> userArea()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
}

// The sizing rule of the window, written out here: the fit to the display's user area less room
// for a host's frame, the stored zoom limited to 0.8..2, the smaller of the two.
juce::Point<int> expectedOpeningSize (double storedZoom)
{
    const auto a = userArea();
    const double fit = juce::jlimit (0.6, 2.0, juce::jmin ((a.getHeight() - 112) / 832.0, (a.getWidth() - 40) / 1320.0));
    const double s = juce::jmin (fit, juce::jlimit (0.8, 2.0, storedZoom));
    return { juce::roundToInt (1320 * s), juce::roundToInt (832 * s) };
}

juce::Image paintBackdropOnly (MasteringChainEditor& editor)
{
    juce::Image image (juce::Image::RGB, 1320, 832, true);
    juce::Graphics g (image);
    editor.getContent().paint (g);
    return image;
}

bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

//==================================================================================================
TEST (EditorWindow, OpensAtTheStoredZoomAsFarAsTheDisplayAllows)
{
    SKIP_WITHOUT_DISPLAY();
    for (double zoom : { 1.0, 2.0, 0.5, 1.3 })
    {
        MasteringChainProcessor processor;
        processor.getStoredUiSettings().uiZoomScale.store (zoom);
        OpenEditor editor (processor);
        const auto expected = expectedOpeningSize (zoom);
        EXPECT_EQ (editor->getWidth(), expected.x) << zoom;
        EXPECT_EQ (editor->getHeight(), expected.y) << zoom;
        // Opening never writes the zoom back.
        EXPECT_DOUBLE_EQ (processor.getStoredUiSettings().uiZoomScale.load(), zoom);
    }
}

TEST (EditorWindow, HostResizesStoreNothingWhileSettlingAndTheirZoomAfterwards)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    OpenEditor editor (processor, false); // no message loop: the test runs the passes itself
    editor->stopTicks();
    const auto opened = editor->getBounds();
    auto* zoomButton = dynamic_cast<juce::Button*> (findByTip (editor->getContent(), "HEADER.ZOOM"));
    ASSERT_NE (zoomButton, nullptr);
    auto* power = findByTip (editor->getContent(), "HEADER.POWER");
    const auto powerBounds = power->getBounds();

    for (int pass = 0; pass < MasteringChainEditor::settlePasses; ++pass)
    {
        EXPECT_FALSE (editor->isZoomTrackingArmed()) << pass;
        editor->setSize (1650, 1040); // the host resizes while the editor settles
        EXPECT_DOUBLE_EQ (processor.getStoredUiSettings().uiZoomScale.load(), 1.0) << pass;
        editor->updateMetersAndStatus();
        EXPECT_EQ (editor->getWidth(), opened.getWidth()) << "the window follows the stored zoom, pass " << pass;
    }
    EXPECT_TRUE (editor->isZoomTrackingArmed());

    editor->setSize (1650, 1040);
    EXPECT_DOUBLE_EQ (processor.getStoredUiSettings().uiZoomScale.load(), 1.25);
    EXPECT_EQ (zoomButton->getButtonText(), "125 %");
    // Only the content's transform changed: every control keeps its design-space place.
    EXPECT_EQ (power->getBounds(), powerBounds);
    EXPECT_FLOAT_EQ (editor->getContent().getTransform().mat00, 1.25f);

    // A host restore re-applies the stored zoom once, without writing it.
    processor.getStoredUiSettings().uiZoomScale.store (1.0);
    processor.getStateCounters().uiStateGeneration.fetch_add (1);
    editor->updateMetersAndStatus();
    EXPECT_EQ (editor->getWidth(), opened.getWidth());
    EXPECT_DOUBLE_EQ (processor.getStoredUiSettings().uiZoomScale.load(), 1.0);
}

TEST (EditorWindow, KeepsItsLimitsAndAspectRatio)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    OpenEditor editor (processor);
    auto* rules = editor->getConstrainer();
    ASSERT_NE (rules, nullptr);
    EXPECT_EQ (rules->getMinimumWidth(), 1056);
    EXPECT_EQ (rules->getMinimumHeight(), 665);
    EXPECT_EQ (rules->getMaximumWidth(), 2640);
    EXPECT_EQ (rules->getMaximumHeight(), 1664);
    EXPECT_DOUBLE_EQ (rules->getFixedAspectRatio(), 1320.0 / 832.0);

    // A corner drag far out of shape comes back inside the limits at the design's proportions.
    for (auto wanted : { juce::Rectangle<int> (0, 0, 3000, 1000), juce::Rectangle<int> (0, 0, 500, 2000),
                         juce::Rectangle<int> (0, 0, 1500, 900) })
    {
        auto r = wanted;
        rules->checkBounds (r, editor->getBounds(), { 0, 0, 10000, 10000 }, false, false, true, true);
        EXPECT_GE (r.getWidth(), 1056);
        EXPECT_LE (r.getWidth(), 2640);
        EXPECT_NEAR (r.getWidth() / static_cast<double> (r.getHeight()), 1320.0 / 832.0, 0.01);
    }
}

TEST (EditorWindow, ClosingStopsTheGaugesAndTurnsListeningOffWithTheHostTold)
{
    SKIP_WITHOUT_DISPLAY();
    struct HostEar : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
        {
            heard.push_back ({ index, value });
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        std::vector<std::pair<int, float>> heard;
    };

    MasteringChainProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    OpenEditor editor (processor);
    sorbel::test::pumpMessagesFor (100);
    EXPECT_TRUE (editor->getGaugeService().isActive());
    EXPECT_TRUE (editor->getGaugeService().isThreadRunning());

    setParameter (processor, pid::eqListen, 1.0f);
    setParameter (processor, pid::deListen, 1.0f);
    HostEar ear;
    processor.addListener (&ear);

    // Audio keeps running on its own thread while the editor closes.
    std::atomic<bool> running { true };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        while (running.load())
        {
            buffer.clear();
            processor.processBlock (buffer, midi);
        }
    });
    editor.close();
    running.store (false);
    audio.join();
    processor.removeListener (&ear);

    EXPECT_EQ (raw (processor, pid::eqListen), 0.0f);
    EXPECT_EQ (raw (processor, pid::deListen), 0.0f);
    auto indexOf = [&] (const char* id) { return processor.getValueTreeState().getParameter (id)->getParameterIndex(); };
    auto heard = [&] (int index) { return std::any_of (ear.heard.begin(), ear.heard.end(), [&] (auto& h) { return h.first == index && h.second == 0.0f; }); };
    EXPECT_TRUE (heard (indexOf (pid::eqListen)));
    EXPECT_TRUE (heard (indexOf (pid::deListen)));
}

// A close slower than 100 ms leaves one event-log line with the analyser's GPU figures as its
// counters hold them (no GPU layer ever attaches here, so the counters are set by the test), and
// every close records whether a layer was attached and never handed off, which the next editor's
// diagnostic data shows. A host slow to take the listen switch's notification makes the close slow.
TEST (EditorWindow, ClosingLogsTheAnalysersGpuCountersAndWhetherALayerWasLeftAttached)
{
    SKIP_WITHOUT_DISPLAY();
    struct SlowHost : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
        {
            if (armed && index == listenIndex && value == 0.0f)
                juce::Thread::sleep (150);
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        bool armed = false;
        int listenIndex = -1;
    };

    struct Case
    {
        int attaches, handOffs;
        double handOffMs, releaseMs;
        const char* figures;
        bool leftAttached;
    };
    const Case cases[] = {
        { 7, 5, 12.34, 4.56, " ms (GPU hand-off 12.3 / GPU release 4.6 / attaches 7)", true },
        { 3, 3, 250.0, 0.04, " ms (GPU hand-off 250.0 / GPU release 0.0 / attaches 3)", false },
    };
    const auto closeLines = []
    {
        juce::StringArray found;
        for (const auto& line : getEventLog().getLines())
            if (line.contains ("editor close took "))
                found.add (line);
        return found;
    };

    for (const auto& c : cases)
    {
        MasteringChainProcessor processor;
        auto& counters = processor.getDiagnostics().analyser;
        {
            OpenEditor editor (processor);
            sorbel::test::pumpMessagesFor (60);
            counters.gpuAttachCount.store (c.attaches);
            counters.gpuHandOffCount.store (c.handOffs);
            counters.gpuDetachCount.store (c.handOffs);
            counters.gpuHandOffLastMs.store (c.handOffMs);
            counters.gpuReleaseLastMs.store (c.releaseMs);
            counters.gpuAttachedAtClose.store (! c.leftAttached);

            SlowHost host;
            host.listenIndex = processor.getValueTreeState().getParameter (pid::eqListen)->getParameterIndex();
            setParameter (processor, pid::eqListen, 1.0f);
            processor.addListener (&host);
            host.armed = true;
            const auto before = closeLines().size();
            editor.close();
            processor.removeListener (&host);

            const auto lines = closeLines();
            ASSERT_EQ (lines.size(), before + 1) << "a close slower than 100 ms logs one line";
            EXPECT_TRUE (lines[lines.size() - 1].endsWith (c.figures)) << lines[lines.size() - 1];
            EXPECT_GT (processor.getDiagnostics().editorCloseLastMs.load(), 100.0);
            EXPECT_EQ (counters.gpuAttachedAtClose.load(), c.leftAttached) << c.attaches << " attaches, " << c.handOffs << " hand-offs";
        }

        OpenEditor next (processor);
        juce::String closeLine;
        for (const auto& l : juce::StringArray::fromLines (sorbel::buildDiagnosticData (*next)))
            if (l.startsWith ("Editor close   : "))
                closeLine = l;
        EXPECT_EQ (closeLine.endsWith ("  (GPU layer still attached at the last close)"), c.leftAttached) << closeLine;
        EXPECT_TRUE (closeLine.contains (" ms, last ")) << closeLine;
    }
}

// The gauge thread feeds and draws the meters; closing the editor stops it before the meters go,
// so a frame in flight never touches a destroyed meter (the sanitizer builds see it otherwise).
TEST (EditorWindow, TheGaugeThreadStopsBeforeTheMetersGo)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    OpenEditor editor (processor);
    sorbel::test::pumpMessagesFor (60);
    ASSERT_TRUE (editor->getGaugeService().isActive());

    MeterComponent* meter = nullptr;
    for (auto* child : editor->getContent().getChildren())
        if (meter == nullptr)
            meter = dynamic_cast<MeterComponent*> (child);
    ASSERT_NE (meter, nullptr);

    auto frames = std::make_shared<std::atomic<int>>(0);
    editor->getGaugeService().setFrameHook ([meter, frames]
    {
        meter->pushLevels (-6.0f, -12.0f);
        frames->fetch_add (1);
    });
    const auto start = juce::Time::getMillisecondCounterHiRes();
    while (frames->load() < 5 && juce::Time::getMillisecondCounterHiRes() - start < 3000.0)
        sorbel::test::pumpMessagesFor (10);
    ASSERT_GE (frames->load(), 5) << "the gauge thread runs the meter feed";

    editor.close();
    const int afterClose = frames->load();
    juce::Thread::sleep (100);
    EXPECT_EQ (frames->load(), afterClose);
}

// Closing takes the content out of the window before the views go: torn down under the window,
// each component's showing check asked the X server whether the window was minimised (hundreds
// of round trips made closing slow).
TEST (EditorWindow, TheViewsAreTornDownOutOfTheWindow)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    OpenEditor editor (processor);
    sorbel::test::pumpMessagesFor (60);

    struct Watch : juce::ComponentListener
    {
        void componentBeingDeleted (juce::Component& c) override
        {
            deleted = true;
            underWindow = c.getPeer() != nullptr;
        }
        bool deleted = false, underWindow = true;
    };
    Watch analyser, widePanel;
    editor->getAnalyser().addComponentListener (&analyser);
    editor->getWidePanel().addComponentListener (&widePanel);
    ASSERT_NE (editor->getAnalyser().getPeer(), nullptr) << "the views show in the window while open";

    editor.close();
    for (const auto* watch : { &analyser, &widePanel })
    {
        EXPECT_TRUE (watch->deleted);
        EXPECT_FALSE (watch->underWindow);
    }
}

//==================================================================================================
// The backdrop of the design space in every skin, probed where nothing but the backdrop is
// painted: grid lines every 60 units in the outline colour at alpha 89 over the window colour,
// the header's near-black, black meter columns. Expected colours come from the skin mapping
// (the colour table is the skins' own), combined here.
TEST (EditorBackdrop, GridHeaderAndMeterColumnsInEverySkin)
{
    SKIP_WITHOUT_DISPLAY();
    const juce::uint32 headerDesign[] = { 0xff07080b, 0xff07080b, 0xff07080b, 0xff0a0908, 0xff08080a, 0xff0b0a08 };
    for (int skin = 0; skin < 6; ++skin)
    {
        SCOPED_TRACE (skin);
        MasteringChainProcessor processor;
        processor.getStoredUiSettings().uiThemeId.store (skin);
        OpenEditor editor (processor);
        ASSERT_EQ (editor->getSkinIndex(), skin);
        const auto image = paintBackdropOnly (*editor);

        const auto window = juce::Colour (sorbel::themePalette[skin].colours[0]);
        const auto outline = juce::Colour (sorbel::themePalette[skin].colours[3]);
        const auto gridLine = window.overlaidWith (outline.withAlpha (static_cast<juce::uint8> (89)));
        for (auto p : { juce::Point<int> (120, 400), juce::Point<int> (600, 500), juce::Point<int> (1200, 310), juce::Point<int> (500, 780) })
            EXPECT_TRUE (near (image.getPixelAt (p.x, p.y), gridLine, 2)) << p.toString();
        for (auto p : { juce::Point<int> (121, 401), juce::Point<int> (659, 500), juce::Point<int> (601, 501) })
            EXPECT_TRUE (near (image.getPixelAt (p.x, p.y), window, 1)) << p.toString();
        // Where the lines cross the horizontal line at y = 420.
        EXPECT_TRUE (near (image.getPixelAt (700, 420), gridLine, 2));

        const auto header = sorbel::computeThemeColour (juce::Colour (headerDesign[skin]), skin);
        for (auto p : { juce::Point<int> (700, 20), juce::Point<int> (1000, 3), juce::Point<int> (360, 39) })
            EXPECT_TRUE (near (image.getPixelAt (p.x, p.y), header, 1)) << p.toString();
        EXPECT_TRUE (near (image.getPixelAt (700, 41), header.overlaidWith (outline.withAlpha (static_cast<juce::uint8> (230))), 2));

        for (auto p : { juce::Point<int> (60, 400), juce::Point<int> (10, 100), juce::Point<int> (1280, 420), juce::Point<int> (1300, 800) })
            EXPECT_EQ (image.getPixelAt (p.x, p.y), juce::Colours::black) << p.toString();

        // Keep the whole editor's picture in every skin for people to look at.
        sorbel::test::writePng (editor->createComponentSnapshot (editor->getLocalBounds()), "editor-skin-" + juce::String (skin) + ".png");
    }
}

// Every component of type T anywhere under root whose bounds are one of the two areas.
template <typename T>
static std::vector<T*> componentsAt (juce::Component& root, juce::Rectangle<int> first, juce::Rectangle<int> second)
{
    std::vector<T*> found;
    std::function<void (juce::Component&)> find = [&] (juce::Component& c)
    {
        for (auto* child : c.getChildren())
        {
            if (auto* t = dynamic_cast<T*> (child); t != nullptr && (t->getBounds() == first || t->getBounds() == second))
                found.push_back (t);
            find (*child);
        }
    };
    find (root);
    return found;
}

// WCAG contrast between the lightest and darkest pixels of a region of a caption's picture: the
// relative luminance of sRGB, as the guideline defines it for text.
static double contrastWithin (const juce::Image& image, juce::Rectangle<int> region)
{
    const auto luminance = [] (juce::Colour c)
    {
        const auto channel = [] (juce::uint8 v)
        {
            const auto x = v / 255.0;
            return x <= 0.04045 ? x / 12.92 : std::pow ((x + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel (c.getRed()) + 0.7152 * channel (c.getGreen()) + 0.0722 * channel (c.getBlue());
    };
    double lightest = 0.0, darkest = 1.0;
    for (int y = region.getY(); y < region.getBottom(); ++y)
        for (int x = region.getX(); x < region.getRight(); ++x)
        {
            const auto l = luminance (image.getPixelAt (x, y));
            lightest = std::max (lightest, l);
            darkest = std::min (darkest, l);
        }
    return (lightest + 0.05) / (darkest + 0.05);
}

// The meters' zoom captions ("x1.0") sit over the lower end of the bars, which are lit from
// the bottom up whenever audio plays: over a lit bar, in every skin, the caption's text stands
// out from what is around it (WCAG contrast of at least 4.5 between its lightest and darkest
// pixels, as for small text), as the "+" and "-" plates beside it do.
TEST (EditorBackdrop, TheMeterZoomCaptionsReadOverALitBarInEverySkin)
{
    SKIP_WITHOUT_DISPLAY();
    for (int skin = 0; skin < 6; ++skin)
    {
        SCOPED_TRACE (skin);
        MasteringChainProcessor processor;
        processor.getStoredUiSettings().uiThemeId.store (skin);
        OpenEditor editor (processor);
        const auto captions = componentsAt<juce::Label> (*editor, area::inputRangeLabel, area::outputRangeLabel);
        ASSERT_EQ (captions.size(), 2u) << "the input and output zoom captions";
        const auto bar = sorbel::mapThemeColour (juce::Colour (0xff6fe0a6)); // a lit bar's green
        for (auto* caption : captions)
        {
            juce::Image image (juce::Image::ARGB, caption->getWidth(), caption->getHeight(), true);
            {
                juce::Graphics g (image);
                g.fillAll (bar);
                caption->paintEntireComponent (g, false);
            }
            EXPECT_GE (contrastWithin (image, image.getBounds().reduced (0, 2)), 4.5) << caption->getText();
        }
    }
}

// The zoom captions follow each pair's zoom through the editor's meter pass, also back to a zoom
// shown before and with the other pair moving alone (the pass formats a caption only when its
// zoom moves).
TEST (EditorBackdrop, TheMeterZoomCaptionsFollowEachPairsZoom)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    OpenEditor editor (processor);
    const auto captions = componentsAt<juce::Label> (*editor, area::inputRangeLabel, area::outputRangeLabel);
    ASSERT_EQ (captions.size(), 2u);
    const auto captionOf = [&] (const juce::Rectangle<int>& area) {
        return captions[0]->getBounds() == area ? captions[0]->getText() : captions[1]->getText();
    };
    const struct { int meter; float zoom; } steps[] { { 0, 0.5f }, { 2, 0.8f }, { 0, 0.8f }, { 0, 0.5f }, { 2, 2.0f }, { 2, 0.8f }, { 0, 1.0f } };
    for (const auto& step : steps)
    {
        editor->getMeter (step.meter).onZoomChanged (step.zoom);
        sorbel::test::pumpMessagesFor (60);
        SCOPED_TRACE (juce::String (step.meter) + " at " + juce::String (step.zoom));
        EXPECT_EQ (captionOf (area::inputRangeLabel), sorbel::meterZoomCaption (editor->getMeter (0).getZoom()));
        EXPECT_EQ (captionOf (area::outputRangeLabel), sorbel::meterZoomCaption (editor->getMeter (2).getZoom()));
    }
}

// The "+" and "-" plates beside each caption take the colours of their pair's zoom (lit toward the
// way the zoom moved, dim at 1.0) through the meter pass, in the editor's skin: after each zoom
// step and after a change of skin with the zoom left as it was (the pass sets a colour only when
// it changes).
TEST (EditorBackdrop, TheMeterZoomButtonsFollowEachPairsZoomAndTheSkin)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    OpenEditor editor (processor);
    const auto pluses = componentsAt<juce::TextButton> (*editor, area::inputRangePlus, area::outputRangePlus);
    const auto minuses = componentsAt<juce::TextButton> (*editor, area::inputRangeMinus, area::outputRangeMinus);
    ASSERT_EQ (pluses.size(), 2u);
    ASSERT_EQ (minuses.size(), 2u);
    const auto at = [] (const std::vector<juce::TextButton*>& buttons, const juce::Rectangle<int>& area)
    { return buttons[0]->getBounds() == area ? buttons[0] : buttons[1]; };
    const auto expectColours = [&] (int skin)
    {
        const sorbel::ScopedSkin inSkin (skin);
        for (const auto& [meter, plus, minus] : { std::tuple (0, area::inputRangePlus, area::inputRangeMinus),
                                                  std::tuple (2, area::outputRangePlus, area::outputRangeMinus) })
        {
            const auto expected = sorbel::meterZoomButtonColours (editor->getMeter (meter).getZoom());
            EXPECT_EQ (at (pluses, plus)->findColour (juce::TextButton::buttonColourId), expected.plus) << "meter " << meter;
            EXPECT_EQ (at (minuses, minus)->findColour (juce::TextButton::buttonColourId), expected.minus) << "meter " << meter;
        }
    };
    const auto coloursShown = [&] (int skin)
    {
        const sorbel::ScopedSkin inSkin (skin);
        for (const auto& [meter, plus, minus] : { std::tuple (0, area::inputRangePlus, area::inputRangeMinus),
                                                  std::tuple (2, area::outputRangePlus, area::outputRangeMinus) })
        {
            const auto expected = sorbel::meterZoomButtonColours (editor->getMeter (meter).getZoom());
            if (at (pluses, plus)->findColour (juce::TextButton::buttonColourId) != expected.plus
                || at (minuses, minus)->findColour (juce::TextButton::buttonColourId) != expected.minus)
                return false;
        }
        return true;
    };
    const struct { int meter; float zoom; int skin; } steps[] { { 0, 0.5f, 0 }, { 2, 2.0f, 0 }, { 2, 2.0f, 3 }, { 0, 1.0f, 3 },
                                                                { 0, 0.8f, 5 }, { 2, 1.0f, 5 }, { 2, 1.0f, 1 } };
    for (const auto& step : steps)
    {
        editor->applySkin (step.skin, true);
        editor->getMeter (step.meter).onZoomChanged (step.zoom);
        // Until the meter pass has set them (or a second, for a pass that never does).
        sorbel::test::pumpUntil ([&] { return coloursShown (step.skin); }, 1000);
        SCOPED_TRACE (juce::String (step.meter) + " at " + juce::String (step.zoom) + " in skin " + juce::String (step.skin));
        expectColours (step.skin);
    }
}

// The meters' "RESET" captions sit over the lit lower end of the bars too: over a lit bar of any
// zone colour, in every skin, their text stands out as the zoom captions' does (WCAG contrast of
// at least 4.5 between the lightest and darkest pixels of the caption's plate and text).
TEST (EditorBackdrop, TheMeterResetCaptionsReadOverALitBarInEverySkin)
{
    SKIP_WITHOUT_DISPLAY();
    for (int skin = 0; skin < 6; ++skin)
    {
        SCOPED_TRACE (skin);
        MasteringChainProcessor processor;
        processor.getStoredUiSettings().uiThemeId.store (skin);
        OpenEditor editor (processor);
        const auto resets = componentsAt<juce::TextButton> (*editor, area::inputReset, area::outputReset);
        ASSERT_EQ (resets.size(), 2u) << "the input and output RESET captions";
        // The bars' zone colours, lit from the bottom up: green, yellow, orange.
        for (const juce::uint32 zone : { 0xff6edba4u, 0xffe0dc55u, 0xffd87830u })
        {
            const auto bar = sorbel::mapThemeColour (juce::Colour (zone));
            for (auto* reset : resets)
            {
                EXPECT_EQ (reset->getButtonText(), "RESET");
                juce::Image image (juce::Image::ARGB, reset->getWidth(), reset->getHeight(), true);
                {
                    juce::Graphics g (image);
                    g.fillAll (bar);
                    reset->paintEntireComponent (g, false);
                }
                // The text's own rows and columns: the middle of the caption.
                const juce::Rectangle<int> middle (image.getWidth() / 2 - 12, 3, 24, image.getHeight() - 6);
                EXPECT_GE (contrastWithin (image, middle), 4.5) << "over " << bar.toDisplayString (false);
            }
        }
    }
}

// The product word takes its tint's colour: count the pixels of the logo button's area that are
// close to each tint's product colour in the skin.
TEST (EditorBackdrop, LogoClicksCycleTheTintAndStoreIt)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    processor.getStoredUiSettings().uiThemeId.store (0);
    OpenEditor editor (processor);
    auto* logo = findByTip (editor->getContent(), "HEADER.LOGO");
    ASSERT_NE (logo, nullptr);
    const auto area = logo->getBounds();
    sorbel::test::MouseDriver mouse (*editor);
    const juce::uint32 product[] = { 0xfff3f3f2, 0xff6e727a, 0xffb71d16 };

    auto countNear = [&] (juce::uint32 design)
    {
        const auto image = paintBackdropOnly (*editor);
        const auto target = sorbel::mapThemeColour (juce::Colour (design));
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += near (image.getPixelAt (x, y), target, 6) ? 1 : 0;
        return n;
    };

    EXPECT_GT (countNear (product[0]), 100);
    for (int click = 1; click <= 3; ++click)
    {
        mouse.click (area.getCentre().toFloat());
        sorbel::test::pumpMessagesFor (30);
        const int tint = click % 3;
        EXPECT_EQ (editor->getHeader().getLogoTint(), tint);
        EXPECT_EQ (processor.getStoredUiSettings().sorbelTint.load(), tint);
        EXPECT_GT (countNear (product[tint]), 100) << tint;
        EXPECT_LT (countNear (product[(tint + 1) % 3]), 10) << tint;
    }
}

// The analyser's power halo glows around its FFT ON button while nothing lies over the editor.
// Under a card (the About card, the settings card, a prompt) the editor is dimmed and the halo is
// drawn neither over the dimmed layer nor under it: around the button the editor looks as it does
// with FFT OFF, which has no halo.
TEST (EditorBackdrop, TheAnalyserHaloGlowsOnlyWhileNoCardLiesOverTheEditor)
{
    SKIP_WITHOUT_DISPLAY();
    struct Case
    {
        const char* what;
        std::function<void (MasteringChainEditor&)> open;
        bool halo;
    };
    const Case cases[] = {
        { "nothing over the editor", [] (MasteringChainEditor&) {}, true },
        { "the About card", [] (MasteringChainEditor& e) { e.toggleAboutOverlay(); }, false },
        { "the settings card", [] (MasteringChainEditor& e) { e.openSettingsDialog(); }, false },
        { "a prompt", [] (MasteringChainEditor& e)
          { e.showPromptOverlay ("Save Preset", "Enter a name for this preset:", true, "x", "Save", "Cancel", [] (int, juce::String) {}); },
          false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MasteringChainProcessor processor;
        OpenEditor editor (processor);
        c.open (*editor);
        sorbel::test::pumpMessagesFor (50);
        ASSERT_EQ (editor->isOverlayOpen(), ! c.halo);

        auto& analyser = editor->getAnalyser();
        const auto picture = [&] (bool fftOn)
        {
            analyser.applySettings (analyser.sourceMode.load(), fftOn, analyser.resolution.load());
            sorbel::test::pumpMessagesFor (30);
            return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        };
        const auto lit = picture (true), unlit = picture (false);

        // A ring 2 to 6 px outside the button, where only the halo can tell the two apart.
        const auto button = editor->getLocalArea (&analyser, analyser.getControlRow().fftOnButton.getBounds());
        int probed = 0, differing = 0;
        for (int y = button.getY() - 6; y < button.getBottom() + 6; ++y)
            for (int x = button.getX() - 6; x < button.getRight() + 6; ++x)
            {
                if (button.expanded (1).contains (x, y))
                    continue;
                ++probed;
                differing += near (lit.getPixelAt (x, y), unlit.getPixelAt (x, y), 2) ? 0 : 1;
            }
        if (c.halo)
            EXPECT_GT (differing, probed / 2) << "the halo glows around the lit button";
        else
            EXPECT_EQ (differing, 0) << "of " << probed << " pixels around the button";
    }
}

TEST (EditorHeader, HistoryShowsDashesWhenEmptyAndPositionOverCountOtherwise)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    OpenEditor editor (processor);
    HistoryCountView* shown = nullptr;
    for (auto* child : editor->getContent().getChildren())
        if (auto* view = dynamic_cast<HistoryCountView*> (child))
            shown = view;
    ASSERT_NE (shown, nullptr);
    EXPECT_EQ (shown->getBounds(), juce::Rectangle<int> (1113, 7, 26, 28));
    EXPECT_NE (editor->getContent().getComponentAt (1113 + 13, 7 + 14), shown) << "clicks pass through";
    // An empty history. (The processor's first settled tick makes the state at start its first
    // step, which a slow machine may reach while the editor opens.)
    shown->setValues (0, 0);

    // "--" sits on the middle rows only; digits fill the upper half.
    auto inkRows = [] (HistoryCountView& view)
    {
        const auto image = view.createComponentSnapshot (view.getLocalBounds(), true, 4.0f);
        const auto background = image.getPixelAt (4 * 4, 4 * 4);
        std::vector<int> rows;
        for (int y = 3 * 4; y < image.getHeight() - 3 * 4; ++y)
            for (int x = 3 * 4; x < image.getWidth() - 3 * 4; ++x)
                if (! near (image.getPixelAt (x, y), background, 30))
                {
                    rows.push_back (y / 4);
                    break;
                }
        return rows;
    };
    const auto dashes = inkRows (*shown);
    ASSERT_FALSE (dashes.empty());
    for (int row : dashes)
        EXPECT_NEAR (row, 14, 2);

    shown->setValues (3, 3);
    const auto digits = inkRows (*shown);
    ASSERT_FALSE (digits.empty());
    EXPECT_LT (digits.front(), 10);
    EXPECT_GT (digits.back(), 17);
}

TEST (EditorHeader, ControlsSitAtTheirDesignPlaces)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    OpenEditor editor (processor);
    auto& content = editor->getContent();
    const int j = editor->getHeader().getHeaderLogoEnd();
    EXPECT_GT (j, 200);
    EXPECT_LT (j, 400);
    const auto centre = sorbel::layoutHeaderCentre (j);
    const std::pair<const char*, juce::Rectangle<int>> places[] = {
        { "HEADER.POWER", centre.power },         { "HEADER.UNITY", centre.unity },
        { "HEADER.PRESET", centre.preset },       { "HEADER.COPY", centre.copy },
        { "HEADER.ZOOM", { 1253, 9, 60, 24 } },   { "HEADER.SKIN", { 1175, 9, 72, 24 } },
        { "HEADER.ALLRESET", { 995, 7, 80, 28 } }, { "FFT.DCCUT", { 7, 46, 60, 17 } },
        { "METER.INFADER", { 16, 201, 42, 492 } }, { "METER.KMODE", { 1253, 46, 60, 17 } },
    };
    for (const auto& [key, bounds] : places)
    {
        auto* c = findByTip (content, key);
        ASSERT_NE (c, nullptr) << key;
        EXPECT_EQ (c->getBounds(), bounds) << key;
    }
    // The About and logo buttons cover the logo's words: the logo button ends where the
    // subtitle begins less its gap.
    EXPECT_EQ (findByTip (content, "HEADER.ABOUT")->getBounds().getY(), 2);
    EXPECT_EQ (findByTip (content, "HEADER.ABOUT")->getBounds().getHeight(), 34);
    EXPECT_LT (findByTip (content, "HEADER.LOGO")->getBounds().getRight(), j);

    // A click 20 units above or below the fader's thumb reaches the meter under it.
    auto* fader = dynamic_cast<juce::Slider*> (findByTip (content, "METER.INFADER"));
    const int thumbY = fader->getY() + juce::roundToInt (fader->getPositionOfValue (fader->getValue()));
    EXPECT_EQ (content.getComponentAt (30, thumbY), fader);
    EXPECT_NE (dynamic_cast<MeterComponent*> (content.getComponentAt (30, thumbY + 20)), nullptr);
    EXPECT_NE (dynamic_cast<MeterComponent*> (content.getComponentAt (30, thumbY - 20)), nullptr);
}

//==================================================================================================
// Four sections in the processor's chain order; a header dragged onto another swaps the two.
TEST (EditorChainStrip, DraggingAHeaderOntoAnotherSwapsTheTwoModules)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    OpenEditor editor (processor);
    const auto before = processor.getChainOrder();
    for (int i = 0; i < 4; ++i)
    {
        auto* section = editor->getChainSection (i);
        ASSERT_NE (section, nullptr);
        EXPECT_EQ (section->module, before[static_cast<size_t> (i)]);
        EXPECT_EQ (section->getBounds(), juce::Rectangle<int> (74 + 293 * i, 377, 293, 290));
    }

    auto drag = [&] (int from, int to)
    {
        sorbel::test::MouseDriver mouse (*editor);
        const auto start = juce::Point<float> (74.0f + 293.0f * from + 60.0f, 377.0f + 12.0f);
        const auto end = juce::Point<float> (74.0f + 293.0f * to + 140.0f, 377.0f + 14.0f);
        mouse.move (start);
        mouse.down (start);
        // No message loop between press and release: JUCE's drag asks the display whether a
        // button is still down, and the display knows nothing of these synthetic presses.
        for (int step = 1; step <= 12; ++step)
            mouse.drag (start + (end - start) * (step / 12.0f));
        mouse.up (end);
        sorbel::test::pumpMessagesFor (60);
        editor.waitUntilPlaced();
    };
    editor.waitUntilPlaced();

    drag (0, 3);
    const sorbel::ChainOrder firstOnLast { before[3], before[1], before[2], before[0] };
    EXPECT_EQ (processor.getChainOrder(), firstOnLast);
    EXPECT_EQ (editor->getChainOrderShown(), firstOnLast);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (editor->getChainSection (i)->module, firstOnLast[static_cast<size_t> (i)]);

    drag (1, 2);
    const sorbel::ChainOrder middleSwapped { firstOnLast[0], firstOnLast[2], firstOnLast[1], firstOnLast[3] };
    EXPECT_EQ (processor.getChainOrder(), middleSwapped);

    // A header dropped back on itself changes nothing.
    drag (2, 2);
    EXPECT_EQ (processor.getChainOrder(), middleSwapped);
}

// The host hears the same audio after the drop as after a state restore with that order, and
// other audio than with the order before.
TEST (EditorChainStrip, ASwapSoundsLikeTheRestoredOrder)
{
    SKIP_WITHOUT_DISPLAY();
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    auto makeProcessor = [&] (MasteringChainProcessor& p)
    {
        for (const auto* id : { pid::eqPower, pid::compPower, pid::satPower, pid::dePower })
            setParameter (p, id, 1.0f);
        p.prepareToPlay (rate, block);
    };
    juce::AudioBuffer<float> programme (2, block * 200);
    juce::Random random (29);
    for (int i = 0; i < programme.getNumSamples(); ++i)
    {
        const float s = 0.8f * std::sin (0.05f * i) + 0.3f * (random.nextFloat() - 0.5f);
        programme.setSample (0, i, s);
        programme.setSample (1, i, 0.9f * s);
    }
    auto run = [&] (MasteringChainProcessor& p)
    {
        juce::AudioBuffer<float> out (programme);
        juce::MidiBuffer midi;
        for (int offset = 0; offset < out.getNumSamples(); offset += block)
        {
            juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), 2, offset, block);
            p.processBlock (view, midi);
        }
        return out;
    };

    MasteringChainProcessor swapped, reference, unchanged;
    makeProcessor (swapped);
    makeProcessor (unchanged);
    {
        OpenEditor editor (swapped);
        swapped.setChainOrder (swapped.getChainOrder()); // nothing pending
        const auto before = swapped.getChainOrder();
        editor->swapChainPositions (0, 3);
        ASSERT_EQ (swapped.getChainOrder(), (sorbel::ChainOrder { before[3], before[1], before[2], before[0] }));
    }
    run (swapped); // the reorder fade runs its course

    juce::MemoryBlock state;
    swapped.getStateInformation (state);
    makeProcessor (reference);
    reference.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    run (reference);
    ASSERT_EQ (reference.getChainOrder(), swapped.getChainOrder());

    for (auto* p : { &swapped, &reference, &unchanged })
        p->reset();
    const auto a = run (swapped), b = run (reference), c = run (unchanged);
    float sameOrder = 0.0f, otherOrder = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
        {
            sameOrder = juce::jmax (sameOrder, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
            otherOrder = juce::jmax (otherOrder, std::abs (a.getSample (ch, i) - c.getSample (ch, i)));
        }
    EXPECT_LT (sameOrder, 1.0e-6f);
    EXPECT_GT (otherOrder, 1.0e-3f) << "the order must be audible for this test to mean anything";
    for (auto* p : { &swapped, &reference, &unchanged })
        p->stopMainQueueProbe();
}

TEST (EditorChainStrip, PowerLedAndBypassFlipTheirModuleAndShowIt)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    OpenEditor editor (processor);
    editor->stopTicks();
    const char* const powerIds[] = { pid::eqPower, pid::compPower, pid::satPower, pid::dePower };
    const char* const bypassIds[] = { pid::eqBypass, pid::compBypass, pid::satBypass, pid::deBypass };

    auto* section = editor->getChainSection (1);
    const int module = section->module;
    setParameter (processor, powerIds[module], 1.0f);
    setParameter (processor, bypassIds[module], 0.0f);
    editor->updateMetersAndStatus();
    auto* panel = section->getChildComponent (0);
    ASSERT_NE (panel, nullptr);
    EXPECT_FLOAT_EQ (panel->getAlpha(), 1.0f);

    // The panel's area in colour, then in grey once its module is off.
    auto greyShare = [&]
    {
        const auto image = editor->getContent().createComponentSnapshot (section->getBounds().withTrimmedTop (ChainSection::headerHeight));
        int grey = 0, all = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x, ++all)
            {
                const auto p = image.getPixelAt (x, y);
                grey += (std::abs (p.getRed() - p.getGreen()) <= 2 && std::abs (p.getGreen() - p.getBlue()) <= 2) ? 1 : 0;
            }
        return grey / static_cast<double> (all);
    };
    EXPECT_LT (greyShare(), 0.999);

    sorbel::test::MouseDriver mouse (*editor);
    const auto led = section->getPowerLedBounds().getCentre() + section->getPosition().toFloat();
    mouse.click (led);
    sorbel::test::pumpMessagesFor (20);
    EXPECT_EQ (raw (processor, powerIds[module]), 0.0f);
    editor->updateMetersAndStatus();
    EXPECT_FALSE (section->isPowered());
    EXPECT_NEAR (panel->getAlpha(), ChainSection::inactiveAlpha, 0.005f); // stored as a byte
    EXPECT_DOUBLE_EQ (greyShare(), 1.0);

    mouse.click (led);
    sorbel::test::pumpMessagesFor (20);
    EXPECT_EQ (raw (processor, powerIds[module]), 1.0f);

    const auto bypass = section->getBypassButton().getBounds().getCentre().toFloat() + section->getPosition().toFloat();
    mouse.click (bypass);
    sorbel::test::pumpMessagesFor (20);
    EXPECT_EQ (raw (processor, bypassIds[module]), 1.0f);
    editor->updateMetersAndStatus();
    EXPECT_TRUE (section->isPowered());
    EXPECT_FALSE (section->isActive());
    EXPECT_NEAR (panel->getAlpha(), ChainSection::inactiveAlpha, 0.005f); // stored as a byte
    EXPECT_LT (greyShare(), 0.999) << "bypassed but powered stays in colour";
}

TEST (EditorChainStrip, PressesOnTheLedNeitherDragNorToggleUnlessReleasedOnIt)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    OpenEditor editor (processor);
    editor->stopTicks();
    const char* const powerIds[] = { pid::eqPower, pid::compPower, pid::satPower, pid::dePower };
    auto* section = editor->getChainSection (0);
    const int module = section->module;
    const auto order = processor.getChainOrder();
    const float before = raw (processor, powerIds[module]);

    sorbel::test::MouseDriver mouse (*editor);
    const auto led = section->getPowerLedBounds().getCentre() + section->getPosition().toFloat();
    mouse.move (led);
    mouse.down (led);
    for (int step = 1; step <= 10; ++step)
        mouse.drag (led + juce::Point<float> (40.0f * step, 0.0f));
    mouse.up (led + juce::Point<float> (400.0f, 0.0f));
    sorbel::test::pumpMessagesFor (40);
    EXPECT_EQ (processor.getChainOrder(), order) << "a press on the LED starts no drag";
    EXPECT_EQ (raw (processor, powerIds[module]), before) << "released away from the LED: no toggle";

    // Pressed on the LED, moved off and back, released on it: a toggle.
    mouse.down (led);
    mouse.drag (led + juce::Point<float> (8.0f, 0.0f));
    mouse.drag (led);
    mouse.up (led);
    sorbel::test::pumpMessagesFor (40);
    EXPECT_NE (raw (processor, powerIds[module]), before);
    EXPECT_EQ (processor.getChainOrder(), order);

    // Tip keys of the header: the LED (with 4 units around it), the rest of the header, the panel.
    const auto ledCentre = section->getPowerLedBounds().getCentre().roundToInt();
    EXPECT_EQ (section->getTipKeyAt (ledCentre), "UNIT.POWER");
    EXPECT_EQ (section->getTipKeyAt (ledCentre + juce::Point<int> (6, 0)), "UNIT.POWER");
    EXPECT_EQ (section->getTipKeyAt (juce::Point<int> (150, 12)), "UNIT.TAB");
    EXPECT_EQ (section->getTipKeyAt (juce::Point<int> (150, 100)), "");
    EXPECT_EQ (ChainSection::captionFor (0), "EQ");
    EXPECT_EQ (ChainSection::captionFor (3), "DE-DYN");
}

//==================================================================================================
TEST (EditorTick, FirstTickReportsTimingCountsAlreadyAboveZero)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    processor.getDiagnostics().lateBlockCount.store (2);
    processor.getDiagnostics().worstLateMs.store (7.26);
    processor.getDiagnostics().overrunCount.store (1);
    processor.getDiagnostics().worstBlockMs.store (3.456);
    OpenEditor editor (processor);
    // The tick runs from the editor's frame clock (its rates: EditorFrameRates).
    const auto& clients = sorbel::FrameClock::getClients();
    EXPECT_TRUE (std::any_of (clients.begin(), clients.end(), [&] (auto* c) { return c->getFrameComponent() == static_cast<juce::Component*> (editor.operator->()); }));
    editor->stopTicks();
    editor->runTick();

    const auto lines = getEventLog().getLines();
    auto logged = [&] (const juce::String& text)
    {
        return std::any_of (lines.begin(), lines.end(), [&] (const juce::String& l) { return l.endsWith (text); });
    };
    EXPECT_TRUE (logged ("audio arrived late: +2 in the last minute (total 2, worst 7.3 ms behind real time)"));
    EXPECT_TRUE (logged ("audio over budget: +1 in the last minute (total 1, worst 3.46 ms)"));

    // Within the minute nothing more is reported, whatever the counts do.
    processor.getDiagnostics().lateBlockCount.store (5);
    const auto count = getEventLog().getLines().size();
    editor->runTick();
    EXPECT_EQ (getEventLog().getLines().size(), count);
    EXPECT_EQ (editor->getMinuteReport().reported.late, 2);
}

//==================================================================================================
TEST (EditorOpening, CapturesIntoSlotAOnlyWhileAIsTheActiveSlot)
{
    SKIP_WITHOUT_DISPLAY();
    {
        MasteringChainProcessor processor;
        ASSERT_FALSE (processor.slotHasData (0));
        OpenEditor editor (processor);
        EXPECT_TRUE (processor.slotHasData (0));
        EXPECT_EQ (editor->getPresets().getActiveSlot(), 0);
    }
    {
        MasteringChainProcessor processor;
        processor.getStoredUiSettings().activeSnapshot.store (1);
        OpenEditor editor (processor);
        EXPECT_FALSE (processor.slotHasData (0)) << "slot A keeps what it held while B is in use";
        EXPECT_EQ (editor->getPresets().getActiveSlot(), 1);
        const juce::ScopedLock lock (internals (processor).slotLock());
        EXPECT_EQ (internals (processor).undoHistory().historySlot, 1);
    }
}

TEST (EditorOpening, AFreshInstanceOpensWithTheFullViewStateDefaults)
{
    SKIP_WITHOUT_DISPLAY();
    // The default view state, as the stored-state document describes it.
    const int table[27] = { 2, 0, 0, 2, -1, 1, 0, 0, 1, 1, 1, 0, 0, 1, 0, 100, 0, 1, 0, 1, 1, 0, 0, 2, 3, 0, 1 };
    MasteringChainProcessor processor;
    const auto constructed = processor.getStoredUiSettings().uiViewState.load(); // in word order
    for (size_t i = 0; i < 27; ++i)
        EXPECT_EQ (constructed[i], table[i]) << i;

    OpenEditor editor (processor);
    auto* fftOn = dynamic_cast<juce::Button*> (findByTip (editor->getContent(), "FFT.ON"));
    auto* speed = dynamic_cast<juce::Button*> (findByTip (editor->getContent(), "FFT.SPEED"));
    ASSERT_NE (fftOn, nullptr);
    ASSERT_NE (speed, nullptr);
    EXPECT_TRUE (fftOn->getToggleState()) << "the analyser starts on";
    EXPECT_EQ (fftOn->getButtonText(), "FFT ON");
    EXPECT_EQ (speed->getButtonText(), "NORMAL");
    EXPECT_TRUE (fftOn->getParentComponent()->isVisible()) << "the analyser, not the image view";
    const auto afterOpening = processor.getStoredUiSettings().uiViewState.load();
    for (size_t i = 0; i < 27; ++i)
        EXPECT_EQ (afterOpening[i], table[i]) << "opening changes no view setting, element " << i;
}

// The state writer runs on whatever thread the host saves from, while the editor changes the
// settings it shares with it (meant for the thread-sanitizer build, where a plain field fails).
TEST (EditorOpening, StateSavesOnAnotherThreadWhileTheEditorChangesItsSettings)
{
    SKIP_WITHOUT_DISPLAY();
    MasteringChainProcessor processor;
    OpenEditor editor (processor);
    std::atomic<bool> running { true };
    std::atomic<int> saves { 0 };
    std::thread saver ([&]
    {
        while (running.load())
        {
            juce::MemoryBlock block;
            processor.getStateInformation (block);
            saves.fetch_add (1);
        }
    });

    auto* logo = findByTip (editor->getContent(), "HEADER.LOGO");
    auto* combo = dynamic_cast<juce::ComboBox*> (findByTip (editor->getContent(), "HEADER.SKIN"));
    auto* imageView = dynamic_cast<juce::Button*> (findByTip (editor->getContent(), "HEADER.IMAGEVIEW"));
    for (int i = 0; i < 12; ++i)
    {
        dynamic_cast<juce::Button*> (logo)->triggerClick();
        combo->setSelectedId (1 + (i % 6));
        if (imageView != nullptr)
            imageView->triggerClick();
        editor->setWindowScale (i % 2 == 0 ? 1.0 : 0.9);
        sorbel::test::pumpMessagesFor (10);
    }
    while (saves.load() < 3)
        juce::Thread::sleep (1);
    running.store (false);
    saver.join();
    EXPECT_EQ (processor.getStoredUiSettings().sorbelTint.load(), 12 % 3);
    EXPECT_EQ (processor.getStoredUiSettings().uiThemeId.load(), 5); // id 6: the last skin chosen, index 5
}
} // namespace
