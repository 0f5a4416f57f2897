#include "ui/style/Fonts.h"

#include "SorbelFontData.h"

namespace sorbel::ui
{
namespace
{
juce::Typeface::Ptr createTypeface (const char* data, int size)
{
    if (data == nullptr || size <= 0)
        return nullptr;

    return juce::Typeface::createSystemTypefaceFor (data, static_cast<size_t> (size));
}
} // namespace

juce::Typeface::Ptr oxaniumMediumTypeface()
{
    static const auto typeface = createTypeface (SorbelFonts::OxaniumMedium_ttf, SorbelFonts::OxaniumMedium_ttfSize);
    return typeface;
}

juce::Typeface::Ptr oxaniumSemiBoldTypeface()
{
    static const auto typeface = createTypeface (SorbelFonts::OxaniumSemiBold_ttf, SorbelFonts::OxaniumSemiBold_ttfSize);
    return typeface;
}

juce::Typeface::Ptr sometypeMonoRegularTypeface()
{
    static const auto typeface = createTypeface (SorbelFonts::SometypeMonoRegular_ttf, SorbelFonts::SometypeMonoRegular_ttfSize);
    return typeface;
}

juce::Typeface::Ptr sometypeMonoMediumTypeface()
{
    static const auto typeface = createTypeface (SorbelFonts::SometypeMonoMedium_ttf, SorbelFonts::SometypeMonoMedium_ttfSize);
    return typeface;
}

juce::Typeface::Ptr michromaTypeface()
{
    static const auto typeface = createTypeface (SorbelFonts::MichromaRegular_ttf, SorbelFonts::MichromaRegular_ttfSize);
    return typeface;
}

juce::Font makeUiFont (float height, bool semibold)
{
    if (auto typeface = semibold ? oxaniumSemiBoldTypeface() : oxaniumMediumTypeface())
        return juce::Font (typeface).withHeight (height);

    return juce::Font (height, semibold ? juce::Font::bold : juce::Font::plain);
}

juce::Font makeMonoFont (float height, bool medium)
{
    if (auto typeface = medium ? sometypeMonoMediumTypeface() : sometypeMonoRegularTypeface())
        return juce::Font (typeface).withHeight (height);

    return juce::Font (height, juce::Font::plain);
}
} // namespace sorbel::ui
