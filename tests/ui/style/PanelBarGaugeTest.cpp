/*
 * Puts a PanelBarGauge through a GaugeService and checks what it shows, that it stays out of the
 * way of the mouse, and that its pictures equal a direct drawing. The gauge does its work through
 * functions set on it: changedTest says whether a frame has news, painter draws it, and sync
 * answers noteValueChanged. The first test lets the service run and waits for frames; the last
 * calls drawOneFrame itself, so that each frame belongs to a known value. Values that the painters
 * share with the test are atomics.
 */
#include "ui/style/DrawingHelpers.h"
#include "ui/style/Fonts.h"
#include "ui/frames/GaugeService.h"
#include "ui/style/PanelBarGauge.h"
#include "ui/style/StyleTestSupport.h"
#include "ui/style/ThemeColours.h"

#include "support/GaugePictures.h"
#include "support/MessagePump.h"
#include "support/ThreadSkin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

using namespace sorbel;

namespace
{
TEST (PanelBarGauge, ShowsThePanelsPictureOnlyWhileTheServiceDrawsIt)
{
    PanelBarGauge gauge;
    gauge.setSize (30, 12);

    std::atomic<int> changedCalls { 0 };
    // A plain int is enough: sync is expected from the noteValueChanged call on this thread alone,
    // and the count of exactly 1 below also shows that drawing frames did not call it.
    int syncCalls = 0;
    std::atomic<juce::uint32> barColour { 0xff22d0e0 };
    // fetch_add returns the count before the call, so calls 0, 2, 4 report a change and 1, 3, 5
    // report none; the picture has to survive the frames without news.
    gauge.changedTest = [&] { return changedCalls.fetch_add (1) % 2 == 0; };
    gauge.painter = [&] (juce::Graphics& g, juce::Rectangle<int> area) {
        g.setColour (juce::Colour (barColour.load()));
        // Half of 30 is 15, so columns 0 to 14 are painted: the probe at x = 5 lies in the bar and
        // the one at x = 25 must stay transparent.
        g.fillRect (area.withWidth (area.getWidth() / 2));
    };
    gauge.sync = [&] { ++syncCalls; };

    auto shot = [&] { return gauge.createComponentSnapshot (gauge.getLocalBounds(), true, 1.0f); };
    EXPECT_EQ (shot().getPixelAt (5, 6).getAlpha(), 0) << "nothing while the service is inactive";

    // Declared after the gauge and so destroyed before it, also when an ASSERT leaves the test
    // early; the service was given a pointer to the gauge.
    sorbel::GaugeService service;
    service.addGauge (&gauge);
    gauge.setRenderSize (30, 12, 30, 12, 1.0f);
    service.activate();
    // The limit of two seconds turns a service that never draws into a failed ASSERT instead of an
    // endless loop.
    const auto end = juce::Time::getMillisecondCounterHiRes() + 2000;
    while (gauge.getFramesDrawn() < 3 && juce::Time::getMillisecondCounterHiRes() < end)
        sorbel::test::pumpMessages (5);
    ASSERT_GE (gauge.getFramesDrawn(), 3);

    const auto image = shot();
    EXPECT_EQ (image.getPixelAt (5, 6), juce::Colour (0xff22d0e0));
    EXPECT_EQ (image.getPixelAt (25, 6).getAlpha(), 0);
    EXPECT_GE (changedCalls.load(), 3) << "the panel's dirty test runs once per frame";

    gauge.noteValueChanged();
    EXPECT_EQ (syncCalls, 1);

    service.shutdown();
    EXPECT_EQ (shot().getPixelAt (5, 6).getAlpha(), 0) << "nothing once the service stopped";
}

TEST (PanelBarGauge, LeavesMouseClicksToThePanelUnderIt)
{
    juce::Component panel;
    panel.setSize (100, 40);
    // A JUCE component starts out invisible, and getComponentAt finds nothing in an invisible one.
    panel.setVisible (true);
    PanelBarGauge gauge;
    gauge.setBounds (10, 10, 30, 12);
    panel.addAndMakeVisible (gauge);

    // The gauge covers x 10 to 39 and y 10 to 21, so this point is inside it and the panel is
    // found only if the gauge declines the hit.
    EXPECT_EQ (panel.getComponentAt (20, 15), &panel);

    // Without any functions set, a frame is harmless: nothing changed, nothing drawn.
    EXPECT_FALSE (gauge.advanceFrame());
    juce::Image image (juce::Image::ARGB, 30, 12, true);
    {
        juce::Graphics g (image);
        gauge.renderFrame (g, { 0, 0, 30, 12 });
    }
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << x << ", " << y;
    // With no sync set, the call must pass quietly and must not make the next frame count as
    // changed.
    gauge.noteValueChanged();
    EXPECT_FALSE (gauge.advanceFrame());
    EXPECT_EQ (panel.getComponentAt (20, 15), &panel) << "still click-through after a frame";
}

// A panel's reduction bar as the gauge thread hands it off, frame by frame while the bar moves
// and its number changes, against the same painter drawn whole through JUCE's renderer: plate,
// a gradient bar faded by the fill's opacity, outline, range line, ticks, number and caption, at
// three scales in two skins. The pixels must be the same.
TEST (PanelBarGauge, TheGaugeThreadsPicturesAreTheWholeDrawingFrameByFrame)
{
    // Outlives all the rounds below, so that every skin and scale draws under the same default
    // look-and-feel.
    sorbel::test::ScopedMasteringDefault installed;
    for (const int skin : { sorbel::vividTheme, sorbel::monoTheme })
        for (const float scale : { 1.0f, 1.25f, 2.0f })
        {
            const sorbel::test::SkinAtScale look (skin, scale);

            std::atomic<float> reductionDb { 0.0f };
            PanelBarGauge gauge;
            gauge.setSize (36, 180);
            // Used twice, by the gauge and by the comparison drawing, so both blend the
            // translucent parts over the same background.
            const auto underlay = [] (juce::Graphics& g, juce::Rectangle<int> area)
            {
                g.setColour (sorbel::panelBackgroundColour());
                g.fillRect (area);
            };
            gauge.setUnderlayPainter (underlay);
            gauge.changedTest = [] { return true; };
            gauge.painter = [&reductionDb] (juce::Graphics& g, juce::Rectangle<int> area)
            {
                // In the 36 by 180 gauge this gives x = 3, y = 3, w = 30 and b = 174 - 30 = 144;
                // the 30 units left below hold the number (19) and the caption (11).
                const auto r = area.reduced (3).toFloat();
                const float x = r.getX(), y = r.getY(), w = r.getWidth(), b = r.getHeight() - 30.0f;
                // Read once per painting, so that the bar's length and the number agree.
                const auto db = reductionDb.load();
                g.setColour (sorbel::mapThemeColour (juce::Colour (0xff07080b)));
                g.fillRoundedRectangle ({ x, y, w, b }, 2.0f);
                // Full length is 24 dB, 6 units per dB: -12 dB gives 72 units, and values outside
                // 0 to -24 are held at the ends.
                const float length = juce::jlimit (0.0f, 1.0f, db / -24.0f) * b;
                if (length > 0.5f)
                {
                    const auto c = sorbel::mapThemeColour (juce::Colour (0xfff3f3f2));
                    g.setGradientFill (juce::ColourGradient (c.withAlpha (static_cast<juce::uint8> (245)), x, y,
                                                             c.withAlpha (static_cast<juce::uint8> (20)), x, y + length, false));
                    // Has to follow setGradientFill, which replaces the whole fill and its opacity
                    // with it.
                    g.setOpacity (0.85f);
                    g.fillRoundedRectangle ({ x, y, w, length }, 2.0f);
                }
                g.setColour (sorbel::themeOutlineColour().withAlpha (static_cast<juce::uint8> (0x80)));
                g.drawRoundedRectangle ({ x, y, w, b }, 2.0f, 0.7f);
                const float dashes[] = { 4.0f, 3.0f };
                g.drawDashedLine ({ x + 1.0f, y + b * 0.75f, x + w - 1.0f, y + b * 0.75f }, dashes, 2, 1.0f);
                // The ticks land on whole units, 39, 75 and 111; the last shares its height with
                // the dashed line.
                for (const float t : { 6.0f, 12.0f, 18.0f })
                    g.fillRect (x, static_cast<float> (static_cast<int> (y + b * t / 24.0f)), w, 1.0f);
                g.setColour (sorbel::themeDimTextColour());
                sorbel::drawFixedWidthNumber (g, static_cast<double> (db), { x - 2.0f, y + b, w + 4.0f, 19.0f },
                                                  sorbel::makeMonoFont (9.0f, true), false);
                g.setFont (sorbel::makeMonoFont (7.5f, true));
                g.drawText ("GR", juce::Rectangle<float> (x, y + b + 19.0f, w, 11.0f), juce::Justification::centred, false);
            };

            sorbel::test::GaugeAtScale drawn (gauge, 36, 180, scale);
            for (int frame = 0; frame < 40; ++frame)
            {
                // Runs between -0.3 dB (frame 0, a bar of 1.8 units) and nearly -23.3 dB, rising
                // and falling. It is stored before either drawing, so both show the same value.
                reductionDb.store (-0.3f - 23.0f * std::abs (std::sin (static_cast<float> (frame) * 0.37f)));
                drawn.service.drawOneFrame();

                const auto whole = sorbel::test::drawnWholeAtScale (drawn.pw, drawn.ph, scale, [&] (juce::Graphics& g)
                {
                    {
                        // Keeps the underlay's colour and any other state from reaching the
                        // gauge's painter.
                        const juce::Graphics::ScopedSaveState saved (g);
                        underlay (g, gauge.getLocalBounds());
                    }
                    gauge.renderFrame (g, gauge.getLocalBounds());
                });
                const auto shown = gauge.getFrontImage();
                ASSERT_TRUE (shown.isValid());
                EXPECT_EQ (sorbel::test::differingPixels (shown, whole), 0) << "frame " << frame;
            }
            // Stops the service while the gauge and the value its painter reads still exist.
            drawn.service.shutdown();
        }
    sorbel::test::paintOnThisThreadIn (0);
}
} // namespace
