/*
 * Turns a clip name and an optional audio locale into a player with its source set. loadVideo
 * gathers the resource paths on the worker pool, then tries three results in turn: the clip mixed
 * with narration and music, the clip cut to the narration's length, and the whole clip. Rendered
 * files go through adoptTemporaryFile, which first gives up the earlier one, while the installed
 * clip goes straight to playSource. The object can be destroyed while a coroutine is suspended, so
 * members are touched after an await only once a QPointer has shown that it still exists.
 */
#include "controls/VideoPlayerViewModel.h"

#include "foundation/Async.h"
#include "foundation/BundleResources.h"
#include "foundation/Errors.h"
#include "foundation/FlowRecords.h"
#include "foundation/LogActor.h"
#include "media/MediaProbe.h"
#include "media/VideoMetadata.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <exception>

namespace {

QString seconds(double value)
{
    return VideoMetadataLogic::numberText(value);
}

void log(const QString &message, LogSeverity severity)
{
    globalLog().logMessage(message, severity);
}

// An error of the narration-length file.
class WavDurationError : public QuillmoorError
{
public:
    explicit WavDurationError(QString description) : m_description(std::move(description)) {}
    QString errorDescription() const override { return m_description; }

private:
    QString m_description;
};

// Throws PlatformError when the file cannot be opened and WavDurationError when its content is
// unusable; the lookup in loadVideo catches both.
WavDurationData readWavDuration(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw PlatformError(QStringLiteral("QFile"), int(file.error()), file.errorString());
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw WavDurationError(
            QStringLiteral("The data couldn\u2019t be read because it isn\u2019t in the correct format: ")
            + parseError.errorString());
    // Valid JSON whose top level is an array ends up as no data, just like an object that fromJson
    // turns down.
    const auto data = document.isObject() ? WavDurationData::fromJson(document.object()) : std::nullopt;
    if (!data)
        throw WavDurationError(QStringLiteral(
            "The data couldn\u2019t be read because \u201CwavDuration\u201D is missing or not a number."));
    return *data;
}

// Deletes a temporary file on the worker pool, then says how that went
// (quietly for a file nobody plays any more).
QCoro::Task<void> removeTemporaryFile(QString path, bool logged)
{
    struct Removal
    {
        bool removed = false;
        int code = 0;
        QString description;
    };
    auto remove = [path]() {
        QFile file(path);
        Removal removal;
        removal.removed = file.remove();
        // Read while the QFile still exists: it is local to the worker, so the outcome travels
        // back as plain values.
        removal.code = int(file.error());
        removal.description = file.errorString();
        return removal;
    };
    const Removal removal = co_await runInBackground(std::move(remove));
    if (!logged)
        co_return;
    if (removal.removed) {
        log(QStringLiteral("Cleaned up temporary video file"), LogSeverity::debug);
    } else {
        const PlatformError error(QStringLiteral("QFile"), removal.code, removal.description);
        globalLog().logError({QStringLiteral("Failed to cleanup temporary file")}, &error);
    }
}

void removeFile(const QUrl &url)
{
    // The task carries its own copy of the path, so it needs no view model; loadVideo and
    // playCutOrWhole call this when theirs is already gone.
    fireAndForget(removeTemporaryFile(url.toLocalFile(), false), QStringLiteral("remove temporary video file"));
}

// What a tutorial clip needs from the installed resources, looked up (and
// the narration's length read) together on the worker pool.
struct TutorialFiles
{
    std::optional<QUrl> clip;
    std::optional<QUrl> lengthFile;
    std::optional<double> narrationLength;
    // Set when the length file exists but could not be read. With a lengthFile, either this or
    // narrationLength is filled in.
    std::exception_ptr lengthFailure;
    std::optional<QUrl> narration;
    std::optional<QUrl> music;
};

} // namespace

VideoPlayerViewModel::VideoPlayerViewModel(QObject *parent) : QObject(parent) {}

VideoPlayerViewModel::~VideoPlayerViewModel()
{
    // The deletion may finish after this object is gone, which works because the task holds the
    // path and not the object.
    cleanup();
}

std::optional<QUrl> VideoPlayerViewModel::resourceURL(const QString &name, const QString &extension)
{
    const QString path = bundleResourcePath(name, extension);
    if (path.isEmpty())
        return std::nullopt;
    return QUrl::fromLocalFile(path);
}

void VideoPlayerViewModel::playSource(const QUrl &url)
{
    auto *player = new QMediaPlayer(this);
    // Without a sound device an attached output makes some backends fail.
    if (!QMediaDevices::audioOutputs().isEmpty())
        player->setAudioOutput(new QAudioOutput(player));
    player->setSource(url);
    // The member changes before the signal and the old player goes after it, so a slot run
    // directly by playerChanged sees the new player while the old one is still alive.
    QMediaPlayer *previous = std::exchange(m_player, player);
    emit playerChanged();
    if (previous)
        previous->deleteLater();
}

void VideoPlayerViewModel::adoptTemporaryFile(const QUrl &url)
{
    // Must come before the assignment: cleanup deletes whatever m_temporaryVideoURL names, so the
    // other order would delete the new file and lose track of the old one.
    cleanup();
    m_temporaryVideoURL = url;
    playSource(url);
}

// Name and locale come by value because the coroutine needs them after its awaits, when the
// caller's own strings may be gone.
QCoro::Task<void> VideoPlayerViewModel::loadVideo(QString name, std::optional<QString> audioLocale)
{
    QPointer<VideoPlayerViewModel> self(this);
    // A copy the tasks below run on, so they never reach into a destroyed object.
    const AudioProcessor processor = m_audioProcessor;
    auto lookUp = [name, audioLocale, processor]() {
        TutorialFiles files;
        files.clip = resourceURL(name, QStringLiteral("mp4"));
        // The remaining fields stay empty here; loadVideo returns before it looks at them in both
        // cases.
        if (!files.clip || !audioLocale)
            return files;
        // For the clip "intro" in the locale "en" this looks for "en - intro.json".
        files.lengthFile = resourceURL(*audioLocale + QStringLiteral(" - ") + name, QStringLiteral("json"));
        if (files.lengthFile) {
            try {
                files.narrationLength = readWavDuration(files.lengthFile->toLocalFile()).wavDuration;
            } catch (...) {
                // Kept instead of thrown, so that an unreadable length file costs only the cut and
                // not the whole load. It is logged after the await.
                files.lengthFailure = std::current_exception();
            }
        }
        files.narration = processor.localizedAudioURL(name, *audioLocale);
        // The music is used only under a narration, so without one it is not looked for.
        if (files.narration)
            files.music = resourceURL(QStringLiteral("background-music - ") + name, QStringLiteral("wav"));
        return files;
    };
    const TutorialFiles files = co_await runInBackground(std::move(lookUp));
    if (!self)
        co_return;
    const std::optional<QUrl> clip = files.clip;
    if (!clip) {
        log(QStringLiteral("Could not find video resource: '") + name + QStringLiteral(".mp4'"), LogSeverity::error);
        co_return;
    }
    if (!audioLocale) {
        log(QStringLiteral("No audioLocale provided, playing original video"), LogSeverity::warn);
        playSource(*clip);
        co_return;
    }
    const QString locale = *audioLocale;

    // The length the clip is cut to: the narration's and a margin.
    std::optional<double> truncation;
    const QString lengthName = locale + QStringLiteral(" - ") + name;
    if (files.lengthFile) {
        if (files.narrationLength) {
            const double narration = *files.narrationLength;
            // A narration of 12 seconds gives a cut at 13.5 seconds.
            truncation = narration + kNarrationMargin;
            log(QStringLiteral("Found wav duration from JSON: ") + seconds(narration)
                    + QStringLiteral("s, will truncate to ") + seconds(*truncation) + QStringLiteral("s"),
                LogSeverity::debug);
        } else {
            // Rethrown only to reach the exception for the log. The pointer is not null here, as
            // rethrow_exception requires, because the worker sets it whenever reading the length
            // fails. The load then goes on without a cut.
            try {
                std::rethrow_exception(files.lengthFailure);
            } catch (const std::exception &e) {
                globalLog().logError({QStringLiteral("Failed to obtain wav video duration from JSON")}, &e);
            }
        }
    } else {
        log(QStringLiteral("Resource not found, couldn't determine wav duration: '") + lengthName
                + QStringLiteral(".json'"),
            LogSeverity::error);
    }

    if (const auto narration = files.narration) {
        const QString musicName = QStringLiteral("background-music - ") + name;
        const auto music = files.music;
        // Narration is not mixed in without its music: the clip then keeps its own sound and is
        // cut if the length is known.
        if (!music) {
            log(QStringLiteral("Could not find background music resource: ") + musicName + QStringLiteral(".wav"),
                LogSeverity::error);
            auto playing =
                playCutOrWhole(*clip, truncation, QStringLiteral("Playing truncated video (no background music) to "));
            co_await playing;
            co_return;
        }

        // With a 12-second narration the last two arguments are 13.5 and false; with no known
        // length they are 0.0 and true.
        auto composing =
            processor.createComposition(*clip, *narration, *music, truncation.value_or(0.0), !truncation.has_value());
        const CompositionResult composition = co_await composing;
        if (!self)
            co_return;
        // No composition, or no file from the export, is not the end: control falls through to the
        // clip with its own sound below.
        if (composition.composition) {
            auto exporting = processor.exportComposition(*composition.composition, composition.audioMix);
            const std::optional<QUrl> mixed = co_await exporting;
            if (!self) {
                // The file was finished after this object went away, so no destructor will delete
                // it and it has to be removed here.
                if (mixed)
                    removeFile(*mixed);
                co_return;
            }
            if (mixed) {
                adoptTemporaryFile(*mixed);
                log(QStringLiteral("Playing video with localized audio and background music for ") + locale,
                    LogSeverity::debug);
                co_return;
            }
        }
    }

    // Reached without a narration, and also when the mix could not be composed or exported.
    log(QStringLiteral("No localized audio found for ") + locale + QStringLiteral(", using original video"),
        LogSeverity::warn);
    auto playing = playCutOrWhole(*clip, truncation, QStringLiteral("Playing truncated video to "));
    co_await playing;
}

QCoro::Task<void> VideoPlayerViewModel::playCutOrWhole(QUrl clip, std::optional<double> truncation, QString playingLine)
{
    if (!truncation) {
        playSource(clip);
        co_return;
    }
    QPointer<VideoPlayerViewModel> self(this);
    auto truncating = makeTruncatedVideo(clip, *truncation);
    const std::optional<QUrl> truncated = co_await truncating;
    if (!self) {
        if (truncated)
            removeFile(*truncated);
        co_return;
    }
    // A cut that failed still leaves something to watch: the installed clip is played whole, and
    // no temporary file is adopted.
    if (!truncated) {
        playSource(clip);
        co_return;
    }
    adoptTemporaryFile(*truncated);
    log(playingLine + seconds(*truncation) + QStringLiteral("s"), LogSeverity::debug);
}

// Probes the file and builds the composition on the worker pool, then awaits the export. An
// exception from the first part is logged and becomes an empty result; the exporter's result is
// passed on as it is.
QCoro::Task<std::optional<QUrl>> VideoPlayerViewModel::makeTruncatedVideo(QUrl videoURL, double duration)
{
    // A copy in the coroutine's frame, so the export after the await does not reach into this
    // object.
    const AudioProcessor processor = m_audioProcessor;
    auto compose = [path = videoURL.toLocalFile(), duration]() -> AudioComposition {
        const MediaFacts::File file = MediaProbe::probeFile(path);
        if (!file.tracks)
            throw PlatformError(
                QStringLiteral("FFmpeg"), 0,
                QStringLiteral("Cannot load the tracks of \u201C%1\u201D").arg(QFileInfo(path).fileName()));
        const MediaFacts::Duration length = MediaProbe::probeDuration(path);
        if (length.loadError)
            throw PlatformError(QStringLiteral("FFmpeg"), 0, *length.loadError);
        // Needed before the minimum below: std::min(NaN, 13.5) returns NaN, because comparisons
        // with NaN are false, and that would become the length of the cut.
        if (!std::isfinite(length.seconds))
            throw PlatformError(
                QStringLiteral("FFmpeg"), 0,
                QStringLiteral("The duration of \u201C%1\u201D is unknown").arg(QFileInfo(path).fileName()));
        // Asked for 13.5 seconds, a 20-second clip keeps 13.5 and a 10-second clip keeps its 10.
        const double kept = std::min(length.seconds, duration);
        const bool hasVideo = std::any_of(file.tracks->cbegin(), file.tracks->cend(), [](const MediaFacts::Track &t) {
            return t.type == MediaFacts::TrackType::video;
        });
        const bool hasAudio = std::any_of(file.tracks->cbegin(), file.tracks->cend(), [](const MediaFacts::Track &t) {
            return t.type == MediaFacts::TrackType::audio;
        });
        AudioComposition composition;
        // Picture and sound get the same length, so they are cut alike. The sound entry keeps its
        // 2 even when there is no picture.
        if (hasVideo)
            composition.tracks << CompositionTrack{1, CompositionTrack::MediaType::video, path, 0.0, kept};
        if (hasAudio)
            composition.tracks << CompositionTrack{2, CompositionTrack::MediaType::audio, path, 0.0, kept};
        return composition;
    };
    AudioComposition composition;
    try {
        auto composing = runInBackground(std::move(compose));
        // The await rethrows what the worker threw, so it has to stand inside the try block.
        composition = co_await composing;
    } catch (const std::exception &e) {
        globalLog().logError({QStringLiteral("Failed to create truncated video")}, &e);
        co_return std::nullopt;
    }
    auto exporting = processor.exportComposition(composition, std::nullopt);
    std::optional<QUrl> exported = co_await exporting;
    co_return exported;
}

void VideoPlayerViewModel::cleanup()
{
    // The member is emptied before the deletion starts, so a second call, such as the destructor's
    // after an explicit cleanup, finds nothing to delete.
    const std::optional<QUrl> file = std::exchange(m_temporaryVideoURL, std::nullopt);
    if (!file)
        return;
    fireAndForget(removeTemporaryFile(file->toLocalFile(), true), QStringLiteral("clean up temporary video file"));
}
