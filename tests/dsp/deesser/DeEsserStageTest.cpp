#include "dsp/deesser/DeEsserStage.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
const juce::dsp::ProcessSpec testSetup { 48000.0, 512, 2 };

TEST (DeEsserStageEnvelope, SlowestTransientUsesTheTwoAndTwoHundredMillisecondFloors)
{
    DeEsserStage unit;
    unit.frequencyHz = 7000.0f;
    unit.transient = 0.0f;
    unit.prepare (testSetup);

    EXPECT_NEAR (unit.attackCoeff, std::exp (-1.0 / (0.002 * 48000.0)), 1.0e-6);
    EXPECT_NEAR (unit.releaseCoeff, std::exp (-1.0 / (0.2 * 48000.0)), 1.0e-6);
}

TEST (DeEsserStageEnvelope, FastestTransientIsHeldAtFractionsOfTheWatchedPeriod)
{
    DeEsserStage unit;
    unit.frequencyHz = 7000.0f;
    unit.transient = 1.0f;
    unit.prepare (testSetup);

    const double periodSeconds = 1.0 / 7000.0;
    EXPECT_NEAR (unit.attackCoeff, std::exp (-1.0 / (0.6 * periodSeconds * 48000.0)), 1.0e-5);
    EXPECT_NEAR (unit.releaseCoeff, std::exp (-1.0 / (0.004 * 48000.0)), 1.0e-6);
}

TEST (DeEsserStageEnvelope, HqBelow88kHzDoublesTheProcessingRate)
{
    DeEsserStage unit;
    unit.hq = true;
    unit.prepare (testSetup);
    EXPECT_TRUE (unit.oversampled);
    EXPECT_FLOAT_EQ (unit.processingRate, 96000.0f);

    DeEsserStage fast;
    fast.hq = true;
    fast.prepare ({ 96000.0, 512, 2 });
    EXPECT_FALSE (fast.oversampled);
    EXPECT_FLOAT_EQ (fast.processingRate, 96000.0f);
}

TEST (DeEsserStageListen, MidSideListenBufferIsDecodedToLeftRight)
{
    DeEsserStage unit;
    unit.prepare ({ 48000.0, 4, 2 });
    for (int i = 0; i < 4; ++i)
    {
        unit.listenBuffer.setSample (0, i, 0.5f);              // mid
        unit.listenBuffer.setSample (1, i, 0.25f * (float) i); // side
    }

    unit.decodeListenMidSide();
    EXPECT_FLOAT_EQ (unit.listenBuffer.getSample (0, 2), 0.5f) << "nothing is decoded while not valid";

    unit.listenValid = true;
    unit.decodeListenMidSide();
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ (unit.listenBuffer.getSample (0, i), 0.5f + 0.25f * (float) i);
        EXPECT_FLOAT_EQ (unit.listenBuffer.getSample (1, i), 0.5f - 0.25f * (float) i);
    }
}
} // namespace
