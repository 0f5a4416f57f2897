#pragma once

/*  The limiter core's developer switches: environment variables read once per process and
    cached. Absent variables give the built-in defaults below, which are the shipping
    behaviour; a negative value stands for "not set" where a switch only acts when >= 0.
*/
namespace sorbel
{
struct LimiterSwitches
{
    // Set-up.
    float spanMs = 0.0f;              // SORBEL_SPAN5: > 0 selects the span delay and box span
    float peakWindowMs = 1.8f;        // SORBEL_PKWIN_MS
    int peakShape = 1;                // SORBEL_PKSHAPE: 1 Gaussian, else raised cosine; 2/3 asymmetric

    // Input stage and detection.
    bool imageCorrelation = false;    // SORBEL_IMAG_LCR
    bool imageDepth = false;          // SORBEL_IMAG_DEPTH
    int phaseRotation = 0;            // SORBEL_PHROT: number of 100 Hz all-pass sections
    float inflator = 0.0f;            // SORBEL_INFL
    float lowBandWeight = -1.0f;      // SORBEL_WLO (0.62 when unset or negative)
    bool imageKeyShaping = false;     // SORBEL_IMAG_KDET
    bool perChannelDetection = true;  // SORBEL_STLINK825 = 0 turns it off
    float ispDiscount = 0.8f;         // SORBEL_ISPDISC, clamped 0..1
    bool oldChannelLevel = false;     // SORBEL_STLINK_OLD

    // Gain computer and smoothing.
    float driveExponent = 0.5f;       // SORBEL_ALLOWSC
    float windowMs = 12.0f;           // SORBEL_WINEFF
    bool opennessEveryChannel = false;// SORBEL_LEDOPEN_OLD
    int liftMode = 1;                 // SORBEL_LIFTMODE
    float opennessThreshold = 0.15f;  // SORBEL_LOPEN_TH
    float opennessGain = 2.5f;        // SORBEL_LOPEN_GAIN
    float opennessDecayMs = 400.0f;   // SORBEL_LOPEN_DECAY
    float baseLiftDb = -1.0f;         // SORBEL_BASELIFT (mode lift when negative)
    float envelopeLiftDb = -1.0f;     // SORBEL_ENVLIFT (+2 dB when negative)
    float bandExtraDb = 0.0f;         // SORBEL_BEXT
    int bandGate = 2;                 // SORBEL_BGATE
    bool windowMinCap = false;        // SORBEL_WMINCAP present
    float windowMinCapAmount = 0.0f;  //   and its value
    bool shortTargetRing = false;     // SORBEL_LIM_OLDWIN
    int releaseSmoothstep = 0;        // SORBEL_RELORG
    float releasePhaseMs = 60.0f;     // SORBEL_RELPH
    int unityRelease = 0;             // SORBEL_UNITY5
    float releaseScale = 1.0f;        // SORBEL_RELSCALE
    bool boxStage = false;            // SORBEL_BOX
    float boxFastMs = 30.0f;          // SORBEL_FASTMS
    float boxFastRange = 0.21f;       // SORBEL_FASTRANGE
    bool oldStereoRelease = false;    // SORBEL_STREL_OLD

    // Peak window and output mix.
    int peakWindow = -1;              // SORBEL_PKWIN: 0 turns it off
    float peakWindowThreshold = 0.9995f; // SORBEL_PKWIN_C
    bool freezeLowGain = false;       // SORBEL_WFREEZE
    float lowGainExponent = -1.0f;    // SORBEL_WEXP (0.65 when negative)
    bool openHighBand = false;        // SORBEL_EXOPEN

    // Post stage and governor.
    bool noPostStage = false;         // SORBEL_NOCLIP
    float postDriveDb = -1.0f;        // SORBEL_DRVDB (no drive when negative)
    bool noBandLoop = false;          // SORBEL_NOBAND
    float kneeStart = 0.985f;         // SORBEL_KNEEV5
    float clipLimitRatio = 0.999f;    // SORBEL_ASYM
    int clipCurve = 1;                // SORBEL_CURV5: 0 tanh
    float density = 0.15f;            // SORBEL_DENS5
    bool densityInClean = false;      // SORBEL_CLEANDENS
    float densityFloor = 0.25f;       // SORBEL_DENSTR
    bool plainClip = false;           // SORBEL_NOADAA5
    float fixedSaturation = 0.0f;     // SORBEL_STDSAT
    float saturationKnee = -1.0f;     // SORBEL_WILDKNEE
    float saturationAsymmetry = 0.0f; // SORBEL_STDSAT_ASYM
    float residueLowPass = -1.0f;     // SORBEL_STDSAT_LPC
    float residueHighPass = 0.0f;     // SORBEL_STDSAT_HPC
    float residuePowerAmount = -1.0f; // SORBEL_STDSAT_EVN
    int residuePower = 1;             // SORBEL_STDSAT_EVP
    float governorMargin = 0.9716f;   // SORBEL_GOVMARGIN
    bool governorFadeOff = false;     // SORBEL_GOVFADE_OFF
    bool nanDiagnostics = false;      // SORBEL_NANDBG
};

/** The switches as the environment sets them now. Any thread (reads the environment). */
LimiterSwitches readLimiterSwitches();

/** The process-wide switches, read from the environment on first use (thread-safe). Inline: the
    core asks for them several times per sample. Any thread. */
inline const LimiterSwitches& limiterSwitches()
{
    static const LimiterSwitches switches = readLimiterSwitches();
    return switches;
}

/** True when "SORBEL_NOGOV" exists; looked up at every call (the core's prepare). */
bool limiterGovernorDisabledByEnvironment() noexcept;
} // namespace sorbel
