#pragma once

// The rules of the hover-scrub thumbnail: one video file shown as its poster
// and, while the pointer rests on it, run once through as a sequence of
// stills. The widget (ui/controls/HoverScrubThumbnail) forwards its appear,
// disappear and hover events here and draws `displayedImage()`.
//
// Posters are shared through ThumbnailCache: one load per file at a time,
// cached for every later view. Scrub frames come from a frame generator made
// at appear and dropped at disappear, and are never cached. All state lives on
// the GUI thread; the decoding runs on the worker pool.

#include "controls/ScrubMedia.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QTimer>
#include <QUrl>
#include <qcoro/qcorofwd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ThumbnailCache;

// What tells one version of a file from another: a file replaced or
// rewritten under the same name differs in at least one of these.
struct FileIdentity
{
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0; // modification time, nanoseconds since the epoch

    bool operator==(const FileIdentity &) const = default;

    // The identity of the file at `path` (links followed); none when it
    // cannot be read. Blocks on the file system: call it off the GUI thread.
    static std::optional<FileIdentity> of(const QString &path);
};
size_t qHash(const FileIdentity &identity, size_t seed = 0) noexcept;

// The durations read for files, keyed by file identity, so a file's duration
// is read once however many of its thumbnails appear, and a file replaced
// under the same name is read again. Only a duration that makes a pass is
// kept: a failed read, or a zero or unusable value, is read again the next
// time the file is shown. GUI thread only.
class VideoDurations
{
public:
    // Never destroyed; shared so a pending read keeps what it writes to.
    static std::shared_ptr<VideoDurations> shared();

    std::optional<double> known(const FileIdentity &file) const
    {
        return m_values.contains(file) ? std::optional(m_values.value(file)) : std::nullopt;
    }
    // Keeps `seconds` for `file` when it makes a pass; forgets it otherwise.
    void store(const FileIdentity &file, double seconds);
    // The identity `url` had when it was last looked at.
    void noteIdentity(const QUrl &url, const FileIdentity &file) { m_lastSeen.insert(url, file); }
    // The duration kept for `url` as it was last looked at: good enough to
    // scrub at once while its identity is checked again.
    std::optional<double> lastKnown(const QUrl &url) const
    {
        const auto seen = m_lastSeen.constFind(url);
        return seen == m_lastSeen.constEnd() ? std::nullopt : known(*seen);
    }
    void clear()
    {
        m_values.clear();
        m_lastSeen.clear();
    }
    qsizetype size() const { return m_values.size(); }

private:
    QHash<FileIdentity, double> m_values;
    QHash<QUrl, FileIdentity> m_lastSeen;
};

// Where a hover-scrub thumbnail gets its media; every empty member takes the
// real one.
struct HoverScrubServices
{
    ThumbnailCache *cache = nullptr;              // ThumbnailCache::shared()
    std::shared_ptr<VideoDurations> durations;    // VideoDurations::shared()
    std::shared_ptr<ThumbnailService> thumbnails; // the picture at 0 s (FFmpeg)
    std::shared_ptr<FrameSource> frames;          // FFmpeg sessions
    // The pause after each frame shown.
    std::chrono::milliseconds frameDelay{250};
    // The device pixel ratio of the main screen; none when there is no screen.
    std::function<std::optional<qreal>()> screenScale;

    HoverScrubServices resolved() const;
};

// Starts, or joins, the poster load of `url` and reads the file's duration
// once, for thumbnails about to come into view.
void preloadThumbnail(const QUrl &url, HoverScrubServices services = {});

// A duration that makes a scrub pass: finite and above zero.
bool isScrubbableDuration(double seconds);

class HoverScrubModel : public QObject
{
    Q_OBJECT
public:
    static constexpr QSize maxDisplaySize{300, 300};
    static constexpr QSize generatorSize{600, 600};
    static constexpr qint64 frameCount = 30;
    static constexpr std::chrono::nanoseconds frameDelay{250'000'000};
    // The scale of the poster request when there is no screen.
    static constexpr qreal fallbackScale = 2.0;

    explicit HoverScrubModel(QUrl url, HoverScrubServices services = {}, QObject *parent = nullptr);
    ~HoverScrubModel() override;

    QUrl url() const { return m_url; }
    QString fileName() const { return m_fileName; }

    std::optional<QImage> currentImage() const { return m_currentImage; }
    std::optional<QImage> posterImage() const { return m_posterImage; }
    bool isHovering() const { return m_isHovering; }
    std::optional<double> videoDuration() const { return m_videoDuration; }
    bool hasImageGenerator() const { return m_imageGenerator != nullptr; }
    // A scrub pass is running (between its start and its last frame).
    bool isScrubbing() const { return m_passRunning; }
    // The pass rests after a frame it showed.
    bool isPausing() const;

    // What the view draws: the current image, else the poster; nothing
    // means the placeholder with its spinner.
    std::optional<QImage> displayedImage() const { return m_currentImage ? m_currentImage : m_posterImage; }

    // The view's events.
    void appear();
    void disappear();
    void setHovering(bool hovering);

    // The times of one pass over `duration` seconds: i × duration / 30 for
    // i = 0 … 29, each rounded to 1/600 s; empty for a duration not above 0.
    static QList<double> scrubFrameTimes(double duration);

signals:
    // What displayedImage() gives has changed.
    void displayedImageChanged();

private:
    QCoro::Task<void> loadPosterImage();
    static QCoro::Task<std::optional<QImage>> loadQuickLookThumbnail(QUrl url, HoverScrubServices services,
                                                                     QPointer<HoverScrubModel> model);
    static QCoro::Task<std::optional<QImage>> generatePosterFrame(QPointer<HoverScrubModel> model);
    static QCoro::Task<std::optional<QImage>> generateFrame(std::shared_ptr<FrameGenerator> generator, double seconds);
    void makeImageGenerator();
    static QCoro::Task<void> loadVideoDuration(QUrl url, HoverScrubServices services, QPointer<HoverScrubModel> model);
    void startScrubbing();
    void stopScrubbing();
    void cancelPass();
    QCoro::Task<void> scrubThroughFrames(double duration, std::shared_ptr<FrameGenerator> generator, quint64 pass);

    void setPoster(const QImage &image);
    void setCurrentImage(std::optional<QImage> image);
    void displayChanged();

    class Pause;
    friend void preloadThumbnail(const QUrl &url, HoverScrubServices services);
    static QCoro::Task<void> preloadPoster(QUrl url, HoverScrubServices services);

    QUrl m_url;
    QString m_fileName;
    HoverScrubServices m_services;

    std::optional<QImage> m_currentImage;
    std::optional<QImage> m_posterImage;
    bool m_isHovering = false;
    std::shared_ptr<FrameGenerator> m_imageGenerator;
    std::optional<double> m_videoDuration;

    // The running pass: its number (a new one ends the old one) and its pause.
    quint64 m_pass = 0;
    bool m_passRunning = false;
    std::shared_ptr<Pause> m_pause;

    // What was last reported as drawn (0: the spinner), and whether anything was.
    std::optional<qint64> m_drawnKey;
};
