/*
 * Gives every host parameter ID used in code a compile-time name, so that a misspelt name fails to
 * build instead of looking up nothing. The parameter sync passes these constants to its raw value
 * look-ups, and the switch and choice values it gets back decide how the other values are used.
 * Band controls are arrays indexed by band, and the two de-esser units have a table that lets one
 * piece of code serve both. The nested stems hold the same band texts without their digit, for
 * code that builds an ID from a running index.
 */
#pragma once

// Parameter IDs of SORBEL's 199 host parameters. Hosts key automation on these texts and the
// state document keys its PARAM elements on them: they never change. Code names a parameter
// through these constants (or the parameter table), never by spelling the text again.
// Per-band IDs are a stem followed by the band digit 0..4; the arrays hold the five IDs.

namespace sorbel::pid
{
// The index is the zero-based band: eqFreq[2] is "eq_freq2", the same text that
// makeIndexedParameterId gives for stem::eqFreq and 2. An array and its stem must therefore be
// edited together.
inline constexpr const char* eqFreq[5] = { "eq_freq0", "eq_freq1", "eq_freq2", "eq_freq3", "eq_freq4" };
inline constexpr const char* eqGain[5] = { "eq_gain0", "eq_gain1", "eq_gain2", "eq_gain3", "eq_gain4" };
inline constexpr const char* eqQ[5] = { "eq_q0", "eq_q1", "eq_q2", "eq_q3", "eq_q4" };
inline constexpr const char* eqEn[5] = { "eq_en0", "eq_en1", "eq_en2", "eq_en3", "eq_en4" };
inline constexpr const char* eqWgt[5] = { "eq_wgt0", "eq_wgt1", "eq_wgt2", "eq_wgt3", "eq_wgt4" };
inline constexpr const char* eqWmode[5] = { "eq_wmode0", "eq_wmode1", "eq_wmode2", "eq_wmode3", "eq_wmode4" };
inline constexpr const char* eqType[5] = { "eq_type0", "eq_type1", "eq_type2", "eq_type3", "eq_type4" };
inline constexpr const char* eqPamt[5] = { "eq_pamt0", "eq_pamt1", "eq_pamt2", "eq_pamt3", "eq_pamt4" };
inline constexpr const char* eqPwid[5] = { "eq_pwid0", "eq_pwid1", "eq_pwid2", "eq_pwid3", "eq_pwid4" };
inline constexpr const char* eqPlink[5] = { "eq_plink0", "eq_plink1", "eq_plink2", "eq_plink3", "eq_plink4" };

// Bypass and power are two separate parameters. The sync turns a module on only when bypass is off
// and power is on, and it treats the comp, sat, de, wide and lim pairs in the same way.
inline constexpr const char* eqBypass = "eq_bypass";
inline constexpr const char* eqPower = "eq_power";
inline constexpr const char* eqIntrim = "eq_intrim";
inline constexpr const char* eqModel = "eq_model";
inline constexpr const char* eqListen = "eq_listen";
inline constexpr const char* eqSolo = "eq_solo";
inline constexpr const char* eqHq = "eq_hq";
// A choice 0, 1 or 2 that the sync turns into a factor of 1, 0.5 or 0.25 on the gains and partial
// amounts of all bands.
inline constexpr const char* eqScale = "eq_scale";
inline constexpr const char* locutFreq = "locut_freq";
inline constexpr const char* locutSlope = "locut_slope";
inline constexpr const char* locutEn = "locut_en";
inline constexpr const char* hicutFreq = "hicut_freq";
inline constexpr const char* hicutSlope = "hicut_slope";
inline constexpr const char* hicutEn = "hicut_en";
inline constexpr const char* compThresh = "comp_thresh";
inline constexpr const char* compRatio = "comp_ratio";
inline constexpr const char* compAttack = "comp_attack";
inline constexpr const char* compRelease = "comp_release";
inline constexpr const char* compKnee = "comp_knee";
inline constexpr const char* compMakeup = "comp_makeup";
inline constexpr const char* compBypass = "comp_bypass";
inline constexpr const char* compPower = "comp_power";
// This switch alone does not start listening: the sync also needs the editor's compSoloActive
// request, and takes the band to hear from compSoloMode.
inline constexpr const char* compSolo = "comp_solo";
inline constexpr const char* compIntrim = "comp_intrim";
inline constexpr const char* compMode = "comp_mode";
// The two band edges count only while compBandEn is on; otherwise the sync uses 5 Hz and 48000 Hz
// in their place.
inline constexpr const char* compLc = "comp_lc";
inline constexpr const char* compHc = "comp_hc";
// Indexes the sync's seven-entry slope table, which has no 18, while the other slope choices index
// the eight-entry one. Index 2 therefore means 24 here and 18 for the others.
inline constexpr const char* compBandSlope = "comp_band_slope";
// The lower edge of the key filter; compKeyHc is the upper one. With compKeyEn off the sync
// replaces them with 20 Hz and 48000 Hz.
inline constexpr const char* compKey = "comp_key";
inline constexpr const char* compMix = "comp_mix";
inline constexpr const char* compFlexflow = "comp_flexflow";
inline constexpr const char* compRange = "comp_range";
inline constexpr const char* compDetect = "comp_detect";
inline constexpr const char* satDrive = "sat_drive";
inline constexpr const char* satMix = "sat_mix";
inline constexpr const char* satMode = "sat_mode";
inline constexpr const char* satBypass = "sat_bypass";
inline constexpr const char* satPower = "sat_power";
inline constexpr const char* satSoft = "sat_soft";
// Tilt, punch and sag are percentages that the sync multiplies by 0.01, whereas satMix and satSoft
// are used as 0..1 values directly.
inline constexpr const char* satTilt = "sat_tilt";
inline constexpr const char* satPunch = "sat_punch";
inline constexpr const char* satSag = "sat_sag";
// Choice 0 lets the sync pick the oversampling from the sample rate; 1 to 3 are FIR settings, 4
// and above are not.
inline constexpr const char* satOs = "sat_os";
inline constexpr const char* satLocut = "sat_locut";
inline constexpr const char* satHicut = "sat_hicut";
inline constexpr const char* satSlope = "sat_slope";
// The sync maps -18..+18 linearly to an output mix of 0..1, so 0 gives 0.5.
inline constexpr const char* satOutgain = "sat_outgain";
inline constexpr const char* satInput = "sat_input";
inline constexpr const char* satMakeup = "sat_makeup";
inline constexpr const char* satEvenodd = "sat_evenodd";
inline constexpr const char* satSolo = "sat_solo";
inline constexpr const char* satPostEn = "sat_post_en";
inline constexpr const char* satPostLo = "sat_post_lo";
inline constexpr const char* satPostHi = "sat_post_hi";
inline constexpr const char* satPostSlope = "sat_post_slope";
inline constexpr const char* deFreq = "de_freq";
inline constexpr const char* deThresh = "de_thresh";
inline constexpr const char* deLink = "de_link";
inline constexpr const char* deWeight = "de_weight";
inline constexpr const char* deRatio = "de_ratio";
inline constexpr const char* deBw = "de_bw";
// Runs against its name: a larger value allows less reduction. The sync turns 1 into a limit of 0
// dB, 0.5 into 6 dB, and values below 0.005 into 96 dB.
inline constexpr const char* deReduction = "de_reduction";
inline constexpr const char* deTransient = "de_transient";
inline constexpr const char* deBypass = "de_bypass";
inline constexpr const char* dePower = "de_power";
// One switch serves both units; the editor's deEsserListenUnit request decides which of them is
// heard.
inline constexpr const char* deListen = "de_listen";
inline constexpr const char* deSolo = "de_solo";
inline constexpr const char* deEn = "de_en";
inline constexpr const char* deMode = "de_mode";
inline constexpr const char* deIntrim = "de_intrim";
inline constexpr const char* de2Freq = "de2_freq";
inline constexpr const char* de2Thresh = "de2_thresh";
inline constexpr const char* de2Link = "de2_link";
inline constexpr const char* de2Weight = "de2_weight";
inline constexpr const char* de2Ratio = "de2_ratio";
inline constexpr const char* de2Bw = "de2_bw";
inline constexpr const char* de2Reduction = "de2_reduction";
inline constexpr const char* de2Transient = "de2_transient";
inline constexpr const char* de2Mode = "de2_mode";
inline constexpr const char* de2En = "de2_en";
inline constexpr const char* dePhase = "de_phase";
inline constexpr const char* de2Phase = "de2_phase";
inline constexpr const char* deHq = "de_hq";
inline constexpr const char* de2Hq = "de2_hq";
inline constexpr const char* wideAmt = "wide_amt";
inline constexpr const char* wideMono = "wide_mono";
// Gates two amounts in the sync: with it off, both wideAmt and widePartialAdd are taken as 0.
inline constexpr const char* wideAmtEn = "wide_amt_en";
inline constexpr const char* wideMonoEn = "wide_mono_en";
inline constexpr const char* wideSsMode = "wide_ss_mode";
inline constexpr const char* widePartialAdd = "wide_partial_add";
inline constexpr const char* wideMfMode = "wide_mf_mode";
inline constexpr const char* wideRoute = "wide_route";
inline constexpr const char* wideLocut = "wide_locut";
inline constexpr const char* wideHicut = "wide_hicut";
inline constexpr const char* wideMonoLocut = "wide_mono_locut";
inline constexpr const char* wideMonoHicut = "wide_mono_hicut";
inline constexpr const char* wideSlope = "wide_slope";
inline constexpr const char* wideMonoSlope = "wide_mono_slope";
inline constexpr const char* wideBypass = "wide_bypass";
inline constexpr const char* widePower = "wide_power";
inline constexpr const char* wideSolo = "wide_solo";
inline constexpr const char* wideSafe = "wide_safe";
inline constexpr const char* monoMonitor = "mono_monitor";
inline constexpr const char* monDim = "mon_dim";
inline constexpr const char* monPol = "mon_pol";
inline constexpr const char* limIngain = "lim_ingain";
// In dB. The sync hands the same ceiling to the limiter core and to the smooth limiter, as a dB
// value and as a linear gain.
inline constexpr const char* limCeil = "lim_ceil";
inline constexpr const char* limRelease = "lim_release";
inline constexpr const char* limBypass = "lim_bypass";
inline constexpr const char* limPower = "lim_power";
inline constexpr const char* limMode = "lim_mode";
inline constexpr const char* limLink = "lim_link";
// Ranges over -1..1 in the sync, which also derives a 0..1 form from it: 0 becomes 0.5.
inline constexpr const char* limTransient = "lim_transient";
inline constexpr const char* limStRel = "lim_st_rel";
// The sync turns this choice into a minimum playback quality: up to 2 asks for nothing, 3 for
// level 1, and 4 or more for level 2.
inline constexpr const char* limOs = "lim_os";
inline constexpr const char* limPlayQuality = "lim_play_quality";
inline constexpr const char* limRenderQuality = "lim_render_quality";
// One choice 0..8 carries two qualities: divided by 3 it gives the playback level, and the
// remainder gives the render level. Choice 5 is playback 1, render 2.
inline constexpr const char* limQuality = "lim_quality";
inline constexpr const char* inGain = "in_gain";
inline constexpr const char* dcCut = "dc_cut";
inline constexpr const char* masterPower = "master_power";
inline constexpr const char* gonZoom = "gon_zoom";
inline constexpr const char* gonPersist = "gon_persist";
inline constexpr const char* gonType = "gon_type";
inline constexpr const char* gonSpeed = "gon_speed";
// The image view's own settings belong to the display, not to a sound: presets leave them out and
// the start-up defaults carry them.
inline constexpr const char* imageViewIds[4] = { gonPersist, gonSpeed, gonType, gonZoom };
inline constexpr const char* matchEn = "match_en";
inline constexpr const char* unityRender = "unity_render";
// Choice 1 sets the dither to 16 bits; the sync reads any other value as 24.
inline constexpr const char* limBitdepth = "lim_bitdepth";
inline constexpr const char* limDitherEn = "lim_dither_en";
inline constexpr const char* limDitherType = "lim_dither_type";
inline constexpr const char* compBandEn = "comp_band_en";
inline constexpr const char* satBandEn = "sat_band_en";
inline constexpr const char* wideBandEn = "wide_band_en";
inline constexpr const char* wideMonoBandEn = "wide_mono_band_en";
inline constexpr const char* compKeyHc = "comp_key_hc";
inline constexpr const char* compKeySlope = "comp_key_slope";
inline constexpr const char* compKeyEn = "comp_key_en";
inline constexpr const char* compHq = "comp_hq";
// Stored in quarters: the sync multiplies it by 0.25 and limits the result to 0..1, so 2 is half
// linked and 4 fully linked.
inline constexpr const char* compLrLink = "comp_lr_link";
inline constexpr const char* deWmode = "de_wmode";
inline constexpr const char* de2Wmode = "de2_wmode";
inline constexpr const char* compChara = "comp_chara";
inline constexpr const char* compDevel = "comp_devel";
inline constexpr const char* engComp = "eng_comp";
inline constexpr const char* engSat = "eng_sat";
inline constexpr const char* engEq = "eng_eq";
inline constexpr const char* engDe = "eng_de";
inline constexpr const char* engWide = "eng_wide";
inline constexpr const char* engLim = "eng_lim";

// The IDs of one de-esser unit's controls, so that code serving both units names them once.
struct DeEsserUnitIds
{
    // Members of one pointer type in a fixed order: the initialisers below fill them by position,
    // so a swapped pair would still compile and send one control's values to another.
    const char *en, *freq, *thresh, *ratio, *bw, *reduction, *transient, *mode, *weight, *link, *wmode, *hq, *phase;
};
// Index 0 is the first unit and 1 the second. Both rows must follow the member order of
// DeEsserUnitIds, where weight comes before link.
inline constexpr DeEsserUnitIds deEsserUnits[2] = {
    { deEn, deFreq, deThresh, deRatio, deBw, deReduction, deTransient, deMode, deWeight, deLink, deWmode, deHq, dePhase },
    { de2En, de2Freq, de2Thresh, de2Ratio, de2Bw, de2Reduction, de2Transient, de2Mode, de2Weight, de2Link, de2Wmode, de2Hq, de2Phase },
};

namespace stem
{
    // The names repeat those of the arrays outside, but each is a single text. Indexing one picks
    // a character: stem::eqFreq[2] is '_', while pid::eqFreq[2] is a whole ID.
    inline constexpr const char* eqFreq = "eq_freq";
    inline constexpr const char* eqGain = "eq_gain";
    inline constexpr const char* eqQ = "eq_q";
    inline constexpr const char* eqEn = "eq_en";
    inline constexpr const char* eqWgt = "eq_wgt";
    inline constexpr const char* eqWmode = "eq_wmode";
    inline constexpr const char* eqType = "eq_type";
    inline constexpr const char* eqPamt = "eq_pamt";
    inline constexpr const char* eqPwid = "eq_pwid";
    inline constexpr const char* eqPlink = "eq_plink";
}
} // namespace sorbel::pid
