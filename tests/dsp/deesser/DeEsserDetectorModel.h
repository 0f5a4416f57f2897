#pragma once

#include <algorithm>
#include <cmath>

// The de-esser's detector written out from its definition, in double, for tests that compute
// the gains they expect instead of reading them from the unit.
namespace sorbel::test::deesser
{
// One-pole coefficients of the envelope and gain smoothing, from the transient setting and the
// watched frequency: fractions of its period, never faster than the transient's floors.
struct EnvelopeCoefficients
{
    double attack, release;
};

inline EnvelopeCoefficients envelopeCoefficients (double transient, double frequencyHz, double processingRate)
{
    const auto t = std::clamp (transient, 0.0, 1.0);
    const auto periodMs = 1000.0 / std::clamp (frequencyHz, 20.0, 18000.0);
    double attackMs, releaseMs;
    if (t <= 0.5)
    {
        attackMs = 2.0 * std::pow (0.158, 2.0 * t);
        releaseMs = 200.0 * std::pow (0.2, 2.0 * t);
    }
    else
    {
        const auto u = 2.0 * (t - 0.5);
        attackMs = 0.316 * std::pow (0.06329113, u);
        releaseMs = 40.0 * std::pow (0.1, u);
    }
    return { std::exp (-1.0 / (std::max (0.6 * periodMs, attackMs) * 0.001 * processingRate)),
             std::exp (-1.0 / (std::max (3.5 * periodMs, releaseMs) * 0.001 * processingRate)) };
}

// Smoothed power in, level in dB out.
struct EnvelopeModel
{
    EnvelopeCoefficients k;
    double envelope = 0.0;

    double levelDb (double power)
    {
        const auto q = power > envelope ? k.attack : k.release;
        envelope = q * envelope + (1.0 - q) * power;
        return std::max (20.0 * std::log10 (std::sqrt (std::max (envelope, 1.0e-30))), -100.0);
    }
};

// The static curve of the non-spectral modes.
inline double gainForLevel (double levelDb, double thresholdDb, double ratio)
{
    if (levelDb <= thresholdDb)
        return 1.0;
    const auto db = (levelDb - thresholdDb) * (1.0 / ratio - 1.0);
    return db <= -100.0 ? 0.0 : std::pow (10.0, db / 20.0);
}

// Gain smoothing: attack while the gain falls, release while it rises, held to the floor.
struct GainSmoothingModel
{
    EnvelopeCoefficients k;
    double floor;
    double smoothed = 1.0;

    double step (double gain)
    {
        const auto q = gain < smoothed ? k.attack : k.release;
        smoothed = std::clamp (q * smoothed + (1.0 - q) * gain, std::max (floor, 0.0), 1.0);
        return smoothed;
    }
};

// Band-pass Q of the bell and shelf detectors for a bandwidth in octaves.
inline double detectorBandQ (double bandwidth, bool shelf, bool minimumPhase)
{
    auto b = std::max (bandwidth, 0.1);
    if (shelf)
        b = std::max (b, 0.7);
    auto q = std::clamp (1.0 / (2.0 * std::sinh (0.3466 * b)), 0.5, 8.0);
    return minimumPhase ? std::min (1.4 * q, 12.0) : q;
}
} // namespace sorbel::test::deesser
