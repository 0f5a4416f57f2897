/*
 * Builds the limiter's tuning overrides from environment variables, starting from the struct's
 * defaults. Numbers change only where their variable is set, while most flags turn on by presence
 * alone. Nothing is cached: each call reads the environment again, and the governor's off switch
 * is queried separately from the returned struct.
 */
#include "dsp/limiter/LimiterSwitches.h"

#include <algorithm>
#include <cstdlib>

namespace sorbel
{
namespace
{
// The text is ignored, so "0" still counts as set; the variable must be removed to get false.
bool present (const char* name) noexcept
{
    return std::getenv (name) != nullptr;
}

// Leaves value untouched when the variable is unset, so the caller's default survives. Text that
// does not start with a number gives 0, not the default.
void readDecimal (const char* name, float& value) noexcept
{
    if (const char* text = std::getenv (name))
        value = static_cast<float> (std::atof (text));
}

// Parsing stops at the first character that cannot continue a whole number, so "2.7" gives 2.
void readInteger (const char* name, int& value) noexcept
{
    if (const char* text = std::getenv (name))
        value = std::atoi (text);
}

LimiterSwitches readSwitches() noexcept
{
    LimiterSwitches s;
    readDecimal ("SORBEL_SPAN5", s.spanMs);
    readDecimal ("SORBEL_PKWIN_MS", s.peakWindowMs);
    readInteger ("SORBEL_PKSHAPE", s.peakShape);

    // Plain assignment replaces the field's default, so a presence flag is false whenever its
    // variable is unset.
    s.imageCorrelation = present ("SORBEL_IMAG_LCR");
    s.imageDepth = present ("SORBEL_IMAG_DEPTH");
    readInteger ("SORBEL_PHROT", s.phaseRotation);
    readDecimal ("SORBEL_INFL", s.inflator);
    readDecimal ("SORBEL_WLO", s.lowBandWeight);
    s.imageKeyShaping = present ("SORBEL_IMAG_KDET");
    // Here the text matters: "0" turns the switch off, and an unset variable keeps the default.
    if (const char* text = std::getenv ("SORBEL_STLINK825"))
        s.perChannelDetection = std::atoi (text) != 0;
    // Only a supplied value is clamped: 1.5 becomes 1 and -0.2 becomes 0.
    if (present ("SORBEL_ISPDISC"))
    {
        readDecimal ("SORBEL_ISPDISC", s.ispDiscount);
        s.ispDiscount = std::clamp (s.ispDiscount, 0.0f, 1.0f);
    }
    s.oldChannelLevel = present ("SORBEL_STLINK_OLD");

    readDecimal ("SORBEL_ALLOWSC", s.driveExponent);
    readDecimal ("SORBEL_WINEFF", s.windowMs);
    s.opennessEveryChannel = present ("SORBEL_LEDOPEN_OLD");
    readInteger ("SORBEL_LIFTMODE", s.liftMode);
    readDecimal ("SORBEL_LOPEN_TH", s.opennessThreshold);
    readDecimal ("SORBEL_LOPEN_GAIN", s.opennessGain);
    readDecimal ("SORBEL_LOPEN_DECAY", s.opennessDecayMs);
    readDecimal ("SORBEL_BASELIFT", s.baseLiftDb);
    readDecimal ("SORBEL_ENVLIFT", s.envelopeLiftDb);
    readDecimal ("SORBEL_BEXT", s.bandExtraDb);
    readInteger ("SORBEL_BGATE", s.bandGate);
    // One variable does two jobs: "0.5" switches the cap on and sets its amount, while "0" still
    // switches it on, with amount 0.
    s.windowMinCap = present ("SORBEL_WMINCAP");
    readDecimal ("SORBEL_WMINCAP", s.windowMinCapAmount);
    s.shortTargetRing = present ("SORBEL_LIM_OLDWIN");
    readInteger ("SORBEL_RELORG", s.releaseSmoothstep);
    readDecimal ("SORBEL_RELPH", s.releasePhaseMs);
    readInteger ("SORBEL_UNITY5", s.unityRelease);
    readDecimal ("SORBEL_RELSCALE", s.releaseScale);
    s.boxStage = present ("SORBEL_BOX");
    readDecimal ("SORBEL_FASTMS", s.boxFastMs);
    readDecimal ("SORBEL_FASTRANGE", s.boxFastRange);
    s.oldStereoRelease = present ("SORBEL_STREL_OLD");

    readInteger ("SORBEL_PKWIN", s.peakWindow);
    readDecimal ("SORBEL_PKWIN_C", s.peakWindowThreshold);
    s.freezeLowGain = present ("SORBEL_WFREEZE");
    readDecimal ("SORBEL_WEXP", s.lowGainExponent);
    s.openHighBand = present ("SORBEL_EXOPEN");

    s.noPostStage = present ("SORBEL_NOCLIP");
    readDecimal ("SORBEL_DRVDB", s.postDriveDb);
    s.noBandLoop = present ("SORBEL_NOBAND");
    readDecimal ("SORBEL_KNEEV5", s.kneeStart);
    readDecimal ("SORBEL_ASYM", s.clipLimitRatio);
    readInteger ("SORBEL_CURV5", s.clipCurve);
    readDecimal ("SORBEL_DENS5", s.density);
    s.densityInClean = present ("SORBEL_CLEANDENS");
    readDecimal ("SORBEL_DENSTR", s.densityFloor);
    s.plainClip = present ("SORBEL_NOADAA5");
    readDecimal ("SORBEL_STDSAT", s.fixedSaturation);
    readDecimal ("SORBEL_WILDKNEE", s.saturationKnee);
    readDecimal ("SORBEL_STDSAT_ASYM", s.saturationAsymmetry);
    readDecimal ("SORBEL_STDSAT_LPC", s.residueLowPass);
    readDecimal ("SORBEL_STDSAT_HPC", s.residueHighPass);
    readDecimal ("SORBEL_STDSAT_EVN", s.residuePowerAmount);
    readInteger ("SORBEL_STDSAT_EVP", s.residuePower);
    readDecimal ("SORBEL_GOVMARGIN", s.governorMargin);
    s.governorFadeOff = present ("SORBEL_GOVFADE_OFF");
    s.nanDiagnostics = present ("SORBEL_NANDBG");
    return s;
}
} // namespace

LimiterSwitches readLimiterSwitches()
{
    return readSwitches();
}

// Presence decides here too, so a value of "0" also reports the governor as disabled.
bool limiterGovernorDisabledByEnvironment() noexcept
{
    return present ("SORBEL_NOGOV");
}
} // namespace sorbel
