#pragma once

#include "ZuliTranscription/AudioPCMBuffer.h"

#include <QString>

#include <memory>
#include <optional>

// Sample-rate, channel and sample-format conversion of PCM buffers. Made and
// run in the media module (mediamodule/MediaModule.h), on FFmpeg's resampler.
class AudioConverter
{
public:
    // None when the two formats cannot be converted (a representation without samples).
    static std::unique_ptr<AudioConverter> make(const AudioFormat &from, const AudioFormat &to);
    virtual ~AudioConverter() = default;
    AudioConverter(const AudioConverter &) = delete;
    AudioConverter &operator=(const AudioConverter &) = delete;

    // Converts the whole input into `output`, as far as its capacity goes, and sets
    // its frame length. Returns the error text when the conversion fails.
    virtual std::optional<QString> convert(const AudioPCMBuffer &input, AudioPCMBuffer &output) = 0;

protected:
    AudioConverter() = default;
};
