#pragma once

// The open peers SORBEL's modules are compared with, and the settings that make each comparable
// with SORBEL's module: one place for the in-process peer benchmarks and the host run
// (sorbel-peer-host), so both measure the same plug-ins at the same settings. Peers are LV2
// plug-ins from Debian's packages, set by control-port symbol in the ports' own units.

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace sorbel::bench::peers
{
struct PeerSetting
{
    const char* label;      // short name in tables and benchmark rows
    const char* uri;        // the LV2 plug-in
    const char* package;    // the Debian package that installs it
    std::map<std::string, float> controls;
    // A linear output gain the peer has, set so that its output level (RMS) equals SORBEL's on
    // the same material where the two otherwise differ by design; nullptr for none.
    const char* levelControl = nullptr;
    const char* latencyPort = nullptr;  // the control output that reports its latency, if any

    // Why a peer that did not load is skipped, for a table or a skipped benchmark row.
    std::string missingReason (const std::string& error) const
    {
        return error + " (Debian package " + package + ", LV2)";
    }
};

inline float gainOf (float db) { return std::pow (10.0f, db / 20.0f); }

// Threshold -18 dB, ratio 2:1, attack 10 ms, release 100 ms, a 6 dB knee where the peer has one,
// no make-up, stereo linked: SORBEL's compressor defaults.
namespace compressor
{
inline constexpr float thresholdDb = -18.0f, ratio = 2.0f, attackMs = 10.0f, releaseMs = 100.0f, kneeDb = 6.0f;

inline std::vector<PeerSetting> peers()
{
    return {
        { "Calf compressor", "http://calf.sourceforge.net/plugins/Compressor", "calf-plugins",
          { { "bypass", 0.0f }, { "level_in", 1.0f }, { "threshold", gainOf (thresholdDb) }, { "ratio", ratio },
            { "attack", attackMs }, { "release", releaseMs }, { "makeup", 1.0f }, { "knee", gainOf (kneeDb) },
            { "detection", 0.0f }, { "stereo_link", 0.0f }, { "mix", 1.0f } } },
        // Downward compression, the side chain fed by the input (peak-free RMS over its 10 ms
        // reactivity), linked on the middle of the stereo pair.
        { "LSP compressor", "http://lsp-plug.in/plugins/lv2/compressor_stereo", "lsp-plugins-lv2",
          { { "enabled", 1.0f }, { "cm", 0.0f }, { "al", gainOf (thresholdDb) }, { "at", attackMs },
            { "rt", releaseMs }, { "cr", ratio }, { "kn", gainOf (-kneeDb) }, { "mk", 1.0f },
            { "cdr", 0.0f }, { "cwt", 1.0f } } },
        { "ZamCompX2", "urn:zamaudio:ZamCompX2", "zam-plugins",
          { { "att", attackMs }, { "rel", releaseMs }, { "kn", kneeDb }, { "rat", ratio }, { "thr", thresholdDb },
            { "mak", 0.0f }, { "stereodet", 1.0f }, { "sidechain", 0.0f } } },
    };
}
} // namespace compressor

// Five bands: low shelf 80 Hz +3 dB Q 0.7, bells 300 Hz -2 dB Q 1, 1.2 kHz +4 dB Q 1.2, 5 kHz
// -3 dB Q 2, high shelf 12 kHz +2 dB Q 0.7; the peer with bilinear-transform filters, slope x1.
namespace eq
{
// SORBEL's band types: 0 bell, 1 high shelf, 2 low shelf (the "EQ Type" items PK, HS, LS); the
// peer's: 1 bell, 3 high shelf, 5 low shelf.
struct Band
{
    float frequencyHz, gainDb, q;
    int sorbelType, peerType;
};

inline constexpr int numBands = 5;
inline constexpr Band bands[numBands] = {
    { 80.0f, 3.0f, 0.7f, 2, 5 },    { 300.0f, -2.0f, 1.0f, 0, 1 }, { 1200.0f, 4.0f, 1.2f, 0, 1 },
    { 5000.0f, -3.0f, 2.0f, 0, 1 }, { 12000.0f, 2.0f, 0.7f, 1, 3 },
};

// The peer's filter modes: IIR against NATURAL; FIR and FFT (linear phase) against LINEAR.
enum PeerMode { peerIir = 0, peerFir = 1, peerFft = 2 };

inline PeerSetting lspParametric (PeerMode mode)
{
    static const char* const labels[] = { "LSP para x16, IIR", "LSP para x16, FIR", "LSP para x16, FFT" };
    PeerSetting peer { labels[mode], "http://lsp-plug.in/plugins/lv2/para_equalizer_x16_stereo", "lsp-plugins-lv2",
                       { { "enabled", 1.0f }, { "mode", static_cast<float> (mode) } } };
    for (int b = 0; b < numBands; ++b)
    {
        const auto index = std::to_string (b);
        peer.controls["ft_" + index] = static_cast<float> (bands[b].peerType);
        peer.controls["fm_" + index] = 0.0f;
        peer.controls["s_" + index] = 0.0f;
        peer.controls["f_" + index] = bands[b].frequencyHz;
        peer.controls["g_" + index] = gainOf (bands[b].gainDb);
        peer.controls["q_" + index] = bands[b].q;
    }
    peer.latencyPort = "out_latency";
    return peer;
}
} // namespace eq

// SORBEL's saturator at its defaults (Tape, drive 1, mix 20 %); Calf at drive 1, blend 0, mix
// 20 %, its output gain matched to SORBEL's level.
namespace saturator
{
inline PeerSetting calf()
{
    return { "Calf saturator", "http://calf.sourceforge.net/plugins/Saturator", "calf-plugins",
             { { "drive", 1.0f }, { "blend", 0.0f }, { "mix", 0.2f }, { "level_out", 1.0f } }, "level_out" };
}
} // namespace saturator

// One unit watching 7 kHz, threshold -30 dB, ratio 4:1; Calf in its split mode with RMS detection.
namespace deesser
{
inline constexpr float frequencyHz = 7000.0f, thresholdDb = -30.0f, ratio = 4.0f;

inline PeerSetting calf()
{
    return { "Calf de-esser", "http://calf.sourceforge.net/plugins/Deesser", "calf-plugins",
             { { "bypass", 0.0f }, { "detection", 0.0f }, { "mode", 1.0f }, { "threshold", gainOf (thresholdDb) },
               { "ratio", ratio }, { "laxity", 15.0f }, { "makeup", 1.0f }, { "f1_freq", frequencyHz },
               { "f2_freq", frequencyHz }, { "f1_level", 1.0f }, { "f2_level", 1.0f }, { "f2_q", 1.0f },
               { "sc_listen", 0.0f } } };
}
} // namespace deesser

// "Wide Amount" 1.6 over the full band: SORBEL adds 1.6 times the side to the side and takes 0.6
// of the mid out, then scales back to the input's energy; Calf Stereo Tools gets the same side
// and mid levels (S Level 2.6, M Level 0.4) and an output gain matched to SORBEL's level.
namespace width
{
inline constexpr float amount = 1.6f;

inline PeerSetting calfStereoTools()
{
    return { "Calf stereo tools", "http://calf.sourceforge.net/plugins/StereoTools", "calf-plugins",
             { { "mode", 0.0f }, { "slev", 1.0f + amount }, { "mlev", 2.0f - amount }, { "level_out", 1.0f } },
             "level_out" };
}
} // namespace width

// +6 dB into a -0.3 dB ceiling, release 60 ms, true peak on.
namespace limiter
{
inline constexpr float inputGainDb = 6.0f, ceilingDb = -0.3f, releaseMs = 60.0f;

inline PeerSetting x42Dpl()
{
    PeerSetting peer { "x42-dpl", "http://gareus.org/oss/lv2/dpl#stereo", "x42-plugins",
                       { { "enable", 1.0f }, { "gain", inputGainDb }, { "threshold", ceilingDb },
                         { "release", releaseMs * 0.001f }, { "truepeak", 1.0f }, { "level", 0.0f },
                         { "latency", 0.0f } } };
    peer.latencyPort = "latency";
    return peer;
}
} // namespace limiter
} // namespace sorbel::bench::peers
