#include "ui/style/OffThreadGraphics.h"

#include <cmath>
#include <memory>

namespace sorbel::ui
{
OffThreadRenderer::OffThreadRenderer (const juce::Image& target) : juce::LowLevelGraphicsSoftwareRenderer (target) {}

void OffThreadRenderer::drawGlyph (int glyphNumber, const juce::AffineTransform& glyphTransform)
{
    auto& state = *stack;

    // Rotated or sheared glyphs never touch the shared cache.
    if (state.clip == nullptr || ! glyphTransform.isOnlyTranslation() || state.transform.isRotated)
    {
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphNumber, glyphTransform);
        return;
    }

    // Where the cache would draw it: the font scaled to device pixels, the origin in device space.
    auto font = state.font;
    juce::Point<float> origin (glyphTransform.getTranslationX(), glyphTransform.getTranslationY());

    if (state.transform.isOnlyTranslated)
    {
        origin += state.transform.offset.toFloat();
    }
    else
    {
        origin = state.transform.transformed (origin);
        const auto& scale = state.transform.complexTransform;
        font.setHeight (font.getHeight() * scale.mat11);
        const auto widthScale = scale.mat00 / scale.mat11;
        if (std::abs (widthScale - 1.0f) > 0.01f)
            font.setHorizontalScale (widthScale);
    }

    auto typeface = font.getTypefacePtr();
    if (typeface->isHinted())
        origin.x = std::floor (origin.x + 0.5f);

    const auto height = font.getHeight();
    const std::unique_ptr<juce::EdgeTable> shape (
        typeface->getEdgeTableForGlyph (glyphNumber, juce::AffineTransform::scale (height * font.getHorizontalScale(), height), height));

    if (shape != nullptr)
        state.fillEdgeTable (*shape, origin.x, juce::roundToInt (origin.y));
}
} // namespace sorbel::ui
