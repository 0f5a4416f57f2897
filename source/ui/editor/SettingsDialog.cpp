/*
 * Lays out and paints the settings card and passes each choice on through the callbacks. The
 * constructor wires only the controls whose callbacks exist, resized gives bounds to the rows in
 * use, and paint reads those bounds to decide which captions to draw. After a chip's action runs,
 * the lit states are read back from the getters, so the card keeps no copy of the settings. A
 * timer watches the engine status text and repaints when it changes. Saving the log runs through
 * an asynchronous file choice whose answer is guarded by the alive flag.
 */
#include "ui/editor/SettingsDialog.h"

#include "ui/editor/DiagnosticLogFile.h"
#include "ui/editor/LogoText.h"
#include "ui/style/Fonts.h"
#include "ui/style/ThemeColours.h"

namespace sorbel
{
namespace
{
constexpr int cardWidth = 500;
constexpr int statusIntervalMs = 250;

const juce::Colour ink (0xfff3f3f2);

// Shrinks by half a pixel on each side so a border stroke lies along the inside of the edge: a
// width of 10 becomes 9, starting at 0.5. The clamp keeps an empty rectangle from getting a
// negative size.
juce::Rectangle<float> insetHalf (juce::Rectangle<int> r)
{
    return { r.getX() + 0.5f, r.getY() + 0.5f, juce::jmax (0.0f, r.getWidth() - 1.0f), juce::jmax (0.0f, r.getHeight() - 1.0f) };
}
} // namespace

//==================================================================================================
EngineChip::EngineChip (const juce::String& label)
    : juce::Button (label)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void EngineChip::paintButton (juce::Graphics& g, bool over, bool down)
{
    // The plate's alpha shows hovering: 0.45 gives 115 of 255 at rest, 0.85 gives 217 under the
    // mouse.
    auto base = sorbel::themePlateColour().withAlpha (static_cast<juce::uint8> (juce::roundToInt ((over ? 0.85 : 0.45) * 255.0)));
    // Pressing darkens the three colour channels by about a tenth (100 becomes 89) and leaves the
    // alpha as hovering set it.
    if (down)
        base = juce::Colour (static_cast<juce::uint8> (base.getRed() * 0.89285713), static_cast<juce::uint8> (base.getGreen() * 0.89285713),
                             static_cast<juce::uint8> (base.getBlue() * 0.89285713), base.getAlpha());

    const auto w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());
    g.setColour (base);
    g.fillRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f), 3.0f);

    // This local hides the file's fixed ink, so chip text follows the theme.
    const auto ink = sorbel::themeTextColour();
    if (getToggleState())
    {
        g.setColour (sorbel::mapThemeColour (juce::Colour (0xffced0d3)));
        g.drawRoundedRectangle (1.1f, 1.1f, juce::jmax (0.0f, w - 2.2f), juce::jmax (0.0f, h - 2.2f), 3.0f, 1.0f);
        g.setColour (ink.withAlpha (0.95f));
    }
    else
    {
        g.setColour (ink.withAlpha (over ? 0.9f : 0.65f));
    }

    g.setFont (sorbel::makeUiFont (10.5f, true));
    g.drawFittedText (getButtonText(), getLocalBounds(), juce::Justification::centred, 1, 0.8f);
}

//==================================================================================================
SettingsDialog::SettingsDialog (Callbacks callbacksToUse)
    : callbacks (std::move (callbacksToUse))
{
    // The texts are matched to the Chip enum by position, so both lists must change together. All
    // chips are created, even for rows that are not shown, because getChip dereferences its entry
    // unchecked; chips that are never added stay invisible with empty bounds.
    static constexpr const char* chipTexts[numChips] = { "AUTO", "GPU", "GPU+CPU", "CPU", "RESOLUTION", "FRAME RATE",
                                                         "LARGE", "STANDARD", "AUTO", "ON", "OFF" };
    for (size_t i = 0; i < chips.size(); ++i)
        chips[i] = std::make_unique<EngineChip> (chipTexts[i]);

    const auto addChip = [this] (Chip chip, std::function<void()> action)
    {
        auto& button = getChip (chip);
        // The refresh comes after the action so that the getters answer with the new state. If the
        // setting did not take, the previous chip lights again.
        button.onClick = [this, action = std::move (action)]
        {
            action();
            refreshLitChips();
            repaint();
        };
        addAndMakeVisible (button);
    };

    if (callbacks.setEngineChoice)
    {
        // The numbers are the callback's values, not positions in the row: GPU+CPU is 3 and CPU is
        // 2. refreshLitChips compares against the same numbers.
        const std::pair<Chip, int> render[] = { { renderAuto, 0 }, { renderGpu, 1 }, { renderGpuCpu, 3 }, { renderCpu, 2 } };
        for (const auto& [chip, choice] : render)
            addChip (chip, [this, choice = choice] { callbacks.setEngineChoice (choice); });

        // These chips are added with the engine row, but resized gives them bounds only when
        // setDisplayPriority exists; without it they stay zero-sized and paint leaves out their
        // caption.
        const std::pair<Chip, int> priority[] = { { priorityResolution, 0 }, { priorityFrameRate, 1 } };
        for (const auto& [chip, value] : priority)
            addChip (chip, [this, value = value] { if (callbacks.setDisplayPriority) callbacks.setDisplayPriority (value); });
    }

    if (callbacks.makeSupportReport)
    {
        saveLogButton.onClick = [this] { saveDiagnosticLog(); };
        addAndMakeVisible (saveLogButton);
    }

    if (callbacks.openManual)
    {
        manualButton.onClick = [this]
        {
            // Starting from the current message means that a failure which reports no reason
            // leaves the text on the card as it was.
            juce::String failure = message;
            if (! callbacks.openManual (failure))
            {
                message = failure;
                repaint();
            }
        };
        addAndMakeVisible (manualButton);
    }

    if (callbacks.setGrReadoutLarge)
    {
        addChip (readoutLarge, [this] { callbacks.setGrReadoutLarge (true); });
        addChip (readoutStandard, [this] { callbacks.setGrReadoutLarge (false); });
    }

    if (callbacks.setEqThreadMode)
    {
        const std::pair<Chip, int> modes[] = { { eqAuto, 0 }, { eqOn, 1 }, { eqOff, 2 } };
        for (const auto& [chip, mode] : modes)
            addChip (chip, [this, mode = mode] { callbacks.setEqThreadMode (mode); });
    }

    closeButton.onClick = [this] { postClose(); };
    addAndMakeVisible (closeButton);

    refreshLitChips();
    startTimer (statusIntervalMs);
}

// Clearing the flag turns a file choice that arrives from now on into a no-op.
SettingsDialog::~SettingsDialog()
{
    *alive = false;
    stopTimer();
}

// Closing is posted rather than called, so the owner may delete the dialog in onClose without
// destroying a button still inside its click handler. The posted call holds its own copy of
// onClose and does not touch the dialog.
void SettingsDialog::postClose()
{
    if (onClose)
        juce::MessageManager::callAsync (onClose);
}

// Lights the chip that matches each getter's value; a value with no chip leaves its row dark. A
// missing getter falls back to AUTO, RESOLUTION or LARGE. Notifications are off because this only
// mirrors state and must not count as a choice.
void SettingsDialog::refreshLitChips()
{
    const auto read = [] (const std::function<int()>& getter, int fallback) { return getter ? getter() : fallback; };

    const auto engine = read (callbacks.getEngineChoice, 0);
    getChip (renderAuto).setToggleState (engine == 0, juce::dontSendNotification);
    getChip (renderGpu).setToggleState (engine == 1, juce::dontSendNotification);
    getChip (renderGpuCpu).setToggleState (engine == 3, juce::dontSendNotification);
    getChip (renderCpu).setToggleState (engine == 2, juce::dontSendNotification);

    const auto priority = read (callbacks.getDisplayPriority, 0);
    getChip (priorityResolution).setToggleState (priority == 0, juce::dontSendNotification);
    getChip (priorityFrameRate).setToggleState (priority == 1, juce::dontSendNotification);

    const auto large = read (callbacks.getGrReadoutLarge, 1);
    getChip (readoutLarge).setToggleState (large != 0, juce::dontSendNotification);
    getChip (readoutStandard).setToggleState (large == 0, juce::dontSendNotification);

    const auto eq = read (callbacks.getEqThreadMode, 0);
    getChip (eqAuto).setToggleState (eq == 0, juce::dontSendNotification);
    getChip (eqOn).setToggleState (eq == 1, juce::dontSendNotification);
    getChip (eqOff).setToggleState (eq == 2, juce::dontSendNotification);
}

void SettingsDialog::resized()
{
    const auto w = getWidth(), h = getHeight();
    const auto cx = w / 2;

    // The two optional rows account for 66 px of the height: 36 for EQ THREADS and 30 for GR
    // READOUT. With both and the render rows the card is 438 high, without either 372.
    auto extra = 66;
    if (! callbacks.setEqThreadMode)
        extra -= 36;
    if (! callbacks.setGrReadoutLarge)
        extra -= 30;

    const auto height = extra + (hasRenderRows() ? 372 : 292);
    card = { cx - cardWidth / 2, h / 2 - height / 2, cardWidth, height };

    closeButton.setBounds (card.getX() + 420, card.getY() + 12, 64, 26);

    // Stopping here leaves every control but CLOSE with empty bounds.
    if (! hasRenderRows())
        return;

    // g is the running top and rest the height still to hand out. With all rows, e is 374, so g
    // starts 234 below the card's top and rest is 140. Each row takes its gap and chip height from
    // rest with jmin, so a row that runs out of space shrinks instead of going negative.
    const auto e = 80 + extra + 228;
    auto g = card.getY() + juce::jmin (e, 234);
    auto rest = juce::jmax (e - 234, 0);
    const auto left = cx - 122;

    if (callbacks.setEngineChoice)
    {
        const auto y = card.getY() + 244;
        const auto rowHeight = e < 234 ? e - 212 : 22;
        getChip (renderAuto).setBounds (cx - 122, y, 56, rowHeight);
        getChip (renderGpu).setBounds (cx - 58, y, 56, rowHeight);
        getChip (renderGpuCpu).setBounds (cx + 6, y, 74, rowHeight);
        getChip (renderCpu).setBounds (cx + 88, y, 56, rowHeight);

        if (callbacks.setDisplayPriority)
        {
            const auto a = juce::jmin (rest, 24);
            const auto b = juce::jmin (rest - a, 22);
            // With all rows the chips land 290 below the card's top, while g moves on only to 280.
            // It trails the chips' lower edge (312) by 32, which the readout branch below adds
            // back.
            getChip (priorityResolution).setBounds (left, g + a + 32, 96, b);
            getChip (priorityFrameRate).setBounds (cx - 18, g + a + 32, 96, b);
            g += a + b;
            rest -= a + b;
        }
    }

    if (callbacks.setGrReadoutLarge)
    {
        const auto a = juce::jmin (rest, 8);
        // Adds the 32 that g trails by and a gap of 8: 280 becomes 320, the top of these chips.
        g += a + 32;
        const auto b = juce::jmin (rest - a, 22);
        getChip (readoutLarge).setBounds (left, g, 96, b);
        getChip (readoutStandard).setBounds (cx - 18, g, 96, b);
        g += b;
        rest -= a + b;
    }
    else
    {
        // Without the readout row the 32 must still be made up, because the EQ row below uses g
        // directly.
        g += 32;
    }

    if (callbacks.setEqThreadMode)
    {
        // With all rows g is 342 here, so the chips span 350 to 372 and leave room for the status
        // line above the bottom buttons, which start at 396.
        const auto top = juce::jmin (rest, 8);
        const auto chipHeight = juce::jmin (rest - top, 22);
        getChip (eqAuto).setBounds (left, g + top, 56, chipHeight);
        getChip (eqOn).setBounds (left + 64, g + top, 56, chipHeight);
        getChip (eqOff).setBounds (left + 128, g + top, 56, chipHeight);
    }

    if (callbacks.makeSupportReport)
        saveLogButton.setBounds (card.getX() + 32, card.getBottom() - 42, 96, 24);
    if (callbacks.openManual)
        manualButton.setBounds (card.getX() + 372, card.getBottom() - 42, 96, 24);
}

void SettingsDialog::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (static_cast<juce::uint8> (0x9e)));

    g.setColour (juce::Colour (0xff1a1d24));
    g.fillRoundedRectangle (card.toFloat(), 9.0f);
    g.setColour (juce::Colour (0x38f3f3f2));
    g.drawRoundedRectangle (insetHalf (card), 9.0f, 1.2f);

    // The product name, letter-spaced glyph by glyph.
    const auto titleFont = sorbel::makeLogoFont (19.0f);
    // The title is centred in a band at most 30 high, 26 below the card's top; adding 0.3 of the
    // font height turns the band's centre into a baseline.
    const auto t = juce::jmin (juce::jmax (card.getHeight() - 52, 0), 30);
    const auto baseline = juce::roundToInt (card.getY() + t / 2 + 26 + 0.3 * titleFont.getHeight());
    g.setFont (titleFont);
    g.setColour (sorbel::mapThemeColour (juce::Colour (0xffb71d16)));
    auto x = static_cast<float> (card.getX() + 36);
    for (const auto c : juce::String ("SORBEL"))
    {
        const auto glyph = juce::String::charToString (c);
        g.drawSingleLineText (glyph, juce::roundToInt (x), baseline);
        // x stays fractional and only the drawn position is rounded, so rounding errors do not add
        // up across the letters.
        x += titleFont.getStringWidthFloat (glyph) + 0.17f * titleFont.getHeight();
    }

    if (! hasRenderRows())
        return;

    const auto& autoChip = getChip (renderAuto);
    // s is the top of the engine row and anchors the rule, the first caption and the engine
    // status. Without that row it is taken 52 above SAVE LOG.
    const auto s = ! autoChip.getBounds().isEmpty() ? autoChip.getY() : saveLogButton.getY() - 52;

    g.setColour (ink.withAlpha (0.14f));
    g.fillRect (card.getX() + 32, s - 18, card.getWidth() - 64, 1);

    g.setColour (ink.withAlpha (0.8f));
    g.setFont (sorbel::makeUiFont (11.0f, true));
    const auto caption = [&] (const char* text, int y) { g.drawText (text, card.getX() + 32, y, 90, 22, juce::Justification::centredLeft, false); };
    caption ("FFT RENDER", s);
    // Empty bounds mean that resized did not place the row, so a caption appears only beside chips
    // that are there.
    if (! getChip (priorityResolution).getBounds().isEmpty())
        caption ("PRIORITY", getChip (priorityResolution).getY());
    if (! getChip (readoutLarge).getBounds().isEmpty())
        caption ("GR READOUT", getChip (readoutLarge).getY());
    if (! getChip (eqAuto).getBounds().isEmpty())
        caption ("EQ THREADS", getChip (eqAuto).getY());

    g.setColour (ink.withAlpha (0.62f));
    g.setFont (sorbel::makeMonoFont (10.5f));
    if (callbacks.setEqThreadMode)
    {
        const auto& chip = getChip (eqAuto);
        // This status is asked for at paint time and the timer does not watch it, so a change
        // shows with the next repaint.
        const auto status = callbacks.getEqThreadStatus ? callbacks.getEqThreadStatus() : juce::String();
        g.drawText ("ACTIVE: " + status + " - if the audio drops out, try ON or OFF", card.getX() + 32, chip.getBottom() + 4,
                    card.getWidth() - 64, 14, juce::Justification::centredLeft, false);
    }
    if (callbacks.getEngineStatus)
        g.drawText ("ACTIVE: " + callbacks.getEngineStatus(), card.getX() + 32, s + 26, card.getWidth() - 64, 14,
                    juce::Justification::centredLeft, false);

    if (message.isNotEmpty())
    {
        g.setFont (sorbel::makeMonoFont (10.0f));
        const auto from = saveLogButton.getRight() + 10;
        // The message gets the space between the two buttons, 224 px wide, or runs on to the
        // card's margin when MANUAL was never made visible.
        const auto to = manualButton.isVisible() ? manualButton.getX() - 10 : card.getRight() - 32;
        g.drawText (message, from, saveLogButton.getY(), to - from, saveLogButton.getHeight(), juce::Justification::centredLeft, false);
    }
}

// Child buttons take their own clicks, so only presses on the card's bare surface or the dimmed
// area arrive here; the latter close the dialog.
void SettingsDialog::mouseDown (const juce::MouseEvent& e)
{
    if (! card.contains (e.getPosition()))
        postClose();
}

void SettingsDialog::timerCallback()
{
    if (! callbacks.getEngineStatus)
        return;

    const auto status = callbacks.getEngineStatus();
    // Comparing the text first avoids a full repaint on each of the four ticks a second. The
    // remembered text starts empty, so the first status that is not empty repaints once.
    if (status != lastEngineStatus)
    {
        lastEngineStatus = status;
        ++statusRepaints;
        repaint();
    }
}

//==================================================================================================
void SettingsDialog::saveDiagnosticLog()
{
    if (! callbacks.makeSupportReport)
        return;

    const auto defaultFile = sorbel::defaultDiagnosticLogFile (juce::Time::getCurrentTime());

    if (callbacks.leaveFullScreen)
        callbacks.leaveFullScreen();

    // The chooser's answer may come after the card closed: it then does nothing.
    std::weak_ptr<bool> stillOpen = alive;
    auto done = [this, stillOpen] (const juce::File& chosen)
    {
        // The weak pointer fails once the dialog is gone, and the flag covers the time during its
        // destruction; this is used only after both checks.
        if (const auto open = stillOpen.lock(); open != nullptr && *open)
            writeDiagnosticLogFile (chosen);
    };

    if (saveChooser)
    {
        saveChooser (defaultFile, std::move (done));
        return;
    }

    // The old session is dropped before the new one launches. Assignment alone would launch first
    // and destroy the old session afterwards.
    chooser.reset();
    chooser = sorbel::launchFileChooser ({ "Save SORBEL diagnostic log", defaultFile, "*.txt", true }, std::move (done));
}

void SettingsDialog::writeDiagnosticLogFile (const juce::File& chosen)
{
    // A null file means the user cancelled; the message on the card then stays.
    if (chosen == juce::File() || ! callbacks.makeSupportReport)
        return;

    // The report is built only after the choice, so it shows the state at saving time and a
    // cancelled save costs nothing.
    const auto text = callbacks.makeSupportReport();
    juce::String whyNot;
    message = sorbel::writeDiagnosticLog (chosen, text, &whyNot) ? "Log saved: " + chosen.getFileName()
                                                                         : "Log save FAILED (" + whyNot + ")";
    repaint();
}
} // namespace sorbel
