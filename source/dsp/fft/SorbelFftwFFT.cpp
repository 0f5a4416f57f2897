#include "dsp/fft/SorbelFftwFFT.h"

#include <juce_dsp/juce_dsp.h>

#include <fftw3.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace juce::dsp
{
// JUCE keeps its engine list behind these three definitions in juce_FFT.cpp and nowhere else.
// They are repeated here word for word (identical definitions are allowed across translation
// units, and the linker merges their inline functions, so both share one engine list); if
// JUCE's copy ever changes, this one must follow.
struct FFT::Instance
{
    virtual ~Instance() = default;
    virtual void perform (const Complex<float>* input, Complex<float>* output, bool inverse) const noexcept = 0;
    virtual void performRealOnlyForwardTransform (float*, bool) const noexcept = 0;
    virtual void performRealOnlyInverseTransform (float*) const noexcept = 0;
};

struct FFT::Engine
{
    Engine (int priorityToUse) : enginePriority (priorityToUse)
    {
        auto& list = getEngines();
        list.add (this);
        std::sort (list.begin(), list.end(), [] (Engine* a, Engine* b) { return b->enginePriority < a->enginePriority; });
    }

    virtual ~Engine() = default;

    virtual FFT::Instance* create (int order) const = 0;

    //==============================================================================
    static FFT::Instance* createBestEngineForPlatform (int order)
    {
        for (auto* engine : getEngines())
            if (auto* instance = engine->create (order))
                return instance;

        jassertfalse;  // This should never happen as the fallback engine should always work!
        return nullptr;
    }

private:
    static Array<Engine*>& getEngines()
    {
        static Array<Engine*> engines;
        return engines;
    }

    int enginePriority; // used so that faster engines have priority over slower ones
};

template <typename InstanceToUse>
struct FFT::EngineImpl  : public FFT::Engine
{
    EngineImpl() : FFT::Engine (InstanceToUse::priority)        {}
    FFT::Instance* create (int order) const override            { return InstanceToUse::create (order); }
};

//==================================================================================================
// One FFT size on FFTW3 (single precision). The plans work on the instance's own aligned buffers:
// callers' arrays need no alignment, and a transform never allocates or plans.
struct SorbelFftwFFT final : public FFT::Instance
{
    // Above JUCE's fallback (-1), so JUCE asks this engine first.
    static constexpr int priority = 6;

    static SorbelFftwFFT* create (int order)
    {
        if (order < sorbel::fftEngineMinOrder || order > sorbel::fftEngineMaxOrder)
            return nullptr;

        auto instance = std::make_unique<SorbelFftwFFT> (1 << order);
        if (! instance->complete())
            return nullptr;

        createdCount().fetch_add (1);
        return instance.release();
    }

    explicit SorbelFftwFFT (int size) : n (size)
    {
        const auto floats = static_cast<size_t> (2 * n);
        input = fftwf_alloc_real (floats);
        output = fftwf_alloc_real (floats + 2);

        if (input == nullptr || output == nullptr)
            return;

        std::memset (input, 0, floats * sizeof (float));
        std::memset (output, 0, (floats + 2) * sizeof (float));

        auto* complexIn = reinterpret_cast<fftwf_complex*> (input);
        auto* complexOut = reinterpret_cast<fftwf_complex*> (output);

        // FFTW_ESTIMATE plans without running trial transforms, so building an FFT stays cheap
        // (the analyser and the models build theirs while the user waits).
        const std::lock_guard<std::mutex> lock (plannerLock());
        forward = fftwf_plan_dft_1d (n, complexIn, complexOut, FFTW_FORWARD, FFTW_ESTIMATE);
        inverse = fftwf_plan_dft_1d (n, complexIn, complexOut, FFTW_BACKWARD, FFTW_ESTIMATE);
        realForward = fftwf_plan_dft_r2c_1d (n, input, complexOut, FFTW_ESTIMATE);
        realInverse = fftwf_plan_dft_c2r_1d (n, complexIn, output, FFTW_ESTIMATE);
    }

    ~SorbelFftwFFT() override
    {
        {
            const std::lock_guard<std::mutex> lock (plannerLock());
            for (auto* plan : { forward, inverse, realForward, realInverse })
                if (plan != nullptr)
                    fftwf_destroy_plan (plan);
        }

        fftwf_free (input);
        fftwf_free (output);
    }

    bool complete() const noexcept
    {
        return forward != nullptr && inverse != nullptr && realForward != nullptr && realInverse != nullptr;
    }

    void perform (const Complex<float>* in, Complex<float>* out, bool inverseTransform) const noexcept override
    {
        const auto floats = static_cast<size_t> (2 * n);
        std::memcpy (input, in, floats * sizeof (float));
        fftwf_execute (inverseTransform ? inverse : forward);

        if (! inverseTransform)
        {
            std::memcpy (static_cast<void*> (out), output, floats * sizeof (float)); // the complex values as their float pairs
            return;
        }

        const auto scale = 1.0f / static_cast<float> (n);
        auto* dest = reinterpret_cast<float*> (out);
        for (size_t i = 0; i < floats; ++i)
            dest[i] = output[i] * scale;
    }

    // JUCE's layout: N real samples in, bins 0..N/2 as interleaved complex out (the upper half
    // as their conjugates unless only the non-negative frequencies are asked for).
    void performRealOnlyForwardTransform (float* data, bool onlyNonNegative) const noexcept override
    {
        std::memcpy (input, data, static_cast<size_t> (n) * sizeof (float));
        fftwf_execute (realForward);

        // r2c writes bins 0..N/2 in exactly JUCE's layout; DC and Nyquist come with a zero
        // imaginary part.
        std::memcpy (data, output, static_cast<size_t> (n + 2) * sizeof (float));
        data[1] = 0.0f;
        data[n + 1] = 0.0f;

        if (onlyNonNegative)
            return;

        for (int k = n / 2 + 1; k < n; ++k)
        {
            data[2 * k] = data[2 * (n - k)];
            data[2 * k + 1] = -data[2 * (n - k) + 1];
        }
    }

    // Bins 0..N/2 in (the imaginary parts of DC and Nyquist and everything above N/2 ignored);
    // N real samples out, followed by N zeros.
    void performRealOnlyInverseTransform (float* data) const noexcept override
    {
        std::memcpy (input, data, static_cast<size_t> (n + 2) * sizeof (float));
        input[1] = 0.0f;
        input[n + 1] = 0.0f;
        fftwf_execute (realInverse);

        const auto scale = 1.0f / static_cast<float> (n);
        for (int i = 0; i < n; ++i)
            data[i] = output[i] * scale;

        std::memset (data + n, 0, static_cast<size_t> (n) * sizeof (float));
    }

    static std::mutex& plannerLock() { return sorbel::fftwPlannerLock(); }

    static std::atomic<std::int64_t>& createdCount() noexcept
    {
        static std::atomic<std::int64_t> count { 0 };
        return count;
    }

    const int n;
    float* input = nullptr;   // 2N floats: complex input, or real input, or N/2 + 1 bins for c2r
    float* output = nullptr;  // 2N + 2 floats
    fftwf_plan forward = nullptr, inverse = nullptr, realForward = nullptr, realInverse = nullptr;

    JUCE_DECLARE_NON_COPYABLE (SorbelFftwFFT)
};
} // namespace juce::dsp

namespace sorbel
{
void registerFftEngine()
{
    // Constructed once, on first call, under the run time's thread-safe static initialisation;
    // JUCE keeps the pointer in its engine list for the life of the process.
    static juce::dsp::FFT::EngineImpl<juce::dsp::SorbelFftwFFT> engine;
    juce::ignoreUnused (engine);
}

std::mutex& fftwPlannerLock() noexcept
{
    static std::mutex lock;
    return lock;
}

std::int64_t fftEngineInstancesCreated() noexcept
{
    return juce::dsp::SorbelFftwFFT::createdCount().load();
}

void countFftEngineInstance() noexcept
{
    juce::dsp::SorbelFftwFFT::createdCount().fetch_add (1);
}
} // namespace sorbel
