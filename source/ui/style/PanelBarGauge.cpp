#include "ui/style/PanelBarGauge.h"

#include "ui/raster/OffThreadGraphics.h"
#include "ui/style/ThemeColours.h"

#include <cstring>

namespace sorbel
{
namespace
{
// Clips of the software renderer in whole pixels of its image, whatever its transform.
struct RendererAccess : juce::LowLevelGraphicsSoftwareRenderer
{
    static void clipTo (juce::LowLevelGraphicsSoftwareRenderer& r, juce::Rectangle<int> pixels, bool exclude)
    {
        auto stackMember = &RendererAccess::stack;
        auto& state = *(r.*stackMember);
        if (state.clip == nullptr)
            return;
        state.cloneClipIfMultiplyReferenced();
        state.clip = exclude ? state.clip->excludeClipRectangle (pixels) : state.clip->clipToRectangle (pixels);
    }
};
} // namespace

PanelBarGauge::PanelBarGauge() : sorbel::ThreadedGauge (static_cast<juce::Component&> (*this))
{
    setInterceptsMouseClicks (false, false);
}

PanelBarGauge::~PanelBarGauge()
{
    sync = nullptr;
    painter = nullptr;
    layeredPainter = nullptr;
    stillKey = nullptr;
    movingBands = nullptr;
    changedTest = nullptr;
}

void PanelBarGauge::setBackdrop (UnderlayPainter painterIn)
{
    backdrop = painterIn;
    setUnderlayPainter (std::move (painterIn));
}

void PanelBarGauge::paint (juce::Graphics& g)
{
    paintFrontImage (g);
}

bool PanelBarGauge::advanceFrame()
{
    return changedTest ? changedTest() : false;
}

std::uint64_t PanelBarGauge::staticLayerKey (juce::Rectangle<int> area, float scale)
{
    if (! layeredPainter || ! stillKey || ! movingBands || ! backdrop)
        return 0;
    std::uint32_t scaleBits = 0;
    std::memcpy (&scaleBits, &scale, sizeof (scaleBits));
    std::uint64_t key = 0x626172ull;
    for (const std::uint64_t v : { static_cast<std::uint64_t> (scaleBits), static_cast<std::uint64_t> (area.getWidth()),
                                   static_cast<std::uint64_t> (area.getHeight()), static_cast<std::uint64_t> (sorbel::currentThemeIndex()),
                                   stillKey() })
        key = key * 1000003ull ^ v;
    return key == 0 ? 1 : key;
}

void PanelBarGauge::renderFrame (juce::Graphics& g, juce::Rectangle<int> area)
{
    const auto pass = currentLayerPass();
    if (! layeredPainter)
    {
        if (painter)
            painter (g, area);
        return;
    }
    auto* renderer = dynamic_cast<sorbel::OffThreadRenderer*> (&g.getInternalContext());
    if (pass != LayerPass::dynamicOnly || renderer == nullptr)
    {
        layeredPainter (g, area, pass == LayerPass::dynamicOnly ? LayerPass::whole : pass);
        return;
    }

    // Where a moving part lies under a still one drawn after it, the picture is drawn whole again
    // over its backdrop, cut to whole rows of pixels; elsewhere the moving parts go over the
    // still layer's copy, which holds the still parts as the whole picture has them there.
    const auto t = renderer->getDeviceTransform();
    const auto pixels = area.toFloat().transformedBy (t).getSmallestIntegerContainer();
    juce::RectangleList<int> redrawn;
    for (const auto& band : movingBands (area))
    {
        const auto rows = band.transformedBy (t).getSmallestIntegerContainer().expanded (0, 1);
        const auto cut = pixels.withY (rows.getY()).withBottom (rows.getBottom()).getIntersection (pixels);
        if (! cut.isEmpty())
            redrawn.addWithoutMerging (cut);
    }
    redrawn.consolidate();
    // The clips are set on the renderer itself, past the Graphics, which saves its state only
    // at its own next change: a clip to the whole area makes it save first.
    for (const auto& cut : redrawn)
    {
        const juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (area);
        RendererAccess::clipTo (*renderer, cut, false);
        {
            const juce::Graphics::ScopedSaveState underlay (g);
            backdrop (g, area);
        }
        layeredPainter (g, area, LayerPass::whole);
    }
    const juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (area);
    for (const auto& cut : redrawn)
        RendererAccess::clipTo (*renderer, cut, true);
    layeredPainter (g, area, LayerPass::dynamicOnly);
}

void PanelBarGauge::noteValueChanged()
{
    if (sync)
        sync();
}
} // namespace sorbel
