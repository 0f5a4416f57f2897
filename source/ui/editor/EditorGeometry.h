#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

// Where the editor's window opens and where its header controls sit. Pure functions of their
// inputs, so that both can be checked without a window. Any thread.
namespace sorbel
{
inline constexpr int designWidth = 1320;
inline constexpr int designHeight = 832;
inline constexpr double aspectRatio = 1320.0 / 832.0;
inline constexpr double minScale = 0.8, maxScale = 2.0;

// The largest scale at which the design space, with room for a host's title bar and frame, fits
// a display's user area: min((h - 112) / 832, (w - 40) / 1320), limited to 0.6..2.0.
double screenFitScale (juce::Rectangle<int> userArea);

// The window scale for a stored zoom: the zoom limited to 0.8..2.0, no larger than the fit.
double openingScale (double storedZoom, double fitScale);

// The window size at a scale, each side rounded to the nearest integer.
juce::Point<int> windowSizeForScale (double scale);

// The zoom button's caption for a scale ("125 %").
juce::String zoomCaption (double scale);

// The header's centre group, laid out from the logo end J and the ALL D RESET button's x.
struct HeaderCentre
{
    int presetWidth = 0, base = 0;
    juce::Rectangle<int> power, unity, settings, preset, copy, imageView;
    std::array<juce::Rectangle<int>, 4> slots;
};

inline constexpr int allResetX = 995;
HeaderCentre layoutHeaderCentre (int logoEnd, int resetX = allResetX);

// The design-space regions and the fixed controls.
namespace area
{
inline const juce::Rectangle<int> header { 0, 0, 1320, 42 };
inline const juce::Rectangle<int> leftColumn { 0, 42, 74, 790 };
inline const juce::Rectangle<int> analyser { 74, 42, 1172, 335 };
inline const juce::Rectangle<int> chainStrip { 74, 377, 1172, 290 };
inline const juce::Rectangle<int> lowerRow { 74, 667, 1172, 165 };
inline const juce::Rectangle<int> rightColumn { 1246, 42, 74, 790 };

inline const juce::Rectangle<int> zoomButton { 1253, 9, 60, 24 };
inline const juce::Rectangle<int> skinCombo { 1175, 9, 72, 24 };
inline const juce::Rectangle<int> redoButton { 1141, 7, 28, 28 };
inline const juce::Rectangle<int> historyCount { 1113, 7, 26, 28 };
inline const juce::Rectangle<int> undoButton { 1083, 7, 28, 28 };
inline const juce::Rectangle<int> allResetButton { allResetX, 7, 80, 28 };

inline const juce::Rectangle<int> dcCutButton { 7, 46, 60, 17 };
inline const juce::Rectangle<int> faderValueLabel { 6, 68, 62, 10 };
inline const juce::Rectangle<int> inputMeter1 { 6, 78, 31, 738 };
inline const juce::Rectangle<int> inputMeter2 { 37, 78, 31, 738 };
inline const juce::Rectangle<int> inputFader { 16, 201, 42, 492 };
inline const juce::Rectangle<int> inputRangeMinus { 6, 774, 16, 14 };
inline const juce::Rectangle<int> inputRangeLabel { 22, 774, 30, 14 };
inline const juce::Rectangle<int> inputRangePlus { 52, 774, 16, 14 };
// The RESET buttons end 2 units above the meters' mode captions, so the two never share a pixel
// at any window zoom.
inline const juce::Rectangle<int> inputReset { 6, 790, 62, 13 };
inline const juce::Rectangle<int> inputCaption { 0, 816, 74, 16 };

inline const juce::Rectangle<int> meterScaleButton { 1253, 46, 60, 17 };
inline const juce::Rectangle<int> outputMeter1 { 1252, 68, 31, 748 };
inline const juce::Rectangle<int> outputMeter2 { 1283, 68, 31, 748 };
inline const juce::Rectangle<int> outputRangeMinus { 1252, 774, 16, 14 };
inline const juce::Rectangle<int> outputRangeLabel { 1268, 774, 30, 14 };
inline const juce::Rectangle<int> outputRangePlus { 1298, 774, 16, 14 };
inline const juce::Rectangle<int> outputReset { 1252, 790, 62, 13 };
inline const juce::Rectangle<int> outputCaption { 1246, 816, 74, 16 };

inline const juce::Rectangle<int> widthPanel { 74, 667, 320, 165 };
inline const juce::Rectangle<int> limiterPanel { 394, 667, 746, 165 };
inline const juce::Rectangle<int> loudnessPanel { 1140, 667, 106, 165 };

inline const juce::Rectangle<float> logo { 5.0f, 2.5f, 310.0f, 34.0f };
} // namespace area

// The place of the chain section at a position (0..3) in a strip area.
juce::Rectangle<int> chainSectionBounds (juce::Rectangle<int> strip, int position);
} // namespace sorbel
