/*
 * Gets the VST3 component out of a hosted instance with a JUCE extensions visitor, which
 * getExtensions calls back before it returns.
 */
#include "Vst3Component.h"

using namespace sorbel;

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wnon-virtual-dtor", "-Wshadow", "-Wfloat-conversion", "-Wcast-align",
                                     "-Wunused-parameter", "-Woverloaded-virtual")
#include <pluginterfaces/vst/ivstcomponent.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

namespace sorbel::host
{
Steinberg::Vst::IComponent* vst3ComponentOf (juce::AudioPluginInstance& instance)
{
    struct Finder final : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }

        // Stays null unless visitVST3Client is called, which is how another format yields nullptr.
        Steinberg::Vst::IComponent* component = nullptr;
    };

    Finder finder;
    instance.getExtensions (finder);
    return finder.component;
}
} // namespace sorbel::host
