/*
 * Defines the plugin's 199 host parameters as rows of one constant table and looks a row up by its
 * text ID. Each row is built by one of four small helpers, for a float, a switch, a choice or an
 * integer, which fill in the fields that kind does not need. A choice row also takes one of the
 * item lists declared above the table and derives its range from that list's length. indexOf turns
 * an ID into a row number and find turns that number into a pointer to the row. Nothing here
 * changes after start-up, so lookups need no lock and no order of calls.
 */
#include "processor/ParameterTable.h"

#include "processor/ParameterIds.h"

#include <iterator>

namespace sorbel::params
{
namespace
{
// Gives the trailing automatable argument a readable name at the call. In a row such as eqPlink[0]
// the first false means off by default, and a second bare false beside it would be easy to misread
// or swap.
constexpr bool notAutomatable = false;

// In this and every list below, the parameter's value is the position of the text, not the text:
// LR is 0 and MS is 1. Inserting, removing or reordering entries therefore changes what an
// existing value means and which item a row's default picks. A new entry at the end leaves the old
// positions alone, but still raises the row's maximum.
constexpr const char* eqWmodeItemsTexts[] = { "LR", "MS" };
// std::size counts the entries while the array type is still visible, so the length follows the
// texts by itself. The texts live in a separate named array at namespace scope because the list
// refers to them for as long as the program runs.
constexpr ItemList eqWmodeItems { eqWmodeItemsTexts, static_cast<int> (std::size (eqWmodeItemsTexts)) };
// The EQ rows depend on the first three positions: band 0 defaults to 2 (LS), bands 1 to 3 to 0
// (PK) and band 4 to 1 (HS). The steeper variants come after TL or before it, so a larger index
// does not mean a steeper filter.
constexpr const char* eqTypeItemsTexts[] = { "PK", "HS", "LS", "PK12", "PK24", "PK48", "PK96", "TL", "HS24", "HS48", "LS24", "LS48" };
constexpr ItemList eqTypeItems { eqTypeItemsTexts, static_cast<int> (std::size (eqTypeItemsTexts)) };
constexpr const char* eqModelItemsTexts[] = { "NATURAL", "DIGITAL", "AN SOFT", "AN EDGE", "LINEAR", "PARTIAL S1", "PARTIAL S2", "PARTIAL S3", "PARTIAL S1 L", "PARTIAL S2 L", "PARTIAL S3 L", "PARTIAL F", "PARTIAL F L" };
constexpr ItemList eqModelItems { eqModelItemsTexts, static_cast<int> (std::size (eqModelItemsTexts)) };
// Each step halves the scale: index n stands for 1 / 2^n, so index 2 reads 1/4.
constexpr const char* eqScaleItemsTexts[] = { "x1", "1/2", "1/4" };
constexpr ItemList eqScaleItems { eqScaleItemsTexts, static_cast<int> (std::size (eqScaleItemsTexts)) };
constexpr const char* compModeItemsTexts[] = { "VCA", "BUS", "OPTO", "DIODE", "FET", "NEUTRAL", "PWM", "VARI-MU" };
constexpr ItemList compModeItems { compModeItemsTexts, static_cast<int> (std::size (compModeItemsTexts)) };
constexpr const char* satModeItemsTexts[] = { "Tape", "Tube", "Triode", "Pentode", "Transformer", "Tube+Xfmr", "Tape+Xfmr", "Body", "Warmth", "SoftClip", "HardClip", "Crisp", "Fold", "Enhance", "Air" };
constexpr ItemList satModeItems { satModeItemsTexts, static_cast<int> (std::size (satModeItemsTexts)) };
// Index 0 is Auto and Off is index 1, so a zero value here does not mean that oversampling is off.
// In limOsItems, by contrast, Off is index 0.
constexpr const char* satOsItemsTexts[] = { "Auto", "Off", "FIR x4", "FIR x8", "IIR x4", "IIR x8" };
constexpr ItemList satOsItems { satOsItemsTexts, static_cast<int> (std::size (satOsItemsTexts)) };
// Shared by the phase rows of both de-esser units, so a change here reaches both. Their default
// index 1 is NAT.
constexpr const char* phaseItemsTexts[] = { "MIN", "NAT", "LIN" };
constexpr ItemList phaseItems { phaseItemsTexts, static_cast<int> (std::size (phaseItemsTexts)) };
constexpr const char* wideSsModeItemsTexts[] = { "PARTIAL OFF", "PARTIAL W S1", "PARTIAL W S2", "PARTIAL W S3", "PARTIAL W F", "PARTIAL W F L" };
constexpr ItemList wideSsModeItems { wideSsModeItemsTexts, static_cast<int> (std::size (wideSsModeItemsTexts)) };
constexpr const char* wideMfModeItemsTexts[] = { "MONO FADE", "DYNAMIC", "ELLIPTIC", "TRANS" };
constexpr ItemList wideMfModeItems { wideMfModeItemsTexts, static_cast<int> (std::size (wideMfModeItemsTexts)) };
constexpr const char* monoMonitorItemsTexts[] = { "OFF", "MONO", "L", "R", "SIDE", "L POS", "R POS", "LR SWAP", "SIDE PM" };
constexpr ItemList monoMonitorItems { monoMonitorItemsTexts, static_cast<int> (std::size (monoMonitorItemsTexts)) };
// The positions can be read as two bits, 1 for L and 2 for R, which makes LR 3. Another order
// would lose that.
constexpr const char* monPolItemsTexts[] = { "OFF", "L", "R", "LR" };
constexpr ItemList monPolItems { monPolItemsTexts, static_cast<int> (std::size (monPolItemsTexts)) };
// The dash occupies index 0, so the named modes run from 1 to 4 and the row's default of 1 is
// STANDARD. The range still starts at 0, which means code reading the value can meet the dash too.
constexpr const char* limModeItemsTexts[] = { "-", "STANDARD", "PRESSURE", "SMOOTH", "CLEAN" };
constexpr ItemList limModeItems { limModeItemsTexts, static_cast<int> (std::size (limModeItemsTexts)) };
// The index is the exponent of two of the factor: Off is 2^0 = 1, x8 is index 3 and x32 is index
// 5. An entry out of this order would break that relation.
constexpr const char* limOsItemsTexts[] = { "Off", "x2", "x4", "x8", "x16", "x32" };
constexpr ItemList limOsItems { limOsItemsTexts, static_cast<int> (std::size (limOsItemsTexts)) };
constexpr const char* limPlayQualityItemsTexts[] = { "NORMAL", "HQ", "MAX" };
constexpr ItemList limPlayQualityItems { limPlayQualityItemsTexts, static_cast<int> (std::size (limPlayQualityItemsTexts)) };
// Matches limPlayQualityItems at 1 (HQ) and 2 (MAX) but not at 0, which is SAME here and NORMAL
// there. An index can't be carried from one list to the other without handling 0 on its own.
constexpr const char* limRenderQualityItemsTexts[] = { "SAME", "HQ", "MAX" };
constexpr ItemList limRenderQualityItems { limRenderQualityItemsTexts, static_cast<int> (std::size (limRenderQualityItemsTexts)) };
constexpr const char* gonPersistItemsTexts[] = { "OFF", "SHORT", "LONG" };
constexpr ItemList gonPersistItems { gonPersistItemsTexts, static_cast<int> (std::size (gonPersistItemsTexts)) };
constexpr const char* gonTypeItemsTexts[] = { "LINE", "DOTS" };
constexpr ItemList gonTypeItems { gonTypeItemsTexts, static_cast<int> (std::size (gonTypeItemsTexts)) };
constexpr const char* gonSpeedItemsTexts[] = { "FAST", "NORM", "SLOW" };
constexpr ItemList gonSpeedItems { gonSpeedItemsTexts, static_cast<int> (std::size (gonSpeedItemsTexts)) };
// The value is 0 for "24" and 1 for "16", never the bit count itself, and the larger index is the
// smaller depth.
constexpr const char* limBitdepthItemsTexts[] = { "24", "16" };
constexpr ItemList limBitdepthItems { limBitdepthItemsTexts, static_cast<int> (std::size (limBitdepthItemsTexts)) };
constexpr const char* limDitherTypeItemsTexts[] = { "TPDF", "HI-PASS", "SHAPED", "Optical", "HEAVY" };
constexpr ItemList limDitherTypeItems { limDitherTypeItemsTexts, static_cast<int> (std::size (limDitherTypeItemsTexts)) };
// The texts are 25 times the index, so the default of 4 reads 100. The raw value is the index from
// 0 to 4 and has to be scaled before it can serve as a percentage.
constexpr const char* compLrLinkItemsTexts[] = { "0", "25", "50", "75", "100" };
constexpr ItemList compLrLinkItems { compLrLinkItemsTexts, static_cast<int> (std::size (compLrLinkItemsTexts)) };

// Builds a continuous row. Five floats follow each other, so two swapped arguments still compile:
// eqFreq[0] passes 20, 48000, 0, 0.25, 80, meaning range 20 to 48000, step 0, skew 0.25, default
// 80. The frequency rows and gonZoom pass a step of 0, the other float rows a positive one.
// Nothing here checks that the default lies inside the range.
constexpr Definition floatParam (const char* id, const char* name, float minimum, float maximum,
                           float step, float skew, float defaultValue, TextFormat text)
{
    // The empty braces leave the item list at its default, as a float has no texts. The closing
    // true makes every float row automatable; there is no argument to turn that off, unlike in the
    // other three helpers.
    return { id, name, Kind::floating, minimum, maximum, step, skew, defaultValue, {}, text, true };
}

// Builds an on/off row, automatable unless the caller says otherwise. The two flags stand side by
// side and both are bool, so their order matters: default state first, automation second.
constexpr Definition switchParam (const char* id, const char* name, bool defaultOn, bool automatable = true)
{
    // A switch is held as a float like any other row: range 0 to 1, step 1, skew 1, with on as 1
    // and off as 0.
    return { id, name, Kind::toggle, 0.0f, 1.0f, 1.0f, 1.0f, defaultOn ? 1.0f : 0.0f, {},
             TextFormat::standard, automatable };
}

// Builds a row whose value is an index into the given list. The default is an index as well and is
// not checked against the list, so it must stay between 0 and items.size - 1, also after a list is
// shortened.
constexpr Definition choiceParam (const char* id, const char* name, const ItemList& items, int defaultIndex,
                            bool automatable = true)
{
    // The maximum is the last index, not the count: phaseItems has three texts, so its rows run
    // from 0 to 2 in steps of 1. Because it is derived from the list, a longer list widens the
    // range with no edit to the row.
    return { id, name, Kind::choice, 0.0f, static_cast<float> (items.size - 1), 1.0f, 1.0f,
             static_cast<float> (defaultIndex), items, TextFormat::standard, automatable };
}

// Builds a whole-number row with both ends included. It serves the eng... rows, which all run from
// 1 to 8, start at 1 and are kept out of automation, so their lowest value is 1 and not 0.
constexpr Definition intParam (const char* id, const char* name, int minimum, int maximum, int defaultValue,
                         bool automatable = true)
{
    // The bounds and the default become floats because all kinds share one row type. Small whole
    // numbers such as these convert exactly, and the step of 1 keeps the values whole.
    return { id, name, Kind::integer, static_cast<float> (minimum), static_cast<float> (maximum), 1.0f,
             1.0f, static_cast<float> (defaultValue), {}, TextFormat::standard, automatable };
}
} // namespace

// Shared by the cut, saturator, wide and compressor key slope rows, so one edit here reaches all
// of them. Their default is index 1, "12", except for compKeySlope, which uses index 3, "24". The
// raw value is the index, not the number in the text.
constexpr const char* slopeItemsTexts[] = { "6", "12", "18", "24", "36", "48", "96", "128" };
constexpr ItemList slopeItems { slopeItemsTexts, static_cast<int> (std::size (slopeItemsTexts)) };
// The positions follow no order of steepness: PEAK 24 is 1 while PEAK 12 is 6 and PEAK 128 is 7,
// with the shelves at 4 and 8. Code must compare against exact indices and not against ranges of
// them. Both de-esser units use this list.
constexpr const char* deEsserModeItemsTexts[] = { "PEAK", "PEAK 24", "PEAK 48", "PEAK 96", "HI SHELF", "SP ADAPT", "PEAK 12", "PEAK 128", "LO SHELF" };
constexpr ItemList deEsserModeItems { deEsserModeItemsTexts, static_cast<int> (std::size (deEsserModeItemsTexts)) };
// Packs two three-way settings into one index: the first word's position times 3 plus the
// second's. The default 5 is 1 * 3 + 2, or HQ|MAX, which agrees with the separate defaults of
// limPlayQuality (1, HQ) and limRenderQuality (2, MAX). Dividing by 3 gives back the first word
// and the remainder the second.
constexpr const char* limQualityItemsTexts[] = { "NORM|NORM", "NORM|HQ", "NORM|MAX", "HQ|NORM", "HQ|HQ", "HQ|MAX", "MAX|NORM", "MAX|HQ", "MAX|MAX" };
constexpr ItemList limQualityItems { limQualityItemsTexts, static_cast<int> (std::size (limQualityItemsTexts)) };
// Not interchangeable with slopeItems: there is no "18" here, so from index 2 on the same number
// names a different slope. Index 2 is "24" in this list and "18" in the other.
constexpr const char* compBandSlopeItemsTexts[] = { "6", "12", "24", "36", "48", "96", "128" };
constexpr ItemList compBandSlopeItems { compBandSlopeItemsTexts, static_cast<int> (std::size (compBandSlopeItemsTexts)) };

// A row's position is the number indexOf returns, so inserting or moving a row renumbers the rows
// after it. IDs must be unique, since a lookup stops at the first match and a second row with the
// same ID could not be found by it. The size comes from the rows themselves and is checked below.
// Ranges are constants: a maximum of 48000 in a frequency row does not follow the sample rate. The
// two de-esser units have separate rows, so a range changed for one must be changed for the other
// to keep them alike.
const Definition table[] = {
    floatParam (pid::eqFreq[0], "EQ Freq 0", 20.0f, 48000.0f, 0.0f, 0.25f, 80.0f, TextFormat::frequency),
    floatParam (pid::eqGain[0], "EQ Gain 0", -18.0f, 18.0f, 0.01f, 1.0f, 0.0f, TextFormat::standard),
    floatParam (pid::eqQ[0], "EQ Q 0", 0.1f, 10.0f, 0.01f, 0.5f, 0.7f, TextFormat::standard),
    switchParam (pid::eqEn[0], "EQ En 0", true),
    floatParam (pid::eqWgt[0], "EQ Weight 0", -100.0f, 100.0f, 1.0f, 1.0f, 0.0f, TextFormat::standard),
    choiceParam (pid::eqWmode[0], "EQ Weight Mode 0", eqWmodeItems, 0),
    choiceParam (pid::eqType[0], "EQ Type 0", eqTypeItems, 2),
    floatParam (pid::eqFreq[1], "EQ Freq 1", 20.0f, 48000.0f, 0.0f, 0.25f, 250.0f, TextFormat::frequency),
    floatParam (pid::eqGain[1], "EQ Gain 1", -18.0f, 18.0f, 0.01f, 1.0f, 0.0f, TextFormat::standard),
    floatParam (pid::eqQ[1], "EQ Q 1", 0.1f, 10.0f, 0.01f, 0.5f, 0.7f, TextFormat::standard),
    switchParam (pid::eqEn[1], "EQ En 1", true),
    floatParam (pid::eqWgt[1], "EQ Weight 1", -100.0f, 100.0f, 1.0f, 1.0f, 0.0f, TextFormat::standard),
    choiceParam (pid::eqWmode[1], "EQ Weight Mode 1", eqWmodeItems, 0),
    choiceParam (pid::eqType[1], "EQ Type 1", eqTypeItems, 0),
    floatParam (pid::eqFreq[2], "EQ Freq 2", 20.0f, 48000.0f, 0.0f, 0.25f, 1000.0f, TextFormat::frequency),
    floatParam (pid::eqGain[2], "EQ Gain 2", -18.0f, 18.0f, 0.01f, 1.0f, 0.0f, TextFormat::standard),
    floatParam (pid::eqQ[2], "EQ Q 2", 0.1f, 10.0f, 0.01f, 0.5f, 0.7f, TextFormat::standard),
    switchParam (pid::eqEn[2], "EQ En 2", true),
    floatParam (pid::eqWgt[2], "EQ Weight 2", -100.0f, 100.0f, 1.0f, 1.0f, 0.0f, TextFormat::standard),
    choiceParam (pid::eqWmode[2], "EQ Weight Mode 2", eqWmodeItems, 0),
    choiceParam (pid::eqType[2], "EQ Type 2", eqTypeItems, 0),
    floatParam (pid::eqFreq[3], "EQ Freq 3", 20.0f, 48000.0f, 0.0f, 0.25f, 4000.0f, TextFormat::frequency),
    floatParam (pid::eqGain[3], "EQ Gain 3", -18.0f, 18.0f, 0.01f, 1.0f, 0.0f, TextFormat::standard),
    floatParam (pid::eqQ[3], "EQ Q 3", 0.1f, 10.0f, 0.01f, 0.5f, 0.7f, TextFormat::standard),
    switchParam (pid::eqEn[3], "EQ En 3", true),
    floatParam (pid::eqWgt[3], "EQ Weight 3", -100.0f, 100.0f, 1.0f, 1.0f, 0.0f, TextFormat::standard),
    choiceParam (pid::eqWmode[3], "EQ Weight Mode 3", eqWmodeItems, 0),
    choiceParam (pid::eqType[3], "EQ Type 3", eqTypeItems, 0),
    floatParam (pid::eqFreq[4], "EQ Freq 4", 20.0f, 48000.0f, 0.0f, 0.25f, 12000.0f, TextFormat::frequency),
    floatParam (pid::eqGain[4], "EQ Gain 4", -18.0f, 18.0f, 0.01f, 1.0f, 0.0f, TextFormat::standard),
    floatParam (pid::eqQ[4], "EQ Q 4", 0.1f, 10.0f, 0.01f, 0.5f, 0.7f, TextFormat::standard),
    switchParam (pid::eqEn[4], "EQ En 4", true),
    floatParam (pid::eqWgt[4], "EQ Weight 4", -100.0f, 100.0f, 1.0f, 1.0f, 0.0f, TextFormat::standard),
    choiceParam (pid::eqWmode[4], "EQ Weight Mode 4", eqWmodeItems, 0),
    choiceParam (pid::eqType[4], "EQ Type 4", eqTypeItems, 1),
    switchParam (pid::eqBypass, "EQ Bypass", false),
    switchParam (pid::eqPower, "EQ Power", true),
    floatParam (pid::eqIntrim, "EQ Input Trim", -18.0f, 18.0f, 0.1f, 1.0f, 0.0f, TextFormat::standard),
    choiceParam (pid::eqModel, "EQ Model", eqModelItems, 0),
    switchParam (pid::eqListen, "EQ Listen", false),
    switchParam (pid::eqSolo, "EQ Solo Arm", true),
    switchParam (pid::eqHq, "EQ HQ", false),
    choiceParam (pid::eqScale, "EQ Scale", eqScaleItems, 0),
    floatParam (pid::eqPamt[0], "EQ Partial Amt 0", -100.0f, 100.0f, 0.1f, 1.0f, 0.0f, TextFormat::standard),
    floatParam (pid::eqPwid[0], "EQ Partial Width 0", 0.5f, 18.0f, 0.01f, 1.0f, 2.0f, TextFormat::standard),
    switchParam (pid::eqPlink[0], "EQ Partial Link 0", false, notAutomatable),
    floatParam (pid::eqPamt[1], "EQ Partial Amt 1", -100.0f, 100.0f, 0.1f, 1.0f, 0.0f, TextFormat::standard),
    floatParam (pid::eqPwid[1], "EQ Partial Width 1", 0.5f, 18.0f, 0.01f, 1.0f, 2.0f, TextFormat::standard),
    switchParam (pid::eqPlink[1], "EQ Partial Link 1", false, notAutomatable),
    floatParam (pid::eqPamt[2], "EQ Partial Amt 2", -100.0f, 100.0f, 0.1f, 1.0f, 0.0f, TextFormat::standard),
    floatParam (pid::eqPwid[2], "EQ Partial Width 2", 0.5f, 18.0f, 0.01f, 1.0f, 2.0f, TextFormat::standard),
    switchParam (pid::eqPlink[2], "EQ Partial Link 2", false, notAutomatable),
    floatParam (pid::eqPamt[3], "EQ Partial Amt 3", -100.0f, 100.0f, 0.1f, 1.0f, 0.0f, TextFormat::standard),
    floatParam (pid::eqPwid[3], "EQ Partial Width 3", 0.5f, 18.0f, 0.01f, 1.0f, 2.0f, TextFormat::standard),
    switchParam (pid::eqPlink[3], "EQ Partial Link 3", false, notAutomatable),
    floatParam (pid::eqPamt[4], "EQ Partial Amt 4", -100.0f, 100.0f, 0.1f, 1.0f, 0.0f, TextFormat::standard),
    floatParam (pid::eqPwid[4], "EQ Partial Width 4", 0.5f, 18.0f, 0.01f, 1.0f, 2.0f, TextFormat::standard),
    switchParam (pid::eqPlink[4], "EQ Partial Link 4", false, notAutomatable),
    floatParam (pid::locutFreq, "LoCut Freq", 5.0f, 48000.0f, 0.0f, 0.3f, 20.0f, TextFormat::frequency),
    choiceParam (pid::locutSlope, "LoCut Slope", slopeItems, 1),
    switchParam (pid::locutEn, "LoCut Enable", false),
    floatParam (pid::hicutFreq, "HiCut Freq", 5.0f, 48000.0f, 0.0f, 0.3f, 48000.0f, TextFormat::frequency),
    choiceParam (pid::hicutSlope, "HiCut Slope", slopeItems, 1),
    switchParam (pid::hicutEn, "HiCut Enable", false),
    floatParam (pid::compThresh, "Comp Threshold", -60.0f, 12.0f, 0.1f, 1.0f, -18.0f, TextFormat::standard),
    floatParam (pid::compRatio, "Comp Ratio", 1.0f, 20.0f, 0.1f, 0.5f, 2.0f, TextFormat::standard),
    floatParam (pid::compAttack, "Comp Attack", 0.1f, 200.0f, 0.1f, 0.5f, 10.0f, TextFormat::standard),
    floatParam (pid::compRelease, "Comp Release", 1.0f, 1000.0f, 1.0f, 0.5f, 100.0f, TextFormat::standard),
    floatParam (pid::compKnee, "Comp Knee", 0.0f, 48.0f, 0.1f, 1.0f, 6.0f, TextFormat::standard),
    floatParam (pid::compMakeup, "Comp Makeup", -12.0f, 24.0f, 0.1f, 1.0f, 0.0f, TextFormat::standard),
    switchParam (pid::compBypass, "Comp Bypass", false),
    switchParam (pid::compPower, "Comp Power", true),
    switchParam (pid::compSolo, "Comp Solo Arm", true),
    floatParam (pid::compIntrim, "Comp Input Trim", -18.0f, 18.0f, 0.1f, 1.0f, 0.0f, TextFormat::standard),
    choiceParam (pid::compMode, "Comp Mode", compModeItems, 1),
    floatParam (pid::compLc, "Comp Band LoCut", 5.0f, 48000.0f, 0.0f, 0.3f, 5.0f, TextFormat::frequency),
    floatParam (pid::compHc, "Comp Band HiCut", 5.0f, 48000.0f, 0.0f, 0.3f, 48000.0f, TextFormat::frequency),
    choiceParam (pid::compBandSlope, "Comp Band Slope", compBandSlopeItems, 0),
    floatParam (pid::compKey, "Comp Key HP", 5.0f, 5000.0f, 0.0f, 0.35f, 5.0f, TextFormat::frequency),
    floatParam (pid::compMix, "Comp Mix", 0.0f, 1.0f, 0.01f, 1.0f, 1.0f, TextFormat::standard),
    floatParam (pid::compFlexflow, "Comp Flex-Flow", 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, TextFormat::standard),
    floatParam (pid::compRange, "Comp Range", 1.0f, 24.0f, 0.1f, 0.45f, 24.0f, TextFormat::standard),
    floatParam (pid::compDetect, "Comp Detect", 0.0f, 100.0f, 0.1f, 1.0f, 0.0f, TextFormat::standard),
    floatParam (pid::satDrive, "Sat Drive", 1.0f, 10.0f, 0.01f, 0.5f, 1.0f, TextFormat::standard),
    floatParam (pid::satMix, "Sat Mix", 0.0f, 1.0f, 0.01f, 1.0f, 0.2f, TextFormat::mixPercent),
    choiceParam (pid::satMode, "Sat Mode", satModeItems, 0),
    switchParam (pid::satBypass, "Sat Bypass", false),
    switchParam (pid::satPower, "Sat Power", true),
    floatParam (pid::satSoft, "Sat Softness", 0.0f, 1.0f, 0.01f, 1.0f, 0.5f, TextFormat::standard),
    floatParam (pid::satTilt, "Sat Tilt", -100.0f, 100.0f, 0.1f, 1.0f, 0.0f, TextFormat::standard),
    floatParam (pid::satPunch, "Sat Punch", 0.0f, 100.0f, 0.1f, 1.0f, 0.0f, TextFormat::standard),
    floatParam (pid::satSag, "Sat Sag", 0.0f, 100.0f, 0.1f, 1.0f, 0.0f, TextFormat::standard),
    choiceParam (pid::satOs, "Sat Oversample", satOsItems, 0),
    floatParam (pid::satLocut, "Sat Lo Cut", 5.0f, 48000.0f, 0.0f, 0.3f, 5.0f, TextFormat::frequency),
    floatParam (pid::satHicut, "Sat Hi Cut", 5.0f, 48000.0f, 0.0f, 0.3f, 48000.0f, TextFormat::frequency),
    choiceParam (pid::satSlope, "Sat Band Slope", slopeItems, 1),
    floatParam (pid::satOutgain, "Sat Dry/Wet", -18.0f, 18.0f, 0.1f, 1.0f, 0.0f, TextFormat::outGainPercent),
    floatParam (pid::satInput, "Sat Input", -18.0f, 18.0f, 0.1f, 1.0f, 0.0f, TextFormat::standard),
    floatParam (pid::satMakeup, "Sat Makeup", -18.0f, 18.0f, 0.1f, 1.0f, 0.0f, TextFormat::standard),
    floatParam (pid::satEvenodd, "Sat Even/Odd", -1.0f, 1.0f, 0.001f, 1.0f, 0.0f, TextFormat::standard),
    switchParam (pid::satSolo, "Sat Solo Arm", true),
    switchParam (pid::satPostEn, "Sat Out Filter On", false),
    floatParam (pid::satPostLo, "Sat Out Lo", 5.0f, 48000.0f, 0.0f, 0.3f, 5.0f, TextFormat::frequency),
    floatParam (pid::satPostHi, "Sat Out Hi", 5.0f, 48000.0f, 0.0f, 0.3f, 48000.0f, TextFormat::frequency),
    choiceParam (pid::satPostSlope, "Sat Out Slope", slopeItems, 1),
    floatParam (pid::deFreq, "DeEsser Freq", 5.0f, 48000.0f, 0.0f, 0.35f, 7000.0f, TextFormat::frequency),
    floatParam (pid::deThresh, "DeEsser Threshold", -60.0f, 0.0f, 0.1f, 1.0f, -12.0f, TextFormat::standard),
    switchParam (pid::deLink, "DeEsser LR Link", true),
    floatParam (pid::deWeight, "DeEsser Weight", -100.0f, 100.0f, 1.0f, 1.0f, 0.0f, TextFormat::standard),
    floatParam (pid::deRatio, "DeEsser Ratio", 1.0f, 20.0f, 0.1f, 1.0f, 10.0f, TextFormat::standard),
    floatParam (pid::deBw, "DeEsser BW", 0.1f, 4.0f, 0.01f, 1.0f, 0.7f, TextFormat::standard),
    floatParam (pid::deReduction, "DeEsser Max GR", 0.0f, 1.0f, 0.001f, 1.0f, 0.0f, TextFormat::standard),
    floatParam (pid::deTransient, "DeEsser Transient", 0.0f, 1.0f, 0.01f, 1.0f, 0.5f, TextFormat::standard),
    switchParam (pid::deBypass, "DeEsser Bypass", false),
    switchParam (pid::dePower, "DeEsser Power", true),
    switchParam (pid::deListen, "DeEsser Listen", false),
    switchParam (pid::deSolo, "DeEsser Solo Arm", true),
    switchParam (pid::deEn, "DeEsser Unit1 On", true),
    choiceParam (pid::deMode, "DeEsser Mode", deEsserModeItems, 0),
    floatParam (pid::deIntrim, "DeEsser Input Trim", -18.0f, 18.0f, 0.1f, 1.0f, 0.0f, TextFormat::standard),
    floatParam (pid::de2Freq, "DeEsser2 Freq", 5.0f, 48000.0f, 0.0f, 0.35f, 4000.0f, TextFormat::frequency),
    floatParam (pid::de2Thresh, "DeEsser2 Threshold", -60.0f, 0.0f, 0.1f, 1.0f, -12.0f, TextFormat::standard),
    switchParam (pid::de2Link, "DeEsser2 LR Link", true),
    floatParam (pid::de2Weight, "DeEsser2 Weight", -100.0f, 100.0f, 1.0f, 1.0f, 0.0f, TextFormat::standard),
    floatParam (pid::de2Ratio, "DeEsser2 Ratio", 1.0f, 20.0f, 0.1f, 1.0f, 10.0f, TextFormat::standard),
    floatParam (pid::de2Bw, "DeEsser2 BW", 0.1f, 4.0f, 0.01f, 1.0f, 0.7f, TextFormat::standard),
    floatParam (pid::de2Reduction, "DeEsser2 Max GR", 0.0f, 1.0f, 0.001f, 1.0f, 0.0f, TextFormat::standard),
    floatParam (pid::de2Transient, "DeEsser2 Transient", 0.0f, 1.0f, 0.01f, 1.0f, 0.5f, TextFormat::standard),
    choiceParam (pid::de2Mode, "DeEsser2 Mode", deEsserModeItems, 0),
    switchParam (pid::de2En, "DeEsser Unit2 On", true),
    choiceParam (pid::dePhase, "DeEsser1 Phase", phaseItems, 1),
    choiceParam (pid::de2Phase, "DeEsser2 Phase", phaseItems, 1),
    switchParam (pid::deHq, "DeEsser1 HQ", false),
    switchParam (pid::de2Hq, "DeEsser2 HQ", false),
    floatParam (pid::wideAmt, "Wide Amount", 0.0f, 2.0f, 0.001f, 1.0f, 0.0f, TextFormat::standard),
    floatParam (pid::wideMono, "Wide Mono Fade", 0.0f, 1.0f, 0.001f, 1.0f, 0.0f, TextFormat::standard),
    switchParam (pid::wideAmtEn, "Wide Amount On", true),
    switchParam (pid::wideMonoEn, "Wide Mono On", true),
    choiceParam (pid::wideSsMode, "Wide Partial Mode", wideSsModeItems, 1),
    floatParam (pid::widePartialAdd, "Wide Partial Add", 0.0f, 1.0f, 0.001f, 0.5f, 0.0f, TextFormat::standard),
    choiceParam (pid::wideMfMode, "Wide Mono Mode", wideMfModeItems, 0),
    switchParam (pid::wideRoute, "Wide Route Reverse", false),
    floatParam (pid::wideLocut, "Wide Lo Cut", 5.0f, 48000.0f, 0.0f, 0.3f, 5.0f, TextFormat::frequency),
    floatParam (pid::wideHicut, "Wide Hi Cut", 5.0f, 48000.0f, 0.0f, 0.3f, 48000.0f, TextFormat::frequency),
    floatParam (pid::wideMonoLocut, "Wide Mono Lo Cut", 5.0f, 48000.0f, 0.0f, 0.3f, 5.0f, TextFormat::frequency),
    floatParam (pid::wideMonoHicut, "Wide Mono Hi Cut", 5.0f, 48000.0f, 0.0f, 0.3f, 48000.0f, TextFormat::frequency),
    choiceParam (pid::wideSlope, "Wide Band Slope", slopeItems, 1),
    choiceParam (pid::wideMonoSlope, "Wide Mono Slope", slopeItems, 1),
    switchParam (pid::wideBypass, "Wide Bypass", false),
    switchParam (pid::widePower, "Wide Power", true),
    switchParam (pid::wideSolo, "Wide Solo", true),
    switchParam (pid::wideSafe, "Mono Safe", false),
    choiceParam (pid::monoMonitor, "Monitor", monoMonitorItems, 0),
    switchParam (pid::monDim, "Monitor Dim", false),
    choiceParam (pid::monPol, "Monitor Polarity", monPolItems, 0),
    floatParam (pid::limIngain, "Lim Input Gain", -24.0f, 24.0f, 0.1f, 1.0f, 0.0f, TextFormat::standard),
    floatParam (pid::limCeil, "Lim Ceiling", -12.0f, 0.0f, 0.05f, 1.0f, -0.3f, TextFormat::standard),
    floatParam (pid::limRelease, "Lim Release", 1.0f, 500.0f, 1.0f, 0.5f, 60.0f, TextFormat::standard),
    switchParam (pid::limBypass, "Lim Bypass", false),
    switchParam (pid::limPower, "Lim Power", true),
    choiceParam (pid::limMode, "Lim Mode", limModeItems, 1),
    floatParam (pid::limLink, "Lim Stereo Link", 0.0f, 1.0f, 0.01f, 1.0f, 1.0f, TextFormat::standard),
    floatParam (pid::limTransient, "Lim Impact", -1.0f, 1.0f, 0.01f, 1.0f, 0.0f, TextFormat::impact),
    floatParam (pid::limStRel, "Lim Stereo Rel", 0.0f, 1.0f, 0.01f, 1.0f, 0.5f, TextFormat::standard),
    choiceParam (pid::limOs, "Lim ISP OS", limOsItems, 0),
    choiceParam (pid::limPlayQuality, "Lim Play Quality", limPlayQualityItems, 1, notAutomatable),
    choiceParam (pid::limRenderQuality, "Lim Render Quality", limRenderQualityItems, 2, notAutomatable),
    choiceParam (pid::limQuality, "Lim Quality", limQualityItems, 5),
    floatParam (pid::inGain, "Input Gain", -18.0f, 18.0f, 0.05f, 1.0f, 0.0f, TextFormat::standard),
    switchParam (pid::dcCut, "DC Cut", true),
    switchParam (pid::masterPower, "Master Power", true),
    floatParam (pid::gonZoom, "Gonio Zoom", 0.25f, 8.0f, 0.0f, 0.35f, 1.0f, TextFormat::standard),
    choiceParam (pid::gonPersist, "Gonio Persist", gonPersistItems, 1),
    choiceParam (pid::gonType, "Gonio Type", gonTypeItems, 0),
    choiceParam (pid::gonSpeed, "Gonio Speed", gonSpeedItems, 1),
    switchParam (pid::matchEn, "Unity Gain", false),
    switchParam (pid::unityRender, "Unity In Render", false),
    choiceParam (pid::limBitdepth, "Lim Bit Depth", limBitdepthItems, 0),
    switchParam (pid::limDitherEn, "Lim Dither", false),
    choiceParam (pid::limDitherType, "Lim Dither Type", limDitherTypeItems, 0),
    switchParam (pid::compBandEn, "Comp Band On", true),
    switchParam (pid::satBandEn, "Sat Band On", true),
    switchParam (pid::wideBandEn, "Wide Band On", true),
    switchParam (pid::wideMonoBandEn, "Wide Mono Band On", true),
    floatParam (pid::compKeyHc, "Comp Key HC", 20.0f, 48000.0f, 0.0f, 0.3f, 48000.0f, TextFormat::frequency),
    choiceParam (pid::compKeySlope, "Comp Key Slope", slopeItems, 3),
    switchParam (pid::compKeyEn, "Comp Key On", true),
    switchParam (pid::compHq, "Comp HQ", false),
    choiceParam (pid::compLrLink, "Comp LR Link", compLrLinkItems, 4),
    switchParam (pid::deWmode, "DeEsser Weight MS", false),
    switchParam (pid::de2Wmode, "DeEsser2 Weight MS", false),
    floatParam (pid::compChara, "Comp Chara", 0.0f, 1.0f, 0.01f, 1.0f, 0.5f, TextFormat::standard),
    floatParam (pid::compDevel, "Comp Devel", 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, TextFormat::standard),
    intParam (pid::engComp, "Engine comp", 1, 8, 1, notAutomatable),
    intParam (pid::engSat, "Engine sat", 1, 8, 1, notAutomatable),
    intParam (pid::engEq, "Engine eq", 1, 8, 1, notAutomatable),
    intParam (pid::engDe, "Engine de", 1, 8, 1, notAutomatable),
    intParam (pid::engWide, "Engine wide", 1, 8, 1, notAutomatable),
    intParam (pid::engLim, "Engine lim", 1, 8, 1, notAutomatable),
};

// indexOf walks numParameters rows without looking at the real size, so a shorter table would be
// read past its end and a longer one would hide its last rows. Adding or removing a row fails to
// compile until numParameters is changed with it; the number in the message has to be edited by
// hand.
static_assert (std::size (table) == numParameters, "the layout holds exactly 199 parameters");

// Finds the row number by comparing IDs from the top, and returns -1 when none matches. The match
// is exact, so case counts and a mere prefix finds nothing. An unknown ID costs a comparison with
// all 199 rows, and nothing is allocated.
int indexOf (std::string_view id) noexcept
{
    for (int i = 0; i < numParameters; ++i)
        if (id == table[i].id)
            return i;

    // Row numbers start at 0, so a negative result can't be mistaken for a row. Callers have to
    // test for it before indexing the table.
    return -1;
}

// Returns the row itself, or null for an unknown ID. The pointer leads into the constant table, so
// it stays valid for the whole run, and the caller neither owns nor frees it.
const Definition* find (std::string_view id) noexcept
{
    // The index is kept so that it can be tested before use; indexing with the -1 of a failed
    // search would form an address before the table.
    const auto index = indexOf (id);
    return index >= 0 ? &table[index] : nullptr;
}
} // namespace sorbel::params
