#pragma once

#include <QList>
#include <QtGlobal>

#include <optional>

// How the samples of a buffer are represented. Only 32-bit float and 16-bit
// integer buffers carry sample data; any other representation is described but
// holds no samples (operations report it as unsupported).
enum class AudioCommonFormat { float32, int16, other };

struct AudioFormat
{
    AudioCommonFormat commonFormat = AudioCommonFormat::float32;
    double sampleRate = 16000.0;
    int channelCount = 1;
    bool interleaved = false;

    bool operator==(const AudioFormat &) const = default;
};

// A block of PCM audio: one sample block per channel (or one interleaved block),
// room for frameCapacity() frames of which frameLength() are valid. Copies share
// their sample storage until one of them writes, so passing a buffer by value is
// cheap.
class AudioPCMBuffer
{
public:
    AudioPCMBuffer() = default;

    // A silent buffer with room for `frameCapacity` frames and a frame length of 0;
    // none when the capacity is 0 or the format has no channel.
    static std::optional<AudioPCMBuffer> make(AudioFormat format, quint32 frameCapacity);
    // One channel of 32-bit float samples, frame length = number of samples.
    static AudioPCMBuffer fromMonoFloat(QList<float> samples, double sampleRate = 16000.0);

    const AudioFormat &format() const { return m_format; }
    quint32 frameCapacity() const { return m_capacity; }
    quint32 frameLength() const { return m_length; }
    // Clamped to the capacity.
    void setFrameLength(quint32 length);
    // frameLength() / sampleRate, in seconds.
    double duration() const;

    // Number of sample blocks (channels, or 1 for interleaved audio).
    int channelBlockCount() const;
    bool hasFloatData() const { return m_format.commonFormat == AudioCommonFormat::float32 && !m_float.isEmpty(); }
    bool hasInt16Data() const { return m_format.commonFormat == AudioCommonFormat::int16 && !m_int16.isEmpty(); }
    // Sample block `block`; nullptr when the buffer does not hold that representation.
    const float *floatChannelData(int block) const;
    float *floatChannelData(int block);
    const qint16 *int16ChannelData(int block) const;
    qint16 *int16ChannelData(int block);

private:
    AudioFormat m_format;
    quint32 m_capacity = 0;
    quint32 m_length = 0;
    QList<QList<float>> m_float;
    QList<QList<qint16>> m_int16;
};
