// The editor's window: painting, layout and its side of full screen.
//
// The editor's two paint layers: the host-side component paints only the shade around the
// content; EditorContent paints the backdrop of the whole design space under its children and the
// joining line and the analyser halo over them.

#include "ui/editor/MasteringChainEditor.h"

#include "processor/MasteringChainProcessor.h"
#include "ui/editor/AboutOverlay.h"
#include "ui/editor/EditorPeriphery.h"
#include "ui/editor/LogoText.h"
#include "ui/style/DrawingHelpers.h"
#include "ui/style/Fonts.h"
#include "ui/style/FpsProbe.h"
#include "ui/style/ThemeColours.h"

#include <cmath>

namespace sorbel
{
namespace
{
juce::Colour headerColour()
{
    switch (sorbel::currentThemeIndex())
    {
        case sorbel::inkTheme:     return sorbel::mapThemeColour (juce::Colour (0xff0a0908));
        case sorbel::minimalTheme: return sorbel::mapThemeColour (juce::Colour (0xff08080a));
        case sorbel::patinaTheme:  return sorbel::mapThemeColour (juce::Colour (0xff0b0a08));
        default:               return sorbel::mapThemeColour (juce::Colour (0xff07080b));
    }
}
} // namespace

MasteringChainEditor::EditorContent::EditorContent (MasteringChainEditor& owner) : editor (owner)
{
    setInterceptsMouseClicks (false, true);
    setOpaque (true);
}

void MasteringChainEditor::EditorContent::paint (juce::Graphics& g)
{
    const ScopedSkin skin (editor.skinIndex);
    editor.noteContentPaintStart (g);
    editor.paintBackdrop (g);
}

void MasteringChainEditor::EditorContent::paintOverChildren (juce::Graphics& g)
{
    const ScopedSkin skin (editor.skinIndex);
    editor.repaintStatistics.notePaintEnd (juce::Time::getMillisecondCounterHiRes(), juce::Time::getMillisecondCounter());
    editor.paintJoiningLine (g);
}

void MasteringChainEditor::noteContentPaintStart (const juce::Graphics& g)
{
    const auto visibleArea = [this] (const juce::Component& c)
    {
        return c.isVisible() ? content.getLocalArea (&c, c.getLocalBounds()) : juce::Rectangle<int>();
    };

    repaintAreas.analyser = visibleArea (analyser);
    repaintAreas.imageView = visibleArea (imageView);
    repaintAreas.loudness = visibleArea (matchPanel);
    repaintAreas.units.clear(); // keeps its capacity: no allocation per paint
    for (const juce::Component* panel : { static_cast<juce::Component*> (&eqPanel), static_cast<juce::Component*> (&compressorPanel),
                                          static_cast<juce::Component*> (&saturatorPanel), static_cast<juce::Component*> (&deEsserPanel),
                                          static_cast<juce::Component*> (&widePanel), static_cast<juce::Component*> (&limiterPanel) })
        if (panel->isVisible())
            repaintAreas.units.push_back (visibleArea (*panel));

    repaintStatistics.notePaintStart (juce::Time::getMillisecondCounterHiRes(), g, content, repaintAreas);
}

void MasteringChainEditor::EditorContent::resized()
{
    editor.layoutContent();
}

void MasteringChainEditor::paint (juce::Graphics& g)
{
    const ScopedSkin skin (skinIndex);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    processor.noteEditorStage (3);
    if (fullScreenMode.isOn())
    {
        g.fillAll (juce::Colours::black);
        g.setColour (juce::Colour (0x99f3f3f2));
        g.setFont (sorbel::makeUiFont (12.0f));
        g.drawText ("SORBEL IS FULL SCREEN - CLICK TO EXIT", getLocalBounds(), juce::Justification::centred, false);
        logFpsProbe ("editor full paint", juce::Time::getMillisecondCounterHiRes() - start);
        return;
    }
    // The content is opaque, but JUCE does not leave a scaled child out of its parent's paint: the
    // shade goes only where the content's scaled area leaves whole pixels uncovered.
    juce::Graphics::ScopedSaveState save (g);
    if (content.isVisible() && content.isOpaque())
    {
        const auto area = content.getBounds().toFloat().transformedBy (content.getTransform());
        const auto x1 = static_cast<int> (std::ceil (area.getX())), y1 = static_cast<int> (std::ceil (area.getY()));
        const auto x2 = static_cast<int> (std::floor (area.getRight())), y2 = static_cast<int> (std::floor (area.getBottom()));
        if (x2 > x1 && y2 > y1)
            g.excludeClipRegion ({ x1, y1, x2 - x1, y2 - y1 });
    }
    if (! g.isClipEmpty())
    {
        const auto window = sorbel::themeWindowColour();
        constexpr double shade = 0.71428573;
        g.fillAll (juce::Colour (static_cast<juce::uint8> (window.getRed() * shade), static_cast<juce::uint8> (window.getGreen() * shade),
                                 static_cast<juce::uint8> (window.getBlue() * shade), window.getAlpha()));
    }
    logFpsProbe ("editor full paint", juce::Time::getMillisecondCounterHiRes() - start);
}

void MasteringChainEditor::paintBackdrop (juce::Graphics& g)
{
    g.fillAll (sorbel::themeWindowColour());
    g.setColour (sorbel::themeOutlineColour().withAlpha (static_cast<juce::uint8> (89)));
    for (int x = 60; x < designWidth; x += 60)
        g.fillRect (x, 0, 1, designHeight);
    for (int y = 60; y < designHeight; y += 60)
        g.fillRect (0, y, designWidth, 1);

    g.setColour (headerColour());
    g.fillRect (area::header);
    g.setColour (sorbel::themeOutlineColour().withAlpha (static_cast<juce::uint8> (230)));
    g.fillRect (0, 41, designWidth, 1);

    if (g.clipRegionIntersects ({ 0, 0, designWidth, 48 }))
        header.paintLogo (g);

    g.setColour (juce::Colours::black);
    g.fillRect (area::leftColumn);
    g.fillRect (area::rightColumn);
}

void MasteringChainEditor::paintJoiningLine (juce::Graphics& g)
{
    if (widePanel.isVisible() && limiterPanel.isVisible() && widePanel.getHeight() > 0)
    {
        const int startX = widePanel.getX();
        int endX = limiterPanel.getRight();
        const auto graph = limiterPanel.historyGraphArea;
        const auto divider = static_cast<float> (limiterPanel.dividerHeight);
        if (graph.getWidth() > 0.0f && graph.getHeight() > 0.0f && graph.getY() <= divider && divider < graph.getBottom())
            endX = limiterPanel.getX() + static_cast<int> (graph.getX());
        if (endX > startX)
        {
            g.setColour (sorbel::themeOutlineColour().withAlpha (static_cast<juce::uint8> (178)));
            g.fillRect (startX, widePanel.getY() + widePanel.dividerHeight, endX - startX, 1);
        }
    }

    // No halo over a card's dimmed layer (the settings card and a prompt are the content's own
    // children, so this pass would draw over them).
    if (analyser.isVisible() && analyser.getControlRow().fftOnButton.getToggleState() && ! imageView.isVisible() && ! isOverlayOpen())
    {
        const auto b = content.getLocalArea (&analyser, analyser.getControlRow().fftOnButton.getBounds());
        juce::Graphics::ScopedSaveState state (g);
        g.excludeClipRegion ({ b.getX() + 1, b.getY() + 1, juce::jmax (b.getWidth() - 2, 0), juce::jmax (b.getHeight() - 2, 0) });
        sorbel::drawSoftGlow (g, b.toFloat(), 3.0f, sorbel::mapThemeColour (juce::Colour (0xffc9c4a9)));
    }
}

//==================================================================================================
// The editor's side of full screen (FullScreenMode does the moving): the zoom button's caption,
// the About card, whose parent follows the mode, and the host window's fill on the way back.
// Message thread.
void MasteringChainEditor::enterFullScreen()
{
    if (fullScreenMode.isOn())
        return;
    aboutOverlay.reset();
    fullScreenMode.enter();
    header.setZoomCaption (FullScreenMode::caption (fullScreenMode.getSizePercent()));
    repaint();
    fullScreenMode.startRefronting();
}

void MasteringChainEditor::exitFullScreen()
{
    aboutOverlay.reset();
    if (! fullScreenMode.leave())
        return;

    fillHostWindowWithSkin();
    resized();
    analyser.updateGpuLayerBounds();
    repaint();
}

void MasteringChainEditor::fillHostWindowWithSkin()
{
    // The host window showed the black stub: paint it now rather than on the next frame, so the
    // returning content never shows behind a black flash. This platform's windows draw through
    // JUCE's own renderer, so the fill is the editor's next paint, done at once.
    if (auto* peer = getPeer())
    {
        repaint();
        peer->performAnyPendingRepaintsNow();
    }
}

void MasteringChainEditor::setFullScreenSize (int percent)
{
    fullScreenMode.setSizePercent (percent);
    header.setZoomCaption (FullScreenMode::caption (fullScreenMode.getSizePercent()));
}

void MasteringChainEditor::runUnshrink()
{
    if (fullScreenMode.isOn())
        return;
    const double fit = getScreenFitScale();
    if (getWidth() >= 1048 && getWidth() <= juce::roundToInt (fit * designWidth) + 8)
        return;
    const double s = juce::jmin (fit, juce::jlimit (sorbel::minScale, sorbel::maxScale, processor.getStoredUiSettings().uiZoomScale.load()));
    setBounds (getX(), getY(), juce::roundToInt (designWidth * s), juce::roundToInt (designHeight * s));
}

//==================================================================================================
void MasteringChainEditor::toggleAboutOverlay()
{
    if (aboutOverlay != nullptr)
    {
        aboutOverlay.reset();
        return;
    }

    auto overlay = std::make_unique<AboutOverlay> ([safe = juce::Component::SafePointer<MasteringChainEditor> (this)]
                                                   {
                                                       if (safe != nullptr)
                                                           safe->aboutOverlay.reset();
                                                   });
    auto* window = fullScreenMode.getWindow();
    juce::Component* parent = fullScreenMode.isOn() && window != nullptr ? static_cast<juce::Component*> (window)
                                                                          : static_cast<juce::Component*> (this);
    overlay->setVisible (true);
    parent->addChildComponent (*overlay);
    overlay->setBounds (parent->getLocalBounds());
    overlay->toFront (false);
    aboutOverlay = std::move (overlay);
}
} // namespace sorbel
