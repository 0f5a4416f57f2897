#pragma once

/** One EQ band as the filter designers read it. Plain record, copied freely. */
namespace sorbel
{
struct EqBandSettings
{
    float frequencyHz = 1000.0f;  // 20 .. 48000
    float gainDb = 0.0f;          // band gain times the gain scale, -18 .. 18
    float q = 0.7f;               // 0.1 .. 10
    bool enabled = true;
    int type = 0;                 // 0 PK, 1 HS, 2 LS, 3..6 PK12..PK96, 7 TL, 8..11 HS24, HS48, LS24, LS48
};

/** True for the types that run as steep sections inside the 4x oversampler (PK12 .. LS48). */
constexpr bool isSteepBandType (int type) noexcept { return type >= 3 && type <= 11; }

/** The tilt type, which is listened to through one wide section. */
constexpr int tiltBandType = 7;
} // namespace sorbel
