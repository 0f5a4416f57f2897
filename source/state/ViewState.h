#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <vector>

// The view state: the editor's display choices that the processor keeps between editor openings,
// saved with the plug-in state and in the start-up defaults as "uiViewState", one decimal word per
// element in element order. An element's value is the position of its word: saved projects and
// start-up files depend on it, so a position never changes and a new element only goes at the end.
namespace sorbel
{
enum class ViewElement : int
{
    limiterHistoryMode = 0,        // 0 GR, 1 LUFS, 2 BOTH
    loudnessTruePeakMode = 1,      // 0 MAX, 1 HOLD
    loudnessGainReductionMode = 2, // 0 MAX, 1 LIVE
    loudnessTarget = 3,            // 0 OFF, 1..4 the loudness panel's targets
    analyserSource = 4,            // 0 ALL, 1 DRY, 2 WET, 3 HOLD, 4 MAX H; -1 none
    analyserOn = 5,                // 0, 1
    imageViewShown = 6,            // 1: the image view in the analyser's place
    imageViewDelay = 7,            // 0 DLY OFF, 1 DLY MED, 2 DLY MAX
    imageViewPositionPanel = 8,    // the image view's three panels shown (0, 1)
    imageViewWidthPanel = 9,
    imageViewGoniometerPanel = 10,
    imageViewTab = 11,             // 0..4
    analyserResolution = 12,       // 0, 1
    imageViewTrail = 13,           // 0 TRAIL OFF, 1 TRAIL MED, 2 TRAIL MAX
    analyserRender = 14,           // FFT RENDER: 0 AUTO, 1 GPU, 2 CPU, 3 GPU+CPU
    fullScreenSize = 15,           // full-screen GUI size in percent, 50..100
    analyserDisplayPriority = 16,  // 0 RESOLUTION, 1 FRAME RATE
    analyserSpeed = 17,            // 0 SLOW, 1 NORMAL, 2 FAST, 3 MAX
    presetMenuFolds = 18,          // bit 0 partial EQ, bit 1 standard EQ, bit 2 user presets folded
    loudnessDisplayOn = 19,        // 0, 1
    meterTargetLineOn = 20,        // the output meters' target line (0, 1)
    meterMainBarsHidden = 21,      // the output meter scale menu's MAIN OFF (0, 1)
    meterSideBarsHidden = 22,      // its SIDE OFF (0, 1)
    analyserReadoutSize = 23,      // the analyser's readout size + 1
    analyserTilt = 24,             // the analyser's tilt index 0..7
    loudnessMeasurementMode = 25,  // 0 pause on stop, 1 free run, 2 reset on play (the audio thread reads it)
    legacyWord = 26,               // kept for older states; read by nothing
};

inline constexpr int viewStateSize = 27;

// The position of an element's word in the stored text.
constexpr std::size_t wordPosition (ViewElement element) noexcept { return static_cast<std::size_t> (element); }

// Every element, in word order.
inline constexpr std::array<ViewElement, viewStateSize> viewElements = []
{
    std::array<ViewElement, viewStateSize> elements {};
    for (std::size_t i = 0; i < elements.size(); ++i)
        elements[i] = static_cast<ViewElement> (i);
    return elements;
}();

// The view state's words, in word order, as the state document and the start-up file store them.
using ViewStateWords = std::array<int, viewStateSize>;

// The values a reader of an element can use; a stored word is held to them when read.
struct ViewElementRange
{
    int lowest, highest;
};

constexpr ViewElementRange viewElementRange (ViewElement element) noexcept
{
    switch (element)
    {
        case ViewElement::limiterHistoryMode:        return { 0, 2 };
        case ViewElement::loudnessTruePeakMode:      return { 0, 1 };
        case ViewElement::loudnessGainReductionMode: return { 0, 1 };
        case ViewElement::loudnessTarget:            return { 0, 4 };
        case ViewElement::analyserSource:            return { -1, 4 };
        case ViewElement::analyserOn:                return { 0, 1 };
        case ViewElement::imageViewShown:            return { 0, 1 };
        case ViewElement::imageViewDelay:            return { 0, 2 };
        case ViewElement::imageViewPositionPanel:    return { 0, 1 };
        case ViewElement::imageViewWidthPanel:       return { 0, 1 };
        case ViewElement::imageViewGoniometerPanel:  return { 0, 1 };
        case ViewElement::imageViewTab:              return { 0, 4 };
        case ViewElement::analyserResolution:        return { 0, 1 };
        case ViewElement::imageViewTrail:            return { 0, 2 };
        case ViewElement::analyserRender:            return { 0, 3 };
        case ViewElement::fullScreenSize:            return { 50, 100 };
        case ViewElement::analyserDisplayPriority:   return { 0, 1 };
        case ViewElement::analyserSpeed:             return { 0, 3 };
        case ViewElement::presetMenuFolds:           return { 0, 7 };
        case ViewElement::loudnessDisplayOn:         return { 0, 1 };
        case ViewElement::meterTargetLineOn:         return { 0, 1 };
        case ViewElement::meterMainBarsHidden:       return { 0, 1 };
        case ViewElement::meterSideBarsHidden:       return { 0, 1 };
        case ViewElement::analyserReadoutSize:       return { 0, 5 };
        case ViewElement::analyserTilt:              return { 0, 7 };
        case ViewElement::loudnessMeasurementMode:   return { 0, 2 };
        case ViewElement::legacyWord:                break;
    }
    // Nothing reads it: only kept away from the int range's ends.
    return { -65536, 65536 };
}

// The processor's copy of the view state: one atomic per element, because the editor writes them
// on the message thread, the state writer reads them on whatever thread the host saves from and
// the loudness measurement reads one on the audio thread. No element is read together with another.
class StoredViewState
{
public:
    std::atomic<int>& operator[] (ViewElement element) noexcept { return words[wordPosition (element)]; }
    const std::atomic<int>& operator[] (ViewElement element) const noexcept { return words[wordPosition (element)]; }

    // Every element's value in word order, for the state writer. Any thread.
    ViewStateWords load() const noexcept
    {
        ViewStateWords values {};
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = words[i].load();
        return values;
    }

    // Stores the first values.size() elements (all of them at most) from words in word order; the
    // others keep their values. Any thread.
    template <typename Words>
    void storeLeading (const Words& values) noexcept
    {
        for (std::size_t i = 0; i < values.size() && i < words.size(); ++i)
            words[i].store (values[i]);
    }

private:
    std::array<std::atomic<int>, viewStateSize> words {};
};
} // namespace sorbel
