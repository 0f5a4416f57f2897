#pragma once

#include "state/ViewState.h"

#include <atomic>

// Records of the instance's own settings and of the counters that tell the editor and the undo
// debounce what happened to the state. Every member is its own atomic: no two of them are read
// as one, and no lock guards them.

// What the state document and the start-up defaults store beside the parameters: the editor's
// choices (meter scale, monitoring switches, zoom, skin, tint, active slot, the view words).
namespace sorbel
{
struct StoredUiSettings
{
    std::atomic<int> activeSnapshot { 0 };   // snapshot slot 0..3
    std::atomic<int> outputKMode { 1 };      // level meter scale, 0 PEAK .. 5 LUFS
    std::atomic<bool> monPrintExport { false };
    std::atomic<bool> monSectionOff { false };
    std::atomic<double> uiZoomScale { 1.0 }; // editor width / 1320; the processor's setter limits it
    std::atomic<int> uiThemeId { 5 };        // skin 0..5
    std::atomic<int> sorbelTint { 0 };       // logo tint 0..2

    sorbel::StoredViewState uiViewState; // the view state's elements, by name
};

// Counters of state changes, restores, prepares and gestures.
struct StateCounters
{
    // Set by every parameter change, order change and state application; taken (exchange to
    // false) by the undo debounce.
    std::atomic<bool> stateDirty { true };

    // Above 0 while a state, preset or reset is being applied: the changes arriving meanwhile are
    // the applier's, not the user's.
    std::atomic<int> stateApplyDepth { 0 };

    std::atomic<int> prepareCount { 0 };       // prepareToPlay calls
    std::atomic<int> stateRestoreCount { 0 };  // host restores, preset and slot applications
    std::atomic<int> uiStateGeneration { 0 };  // host restores; the editor re-reads its settings
    std::atomic<int> gestureCount { 0 };       // parameter gestures in progress
};
} // namespace sorbel
