/*
 * Dispatches queued messages until the latency the host holds equals the one the plug-in reports,
 * or time runs out. The plug-in's figure is asked for afresh on each pass through its VST3
 * interface, so the wait also follows a figure that changes meanwhile.
 */
#include "LatencyNews.h"
#include "Vst3Component.h"

using namespace sorbel;

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wnon-virtual-dtor", "-Wshadow", "-Wfloat-conversion", "-Wcast-align",
                                     "-Wunused-parameter", "-Woverloaded-virtual")
#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

namespace juce
{
// JUCE's dispatcher for one message of this thread's system queue (Linux message loop).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace sorbel::host
{
namespace
{
// The plug-in's own answer, asked through its IAudioProcessor: what the host will be told.
class PluginLatency
{
public:
    explicit PluginLatency (juce::AudioPluginInstance& instance)
    {
        auto* component = vst3ComponentOf (instance);
        void* queried = nullptr;
        if (component != nullptr
            && component->queryInterface (Steinberg::Vst::IAudioProcessor::iid, &queried) == Steinberg::kResultOk)
            processor = static_cast<Steinberg::Vst::IAudioProcessor*> (queried);
    }

    // A successful queryInterface hands over a counted reference, given back here exactly once; a
    // copy of the object would release it twice, hence the deleted copies.
    ~PluginLatency()
    {
        if (processor != nullptr)
            processor->release();
    }

    PluginLatency (const PluginLatency&) = delete;
    PluginLatency& operator= (const PluginLatency&) = delete;

    bool isKnown() const noexcept { return processor != nullptr; }
    // Only valid while isKnown() is true, since the pointer is used unchecked.
    int get() const { return static_cast<int> (processor->getLatencySamples()); }

private:
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
};
} // namespace

int awaitLatencyNews (juce::AudioPluginInstance& instance, int longestMs)
{
    const PluginLatency plugin (instance);
    if (! plugin.isKnown())
        return instance.getLatencySamples();

    const auto end = juce::Time::getMillisecondCounterHiRes() + longestMs;
    // The dispatch returns at once on an empty queue, so the deadline is looked at again after
    // each message or 1 ms sleep; a blocking one could outlast it.
    while (instance.getLatencySamples() != plugin.get() && juce::Time::getMillisecondCounterHiRes() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);

    return instance.getLatencySamples();
}
} // namespace sorbel::host
