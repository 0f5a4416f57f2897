// The settings card in a real window (Xvfb with a window manager), opened from the header's
// settings button of a real editor and driven by synthetic mouse events; and the editor's repaint
// statistics that the diagnostic data prints.

#include "diagnostics/EventLog.h"
#include "diagnostics/FileEventLog.h"
#include "processor/MasteringChainProcessor.h"
#include "ui/editor/MasteringChainEditor.h"
#include "ui/editor/SettingsDialog.h"
#include "ui/editor/SupportReport.h"

#include "support/MessagePump.h"
#include "ui/style/StyleTestSupport.h"
#include "ui/style/UiTestSupport.h"

#include <gtest/gtest.h>

using namespace sorbel;

namespace
{
using sorbel::test::hasDisplay;

// GTEST_SKIP returns from the function it stands in, so this has to be a macro expanded in the
// test body. A helper function would only leave itself, and the test would go on to open a window.
#define SKIP_WITHOUT_DISPLAY() \
    if (! hasDisplay()) GTEST_SKIP() << "needs a display"

using sorbel::test::pumpUntil;

// Owns a processor and a visible editor for one test. The constructor returns with the window up
// and its first messages handled, and the destructor takes everything down in the order the parts
// depend on each other.
struct OpenEditor
{
    OpenEditor()
    {
        // Stored before the editor is created, so that the editor opens at scale 1. The tests
        // compare positions with fixed design units and look for "zoom 1.00" in the diagnostic
        // data.
        processor.getStoredUiSettings().uiZoomScale.store (1.0);
        // createEditor hands over a raw pointer that the caller owns, so it goes straight into the
        // unique_ptr. The cast gives access to the editor's own getters, which the base class does
        // not have.
        editor.reset (dynamic_cast<MasteringChainEditor*> (processor.createEditor()));
        editor->setTopLeftPosition (30, 30);
        editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        editor->setVisible (true);
        // The window and the editor's timers need the message loop to come alive. Without this
        // wait the first synthetic click could arrive before there is anything to receive it.
        sorbel::test::pumpMessagesFor (300);
    }

    ~OpenEditor()
    {
        // The editor refers to the processor, so it goes first. The short pump then delivers what
        // its teardown posted while the processor still exists, and the queue probe is stopped
        // last, before the processor member is destroyed.
        editor.reset();
        sorbel::test::pumpMessagesFor (20);
        processor.stopMainQueueProbe();
    }

    // A point of a component in the editor window's (the peer's) coordinates.
    juce::Point<float> at (juce::Component& c, juce::Point<int> local) const
    {
        // Converts through every parent between the component and the editor, including any
        // scaling transform, so callers can name a point inside a nested button or chip.
        return editor->getLocalPoint (&c, local).toFloat();
    }

    juce::Point<float> centreOf (juce::Component& c) const { return at (c, c.getLocalBounds().getCentre()); }

    MasteringChainProcessor processor;
    std::unique_ptr<MasteringChainEditor> editor;
};

// Goes the whole way a user goes: a click in the header opens the card, the geometry is compared
// with the layout, and clicks on chips must reach the analyser's settings as well as the chips'
// own lit state.
TEST (SettingsDialog, TheEditorsCardHasTheWiredRowsAtTheirPlaces)
{
    SKIP_WITHOUT_DISPLAY();
    OpenEditor open;
    sorbel::test::MouseDriver mouse (*open.editor);

    mouse.click (open.centreOf (open.editor->getHeader().getSettingsButton()));
    // The card need not exist yet when the click returns, so the loop is pumped until it does.
    // This is an ASSERT because the next statement dereferences the pointer.
    ASSERT_TRUE (pumpUntil ([&] { return open.editor->getSettingsDialog() != nullptr; }));
    auto& dialog = *open.editor->getSettingsDialog();
    EXPECT_EQ (dialog.getBounds(), juce::Rectangle<int> (0, 0, 1320, 832));

    // GR READOUT absent, everything else present: 500 x 408, centred.
    const auto card = dialog.getCardBounds();
    // The centre of 1320 x 832 is (660, 416). Half of 500 x 408 taken from it puts the top left
    // corner at (410, 212), and the rows below are measured from that corner or from the centre
    // line at 660.
    EXPECT_EQ (card, juce::Rectangle<int> (660 - 250, 416 - 204, 500, 408));
    EXPECT_EQ (dialog.getChip (SettingsDialog::renderAuto).getBounds(), juce::Rectangle<int> (660 - 122, card.getY() + 244, 56, 22));
    EXPECT_EQ (dialog.getChip (SettingsDialog::renderGpuCpu).getBounds(), juce::Rectangle<int> (660 + 6, card.getY() + 244, 74, 22));
    EXPECT_EQ (dialog.getChip (SettingsDialog::priorityResolution).getY(), card.getY() + 290);
    EXPECT_EQ (dialog.getChip (SettingsDialog::priorityFrameRate).getBounds(), juce::Rectangle<int> (660 - 18, card.getY() + 290, 96, 22));
    // 660 - 122 is the column of the first chip, and 128 further right gives 666, the same left
    // edge as the GPU/CPU chip two rows up.
    EXPECT_EQ (dialog.getChip (SettingsDialog::eqOff).getBounds(), juce::Rectangle<int> (660 - 122 + 128, card.getY() + 320, 56, 22));
    EXPECT_EQ (dialog.getSaveLogButton().getBounds(), juce::Rectangle<int> (card.getX() + 32, card.getY() + 366, 96, 24));
    // 372 + 96 is 468, which leaves 32 to the card's right edge. That mirrors the 32 on the left
    // of the save button.
    EXPECT_EQ (dialog.getManualButton().getBounds(), juce::Rectangle<int> (card.getX() + 372, card.getY() + 366, 96, 24));
    EXPECT_EQ (dialog.getCloseButton().getBounds(), juce::Rectangle<int> (card.getX() + 420, card.getY() + 12, 64, 26));
    // The row that this editor does not wire keeps its chips as components, but hidden. Its
    // absence is also part of why the card is 408 high.
    EXPECT_FALSE (dialog.getChip (SettingsDialog::readoutLarge).isVisible());

    // The chips write what they name and light from the getters.
    mouse.click (open.centreOf (dialog.getChip (SettingsDialog::renderGpuCpu)));
    sorbel::test::pumpMessagesFor (30);
    // The value is read from the analyser, not from the dialog, so a chip that only lit itself
    // without passing the choice on would fail here.
    EXPECT_EQ (open.editor->getAnalyser().engineChoice.load(), 3);
    EXPECT_TRUE (dialog.getChip (SettingsDialog::renderGpuCpu).getToggleState());
    mouse.click (open.centreOf (dialog.getChip (SettingsDialog::renderCpu)));
    sorbel::test::pumpMessagesFor (30);
    EXPECT_EQ (open.editor->getAnalyser().engineChoice.load(), 2);
    EXPECT_TRUE (dialog.getChip (SettingsDialog::renderCpu).getToggleState());
    // Choosing another engine must also put out the chip that was lit before, since the two stand
    // for one setting.
    EXPECT_FALSE (dialog.getChip (SettingsDialog::renderGpuCpu).getToggleState());

    mouse.click (open.centreOf (dialog.getChip (SettingsDialog::priorityFrameRate)));
    sorbel::test::pumpMessagesFor (30);
    EXPECT_EQ (open.editor->getAnalyser().displayPriority.load(), 1);

    // A press on the header where the settings button lies lands on the dimmed area and closes.
    mouse.click (open.centreOf (open.editor->getHeader().getSettingsButton()));
    EXPECT_TRUE (pumpUntil ([&] { return open.editor->getSettingsDialog() == nullptr; }));
}

// Pins the card's hit area to the pixel. The case table holds offsets from the card's top left
// corner and says whether a press there should close the dialog.
TEST (SettingsDialog, PressesJustInsideTheCardKeepItAndOnePixelOutsideCloseIt)
{
    SKIP_WITHOUT_DISPLAY();
    OpenEditor open;
    sorbel::test::MouseDriver mouse (*open.editor);

    // The card's bounds are half open. With a left edge at 410 and a width of 500, the last column
    // inside is 410 + 499 = 909, and 910 is already outside. The same goes for offsets 0 and -1 at
    // the left and top edges.
    const struct { const char* what; int dx, dy; bool closes; } cases[] = {
        { "left edge", 0, 100, false },
        { "one left of it", -1, 100, true },
        { "last column", 499, 100, false },
        { "one right of it", 500, 100, true },
        { "top row", 100, 0, false },
        { "one above it", 100, -1, true },
    };

    for (const auto& c : cases)
    {
        // This call is a toggle: it opens the card only when none is open. Each pass therefore has
        // to end with the card closed, or the next pass would close it here and fail the check
        // below.
        open.editor->openSettingsDialog();
        auto* dialog = open.editor->getSettingsDialog();
        ASSERT_NE (dialog, nullptr);
        // Taken by value, because the dialog may be gone by the time the case is judged.
        const auto card = dialog->getCardBounds();
        bool closed = false;
        // Replaces the handler the dialog had, so it must do the closing itself as well as record
        // it. Calling the toggle while the card is open closes it.
        dialog->onClose = [&closed, &open] { closed = true; open.editor->openSettingsDialog(); };

        // Straight to the dialog: the window's scale rounds design units to pixels.
        const auto point = juce::Point<int> (card.getX() + c.dx, card.getY() + c.dy);
        // The dialog fills the editor from (0, 0), so a point from the card's bounds is already in
        // the dialog's own coordinates. The event is a single click with no modifiers and no drag.
        dialog->mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), point.toFloat(), {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                             dialog, dialog, juce::Time::getCurrentTime(), point.toFloat(), juce::Time::getCurrentTime(), 1, false));
        // Gives a posted close time to arrive, so that the flag is not read too early and a late
        // close cannot spill into the next case.
        sorbel::test::pumpMessagesFor (30);
        EXPECT_EQ (closed, c.closes) << c.what;
        if (! closed)
            open.editor->openSettingsDialog(); // the toggle closes it
        EXPECT_EQ (open.editor->getSettingsDialog(), nullptr) << c.what;
    }
    (void) mouse;
}

// A dialog without an editor or a window is enough here, because the layout depends only on its
// bounds and on which callbacks are set. An empty callback leaves its row out instead of showing a
// dead control.
TEST (SettingsDialog, WithNoCallbacksOnlyTheTitleAndCloseShow)
{
    SettingsDialog dialog ({});
    dialog.setBounds (0, 0, 1320, 832);
    // Centring still applies to the shorter card: 416 - 292 / 2 puts the top at 270, while the
    // width stays at 500. That is 116 less height than the card of a real editor.
    EXPECT_EQ (dialog.getCardBounds(), juce::Rectangle<int> (410, 416 - 146, 500, 292));
    EXPECT_TRUE (dialog.getCloseButton().isVisible());
    EXPECT_FALSE (dialog.getSaveLogButton().isVisible());
    EXPECT_FALSE (dialog.getManualButton().isVisible());
    for (int chip = 0; chip < SettingsDialog::numChips; ++chip)
        EXPECT_FALSE (dialog.getChip (static_cast<SettingsDialog::Chip> (chip)).isVisible()) << chip;

    int closes = 0;
    dialog.onClose = [&closes] { ++closes; };
    dialog.getCloseButton().triggerClick();
    // triggerClick posts the click instead of running it, so the count means nothing until the
    // loop has turned. Exactly 1 also rules out a close that is reported twice.
    sorbel::test::pumpMessages (50);
    EXPECT_EQ (closes, 1) << "posted, never synchronous";
}

// The repaint count is the evidence in both directions. It must reach 1 for the first text, hold
// there while the text stays the same, and reach 2 soon after the text changes.
TEST (SettingsDialog, TheStatusLineFollowsWithinATimerTickAndAnUnchangedTextCostsNoRepaint)
{
    juce::String status = "CPU";
    SettingsDialog::Callbacks callbacks;
    callbacks.setEngineChoice = [] (int) {};
    // Captures the string by reference, so assigning to it later changes what the dialog reads at
    // its next poll, with no call into the dialog.
    callbacks.getEngineStatus = [&status] { return status; };
    SettingsDialog dialog (callbacks);
    dialog.setBounds (0, 0, 1320, 832);

    ASSERT_TRUE (pumpUntil ([&] { return dialog.getStatusRepaintCount() == 1; }));
    // 600 ms is longer than the 400 ms allowed for a change further down, so at least one poll of
    // the unchanged text falls inside this wait.
    sorbel::test::pumpMessagesFor (600);
    EXPECT_EQ (dialog.getStatusRepaintCount(), 1);
    status = "CPU (worker)";
    // The clock starts only after the text has changed, so the limit measures the delay of the
    // dialog's polling alone.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (pumpUntil ([&] { return dialog.getStatusRepaintCount() == 2; }));
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 400.0);
}

// One dialog goes through a cancel, a successful save, a failed and a successful manual, and two
// failed saves. The order matters, because each step also checks what the earlier message turns
// into.
TEST (SettingsDialog, SaveLogWritesTheChosenFileAndManualFailuresShowUntilReplaced)
{
    // createTempFile only finds an unused name. The folder itself is made by the next call.
    const auto folder = juce::File::createTempFile ("sorbel-save-log");
    folder.createDirectory();

    int reports = 0;
    bool leftFullScreen = false;
    juce::String manualFailure = "Manual not found in /x - reinstall with Documents";
    bool manualOpens = false;
    SettingsDialog::Callbacks callbacks;
    callbacks.makeSupportReport = [&reports] { ++reports; return juce::String ("report\nline two\n"); };
    // Follows the contract of the real callback: on failure it fills in the message and returns
    // false, on success it returns true and leaves the message as it was.
    callbacks.openManual = [&] (juce::String& message) { if (! manualOpens) message = manualFailure; return manualOpens; };
    callbacks.leaveFullScreen = [&leftFullScreen] { leftFullScreen = true; };
    SettingsDialog dialog (callbacks);
    dialog.setBounds (0, 0, 1320, 832);

    juce::File offered;
    juce::File answer;
    // Stands in for the native file dialog. It records the file the dialog offers and answers at
    // once with whatever the test has put in the answer variable, where a default File means the
    // user cancelled.
    dialog.setSaveChooser ([&] (const juce::File& defaultFile, std::function<void (const juce::File&)> done)
    {
        offered = defaultFile;
        done (answer);
    });

    // Cancelled: nothing written, nothing built, the message unchanged.
    dialog.getSaveLogButton().triggerClick();
    sorbel::test::pumpMessages (20);
    EXPECT_TRUE (leftFullScreen) << "full screen is left before the file dialog opens";
    EXPECT_TRUE (offered.getFileName().startsWith ("SORBEL_log_"));
    EXPECT_TRUE (offered.getParentDirectory().isDirectory()) << "the test's home has no desktop folder: a folder that exists is offered";
    EXPECT_EQ (reports, 0);
    EXPECT_TRUE (dialog.getMessage().isEmpty());

    answer = folder.getChildFile ("support.txt");
    dialog.getSaveLogButton().triggerClick();
    sorbel::test::pumpMessages (20);
    // The count goes from 0 to 1 only now, so the report is built after a file has been chosen and
    // not when the button is pressed.
    EXPECT_EQ (reports, 1);
    // The callback's text has plain line feeds, and the saved file has CR LF at each line end.
    EXPECT_EQ (answer.loadFileAsString(), "report\r\nline two\r\n");
    // The message names the file without its folder.
    EXPECT_EQ (dialog.getMessage(), "Log saved: support.txt");

    dialog.getManualButton().triggerClick();
    sorbel::test::pumpMessages (20);
    EXPECT_EQ (dialog.getMessage(), manualFailure);
    manualOpens = true;
    dialog.getManualButton().triggerClick();
    sorbel::test::pumpMessages (20);
    EXPECT_EQ (dialog.getMessage(), manualFailure) << "a successful MANUAL leaves the message";

    // A failure says what failed.
    ASSERT_TRUE (folder.getChildFile ("taken.txt").createDirectory());
    const struct { const char* what; juce::File chosen; const char* message; } failures[] = {
        { "a missing folder", folder.getChildFile ("missing folder").getChildFile ("support.txt"), "Log save FAILED (no such folder)" },
        { "a folder by the file's name", folder.getChildFile ("taken.txt"), "Log save FAILED (a folder has that name)" },
    };
    // Both messages differ from each other and from the text left by the manual, so each pass
    // proves that the new failure replaced the previous message.
    for (const auto& f : failures)
    {
        answer = f.chosen;
        dialog.getSaveLogButton().triggerClick();
        sorbel::test::pumpMessages (20);
        EXPECT_EQ (dialog.getMessage(), f.message) << f.what;
    }
    folder.deleteRecursively();
}

// Keeps the chooser's completion function beyond the dialog's life, as happens when the card
// closes while a native file dialog is still open. The variables it may touch are declared outside
// the inner scope for that reason.
TEST (SettingsDialog, AChooserAnswerAfterTheCardClosedDoesNothing)
{
    std::function<void (const juce::File&)> pending;
    int reports = 0;
    {
        SettingsDialog::Callbacks callbacks;
        callbacks.makeSupportReport = [&reports] { ++reports; return juce::String ("x"); };
        SettingsDialog dialog (callbacks);
        // The completion function is stored and not called, so the save is still waiting when the
        // scope ends and the dialog is destroyed.
        dialog.setSaveChooser ([&pending] (const juce::File&, std::function<void (const juce::File&)> done) { pending = std::move (done); });
        dialog.getSaveLogButton().triggerClick();
        sorbel::test::pumpMessages (20);
    }
    // Proves that the chooser was reached. Calling an empty function would throw and hide the
    // point of the test.
    ASSERT_TRUE (pending != nullptr);
    // A completion function that still used the destroyed dialog would go wrong here. The count
    // staying at 0 shows that no report was asked for either.
    pending (juce::File::createTempFile ("late.txt"));
    EXPECT_EQ (reports, 0);
}

TEST (SettingsDialog, TheDiagnosticDataOfALiveEditorHasEverySectionInOrder)
{
    SKIP_WITHOUT_DISPLAY();
    OpenEditor open;
    // The queue probe is the stalls' own writer: a slow build (a sanitizer's) can stall the
    // message thread while the editor opens, and the probe would then end or add a stall of its
    // own over the one planted here.
    open.processor.stopMainQueueProbe();
    // One planted stall that has not ended: a count of 1 with a record in slot 0, where a negative
    // duration marks it as ongoing. It has to come out as "#1  ongoing" in the stall section
    // below.
    open.processor.getDiagnostics().stallCount.store (1);
    open.processor.getDiagnostics().stallRing[0].durationMs = -1.0;
    open.processor.getDiagnostics().stallRing[0].startTimeMs = juce::Time::currentTimeMillis();
    appendEventLog ("a line of the event log");
    sorbel::test::pumpMessagesFor (200);

    const auto data = sorbel::buildDiagnosticData (*open.editor);
    // Most pieces begin with a line feed to tie them to the start of a line. The first line of a
    // section has none, because the heading before it already used up that line feed, as with
    // "Format" after the audio heading.
    const char* const inOrder[] = {
        "=== SORBEL DIAGNOSTIC DATA ===", "\nGenerated      : ", "\nBuild          : ", "\nBinary         : ",
        "\nEngines        : comp 1  sat 1  eq 1  de 1  wide 1  lim 1", "\nHost           : ", "\nOS             : ",
        "\nCPU            : ", "\nEditor         : ", "\nDisplay 0      : ", "\n\n--- Audio ---\n", "Format         : SR ",
        "\nProcess time   : worst ", "\nDelivery lag   : ", "\nEQ helper      : ", "\nOutput overs   : ", "\nTransport      : ",
        "\n\n--- User interface ---\n", "Repaint        : ", "\nBackdrop cache : 0 rebuilds / ", "\nGauges         : ",
        "\nLast clip      : ", "\nRepainted components (top 12, share of paints):\n", "\nTouched        : fft ",
        "\nSession save   : ", "\n  worst breakdown: tree ", "\nMain-queue lag : worst ", "\nUI tick gap    : worst ",
        "\nStalls over 2 s: 1\n   #1  ongoing  at ", "\nEditor close   : worst ", "\n  GPU hand-off : worst ",
        "\n  GPU detach   : worst ", "\nEditor build   : worst ", "\n\n\n--- Analyser ---\n", "\n--- Events (most recent last) ---\n",
        " a line of the event log\n", "=== END OF DATA ===\n",
    };

    int from = 0;
    for (const auto* piece : inOrder)
    {
        // The search starts where the previous piece ended, so a piece that exists but stands too
        // early counts as missing, which is how the order is checked.
        const auto at = data.indexOf (from, piece);
        EXPECT_GE (at, 0) << "missing or out of order: " << piece;
        // After a miss the position stays where it was, so the remaining pieces are still looked
        // for and one absent line gives one failure.
        if (at >= 0)
            from = at + juce::String (piece).length();
    }
    EXPECT_TRUE (data.endsWith ("=== END OF DATA ===\n"));
    EXPECT_FALSE (data.contains ("Click targets")) << "no clicks recorded";
    // The file-event log is the process's: tests that ran before in this process may have left
    // lines in it. The section follows the log as it stands, and is left out only while it is empty.
    const auto fileEventSection = [] (const juce::StringArray& lines)
    {
        juce::String section ("\n--- File events (most recent last) ---\n");
        for (const auto& line : lines)
            section << "  " << line << "\n";
        return section;
    };
    // Decides which of two outcomes is right: no section at all for an empty log, or each logged
    // line, indented by two spaces and directly followed by the events heading.
    const auto fileEvents = getFileEventLog().getLines();
    if (fileEvents.isEmpty())
        EXPECT_FALSE (data.contains ("--- File events")) << "no file events";
    else
        EXPECT_TRUE (data.contains (fileEventSection (fileEvents) + "\n--- Events (most recent last) ---\n")) << "the process's file events";
    // A failed load of this test's own shows, last.
    logFileEvent ("preset load FAILED", juce::File::getCurrentWorkingDirectory().getChildFile ("Missing.sorbelpreset"), "not found");
    const auto withEvent = sorbel::buildDiagnosticData (*open.editor);
    const auto nowLogged = getFileEventLog().getLines();
    // The next line indexes size() - 1, which needs at least one entry.
    ASSERT_FALSE (nowLogged.isEmpty());
    // The file does not exist, so the entry says exists=n with 0 bytes. It carries the file's name
    // and not the working directory it was looked for in.
    EXPECT_TRUE (nowLogged[nowLogged.size() - 1].contains ("  preset load FAILED  name=\"Missing.sorbelpreset\"  exists=n  bytes=0  not found"));
    EXPECT_TRUE (withEvent.contains (fileEventSection (nowLogged) + "\n--- Events (most recent last) ---\n"));
    EXPECT_TRUE (data.contains ("\nEditor         : " + juce::String (open.editor->getWidth()) + "x" + juce::String (open.editor->getHeight()) + "  zoom 1.00  skin "));

    // The readable report of the same editor.
    const auto report = sorbel::buildSupportReport (sorbel::gatherSupportReportInputs (*open.editor));
    EXPECT_TRUE (report.contains ("\nProduct    : SORBEL 1.0.7 ("));
    // Holds only on a display of 1920 x 1080, so the virtual screen the tests run on has to have
    // that size.
    EXPECT_TRUE (report.contains ("\nDisplay    : 1920x1080, window "));
}

TEST (SettingsDialog, TheCardInEverySkin)
{
    SKIP_WITHOUT_DISPLAY();
    OpenEditor open;
    auto& content = open.editor->getContent();
    // The undimmed picture has to be taken before the card opens. At scale 1 the image's pixels
    // match the card's units, so the card's bounds can be used as pixel positions below.
    const auto before = content.createComponentSnapshot (content.getLocalBounds(), true, 1.0f);
    open.editor->openSettingsDialog();
    const auto card = open.editor->getSettingsDialog()->getCardBounds();

    for (int skin = 0; skin < 6; ++skin)
    {
        open.editor->applySkin (skin, true);
        sorbel::test::pumpMessagesFor (60);
        const auto image = content.createComponentSnapshot (content.getLocalBounds(), true, 1.0f);
        sorbel::test::writePng (image, "settings-card-skin-" + juce::String (skin) + ".png");

        // The card's own colour (not mapped by the skin) inside it, between the rows.
        EXPECT_EQ (image.getPixelAt (card.getX() + 12, card.getY() + 200).getARGB(), 0xff1a1d24u) << skin;
        // Outside it the editor shows dimmed by black at 0x9e.
        if (skin == 0)
        {
            // 0x9e is 158, so 1 - 158 / 255 leaves about 0.38 of the colour: a channel of 100
            // should become about 38. The tolerance of 2 absorbs rounding. The point (20, 500)
            // lies well left of the card, which starts at 410.
            const auto under = before.getPixelAt (20, 500), dimmed = image.getPixelAt (20, 500);
            EXPECT_NEAR (dimmed.getRed(), under.getRed() * (1.0 - 0x9e / 255.0), 2.0);
            EXPECT_NEAR (dimmed.getGreen(), under.getGreen() * (1.0 - 0x9e / 255.0), 2.0);
        }
    }
    open.editor->applySkin (5, true);
}

//==================================================================================================
TEST (RepaintStatistics, RegionsChildrenTilesAndTheCountingSecond)
{
    juce::Component content, left, right;
    content.setBounds (0, 0, 1320, 832);
    left.setBounds (0, 42, 74, 790);
    right.setBounds (1246, 42, 74, 790);
    content.addAndMakeVisible (left);
    content.addAndMakeVisible (right);

    // Three areas are filled in here. The second of the four region counters therefore stays 0 in
    // this test, even for a paint over the whole image.
    RepaintStatistics::Areas areas;
    areas.analyser = { 80, 50, 700, 300 };
    areas.loudness = { 900, 50, 300, 200 };
    areas.units = { { 80, 400, 300, 400 }, { 400, 400, 300, 400 } };

    RepaintStatistics stats;
    juce::Image image (juce::Image::RGB, 1320, 832, false);

    // A paint wholly in the right meter column: no region, only the right child.
    {
        juce::Graphics g (image);
        // The clip covers x 1250 to 1289 and y 100 to 139. That is inside the right child, which
        // starts at 1246, and outside each area set above.
        g.reduceClipRegion (1250, 100, 40, 40);
        stats.notePaintStart (1000.0, g, content, areas);
        // The first number ends the paint on the clock that started it, here 4 ms later. The
        // second belongs to a separate clock that drives the paints per second.
        stats.notePaintEnd (1004.0, 50000);
    }
    EXPECT_EQ (stats.regionPaints, (std::array<int, 4> { 0, 0, 0, 0 }));
    EXPECT_EQ (stats.childPaints, (std::vector<int> { 0, 1 }));
    EXPECT_EQ (stats.paintSampleCounter, 1);
    EXPECT_EQ (stats.lastClipBounds, juce::Rectangle<int> (1250, 100, 40, 40));
    // 42 x 26 tiles of 32 (the last ones narrower); the clip touches 4 of them (1248..1279, 1280..1311 by 96..127, 128..159).
    EXPECT_NEAR (stats.touchedTileShare, 0.1 * (4 * 100.0 / (42 * 26)), 1e-9);
    // The averages move a tenth of the way to each new sample. Starting from 0, a clip of 1600 out
    // of 1098240 pixels, or about 0.146 %, gives about 0.0146, and the 4 ms paint gives 0.4.
    EXPECT_NEAR (stats.clipAreaShare, 0.1 * (40.0 * 40.0 * 100.0 / (1320.0 * 832.0)), 1e-9);
    EXPECT_DOUBLE_EQ (stats.paintTimeAvgMs, 0.4);
    EXPECT_DOUBLE_EQ (stats.paintsPerSecond, 0.0) << "the first paint only starts the counting second";

    // A paint over two unit panels counts the units once; the analyser and loudness too.
    {
        juce::Graphics g (image);
        stats.notePaintStart (2000.0, g, content, areas);
        stats.notePaintEnd (2010.0, 50500);
    }
    // The full clip overlaps both unit panels, yet their counter goes up by one: it counts paints,
    // not panels.
    EXPECT_EQ (stats.regionPaints, (std::array<int, 4> { 1, 0, 1, 1 }));
    EXPECT_EQ (stats.childPaints, (std::vector<int> { 1, 2 }));
    EXPECT_DOUBLE_EQ (stats.paintTimeWorstMs, 10.0);
    EXPECT_EQ (stats.lastClipBounds, juce::Rectangle<int> (1250, 100, 40, 40)) << "only every 16th paint is sampled";

    {
        juce::Graphics g (image);
        stats.notePaintStart (3000.0, g, content, areas);
        stats.notePaintEnd (3001.0, 51250);
    }
    // The counting second began at 50000. At 50500 it was not over, so no rate was set. At 51250
    // it is, and the 3 paints over the real 1250 ms give 2.4, not 3.
    EXPECT_DOUBLE_EQ (stats.paintsPerSecond, 3 * 1000.0 / 1250.0);
}
} // namespace
