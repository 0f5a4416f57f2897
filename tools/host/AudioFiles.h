#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// Reading any audio file JUCE's basic formats know (WAV, AIFF) and writing WAV. Any thread.
namespace sorbel::host
{
struct AudioFile
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
};

juce::Result readAudioFile (const juce::File& file, AudioFile& result);

// 16 or 24 bits write integer PCM, 32 writes IEEE float. Replaces an existing file.
juce::Result writeWav (const juce::File& file, const juce::AudioBuffer<float>& samples,
                       double sampleRate, int bitsPerSample);
} // namespace sorbel::host
