// The loudness panel, the UNITY button and the view switch: texts, colours and layout against
// values worked out by hand from their rules, APPLY TARGET against a trim that stops at its
// range, the repaints of the paced frame, and real glyphs for every character they draw.

#include "processor/MasteringChainProcessor.h"
#include "ui/style/Fonts.h"
#include "ui/style/ThemeColours.h"
#include "ui/views/CorrButton.h"
#include "ui/views/MatchButton.h"
#include "ui/views/MatchPanel.h"
#include "ui/style/UiTestSupport.h"
#include "support/ThreadSkin.h"

#include <gtest/gtest.h>

using namespace sorbel;

namespace
{
using sorbel::mapThemeColour;

// The characters are spelled as UTF-8 bytes and decoded by fromUTF8, so they do not depend on the
// encoding this source is compiled in. In the delta text, up means the reading is louder than the
// target, down that it is quieter.
const juce::String up = juce::String::fromUTF8 ("\xe2\x86\x91"), down = juce::String::fromUTF8 ("\xe2\x86\x93");
// What the panel prints in place of a figure when there is no usable reading, such as an
// integrated loudness of -100 or a true peak of -99.5.
const juce::String noValue = juce::String::fromUTF8 ("\xe2\x80\x93\xe2\x88\x9e");

struct Panel
{
    Panel()
    {
        sorbel::test::paintOnThisThreadIn (0);
        panel.setSize (106, 165);
        // A JUCE component starts out invisible, and repaint() on an invisible one does nothing.
        // Without this line the tests that count repaint requests would see none.
        panel.setVisible (true);
    }

    // Declared before the panel, which is built from its value tree state: members are constructed
    // in this order and destroyed in reverse, so the processor outlives the panel.
    MasteringChainProcessor processor;
    MatchPanel panel { processor.getValueTreeState() };
};

// Counts the repaint requests of a component (JUCE hands each to its cached image first). The
// component owns it once installed.
struct RepaintRequests : juce::CachedComponentImage
{
    // The component takes ownership here, so an instance must come from new and must not be
    // deleted by the test. JUCE also asks for a repaint on installing a new cached image, so count
    // can be above zero from the start; the tests reset it before they measure.
    explicit RepaintRequests (juce::Component& c) : owner (c) { c.setCachedComponentImage (this); }
    // With a cached image installed, JUCE paints the component through it, so the call has to be
    // passed on for anything to be drawn.
    void paint (juce::Graphics& g) override { owner.paintEntireComponent (g, false); }
    // Returning true lets JUCE carry the request on as usual. A child's repaint also travels up to
    // its parent's cached image, so a change in one of the panel's buttons counts here too.
    bool invalidateAll() override { ++count; return true; }
    bool invalidate (const juce::Rectangle<int>&) override { ++count; return true; }
    void releaseResources() override {}
    juce::Component& owner;
    int count = 0;
};
} // namespace

// The delta is the integrated loudness less the target. The cases imply -9 for target 1, -14 for
// target 2 and -23 for target 4, so -17.0 reads up 6.0 against target 4 and down 8.0 against
// target 1. Colour depends on direction as well as size: 2.5 above is red, while 8.0 below keeps
// the text colour. An exact hit counts as up.
TEST (LoudnessPanel, TheDeltaToTheTargetReadsItsDirectionSizeAndColour)
{
    Panel p;
    auto& panel = p.panel;
    const auto text = sorbel::themePaletteColour (13);
    struct Case { int target; float integrated; juce::String delta; juce::Colour colour; };
    const Case cases[] = {
        { 0, -14.3f, "", text.withAlpha (0.9f) },
        { 2, -100.0f, "", text.withAlpha (0.9f) },
        { 2, -14.3f, down + "0.3", mapThemeColour (juce::Colour (0xff3dd68c)) },
        { 2, -14.0f, up + "0.0", mapThemeColour (juce::Colour (0xff3dd68c)) },
        { 2, -12.9f, up + "1.1", mapThemeColour (juce::Colour (0xffd89840)) },
        { 2, -11.5f, up + "2.5", mapThemeColour (juce::Colour (0xffcc3344)) },
        { 4, -17.0f, up + "6.0", mapThemeColour (juce::Colour (0xffcc3344)) },
        { 1, -17.0f, down + "8.0", text.withAlpha (0.95f) },
    };
    for (const auto& c : cases)
    {
        // The arguments are the true peak mode, the gain reduction mode, the target index and the
        // measurement mode, in that order.
        panel.applySettings (0, 0, c.target, 0);
        panel.integratedLufs = c.integrated;
        EXPECT_EQ (panel.targetDeltaText(), c.delta) << c.target << " " << c.integrated;
        EXPECT_EQ (panel.targetDeltaColour(), c.colour) << c.target << " " << c.integrated;
    }
    panel.integratedLufs = -100.0f;
    EXPECT_EQ (panel.integratedText(), noValue);
    panel.integratedLufs = -9.04f;
    EXPECT_EQ (panel.integratedText(), "-9.0");
}

TEST (LoudnessPanel, ReadoutsShowSignsDashesAndTheLatencyWithoutDividingByZero)
{
    Panel p;
    auto& panel = p.panel;
    panel.truePeakMaxDb = 0.3f;
    EXPECT_EQ (panel.truePeakText(), "+0.3");
    panel.truePeakMaxDb = -3.2f;
    EXPECT_EQ (panel.truePeakText(), "-3.2");
    // Slightly above -100, so the dashes must cover a range of very low values and not just the
    // exact resting value.
    panel.truePeakMaxDb = -99.5f;
    EXPECT_EQ (panel.truePeakText(), noValue);
    panel.applySettings (1, 1, 2, 0);
    // truePeakMaxDb still holds -99.5 from above, so a printed -0.5 can only have come from
    // truePeakDb.
    panel.truePeakDb = -0.5f;
    EXPECT_EQ (panel.truePeakText(), "-0.5") << "HOLD shows the current value";
    // Rounds to zero from below; the text must lose the minus sign and not read "-0.0".
    panel.totalGrDb = -0.04f;
    EXPECT_EQ (panel.totalGrText(), "0.0");
    panel.totalGrDb = -12.0f;
    EXPECT_EQ (panel.totalGrText(), "-12.0");

    struct Case { int samples; double rate; const char* ms; const char* detail; };
    // Milliseconds are samples / rate * 1000: 2048 / 48000 gives 42.67, printed as 42.7, and 64 /
    // 88200 gives 0.73, printed as 0.7. Whole kilohertz rates are written without a decimal.
    const Case cases[] = { { 2048, 48000.0, "42.7 ms", "2048 smp - 48k" }, { 2048, 44100.0, "46.4 ms", "2048 smp - 44.1k" },
                           { 0, 96000.0, "0.0 ms", "0 smp - 96k" }, { 64, 88200.0, "0.7 ms", "64 smp - 88.2k" } };
    for (const auto& c : cases)
    {
        panel.latencySamples = c.samples;
        panel.sampleRate = c.rate;
        EXPECT_EQ (panel.latencyMsText(), c.ms);
        EXPECT_EQ (panel.latencyDetailText(), c.detail);
    }
    panel.latencySamples = 2048;
    // With no sample rate yet the division has no meaning: the milliseconds must show no digit at
    // all, and the detail line keeps the sample count but drops the rate.
    panel.sampleRate = 0.0;
    for (const auto& word : { "inf", "nan" })
        EXPECT_FALSE (panel.latencyMsText().containsIgnoreCase (word)) << panel.latencyMsText();
    EXPECT_FALSE (panel.latencyMsText().containsAnyOf ("0123456789")) << panel.latencyMsText();
    EXPECT_EQ (panel.latencyDetailText(), "2048 smp");
}

TEST (LoudnessPanel, OffTargetHasHysteresisAndEnablesApplyTargetOnlyWithTheDisplayOn)
{
    Panel p;
    auto& panel = p.panel;
    panel.applySettings (0, 0, 2, 0);
    struct Step { float distance; bool offTarget; };
    // The order matters, because 0.04 appears twice with different answers. Coming from on target
    // it is not enough to switch the state on, which 0.06 does; coming from off target it is not
    // close enough to switch it off, which 0.02 does. The last step leaves the panel off target
    // for the checks below.
    const Step steps[] = { { 0.04f, false }, { 0.06f, true }, { 0.04f, true }, { 0.02f, false }, { 0.5f, true } };
    for (const auto& s : steps)
    {
        panel.integratedLufs = -14.0f - s.distance;
        panel.paceFrame();
        EXPECT_EQ (panel.offTarget, s.offTarget) << s.distance;
        EXPECT_EQ (panel.applyButton.isEnabled(), s.offTarget) << s.distance;
    }
    // The reading is still 0.5 from the target, so the button can only be disabled because the
    // display is off.
    panel.setLoudnessDisplayOn (false);
    panel.paceFrame();
    EXPECT_FALSE (panel.applyButton.isEnabled());
    EXPECT_FALSE (panel.targetButton.isEnabled());
    panel.setLoudnessDisplayOn (true);
    panel.applySettings (0, 0, 0, 0);
    panel.paceFrame();
    EXPECT_FALSE (panel.offTarget) << "no target, never off it";
}

TEST (LoudnessPanel, ApplyTargetCountsOnlyTheTrimItMovedAndRestartsTheMeasurement)
{
    Panel p;
    auto& panel = p.panel;
    panel.applySettings (0, 0, 2, 0);

    // A trim at 22 dB that stops at 24, as the limiter's IN TRIM does.
    float trim = 22.0f;
    std::vector<float> asked;
    int restarts = 0;
    // Stands in for the owner of the trim. It returns the change that really took place, not the
    // one asked for, and the panel adds that to pendingAppliedDb.
    panel.onApplyTarget = [&] (float delta)
    {
        asked.push_back (delta);
        const float before = trim;
        trim = juce::jlimit (-6.0f, 24.0f, trim + delta);
        return trim - before;
    };
    // Only counts the call and leaves integratedLufs alone, so the old reading of -20 is still
    // there for the second click.
    panel.onResetMeasurement = [&] { ++restarts; };

    // The request is the target less the reading and what is already pending: -14 + 20 = 6. The
    // trim goes from 22 to its stop at 24, so 2 comes back.
    panel.integratedLufs = -20.0f;
    panel.clickApplyTarget();
    ASSERT_EQ (asked.size(), 1u);
    EXPECT_FLOAT_EQ (asked[0], 6.0f);
    EXPECT_FLOAT_EQ (panel.pendingAppliedDb, 2.0f) << "only the 2 dB the trim could move are pending";
    EXPECT_EQ (restarts, 1) << "the measurement restarts, as the button's tip says";

    // A second click before the new measurement: it asks for the rest, the trim cannot give
    // it, and nothing counts twice.
    panel.clickApplyTarget();
    ASSERT_EQ (asked.size(), 2u);
    // 6 less the 2 already pending. The trim is at its stop and returns 0, so pending stays at 2.
    EXPECT_FLOAT_EQ (asked[1], 4.0f);
    EXPECT_FLOAT_EQ (trim, 24.0f);
    EXPECT_FLOAT_EQ (panel.pendingAppliedDb, 2.0f);

    // The restart clears the reading: nothing pending, nothing to apply until a new value.
    panel.integratedLufs = -100.0f;
    panel.paceFrame();
    EXPECT_EQ (panel.pendingAppliedDb, 0.0f);
    EXPECT_FALSE (panel.applyButton.isEnabled());
    // Called directly, this bypasses the disabled state of the button, so the click handler itself
    // has to turn down a missing reading.
    panel.clickApplyTarget();
    EXPECT_EQ (asked.size(), 2u) << "no value, no click";

    // From -17 with room on the trim: 3.0 applied, pending 3.0, on target at the next frame.
    trim = 0.0f;
    panel.integratedLufs = -17.0f;
    panel.clickApplyTarget();
    EXPECT_FLOAT_EQ (asked.back(), 3.0f);
    EXPECT_FLOAT_EQ (panel.pendingAppliedDb, 3.0f);
    // The reading has not moved from -17, but with 3.0 pending it counts as -14, so the frame must
    // include the pending amount when it decides whether the panel is off target.
    panel.paceFrame();
    EXPECT_FALSE (panel.offTarget);
    EXPECT_FALSE (panel.applyButton.isEnabled());
}

TEST (LoudnessPanel, MenuChoicesSetTheTargetAndTheModeAndReportThem)
{
    Panel p;
    auto& panel = p.panel;
    int settings = 0, restarts = 0;
    panel.onSettingsChanged = [&] { ++settings; };
    panel.onResetMeasurement = [&] { ++restarts; };
    // Item ids are offset from the values they set: a target's index is its id less 1, and a
    // measurement mode is its id less 10. Id 9 restarts the measurement.
    panel.chooseMenuItem (5);
    EXPECT_EQ (panel.targetIndex, 4);
    EXPECT_EQ (panel.targetButton.getButtonText(), "-23 LUFS");
    panel.chooseMenuItem (11);
    EXPECT_EQ (panel.measurementMode, 1);
    panel.chooseMenuItem (12);
    EXPECT_EQ (panel.measurementMode, 2);
    EXPECT_EQ (settings, 3);
    panel.chooseMenuItem (9);
    EXPECT_EQ (restarts, 1);
    // JUCE reports 0 for a menu dismissed without a choice. Neither this nor the restart item may
    // report a settings change, so the count stays at 3.
    panel.chooseMenuItem (0);
    EXPECT_EQ (settings, 3);
    // Each value lies outside its range and is clamped to the nearest end: 7 to 1, -2 to 0, 9 to 4
    // and 5 to 2. The button captions must follow the clamped values.
    panel.applySettings (7, -2, 9, 5);
    EXPECT_EQ (panel.truePeakMode, 1);
    EXPECT_EQ (panel.gainReductionMode, 0);
    EXPECT_EQ (panel.targetIndex, 4);
    EXPECT_EQ (panel.measurementMode, 2);
    EXPECT_EQ (panel.truePeakModeButton.getButtonText(), "HOLD");
}

TEST (LoudnessPanel, LayoutPlacesTheTilesLatencyAndLoudnessBlock)
{
    Panel p;
    auto& panel = p.panel;
    panel.resized();
    // 106 x 165: content 90 x 149; latency 34 high at the bottom; tiles 42 high above a 3 px gap;
    // the loudness block above them less 3 px.
    EXPECT_EQ (panel.latencyArea, juce::Rectangle<float> (8, 123, 90, 34));
    // With an 8 px margin the content ends at 157. Latency starts at 157 - 34 = 123, the tiles at
    // 123 - 3 - 42 = 78, and the loudness block runs from 8 to 78 - 3 = 75.
    EXPECT_EQ (panel.truePeakArea, juce::Rectangle<float> (8, 78, 45, 42));
    EXPECT_EQ (panel.totalGrArea, juce::Rectangle<float> (53, 78, 45, 42));
    EXPECT_EQ (panel.loudnessArea, juce::Rectangle<float> (8, 8, 90, 67));
    EXPECT_EQ (panel.getTipKeyAt ({ 10, 80 }), "LUFS.TRUEPEAK");
    // x = 53 is the first column of the right tile (8 + 45), so the shared edge belongs to it and
    // not to the left one.
    EXPECT_EQ (panel.getTipKeyAt ({ 53, 80 }), "LUFS.TOTALGR");
    EXPECT_EQ (panel.getTipKeyAt ({ 50, 150 }), "LUFS.LATENCY");
    EXPECT_EQ (panel.getTipKeyAt ({ 50, 20 }), "LUFS.LOUDNESS");
    EXPECT_EQ (panel.getTipKeyAt ({ 2, 2 }), "");
    // 75 is the lower edge of the loudness block, so the button ends at 73, 2 px inside it.
    EXPECT_EQ (panel.applyButton.getBottom(), 75 - 15 + 13);
}

TEST (LoudnessPanel, AnOverBlinksEveryFrameAndEachReadoutHasItsOwnKey)
{
    Panel p;
    auto& panel = p.panel;
    auto& requests = *new RepaintRequests (panel);
    panel.latencySamples = 100;
    panel.truePeakMaxDb = -3.0f;
    // The first frame takes up the values just set and may repaint for them; the count starts
    // after it.
    panel.paceFrame();
    requests.count = 0;
    for (int k = 0; k < 5; ++k)
        panel.paceFrame();
    EXPECT_EQ (requests.count, 0) << "nothing changed";

    // One more sample of latency and a tenth of a dB less true peak: a sum of the two would not move.
    panel.latencySamples = 101;
    // In tenths of a dB, 100 - 30 and 101 - 31 both make 70.
    panel.truePeakMaxDb = -3.1f;
    panel.paceFrame();
    EXPECT_GT (requests.count, 0);

    panel.truePeakMaxDb = 0.3f;
    // This frame absorbs the change of the text itself. The values then stay put, so the five
    // requests counted below come from the blinking alone.
    panel.paceFrame();
    requests.count = 0;
    for (int k = 0; k < 5; ++k)
        panel.paceFrame();
    EXPECT_EQ (requests.count, 5) << "the over tile repaints every frame while it blinks";
}

TEST (LoudnessPanel, TwoPanelsRepaintExactlyWhenTheirLoudnessTextsChange)
{
    // Two panels stepped in turn through readings whose printed figures differ only in their
    // sign, their last digit or their target: each repaints when its own drawn texts change.
    Panel a, b;
    RepaintRequests* requests[] { new RepaintRequests (a.panel), new RepaintRequests (b.panel) };
    MatchPanel* panels[] { &a.panel, &b.panel };
    juce::String lastTexts[2];
    bool lastOff[2] {};
    for (int i = 0; i < 2; ++i)
    {
        // The fields are written directly, with no setter that could ask for a repaint, so
        // paceFrame has to notice the change by itself.
        panels[i]->targetIndex = 0;
        panels[i]->paceFrame();
        lastTexts[i] = panels[i]->integratedText() + "|" + panels[i]->targetDeltaText();
        lastOff[i] = panels[i]->offTarget;
    }

    // Creeping within a tenth, across a rounding midpoint (-14.25 and -14.75 are exact in binary
    // and print to the even tenth), through zero with its sign, and on and off a target (also a
    // hair from it, where the distance prints as zero).
    const struct { float lufs; int target; } steps[] {
        { -14.0f, 0 },     { -14.0f, 0 },       { -14.01f, 0 },      { -14.04f, 0 },     { -14.0499f, 0 },  { -14.0501f, 0 },
        { -13.96f, 0 },    { -14.06f, 0 },      { -14.2499f, 0 },    { -14.25f, 0 },     { -14.2501f, 0 },  { -14.75f, 0 },
        { -14.7499f, 0 },  { 0.0f, 0 },         { -0.0f, 0 },        { 0.04f, 0 },       { -0.04f, 0 },     { -0.06f, 0 },
        { -100.0f, 0 },    { -95.0f, 0 },       { -30.0f, 0 },       { -30.0f, 1 },      { -30.0f, 2 },     { -30.0f, 2 },
        { -30.01f, 2 },    { -30.0f, 0 },       { -30.0f, 2 },       { -14.0f, 2 },      { -14.02f, 2 },    { -13.98f, 2 },
        { -13.94f, 2 },    { -14.06f, 2 },      { -14.25f, 2 },      { -13.75f, 2 },     { -13.7501f, 2 },  { -16.0f, 3 },
        { -15.96f, 3 },    { -16.04f, 3 },      { -23.0f, 4 },       { -100.0f, 4 },     { -91.0f, 4 },     { -89.0f, 4 },
        { -14.01f, 0 },    { -14.01f, 2 },      { -14.01f, 0 },      { -13.99f, 2 },     { -13.99f, 0 },    { -13.99f, 2 },
    };
    int step = 0;
    for (const auto& s : steps)
        for (int i = 0; i < 2; ++i)
        {
            // The number runs over both panels: halved, it gives the row of the table, and an odd
            // one means the second panel, which reads the row after, wrapping round at the end.
            SCOPED_TRACE (juce::String (step++));
            auto& panel = *panels[i];
            // The other panel reads the neighbouring step, so that both change in turn.
            const auto& mine = steps[(&s - steps + i) % static_cast<long> (std::size (steps))];
            panel.integratedLufs = mine.lufs;
            panel.targetIndex = mine.target;
            requests[i]->count = 0;
            panel.paceFrame();
            const auto texts = panel.integratedText() + "|" + panel.targetDeltaText();
            // Checked in both directions: a change must repaint, and an unchanged frame must not.
            // For example -14.0499 still prints -14.0, while -14.0501 prints -14.1. The off-target
            // state is compared separately because its hysteresis can flip it while the texts stay
            // the same.
            const bool expected = texts != lastTexts[i] || panel.offTarget != lastOff[i];
            EXPECT_EQ (requests[i]->count > 0, expected) << texts << " after " << lastTexts[i];
            lastTexts[i] = texts;
            lastOff[i] = panel.offTarget;
        }
}

TEST (LoudnessPanel, EveryCharacterDrawnHasARealGlyph)
{
    // The missing-glyph shape is what a face draws for a character it lacks.
    auto outline = [] (const juce::Font& font, juce::juce_wchar c)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, juce::String::charToString (c), 0.0f, 0.0f);
        juce::Path path;
        glyphs.createPath (path);
        return path;
    };
    const juce::String texts[] = { noValue, up, down, "+-.0123456789 msmpkdBLUFSLRA", "LATENCY TRUE PEAK TOTAL GR UNITY",
                                   "FFT VIEW IMAGE VIEW TGT RMS K20 K14 K12" };
    for (const auto& font : { sorbel::makeMonoFont (14.0f, true), sorbel::makeMonoFont (9.0f), sorbel::makeUiFont (10.5f) })
    {
        // U+E000 is in Unicode's private use area, which has no standard character, so it serves
        // as a sample of the missing-glyph shape. It is laid out at the same origin as the others,
        // which makes the bounds comparable.
        const auto missing = outline (font, 0xe000).getBounds();
        for (const auto& text : texts)
            for (auto c : text)
            {
                // A space has no outline and would fail the check for empty bounds.
                if (c == ' ')
                    continue;
                const auto bounds = outline (font, c).getBounds();
                EXPECT_FALSE (bounds.isEmpty()) << "U+" << juce::String::toHexString (static_cast<int> (c));
                EXPECT_NE (bounds, missing) << "U+" << juce::String::toHexString (static_cast<int> (c));
            }
    }
}

//==================================================================================================
TEST (UnityButton, OnlyTheFaceTakesClicksAndTheGainReadsWithASign)
{
    MatchButton button;
    // At this width the face starts at x = 48; the gain text to its left takes no clicks.
    button.setSize (102, 24);
    EXPECT_FALSE (button.hitTest (47, 10));
    EXPECT_TRUE (button.hitTest (48, 10));
    EXPECT_EQ (MatchButton::gainText (0.0f), "+0.0 dB");
    EXPECT_EQ (MatchButton::gainText (-1.26f), "-1.3 dB");
    EXPECT_EQ (MatchButton::gainText (2.04f), "+2.0 dB");

    button.setMatchGain (0.04f);
    // The stored value stays at 0.0 and does not creep, so the next move is measured from what is
    // on show.
    EXPECT_EQ (button.matchGainDb, 0.0f) << "moves of 0.05 dB or less are not shown";
    button.setMatchGain (0.2f);
    EXPECT_EQ (button.matchGainDb, 0.2f);

    // The face pulses while on: its paint starts the timer, and stops it once off.
    button.setToggleState (true, juce::dontSendNotification);
    (void) button.createComponentSnapshot (button.getLocalBounds());
    // createComponentSnapshot paints at once and needs no window, so the timer's state can be read
    // straight after it.
    EXPECT_TRUE (button.isPulsing());
    button.setToggleState (false, juce::dontSendNotification);
    (void) button.createComponentSnapshot (button.getLocalBounds());
    EXPECT_FALSE (button.isPulsing());
}

TEST (ViewSwitchButton, TheCaptionOffersTheOtherView)
{
    CorrButton button;
    // The argument is the button's state, and the caption names the view a click leads to, not the
    // one on show.
    EXPECT_EQ (CorrButton::captionFor (false), "IMAGE VIEW");
    EXPECT_EQ (CorrButton::captionFor (true), "FFT VIEW");
    EXPECT_EQ (button.getName(), "image");
    EXPECT_TRUE (button.getClickingTogglesState());
}

TEST (UnityButton, ALeftClickOnTheFaceTogglesAndARightClickOrAClickBesideItDoesNot)
{
    if (! sorbel::test::hasDisplay())
        GTEST_SKIP() << "needs a display";
    juce::Component window;
    window.setSize (102, 24);
    MatchButton button;
    button.setBounds (window.getLocalBounds());
    window.addAndMakeVisible (button);
    // Declared after the window and the button, so it is destroyed before the components it refers
    // to.
    const sorbel::test::DesktopHost host (window);
    sorbel::test::MouseDriver mouse (window);

    mouse.click ({ 20, 12 });
    EXPECT_FALSE (button.getToggleState()) << "the gain text is no button";
    mouse.move ({ 80, 12 });
    // Sends the press with the right button held; the release follows on the next line.
    mouse.send ({ 80, 12 }, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
    mouse.up ({ 80, 12 });
    EXPECT_FALSE (button.getToggleState()) << "a right-click with no handler does nothing";
    mouse.click ({ 80, 12 });
    EXPECT_TRUE (button.getToggleState());
    mouse.click ({ 80, 12 });
    EXPECT_FALSE (button.getToggleState());
}
