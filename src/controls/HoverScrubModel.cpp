/*
 * Runs the preview of one video clip: a still poster at rest and, while the pointer is over it, a
 * single pass through evenly spaced frames. appear() makes the frame generator, starts reading the
 * clip's duration and asks the cache for the poster; a hover pass needs both the generator and the
 * duration. The work runs in coroutines that nobody waits for, so the model may go away while they
 * are suspended. A pass number tells a resumed pass whether it still counts, and picture changes
 * go through one function that signals only real changes. Posters and durations can also be loaded
 * ahead without a view.
 */
#include "controls/HoverScrubModel.h"

#include "categorization/ThumbnailCache.h"
#include "foundation/Async.h"
#include "foundation/Errors.h"
#include "foundation/LogActor.h"
#include "media/VideoMetadata.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <cmath>

#include <sys/stat.h>

namespace {

const QString kTag = QStringLiteral("[HoverScrubThumbnail] ");

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

void logDebug(const QString &message)
{
    globalLog().logMessage(message, LogSeverity::debug);
}

void logFailure(const QString &message)
{
    globalLog().logMessage(message, LogSeverity::error);
}

// Gives no value when there is no screen; the poster load then uses fallbackScale.
std::optional<qreal> mainScreenScale()
{
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        return screen->devicePixelRatio();
    return std::nullopt;
}

} // namespace

std::optional<FileIdentity> FileIdentity::of(const QString &path)
{
    struct stat info = {};
    // The path is empty for a URL that is not a local file. stat() follows symbolic links, so the
    // identity is that of the target.
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    FileIdentity identity;
    identity.device = quint64(info.st_dev);
    identity.inode = quint64(info.st_ino);
    identity.size = qint64(info.st_size);
    // Seconds and nanoseconds in one number: 5 s and 20 ns give 5,000,000,020. Two writes within
    // the same second can thus still be told apart.
    identity.modifiedNs = qint64(info.st_mtim.tv_sec) * 1'000'000'000 + qint64(info.st_mtim.tv_nsec);
    return identity;
}

size_t qHash(const FileIdentity &identity, size_t seed) noexcept
{
    return qHashMulti(seed, identity.device, identity.inode, identity.size, identity.modifiedNs);
}

std::shared_ptr<VideoDurations> VideoDurations::shared()
{
    // Never destroyed: reads still pending at exit may write to it.
    static auto *instance = new std::shared_ptr<VideoDurations>(std::make_shared<VideoDurations>());
    return *instance;
}

void VideoDurations::store(const FileIdentity &file, double seconds)
{
    // An unusable duration also removes an earlier one, so no stale value stays behind for the
    // file.
    if (isScrubbableDuration(seconds))
        m_values.insert(file, seconds);
    else
        m_values.remove(file);
}

// Fills only what the caller left empty, so passing an already resolved set through again changes
// nothing.
HoverScrubServices HoverScrubServices::resolved() const
{
    HoverScrubServices out = *this;
    if (!out.cache)
        out.cache = &ThumbnailCache::shared();
    if (!out.durations)
        out.durations = VideoDurations::shared();
    if (!out.thumbnails)
        out.thumbnails = makeFFmpegThumbnailService();
    if (!out.frames)
        out.frames = makeFFmpegFrameSource();
    if (!out.screenScale)
        out.screenScale = mainScreenScale;
    return out;
}

bool isScrubbableDuration(double seconds)
{
    // Turns away NaN, infinity, zero and negative values, none of which can be divided into frame
    // times.
    return std::isfinite(seconds) && seconds > 0;
}

// The rest after a frame shown. Ended by its timer or by the end of its pass;
// the pass holds it while it waits, so a model that goes away never leaves a
// pass waiting on nothing.
class HoverScrubModel::Pause : public QObject
{
    Q_OBJECT
public:
    Pause()
    {
        m_timer.setSingleShot(true);
        // A coarse timer may fire a few percent early or late, which would make the rhythm of the
        // frames uneven.
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, &Pause::end);
    }

    void start(std::chrono::milliseconds delay)
    {
        m_waiting = true;
        m_timer.start(delay);
    }

    void end()
    {
        m_timer.stop();
        // The timer and cancelPass() can both get here. The first one clears the flag and emits; a
        // later call finds it cleared, so one start() leads to at most one ended().
        if (!std::exchange(m_waiting, false))
            return;
        emit ended();
    }

    bool isWaiting() const { return m_waiting; }

signals:
    void ended();

private:
    QTimer m_timer;
    bool m_waiting = false;
};

// The services are resolved once here, so the rest of the class uses them without checking for
// empty ones.
HoverScrubModel::HoverScrubModel(QUrl url, HoverScrubServices services, QObject *parent)
    : QObject(parent)
    , m_url(std::move(url))
    , m_fileName(QFileInfo(m_url.path()).fileName())
    , m_services(services.resolved())
{}

HoverScrubModel::~HoverScrubModel()
{
    // As a disappearance: the pass ends and pending frames are cancelled; the
    // poster load goes on for the cache.
    cancelPass();
    if (m_imageGenerator)
        m_imageGenerator->cancelAll();
}

bool HoverScrubModel::isPausing() const
{
    // After a pass has run to its end the pause object is still there but no longer waits.
    return m_pause && m_pause->isWaiting();
}

QList<double> HoverScrubModel::scrubFrameTimes(double duration)
{
    QList<double> times;
    // Written as a negation so that NaN gives an empty list too.
    if (!(duration > 0))
        return times;
    const double step = duration / double(frameCount);
    // The times start at 0 and stop one step short of the end. Each is rounded to a tick of 1/600
    // s: 1.2345 s is 740.7 ticks, so it becomes 741 / 600 = 1.235 s.
    for (qint64 i = 0; i < frameCount; ++i)
        times << std::round(double(i) * step * 600.0) / 600.0;
    return times;
}

// ---- appear and disappear ----

void HoverScrubModel::appear()
{
    // The generator first, so a poster load that falls back to a frame finds it.
    makeImageGenerator();
    displayChanged();
    logDebug(kTag + QStringLiteral("onAppear called for ") + m_fileName);
    fireAndForget(loadPosterImage(), QStringLiteral("Load the thumbnail's poster"));
}

void HoverScrubModel::disappear()
{
    cancelPass();
    if (m_imageGenerator)
        m_imageGenerator->cancelAll();
    // Without a generator startScrubbing() starts nothing until the next appear(). Coroutines
    // still running hold their own reference, which is why the requests are cancelled above and
    // not just released.
    m_imageGenerator.reset();
}

QCoro::Task<void> HoverScrubModel::loadPosterImage()
{
    // The model can be destroyed during the wait below; after it, members may be touched only once
    // `self` has been checked.
    QPointer<HoverScrubModel> self(this);
    // Only the view whose request starts the load reports on it; views that
    // find the poster cached or join a running load stay silent.
    auto started = std::make_shared<bool>(false);
    // The load can outlive the model, so the work captures copies and a QPointer, never `this`.
    // `started` is shared for the same reason.
    ThumbnailLoad::Work work = [started, url = m_url, services = m_services, self](ThumbnailLoad::CancellationFlag) {
        *started = true;
        return loadQuickLookThumbnail(url, services, self);
    };
    auto loading = m_services.cache->thumbnail(m_url, std::move(work));
    const std::optional<QImage> image = co_await loading;
    if (!self)
        co_return;
    if (!*started) {
        if (image)
            setPoster(*image);
        co_return;
    }
    if (image) {
        logDebug(kTag + QStringLiteral("Setting posterImage and currentImage for ") + m_fileName);
        setPoster(*image);
        logDebug(kTag + QStringLiteral("State updated, posterImage=") + boolText(m_posterImage.has_value())
                 + QStringLiteral(", currentImage=") + boolText(m_currentImage.has_value()));
    } else {
        // The model keeps no mark of the failure, so the next appear() asks the cache again.
        logFailure(kTag + QStringLiteral("loadTask.value returned nil for ") + m_fileName);
    }
}

QCoro::Task<std::optional<QImage>> HoverScrubModel::loadQuickLookThumbnail(QUrl url, HoverScrubServices services,
                                                                           QPointer<HoverScrubModel> model)
{
    const QString fileName = QFileInfo(url.path()).fileName();
    logDebug(kTag + QStringLiteral("Starting QL thumbnail for ") + fileName);
    const qreal scale = services.screenScale().value_or(fallbackScale);
    auto request = services.thumbnails->thumbnail(url, generatorSize, scale);
    const FrameOutcome outcome = co_await request;
    if (outcome.image) {
        logDebug(kTag + QStringLiteral("QL SUCCESS for ") + fileName);
        std::optional<QImage> image = outcome.image;
        co_return image;
    }
    logFailure(kTag + QStringLiteral("QL FAILED for ") + fileName + QStringLiteral(": ")
               + outcome.error.value_or(QStringLiteral("Unknown error")));
    auto fallback = generatePosterFrame(model);
    std::optional<QImage> frame = co_await fallback;
    co_return frame;
}

QCoro::Task<std::optional<QImage>> HoverScrubModel::generatePosterFrame(QPointer<HoverScrubModel> model)
{
    // The model may have gone or disappeared while the thumbnail service was busy. No wait lies
    // between this check and the use of the generator, which generateFrame() then keeps alive by
    // itself.
    if (!model || !model->m_imageGenerator)
        co_return std::nullopt;
    auto request = generateFrame(model->m_imageGenerator, 0.0);
    std::optional<QImage> frame = co_await request;
    co_return frame;
}

QCoro::Task<std::optional<QImage>> HoverScrubModel::generateFrame(std::shared_ptr<FrameGenerator> generator,
                                                                  double seconds)
{
    auto request = generator->generateFrame(seconds);
    const FrameOutcome outcome = co_await request;
    // An outcome with neither error nor image is passed on as no image, without a log entry.
    if (outcome.error) {
        logFailure(QStringLiteral("Failed to generate frame at ") + VideoMetadataLogic::numberText(seconds)
                   + QStringLiteral("s: ") + *outcome.error);
    }
    std::optional<QImage> image = outcome.image;
    co_return image;
}

void HoverScrubModel::makeImageGenerator()
{
    m_imageGenerator = m_services.frames->makeGenerator(m_url, generatorSize);
    // The duration read before for the file as it was then counts at once, so
    // a view shown under the pointer can scrub; the check of the file's
    // identity that follows corrects it if the file has been replaced.
    if (const auto known = m_services.durations->lastKnown(m_url))
        m_videoDuration = *known;
    fireAndForget(loadVideoDuration(m_url, m_services, this), QStringLiteral("Read the thumbnail clip's duration"));
}

namespace {

// The duration of the file at `url`: the one known for the file as it is
// now, else read (and kept when it makes a pass). None when the read fails.
QCoro::Task<std::optional<double>> durationOf(QUrl url, HoverScrubServices services)
{
    // The file is looked at in the background because stat() can block on a slow or remote volume.
    auto identify = [path = url.toLocalFile()] { return FileIdentity::of(path); };
    const std::optional<FileIdentity> identity = co_await runInBackground(std::move(identify));
    // Without an identity, as for a URL that is not a local file, the duration is read on each
    // call and not kept.
    if (identity) {
        services.durations->noteIdentity(url, *identity);
        if (const auto known = services.durations->known(*identity)) {
            std::optional<double> seconds = known;
            co_return seconds;
        }
    }
    double seconds = 0;
    try {
        auto loading = services.frames->loadDuration(url);
        seconds = co_await loading;
    } catch (const std::exception &e) {
        logFailure(QStringLiteral("Failed to get video duration: ") + describeError(e));
        // Nothing is stored after a failure, so a later call tries the read again.
        co_return std::nullopt;
    }
    // store() drops a duration that cannot make a pass, yet the value is still returned, so the
    // caller has to judge it again.
    if (identity)
        services.durations->store(*identity, seconds);
    std::optional<double> result = seconds;
    co_return result;
}

} // namespace

QCoro::Task<void> HoverScrubModel::loadVideoDuration(QUrl url, HoverScrubServices services,
                                                     QPointer<HoverScrubModel> model)
{
    // Holds what it writes to (the services' shared durations), never the
    // model: a model gone meanwhile is simply not told.
    auto reading = durationOf(url, services);
    const std::optional<double> seconds = co_await reading;
    if (!model)
        co_return;
    // A failed read ends in the reset too, which withdraws a value taken over from lastKnown().
    // Only the member changes: a running pass keeps the duration it was started with, and a hover
    // already under way does not begin a pass here.
    if (seconds && isScrubbableDuration(*seconds))
        model->m_videoDuration = *seconds;
    else
        model->m_videoDuration.reset(); // the file changed into one that does not scrub
}

// ---- hover ----

void HoverScrubModel::setHovering(bool hovering)
{
    // Setting true again while hovering restarts the pass from the first frame.
    m_isHovering = hovering;
    if (hovering)
        startScrubbing();
    else
        stopScrubbing();
}

void HoverScrubModel::cancelPass()
{
    // The number changes before the pause is ended, so the pass that wakes up sees that it no
    // longer counts and leaves. The pause is taken out of the member first, and the local
    // reference keeps it alive through its own signal.
    ++m_pass;
    m_passRunning = false;
    if (auto pause = std::exchange(m_pause, nullptr))
        pause->end();
}

void HoverScrubModel::startScrubbing()
{
    cancelPass();
    if (!m_imageGenerator || !m_videoDuration || !(*m_videoDuration > 0))
        return;
    // Each pass gets its own pause, so an older one that is still suspended cannot disturb the new
    // one. The pause and the flag must be set before the call below, since the coroutine runs up
    // to its first wait at once and picks up m_pause there.
    m_pause = std::make_shared<Pause>();
    m_passRunning = true;
    fireAndForget(scrubThroughFrames(*m_videoDuration, m_imageGenerator, m_pass),
                  QStringLiteral("Scrub through the thumbnail clip"));
}

void HoverScrubModel::stopScrubbing()
{
    // The pass is ended first, so a request that finishes because of cancelAll() finds its frame
    // no longer wanted.
    cancelPass();
    if (m_imageGenerator)
        m_imageGenerator->cancelAll();
    setCurrentImage(m_posterImage);
}

QCoro::Task<void> HoverScrubModel::scrubThroughFrames(double duration, std::shared_ptr<FrameGenerator> generator,
                                                      quint64 pass)
{
    QPointer<HoverScrubModel> self(this);
    // What the pass needs from the model is copied before the first wait; later the model may be
    // gone.
    const std::shared_ptr<Pause> pause = m_pause;
    const QList<double> times = scrubFrameTimes(duration);
    const std::chrono::milliseconds delay = m_services.frameDelay;
    for (const double time : times) {
        // Covers the return from the pause; the check after the request covers the wait for the
        // frame.
        if (!self || m_pass != pass)
            co_return;
        auto request = generateFrame(generator, time);
        std::optional<QImage> image = co_await request;
        if (!self || m_pass != pass)
            co_return; // left, or gone: a late frame is dropped
        // A failed frame is skipped without a rest, so the pass moves straight on to the next
        // time.
        if (!image)
            continue;
        setCurrentImage(std::move(image));
        // The timer fires from the event loop, so it cannot go off between this start and the wait
        // on its signal below.
        pause->start(delay);
        auto ended = qCoro(pause.get(), &Pause::ended);
        co_await ended;
    }
    // A finished pass leaves its last frame on display; stopScrubbing() brings the poster back.
    if (self && m_pass == pass)
        m_passRunning = false;
}

// ---- what is shown ----

void HoverScrubModel::setPoster(const QImage &image)
{
    // The poster also becomes the current image, so one that arrives during a pass shows until the
    // next frame.
    m_posterImage = image;
    setCurrentImage(image);
}

void HoverScrubModel::setCurrentImage(std::optional<QImage> image)
{
    m_currentImage = std::move(image);
    displayChanged();
}

void HoverScrubModel::displayChanged()
{
    const std::optional<QImage> shown = displayedImage();
    // Copies of a QImage share their cache key, so setting the same picture again counts as no
    // change. 0 stands for no image.
    const qint64 key = shown ? shown->cacheKey() : 0;
    if (m_drawnKey == key)
        return;
    // Stored before the signal, so a listener that leads back here with the same image returns at
    // once.
    m_drawnKey = key;
    logDebug(kTag + QStringLiteral("body evaluated for ") + m_fileName + QStringLiteral(", currentImage=")
             + boolText(m_currentImage.has_value()) + QStringLiteral(", posterImage=")
             + boolText(m_posterImage.has_value()));
    if (shown) {
        logDebug(kTag + QStringLiteral("Rendering image for ") + m_fileName + QStringLiteral(", size=")
                 + QStringLiteral("%1x%2").arg(shown->width()).arg(shown->height()));
    } else {
        logDebug(kTag + QStringLiteral("Rendering spinner for ") + m_fileName);
    }
    emit displayedImageChanged();
}

// ---- preloading ----

namespace {

// The value itself is dropped; what counts is that durationOf() leaves it in the shared durations,
// where a view finds it later.
QCoro::Task<void> readDurationOnce(QUrl url, HoverScrubServices services)
{
    auto reading = durationOf(url, services);
    co_await reading;
}

} // namespace

QCoro::Task<void> HoverScrubModel::preloadPoster(QUrl url, HoverScrubServices services)
{
    // No view, so no frame to fall back on.
    ThumbnailLoad::Work work = [url, services](ThumbnailLoad::CancellationFlag) {
        return loadQuickLookThumbnail(url, services, nullptr);
    };
    // The image is not used here: the cache keeps it for the view that asks next.
    auto loading = services.cache->thumbnail(url, std::move(work));
    co_await loading;
}

void preloadThumbnail(const QUrl &url, HoverScrubServices services)
{
    // Resolved once for both tasks, so that they work with the same services. They run side by
    // side, and neither waits for the other.
    const HoverScrubServices resolved = services.resolved();
    fireAndForget(HoverScrubModel::preloadPoster(url, resolved), QStringLiteral("Preload a thumbnail's poster"));
    fireAndForget(readDurationOnce(url, resolved), QStringLiteral("Preload a thumbnail clip's duration"));
}

#include "HoverScrubModel.moc"
