#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace sorbel
{
class FFTMeterComponent;

/*  The analyser's control row: FFT ON, the five source buttons, FOCUS (speed, resolution and the
    start-up view), TIPS, READOUT, TILT and the floor button, the RESET button in the plot's
    corner, and the level gauge and zoom slider that follow the view.

    The widgets are children of the analyser (added in build(), in the order they are drawn); the
    row owns them, places them and builds their menus afresh on every click, so ticks and
    bullets show the current values. It touches the analyser only through its public settings
    and setters.

    Threads: the message thread alone creates, places and reads every widget and runs every
    menu; the workers never see the row (tipLineArea reaches them as the analyser's atomics).
*/
class FFTMeterControlRow : private juce::Slider::Listener
{
public:
    explicit FFTMeterControlRow (FFTMeterComponent& owner);
    ~FFTMeterControlRow() override;

    // Styles the widgets, wires them to the analyser and adds them to it as children.
    void build();
    // Places the row for the analyser's width and height; the tip line takes what the row leaves.
    void layout (int width, int height);
    // The hover tips' keys of the row's buttons.
    void registerTips();

    // The menus, built as they are shown (tests walk them as data), and the handler of each
    // menu's result.
    juce::PopupMenu buildTiltMenu() const;
    juce::PopupMenu buildReadoutMenu() const;
    juce::PopupMenu buildSpeedMenu() const;
    void handleTiltMenuResult (int result);
    void handleReadoutMenuResult (int result);
    void handleSpeedMenuResult (int result);
    void showControlMenu (int which); // 0 tilt, 1 readout, 2 speed

    juce::TextButton fftOnButton { "FFT ON" }, tipsButton { "TIPS" };
    juce::Rectangle<int> tipLineArea; // the analyser's coordinates

    juce::TextButton tiltButton { "FLAT" };
    juce::Label tiltCaption { {}, "TILT" };
    juce::TextButton readoutButton { "Large" };
    juce::Label readoutCaption { {}, "READOUT" };
    std::array<juce::TextButton, 5> sourceButtons;
    juce::Label focusCaption { {}, "FOCUS" };
    juce::TextButton speedButton { "NORMAL" };
    juce::Label zoomCaption { {}, "ZOOM" };
    juce::TextButton floorButton { "-120" };
    juce::TextButton resetButton { "RESET" };
    juce::Slider zoomSlider { juce::Slider::ThreeValueHorizontal, juce::Slider::NoTextBox };
    juce::Slider levelGauge;
    bool movingZoomSlider = false;

    static constexpr const char* sourceNames[5] = { "ALL", "DRY", "WET", "HOLD", "MAX H" };
    static constexpr const char* floorNames[4] = { "-120", "-72", "-36", "N FLOOR" };
    static constexpr const char* readoutNames[4] = { "Medium", "Large", "X-Large", "XX-Large" };
    static constexpr const char* speedNames[4] = { "SLOW", "NORMAL", "FAST", "MAX" };

private:
    void sliderValueChanged (juce::Slider*) override;

    FFTMeterComponent& owner;

    JUCE_DECLARE_NON_COPYABLE (FFTMeterControlRow)
};
} // namespace sorbel
