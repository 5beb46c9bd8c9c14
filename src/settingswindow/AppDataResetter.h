#pragma once

// Erases the application's local data for a tester, step by step, each step
// running whatever the earlier ones achieved: (1) the records of the open
// settings store, (2) the preferences file, (3) the application's items in
// the secret store, (4) the entries of the cache folder, (5) the entries of
// the data folder except the settings store's files, (6) the saved window
// state in the state folder. The logs, the quick-action store and every
// folder the user chose stay.
//
// The deleting steps touch nothing outside the application's own folders:
// each target must pass isSafePath and is reached from the home folder one
// level at a time without following a link at any level and without
// entering another file system (a mount, a bind mount included); entries are
// removed relative to their folder's descriptor (a link goes, its target
// stays), and the store is erased through its connection, never by path.
// Every refusal and every failure ends its step with an error text. From the first step on, the store takes no
// writes, so a pending or final save cannot bring the settings back; after a
// reset with errors it takes them again.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <qcoro/qcorofwd.h>

#include <functional>
#include <memory>

class KeychainServiceProtocol;
class SettingsModelContainer;

// Where the application keeps its data, and its names.
struct AppDataLocations
{
    QString home;
    QString stateDir;
    QString dataDir;
    QString configDir;
    QString cacheDir;
    QString defaultsFile;  // the preferences file
    QString identifier;    // names the saved-state folder
    QString secretService; // the secret-store service of the stored sign-in

    // The running application's: $HOME, AppInfo's folders, UserDefaults'
    // file and the identifier.
    static AppDataLocations current();
};

// One entry to remove: the open folder that holds it, its name there (the
// file system's bytes) and its path, for messages.
struct AppDataEntry
{
    int folderFd = -1;
    QByteArray name;
    QString path;
};

struct AppDataResetterEnvironment
{
    AppDataLocations locations = AppDataLocations::current();
    // The secret store; the Secret Service when null.
    std::shared_ptr<KeychainServiceProtocol> secrets;
    // Removes one entry (a file, a link or a folder with its contents) without
    // following links or leaving its folder's file system; throws
    // PlatformError. The default does exactly that.
    std::function<void(const AppDataEntry &entry)> removeEntry;
};

namespace AppDataResetter {

// Runs the six steps in order and gives the error texts of those that failed,
// in step order (empty: every step succeeded). Never throws. Every log line is
// in the log when the task completes.
QCoro::Task<QStringList> resetAllAppData(std::shared_ptr<SettingsModelContainer> container,
                                         AppDataResetterEnvironment environment = {});

// Whether the reset may delete at `path`: $HOME set and not "/", the path
// (".." resolved as written) strictly below the home folder, at or below one
// of the application's four folders, each of which must be named after the
// application and reachable from the home folder; and every folder from the
// home folder down to the path's own folder is a real folder (no link) on
// the home folder's file system and mount, as is the path itself when it is
// a folder. Logs its verdict.
bool isSafePath(const QString &path, const AppDataLocations &locations);

// The default remover of AppDataResetterEnvironment.
void removeEntryWithoutFollowingLinks(const AppDataEntry &entry);

} // namespace AppDataResetter
