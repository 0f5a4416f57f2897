#include "HostedSorbel.h"

#include "host/ParameterAccess.h"
#include "host/Renderer.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

// A host calls reset() on a transport jump and before an offline render (through VST3 it stops
// processing, which the client turns into reset()). The same input must then give the same
// output as a freshly loaded instance gives, bit for bit: nothing of the earlier render may
// remain in the chain.

namespace
{
using namespace sorbel;
using sorbel::test::bitIdentical;
using sorbel::test::maxDifference;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// A programme that works the limiter: a full-scale square with noise on top, one second long.
juce::AudioBuffer<float> squareProgramme()
{
    const auto length = static_cast<int> (sampleRate);
    auto buffer = hosttest::testSignal (sampleRate, length);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            buffer.setSample (c, i, 0.15f * buffer.getSample (c, i) + ((i / 80) % 2 == 0 ? 0.9f : -0.9f) * (c == 0 ? 1.0f : -0.7f));
    return buffer;
}

struct ResetCase
{
    const char* name;
    std::vector<const char*> assignments; // "Parameter Name=value text", as the host tool takes them
};

void PrintTo (const ResetCase& c, std::ostream* out)
{
    *out << c.name;
}

class HostedReset : public ::testing::TestWithParam<ResetCase>
{
protected:
    std::unique_ptr<juce::AudioPluginInstance> load()
    {
        auto plugin = hosttest::loadSorbel (sampleRate, blockSize);
        if (plugin == nullptr)
            return plugin;

        for (const auto* assignment : GetParam().assignments)
        {
            juce::String applied;
            const auto result = host::applyAssignment (*plugin, assignment, applied);
            EXPECT_TRUE (result.wasOk()) << assignment << ": " << result.getErrorMessage();
        }
        return plugin;
    }

    static juce::AudioBuffer<float> render (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input)
    {
        host::RenderSettings settings;
        settings.sampleRate = sampleRate;
        settings.blockSize = blockSize;
        settings.offline = true;
        return host::render (plugin, input, settings).output;
    }
};



TEST_P (HostedReset, AfterResetTheSameInputRendersBitIdenticallyToAFreshInstance)
{
    const auto input = squareProgramme();

    auto fresh = load();
    auto used = load();
    ASSERT_NE (fresh, nullptr);
    ASSERT_NE (used, nullptr);

    const auto reference = render (*fresh, input);
    ASSERT_GT (reference.getMagnitude (0, reference.getNumSamples()), 0.1f);

    render (*used, input);
    used->reset();
    const auto again = render (*used, input);

    EXPECT_TRUE (bitIdentical (reference, again)) << "largest difference " << maxDifference (reference, again);
}

// Every module is on at the defaults; the second case drives the smooth engine and the
// compressor's threshold, the third the pressure profile with x8 inter-sample-peak detection.
INSTANTIATE_TEST_SUITE_P (Chains, HostedReset,
                          ::testing::Values (ResetCase { "defaults", {} },
                                             ResetCase { "smooth", { "Lim Mode=SMOOTH", "Lim Input Gain=6", "Comp Threshold=-30" } },
                                             ResetCase { "pressure", { "Lim Mode=PRESSURE", "Lim ISP OS=x8" } }),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });
} // namespace
