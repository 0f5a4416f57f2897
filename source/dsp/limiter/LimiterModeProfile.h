#pragma once

#include <array>

/*  The limiter core's per-mode profiles, one row per "lim_mode" choice. Every row shares the
    drive range, the low-band cap, the detector weighting and the processing paths; the rows
    differ only in their feature flags and in the threshold lift.
*/
namespace sorbel
{
struct LimiterModeProfile
{
    float driveLowDb = 0.6f;
    float driveHighDb = 2.8f;
    float lowBandGainCap = 1.1f;
    float fullBandWeightSelector = 3.2f;  // non-zero: key full-band weight 0.44, post-stage drive on
    bool bandSplitDetector = true;
    bool transientAttackClamp = true;
    bool modernPaths = true;
    float liftDb = 3.0f;
    bool imageControl = false;
    bool bandReduction = false;
    bool pressureControl = false;

    /** "STANDARD": lifted threshold and none of the feature flags. */
    bool isStandardShaping() const noexcept
    {
        return liftDb >= 0.5f && ! imageControl && ! bandReduction && ! pressureControl;
    }

    /** "CLEAN": no lift and no feature flag. */
    bool isClean() const noexcept
    {
        return liftDb < 0.5f && ! imageControl && ! bandReduction && ! pressureControl;
    }

    /** Linear threshold lift: +3 dB for the lifted rows, +1 dB otherwise. */
    float liftGain() const noexcept { return liftDb > 2.9f ? 1.4125376f : 1.1220185f; }

    /** Key weight of the full-band term. */
    float fullBandKeyWeight() const noexcept { return fullBandWeightSelector != 0.0f ? 0.44f : 0.55f; }
};

namespace limiterprofiles
{
constexpr int numRows = 5;

inline LimiterModeProfile makeRow (float liftDb, bool image, bool band, bool pressure) noexcept
{
    LimiterModeProfile row;
    row.liftDb = liftDb;
    row.imageControl = image;
    row.bandReduction = band;
    row.pressureControl = pressure;
    return row;
}
} // namespace limiterprofiles

/** Rows 0..4: "-", "STANDARD", "PRESSURE", "SMOOTH", "CLEAN". */
inline const std::array<LimiterModeProfile, limiterprofiles::numRows>& limiterModeProfiles() noexcept
{
    using limiterprofiles::makeRow;
    static const std::array<LimiterModeProfile, limiterprofiles::numRows> rows {
        makeRow (3.0f, true, false, false),
        makeRow (3.0f, false, false, false),
        makeRow (3.0f, false, false, true),
        makeRow (3.0f, false, true, false),
        makeRow (0.0f, false, false, false),
    };
    return rows;
}

/** The row for a mode; negative modes give row 0 and modes past the table its last row. */
inline const LimiterModeProfile& limiterModeProfile (int mode) noexcept
{
    const auto& rows = limiterModeProfiles();
    const int row = mode < 0 ? 0 : (mode >= limiterprofiles::numRows ? limiterprofiles::numRows - 1 : mode);
    return rows[static_cast<size_t> (row)];
}

/** Impact slope m of a mode (attack lengthening per unit of positive impact). */
inline float limiterImpactSlope (int mode) noexcept
{
    constexpr std::array<float, limiterprofiles::numRows> slopes { 1.06f, 1.14f, 1.04f, 1.14f, 1.1f };
    const int row = mode < 0 ? 0 : (mode >= limiterprofiles::numRows ? limiterprofiles::numRows - 1 : mode);
    return slopes[static_cast<size_t> (row)];
}
} // namespace sorbel
