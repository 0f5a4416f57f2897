// sorbel-peer-host: each of SORBEL's modules beside its open peers in one host run. The built
// SORBEL.vst3 is loaded through JUCE's VST3 hosting (as sorbel-host loads it) with one module on
// and every other module off; each peer (an LV2 plug-in from Debian) through lilv, in the same
// process. Every contender gets the same programme (the demo programme, 48 kHz stereo, 512-sample
// blocks), played at the pace of a sound card or, with --fast, as fast as it goes. What a block
// costs is the calling thread's CPU time across processBlock (the peer's run); a contender's cost
// is the sum over the programme as a share of one core, the median of --runs passes taken
// round-robin (SORBEL, peer, peer, SORBEL, ...), so that a change in the machine's load touches
// every contender alike. The EQ's helper thread is turned off (SORBEL_EQPAR=0) so that all of
// SORBEL's work is on the thread measured.
//
// Before the timed passes every contender plays the programme once untimed: its output must be
// finite, and its level is printed beside SORBEL's (a peer with an output gain of its own gets the
// gain that gives SORBEL's level). SORBEL's reported latency is checked against the delay it
// delivers, found as the peak of the cross-correlation of a noise burst with what comes out.
//
// A peer that is not installed is skipped with a message; the exit code is 1 when SORBEL fails to
// load, puts out a non-finite sample or delivers another delay than it reports.

#include "host/DemoProgramme.h"
#include "host/MessagePump.h"
#include "host/ParameterAccess.h"
#include "host/PluginLoader.h"
#include "host/RealtimePlayer.h"

#include "../Lv2Peer.h"
#include "../PeerSettings.h"
#include "../../host/BundlePath.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

using namespace sorbel;

namespace
{
namespace peers = sorbel::bench::peers;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int warmUpBlocks = 50;     // untimed, after each prepare: past start-up fades and redesigns
constexpr double levelsDifferDb = 3.0;

struct Options
{
    juce::String bundle = builtBundlePath();
    double seconds = 60.0;
    int runs = 3;
    bool realtime = true;
    // Diagnostics of the real-time figure: wait for each block by spinning on the clock instead
    // of sleeping (the core stays busy, so nothing else runs on it between blocks), and read and
    // write this many MiB between blocks (the caches and TLB as another program leaves them).
    bool spin = false;
    int evictMiB = 0;
    // Also prints each contender's median and 90th-percentile CPU time of one block across every
    // timed pass: a figure that a few blocks slowed by the machine's other work do not move.
    bool blockTimes = false;
    // The bundle is loaded without any settings: a plug-in other than SORBEL, such as the floor
    // plug-in (benchmarks/floor), in SORBEL's place.
    bool bare = false;
    juce::StringArray only;
};

double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) + static_cast<double> (t.tv_nsec) * 1.0e-9;
}

double toDb (double gain)
{
    return gain > 0.0 ? 20.0 * std::log10 (gain) : -HUGE_VAL;
}

// One plug-in as the run drives it: prepared before each pass, fed stereo blocks in place.
class Contender
{
public:
    explicit Contender (std::string name) : label (std::move (name)) {}
    virtual ~Contender() = default;

    virtual void start() = 0;
    virtual void process (juce::AudioBuffer<float>& block) = 0;
    virtual void finish() {}

    const std::string label;
    std::string skipped;  // why it does not run, empty when it does
};

class SorbelContender final : public Contender
{
public:
    SorbelContender (const juce::String& bundle, const std::vector<std::string>& settings)
        : Contender ("SORBEL")
    {
        juce::String error;
        plugin = sorbel::host::loadVst3 (bundle, sampleRate, blockSize, error);
        if (plugin == nullptr)
        {
            skipped = error.toStdString();
            return;
        }
        for (const auto& assignment : settings)
        {
            juce::String applied;
            if (const auto result = sorbel::host::applyAssignment (*plugin, assignment, applied); result.failed())
            {
                skipped = assignment + ": " + result.getErrorMessage().toStdString();
                return;
            }
        }
    }

    void start() override
    {
        plugin->setNonRealtime (false);
        plugin->prepareToPlay (sampleRate, blockSize);
        // The parameter changes and the latency news reach the host before any audio.
        sorbel::host::pumpMessages (50);
        juce::AudioBuffer<float> silence (2, blockSize);
        for (int i = 0; i < warmUpBlocks; ++i)
        {
            silence.clear();
            plugin->processBlock (silence, midi);
        }
        sorbel::host::pumpMessages (20);
    }

    void process (juce::AudioBuffer<float>& block) override
    {
        plugin->processBlock (block, midi);
    }

    void finish() override { plugin->releaseResources(); }

    int reportedLatency() const { return plugin->getLatencySamples(); }

private:
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::MidiBuffer midi;
};

class PeerContender final : public Contender
{
public:
    explicit PeerContender (const peers::PeerSetting& setting)
        : Contender (setting.label), peer (setting.uri, sampleRate, blockSize, setting.controls),
          levelControl (setting.levelControl != nullptr ? setting.levelControl : ""),
          latencyPort (setting.latencyPort != nullptr ? setting.latencyPort : ""), input (2, blockSize)
    {
        if (! peer.isLoaded())
            skipped = setting.missingReason (peer.getError());
    }

    void start() override
    {
        juce::AudioBuffer<float> silence (2, blockSize);
        for (int i = 0; i < warmUpBlocks; ++i)
        {
            silence.clear();
            process (silence);
        }
    }

    void process (juce::AudioBuffer<float>& block) override
    {
        const auto n = block.getNumSamples();
        for (int c = 0; c < 2; ++c)
            input.copyFrom (c, 0, block, c, 0, n);
        peer.run (input.getArrayOfReadPointers(), 2, block.getArrayOfWritePointers(), 2, n);
    }

    bool hasLevelControl() const { return ! levelControl.empty(); }
    void setLevel (float gain) { peer.setControl (levelControl, gain); }
    float latency() const { return latencyPort.empty() ? NAN : peer.control (latencyPort); }

private:
    sorbel::bench::Lv2Peer peer;
    std::string levelControl, latencyPort;
    juce::AudioBuffer<float> input;
};

struct Pass
{
    double cpuSeconds = 0.0;
    std::vector<double> blockSeconds;
    long nonFinite = 0;
    double rms = 0.0, peak = 0.0;
};

// How a pass goes from one block to the next (see Options).
struct Pacing
{
    bool realtime = false, spin = false;
    int evictMiB = 0;
};

// Reads and writes a buffer far larger than the caches: what another program running between two
// blocks leaves in them. Untimed.
void evictCaches (int mebibytes)
{
    static std::vector<std::uint64_t> junk;
    const auto words = static_cast<size_t> (mebibytes) << 17;
    if (junk.size() < words)
        junk.resize (words, 1);
    std::uint64_t sum = 0;
    for (size_t i = 0; i < words; i += 8)
    {
        sum += junk[i];
        junk[i] = sum;
    }
}

// Plays the programme through once; realtime: each block when a sound card would ask for it.
Pass play (Contender& contender, const juce::AudioBuffer<float>& programme, Pacing pacing, juce::AudioBuffer<float>* capture = nullptr)
{
    contender.start();

    const auto blockSeconds = blockSize / sampleRate;
    sorbel::host::BlockPacer pacer (blockSeconds);
    using Clock = std::chrono::steady_clock;
    auto spinDeadline = Clock::now();

    Pass pass;
    pass.blockSeconds.reserve (static_cast<size_t> (programme.getNumSamples() / blockSize + 1));
    double squares = 0.0;
    juce::AudioBuffer<float> work (2, blockSize);
    const auto length = programme.getNumSamples();
    for (int offset = 0; offset < length; offset += blockSize)
    {
        const auto n = std::min (blockSize, length - offset);
        juce::AudioBuffer<float> block (work.getArrayOfWritePointers(), 2, n);
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, programme, c, offset, n);

        const auto before = threadCpuSeconds();
        contender.process (block);
        const auto spent = threadCpuSeconds() - before;
        pass.cpuSeconds += spent;
        pass.blockSeconds.push_back (spent);

        for (int c = 0; c < 2; ++c)
        {
            const auto* x = block.getReadPointer (c);
            for (int i = 0; i < n; ++i)
            {
                if (! std::isfinite (x[i]))
                {
                    ++pass.nonFinite;
                    continue;
                }
                squares += static_cast<double> (x[i]) * x[i];
                pass.peak = std::max (pass.peak, static_cast<double> (std::abs (x[i])));
            }
            if (capture != nullptr)
                capture->copyFrom (c, offset, block, c, 0, n);
        }

        if (pacing.evictMiB > 0)
            evictCaches (pacing.evictMiB);

        if (pacing.realtime && pacing.spin)
        {
            spinDeadline += std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (blockSeconds));
            while (Clock::now() < spinDeadline)
                continue;
        }
        else if (pacing.realtime)
        {
            pacer.wait();
        }
    }
    contender.finish();
    pass.rms = std::sqrt (squares / std::max (1.0, 2.0 * length));
    return pass;
}

// The delay a contender delivers: a burst of seeded noise after a quiet lead-in, and the lag at
// which the output correlates best with it.
int deliveredDelay (Contender& contender)
{
    constexpr int lead = 12000, burst = 24000, maxLag = 16384;
    juce::AudioBuffer<float> probe (2, lead + burst + maxLag);
    probe.clear();
    juce::Random random (4711);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < burst; ++i)
            probe.setSample (c, lead + i, 0.25f * (2.0f * random.nextFloat() - 1.0f));

    juce::AudioBuffer<float> output (2, probe.getNumSamples());
    play (contender, probe, {}, &output);

    int best = -1;
    double bestSum = 0.0;
    for (int lag = 0; lag < maxLag; ++lag)
    {
        double sum = 0.0;
        for (int c = 0; c < 2; ++c)
        {
            const auto* in = probe.getReadPointer (c, lead);
            const auto* out = output.getReadPointer (c, lead + lag);
            for (int i = 0; i < burst; ++i)
                sum += static_cast<double> (in[i]) * out[i];
        }
        if (sum > bestSum)
        {
            bestSum = sum;
            best = lag;
        }
    }
    return best;
}

// One module on, every other off: the assignments that come before a module's own settings.
std::vector<std::string> everyModuleOff()
{
    return { "EQ Power=off", "Comp Power=off", "Sat Power=off", "DeEsser Power=off", "Wide Power=off", "Lim Power=off" };
}

struct Comparison
{
    std::string name;                   // as --only names it
    std::string settingsText;           // what the table says about the settings
    std::vector<std::string> sorbel;    // after everyModuleOff()
    std::vector<peers::PeerSetting> peers;
};

std::vector<std::string> eqSettings (const char* model)
{
    static const char* const types[] = { "PK", "HS", "LS" };
    std::vector<std::string> settings { "EQ Power=on", std::string ("EQ Model=") + model };
    for (int b = 0; b < peers::eq::numBands; ++b)
    {
        const auto& band = peers::eq::bands[b];
        const auto index = std::to_string (b);
        settings.push_back ("EQ En " + index + "=on");
        settings.push_back ("EQ Type " + index + "=" + types[band.sorbelType]);
        settings.push_back ("EQ Freq " + index + "=" + std::to_string (band.frequencyHz));
        settings.push_back ("EQ Gain " + index + "=" + std::to_string (band.gainDb));
        settings.push_back ("EQ Q " + index + "=" + std::to_string (band.q));
    }
    return settings;
}

std::vector<Comparison> comparisons()
{
    namespace c = peers::compressor;
    namespace d = peers::deesser;
    namespace l = peers::limiter;
    const auto number = [] (float v) { return std::to_string (v); };
    return {
        { "chain", "every module off", {}, {} },
        { "compressor", "-18 dB, 2:1, 10/100 ms",
          { "Comp Power=on", "Comp Threshold=" + number (c::thresholdDb), "Comp Ratio=" + number (c::ratio),
            "Comp Attack=" + number (c::attackMs), "Comp Release=" + number (c::releaseMs), "Comp Knee=" + number (c::kneeDb) },
          c::peers() },
        { "eq-natural", "5 bands, NATURAL", eqSettings ("NATURAL"), { peers::eq::lspParametric (peers::eq::peerIir) } },
        { "eq-linear", "5 bands, LINEAR", eqSettings ("LINEAR"),
          { peers::eq::lspParametric (peers::eq::peerFir), peers::eq::lspParametric (peers::eq::peerFft) } },
        { "saturator", "defaults, mix 20 %", { "Sat Power=on" }, { peers::saturator::calf() } },
        { "deesser", "one unit, 7 kHz, -30 dB, 4:1",
          { "DeEsser Power=on", "DeEsser Unit1 On=on", "DeEsser Unit2 On=off", "DeEsser Freq=" + number (d::frequencyHz),
            "DeEsser Threshold=" + number (d::thresholdDb), "DeEsser Ratio=" + number (d::ratio) },
          { peers::deesser::calf() } },
        { "width", "amount 1.6", { "Wide Power=on", "Wide Amount=" + number (peers::width::amount) },
          { peers::width::calfStereoTools() } },
        { "limiter", "+6 dB into -0.3 dB, 60 ms",
          { "Lim Power=on", "Lim Input Gain=" + number (l::inputGainDb), "Lim Ceiling=" + number (l::ceilingDb),
            "Lim Release=" + number (l::releaseMs) },
          { peers::limiter::x42Dpl() } },
        { "limiter-smooth", "SMOOTH, +6 dB into -0.3 dB, 60 ms",
          { "Lim Power=on", "Lim Mode=SMOOTH", "Lim Input Gain=" + number (l::inputGainDb), "Lim Ceiling=" + number (l::ceilingDb),
            "Lim Release=" + number (l::releaseMs) },
          { peers::limiter::x42Dpl() } },
    };
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    const auto n = values.size();
    return n == 0 ? NAN : (n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]));
}

bool parse (int argc, char* argv[], Options& options)
{
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        const auto next = [&]() -> juce::String { return i + 1 < argc ? juce::String (argv[++i]) : juce::String(); };
        if (arg == "--fast")
            options.realtime = false;
        else if (arg == "--block-times")
            options.blockTimes = true;
        else if (arg == "--bare")
            options.bare = true;
        else if (arg == "--spin")
            options.spin = true;
        else if (arg == "--evict")
            options.evictMiB = next().getIntValue();
        else if (arg == "--bundle")
            options.bundle = next();
        else if (arg == "--seconds")
            options.seconds = next().getDoubleValue();
        else if (arg == "--runs")
            options.runs = next().getIntValue();
        else if (arg == "--only")
            options.only.addTokens (next(), ",", {});
        else
            return false;
    }
    return options.seconds > 0.0 && options.runs > 0 && options.evictMiB >= 0;
}

// Runs one comparison and prints its rows; false when SORBEL's own checks fail.
bool run (const Comparison& comparison, const Options& options, const juce::AudioBuffer<float>& programme)
{
    auto settings = everyModuleOff();
    settings.insert (settings.end(), comparison.sorbel.begin(), comparison.sorbel.end());
    if (options.bare)
        settings.clear();

    SorbelContender sorbel (options.bundle, settings);
    if (! sorbel.skipped.empty())
    {
        std::printf ("%-11s SORBEL did not run: %s\n", comparison.name.c_str(), sorbel.skipped.c_str());
        return false;
    }

    std::vector<std::unique_ptr<PeerContender>> peerList;
    for (const auto& setting : comparison.peers)
    {
        auto peer = std::make_unique<PeerContender> (setting);
        if (! peer->skipped.empty())
            std::printf ("%-11s %s skipped: %s\n", comparison.name.c_str(), setting.label, peer->skipped.c_str());
        else
            peerList.push_back (std::move (peer));
    }

    // The untimed check pass: finite output, levels, SORBEL's delay.
    bool ok = true;
    sorbel.start();
    const auto reported = sorbel.reportedLatency();
    sorbel.finish();
    const auto delivered = deliveredDelay (sorbel);
    const auto sorbelCheck = play (sorbel, programme, {});
    std::vector<Pass> peerChecks;
    for (auto& peer : peerList)
    {
        auto check = play (*peer, programme, {});
        if (peer->hasLevelControl() && check.rms > 0.0)
        {
            peer->setLevel (static_cast<float> (sorbelCheck.rms / check.rms));
            check = play (*peer, programme, {});
        }
        peerChecks.push_back (check);
    }

    // The timed passes, round-robin.
    const Pacing pacing { options.realtime, options.spin, options.evictMiB };
    std::vector<double> sorbelShares, sorbelBlocks;
    std::vector<std::vector<double>> peerShares (peerList.size()), peerBlocks (peerList.size());
    const auto take = [] (const Pass& pass, std::vector<double>& shares, std::vector<double>& blocks, double seconds)
    {
        shares.push_back (pass.cpuSeconds / seconds);
        blocks.insert (blocks.end(), pass.blockSeconds.begin(), pass.blockSeconds.end());
    };
    for (int r = 0; r < options.runs; ++r)
    {
        take (play (sorbel, programme, pacing), sorbelShares, sorbelBlocks, options.seconds);
        for (size_t p = 0; p < peerList.size(); ++p)
            take (play (*peerList[p], programme, pacing), peerShares[p], peerBlocks[p], options.seconds);
    }
    const auto printBlockTimes = [&options] (std::vector<double> blocks)
    {
        if (! options.blockTimes || blocks.empty())
            return;
        std::sort (blocks.begin(), blocks.end());
        std::printf ("   block %.1f us median, %.1f us 90th percentile", 1.0e6 * median (blocks),
                     1.0e6 * blocks[blocks.size() * 9 / 10]);
    };

    double cheapest = HUGE_VAL;
    for (const auto& shares : peerShares)
        cheapest = std::min (cheapest, median (shares));

    const auto sorbelShare = median (sorbelShares);
    const auto ratio = peerList.empty() ? std::string ("-") : juce::String (sorbelShare / cheapest, 1).toStdString() + "x";
    std::printf ("%-11s %-30s %-18s %8.3f %8s %8.1f %7.1f", comparison.name.c_str(), comparison.settingsText.c_str(), "SORBEL",
                 100.0 * sorbelShare, ratio.c_str(), toDb (sorbelCheck.rms), toDb (sorbelCheck.peak));
    std::printf ("   latency %d, delivered %d%s", reported, delivered, reported == delivered ? "" : "  DIFFERS");
    printBlockTimes (sorbelBlocks);
    if (sorbelCheck.nonFinite > 0)
        std::printf ("  %ld NON-FINITE SAMPLES", sorbelCheck.nonFinite);
    std::printf ("\n");
    ok = reported == delivered && sorbelCheck.nonFinite == 0;

    for (size_t p = 0; p < peerList.size(); ++p)
    {
        const auto& check = peerChecks[p];
        std::printf ("%-11s %-30s %-18s %8.3f %8s %8.1f %7.1f", "", "", peerList[p]->label.c_str(), 100.0 * median (peerShares[p]),
                     "", toDb (check.rms), toDb (check.peak));
        if (const auto latency = peerList[p]->latency(); ! std::isnan (latency))
            std::printf ("   latency %.0f, delivered %d", static_cast<double> (latency), deliveredDelay (*peerList[p]));
        printBlockTimes (peerBlocks[p]);
        if (check.nonFinite > 0)
            std::printf ("  %ld non-finite samples", check.nonFinite);
        if (std::abs (toDb (check.rms) - toDb (sorbelCheck.rms)) > levelsDifferDb)
            std::printf ("  level differs from SORBEL's by more than %.0f dB", levelsDifferDb);
        std::printf ("\n");
    }
    std::fflush (stdout);
    return ok;
}
} // namespace

int main (int argc, char* argv[])
{
    Options options;
    if (! parse (argc, argv, options))
    {
        std::cerr << "usage: sorbel-peer-host [--bundle SORBEL.vst3] [--seconds 60] [--runs 3] [--fast] [--spin] [--evict MiB] [--block-times] [--bare] "
                     "[--only chain,compressor,eq-natural,eq-linear,saturator,deesser,width,limiter,limiter-smooth]\n";
        return 2;
    }

    // lilv looks for the peers under $HOME/.lv2 too, and HOME moves below: the search path
    // keeps the real user's folder (unless LV2_PATH is set already).
    if (const char* realHome = std::getenv ("HOME"); realHome != nullptr && std::getenv ("LV2_PATH") == nullptr)
        ::setenv ("LV2_PATH", (std::string (realHome) + "/.lv2:/usr/local/lib/lv2:/usr/lib/lv2").c_str(), 1);

    // The plug-in neither reads nor writes the real user's settings; the EQ's helper thread stays
    // off, so that every sample's work is on the thread measured.
    const auto home = juce::File::createTempFile ("sorbel-peer-host-home");
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
    ::setenv ("SORBEL_EQPAR", "0", 1);

    bool ok = true;
    {
        // JUCE's VST3 hosting needs a message manager; this thread is its message thread.
        const juce::ScopedJuceInitialiser_GUI juce;
        const auto programme = sorbel::host::makeDemoProgramme (sampleRate, options.seconds);

        std::printf ("%s%s, %.0f s of the demo programme, 48 kHz / %d, medians of %d passes taken in turn; "
                     "%% of a core = thread CPU time in processBlock over programme time\n",
                     options.realtime ? (options.spin ? "realtime, spinning between blocks" : "realtime")
                                      : "as fast as possible",
                     options.evictMiB > 0 ? (", " + std::to_string (options.evictMiB) + " MiB touched between blocks").c_str() : "",
                     options.seconds, blockSize, options.runs);
        std::printf ("%-11s %-30s %-18s %8s %8s %8s %7s\n", "module", "settings", "plug-in", "% core", "x best", "RMS dB", "peak dB");
        for (const auto& comparison : comparisons())
            if (options.only.isEmpty() || options.only.contains (juce::String (comparison.name)))
                ok = run (comparison, options, programme) && ok;
    }

    home.deleteRecursively();
    return ok ? 0 : 1;
}
