#include "ui/editor/EditorWarmUp.h"

#include "ui/analyser/AnalyserLevels.h"
#include "ui/style/Fonts.h"
#include "ui/views/ImageAnalysis.h"

#include <juce_dsp/juce_dsp.h>

#include <pthread.h>

#include <mutex>
#include <thread>

namespace sorbel
{
namespace
{
void warmUp()
{
    pthread_setname_np (pthread_self(), "SORBEL warm-up");

    // The first call makes all five faces.
    juce::ignoreUnused (oxaniumMediumTypeface());

    // The sizes the analyser and the image view plan for: planned here once, the editor's own
    // plans are found in FFTW's memory instead of searched for.
    for (const int order : { AnalyserLevels::standardFftOrder, AnalyserLevels::highResFftOrder,
                             ImageAnalysis::fftOrder })
        const juce::dsp::FFT plan (order);
}

// The warm-up thread, joined when the module unloads.
struct WarmUpThread
{
    ~WarmUpThread() { join(); }

    void join()
    {
        const std::lock_guard<std::mutex> hold (lock);
        if (thread.joinable())
            thread.join();
    }

    std::once_flag started;
    std::mutex lock;
    std::thread thread;
};

WarmUpThread& warmUpThread()
{
    static WarmUpThread holder;
    return holder;
}
} // namespace

void startEditorWarmUp()
{
    auto& holder = warmUpThread();
    std::call_once (holder.started, [&holder] {
        const std::lock_guard<std::mutex> hold (holder.lock);
        holder.thread = std::thread (warmUp);
    });
}
} // namespace sorbel
