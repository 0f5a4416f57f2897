#pragma once

#include "ui/style/ThemeColours.h"

#include <optional>

namespace sorbel::test
{
// The skin the calling thread paints in from now on, until the next call: for tests that paint
// a component or a raster outside any editor (an editor's paints and render jobs take their
// editor's skin themselves). Call it outside any ScopedSkin of the same thread.
inline void paintOnThisThreadIn (int skin)
{
    thread_local std::optional<sorbel::ScopedSkin> held;
    held.reset();
    held.emplace (skin);
}
} // namespace sorbel::test
