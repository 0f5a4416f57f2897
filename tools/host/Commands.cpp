/*
 * Runs one sorbel-host command from parsed arguments and returns the process exit code. runCommand
 * picks the handler by name; a handler checks its arguments and options first, then loads the
 * plug-in, does its work and prints results to standard output, while errors go to standard error
 * through fail. render and screenshot share readProgramme and setUpForProgramme, and read the
 * audio before loading the plug-in because the audio fixes the rate it is opened at. A Session
 * owns the plug-in for the length of its handler, so a window or player using it has to be gone
 * before the handler returns.
 */
#include "Commands.h"

#include "host/AudioFiles.h"
#include "host/DemoProgramme.h"
#include "host/Description.h"
#include "host/EditorWindow.h"
#include "host/Levels.h"
#include "host/MessagePump.h"
#include "host/ParameterAccess.h"
#include "host/PluginLoader.h"
#include "host/ProgramList.h"
#include "host/RealtimePlayer.h"
#include "host/Renderer.h"
#include "host/StateFile.h"
#include "host/ViewSettings.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <optional>

using namespace sorbel;

namespace sorbel::host
{
namespace
{
// Used where neither --rate nor an input file sets the rate, and as the fixed rate of save-state
// and load-state. usageText repeats this and the next three defaults as plain text, so both places
// must change together.
constexpr double defaultRate = 48000.0;
constexpr int defaultBlock = 512;
constexpr double defaultDemoSeconds = 6.0;
constexpr double defaultScreenshotSeconds = 3.0;
// Applies twice in a screenshot: once to the editor's first drawing and once to the capture.
constexpr int editorDrawTimeoutMs = 20000;
// Character limit for parameter names and texts, high enough that load-state compares and prints
// ordinary ones uncut.
constexpr int fullLength = 1024;

void printLine (const juce::String& text)
{
    std::cout << text.toStdString() << '\n';
}

// Returns the code it is given, so a handler can report and leave in one statement. The default
// code stands for a bundle, file or value that could not be used; exitUsage marks a bad command
// line.
int fail (const juce::String& message, int code = exitFailed)
{
    std::cerr << "sorbel-host: " << message.toStdString() << '\n';
    return code;
}

// Returns the fallback for an absent or blank option without testing it against the range. Callers
// use that to recognise an absent option: render's rate falls back to 0.0 although the minimum is
// 8000. Unusable text gives nullopt and fills error; when a caller reads several options before
// checking them, the last failure's message is the one it prints.
std::optional<double> readNumber (const Arguments& arguments, const juce::String& option,
                                  double fallback, double minimum, double maximum, juce::String& error)
{
    const auto text = arguments.value (option).trim();

    if (text.isEmpty())
        return fallback;

    const auto number = text.getDoubleValue();

    // getDoubleValue stops at the first character it cannot use, so 3s would read as 3; the
    // character test rejects such text. The limits themselves are accepted.
    if (! text.containsOnly ("0123456789.eE+-") || number < minimum || number > maximum)
    {
        error = "--" + option + " expects a number from " + juce::String (minimum) + " to "
              + juce::String (maximum) + ", not \"" + text + "\"";
        return std::nullopt;
    }

    return number;
}

juce::String describeLayout (const juce::AudioChannelSet& layout)
{
    return layout.getDescription() + " (" + juce::String (layout.size()) + " channels)";
}

// Keeps the plug-in together with the reason it could not be loaded; the handlers take a null
// plugin as failure and print error.
struct Session
{
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::String error;
};

Session open (const juce::String& bundle, double rate, int block)
{
    Session session;
    session.plugin = loadVst3 (bundle, rate, block, session.error);
    return session;
}

// Applies every --set in order; the first that fails stops the command.
juce::Result applyAssignments (juce::AudioPluginInstance& plugin, const Arguments& arguments)
{
    for (const auto& assignment : arguments.assignments)
    {
        juce::String applied;
        const auto result = applyAssignment (plugin, assignment, applied);

        // Assignments made before the failing one stay applied and have already been printed.
        if (result.failed())
            return result;

        printLine ("set " + applied);
    }

    return juce::Result::ok();
}

// The audio a command plays: --in, cut to --seconds when given, or the demo programme of
// --seconds (or `demoSeconds`) at --rate (or 48 kHz).
juce::Result readProgramme (const Arguments& arguments, double requestedRate, double seconds, double demoSeconds,
                            AudioFile& programme)
{
    // An empty --in counts as absent, so the demo programme is used.
    const auto inputPath = arguments.value ("in");

    if (inputPath.isNotEmpty())
    {
        const auto read = readAudioFile (resolvePath (inputPath), programme);

        if (read.failed())
            return read;

        // A requestedRate of 0.0 means no --rate was given, and the file's rate then stands.
        // Otherwise the two must agree, within the small tolerance that floating-point values
        // need.
        if (requestedRate > 0.0 && ! juce::approximatelyEqual (requestedRate, programme.sampleRate))
            return juce::Result::fail ("the input runs at " + juce::String (programme.sampleRate) + " Hz, not "
                                       + juce::String (requestedRate) + " Hz (sorbel-host does not resample)");

        if (seconds > 0.0)
        {
            // 2.5 s at 44100 Hz asks for 110250 samples; a file of 100000 keeps its 100000, since
            // std::min never lengthens it. The final true keeps the samples already in the buffer
            // through the resize.
            const auto wanted = static_cast<int> (std::lround (seconds * programme.sampleRate));
            programme.samples.setSize (programme.samples.getNumChannels(),
                                       std::min (wanted, programme.samples.getNumSamples()), true);
        }
    }
    else
    {
        // Zero stands for an absent option in both lines: a rate of 0 gives 48000 Hz, and seconds
        // of 0 give demoSeconds.
        programme.sampleRate = requestedRate > 0.0 ? requestedRate : defaultRate;
        programme.samples = makeDemoProgramme (programme.sampleRate, seconds > 0.0 ? seconds : demoSeconds);
    }

    return juce::Result::ok();
}

// The plug-in made ready for a programme as the commands that play one need it: a programme of
// more than one channel must have as many as the plug-in's input, then --state loads and --set
// values apply, in that order.
juce::Result setUpForProgramme (juce::AudioPluginInstance& plugin, const Arguments& arguments, const AudioFile& programme)
{
    // A mono programme skips this test whatever the plug-in's input is. A stereo one on a plug-in
    // with one input channel stops here, before any state or parameter is touched.
    if (programme.samples.getNumChannels() > 1
        && programme.samples.getNumChannels() != plugin.getTotalNumInputChannels())
        return juce::Result::fail ("the input has " + juce::String (programme.samples.getNumChannels())
                                   + " channels, the plug-in takes " + juce::String (plugin.getTotalNumInputChannels()));

    if (const auto statePath = arguments.value ("state"); statePath.isNotEmpty())
        if (const auto loaded = loadState (plugin, resolvePath (statePath)); loaded.failed())
            return loaded;

    // Comes after the state has loaded, since a state brings its own parameter values and would
    // overwrite the --set ones.
    return applyAssignments (plugin, arguments);
}

// Describes the plug-in while it is prepared at the requested rate and block size, then prints
// from that description after the resources are released. Each line starts with a tab-separated
// key, except for the parameter rows, which follow a header line starting with #.
int runInfo (const Arguments& arguments)
{
    if (arguments.positional.size() != 1)
        return fail ("info takes one bundle\n" + juce::String (usageHint), exitUsage);

    juce::String error;
    const auto rate = readNumber (arguments, "rate", defaultRate, 8000.0, 768000.0, error);
    const auto block = readNumber (arguments, "block", defaultBlock, 1.0, 65536.0, error);

    if (! rate || ! block)
        return fail (error, exitUsage);

    auto session = open (arguments.positional[0], *rate, static_cast<int> (*block));

    if (session.plugin == nullptr)
        return fail (session.error);

    auto& plugin = *session.plugin;

    // A VST3 plug-in reports its latency once it is prepared.
    plugin.prepareToPlay (*rate, static_cast<int> (*block));
    pumpMessages (50);
    const auto description = describe (plugin);
    // describe has to come before this call, because the latency it reads belongs to the prepared
    // plug-in.
    plugin.releaseResources();

    printLine ("name\t" + description.name);

    for (const auto& bus : description.buses)
        printLine (juce::String (bus.isInput ? "input bus\t" : "output bus\t") + juce::String (bus.index) + "\t\""
                   + bus.name + "\"\t" + describeLayout (bus.layout));

    printLine ("latency\t" + juce::String (description.latencySamples) + " samples at "
               + juce::String (*rate) + " Hz, block " + juce::String (static_cast<int> (*block)));

    const auto programs = programListNames (plugin);
    printLine ("programs\t" + juce::String (programs.size()));

    for (int i = 0; i < programs.size(); ++i)
        printLine ("program\t" + juce::String (i) + "\t\"" + programs[i] + "\"");

    printLine ("parameters\t" + juce::String (static_cast<int> (description.parameters.size())));
    printLine ("# index\tid\tname\tdefault\tautomatable\tsteps\trole");

    // The columns follow the header line printed above and the list in usageText; add or move them
    // in all three places. A continuous parameter shows - for its steps, a discrete one its step
    // count.
    for (const auto& p : description.parameters)
        printLine (juce::String (p.index) + "\t" + p.id + "\t" + p.name + "\t" + p.defaultText + "\t"
                   + (p.automatable ? "yes" : "no") + "\t"
                   + (p.discrete ? juce::String (p.numSteps) : juce::String ("-")) + "\t"
                   + (p.hostBypass ? "host-bypass" : "-"));

    return exitOk;
}

// Renders the whole programme in memory and only then writes the WAV, so a failure to read the
// input, load the plug-in or set it up leaves an existing output file untouched. Bad options
// return exitUsage before anything is read or loaded; later failures return exitFailed.
int runRender (const Arguments& arguments)
{
    if (arguments.positional.size() != 1)
        return fail ("render takes one bundle\n" + juce::String (usageHint), exitUsage);

    if (arguments.value ("out").isEmpty())
        return fail ("render needs --out FILE.wav", exitUsage);

    if (arguments.has ("offline") && arguments.has ("realtime"))
        return fail ("choose one of --offline and --realtime", exitUsage);

    juce::String error;
    // Rate and seconds fall back to 0.0, which readProgramme takes as not given.
    const auto requestedRate = readNumber (arguments, "rate", 0.0, 8000.0, 768000.0, error);
    const auto block = readNumber (arguments, "block", defaultBlock, 1.0, 65536.0, error);
    const auto seconds = readNumber (arguments, "seconds", 0.0, 0.001, 3600.0, error);
    // This range only bounds the number; writeWav decides which depths it accepts.
    const auto bits = readNumber (arguments, "bits", 24.0, 16.0, 32.0, error);

    if (! requestedRate || ! block || ! seconds || ! bits)
        return fail (error, exitUsage);

    AudioFile programme;

    if (const auto read = readProgramme (arguments, *requestedRate, *seconds, defaultDemoSeconds, programme); read.failed())
        return fail (read.getErrorMessage());

    // The plug-in opens at the programme's rate, which for --in is the file's own and may differ
    // from the default.
    auto session = open (arguments.positional[0], programme.sampleRate, static_cast<int> (*block));

    if (session.plugin == nullptr)
        return fail (session.error);

    auto& plugin = *session.plugin;

    if (const auto ready = setUpForProgramme (plugin, arguments, programme); ready.failed())
        return fail (ready.getErrorMessage());

    RenderSettings settings;
    settings.sampleRate = programme.sampleRate;
    settings.blockSize = static_cast<int> (*block);
    // Only --realtime is tested, because --offline names the default and matters just for
    // rejecting the pair above.
    settings.offline = ! arguments.has ("realtime");
    settings.compensateLatency = arguments.has ("compensate-latency");

    const auto rendered = render (plugin, programme.samples, settings);
    const auto outFile = resolvePath (arguments.value ("out"));
    const auto bitDepth = static_cast<int> (*bits);

    if (const auto written = writeWav (outFile, rendered.output, programme.sampleRate, bitDepth); written.failed())
        return fail (written.getErrorMessage());

    const auto length = rendered.output.getNumSamples();
    // sampleRate is a double, so the division keeps its fraction: 288000 samples at 48000 Hz print
    // as 6.000 s.
    printLine (plugin.getName() + ": rendered " + juce::String (length / programme.sampleRate, 3) + " s ("
               + juce::String (length) + " samples) at " + juce::String (programme.sampleRate) + " Hz, block "
               + juce::String (settings.blockSize) + ", " + (settings.offline ? "offline" : "realtime")
               + ", latency " + juce::String (rendered.latencySamples) + " samples"
               + (settings.compensateLatency ? " (compensated)" : ""));
    printLine ("wrote " + outFile.getFullPathName() + " (" + (bitDepth == 32 ? juce::String ("32-bit float") : juce::String (bitDepth) + "-bit")
               + " WAV, " + juce::String (rendered.output.getNumChannels()) + " channels)");

    // Measured on the rendered float buffer and not on the written file, so --bits has no effect
    // on these figures.
    const auto levels = measureLevels (rendered.output);

    for (size_t channel = 0; channel < levels.size(); ++channel)
        printLine ("channel " + juce::String (static_cast<int> (channel)) + "\tpeak " + formatDb (levels[channel].peakDb)
                   + " dBFS\tRMS " + formatDb (levels[channel].rmsDb) + " dBFS");

    return exitOk;
}

int runSaveState (const Arguments& arguments)
{
    if (arguments.positional.size() != 2)
        return fail ("save-state takes a bundle and a file\n" + juce::String (usageHint), exitUsage);

    auto session = open (arguments.positional[0], defaultRate, defaultBlock);

    if (session.plugin == nullptr)
        return fail (session.error);

    auto& plugin = *session.plugin;

    if (const auto applied = applyAssignments (plugin, arguments); applied.failed())
        return fail (applied.getErrorMessage());

    // The --set values reach the processor through processing, so without this run the saved state
    // could still hold the old ones.
    processSilence (plugin, defaultRate, defaultBlock);

    const auto file = resolvePath (arguments.positional[1]);

    if (const auto saved = saveState (plugin, file); saved.failed())
        return fail (saved.getErrorMessage());

    printLine ("saved the state (" + juce::String (file.getSize()) + " bytes) to " + file.getFullPathName());
    return exitOk;
}

// Loads the state into a freshly opened plug-in and compares each parameter's current value with
// its own default. No audio is processed; the values come straight from the parameters.
int runLoadState (const Arguments& arguments)
{
    if (arguments.positional.size() != 2)
        return fail ("load-state takes a bundle and a file\n" + juce::String (usageHint), exitUsage);

    auto session = open (arguments.positional[0], defaultRate, defaultBlock);

    if (session.plugin == nullptr)
        return fail (session.error);

    auto& plugin = *session.plugin;

    if (const auto loaded = loadState (plugin, resolvePath (arguments.positional[1])); loaded.failed())
        return fail (loaded.getErrorMessage());

    int changed = 0;

    for (auto* parameter : plugin.getParameters())
    {
        const auto valueText = parameter->getText (parameter->getValue(), fullLength);
        const auto defaultText = parameter->getText (parameter->getDefaultValue(), fullLength);

        // A parameter counts as unchanged only if both its text and its normalised value match.
        // 0.50005 against a default of 0.5 differs by 0.00005 and is skipped when the texts agree;
        // 0.501 is printed even if both values round to the same text.
        if (valueText == defaultText && std::abs (parameter->getValue() - parameter->getDefaultValue()) < 1.0e-4f)
            continue;

        printLine (juce::String (parameter->getParameterIndex()) + "\t" + parameter->getName (fullLength) + "\t"
                   + valueText + "\t(default " + defaultText + ")");
        ++changed;
    }

    printLine (juce::String (changed) + " of " + juce::String (plugin.getParameters().size())
               + " parameters differ from their defaults");
    return exitOk;
}

// Plays the programme in real time behind an open editor and saves a picture of that window. The
// order matters: options and display are checked first, then the state, the --set values and the
// view settings go in before the plug-in is prepared and the editor opens, and the PNG is written
// once the player and the window are gone.
int runScreenshot (const Arguments& arguments)
{
    if (arguments.positional.size() != 1)
        return fail ("screenshot takes one bundle\n" + juce::String (usageHint), exitUsage);

    const auto outPath = arguments.value ("out");

    if (outPath.isEmpty() || ! outPath.endsWithIgnoreCase (".png"))
        return fail ("screenshot needs --out FILE.png", exitUsage);

    juce::String error;
    const auto requestedRate = readNumber (arguments, "rate", 0.0, 8000.0, 768000.0, error);
    const auto block = readNumber (arguments, "block", defaultBlock, 1.0, 65536.0, error);
    // Zero is allowed here, unlike in render: the picture is then taken with no extra play time
    // after the wait for the first drawing.
    const auto seconds = readNumber (arguments, "seconds", defaultScreenshotSeconds, 0.0, 3600.0, error);
    const auto zoom = readNumber (arguments, "zoom", 1.0, 0.8, 2.0, error);
    const auto skin = readNumber (arguments, "skin", 0.0, 0.0, 5.0, error);
    const auto meterScale = readNumber (arguments, "meter-scale", 0.0, 0.0, 5.0, error);

    if (! requestedRate || ! block || ! seconds || ! zoom || ! skin || ! meterScale)
        return fail (error, exitUsage);

    // readNumber accepts 2.5 for this range; without the digit test the later cast would turn it
    // into skin 2.
    if (arguments.value ("skin").isNotEmpty() && ! arguments.value ("skin").trim().containsOnly ("0123456789"))
        return fail ("--skin expects a whole number from 0 to 5", exitUsage);

    if (arguments.value ("meter-scale").isNotEmpty() && ! arguments.value ("meter-scale").trim().containsOnly ("0123456789"))
        return fail ("--meter-scale expects a whole number from 0 to 5", exitUsage);

    // Tested before the audio and the plug-in load, so a run without a display ends early.
    if (! hasDisplay())
        return fail ("screenshot needs a display (DISPLAY is not set; see tools/host/README.md for a virtual one)");

    // The whole input (or the demo programme) loops for as long as the picture takes.
    AudioFile programme;

    // The 0.0 takes the place of --seconds, which in this command is the play time and must not
    // cut the programme.
    if (const auto read = readProgramme (arguments, *requestedRate, 0.0, defaultDemoSeconds, programme); read.failed())
        return fail (read.getErrorMessage());

    const auto blockSize = static_cast<int> (*block);
    auto session = open (arguments.positional[0], programme.sampleRate, blockSize);

    if (session.plugin == nullptr)
        return fail (session.error);

    auto& plugin = *session.plugin;

    if (const auto ready = setUpForProgramme (plugin, arguments, programme); ready.failed())
        return fail (ready.getErrorMessage());

    // The zoom and the skin are stored before the editor opens, as a saved project would hold
    // them: the editor itself decides how large it opens on this display.
    ViewSettings view;
    // Tests the option's text and not its number, since the fallbacks are valid choices too:
    // --skin 0 asks for skin 0, while leaving --skin out does not touch view.skin.
    if (arguments.value ("zoom").isNotEmpty()) view.zoom = *zoom;
    if (arguments.value ("skin").isNotEmpty()) view.skin = static_cast<int> (*skin);
    if (arguments.value ("meter-scale").isNotEmpty()) view.meterScale = static_cast<int> (*meterScale);
    if (arguments.has ("image-view")) view.imageView = true;

    // Without a view option this block is skipped, and the view settings the plug-in already
    // holds, for example from --state, stay as they are.
    if (view.zoom || view.skin || view.meterScale || view.imageView)
    {
        processSilence (plugin, programme.sampleRate, blockSize); // the --set values reach the processor first

        if (const auto stored = storeViewSettings (plugin, view); stored.failed())
            return fail (stored.getErrorMessage());
    }

    // The mode is set before prepareToPlay, so the plug-in already knows it will play in real time
    // when it prepares.
    plugin.setNonRealtime (false);
    plugin.prepareToPlay (programme.sampleRate, blockSize);
    pumpMessages (50);

    // Declared outside the block below because they are still needed after the player and the
    // window have been destroyed.
    juce::Image picture;
    int blocksPlayed = 0;
    {
        // Locals are destroyed in reverse order, so the player goes first, then the window, and
        // releaseResources runs after both. The plug-in belongs to session and outlives them, as
        // an editor must not outlast its processor.
        EditorWindow window (plugin);

        if (! window.isOpen())
            return fail (plugin.getName() + " has no editor, or it did not open");

        RealtimePlayer player (plugin, programme.samples, programme.sampleRate, blockSize);
        // Audio already runs while the first drawing is awaited; blocksBefore later takes those
        // early blocks out of the count.
        player.start();

        // The play time counts from the editor's first drawing (seconds on a loaded machine).
        if (! window.waitUntilDrawn (editorDrawTimeoutMs))
            std::cerr << "sorbel-host: the editor had not drawn after " << editorDrawTimeoutMs / 1000 << " s\n";

        // The host's message loop runs the editor (and the plug-in's own timers) while the audio
        // plays; the picture is taken while it still plays, so the meters show it.
        const auto blocksBefore = player.blocksPlayed();
        // Seconds become whole milliseconds, so 0.25 gives 250.
        runMessageLoopFor (static_cast<int> (std::lround (*seconds * 1000.0)));
        // The capture may wait for another drawing, up to the same timeout again, and audio keeps
        // playing meanwhile.
        picture = window.captureWhenDrawn (editorDrawTimeoutMs);
        // Counts the blocks of the play time plus those played during the capture. 3 s at 48000 Hz
        // in blocks of 512 come to about 281 (144000 / 512 = 281.25), and the capture adds its
        // own.
        blocksPlayed = player.blocksPlayed() - blocksBefore;

        player.stop();
    }

    plugin.releaseResources();

    if (! picture.isValid())
        return fail ("could not read the editor's pixels from the display (is the whole editor on screen?)");

    const auto outFile = resolvePath (outPath);

    if (! outFile.getParentDirectory().createDirectory())
        return fail ("cannot create the folder of " + outFile.getFullPathName());

    // The PNG is built in memory first. If encoding fails, the || below skips replaceWithData, and
    // an existing file keeps its contents.
    juce::MemoryOutputStream png;
    juce::PNGImageFormat format;

    if (! format.writeImageToStream (picture, png) || ! outFile.replaceWithData (png.getData(), png.getDataSize()))
        return fail ("cannot write " + outFile.getFullPathName());

    printLine ("wrote " + outFile.getFullPathName() + " (" + juce::String (picture.getWidth()) + " x "
               + juce::String (picture.getHeight()) + ", after " + juce::String (*seconds, 1) + " s of audio at "
               + juce::String (programme.sampleRate) + " Hz: " + juce::String (blocksPlayed) + " blocks of "
               + juce::String (blockSize) + " played in real time)");
    return exitOk;
}
} // namespace

// The raw string prints its line breaks and spaces as they stand and ends at the first closing
// bracket followed by a double quote, so the text must not contain that pair. Defaults, ranges and
// option names are typed by hand here and have to follow the constants, the readNumber calls and
// the option lists in Arguments.cpp.
juce::String usageText()
{
    return R"(usage: sorbel-host COMMAND BUNDLE [ARGUMENTS] [OPTIONS]

Loads a VST3 bundle (a .vst3 folder) through JUCE's VST3 hosting and drives it as a host does;
only screenshot needs a display.

commands:
  info BUNDLE [--rate HZ] [--block N]
      Name, buses, latency (once prepared at --rate/--block, default 48000 Hz / 512), the
      program list and one tab-separated line per parameter: index, id (the VST3 parameter
      ID), name, default text, automatable, steps ("-" for continuous), role.
  render BUNDLE --out OUT.wav [--in IN.wav] [--rate HZ] [--block N] [--offline|--realtime]
                [--state FILE] [--set NAME=VALUE ...] [--seconds S] [--bits 16|24|32]
                [--compensate-latency]
      Renders IN.wav, or without --in a generated demo programme (chord, noise bursts, drum
      pulse, rising tone; always the same samples) of --seconds (default 6) at --rate
      (default 48000). With --in the file's own rate is used; a --rate that differs from it
      is an error (no resampling). --seconds then keeps only the start of the file. Blocks of
      --block samples (default 512; the last may be shorter). --offline (the default) or
      --realtime set the plug-in's processing mode; nothing waits between blocks either way.
      --state is loaded before the --set values are applied. The output has the input's
      length; with --compensate-latency the reported latency is removed from its start.
      Writes a WAV of --bits (24 by default; 32 is float) and prints each channel's sample
      peak and RMS in dBFS.
  save-state BUNDLE FILE [--set NAME=VALUE ...]
      Applies the --set values and writes the plug-in's state to FILE.
  load-state BUNDLE FILE
      Loads FILE into the plug-in and prints the parameters that differ from their defaults.
  screenshot BUNDLE --out FILE.png [--zoom Z] [--skin N] [--meter-scale N] [--image-view] [--state FILE]
             [--set NAME=VALUE ...] [--in IN.wav] [--seconds S] [--rate HZ] [--block N]
      Opens the plug-in's editor in a window, plays IN.wav (or the demo programme) through
      the plug-in in real time for S seconds (default 3; the audio loops) so that its meters
      move, and writes the editor's picture, at the editor's size and without window
      decorations, as a PNG. --zoom (0.8 to 2.0), --skin (0 to 5) and --meter-scale (0 PEAK,
      1 RMS, 2 K-20, 3 K-14, 4 K-12, 5 LUFS) are stored in the plug-in's state before the
      editor opens, so the editor still fits itself to the display; so is --image-view, which
      opens the editor on the stereo image view in place of the spectrum analyser.
      Needs a display (DISPLAY).

--set NAME=VALUE (any number of times) names a parameter by its name as info prints it
("Comp Threshold", quoted on the shell when it holds spaces; case is ignored when that is
unambiguous) or by its index ("64=-30"). VALUE is read as the plug-in reads typed text:
"-30" for a dB value, "2.5 kHz" for a frequency, "OPTO" for a choice, "On"/"Off" for a
switch. A number with a trailing n is a normalised value 0..1 ("0.25n").

exit codes: 0 done, 1 a bundle, file or value could not be used, 2 a bad command line.
)";
}

// Command names must match exactly, case included. An empty command gets its own message, and both
// it and an unknown name return exitUsage. A new command needs a branch here and an entry in
// usageText. The help flag is not looked at here.
int runCommand (const Arguments& arguments)
{
    if (arguments.command == "info")
        return runInfo (arguments);

    if (arguments.command == "render")
        return runRender (arguments);

    if (arguments.command == "save-state")
        return runSaveState (arguments);

    if (arguments.command == "load-state")
        return runLoadState (arguments);

    if (arguments.command == "screenshot")
        return runScreenshot (arguments);

    if (arguments.command.isEmpty())
        return fail ("no command given\n" + juce::String (usageHint), exitUsage);

    return fail ("unknown command \"" + arguments.command + "\"\n" + juce::String (usageHint), exitUsage);
}
} // namespace sorbel::host
