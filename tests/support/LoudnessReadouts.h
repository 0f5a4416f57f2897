#pragma once

#include "dsp/loudness/LoudnessMeterState.h"
#include "support/EbuSignals.h"

namespace sorbel::test
{
// The reading of a measurement that a loudness check names.
inline double readLoudness (const LoudnessMeterState& meter, LoudnessReadout readout)
{
    switch (readout)
    {
        case LoudnessReadout::momentary:     return meter.getMomentaryLufs();
        case LoudnessReadout::shortTerm:     return meter.getShortTermLufs();
        case LoudnessReadout::integrated:    return meter.getIntegratedLufs();
        case LoudnessReadout::loudnessRange: return meter.getLoudnessRange();
    }
    return 0.0;
}
} // namespace sorbel::test
