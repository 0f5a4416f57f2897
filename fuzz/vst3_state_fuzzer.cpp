// Feeds arbitrary bytes to the VST3 client's IComponent::setState, as a host restoring a project
// would, through the same (patched) client the module is built from, compiled into this fuzzer.
// The first byte picks the form:
//   0: the rest is the trailer's tree, framed as the client frames it after an empty state;
//   1: the rest is the whole state, trailer or not;
//   2: the first 8 bytes of the rest are the trailer's size field, the others its tree.
// Whatever was accepted is saved again.

#include "FuzzHome.h"

#include <juce_events/juce_events.h>

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <public.sdk/source/common/memorystream.h>

#include <cstdlib>
#include <cstring>

extern "C" Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory();

namespace
{
constexpr const char* tag = "JUCEPrivateData";
constexpr std::size_t tagBytes = 15;

// Made as a host makes it, once; it lives until the process ends (JUCE's shutdown at exit would
// race the other statics).
Steinberg::Vst::IComponent* component()
{
    static Steinberg::Vst::IComponent* instance = []
    {
        Steinberg::Vst::IComponent* made = nullptr;
        auto* factory = GetPluginFactory();

        for (Steinberg::int32 i = 0; factory != nullptr && i < factory->countClasses(); ++i)
        {
            Steinberg::PClassInfo info;
            if (factory->getClassInfo (i, &info) == Steinberg::kResultOk
                && std::strcmp (info.category, kVstAudioEffectClass) == 0
                && factory->createInstance (info.cid, Steinberg::Vst::IComponent::iid,
                                            reinterpret_cast<void**> (&made)) == Steinberg::kResultOk)
                break;
        }

        if (made == nullptr || made->initialize (nullptr) != Steinberg::kResultOk)
            std::abort();

        return made;
    }();

    return instance;
}

void restore (const void* data, std::size_t size)
{
    Steinberg::MemoryStream stream;
    Steinberg::int32 written = 0;
    stream.write (const_cast<void*> (data), static_cast<Steinberg::int32> (size), &written);
    stream.seek (0, Steinberg::IBStream::kIBSeekSet, nullptr);

    if (component()->setState (&stream) == Steinberg::kResultTrue)
    {
        Steinberg::MemoryStream saved;
        component()->getState (&saved);
    }
}

juce::MemoryBlock framed (const std::uint8_t* tree, std::size_t treeBytes, std::uint64_t sizeField)
{
    juce::MemoryOutputStream out;
    out.writeInt64 (0);
    out.write (tree, treeBytes);
    out.writeInt64 (static_cast<juce::int64> (sizeField));
    out.write (tag, tagBytes);
    return out.getMemoryBlock();
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    useFreshTemporaryHome();
    component();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || size > (1u << 24))
        return 0;

    const auto* rest = data + 1;
    const auto restBytes = size - 1;

    switch (data[0] % 3)
    {
        case 0:
        {
            const auto state = framed (rest, restBytes, restBytes);
            restore (state.getData(), state.getSize());
            break;
        }
        case 1:
            restore (rest, restBytes);
            break;
        default:
        {
            if (restBytes < 8)
                return 0;

            const auto state = framed (rest + 8, restBytes - 8, juce::ByteOrder::littleEndianInt64 (rest));
            restore (state.getData(), state.getSize());
            break;
        }
    }

    return 0;
}
