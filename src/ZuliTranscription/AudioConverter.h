#pragma once

#include "ZuliTranscription/AudioPCMBuffer.h"

#include <QString>

#include <memory>
#include <optional>

struct SwrContext;

// Sample-rate, channel and sample-format conversion of PCM buffers.
class AudioConverter
{
public:
    // None when the two formats cannot be converted (a representation without samples).
    static std::unique_ptr<AudioConverter> make(const AudioFormat &from, const AudioFormat &to);
    ~AudioConverter();
    AudioConverter(const AudioConverter &) = delete;
    AudioConverter &operator=(const AudioConverter &) = delete;

    // Converts the whole input into `output`, as far as its capacity goes, and sets
    // its frame length. Returns the error text when the conversion fails.
    std::optional<QString> convert(const AudioPCMBuffer &input, AudioPCMBuffer &output);

private:
    AudioConverter(SwrContext *context, AudioFormat from, AudioFormat to);
    SwrContext *m_context;
    AudioFormat m_from;
    AudioFormat m_to;
};
