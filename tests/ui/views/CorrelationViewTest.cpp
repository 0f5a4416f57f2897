#include "processor/MasteringChainProcessor.h"
#include "processor/ParameterIds.h"
#include "ui/style/Fonts.h"
#include "ui/style/ThemeColours.h"
#include "ui/views/CorrelationView.h"

#include "support/MessagePump.h"
#include "support/ProcessorInternals.h"
#include "support/ThreadSkin.h"
#include "ui/style/UiTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <dirent.h>
#include <fstream>
#include <random>

using namespace sorbel;

namespace
{
using sorbel::test::hasDisplay;
using sorbel::test::pumpMessagesFor;

constexpr int N = ImageAnalysis::snapshotLength;

enum class Stereo { mono, leftOnly, antiPhase };

struct Signal
{
    std::vector<float> left, right;
};

Signal makeSignal (Stereo kind, unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> u (-0.3f, 0.3f);
    Signal s { std::vector<float> (static_cast<size_t> (N)), std::vector<float> (static_cast<size_t> (N)) };
    for (size_t n = 0; n < static_cast<size_t> (N); ++n)
    {
        const float x = u (generator);
        s.left[n] = x;
        s.right[n] = kind == Stereo::mono ? x : (kind == Stereo::leftOnly ? 0.0f : -x);
    }
    return s;
}

// Counts the begin and end of change gestures of one parameter.
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    explicit GestureCounter (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~GestureCounter() override { parameter.removeListener (this); }
    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }
    juce::AudioProcessorParameter& parameter;
    int begins = 0, ends = 0, changes = 0;
};

int threadsNamed (const std::string& name)
{
    int count = 0;
    if (auto* dir = opendir ("/proc/self/task"))
    {
        while (auto* entry = readdir (dir))
        {
            if (entry->d_name[0] == '.')
                continue;
            std::ifstream comm (std::string ("/proc/self/task/") + entry->d_name + "/comm");
            std::string line;
            std::getline (comm, line);
            if (line == name)
                ++count;
        }
        closedir (dir);
    }
    return count;
}

// The pictures are read in the design's own colours: this thread paints in the first skin
// whatever a test before it in the same process chose.
struct DesignSkin
{
    DesignSkin() { sorbel::test::paintOnThisThreadIn (sorbel::vividTheme); }
};

struct ShownView
{
    ShownView()
    {
        view = std::make_unique<CorrelationView> (processor, processor.getValueTreeState());
        view->setSize (1172, 335);
        window = std::make_unique<sorbel::test::DesktopHost> (*view);
        pumpMessagesFor (100);
    }

    ~ShownView()
    {
        window.reset();
        view.reset();
        processor.stopMainQueueProbe();
    }

    // Publishes the signal as both snapshots, as the audio thread would, a new pair each time the
    // view has analysed the last one, until it has analysed `pairs` pairs; then waits until the
    // display's smoothing has had 20 frames to follow (0.7^20 of the way left). Waits on the view,
    // not the clock, so a slow machine (or a sanitizer build) sees the same picture.
    void feed (const Signal& s, int pairs)
    {
        for (int i = 0; i < pairs; ++i)
        {
            const int before = view->getAnalysedSnapshotCount();
            internals (processor).imageBeforeWidth().capture (s.left.data(), s.right.data(), N, N, false, true);
            internals (processor).imageAfterWidth().capture (s.left.data(), s.right.data(), N, N, false, true);
            if (! waitFor ([&] { return view->getAnalysedSnapshotCount() >= before + 2; }))
                break;
        }
        const int frames = view->getRenderedFrameCount();
        waitFor ([&] { return view->getRenderedFrameCount() >= frames + 20; });
    }

    bool waitFor (const std::function<bool()>& condition, int ms = 30000)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + ms;
        while (juce::Time::getMillisecondCounterHiRes() < end)
        {
            if (condition())
                return true;
            pumpMessagesFor (10);
        }
        return condition();
    }

    // A picture rendered after this call.
    juce::Image freshPicture (float& scale)
    {
        const int start = view->getRenderedFrameCount();
        view->invalidate();
        waitFor ([&] { return view->getRenderedFrameCount() > start + 1; });
        pumpMessagesFor (40);
        return view->getFrontImage (&scale);
    }

    void setParameter (const char* id, float plainValue)
    {
        auto* p = processor.getValueTreeState().getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
    }

    DesignSkin skin;
    MasteringChainProcessor processor;
    std::unique_ptr<CorrelationView> view;
    std::unique_ptr<sorbel::test::DesktopHost> window;
};

// The plot inside a panel, from the panels' shared geometry.
juce::Rectangle<float> plotOf (juce::Rectangle<float> panel)
{
    const float I = std::max (panel.getHeight() - 8.0f, 0.0f);
    const float caption = std::min (I, 12.0f);
    return { panel.getX() + 4.0f, panel.getY() + 4.0f + caption, std::max (panel.getWidth() - 8.0f, 0.0f),
             I - caption - std::min (I - caption, 11.0f) };
}

float luma (juce::Colour c)
{
    return 0.3f * c.getRed() + 0.59f * c.getGreen() + 0.11f * c.getBlue();
}

// The brightness of each column of an area of the picture (logical coordinates), summed over its
// rows, skipping the given columns (guide lines).
std::vector<double> columnBrightness (const juce::Image& image, float scale, juce::Rectangle<float> area)
{
    const auto px = (area * scale).getSmallestIntegerContainer().reduced (2);
    std::vector<double> out (static_cast<size_t> (px.getWidth()), 0.0);
    for (int x = 0; x < px.getWidth(); ++x)
        for (int y = px.getY(); y < px.getBottom(); y += 2)
            out[static_cast<size_t> (x)] += luma (image.getPixelAt (px.getX() + x, y));
    return out;
}

// Where, as a fraction of the area's width, the columns' brightness peaks.
double peakPosition (const std::vector<double>& columns)
{
    const auto it = std::max_element (columns.begin(), columns.end());
    return (static_cast<double> (it - columns.begin()) + 0.5) / static_cast<double> (columns.size());
}

// Energy in the outer tenth on each side against the middle fifth.
double edgeToCentreRatio (const std::vector<double>& columns)
{
    const auto n = columns.size();
    double edges = 0.0, centre = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        if (i < n / 10 || i >= n - n / 10)
            edges += columns[i];
        else if (i >= 2 * n / 5 && i < 3 * n / 5)
            centre += columns[i];
    }
    return edges / std::max (centre, 1.0);
}

// The correlation needle's x and the bar's centre line, from the meter geometry: the meter strip
// and circle the painter published.
juce::Point<float> needleAt (const CorrelationView::HitAreas& a, float correlation)
{
    const auto meter = a.panelAreas[3];
    const float r = a.goniometerRadius, X0 = meter.getX(), W = meter.getWidth();
    const float cw = std::min (1.8f * r, W - 6.0f), h2 = cw / 2.0f;
    const float centre = std::min (std::max (a.goniometerCentre.x, X0 + h2 + 1.0f), X0 + W - h2 - 1.0f);
    const float kx = centre - h2;
    const float ly = meter.getY() + 1.0f, lh = std::min (meter.getHeight() - 2.0f, 11.0f);
    const float by = ly + lh, bh = meter.getHeight() - 2.0f - lh;
    return { kx + h2 + (h2 - 8.0f) * correlation, by + bh / 2.0f };
}

juce::File picturesFolder()
{
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("sorbel-image-view");
    folder.createDirectory();
    return folder;
}

void savePicture (const juce::Image& image, const juce::String& name)
{
    auto file = picturesFolder().getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}
} // namespace

//==================================================================================================
TEST (CorrelationView, ReadoutTextsFollowThePanelsRules)
{
    struct Case { float balance; const char* text; };
    for (const auto& c : { Case { 0.0f, "C" }, Case { 0.0049f, "C" }, Case { -0.12f, "L12" }, Case { 0.5f, "R50" }, Case { -0.94f, "L94" } })
        EXPECT_EQ (CorrelationView::positionReadoutText (c.balance), c.text) << c.balance;
    EXPECT_EQ (CorrelationView::widthReadoutText (0.0f), "0%");
    EXPECT_EQ (CorrelationView::widthReadoutText (0.5f), "50%");
    EXPECT_EQ (CorrelationView::widthReadoutText (0.9996f), "100%");
}

// The analysis state (maps, transforms and pictures, about 5 MB) is made by the first frame of the
// shown view: a view the editor keeps hidden beside the analyser holds none of it.
TEST (CorrelationView, MakesItsAnalysisStateOnlyOnceShown)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";
    MasteringChainProcessor processor;
    {
        juce::Component editor;
        editor.setSize (1200, 400);
        CorrelationView view (processor, processor.getValueTreeState());
        view.setBounds (0, 0, 1172, 335);
        editor.addChildComponent (view);
        sorbel::test::DesktopHost window (editor);
        pumpMessagesFor (300);
        EXPECT_FALSE (view.hasAnalysisState());

        view.setVisible (true);
        const auto end = juce::Time::getMillisecondCounterHiRes() + 10000.0;
        while (! view.hasAnalysisState() && juce::Time::getMillisecondCounterHiRes() < end)
            pumpMessagesFor (10);
        EXPECT_TRUE (view.hasAnalysisState());
    }
    processor.stopMainQueueProbe();
}

TEST (CorrelationView, RendersOnItsNamedWorkerAndHandsThePictureToPaint)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";
    ShownView v;
    ASSERT_TRUE (v.waitFor ([&] { return v.view->isWorkerRendering(); }));
    ASSERT_NE (v.view->getWorkerThread(), nullptr);
    EXPECT_EQ (v.view->getWorkerThread()->getThreadName(), "SORBEL image view");
    // The system keeps 15 bytes of a thread's name.
    EXPECT_EQ (threadsNamed ("SORBEL image vi"), 1);
    EXPECT_FALSE (v.view->isGpuAttached()); // no GPU layer here: the CPU hand-off

    const auto paints = v.view->getPaintCount();
    v.feed (makeSignal (Stereo::mono, 1), 4);
    ASSERT_TRUE (v.waitFor ([&] { return v.view->getFrontImage().isValid(); }));
    float scale = 0.0f;
    const auto image = v.view->getFrontImage (&scale);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), juce::roundToInt (1172 * scale));
    EXPECT_TRUE (v.waitFor ([&] { return v.view->getPaintCount() > paints; })); // repainted after the hand-off
    // The processor publishes the snapshots while the view is shown, and stops when it is hidden.
    EXPECT_TRUE (v.processor.isAnalysisViewOpen (MasteringChainProcessor::AnalysisView::imageAfterWidth));
    EXPECT_TRUE (v.processor.isAnalysisViewOpen (MasteringChainProcessor::AnalysisView::imageBeforeWidth));

    // Hiding switches to the message-thread path at once, whatever the scale check's count.
    v.view->setVisible (false);
    v.view->updateRenderPath();
    EXPECT_FALSE (v.view->isWorkerRendering());
    EXPECT_FALSE (v.processor.isAnalysisViewOpen (MasteringChainProcessor::AnalysisView::imageAfterWidth));
    v.view->setVisible (true);
    v.view->updateRenderPath();
    EXPECT_TRUE (v.view->isWorkerRendering());

    // Destroyed while rendering: the thread is asked to stop and waited for.
    v.feed (makeSignal (Stereo::mono, 2), 2);
    v.window.reset();
    v.view.reset();
    // The worker has left its run() when the view's destructor returns; its task stays listed
    // while the C library tears the thread down (moments, longer under a sanitizer).
    EXPECT_TRUE (v.waitFor ([&] { return threadsNamed ("SORBEL image vi") == 0; }, 2000))
        << threadsNamed ("SORBEL image vi") << " image-view threads left";
}

// After sound the position panel's centroids go on settling in rows too quiet to draw: the worker
// draws frames whose pixels are those of the picture in front, and those are not handed over.
TEST (CorrelationView, FramesDrawingThePictureInFrontAreNotHandedOverAgain)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";
    ShownView v;
    ASSERT_TRUE (v.waitFor ([&] { return v.view->isWorkerRendering(); }));
    v.feed (makeSignal (Stereo::leftOnly, 3), 4);
    const Signal silence { std::vector<float> (static_cast<size_t> (N)), std::vector<float> (static_cast<size_t> (N)) };
    v.feed (silence, 2);
    ASSERT_TRUE (v.waitFor ([&] { return v.view->getUnchangedFrameCount() > 0; }));
    const int unchanged = v.view->getUnchangedFrameCount();
    EXPECT_TRUE (v.waitFor ([&] { return v.view->getUnchangedFrameCount() >= unchanged + 3; }));
    EXPECT_TRUE (v.view->getFrontImage().isValid());
}

// A picture handed over is repainted at the window's next refresh, which paints right after its
// listeners: while refreshes come the worker posts no message of its own, and the pictures still
// reach paint. Once the message thread has taken no refresh for RefreshPickUp::gapMs (here it is
// held), a hand-off posts its repaint, which paints when the thread runs again.
TEST (CorrelationView, HandedOverPicturesArePaintedAtTheNextRefreshAndPostOnlyWhileRefreshesStop)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";
    ShownView v;
    ASSERT_TRUE (v.waitFor ([&] { return v.view->isWorkerRendering(); }));
    v.feed (makeSignal (Stereo::mono, 1), 2);

    auto& view = *v.view;
    const int handed = view.getHandedOverCount(), posted = view.getPostedRepaintCount(), paints = view.getPaintCount();
    for (unsigned seed = 2; seed < 8; ++seed)
        v.feed (makeSignal (seed % 2 == 0 ? Stereo::leftOnly : Stereo::antiPhase, seed), 1);
    const int handedWhileRefreshing = view.getHandedOverCount() - handed;
    ASSERT_GE (handedWhileRefreshing, 6);
    // A refresh late by more than the gap (a loaded machine) lets a hand-off post: a few may.
    EXPECT_LE (view.getPostedRepaintCount() - posted, handedWhileRefreshing / 4) << handedWhileRefreshing << " handed over";
    EXPECT_GE (view.getPaintCount() - paints, handedWhileRefreshing / 2) << "each refresh after a hand-off repaints";

    // The message thread held past the gap: the next picture handed over posts its repaint.
    juce::Thread::sleep (static_cast<int> (RefreshPickUp::gapMs) * 2);
    const int handedHeld = view.getHandedOverCount(), postedHeld = view.getPostedRepaintCount();
    const auto s = makeSignal (Stereo::mono, 9);
    internals (v.processor).imageBeforeWidth().capture (s.left.data(), s.right.data(), N, N, false, true);
    internals (v.processor).imageAfterWidth().capture (s.left.data(), s.right.data(), N, N, false, true);
    const auto end = juce::Time::getMillisecondCounterHiRes() + 30000.0;
    while (view.getHandedOverCount() == handedHeld && juce::Time::getMillisecondCounterHiRes() < end)
        juce::Thread::sleep (2);
    ASSERT_GT (view.getHandedOverCount(), handedHeld);
    EXPECT_GT (view.getPostedRepaintCount(), postedHeld);
    EXPECT_TRUE (view.isUpdatePending());
    const int paintsHeld = view.getPaintCount();
    EXPECT_TRUE (v.waitFor ([&] { return view.getPaintCount() > paintsHeld; }));
}

// The worker renders exactly while the view shows on a window, as juce::Component::isShowing
// answers (the view's and its parents' visibility, a window): the view reads the components on
// every call and the window's minimised state only now and then.
TEST (CorrelationView, RendersOnTheWorkerExactlyWhileShowingOnAWindow)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";
    MasteringChainProcessor processor;
    {
        juce::Component editor, holder;
        editor.setSize (1200, 400);
        holder.setBounds (0, 0, 1180, 360);
        CorrelationView view (processor, processor.getValueTreeState());
        view.setBounds (0, 0, 1172, 335);
        holder.addAndMakeVisible (view);
        editor.addAndMakeVisible (holder);
        sorbel::test::DesktopHost window (editor);
        pumpMessagesFor (100);

        struct Case
        {
            bool viewShown, holderShown, inEditor;
        };
        const Case cases[] = { { true, true, true },  { false, true, true }, { true, false, true }, { true, true, true },
                               { true, true, false }, { true, false, false }, { true, true, true } };
        for (const auto& c : cases)
        {
            view.setVisible (c.viewShown);
            holder.setVisible (c.holderShown);
            if (c.inEditor && holder.getParentComponent() == nullptr)
                editor.addAndMakeVisible (holder);
            else if (! c.inEditor && holder.getParentComponent() != nullptr)
                editor.removeChildComponent (&holder);
            view.updateRenderPath();
            EXPECT_EQ (view.isWorkerRendering(), view.isShowing() && view.getPeer() != nullptr)
                << c.viewShown << c.holderShown << c.inEditor;
        }
    }
    processor.stopMainQueueProbe();
}

TEST (CorrelationView, ComposesFiveTabsAndThreePanelFrames)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";
    ShownView v;
    v.feed (makeSignal (Stereo::mono, 3), 4);
    float s = 1.0f;
    const auto image = v.freshPicture (s);
    ASSERT_TRUE (image.isValid());
    const auto areas = v.view->getHitAreas();

    // Panels: the three frames side by side, 10 px apart, below the 24 px tab band.
    const float u = (1172.0f - 16.0f - 20.0f) / 3.0f;
    EXPECT_FLOAT_EQ (areas.panelAreas[0].getX(), 8.0f);
    EXPECT_FLOAT_EQ (areas.panelAreas[1].getX(), u + 18.0f);
    EXPECT_FLOAT_EQ (areas.panelAreas[2].getX(), 2.0f * u + 28.0f);
    EXPECT_FLOAT_EQ (areas.panelAreas[0].getY(), 28.0f);
    const auto frame = sorbel::mapThemeColour (juce::Colour (0xff05070b));
    const auto black = sorbel::mapThemeColour (juce::Colour (0xff000000));
    for (size_t i = 0; i < 3; ++i)
    {
        // A frame's corner (inside, clear of caption and pill) and the gap beside it.
        const auto corner = areas.panelAreas[i].getBottomLeft() + juce::Point<float> (2.0f, -2.0f);
        EXPECT_EQ (image.getPixelAt (juce::roundToInt (corner.x * s), juce::roundToInt (corner.y * s)), frame) << i;
        EXPECT_EQ (image.getPixelAt (juce::roundToInt ((areas.panelAreas[i].getX() - 4.0f) * s), juce::roundToInt (corner.y * s)), black) << i;
        // Each panel's ON pill at its top right.
        EXPECT_FLOAT_EQ (areas.panelSwitches[i].getRight(), areas.panelAreas[i].getRight() - 4.0f) << i;
    }

    // Tabs: the selected one lighter than the others, all on the tab band.
    const auto tabs = CorrelationView::tabAreas();
    float x = 18.0f;
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_FLOAT_EQ (tabs[i].getX(), x);
        x += std::ceil (sorbel::makeUiFont (9.5f).getStringWidthFloat (CorrelationView::tabNames[i])) + 12.0f + 3.0f;
        const auto plate = image.getPixelAt (juce::roundToInt ((tabs[i].getX() + 2.5f) * s), juce::roundToInt (12.5f * s));
        EXPECT_NE (plate, black) << i;
    }
    savePicture (image, "composition");
}

TEST (CorrelationView, PicturesForMonoLeftOnlyAndAntiPhase)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";

    struct Case
    {
        Stereo kind;
        const char* name;
        const char* position;
        const char* width;
        float correlation; // where the needle ends
    };
    const Case cases[] = { { Stereo::mono, "mono", "C", "0%", 1.0f },
                           { Stereo::leftOnly, "left-only", nullptr, "50%", 0.0f },
                           { Stereo::antiPhase, "anti-phase", "C", "100%", -1.0f } };

    for (const auto& c : cases)
    {
        ShownView v;
        // DLY OFF and TRAIL OFF keep the picture to the present signal.
        v.view->trailSetting = 0;
        v.feed (makeSignal (c.kind, 7), 45);

        float balance = 0.0f, width = 0.0f, correlation = 0.0f;
        v.view->withStateLocked ([&] (const ImageAnalysis& a) {
            balance = a.balanceReadout;
            width = a.widthReadout;
            correlation = a.goniometerCorrelation;
        });
        const auto positionText = CorrelationView::positionReadoutText (balance);
        if (c.position != nullptr)
            EXPECT_EQ (positionText, c.position) << c.name;
        else
            EXPECT_TRUE (positionText.startsWith ("L") && positionText.substring (1).getIntValue() >= 90) << positionText;
        EXPECT_EQ (CorrelationView::widthReadoutText (width), c.width) << c.name;
        EXPECT_NEAR (correlation, c.correlation, 0.02f) << c.name;

        float s = 1.0f;
        const auto image = v.freshPicture (s);
        ASSERT_TRUE (image.isValid());
        savePicture (image, c.name);
        const auto areas = v.view->getHitAreas();

        // The width map: where its brightness lies across the stereo field.
        const auto widthColumns = columnBrightness (image, s, plotOf (areas.panelAreas[1]));
        const auto positionColumns = columnBrightness (image, s, plotOf (areas.panelAreas[0]));
        switch (c.kind)
        {
            case Stereo::mono:
                EXPECT_NEAR (peakPosition (widthColumns), 0.5, 0.03) << c.name;
                EXPECT_NEAR (peakPosition (positionColumns), 0.5, 0.03) << c.name;
                EXPECT_LT (edgeToCentreRatio (widthColumns), 0.8) << c.name;
                break;
            case Stereo::leftOnly:
                EXPECT_LT (peakPosition (widthColumns), 0.06) << c.name;
                EXPECT_LT (peakPosition (positionColumns), 0.08) << c.name;
                break;
            case Stereo::antiPhase:
                EXPECT_TRUE (peakPosition (widthColumns) < 0.04 || peakPosition (widthColumns) > 0.96) << c.name;
                EXPECT_NEAR (peakPosition (positionColumns), 0.5, 0.03) << c.name;
                break;
        }

        // The needle: teal at or above 0, red below.
        const auto needle = needleAt (areas, correlation) * s;
        // The 2 px needle runs from x - 1 to x + 1: the pixel at floor (x) is wholly inside it.
        const auto pixel = image.getPixelAt (static_cast<int> (std::floor (needle.x)), juce::roundToInt (needle.y));
        if (correlation >= 0.0f)
            EXPECT_TRUE (pixel.getGreen() > pixel.getRed() + 60 && pixel.getBlue() > pixel.getRed() + 60)
                << c.name << " " << pixel.toDisplayString (true);
        else
            EXPECT_TRUE (pixel.getRed() > pixel.getGreen() + 80 && pixel.getRed() > pixel.getBlue() + 60)
                << c.name << " " << pixel.toDisplayString (true);
    }
}

TEST (CorrelationView, FadesOutInFortyFiveFramesWhenTheChainIsOff)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";
    ShownView v;
    v.feed (makeSignal (Stereo::mono, 4), 10);
    float s = 1.0f;
    const auto before = v.freshPicture (s);
    const auto plot = plotOf (v.view->getHitAreas().panelAreas[1]);
    const double lit = columnBrightness (before, s, plot)[static_cast<size_t> ((plot.getWidth() * s - 4) / 2)];

    const int start = v.view->getRenderedFrameCount();
    internals (v.processor).chainOff() = true;
    ASSERT_TRUE (v.waitFor ([&] { return v.view->getFadeFramesLeft() > 0; }));
    ASSERT_TRUE (v.waitFor ([&] { return v.view->getFadeFramesLeft() == 0; }));
    pumpMessagesFor (300);
    // One picture per faded frame (and perhaps the live frame that ran as the switch came), then
    // nothing: the dark view is static.
    const int frames = v.view->getRenderedFrameCount() - start;
    EXPECT_GE (frames, 45);
    EXPECT_LE (frames, 46);

    const auto after = v.view->getFrontImage (&s);
    const double dark = columnBrightness (after, s, plot)[static_cast<size_t> ((plot.getWidth() * s - 4) / 2)];
    EXPECT_LT (dark, 0.1 * lit);
    v.view->withStateLocked ([] (const ImageAnalysis& a) {
        EXPECT_TRUE (a.goniometerTrail.empty());
        EXPECT_EQ (a.goniometerCorrelation, 0.0f);
    });

    // Power back: the next snapshot shows again.
    internals (v.processor).chainOff() = false;
    v.feed (makeSignal (Stereo::mono, 5), 6);
    v.view->withStateLocked ([] (const ImageAnalysis& a) { EXPECT_GT (a.goniometerCorrelation, 0.5f); });
}

TEST (CorrelationView, EveryPaintedControlWritesItsSettingOrParameter)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";
    ShownView v;
    int settingsCalls = 0, tipsClicks = 0;
    v.view->onViewSettingsChanged = [&] { ++settingsCalls; };
    v.view->onTipsPillClicked = [&] { ++tipsClicks; };
    v.feed (makeSignal (Stereo::mono, 6), 4);
    float s = 1.0f;
    v.freshPicture (s);
    sorbel::test::MouseDriver mouse (*v.view);
    auto& state = v.processor.getValueTreeState();
    const auto raw = [&] (const char* id) { return state.getRawParameterValue (id)->load(); };
    auto areas = v.view->getHitAreas();

    // Tabs: each selects itself and reports; a tab change empties the goniometer trail.
    const auto tabs = CorrelationView::tabAreas();
    const int rendered = v.view->getRenderedFrameCount();
    for (int i : { 2, 4, 0 })
    {
        const int before = settingsCalls;
        mouse.click (tabs[static_cast<size_t> (i)].getCentre());
        EXPECT_EQ (v.view->selectedTab.load(), i);
        EXPECT_EQ (settingsCalls, before + 1);
        EXPECT_EQ (v.view->getTipKeyAt (tabs[static_cast<size_t> (i)].getCentre()),
                   juce::StringArray ({ "IMAGE.ALL", "IMAGE.CURRENT", "IMAGE.ORIGINAL", "IMAGE.WING", "IMAGE.MONOFADE" })[i]);
    }
    // A whole frame after the clicks took the request (the first may have begun before them).
    // With no new snapshots nothing else empties the trail, so waiting for it cannot pass wrongly;
    // on a loaded machine the worker's frame that applies the request can come later.
    ASSERT_TRUE (v.waitFor ([&] { return v.view->getRenderedFrameCount() > rendered + 1; }));
    const auto trailEmpty = [&]
    {
        bool empty = false;
        v.view->withStateLocked ([&] (const ImageAnalysis& a) { empty = a.goniometerTrail.empty(); });
        return empty;
    };
    EXPECT_TRUE (v.waitFor (trailEmpty, 3000)) << "a tab change empties the goniometer trail";

    // TRAIL cycles 1 -> 2 -> 0 -> 1; DLY 0 -> 1 -> 2 -> 0.
    for (int expected : { 2, 0, 1 })
    {
        mouse.click (areas.trailButton.getCentre());
        EXPECT_EQ (v.view->trailSetting.load(), expected);
    }
    for (int expected : { 1, 2, 0 })
    {
        mouse.click (areas.dlyButton.getCentre());
        EXPECT_EQ (v.view->dlySetting.load(), expected);
    }
    EXPECT_EQ (v.view->getTipKeyAt (areas.dlyButton.getCentre()), "IMAGE.DLY");

    // Goniometer options write their parameters.
    struct Choice { std::array<juce::Rectangle<float>, 3> CorrelationView::HitAreas::*buttons; const char* id; };
    for (const auto& c : { Choice { &CorrelationView::HitAreas::persistButtons, sorbel::pid::gonPersist },
                           Choice { &CorrelationView::HitAreas::speedButtons, sorbel::pid::gonSpeed } })
        for (int k : { 0, 2, 1 })
        {
            mouse.click ((areas.*(c.buttons))[static_cast<size_t> (k)].getCentre());
            EXPECT_EQ (static_cast<int> (raw (c.id)), k) << c.id;
        }
    for (int k : { 1, 0 })
    {
        mouse.click (areas.typeButtons[static_cast<size_t> (k)].getCentre());
        EXPECT_EQ (static_cast<int> (raw (sorbel::pid::gonType)), k);
    }
    const float steps[4] = { 0.5f, 1.0f, 2.0f, 4.0f };
    for (size_t k : { 3u, 0u, 2u })
    {
        mouse.click (areas.zoomButtons[k].getCentre());
        EXPECT_NEAR (raw (sorbel::pid::gonZoom), steps[k], 1e-4f);
    }

    // Zoom drag in the circle: one gesture; 125 px up from zoom 1 multiplies it by e.
    mouse.click (areas.zoomButtons[1].getCentre());
    {
        GestureCounter gestures (*state.getParameter (sorbel::pid::gonZoom));
        const auto centre = areas.goniometerCentre;
        mouse.move (centre);
        mouse.down (centre);
        mouse.drag (centre.translated (0.0f, -62.5f));
        mouse.drag (centre.translated (0.0f, -125.0f));
        mouse.up (centre.translated (0.0f, -125.0f));
        EXPECT_NEAR (raw (sorbel::pid::gonZoom), std::exp (1.0f), 2e-3f);
        EXPECT_EQ (gestures.begins, 1);
        EXPECT_EQ (gestures.ends, 1);
    }
    // A double-click in the circle returns to 1.
    mouse.click (areas.goniometerCentre);
    mouse.click (areas.goniometerCentre);
    EXPECT_NEAR (raw (sorbel::pid::gonZoom), 1.0f, 1e-4f);

    // ON pills toggle their panel and report.
    for (size_t k = 0; k < 3; ++k)
    {
        const int before = settingsCalls;
        mouse.click (areas.panelSwitches[k].getCentre());
        EXPECT_FALSE (v.view->panelEnabled[k].load()) << k;
        EXPECT_EQ (settingsCalls, before + 1);
        v.freshPicture (s);
        areas = v.view->getHitAreas();
        mouse.click (areas.panelSwitches[k].getCentre());
        EXPECT_TRUE (v.view->panelEnabled[k].load()) << k;
        v.freshPicture (s);
        areas = v.view->getHitAreas();
    }

    // The tips pill the editor hands over reports its click.
    juce::Image pill (juce::Image::ARGB, 40, 20, true);
    v.view->setTooltipOverlay ({ 300, 4, 200, 17 }, { 600, 4, 38, 17 }, pill);
    mouse.click ({ 610.0f, 10.0f });
    EXPECT_EQ (tipsClicks, 1);
    EXPECT_EQ (v.view->getTipKeyAt ({ 610.0f, 10.0f }), "FFT.TIPS");
}

TEST (CorrelationView, BandHandlesDragTheCutParametersAsOneGestureEach)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";
    ShownView v;
    v.setParameter (sorbel::pid::wideLocut, 200.0f);
    v.setParameter (sorbel::pid::wideHicut, 8000.0f);
    v.setParameter (sorbel::pid::wideMonoLocut, 100.0f);
    v.feed (makeSignal (Stereo::mono, 8), 4);
    float s = 1.0f;
    v.freshPicture (s);
    const auto handles = v.view->getBandHandles();
    ASSERT_EQ (handles.size(), 4u);

    std::vector<std::pair<bool, bool>> reports;
    v.view->onHandleDrag = [&] (bool active, bool mono) { reports.emplace_back (active, mono); };
    sorbel::test::MouseDriver mouse (*v.view);
    auto& state = v.processor.getValueTreeState();

    for (const auto& original : handles)
    {
        // The handle where the last render put it (an earlier drag may have moved the picture).
        CorrelationView::BandHandle handle;
        for (const auto& h : v.view->getBandHandles())
            if (h.parameterId == original.parameterId)
                handle = h;
        auto* parameter = state.getParameter (handle.parameterId);
        GestureCounter gestures (*parameter);
        const auto start = handle.hitArea.getCentre();
        const auto end = start.translated (0.0f, -30.0f);
        reports.clear();
        EXPECT_EQ (v.view->getTipKeyAt (start), "IMAGE.HANDLE");
        mouse.move (start);
        mouse.down (start);
        mouse.drag (start.translated (0.0f, -15.0f));
        mouse.drag (end);
        mouse.up (end.translated (40.0f, 0.0f)); // released away from the handle

        // The frequency of the release height on the plot's logarithmic axis.
        const auto& plot = handle.plotArea;
        const double t = std::clamp ((plot.getBottom() - end.y) / plot.getHeight(), 0.0f, 1.0f);
        const double expected = 5.0 * std::pow (9600.0, t);
        EXPECT_NEAR (state.getRawParameterValue (handle.parameterId)->load(), expected, expected * 1e-4) << handle.parameterId;
        EXPECT_EQ (gestures.begins, 1) << handle.parameterId;
        EXPECT_EQ (gestures.ends, 1) << handle.parameterId;
        const bool mono = handle.parameterId.startsWith ("wide_mono");
        ASSERT_EQ (reports.size(), 2u);
        EXPECT_EQ (reports[0], std::make_pair (true, mono));
        EXPECT_EQ (reports[1], std::make_pair (false, mono));
        v.freshPicture (s); // the next handle's place after this one moved
    }
}

TEST (CorrelationView, MessageThreadClearsWaitForTheWorkersNextFrame)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";
    ShownView v;
    sorbel::test::MouseDriver mouse (*v.view);
    const auto tabs = CorrelationView::tabAreas();
    // Tab changes and TRAIL clicks while the worker renders fresh snapshots (run under the thread
    // sanitizer, this shows any touch of the worker's state from the message thread).
    const auto signal = makeSignal (Stereo::leftOnly, 9);
    for (int i = 0; i < 30; ++i)
    {
        internals (v.processor).imageAfterWidth().capture (signal.left.data(), signal.right.data(), N, N, false, true);
        mouse.click (tabs[static_cast<size_t> (i % 5)].getCentre());
        mouse.click (v.view->getHitAreas().trailButton.getCentre());
        pumpMessagesFor (15);
    }
    ASSERT_TRUE (v.view->isWorkerRendering());
    v.view->selectedTab = 1;
    v.view->trailSetting = 1;
    pumpMessagesFor (50);
    mouse.click (tabs[2].getCentre());
    mouse.click (v.view->getHitAreas().trailButton.getCentre());
    mouse.click (v.view->getHitAreas().trailButton.getCentre()); // 1 -> 2 -> 0: clears the trail
    // Counted from after the clicks: the frame in progress may have begun before them, the next
    // one begins with the requests they made.
    const int rendered = v.view->getRenderedFrameCount();
    ASSERT_TRUE (v.waitFor ([&] { return v.view->getRenderedFrameCount() > rendered + 1; }));
    v.view->withStateLocked ([] (const ImageAnalysis& a) {
        EXPECT_TRUE (a.goniometerTrail.empty());
        EXPECT_EQ (*std::max_element (a.positionTrail.begin(), a.positionTrail.end()), 0.0f);
    });
}

// A partial frame (the display smoothing moved, no new snapshot) redraws the position and width
// panels and leaves the goniometer panel as the last whole frame drew it. The goniometer's left
// edge falls inside a pixel column, shared with the gap before it: the partial frame must leave
// that column as a whole frame draws it. The reference is a second view fed and drawn the same
// way, whose last frame is whole (drawing a frame moves the trails on, so both views draw as many).
TEST (CorrelationView, PartialFrameMatchesAWholeFrameOfTheSameState)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";
    const DesignSkin skin;
    const auto signal = makeSignal (Stereo::leftOnly, 11);
    const auto lastFrame = [&signal] (float scale, bool whole) {
        MasteringChainProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        CorrelationView view (processor, processor.getValueTreeState());
        view.setSize (1172, 335);
        view.setVisible (true);
        juce::Image picture (juce::Image::ARGB, juce::roundToInt (1172 * scale), juce::roundToInt (335 * scale), true,
                             juce::NativeImageType());
        for (int pair = 0; pair < 3; ++pair)
        {
            internals (processor).imageBeforeWidth().capture (signal.left.data(), signal.right.data(), N, N, false, true);
            internals (processor).imageAfterWidth().capture (signal.left.data(), signal.right.data(), N, N, false, true);
            view.updateView();
        }
        view.renderFrame (picture, scale, true);
        view.updateView(); // nothing new: only the display smoothing moves on
        view.renderFrame (picture, scale, whole);
        return picture;
    };

    for (const float scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (scale);
        const auto partial = lastFrame (scale, false), whole = lastFrame (scale, true);
        int differing = 0;
        juce::String columns;
        for (int x = 0; x < whole.getWidth(); ++x)
        {
            int inColumn = 0;
            for (int y = 0; y < whole.getHeight(); ++y)
                if (partial.getPixelAt (x, y) != whole.getPixelAt (x, y))
                    ++inColumn;
            if (inColumn > 0)
                columns << " x=" << x << " (" << inColumn << " px)";
            differing += inColumn;
        }
        EXPECT_EQ (differing, 0) << "differing columns:" << columns;
    }
}

// A whole frame whose goniometer settings, size and skin did not change puts the panel back from
// the pixels it kept (all but the trail, its letters and the correlation needle), a frame whose
// tab did not change puts the row of tabs back, and the position and width panels put their
// plates, captions and switches back: the same picture as drawing them anew, while the trail
// moves, the zoom, persistence, trail setting and tab change and the position and width panels'
// switches (whose glows reach over the gaps and the tabs) go off and on. The reference is a second
// view fed alike that draws each frame at another scale first, so that it never finds kept pixels
// for the scale compared. Every pixel but the position panel's plot is compared: drawing a frame
// moves the position panel's trail on, and the reference draws two.
TEST (CorrelationView, KeptPanelPartsAndTabsDrawWhatDrawingThemAnewDraws)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";
    const DesignSkin skin;
    std::mt19937 generator (31);
    std::normal_distribution<float> noise (0.0f, 0.2f);
    Signal signal { std::vector<float> (static_cast<size_t> (N)), std::vector<float> (static_cast<size_t> (N)) };

    for (const float scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (scale);
        MasteringChainProcessor keepingProcessor, freshProcessor;
        for (auto* p : { &keepingProcessor, &freshProcessor })
            p->prepareToPlay (48000.0, 512);
        CorrelationView keeping (keepingProcessor, keepingProcessor.getValueTreeState());
        CorrelationView fresh (freshProcessor, freshProcessor.getValueTreeState());
        for (auto* v : { &keeping, &fresh })
        {
            v->setSize (1172, 335);
            v->setVisible (true);
        }
        const auto sized = [] (float s) {
            return juce::Image (juce::Image::ARGB, juce::roundToInt (1172 * s), juce::roundToInt (335 * s), true, juce::NativeImageType());
        };
        auto kept = sized (scale), elsewhere = sized (1.5f);
        const auto setParameter = [&] (const char* id, float value) {
            for (auto* p : { &keepingProcessor, &freshProcessor })
            {
                auto* parameter = p->getValueTreeState().getParameter (id);
                parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
            }
        };

        for (int step = 0; step < 10; ++step)
        {
            SCOPED_TRACE (step);
            if (step == 3)
                setParameter (pid::gonZoom, 2.0f);
            if (step == 5 || step == 8)
                for (auto* v : { &keeping, &fresh })
                    v->panelEnabled[1] = step == 8;
            if (step == 7)
                setParameter (pid::gonPersist, 2.0f);
            if (step == 6)
                for (auto* v : { &keeping, &fresh })
                    v->selectedTab = CorrelationView::wingTab;
            if (step == 2)
                for (auto* v : { &keeping, &fresh })
                    v->trailSetting = 2;
            if (step == 4 || step == 6)
                for (auto* v : { &keeping, &fresh })
                    v->panelEnabled[0] = step == 6;

            for (size_t n = 0; n < signal.left.size(); ++n)
            {
                const float a = noise (generator), b = noise (generator);
                signal.left[n] = a;
                signal.right[n] = 0.6f * a + 0.5f * b;
            }
            for (auto* p : { &keepingProcessor, &freshProcessor })
            {
                internals (*p).imageBeforeWidth().capture (signal.left.data(), signal.right.data(), N, N, false, true);
                internals (*p).imageAfterWidth().capture (signal.left.data(), signal.right.data(), N, N, false, true);
            }

            keeping.updateView();
            keeping.renderFrame (kept, scale, true);
            fresh.updateView();
            fresh.renderFrame (elsewhere, 1.5f, true);
            auto anew = sized (scale);
            fresh.renderFrame (anew, scale, true);

            // All but the position panel's plot (12, 44, 370.7 x 272 at this size) and the few
            // pixels its curves reach past it.
            const auto plot = juce::Rectangle<float> (9.0f, 41.0f, 377.0f, 278.0f) * scale;
            int differing = 0;
            for (int y = 0; y < kept.getHeight(); ++y)
                for (int x = 0; x < kept.getWidth(); ++x)
                    if (! plot.contains (static_cast<float> (x), static_cast<float> (y)))
                        differing += kept.getPixelAt (x, y) != anew.getPixelAt (x, y) ? 1 : 0;
            EXPECT_EQ (differing, 0);
        }
        // Steps 1, 2, 4, 6 and 9 changed nothing the goniometer panel shows but the trail and the
        // needle; all but step 6 left the tabs as they were. The position panel's plate changed at
        // steps 2, 4 and 6, the width panel's at 5 and 8.
        EXPECT_GE (keeping.getKeptGoniometerUses(), 5);
        EXPECT_GE (keeping.getKeptTabsUses(), 8);
        EXPECT_GE (keeping.getKeptPlateUses(), 10);
        EXPECT_EQ (fresh.getKeptGoniometerUses() + fresh.getKeptTabsUses() + fresh.getKeptPlateUses(), 0);
    }
}

// Sound, then silence (or, the host stopped, no snapshot at all) until the picture comes to rest,
// then a setting, a parameter and sound again. One view draws every frame; the other draws only the
// frames its update does not find still. After each frame both show the same picture; the second
// stops drawing once at rest and draws again at once after each change.
TEST (CorrelationView, StillPictureAfterSilenceIsTheOneDrawingEveryFrameReaches)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";
    const DesignSkin skin;
    const auto sound = makeSignal (Stereo::leftOnly, 5), otherSound = makeSignal (Stereo::antiPhase, 6);
    const std::vector<Signal> silence { Signal { std::vector<float> (static_cast<size_t> (N)), std::vector<float> (static_cast<size_t> (N)) } };
    // The chain's rounding residue in silence: every snapshot different, every sample under 1e-12.
    std::vector<Signal> residue;
    for (unsigned seed = 20; seed < 26; ++seed)
    {
        auto s = makeSignal (Stereo::antiPhase, seed);
        for (auto& x : s.left)
            x *= 3e-12f;
        for (size_t n = 0; n < static_cast<size_t> (N); ++n)
            s.right[n] = s.left[(n * 7 + 3) % static_cast<size_t> (N)] * 0.5f;
        residue.push_back (std::move (s));
    }
    constexpr int width = 700, height = 240;

    struct Drawn
    {
        Drawn()
        {
            processor.prepareToPlay (48000.0, 512);
            view.setSize (width, height);
            view.setVisible (true);
        }
        MasteringChainProcessor processor;
        CorrelationView view { processor, processor.getValueTreeState() };
        juce::Image picture { juce::Image::ARGB, width, height, true, juce::NativeImageType() };
    };
    struct Case
    {
        const char* name;
        int trail;
        const std::vector<Signal>* after; // what follows the sound, snapshot after snapshot; nothing when the host stopped
    };
    for (const auto& c : { Case { "silence, trail MED", 1, &silence }, Case { "residue, trail MED", 1, &residue },
                           Case { "host stopped, trail OFF", 0, nullptr } })
    {
        SCOPED_TRACE (c.name);
        const auto every = std::make_unique<Drawn>(), onlyMoving = std::make_unique<Drawn>();
        for (auto* d : { every.get(), onlyMoving.get() })
            d->view.trailSetting = c.trail;
        const auto samePictures = [&] {
            const juce::Image::BitmapData a (every->picture, juce::Image::BitmapData::readOnly);
            const juce::Image::BitmapData b (onlyMoving->picture, juce::Image::BitmapData::readOnly);
            for (int y = 0; y < height; ++y)
                if (std::memcmp (a.getLinePointer (y), b.getLinePointer (y), static_cast<size_t> (width) * 4) != 0)
                    return false;
            return true;
        };
        // One frame for both views; true when the second found it still (and drew nothing).
        const auto frame = [&] (const Signal* signal) {
            for (auto* d : { every.get(), onlyMoving.get() })
                if (signal != nullptr)
                {
                    internals (d->processor).imageBeforeWidth().capture (signal->left.data(), signal->right.data(), N, N, false, true);
                    internals (d->processor).imageAfterWidth().capture (signal->left.data(), signal->right.data(), N, N, false, true);
                }
            every->view.updateView();
            every->view.renderFrame (every->picture, 1.0f, true);
            const int stillBefore = onlyMoving->view.getStillUpdateCount();
            onlyMoving->view.updateView();
            const bool still = onlyMoving->view.getStillUpdateCount() != stillBefore;
            if (! still)
                onlyMoving->view.renderFrame (onlyMoving->picture, 1.0f, true);
            return still;
        };

        for (int i = 0; i < 8; ++i)
            EXPECT_FALSE (frame (&sound)) << "sound, frame " << i;
        ASSERT_TRUE (samePictures());

        int stillInARow = 0, restingFrames = 0, differing = 0;
        for (; restingFrames < 6000 && stillInARow < 5; ++restingFrames)
        {
            const auto* after = c.after != nullptr ? &(*c.after)[static_cast<size_t> (restingFrames) % c.after->size()] : nullptr;
            stillInARow = frame (after) ? stillInARow + 1 : 0;
            differing += samePictures() ? 0 : 1;
        }
        EXPECT_EQ (differing, 0);
        ASSERT_EQ (stillInARow, 5) << "the picture did not come to rest in " << restingFrames << " frames";
        EXPECT_TRUE (frame (nullptr)) << "the host stopped";
        EXPECT_TRUE (samePictures());

        struct Change
        {
            const char* name;
            std::function<void (CorrelationView&, MasteringChainProcessor&)> apply;
            const Signal* signal;
        };
        const Change changes[] = {
            { "tab", [] (CorrelationView& v, MasteringChainProcessor&) { v.selectedTab = CorrelationView::wingTab; }, nullptr },
            { "trail", [] (CorrelationView& v, MasteringChainProcessor&) { v.trailSetting = v.trailSetting.load() == 0 ? 1 : 0; }, nullptr },
            { "band edge", [] (CorrelationView&, MasteringChainProcessor& p) {
                  auto* edge = p.getValueTreeState().getParameter (pid::wideMonoHicut);
                  edge->setValueNotifyingHost (edge->getValue() * 0.5f);
              }, nullptr },
            { "other sound", [] (CorrelationView&, MasteringChainProcessor&) {}, &otherSound },
        };
        for (const auto& change : changes)
        {
            SCOPED_TRACE (change.name);
            for (auto* d : { every.get(), onlyMoving.get() })
                change.apply (d->view, d->processor);
            EXPECT_FALSE (frame (change.signal));
            EXPECT_TRUE (samePictures());
        }
    }
}

// The position panel's trail, frame after frame while programme plays and then while silence
// decays it, held to a plain model of each step: every cell of the blurred trail is its row's five
// taps (0.1, 0.22, 0.36, 0.22, 0.1, ends clamped) summed in order; once the rows add nothing, every
// cell is the last frame's times the setting's decay (0.955 at MED, 0.985 at MAX).
TEST (CorrelationView, PositionTrailBlursAndDecaysAsAPlainModel)
{
    const DesignSkin skin;
    for (const int setting : { 1, 2 })
    {
        SCOPED_TRACE (setting);
        MasteringChainProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        CorrelationView view (processor, processor.getValueTreeState());
        view.setSize (1172, 335);
        view.setVisible (true);
        view.trailSetting = setting;
        const float decay = setting == 2 ? 0.985f : 0.955f;
        juce::Image picture (juce::Image::ARGB, 1172, 335, true, juce::NativeImageType());
        const auto music = makeSignal (Stereo::mono, 5);
        const Signal silence { std::vector<float> (static_cast<size_t> (N)), std::vector<float> (static_cast<size_t> (N)) };
        std::vector<float> before;
        int decayedFrames = 0, blurredFrames = 0;
        for (int frame = 0; frame < 80; ++frame)
        {
            const auto& s = frame < 6 ? music : silence;
            internals (processor).imageBeforeWidth().capture (s.left.data(), s.right.data(), N, N, false, true);
            internals (processor).imageAfterWidth().capture (s.left.data(), s.right.data(), N, N, false, true);
            view.updateView();
            view.withStateLocked ([&before] (const ImageAnalysis& a) { before = a.positionTrail; });
            view.renderFrame (picture, 1.0f, true);
            view.withStateLocked ([&] (const ImageAnalysis& a) {
                constexpr float taps[5] = { 0.1f, 0.22f, 0.36f, 0.22f, 0.1f };
                constexpr int columns = ImageAnalysis::trailColumns;
                int blurDiffers = 0, decayDiffers = 0;
                bool any = false;
                for (size_t r = 0; r < static_cast<size_t> (ImageAnalysis::numRows); ++r)
                    for (int c = 0; c < columns; ++c)
                    {
                        const auto* row = a.positionTrail.data() + r * columns;
                        float v = 0.0f;
                        for (int i = -2; i <= 2; ++i)
                            v += taps[i + 2] * row[std::clamp (c + i, 0, columns - 1)];
                        const auto cell = r * columns + static_cast<size_t> (c);
                        blurDiffers += std::memcmp (&v, &a.blurredTrail[cell], sizeof (float)) != 0 ? 1 : 0;
                        const float decayed = before[cell] * decay;
                        decayDiffers += std::memcmp (&decayed, &a.positionTrail[cell], sizeof (float)) != 0 ? 1 : 0;
                        any = any || a.positionTrail[cell] > 0.0f;
                    }
                EXPECT_EQ (blurDiffers, 0) << "frame " << frame;
                blurredFrames += any ? 1 : 0;
                if (frame >= 40)
                {
                    EXPECT_EQ (decayDiffers, 0) << "frame " << frame;
                    decayedFrames += any ? 1 : 0;
                }
            });
        }
        EXPECT_GT (blurredFrames, 40);
        EXPECT_GT (decayedFrames, 20); // the trail is still there to decay
    }
}
