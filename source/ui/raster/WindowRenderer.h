#pragma once


#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <memory>
#include <vector>

// The renderer the editor's windows paint through (the look-and-feel hands it to the window).
//
// JUCE's software renderer draws an image placed at a whole-pixel offset by building an edge
// table of the image's area, intersecting it with the clip and filling through it pixel span by
// pixel span; for the pictures the editor puts on its window in every frame (the analyser's, the
// gauges', the cached widgets') that edge-table work costs more than the copy itself, and an
// opaque RGB picture onto the window's ARGB image is copied through JUCE's general blend. Where
// the clip is a plain list of rectangles (the window's repaint region less the opaque children)
// and the image is drawn at full opacity, this renderer copies each clip rectangle's rows
// directly: the same pixels JUCE gives (every pixel of the area is either fully inside the clip or
// outside it, and an opaque source pixel replaces the window's). The rows use the processor's
// vectors where it has them: RGB pixels spread to ARGB by byte shuffles, ARGB pictures blended
// with JUCE's arithmetic eight (AVX2) or four (SSE2) pixels at a time, a group of opaque pixels
// stored as it is and a clear one skipped.
//
// A component walk saves and restores the state (clip, transform, fill, font) around every child
// it visits, and JUCE's stack makes and frees a state object each time; here the saved states
// live in slots the renderer keeps (the first levels inside the renderer itself), so a save is a
// copy into a slot and a restore moves it back, and the rectangle-list clips the restores let go of are kept to take the copy
// a cut makes of a saved clip (JUCE's copy is a new region and a new list). A clip cut to a rectangle that misses the clip, or that holds all of it, and a
// rectangle cut out that misses it, give the clip JUCE's own would (nothing, or the same region)
// without copying the saved region first; whether a rectangle meets a list of rectangles is
// asked without making a list of it; a list cut to a rectangle that crosses it, or with a
// rectangle cut out of it, keeps its storage (JUCE's gives storage back as rectangles drop out,
// and the next copy allocates it again). Everything else is JUCE's own.
namespace sorbel
{
class WindowRenderer : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    // A window's renderer that also paints in a skin comes from the look-and-feel (ui/style),
    // which knows the skin of its editor.
    WindowRenderer (const juce::Image& target, juce::Point<int> origin, const juce::RectangleList<int>& initialClip);
    ~WindowRenderer() override;

    // A window makes a renderer for every repaint and deletes it after: the block of the last
    // one deleted is kept for the next, where each was a large allocation of its own (whose
    // request also made the allocator consolidate its small free chunks every frame).
    static void* operator new (std::size_t bytes);
    static void operator delete (void* block, std::size_t bytes) noexcept;

    void drawImage (const juce::Image&, const juce::AffineTransform&) override;
    void saveState() override;
    void restoreState() override;
    bool clipToRectangle (const juce::Rectangle<int>&) override;
    void excludeClipRectangle (const juce::Rectangle<int>&) override;
    bool clipRegionIntersects (const juce::Rectangle<int>&) override;

    // Images drawn through the direct copy since the renderer was made (for tests).
    int getDirectCopies() const noexcept { return directCopies; }

    // The image drawn into, when its pixels are ARGB and the clip holds every pixel of `device`
    // (device pixels, inside the image) whole: a picture that replaces each of those pixels may
    // be composed straight into them rather than composed apart and copied in. An invalid image
    // otherwise.
    juce::Image pixelsHolding (juce::Rectangle<int> device) const;

    // The widest vectors this renderer's copies may use, in bytes, where the processor has them:
    // 32 (the default: AVX2), 16 (SSE2, SSSE3: what a processor without AVX2 runs) or 0 (plain
    // rows). Tests narrow it to check every row kind against the same pictures.
    void setWidestVectors (int bytes) noexcept { widestVectorBytes = bytes; }

private:
    using SavedState = juce::RenderingHelpers::SoftwareRendererSavedState;

    // Room for one saved state; a state lives in it from its save to its restore.
    struct SavedStateSlot
    {
        alignas (SavedState) unsigned char bytes[sizeof (SavedState)];
    };

    using Region = SavedState::RectangleListRegionType;

    bool copyUntransformed (const juce::Image& source, const juce::AffineTransform& transform);
    void* slotAt (int depth);
    SavedState& savedAt (int depth) noexcept;
    static bool clipIntersects (const SavedState&, juce::Rectangle<int> device) noexcept;
    void keepRegionOf (SavedState&) noexcept;
    void unshareClip (SavedState&);
    bool cutListTo (SavedState&, Region&, juce::Rectangle<int> device);
    void cutOutOfList (SavedState&, Region&, juce::Rectangle<int> cut);

    int directCopies = 0;

    // The editor's deepest walks save about a dozen states at once: deeper ones go to the heap.
    static constexpr int slotsInside = 24;
    SavedStateSlot inside[slotsInside];
    std::vector<std::unique_ptr<SavedStateSlot>> outside;
    int savedStates = 0;

    // Rectangle-list clips let go of by restores, kept for the copies the next saves' cuts need.
    static constexpr int maxSpareRegions = 16;
    juce::ReferenceCountedObjectPtr<Region> spareRegions[maxSpareRegions];
    int spareRegionCount = 0;
    int widestVectorBytes = 32;

    // The parts of a clip list cut to a rectangle, or left by a rectangle cut out of it, gathered
    // here before the lists trade storage.
    juce::RectangleList<int> cutScratch;
};
} // namespace sorbel
