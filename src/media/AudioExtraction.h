#pragma once

// A video's sound as one block of 32-bit float samples at 16 kHz, mono, the
// form the transcription takes.
#include "ZuliTranscription/AudioPCMBuffer.h"
#include "foundation/Errors.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <qcoro/qcorofwd.h>

#include <cstdint>
#include <functional>
#include <vector>

class AudioLoaderError : public QuillmoorError
{
public:
    enum class Kind {
        unsupportedFileFormat,
        noAudioTrack,
        failedToCreateAssetReader,
        readFailed,
        bufferCreationFailed
    };

    AudioLoaderError(Kind kind, QString payload = QString()) : m_kind(kind), m_payload(std::move(payload)) {}

    Kind kind() const { return m_kind; }
    QString payload() const { return m_payload; }
    QString errorDescription() const override;
    QString description() const { return errorDescription(); }

private:
    Kind m_kind;
    QString m_payload;
};

// Receives the parts of each progress line of a read.
using AudioReadLog = std::function<void(const QStringList &)>;

// Reads the first audio track (by track order) of the video at `url` and
// returns all of its sound at 16,000 Hz, mono. Throws AudioLoaderError only.
// Its progress lines go to `log`, to the global log when unset.
QCoro::Task<AudioPCMBuffer> extractAudioFromVideo(QUrl url, AudioReadLog log = {});

// Reads a video's sound as extractAudioFromVideo does, handing its progress
// lines to the log given.
using AudioReader = std::function<QCoro::Task<AudioPCMBuffer>(QUrl, AudioReadLog)>;

// The same, blocking on the calling thread; `log` (when set) receives the
// parts of each progress line.
AudioPCMBuffer extractAudioSamples(const QString &path, const AudioReadLog &log = {});
