/*
 * Moves audio between files and float buffers in memory. Both functions check one condition after
 * another and return the first failure as a message ready to print. Reading loads the whole file
 * at once; writing makes the folder, removes the old file and then sends the buffer out through a
 * WAV writer.
 */
#include "AudioFiles.h"

#include <limits>
#include <memory>

using namespace sorbel;

namespace sorbel::host
{
juce::Result readAudioFile (const juce::File& file, AudioFile& result)
{
    if (! file.existsAsFile())
        return juce::Result::fail ("no such audio file: " + file.getFullPathName());

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
        return juce::Result::fail ("not an audio file this host reads (WAV, AIFF): " + file.getFullPathName());

    if (reader->numChannels == 0 || reader->lengthInSamples <= 0 || reader->sampleRate <= 0.0)
        return juce::Result::fail ("the audio file holds no audio: " + file.getFullPathName());

    // AudioBuffer counts samples in int while the reader's length is 64-bit; this test makes sure
    // the cast below keeps its value.
    if (reader->lengthInSamples > std::numeric_limits<int>::max())
        return juce::Result::fail ("the audio file is too long: " + file.getFullPathName());

    const auto length = static_cast<int> (reader->lengthInSamples);
    result.samples.setSize (static_cast<int> (reader->numChannels), length);
    result.sampleRate = reader->sampleRate;

    if (! reader->read (&result.samples, 0, length, 0, true, true))
        return juce::Result::fail ("cannot read the samples of " + file.getFullPathName());

    return juce::Result::ok();
}

juce::Result writeWav (const juce::File& file, const juce::AudioBuffer<float>& samples,
                       double sampleRate, int bitsPerSample)
{
    if (bitsPerSample != 16 && bitsPerSample != 24 && bitsPerSample != 32)
        return juce::Result::fail ("WAV files are written with 16, 24 or 32 (float) bits");

    if (! file.getParentDirectory().createDirectory())
        return juce::Result::fail ("cannot create the folder of " + file.getFullPathName());

    // FileOutputStream opens an existing file at its end, so an old file left in place would keep
    // its bytes in front of the new WAV data.
    if (file.exists() && ! file.deleteFile())
        return juce::Result::fail ("cannot replace " + file.getFullPathName());

    auto stream = std::make_unique<juce::FileOutputStream> (file);

    if (! stream->openedOk())
        return juce::Result::fail ("cannot write " + file.getFullPathName());

    juce::WavAudioFormat wav;
    // Passing stream.get() leaves the unique_ptr in charge while creation can still fail; with a
    // null writer it deletes the stream.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (samples.getNumChannels()),
                             bitsPerSample, {}, 0));

    if (writer == nullptr)
        return juce::Result::fail ("cannot make a WAV writer for " + juce::String (samples.getNumChannels())
                                   + " channels at " + juce::String (sampleRate) + " Hz");

    // The writer owns the stream from here on.
    stream.release();

    if (! writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples()))
        return juce::Result::fail ("cannot write the samples to " + file.getFullPathName());

    // The writer's destructor completes the WAV header and closes the file as the function
    // returns.
    return juce::Result::ok();
}
} // namespace sorbel::host
