/*
 * Carries a selection of files and folders from one process to another through a settings file,
 * with a bus signal as the wake-up. The sender calls append() and then send(), in that order,
 * since the receiver finds everything in the store. On the receiving side QuickActionListener
 * gathers signals into a run of processFilesAndFolders(), which takes and clears the store on a
 * background thread, checks each bookmark and posts what is left to the notification centre. One
 * lock file keeps append() and take() from interleaving.
 */
#include "queue/QuickActionIntake.h"

#include "foundation/AppInfo.h"
#include "foundation/Async.h"
#include "foundation/Bookmark.h"
#include "foundation/Errors.h"
#include "foundation/LogActor.h"
#include "foundation/NotificationCenter.h"
#include "foundation/NotificationNames.h"
#include "queue/IntakeNotice.h"
#include "queue/VideoIntake.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QPointer>
#include <QSettings>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <cerrno>

namespace {

constexpr int kLockTimeoutMs = 5000;
constexpr int kCoalesceMs = 100;

// The selection's own lock, held across a whole read-and-clear or append
// (QSettings takes "<file>.lock" for each of its own writes).
QString lockPath()
{
    return AppInfo::configDir() + QLatin1Char('/') + QuickActionStore::groupIdentifier()
        + QStringLiteral(".selection-lock");
}

// The keys that take() clears. A key it reads but that is missing here would stay in the store and
// be delivered again on the next run.
const char *const kAllKeys[] = {QuickActionStore::filesBookmarkKey, QuickActionStore::filesPathsKey,
                                QuickActionStore::foldersBookmarkKey, QuickActionStore::foldersPathsKey};

QuickActionStore::StoredArray readArray(QSettings &store, const QString &key)
{
    // beginReadArray() returns 0 for a missing array as well as for an empty one, so the group is
    // looked up first to tell the two apart.
    if (!store.childGroups().contains(key))
        return std::nullopt;
    const int size = store.beginReadArray(key);
    QVariantList elements;
    for (int i = 0; i < size; ++i) {
        store.setArrayIndex(i);
        elements.append(store.value(QStringLiteral("value")));
    }
    store.endArray();
    return elements;
}

void writeArray(QSettings &store, const QString &key, const QVariantList &elements)
{
    // Without the removal, a shorter list would leave old elements behind: writing 2 over 5 would
    // keep the entries of the last 3 in the file.
    store.remove(key);
    // The size is given explicitly so that an empty list is recorded too, and reads back as an
    // empty array instead of an absent one.
    store.beginWriteArray(key, int(elements.size()));
    for (int i = 0; i < elements.size(); ++i) {
        store.setArrayIndex(i);
        store.setValue(QStringLiteral("value"), elements.at(i));
    }
    store.endArray();
}

// The elements when every one has the type `type`; none otherwise.
std::optional<QVariantList> typed(const QuickActionStore::StoredArray &array, QMetaType type)
{
    if (!array)
        return std::nullopt;
    for (const QVariant &element : *array) {
        // One element of another type rejects the whole array, not just that element. An empty
        // array passes.
        if (element.metaType() != type)
            return std::nullopt;
    }
    return array;
}

enum class Kind { file, folder };

// Resolves the bookmarks of one half of the selection and keeps the entries
// that pass the checks for their kind.
QList<QUrl> resolveHalf(const QuickActionStore::StoredArray &bookmarksStored,
                        const QuickActionStore::StoredArray &pathsStored, Kind kind, qsizetype *leftOut)
{
    const QString noun = kind == Kind::file ? QStringLiteral("file") : QStringLiteral("folder");
    const auto bookmarks = typed(bookmarksStored, QMetaType::fromType<QByteArray>());
    const auto paths = typed(pathsStored, QMetaType::fromType<QString>());
    QList<QUrl> resolved;
    // Both lists must be present and well typed, although the paths serve only as labels in the
    // log. If either fails, this half yields nothing and adds nothing to leftOut; the other half
    // is handled on its own.
    if (!bookmarks || !paths)
        return resolved;

    globalLog().logMessage(QStringLiteral("Found ") + QString::number(bookmarks->size()) + QLatin1Char(' ') + noun
                               + QStringLiteral(" bookmarks"),
                           LogSeverity::debug);
    // The limit applies here, not in append(), so selections stored one after another add up: two
    // of 700 files make 1400 bookmarks, of which 1000 are tried and 400 are counted as left out.
    const qsizetype count = std::min<qsizetype>(bookmarks->size(), QuickActionStore::kMaxEntries);
    if (bookmarks->size() > count) {
        *leftOut += bookmarks->size() - count;
        globalLog().logMessage(QStringLiteral("Ignoring ") + QString::number(bookmarks->size() - count)
                                   + QLatin1Char(' ') + noun + QStringLiteral(" bookmarks beyond the first ")
                                   + QString::number(count),
                               LogSeverity::error);
    }
    for (qsizetype i = 0; i < count; ++i) {
        // The lists are matched by index, and a path list that is too short costs only the label.
        // The URL that is taken comes from the bookmark, never from the stored path.
        const QString label = i < paths->size() ? paths->at(i).toString() : QStringLiteral("unknown");
        globalLog().logMessage(QStringLiteral("Attempting to resolve ") + noun + QStringLiteral(" bookmark ")
                                   + QString::number(i) + QStringLiteral(" for: ") + label,
                               LogSeverity::debug);
        // Each entry has its own try block. A failed check throws like a failed resolve, so both
        // end in the same log line and the loop goes on with the next entry. Entries dropped this
        // way are not counted in leftOut.
        try {
            const ResolvedBookmark bookmark = Bookmark::resolve(bookmarks->at(i).toByteArray());
            const QString path = bookmark.url.toLocalFile();
            // The path must already be in its cleaned form: "/clips/../a.mp4" cleans to "/a.mp4",
            // which differs, so the entry is refused rather than rewritten.
            if (!bookmark.url.isLocalFile() || !QDir::isAbsolutePath(path) || QDir::cleanPath(path) != path)
                throw PlatformError::fromErrno(EINVAL, QStringLiteral("Not an absolute local path"));
            const QFileInfo info(path);
            if (kind == Kind::folder && !info.isDir())
                throw PlatformError::fromErrno(ENOTDIR, path);
            // QFileInfo follows symbolic links here, so a link to a regular file passes; the
            // extension is tested on the bookmark's URL, not on the link's target.
            if (kind == Kind::file && (!info.isFile() || !VideoFiles::hasVideoExtension(bookmark.url)))
                throw PlatformError(QStringLiteral("QuickAction"), 1, QStringLiteral("Not a video file: ") + path);
            globalLog().logMessage(QStringLiteral("Resolved ") + noun + QStringLiteral(" URL: ") + path
                                       + QStringLiteral(", isStale: ")
                                       + (bookmark.isStale ? QStringLiteral("true") : QStringLiteral("false")),
                                   LogSeverity::debug);
            resolved.append(bookmark.url);
        } catch (...) {
            globalLog().logError(
                {QStringLiteral("Failed to resolve ") + noun + QStringLiteral(" bookmark ") + QString::number(i)},
                std::current_exception());
        }
    }
    return resolved;
}

} // namespace

namespace QuickActionStore {

QString groupIdentifier()
{
    return QStringLiteral("group.") + AppInfo::identifier();
}

QString filePath()
{
    return AppInfo::configDir() + QLatin1Char('/') + groupIdentifier() + QStringLiteral(".conf");
}

void append(const QList<QUrl> &files, const QList<QUrl> &folders)
{
    // Bookmarks first: a failure leaves the store untouched.
    QVariantList fileBookmarks, filePaths, folderBookmarks, folderPaths;
    for (const QUrl &url : files) {
        fileBookmarks.append(Bookmark::create(url));
        filePaths.append(url.toLocalFile());
    }
    for (const QUrl &url : folders) {
        folderBookmarks.append(Bookmark::create(url));
        folderPaths.append(url.toLocalFile());
    }
    // The folder must exist before the lock is tried, because the lock file is created inside it.
    QDir().mkpath(AppInfo::configDir());
    // Declared before the settings object, so it is destroyed after it: anything QSettings still
    // writes on destruction happens under the lock.
    QLockFile lock(lockPath());
    if (!lock.tryLock(kLockTimeoutMs))
        throw PlatformError(QStringLiteral("QuickAction"), 2, QStringLiteral("The quick-action store is locked"));
    QSettings store(filePath(), QSettings::IniFormat);
    // Reads the whole array, adds the new elements at its end and writes it back; an absent key
    // counts as empty. Bookmarks and paths grow by the same number in each append, which keeps
    // their indexes matched.
    const auto extend = [&store](const char *key, const QVariantList &more) {
        QVariantList elements = readArray(store, QString::fromLatin1(key)).value_or(QVariantList());
        elements.append(more);
        writeArray(store, QString::fromLatin1(key), elements);
    };
    extend(filesBookmarkKey, fileBookmarks);
    extend(filesPathsKey, filePaths);
    extend(foldersBookmarkKey, folderBookmarks);
    extend(foldersPathsKey, folderPaths);
    store.sync();
    // Checked only after sync(), because QSettings keeps changes in memory and a write error shows
    // in the status once they are flushed.
    if (store.status() != QSettings::NoError)
        throw PlatformError(QStringLiteral("QuickAction"), 3,
                            QStringLiteral("The quick-action store cannot be written"));
}

std::optional<StoredSelection> take()
{
    QDir().mkpath(AppInfo::configDir());
    QLockFile lock(lockPath());
    if (!lock.tryLock(kLockTimeoutMs))
        return std::nullopt;
    QSettings store(filePath(), QSettings::IniFormat);
    // A file that does not exist yet is no error: the status is fine and each key reads as absent.
    if (store.status() != QSettings::NoError)
        return std::nullopt;
    StoredSelection selection;
    selection.filesBookmark = readArray(store, QString::fromLatin1(filesBookmarkKey));
    selection.filesPaths = readArray(store, QString::fromLatin1(filesPathsKey));
    selection.foldersBookmark = readArray(store, QString::fromLatin1(foldersBookmarkKey));
    selection.foldersPaths = readArray(store, QString::fromLatin1(foldersPathsKey));
    // The keys go before any entry has been checked, so a selection is delivered at most once and
    // a bad bookmark is not tried again on the next signal. Other keys in the file stay.
    for (const char *key : kAllKeys)
        store.remove(QString::fromLatin1(key));
    // Flushes the removal while the lock is still held, so that the next append() starts from the
    // cleared store.
    store.sync();
    return selection;
}

void writeRaw(const QString &key, const QVariantList &elements)
{
    QDir().mkpath(AppInfo::configDir());
    QLockFile lock(lockPath());
    lock.tryLock(kLockTimeoutMs);
    QSettings store(filePath(), QSettings::IniFormat);
    // Replaces the key's array instead of extending it, and checks neither element types nor
    // whether the matching list exists.
    writeArray(store, key, elements);
    store.sync();
}

} // namespace QuickActionStore

namespace QuickActionSignal {

QString objectPath()
{
    // Bus object paths are separated by slashes and allow only letters, digits and underscores
    // between them, so the dots have to go and the identifier may hold no other signs.
    return QStringLiteral("/") + AppInfo::identifier().replace(QLatin1Char('.'), QLatin1Char('/'));
}

QString interfaceName()
{
    return AppInfo::identifier() + QStringLiteral(".QuickAction");
}

QString signalName()
{
    return QStringLiteral("QuillmoorProcessQuickActionFilesAndFolders");
}

bool send()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // True means the message was queued for sending, not that anyone received it. If nobody
    // listens, the selection stays in the store until a later take().
    return bus.send(QDBusMessage::createSignal(objectPath(), interfaceName(), signalName()));
}

} // namespace QuickActionSignal

namespace {

struct TakenSelection
{
    // Tells a store that could not be locked or opened (false) from one that was read but held
    // nothing usable (true, with empty lists).
    bool opened = false;
    QList<QUrl> files;
    QList<QUrl> folders;
    // Entries past the limit, said rather than dropped in silence.
    qsizetype leftOut = 0;
};

// Waits for the store's lock, reads, clears and checks the selection. Blocking.
TakenSelection takeSelection()
{
    TakenSelection taken;
    const auto selection = QuickActionStore::take();
    if (!selection) {
        globalLog().logMessage(QStringLiteral("Failed to create UserDefaults with suite: ")
                                   + QuickActionStore::groupIdentifier(),
                               LogSeverity::error);
        return taken;
    }
    taken.opened = true;
    globalLog().logMessage(QStringLiteral("Successfully created shared UserDefaults"), LogSeverity::debug);
    // Both halves add to the same leftOut, so 1200 file and 1050 folder bookmarks give 250.
    taken.files = resolveHalf(selection->filesBookmark, selection->filesPaths, Kind::file, &taken.leftOut);
    taken.folders = resolveHalf(selection->foldersBookmark, selection->foldersPaths, Kind::folder, &taken.leftOut);
    return taken;
}

} // namespace

QCoro::Task<void> QuickAction::processFilesAndFolders(NotificationCenter *center)
{
    globalLog().logMessage(QStringLiteral("Processing Quick Action files and folders..."), LogSeverity::debug);
    // Tracked by a QPointer because the centre may be destroyed while the coroutine waits for the
    // background work; it is tested again before posting.
    QPointer<NotificationCenter> target(center ? center : &NotificationCenter::defaultCenter());
    // The lock may be held by the helper for seconds, and every entry is
    // examined on disk: none of it on the GUI thread.
    const TakenSelection taken = co_await runInBackground(takeSelection);
    // Entries past the limit are said to the user (the main window's alert);
    // the result also carries their number.
    if (taken.leftOut > 0)
        IntakeNotice::shared().refuseOverLimit(taken.leftOut, QuickActionStore::kMaxEntries);
    // A selection with nothing usable is still posted when entries were left out, so that their
    // number reaches the receiver.
    if (!taken.opened || (taken.files.isEmpty() && taken.folders.isEmpty() && taken.leftOut == 0) || !target)
        co_return;
    globalLog().logMessage(
        QStringList{
            QStringLiteral("DispatchQueue.main.async -> NotificationCenter.default.post(.organizeFilesAndFolders)"),
            QStringLiteral("resolvedFolderURLs=") + VideoFiles::printed(taken.folders)
                + QStringLiteral(", resolvedFileURLs=") + VideoFiles::printed(taken.files)},
        LogSeverity::debug);
    NotificationCenter *poster = target.data();
    const int leftOutCount = int(taken.leftOut);
    // The centre is also the timer's context object: if it is destroyed before the next turn, the
    // call is dropped and the raw pointer is not used.
    QTimer::singleShot(0, poster, [poster, folders = taken.folders, files = taken.files, leftOutCount]() {
        postOrganizeFilesAndFolders(folders, files, poster, leftOutCount);
    });
}

void QuickAction::postOrganizeFilesAndFolders(const QList<QUrl> &folders, const QList<QUrl> &files,
                                              NotificationCenter *center, int leftOutCount)
{
    NotificationCenter &target = center ? *center : NotificationCenter::defaultCenter();
    // The lists are stored as QList<QUrl> values, one of the two forms that VideoFiles::urlList()
    // accepts; the key names are those VideoIntake looks up.
    QVariantMap info{{QStringLiteral("folders"), QVariant::fromValue(folders)},
                     {QStringLiteral("files"), QVariant::fromValue(files)}};
    if (leftOutCount > 0)
        info.insert(QString::fromLatin1(QuickAction::kLeftOutCountKey), leftOutCount);
    target.post(QString::fromLatin1(NotificationName::organizeFilesAndFolders), info);
}

QuickActionListener::QuickActionListener(NotificationCenter *center, QObject *parent)
    : QObject(parent)
    , m_center(center)
    , m_coalesce(new QTimer(this))
{
    m_coalesce->setSingleShot(true);
    m_coalesce->setInterval(kCoalesceMs);
    connect(m_coalesce, &QTimer::timeout, this, [this]() {
        // Counts runs as they start, whether or not they find a selection.
        ++m_runs;
        fireAndForget(QuickAction::processFilesAndFolders(m_center), QStringLiteral("quick-action intake"));
    });
}

bool QuickActionListener::listen()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // The empty service name accepts the signal from any sender. The slot is found by its text
    // signature, so renaming onSignal or changing its parameter breaks the subscription at run
    // time, not at compile time.
    return bus.connect(QString(), QuickActionSignal::objectPath(), QuickActionSignal::interfaceName(),
                       QuickActionSignal::signalName(), this, SLOT(onSignal(QDBusMessage)));
}

void QuickActionListener::onSignal(const QDBusMessage &message)
{
    // A wake-up only: whatever the signal carries is ignored.
    if (message.type() != QDBusMessage::SignalMessage || message.path() != QuickActionSignal::objectPath()
        || message.interface() != QuickActionSignal::interfaceName()
        || message.member() != QuickActionSignal::signalName())
        return;
    // A running timer is not restarted, so steady signals cannot put the run off. Signals at 0, 40
    // and 90 ms share the run at 100 ms; one at 130 ms starts another at 230 ms.
    if (!m_coalesce->isActive())
        m_coalesce->start();
}
