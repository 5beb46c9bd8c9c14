#pragma once

// Prepares one tutorial clip for playing and owns its player. With an audio
// locale the clip is played under its narration in that language mixed with
// background music, or, when one of them is missing but the narration's
// length is known, cut to that length with its own sound; both are rendered
// into a temporary MPEG-4 file that this object deletes again. Without an
// audio locale the clip plays as it is. GUI thread only.
//
// Resources of a clip N in locale L: "N.mp4", "L - N.json" (the narration's
// length, {"wavDuration": seconds}), the narration found by
// AudioProcessor::localizedAudioURL, and "background-music - N.wav".

#include "media/AudioProcessor.h"

#include <QMediaPlayer>
#include <QObject>
#include <QString>
#include <QUrl>
#include <qcoro/qcorofwd.h>

#include <optional>

class VideoPlayerViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QMediaPlayer *player READ player NOTIFY playerChanged)
public:
    // Added to the narration's length, for the narration's start and a rest after it.
    static constexpr double kNarrationMargin = 1.5;

    explicit VideoPlayerViewModel(QObject *parent = nullptr);
    // Deletes the temporary file it still owns.
    ~VideoPlayerViewModel() override;

    // The player of the prepared clip (never started here); null until a
    // load succeeds. A replaced player is deleted after playerChanged.
    QMediaPlayer *player() const { return m_player; }
    // The temporary file this object made and still owns.
    std::optional<QUrl> temporaryVideoURL() const { return m_temporaryVideoURL; }

    QCoro::Task<void> loadVideo(QString name, std::optional<QString> audioLocale);
    // The picture and first sound track of `videoURL` cut to `duration`
    // seconds (or its own length when shorter), exported with no mix into a
    // new temporary file; none on failure.
    QCoro::Task<std::optional<QUrl>> makeTruncatedVideo(QUrl videoURL, double duration);
    // The clip cut to `truncation` (or whole without one, or when cutting
    // fails); `playingLine` and the length are logged once the cut plays.
    QCoro::Task<void> playCutOrWhole(QUrl clip, std::optional<double> truncation, QString playingLine);
    // Forgets the temporary file, if any, and deletes it on the worker pool.
    void cleanup();

    // The resource `name`.`extension` of the tutorial clips, if it exists.
    // Blocking: loadVideo looks its resources up on the worker pool.
    static std::optional<QUrl> resourceURL(const QString &name, const QString &extension);

signals:
    void playerChanged();

private:
    void playSource(const QUrl &url);
    void adoptTemporaryFile(const QUrl &url);

    QMediaPlayer *m_player = nullptr;
    AudioProcessor m_audioProcessor;
    std::optional<QUrl> m_temporaryVideoURL;
};
