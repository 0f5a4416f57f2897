// Designs and processing on the audio thread allocate nothing: band, steep, weighted, cut and
// listen designs, the linear-phase kernels (single and matrix), and a block of every model family.

#include "dsp/eq/EqTestSupport.h"
#include "support/AllocationCounter.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

using namespace sorbel;

namespace
{
using namespace sorbel::test;
using namespace sorbel::test::eq;

TEST (EqRealTime, DesignsAndEveryModelFamilyAllocateNothing)
{
    auto eq = makeEq (48000.0, 2);
    auto block = makeNoise (2, blockSize, 4u, 0.5f);
    juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), 2, 0, blockSize);

    ScopedAllocationCount allocations;

    eq->setBand (0, 60.0f, 4.0f, 0.7f, true, 10);
    eq->setBand (1, 300.0f, -3.0f, 2.0f, true, 6);
    eq->setBand (2, 1500.0f, 5.0f, 1.0f, true, 0);
    eq->setBand (3, 5000.0f, 2.0f, 3.0f, true, 7);
    eq->setBand (4, 11000.0f, -2.0f, 0.7f, true, 9);
    eq->setBandWeight (1, 0.6f, true);
    eq->setBandWeight (3, -0.4f, false);
    eq->setCutFilter (true, 30.0f, 64, true);
    eq->setCutFilter (false, 18000.0f, 128, true);
    eq->updateBandFilters (48000.0);
    eq->setListenFrequency (2500.0f);
    eq->listenOn = true;
    eq->listenBand = 1;
    eq->requestHq (true);

    for (const int model : { 0, 2, 3, 1, EqStage::linearModel, 5, 11 })
    {
        eq->requestModel (model);
        for (int i = 0; i < 4; ++i)
        {
            eq->setBand (2, 1500.0f + 100.0f * (float) i, 5.0f, 1.0f, true, 0);
            eq->process (view);
        }
    }

    // LINEAR once more while the weights go away: the matrix hands back to the single kernel.
    eq->requestModel (EqStage::linearModel);
    eq->setBandWeight (1, 0.0f, true);
    eq->setBandWeight (3, 0.0f, false);
    for (int i = 0; i < 24; ++i)
        eq->process (view);

    EXPECT_EQ (allocations.count(), 0u);
    EXPECT_TRUE (allFinite (block));
}
} // namespace
