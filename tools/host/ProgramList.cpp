/*
 * Asks the plug-in's VST3 component for its unit interface and gathers the program names of its
 * lists, in order, into one flat array. Without a component or that interface the array is empty.
 * Nothing in the result marks where one list ends and the next begins.
 */
#include "ProgramList.h"
#include "Vst3Component.h"

using namespace sorbel;

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wnon-virtual-dtor", "-Wshadow", "-Wfloat-conversion", "-Wcast-align",
                                     "-Wunused-parameter", "-Woverloaded-virtual")
#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

namespace sorbel::host
{
namespace
{
juce::String toString (const Steinberg::Vst::String128 text)
{
    return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (text)));
}
} // namespace

juce::StringArray programListNames (juce::AudioPluginInstance& instance)
{
    juce::StringArray names;
    auto* component = vst3ComponentOf (instance);

    if (component == nullptr)
        return names;

    Steinberg::FUnknownPtr<Steinberg::Vst::IUnitInfo> units (component);

    if (units == nullptr)
        return names;

    for (Steinberg::int32 list = 0; list < units->getProgramListCount(); ++list)
    {
        Steinberg::Vst::ProgramListInfo info {};

        if (units->getProgramListInfo (list, info) != Steinberg::kResultOk)
            continue;

        for (Steinberg::int32 program = 0; program < info.programCount; ++program)
        {
            Steinberg::Vst::String128 name {};

            // A name that can't be read still takes an empty entry, so later programs keep their
            // index: if the second of three fails, the result has three entries.
            if (units->getProgramName (info.id, program, name) == Steinberg::kResultOk)
                names.add (toString (name));
            else
                names.add ({});
        }
    }

    return names;
}
} // namespace sorbel::host
