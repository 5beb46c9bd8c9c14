#pragma once

// The file manager's quick action hands a selection of files and folders to
// the application: its helper command stores bookmarks and paths in the
// group's store (a settings file named after the application group in the
// user's configuration folder) and then sends a wake-up signal on the session
// bus. The application reads and clears the store, checks every entry and
// posts "organizeFilesAndFolders" for the drop zone.
//
// The store is outside input: only absolute local paths whose bookmark
// resolves are taken, files only when they are regular video files, folders
// only when they are folders, and at most kMaxEntries per list; entries past
// that are logged and counted in the organize result. The signal carries no
// data.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <qcoro/qcorofwd.h>

#include <optional>

class NotificationCenter;
class QDBusMessage;
class QTimer;

namespace QuickActionStore {

inline constexpr const char *filesBookmarkKey = "selectedFilesBookmark";
inline constexpr const char *filesPathsKey = "selectedFilesPaths";
inline constexpr const char *foldersBookmarkKey = "selectedFoldersBookmark";
inline constexpr const char *foldersPathsKey = "selectedFoldersPaths";
// Entries of one list beyond this are ignored.
inline constexpr int kMaxEntries = 1000;

// "group." followed by the application identifier.
QString groupIdentifier();
// <config folder>/<group identifier>.conf
QString filePath();

// One key as stored: absent, or the elements of an array in order.
using StoredArray = std::optional<QVariantList>;

struct StoredSelection
{
    StoredArray filesBookmark, filesPaths, foldersBookmark, foldersPaths;
};

// Appends bookmarks of the items to the stored selection (the helper's side).
// Throws PlatformError when an item cannot be bookmarked or the store cannot be written.
void append(const QList<QUrl> &files, const QList<QUrl> &folders);
// Reads the four keys and removes them in one step under the store's lock;
// none when the store cannot be opened (nothing is removed then).
std::optional<StoredSelection> take();
// Writes raw arrays (tests: stores of any shape).
void writeRaw(const QString &key, const QVariantList &elements);

} // namespace QuickActionStore

// The wake-up signal on the session bus.
namespace QuickActionSignal {
// "/io/quillmoor/Quillmoor"
QString objectPath();
// "io.quillmoor.Quillmoor.QuickAction"
QString interfaceName();
// "QuillmoorProcessQuickActionFilesAndFolders"
QString signalName();
// Sends the signal; false when there is no session bus.
bool send();
} // namespace QuickActionSignal

class QuickAction
{
public:
    // Key of the organize result: how many entries past kMaxEntries were left
    // out (absent when none were).
    static constexpr const char *kLeftOutCountKey = "leftOutCount";

    // Reads and clears the stored selection, resolves and checks its entries
    // (on the background pool: the store's lock may be held for seconds) and,
    // when anything is left, posts "organizeFilesAndFolders" on `center` (the
    // default centre when none) on the GUI thread's next turn. Failures are
    // logged; it never throws.
    static QCoro::Task<void> processFilesAndFolders(NotificationCenter *center = nullptr);
    // Posts "organizeFilesAndFolders" with {"folders": folders, "files": files}
    // and, when entries were left out, their number under kLeftOutCountKey.
    static void postOrganizeFilesAndFolders(const QList<QUrl> &folders, const QList<QUrl> &files,
                                            NotificationCenter *center = nullptr, int leftOutCount = 0);
};

// Listens for the wake-up signal and runs the intake; a burst of signals
// becomes one run.
class QuickActionListener : public QObject
{
    Q_OBJECT
public:
    explicit QuickActionListener(NotificationCenter *center = nullptr, QObject *parent = nullptr);
    // Subscribes on the session bus; false when there is none.
    bool listen();
    // Runs of the intake so far.
    int runs() const { return m_runs; }

private slots:
    void onSignal(const QDBusMessage &message);

private:
    NotificationCenter *m_center;
    QTimer *m_coalesce;
    int m_runs = 0;
};
