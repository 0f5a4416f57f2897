// The dry path the power switch falls back on: once LINEAR is switched off and its crossfade has
// ended, every block is the input as it came in, delayed by the latency, to the bit. The blocks
// before the switch shape what the dry path holds: long runs switched on (where the input reaches
// the linear history unchanged and the ring is filled from there when it is read), cuts that
// filter the input on its way to the model for a while, switching on and off again, mono, and
// block sizes off the 128-sample grid.

#include "dsp/eq/EqTestSupport.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <vector>

using namespace sorbel;

namespace
{
using namespace sorbel::test;
using namespace sorbel::test::eq;

constexpr double rate = 48000.0;
constexpr int length = 40000;

enum class Action
{
    powerOff,
    powerOn,
    cutOn,
    cutOff
};

struct Step
{
    int atSample;  // taken before the first block that starts at or after it
    Action action;
};

struct DryCase
{
    const char* name;
    int model;
    int channels;
    int block;
    std::vector<Step> steps;
};

void PrintTo (const DryCase& c, std::ostream* os) { *os << c.name; }


std::vector<Step> stepsOf (std::initializer_list<Step> s) { return s; }

const DryCase cases[] = {
    { "LinearStereo512", EqStage::linearModel, 2, 512, stepsOf ({ { 16384, Action::powerOff } }) },
    { "LinearStereo97", EqStage::linearModel, 2, 97, stepsOf ({ { 16000, Action::powerOff } }) },
    { "LinearMono64", EqStage::linearModel, 1, 64, stepsOf ({ { 16000, Action::powerOff } }) },
    { "LinearCutBeforeTheSwitch", EqStage::linearModel, 2, 97,
      stepsOf ({ { 12000, Action::cutOn }, { 15500, Action::cutOff }, { 16000, Action::powerOff } }) },
    { "LinearCutWhenSwitched", EqStage::linearModel, 2, 512,
      stepsOf ({ { 15000, Action::cutOn }, { 16384, Action::powerOff } }) },
    { "LinearOffOnOff", EqStage::linearModel, 2, 97,
      stepsOf ({ { 8000, Action::powerOff }, { 12000, Action::powerOn }, { 30000, Action::powerOff } }) },
};

class EqDryPath : public ::testing::TestWithParam<DryCase>
{
};

TEST_P (EqDryPath, SwitchedOffAfterTheFadeEveryBlockIsTheInputDelayedByTheLatencyToTheBit)
{
    const auto& c = GetParam();
    auto eq = makeEq (rate, c.channels, c.model);
    setOnlyBand (*eq, 2, { 1000.0f, 9.0f, 0.7f, true, 0 });
    const auto input = makeNoise (c.channels, length, 7u);
    auto output = input;

    size_t next = 0;
    int checkedBlocks = 0;
    for (int start = 0; start < length; start += c.block)
    {
        for (; next < c.steps.size() && c.steps[next].atSample <= start; ++next)
        {
            switch (c.steps[next].action)
            {
                case Action::powerOff: eq->power = false; break;
                case Action::powerOn: eq->power = true; break;
                case Action::cutOn: eq->setCutFilter (true, 200.0f, 24, true); break;
                case Action::cutOff: eq->setCutFilter (true, 200.0f, 24, false); break;
            }
        }
        const int n = std::min (c.block, length - start);
        const bool fadedOut = ! eq->power && eq->mix == 0.0f;
        juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), c.channels, start, n);
        eq->process (view);
        if (! fadedOut)
            continue;

        ++checkedBlocks;
        const int latency = eq->getLatencySamples();
        for (int ch = 0; ch < c.channels; ++ch)
            for (int k = 0; k < n; ++k)
            {
                const int i = start + k;
                const float expected = i >= latency ? input.getSample (ch, i - latency) : 0.0f;
                ASSERT_EQ (output.getSample (ch, i), expected) << "channel " << ch << ", sample " << i << ", latency " << latency;
            }
    }
    EXPECT_GT (checkedBlocks, 0);
}

INSTANTIATE_TEST_SUITE_P (Runs, EqDryPath, ::testing::ValuesIn (cases),
                          [] (const ::testing::TestParamInfo<DryCase>& c) { return std::string (c.param.name); });
} // namespace
