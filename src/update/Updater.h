#pragma once

#include "foundation/Lifetime.h"
#include "update/ArchiveStaging.h"
#include "update/UpdateError.h"
#include "update/UpdateFeed.h"
#include "update/UpdaterConfiguration.h"

#include <QNetworkRequest>
#include <QObject>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class Updater;

// What the updater reports, on the GUI thread, in this order for one check:
// mayCheckForUpdates, didFinishLoadingFeed, then didFindValidUpdate,
// willDownloadUpdate, didDownloadUpdate, willExtractUpdate, didExtractUpdate,
// willInstallUpdateOnQuit, or where it stops: didNotFindUpdate (no newer
// release, UpdateError::noUpdateFound), failedToDownloadUpdate, and
// didAbortUpdate, which ends every check that stages nothing.
class UpdaterDelegate
{
public:
    virtual ~UpdaterDelegate();

    // False skips the check.
    virtual bool mayCheckForUpdates(Updater &updater);
    virtual void didFinishLoadingFeed(Updater &updater, const UpdateFeed &feed);
    virtual void didFindValidUpdate(Updater &updater, const UpdateItem &item);
    virtual void didNotFindUpdate(Updater &updater, const UpdateError &error);
    virtual void willDownloadUpdate(Updater &updater, const UpdateItem &item, const QNetworkRequest &request);
    virtual void didDownloadUpdate(Updater &updater, const UpdateItem &item);
    virtual void failedToDownloadUpdate(Updater &updater, const UpdateItem &item, const UpdateError &error);
    virtual void willExtractUpdate(Updater &updater, const UpdateItem &item);
    virtual void didExtractUpdate(Updater &updater, const UpdateItem &item);
    // The update is staged and installs when the application quits. Calling
    // `installNow` starts the relauncher and quits at once. Return false when
    // `installNow` was called here, true when it waits.
    virtual bool willInstallUpdateOnQuit(Updater &updater, const UpdateItem &item, std::function<void()> installNow);
    virtual void didAbortUpdate(Updater &updater, const UpdateError &error);
    // A newer release exists, but this installation is not the updater's to
    // replace (a system package, a shared prefix, a run from the build tree):
    // nothing is downloaded; the package manager installs it.
    virtual void didFindPackageManagedUpdate(Updater &updater, const UpdateItem &item);
};

// The application's own small updater: a signed release feed, a verified
// download, a safe extraction into a staging folder beside the install root,
// and a swap of the whole tree when the application quits. Lives on the GUI
// thread; file work runs on the worker pool.
class Updater : public QObject
{
    Q_OBJECT

public:
    explicit Updater(UpdaterConfiguration configuration, UpdaterDelegate *delegate = nullptr,
                     QObject *parent = nullptr);
    ~Updater() override;

    void setDelegate(UpdaterDelegate *delegate);

    // With automatic checks on, checks soon and then once every check
    // interval. (Each check that downloads first removes what an earlier run
    // left beside the install root.)
    void start();
    bool isStarted() const { return m_started; }

    bool automaticallyChecksForUpdates() const { return m_automaticChecks; }
    void setAutomaticallyChecksForUpdates(bool on);
    bool automaticallyDownloadsUpdates() const { return m_automaticDownloads; }
    // Off: a found update is reported and nothing is downloaded.
    void setAutomaticallyDownloadsUpdates(bool on);
    QUrl feedURL() const { return m_configuration.feedURL; }
    const UpdaterConfiguration &configuration() const { return m_configuration; }

    // One check that opens no window; its outcome comes through the delegate.
    // Ignored while a check runs.
    void checkForUpdatesInBackground();
    // The same check, awaitable.
    QCoro::Task<void> checkForUpdates();
    bool isChecking() const { return m_checking; }

    // The staged update, if any.
    std::optional<UpdateItem> stagedUpdate() const;

    // Starts the relauncher for the running program, then quits; the staged
    // update is installed as the application quits. Does nothing while no
    // update is staged.
    void installAndRelaunch();
    // Checks the staged tree against what was extracted (and the version it
    // records against the feed's and the installed build's) and swaps it
    // with the install root; removes the old tree. Runs when the application quits;
    // true when an update was installed.
    bool installStagedUpdate();

private:
    QCoro::Task<void> runCheck();
    // True when a staged update was intact and reported again.
    QCoro::Task<bool> reportStagedUpdate();
    void offerInstall(const UpdateItem &item);
    void abort(const UpdateError &error);
    void discardStaged();
    void scheduleTick();
    UpdaterDelegate &delegate();

    // A private folder beside the install root holds the download and then
    // the extracted tree ("tree"), which the swap exchanges with the root.
    struct Staged
    {
        UpdateItem item;
        QString folder;
        QString tree;
        QString canonicalRoot;
        ArchiveStaging::StagedManifest manifest;
    };

    UpdaterConfiguration m_configuration;
    UpdaterDelegate *m_delegate = nullptr;
    QNetworkAccessManager *m_network = nullptr;
    QTimer m_scheduler;
    QDateTime m_lastCheck;
    bool m_started = false;
    bool m_automaticChecks = false;
    bool m_automaticDownloads = false;
    bool m_checking = false;
    std::optional<Staged> m_staged;
    // Reset first thing in the destructor: a check that resumes while the
    // updater is being destroyed sees it gone.
    std::optional<LifetimeToken> m_lifetime{std::in_place};
};
