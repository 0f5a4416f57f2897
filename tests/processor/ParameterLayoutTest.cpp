/*
 * Compares the parameters of a freshly built processor with a text table, so a change of ID,
 * order, range, default or wording fails until the table changes too. The table is one raw string;
 * loadExpected parses it into Expected rows, and the fixture gives each of its tests a new
 * processor and a newly parsed set of rows. The layout test walks the rows and looks up each
 * parameter by position. Two further tests walk the processor's own list instead, checking the ID
 * scheme and the normalised defaults. The last test needs no processor and checks how a numbered
 * ID is put together.
 */
#include "processor/MasteringChainProcessor.h"
#include "processor/ParameterLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace sorbel;

// The published parameter set, written out independently of the code that builds it, one line
// each with fields separated by "~": position, ID, display name, kind, range ("start end step skew" for floats, "min max" for integers),
// default, the default's text, automatable, and the choice items.
namespace
{
// Each line must keep its eight "~" separators, since a field is found by counting them: a switch
// has an empty range, as in "switch~~1", and a row that is not a choice ends in "~". No text may
// contain "~", and no choice item may contain ";", while spaces, "/" and "|" are free to use, as
// in "HQ|MAX". A default is in real units, 0 or 1 for a switch, and a zero-based item number for a
// choice: eq_type0 has 2, which is LS in its list.
constexpr const char* expectedParameters = R"TABLE(
0~eq_freq0~EQ Freq 0~float~20 48000 0 0.25~80~80 Hz~1~
1~eq_gain0~EQ Gain 0~float~-18 18 0.01 1~0~0.00~1~
2~eq_q0~EQ Q 0~float~0.1 10 0.01 0.5~0.7~0.70~1~
3~eq_en0~EQ En 0~switch~~1~On~1~
4~eq_wgt0~EQ Weight 0~float~-100 100 1 1~0~0~1~
5~eq_wmode0~EQ Weight Mode 0~choice~~0~LR~1~LR;MS
6~eq_type0~EQ Type 0~choice~~2~LS~1~PK;HS;LS;PK12;PK24;PK48;PK96;TL;HS24;HS48;LS24;LS48
7~eq_freq1~EQ Freq 1~float~20 48000 0 0.25~250~250 Hz~1~
8~eq_gain1~EQ Gain 1~float~-18 18 0.01 1~0~0.00~1~
9~eq_q1~EQ Q 1~float~0.1 10 0.01 0.5~0.7~0.70~1~
10~eq_en1~EQ En 1~switch~~1~On~1~
11~eq_wgt1~EQ Weight 1~float~-100 100 1 1~0~0~1~
12~eq_wmode1~EQ Weight Mode 1~choice~~0~LR~1~LR;MS
13~eq_type1~EQ Type 1~choice~~0~PK~1~PK;HS;LS;PK12;PK24;PK48;PK96;TL;HS24;HS48;LS24;LS48
14~eq_freq2~EQ Freq 2~float~20 48000 0 0.25~1000~1.00 kHz~1~
15~eq_gain2~EQ Gain 2~float~-18 18 0.01 1~0~0.00~1~
16~eq_q2~EQ Q 2~float~0.1 10 0.01 0.5~0.7~0.70~1~
17~eq_en2~EQ En 2~switch~~1~On~1~
18~eq_wgt2~EQ Weight 2~float~-100 100 1 1~0~0~1~
19~eq_wmode2~EQ Weight Mode 2~choice~~0~LR~1~LR;MS
20~eq_type2~EQ Type 2~choice~~0~PK~1~PK;HS;LS;PK12;PK24;PK48;PK96;TL;HS24;HS48;LS24;LS48
21~eq_freq3~EQ Freq 3~float~20 48000 0 0.25~4000~4.00 kHz~1~
22~eq_gain3~EQ Gain 3~float~-18 18 0.01 1~0~0.00~1~
23~eq_q3~EQ Q 3~float~0.1 10 0.01 0.5~0.7~0.70~1~
24~eq_en3~EQ En 3~switch~~1~On~1~
25~eq_wgt3~EQ Weight 3~float~-100 100 1 1~0~0~1~
26~eq_wmode3~EQ Weight Mode 3~choice~~0~LR~1~LR;MS
27~eq_type3~EQ Type 3~choice~~0~PK~1~PK;HS;LS;PK12;PK24;PK48;PK96;TL;HS24;HS48;LS24;LS48
28~eq_freq4~EQ Freq 4~float~20 48000 0 0.25~12000~12.0 kHz~1~
29~eq_gain4~EQ Gain 4~float~-18 18 0.01 1~0~0.00~1~
30~eq_q4~EQ Q 4~float~0.1 10 0.01 0.5~0.7~0.70~1~
31~eq_en4~EQ En 4~switch~~1~On~1~
32~eq_wgt4~EQ Weight 4~float~-100 100 1 1~0~0~1~
33~eq_wmode4~EQ Weight Mode 4~choice~~0~LR~1~LR;MS
34~eq_type4~EQ Type 4~choice~~1~HS~1~PK;HS;LS;PK12;PK24;PK48;PK96;TL;HS24;HS48;LS24;LS48
35~eq_bypass~EQ Bypass~switch~~0~Off~1~
36~eq_power~EQ Power~switch~~1~On~1~
37~eq_intrim~EQ Input Trim~float~-18 18 0.1 1~0~0.0~1~
38~eq_model~EQ Model~choice~~0~NATURAL~1~NATURAL;DIGITAL;AN SOFT;AN EDGE;LINEAR;PARTIAL S1;PARTIAL S2;PARTIAL S3;PARTIAL S1 L;PARTIAL S2 L;PARTIAL S3 L;PARTIAL F;PARTIAL F L
39~eq_listen~EQ Listen~switch~~0~Off~1~
40~eq_solo~EQ Solo Arm~switch~~1~On~1~
41~eq_hq~EQ HQ~switch~~0~Off~1~
42~eq_scale~EQ Scale~choice~~0~x1~1~x1;1/2;1/4
43~eq_pamt0~EQ Partial Amt 0~float~-100 100 0.1 1~0~0.0~1~
44~eq_pwid0~EQ Partial Width 0~float~0.5 18 0.01 1~2~2.00~1~
45~eq_plink0~EQ Partial Link 0~switch~~0~Off~0~
46~eq_pamt1~EQ Partial Amt 1~float~-100 100 0.1 1~0~0.0~1~
47~eq_pwid1~EQ Partial Width 1~float~0.5 18 0.01 1~2~2.00~1~
48~eq_plink1~EQ Partial Link 1~switch~~0~Off~0~
49~eq_pamt2~EQ Partial Amt 2~float~-100 100 0.1 1~0~0.0~1~
50~eq_pwid2~EQ Partial Width 2~float~0.5 18 0.01 1~2~2.00~1~
51~eq_plink2~EQ Partial Link 2~switch~~0~Off~0~
52~eq_pamt3~EQ Partial Amt 3~float~-100 100 0.1 1~0~0.0~1~
53~eq_pwid3~EQ Partial Width 3~float~0.5 18 0.01 1~2~2.00~1~
54~eq_plink3~EQ Partial Link 3~switch~~0~Off~0~
55~eq_pamt4~EQ Partial Amt 4~float~-100 100 0.1 1~0~0.0~1~
56~eq_pwid4~EQ Partial Width 4~float~0.5 18 0.01 1~2~2.00~1~
57~eq_plink4~EQ Partial Link 4~switch~~0~Off~0~
58~locut_freq~LoCut Freq~float~5 48000 0 0.3~20~20 Hz~1~
59~locut_slope~LoCut Slope~choice~~1~12~1~6;12;18;24;36;48;96;128
60~locut_en~LoCut Enable~switch~~0~Off~1~
61~hicut_freq~HiCut Freq~float~5 48000 0 0.3~48000~48.0 kHz~1~
62~hicut_slope~HiCut Slope~choice~~1~12~1~6;12;18;24;36;48;96;128
63~hicut_en~HiCut Enable~switch~~0~Off~1~
64~comp_thresh~Comp Threshold~float~-60 12 0.1 1~-18~-18.0~1~
65~comp_ratio~Comp Ratio~float~1 20 0.1 0.5~2~2.0~1~
66~comp_attack~Comp Attack~float~0.1 200 0.1 0.5~10~10.0~1~
67~comp_release~Comp Release~float~1 1000 1 0.5~100~100~1~
68~comp_knee~Comp Knee~float~0 48 0.1 1~6~6.0~1~
69~comp_makeup~Comp Makeup~float~-12 24 0.1 1~0~0.0~1~
70~comp_bypass~Comp Bypass~switch~~0~Off~1~
71~comp_power~Comp Power~switch~~1~On~1~
72~comp_solo~Comp Solo Arm~switch~~1~On~1~
73~comp_intrim~Comp Input Trim~float~-18 18 0.1 1~0~0.0~1~
74~comp_mode~Comp Mode~choice~~1~BUS~1~VCA;BUS;OPTO;DIODE;FET;NEUTRAL;PWM;VARI-MU
75~comp_lc~Comp Band LoCut~float~5 48000 0 0.3~5~5 Hz~1~
76~comp_hc~Comp Band HiCut~float~5 48000 0 0.3~48000~48.0 kHz~1~
77~comp_band_slope~Comp Band Slope~choice~~0~6~1~6;12;24;36;48;96;128
78~comp_key~Comp Key HP~float~5 5000 0 0.35~5~5 Hz~1~
79~comp_mix~Comp Mix~float~0 1 0.01 1~1~1.00~1~
80~comp_flexflow~Comp Flex-Flow~float~0 1 0.01 1~0~0.00~1~
81~comp_range~Comp Range~float~1 24 0.1 0.45~24~24.0~1~
82~comp_detect~Comp Detect~float~0 100 0.1 1~0~0.0~1~
83~sat_drive~Sat Drive~float~1 10 0.01 0.5~1~1.00~1~
84~sat_mix~Sat Mix~float~0 1 0.01 1~0.2~20 %~1~
85~sat_mode~Sat Mode~choice~~0~Tape~1~Tape;Tube;Triode;Pentode;Transformer;Tube+Xfmr;Tape+Xfmr;Body;Warmth;SoftClip;HardClip;Crisp;Fold;Enhance;Air
86~sat_bypass~Sat Bypass~switch~~0~Off~1~
87~sat_power~Sat Power~switch~~1~On~1~
88~sat_soft~Sat Softness~float~0 1 0.01 1~0.5~0.50~1~
89~sat_tilt~Sat Tilt~float~-100 100 0.1 1~0~0.0~1~
90~sat_punch~Sat Punch~float~0 100 0.1 1~0~0.0~1~
91~sat_sag~Sat Sag~float~0 100 0.1 1~0~0.0~1~
92~sat_os~Sat Oversample~choice~~0~Auto~1~Auto;Off;FIR x4;FIR x8;IIR x4;IIR x8
93~sat_locut~Sat Lo Cut~float~5 48000 0 0.3~5~5 Hz~1~
94~sat_hicut~Sat Hi Cut~float~5 48000 0 0.3~48000~48.0 kHz~1~
95~sat_slope~Sat Band Slope~choice~~1~12~1~6;12;18;24;36;48;96;128
96~sat_outgain~Sat Dry/Wet~float~-18 18 0.1 1~0~50 %~1~
97~sat_input~Sat Input~float~-18 18 0.1 1~0~0.0~1~
98~sat_makeup~Sat Makeup~float~-18 18 0.1 1~0~0.0~1~
99~sat_evenodd~Sat Even/Odd~float~-1 1 0.001 1~0~0.000~1~
100~sat_solo~Sat Solo Arm~switch~~1~On~1~
101~sat_post_en~Sat Out Filter On~switch~~0~Off~1~
102~sat_post_lo~Sat Out Lo~float~5 48000 0 0.3~5~5 Hz~1~
103~sat_post_hi~Sat Out Hi~float~5 48000 0 0.3~48000~48.0 kHz~1~
104~sat_post_slope~Sat Out Slope~choice~~1~12~1~6;12;18;24;36;48;96;128
105~de_freq~DeEsser Freq~float~5 48000 0 0.35~7000~7.00 kHz~1~
106~de_thresh~DeEsser Threshold~float~-60 0 0.1 1~-12~-12.0~1~
107~de_link~DeEsser LR Link~switch~~1~On~1~
108~de_weight~DeEsser Weight~float~-100 100 1 1~0~0~1~
109~de_ratio~DeEsser Ratio~float~1 20 0.1 1~10~10.0~1~
110~de_bw~DeEsser BW~float~0.1 4 0.01 1~0.7~0.70~1~
111~de_reduction~DeEsser Max GR~float~0 1 0.001 1~0~0.000~1~
112~de_transient~DeEsser Transient~float~0 1 0.01 1~0.5~0.50~1~
113~de_bypass~DeEsser Bypass~switch~~0~Off~1~
114~de_power~DeEsser Power~switch~~1~On~1~
115~de_listen~DeEsser Listen~switch~~0~Off~1~
116~de_solo~DeEsser Solo Arm~switch~~1~On~1~
117~de_en~DeEsser Unit1 On~switch~~1~On~1~
118~de_mode~DeEsser Mode~choice~~0~PEAK~1~PEAK;PEAK 24;PEAK 48;PEAK 96;HI SHELF;SP ADAPT;PEAK 12;PEAK 128;LO SHELF
119~de_intrim~DeEsser Input Trim~float~-18 18 0.1 1~0~0.0~1~
120~de2_freq~DeEsser2 Freq~float~5 48000 0 0.35~4000~4.00 kHz~1~
121~de2_thresh~DeEsser2 Threshold~float~-60 0 0.1 1~-12~-12.0~1~
122~de2_link~DeEsser2 LR Link~switch~~1~On~1~
123~de2_weight~DeEsser2 Weight~float~-100 100 1 1~0~0~1~
124~de2_ratio~DeEsser2 Ratio~float~1 20 0.1 1~10~10.0~1~
125~de2_bw~DeEsser2 BW~float~0.1 4 0.01 1~0.7~0.70~1~
126~de2_reduction~DeEsser2 Max GR~float~0 1 0.001 1~0~0.000~1~
127~de2_transient~DeEsser2 Transient~float~0 1 0.01 1~0.5~0.50~1~
128~de2_mode~DeEsser2 Mode~choice~~0~PEAK~1~PEAK;PEAK 24;PEAK 48;PEAK 96;HI SHELF;SP ADAPT;PEAK 12;PEAK 128;LO SHELF
129~de2_en~DeEsser Unit2 On~switch~~1~On~1~
130~de_phase~DeEsser1 Phase~choice~~1~NAT~1~MIN;NAT;LIN
131~de2_phase~DeEsser2 Phase~choice~~1~NAT~1~MIN;NAT;LIN
132~de_hq~DeEsser1 HQ~switch~~0~Off~1~
133~de2_hq~DeEsser2 HQ~switch~~0~Off~1~
134~wide_amt~Wide Amount~float~0 2 0.001 1~0~0.000~1~
135~wide_mono~Wide Mono Fade~float~0 1 0.001 1~0~0.000~1~
136~wide_amt_en~Wide Amount On~switch~~1~On~1~
137~wide_mono_en~Wide Mono On~switch~~1~On~1~
138~wide_ss_mode~Wide Partial Mode~choice~~1~PARTIAL W S1~1~PARTIAL OFF;PARTIAL W S1;PARTIAL W S2;PARTIAL W S3;PARTIAL W F;PARTIAL W F L
139~wide_partial_add~Wide Partial Add~float~0 1 0.001 0.5~0~0.000~1~
140~wide_mf_mode~Wide Mono Mode~choice~~0~MONO FADE~1~MONO FADE;DYNAMIC;ELLIPTIC;TRANS
141~wide_route~Wide Route Reverse~switch~~0~Off~1~
142~wide_locut~Wide Lo Cut~float~5 48000 0 0.3~5~5 Hz~1~
143~wide_hicut~Wide Hi Cut~float~5 48000 0 0.3~48000~48.0 kHz~1~
144~wide_mono_locut~Wide Mono Lo Cut~float~5 48000 0 0.3~5~5 Hz~1~
145~wide_mono_hicut~Wide Mono Hi Cut~float~5 48000 0 0.3~48000~48.0 kHz~1~
146~wide_slope~Wide Band Slope~choice~~1~12~1~6;12;18;24;36;48;96;128
147~wide_mono_slope~Wide Mono Slope~choice~~1~12~1~6;12;18;24;36;48;96;128
148~wide_bypass~Wide Bypass~switch~~0~Off~1~
149~wide_power~Wide Power~switch~~1~On~1~
150~wide_solo~Wide Solo~switch~~1~On~1~
151~wide_safe~Mono Safe~switch~~0~Off~1~
152~mono_monitor~Monitor~choice~~0~OFF~1~OFF;MONO;L;R;SIDE;L POS;R POS;LR SWAP;SIDE PM
153~mon_dim~Monitor Dim~switch~~0~Off~1~
154~mon_pol~Monitor Polarity~choice~~0~OFF~1~OFF;L;R;LR
155~lim_ingain~Lim Input Gain~float~-24 24 0.1 1~0~0.0~1~
156~lim_ceil~Lim Ceiling~float~-12 0 0.05 1~-0.3~-0.30~1~
157~lim_release~Lim Release~float~1 500 1 0.5~60~60~1~
158~lim_bypass~Lim Bypass~switch~~0~Off~1~
159~lim_power~Lim Power~switch~~1~On~1~
160~lim_mode~Lim Mode~choice~~1~STANDARD~1~-;STANDARD;PRESSURE;SMOOTH;CLEAN
161~lim_link~Lim Stereo Link~float~0 1 0.01 1~1~1.00~1~
162~lim_transient~Lim Impact~float~-1 1 0.01 1~0~0~1~
163~lim_st_rel~Lim Stereo Rel~float~0 1 0.01 1~0.5~0.50~1~
164~lim_os~Lim ISP OS~choice~~0~Off~1~Off;x2;x4;x8;x16;x32
165~lim_play_quality~Lim Play Quality~choice~~1~HQ~0~NORMAL;HQ;MAX
166~lim_render_quality~Lim Render Quality~choice~~2~MAX~0~SAME;HQ;MAX
167~lim_quality~Lim Quality~choice~~5~HQ|MAX~1~NORM|NORM;NORM|HQ;NORM|MAX;HQ|NORM;HQ|HQ;HQ|MAX;MAX|NORM;MAX|HQ;MAX|MAX
168~in_gain~Input Gain~float~-18 18 0.05 1~0~0.00~1~
169~dc_cut~DC Cut~switch~~1~On~1~
170~master_power~Master Power~switch~~1~On~1~
171~gon_zoom~Gonio Zoom~float~0.25 8 0 0.35~1~1.0000000~1~
172~gon_persist~Gonio Persist~choice~~1~SHORT~1~OFF;SHORT;LONG
173~gon_type~Gonio Type~choice~~0~LINE~1~LINE;DOTS
174~gon_speed~Gonio Speed~choice~~1~NORM~1~FAST;NORM;SLOW
175~match_en~Unity Gain~switch~~0~Off~1~
176~unity_render~Unity In Render~switch~~0~Off~1~
177~lim_bitdepth~Lim Bit Depth~choice~~0~24~1~24;16
178~lim_dither_en~Lim Dither~switch~~0~Off~1~
179~lim_dither_type~Lim Dither Type~choice~~0~TPDF~1~TPDF;HI-PASS;SHAPED;Optical;HEAVY
180~comp_band_en~Comp Band On~switch~~1~On~1~
181~sat_band_en~Sat Band On~switch~~1~On~1~
182~wide_band_en~Wide Band On~switch~~1~On~1~
183~wide_mono_band_en~Wide Mono Band On~switch~~1~On~1~
184~comp_key_hc~Comp Key HC~float~20 48000 0 0.3~48000~48.0 kHz~1~
185~comp_key_slope~Comp Key Slope~choice~~3~24~1~6;12;18;24;36;48;96;128
186~comp_key_en~Comp Key On~switch~~1~On~1~
187~comp_hq~Comp HQ~switch~~0~Off~1~
188~comp_lr_link~Comp LR Link~choice~~4~100~1~0;25;50;75;100
189~de_wmode~DeEsser Weight MS~switch~~0~Off~1~
190~de2_wmode~DeEsser2 Weight MS~switch~~0~Off~1~
191~comp_chara~Comp Chara~float~0 1 0.01 1~0.5~0.50~1~
192~comp_devel~Comp Devel~float~0 1 0.01 1~0~0.00~1~
193~eng_comp~Engine comp~integer~1 8~1~1~0~
194~eng_sat~Engine sat~integer~1 8~1~1~0~
195~eng_eq~Engine eq~integer~1 8~1~1~0~
196~eng_de~Engine de~integer~1 8~1~1~0~
197~eng_wide~Engine wide~integer~1 8~1~1~0~
198~eng_lim~Engine lim~integer~1 8~1~1~0~
)TABLE";

// One parsed table row. The fields not used by a kind stay empty: range has no tokens for switches
// and choices, and items has none for anything but choices.
struct Expected
{
    // Position in the processor's parameter list, used for the lookup and not only compared, so
    // inserting a parameter means renumbering every row after it.
    int index;
    juce::String id, name, kind;
    // Kept as text because the kinds read it differently: a float row holds four numbers and an
    // integer row two.
    juce::StringArray range;
    // In the parameter's own units, not on the 0 to 1 scale. For a choice it is the item's index,
    // small enough for a float to hold exactly.
    float defaultValue;
    // Stored apart from the number because the text can't always be worked out from it: sat_mix
    // has 0.2 shown as "20 %", and sat_outgain has 0 shown as "50 %".
    juce::String defaultText;
    bool automatable;
    juce::StringArray items;
};

// Splits in three levels: the text into lines, a line into cells at "~", then the range cell at
// spaces and the items cell at ";". It does not validate anything itself; a malformed row shows up
// as a mismatch in the layout test.
std::vector<Expected> loadExpected()
{
    std::vector<Expected> rows;

    for (const auto& line : juce::StringArray::fromLines (expectedParameters))
    {
        // The raw string begins with a line break right after its opening delimiter, so the first
        // line is empty. Without this skip it would become an extra row with index 0 and an empty
        // ID, and the count of 199 would fail.
        if (line.trim().isEmpty())
            continue;

        // The tokeniser keeps empty tokens, which holds the later cells in place when the range is
        // blank. The empty last argument means that no character quotes a group. For "3~eq_en0~EQ
        // En 0~switch~~1~On~1~" cell 4 is empty, cell 5 is "1", cell 6 is "On", cell 7 is "1" and
        // the items cell is empty.
        const auto cells = juce::StringArray::fromTokens (line, "~", "");
        // The values follow the order in which Expected declares its fields, since this is
        // aggregate initialisation. Automatable is true for exactly "1"; any other text counts as
        // false.
        rows.push_back ({ cells[0].getIntValue(), cells[1], cells[2], cells[3],
                          juce::StringArray::fromTokens (cells[4], " ", ""), cells[5].getFloatValue(),
                          cells[6], cells[7] == "1", juce::StringArray::fromTokens (cells[8], ";", "") });
    }

    return rows;
}

// GoogleTest constructs a new fixture object for every TEST_F, so no test sees parameter values
// changed by another.
class ParameterLayoutTest : public ::testing::Test
{
protected:
    // Nothing is loaded into it or set on it before the checks, which is why the layout test can
    // expect the current value's text to equal the default's text.
    MasteringChainProcessor processor;
    std::vector<Expected> expected = loadExpected();
};

// Goes row by row and checks first what all kinds share, then what belongs to the row's kind.
// EXPECT lines let the remaining checks run, while an ASSERT ends the whole test, so the later
// rows and the totals are then not reached.
TEST_F (ParameterLayoutTest, HoldsTheWholeSetInLayoutOrder)
{
    const auto& parameters = processor.getParameters();
    // Both sizes are pinned before the loop. Comparing only row by row would miss a parameter
    // added at the end of the processor's list, because no row would ask for it. Adding one
    // therefore means changing the table, these two numbers and the totals below.
    ASSERT_EQ (expected.size(), 199u);
    ASSERT_EQ (parameters.size(), 199);

    int floats = 0, switches = 0, choices = 0, integers = 0, automatable = 0;

    for (const auto& row : expected)
    {
        // Adds the row's ID to any failure message raised in this pass; the checks below would
        // otherwise not say which parameter they concern.
        SCOPED_TRACE (row.id.toStdString());
        // A JUCE array returns a null pointer for an index out of range, and the cast passes null
        // on, so a wrong position in the table ends at the assertion below instead of in a bad
        // access.
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[row.index]);
        ASSERT_NE (parameter, nullptr);

        EXPECT_EQ (parameter->getParameterIndex(), row.index);
        EXPECT_EQ (parameter->getParameterID(), row.id);
        // The argument is the maximum length; 100 is well above the longest name in the table, so
        // nothing is cut off before the comparison.
        EXPECT_EQ (parameter->getName (100), row.name);
        EXPECT_EQ (parameter->isAutomatable(), row.automatable);
        // Units belong to the value text, as in "80 Hz" or "1.00 kHz", so the separate unit label
        // has to stay empty or a host could show the unit twice.
        EXPECT_EQ (parameter->getLabel(), juce::String());
        EXPECT_FALSE (parameter->isMetaParameter());
        EXPECT_EQ (parameter->getCategory(), juce::AudioProcessorParameter::genericParameter);
        // Two routes to the same text: this one formats the value the parameter holds now, the
        // next one formats its default. A parameter that started away from its default could pass
        // the second and fail here.
        EXPECT_EQ (parameter->getCurrentValueAsText(), row.defaultText);
        EXPECT_EQ (parameter->getText (parameter->getDefaultValue(), 0), row.defaultText);
        // The default is stored on the 0 to 1 scale, and converting it back through a skewed range
        // loses some precision. The tolerance grows with the value: 0.0001 for defaults up to 1 in
        // size, 1.2 for the 12000 of eq_freq4 and 4.8 for 48000.
        EXPECT_NEAR (parameter->convertFrom0to1 (parameter->getDefaultValue()), row.defaultValue,
                     1.0e-4f * juce::jmax (1.0f, std::abs (row.defaultValue)));
        automatable += row.automatable ? 1 : 0;

        if (row.kind == "float")
        {
            ++floats;
            auto* p = dynamic_cast<juce::AudioParameterFloat*> (parameter);
            ASSERT_NE (p, nullptr);
            // An interval of 0 means no snapping to steps. A skew below 1 gives low values more of
            // the travel: with eq_freq0's 20 to 48000 and skew 0.25, the midpoint 0.5 becomes 0.5
            // to the power 4, or 0.0625, which is about 3019 Hz. A changed skew would thus move
            // the value behind the same normalised position, even with both ends unchanged.
            const auto& range = p->getNormalisableRange();
            EXPECT_FLOAT_EQ (range.start, row.range[0].getFloatValue());
            EXPECT_FLOAT_EQ (range.end, row.range[1].getFloatValue());
            EXPECT_FLOAT_EQ (range.interval, row.range[2].getFloatValue());
            EXPECT_FLOAT_EQ (range.skew, row.range[3].getFloatValue());
            // A symmetric skew would bend the travel outwards from the centre of the range, giving
            // other values for the same four numbers.
            EXPECT_FALSE (range.symmetricSkew);
        }
        else if (row.kind == "switch")
        {
            ++switches;
            EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (parameter), nullptr);
        }
        else if (row.kind == "choice")
        {
            ++choices;
            auto* p = dynamic_cast<juce::AudioParameterChoice*> (parameter);
            ASSERT_NE (p, nullptr);
            // Compares spelling, count and order. Order matters because the default is an index:
            // moving LS within the EQ types would make the 2 of eq_type0 select something else.
            EXPECT_EQ (p->choices, row.items);
            EXPECT_EQ (p->getIndex(), static_cast<int> (row.defaultValue));
        }
        else
        {
            // Takes every kind not named above, so a misspelt kind in the table also lands here
            // and then fails the cast unless the parameter really is an integer one.
            ++integers;
            auto* p = dynamic_cast<juce::AudioParameterInt*> (parameter);
            ASSERT_NE (p, nullptr);
            EXPECT_EQ (p->getRange().getStart(), row.range[0].getIntValue());
            // Both ends are inclusive: "1 8" allows 1 and 8 themselves.
            EXPECT_EQ (p->getRange().getEnd(), row.range[1].getIntValue());
        }
    }

    // These totals count table rows, not parameters, but each row has been matched to its
    // parameter above. The four kinds add up to 94 + 57 + 42 + 6 = 199. The 13 rows that are not
    // automatable are the five eq_plink switches, lim_play_quality, lim_render_quality and the six
    // eng_ integers, which leaves 186.
    EXPECT_EQ (floats, 94);
    EXPECT_EQ (switches, 57);
    EXPECT_EQ (choices, 42);
    EXPECT_EQ (integers, 6);
    EXPECT_EQ (automatable, 186);
}

// Works from the processor's list alone, so the naming rules hold independently of what the table
// says.
TEST_F (ParameterLayoutTest, IdsAreUniqueAndFollowTheScheme)
{
    std::set<juce::String> seen;
    // The underscore is part of each prefix, so "de_" does not cover "de2_freq" and "de2_" needs
    // its own entry.
    const juce::StringArray prefixes { "eq_", "locut_", "hicut_", "comp_", "sat_", "de_", "de2_", "wide_",
                                       "mon_", "lim_", "gon_", "eng_" };
    // Whole IDs that no prefix covers, matched exactly. mono_monitor belongs here because it
    // begins with "mono", not "mon_".
    const juce::StringArray globals { "in_gain", "dc_cut", "master_power", "match_en", "unity_render", "mono_monitor" };

    for (auto* parameter : processor.getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter*> (parameter)->getParameterID();
        // insert reports false in second when the ID is already in the set, which makes a
        // duplicate fail at its second occurrence.
        EXPECT_TRUE (seen.insert (id).second) << id;
        EXPECT_EQ (id, id.toLowerCase());
        // Drops every character outside the list and compares with the original, so a single space
        // or hyphen makes the two differ.
        EXPECT_EQ (id.retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789_"), id);

        const bool prefixed = std::any_of (prefixes.begin(), prefixes.end(),
                                           [&] (const auto& prefix) { return id.startsWith (prefix); });
        EXPECT_TRUE (prefixed || globals.contains (id)) << id;
    }
}

// JUCE reports defaults on the 0 to 1 scale, so one pair of bounds serves all kinds. comp_thresh,
// -18 in a range of -60 to 12, gives 42 / 72, about 0.58.
TEST_F (ParameterLayoutTest, DefaultsSitInsideTheirRanges)
{
    for (auto* parameter : processor.getParameters())
    {
        const auto normalised = parameter->getDefaultValue();
        EXPECT_GE (normalised, 0.0f);
        EXPECT_LE (normalised, 1.0f);
    }
}

// The number is appended in plain decimal with nothing added between: 0 is written out, 12 gives
// two digits, and a space appears only if the stem ends in one, as the display name stem "EQ Gain
// " does.
TEST (ParameterIds, IndexedIdsAreTheStemAndTheDigits)
{
    EXPECT_EQ (sorbel::makeIndexedParameterId ("eq_freq", 2), "eq_freq2");
    EXPECT_EQ (sorbel::makeIndexedParameterId ("eq_freq", 0), "eq_freq0");
    EXPECT_EQ (sorbel::makeIndexedParameterId ("EQ Gain ", 0), "EQ Gain 0");
    EXPECT_EQ (sorbel::makeIndexedParameterId ("x", 12), "x12");
}
} // namespace
