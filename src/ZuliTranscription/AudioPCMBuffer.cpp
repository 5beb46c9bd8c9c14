/*
 * Allocates the sample storage of PCM buffers and hands out pointers into it. The format fixes the
 * layout at creation: make() lays out zeroed blocks, while fromMonoFloat() takes over a ready list
 * as its one block. The accessors check representation and index, so a mismatch yields nullptr.
 * After make() the frame length is 0 until setFrameLength() declares how much was filled.
 */
#include "ZuliTranscription/AudioPCMBuffer.h"

#include <limits>

std::optional<AudioPCMBuffer> AudioPCMBuffer::make(AudioFormat format, quint32 frameCapacity)
{
    // The negated comparison also refuses a NaN rate, which `<= 0` would let through.
    if (frameCapacity == 0 || format.channelCount < 1 || !(format.sampleRate > 0))
        return std::nullopt;
    const int blocks = format.interleaved ? 1 : format.channelCount;
    // 100 stereo frames need one block of 200 samples when interleaved, otherwise two blocks of
    // 100.
    const qint64 samplesPerBlock = qint64(frameCapacity) * (format.interleaved ? format.channelCount : 1);
    if (samplesPerBlock > std::numeric_limits<qsizetype>::max() / 4)
        return std::nullopt;

    AudioPCMBuffer buffer;
    buffer.m_format = format;
    buffer.m_capacity = frameCapacity;
    try {
        if (format.commonFormat == AudioCommonFormat::float32) {
            for (int i = 0; i < blocks; ++i)
                buffer.m_float.append(QList<float>(samplesPerBlock, 0.0f));
        } else if (format.commonFormat == AudioCommonFormat::int16) {
            for (int i = 0; i < blocks; ++i)
                buffer.m_int16.append(QList<qint16>(samplesPerBlock, qint16(0)));
        }
    } catch (const std::bad_alloc &) {
        return std::nullopt;
    }
    return buffer;
}

AudioPCMBuffer AudioPCMBuffer::fromMonoFloat(QList<float> samples, double sampleRate)
{
    AudioPCMBuffer buffer;
    buffer.m_format = AudioFormat{AudioCommonFormat::float32, sampleRate, 1, false};
    // The size is read before the move below empties the list.
    buffer.m_capacity = buffer.m_length = quint32(samples.size());
    buffer.m_float.append(std::move(samples));
    return buffer;
}

void AudioPCMBuffer::setFrameLength(quint32 length)
{
    m_length = qMin(length, m_capacity);
}

double AudioPCMBuffer::duration() const
{
    return double(m_length) / m_format.sampleRate;
}

int AudioPCMBuffer::channelBlockCount() const
{
    return m_format.interleaved ? 1 : m_format.channelCount;
}

const float *AudioPCMBuffer::floatChannelData(int block) const
{
    return hasFloatData() && block >= 0 && block < m_float.size() ? m_float.at(block).constData() : nullptr;
}

float *AudioPCMBuffer::floatChannelData(int block)
{
    // Non-const access detaches storage shared with copies, so writes through this pointer leave
    // them unchanged.
    return hasFloatData() && block >= 0 && block < m_float.size() ? m_float[block].data() : nullptr;
}

const qint16 *AudioPCMBuffer::int16ChannelData(int block) const
{
    return hasInt16Data() && block >= 0 && block < m_int16.size() ? m_int16.at(block).constData() : nullptr;
}

qint16 *AudioPCMBuffer::int16ChannelData(int block)
{
    return hasInt16Data() && block >= 0 && block < m_int16.size() ? m_int16[block].data() : nullptr;
}
