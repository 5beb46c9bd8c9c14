/*
 * Checks a signed feed for a newer release, downloads and verifies its archive, unpacks it beside
 * the install root, and swaps it in when the application quits. runCheck drives the sequence
 * through loadFeed, downloadVerified and unpack, which throw UpdateError, and turns their failures
 * into delegate calls. The result is kept in m_staged, which a later check reports again and
 * installStagedUpdate consumes. Heavy file work such as verifying and unpacking goes through
 * runInBackground. Since the updater may be destroyed while a coroutine waits, its coroutines
 * watch m_lifetime and test it before they touch members again.
 */
#include "update/Updater.h"

#include "foundation/Async.h"
#include "foundation/LogActor.h"
#include "update/InstallRoot.h"
#include "update/UpdateTransfer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QProcess>

#include <memory>

namespace {

void logLine(const QString &message, LogSeverity severity)
{
    globalLog().logMessage(QStringLiteral("[Updater] ") + message, severity);
}

UpdaterDelegate &defaultDelegate()
{
    static UpdaterDelegate instance;
    return instance;
}

// Upper bound for the scheduler's interval: with a checkInterval of 24 h the timer still fires
// each hour, and scheduleTick decides from the clock whether a check is due. A checkInterval of 10
// min is kept as it is.
constexpr std::chrono::milliseconds kLongestTick{3600 * 1000};

// A raw 64-byte signature is 88 characters in base64, so this leaves ample room for white space
// while it bounds what is held in memory.
constexpr qint64 kMaxFeedSignatureBytes = 4096;

// Loads the feed and its signature file, checks the signature and reads the
// feed. Throws UpdateError.
QCoro::Task<UpdateFeed> loadFeed(QNetworkAccessManager *network, UpdaterConfiguration config)
{
    auto bytes = std::make_shared<QByteArray>();
    UpdateTransfer::Limits limits{config.limits.maxFeedBytes,   std::nullopt,
                                  config.limits.connectTimeout, config.limits.transferTimeout,
                                  UpdateError::feedUnavailable, std::nullopt};
    std::function<bool(QByteArray)> sink = [bytes](QByteArray chunk) {
        bytes->append(chunk);
        return true;
    };
    QCoro::Task<void> loading =
        UpdateTransfer::fetch(network, UpdateTransfer::makeRequest(config.feedURL), limits, std::move(sink));
    co_await std::move(loading);

    auto signature = std::make_shared<QByteArray>();
    // A failed connection or a status such as 500 ends as feedSignatureInvalid too, so a feed
    // whose signature cannot be fetched is never parsed.
    UpdateTransfer::Limits signatureLimits{
        kMaxFeedSignatureBytes,
        std::nullopt,
        config.limits.connectTimeout,
        config.limits.transferTimeout,
        UpdateError::feedSignatureInvalid,
        UpdateError(
            UpdateError::feedSignatureInvalid,
            QStringLiteral("The update feed's signature is missing: the server has no signature file for it."))};
    std::function<bool(QByteArray)> signatureSink = [signature](QByteArray chunk) {
        signature->append(chunk);
        return true;
    };
    QCoro::Task<void> loadingSignature =
        UpdateTransfer::fetch(network, UpdateTransfer::makeRequest(UpdateFeedFormat::signatureURL(config.feedURL)),
                              signatureLimits, std::move(signatureSink));
    co_await std::move(loadingSignature);

    // Must stay ahead of parse(): it throws when the signature does not check, so the XML reader
    // sees just bytes that were signed with the configured key.
    UpdateFeedFormat::verifySignature(*bytes, *signature, config.publicKey);
    UpdateFeed feed = UpdateFeedFormat::parse(*bytes, config.feedURL);
    co_return feed;
}

// The version the signed archive records (the "#version" line of its layout
// file) must be the one the feed offered it as, and newer than the installed
// build: the feed's word alone never makes a release newer. Throws
// UpdateError(versionMismatch).
void checkReleaseVersion(const QString &tree, const QString &layoutFile, const QString &offered,
                         const QString &installedBuild)
{
    const QString recorded = InstallRoot::readLayoutVersion(QDir(tree).filePath(layoutFile));
    if (recorded.isEmpty())
        throw UpdateError(UpdateError::versionMismatch,
                          QStringLiteral("The update records no version of its own in ") + layoutFile
                              + QLatin1Char('.'));
    // Compared as numbers, so a recorded 2.1.0 matches an offered 2.1.
    if (UpdateFeedFormat::compareVersions(recorded, offered) != 0)
        throw UpdateError(UpdateError::versionMismatch,
                          QStringLiteral("The update is version ") + recorded
                              + QStringLiteral(", but the feed offers it as ") + offered + QLatin1Char('.'));
    // Equality counts as a refusal as well: over an installed 2.1 both 2.0 and 2.1.0 are turned
    // down, which stops a downgrade or a pointless reinstall.
    if (UpdateFeedFormat::compareVersions(recorded, installedBuild) <= 0)
        throw UpdateError(UpdateError::versionMismatch,
                          QStringLiteral("The update's version ") + recorded
                              + QStringLiteral(" is not newer than the installed ") + installedBuild
                              + QLatin1Char('.'));
}

// Downloads the archive into a new file at `archivePath` and checks its
// signature before anything reads it; returns it mapped. Throws UpdateError.
QCoro::Task<std::shared_ptr<const ArchiveStaging::MappedArchive>> downloadVerified(QNetworkAccessManager *network,
                                                                                   QNetworkRequest request,
                                                                                   UpdateItem item, QString archivePath,
                                                                                   UpdaterConfiguration config)
{
    auto file = std::make_shared<QFile>(archivePath);
    if (!file->open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw UpdateError(UpdateError::downloadFailed,
                          QStringLiteral("The update cannot be saved: ") + file->errorString());
    UpdateTransfer::Limits limits{config.limits.maxArchiveBytes, item.archiveLength,
                                  config.limits.connectTimeout,  config.limits.transferTimeout,
                                  UpdateError::downloadFailed,   std::nullopt};
    std::function<bool(QByteArray)> sink = [file](QByteArray chunk) { return file->write(chunk) == chunk.size(); };
    QCoro::Task<void> downloading = UpdateTransfer::fetch(network, request, limits, std::move(sink));
    co_await std::move(downloading);
    // Writes are buffered, so the last ones can fail just here. The flush and the close must
    // precede the mapping below, which opens the path anew and could otherwise see a shorter file.
    if (!file->flush())
        throw UpdateError(UpdateError::downloadFailed,
                          QStringLiteral("The update cannot be saved: ") + file->errorString());
    file->close();

    // Maps and checks the file away from the calling thread. The mapping that passed the check is
    // the one handed on to unpack(), so the path is not opened again between the check and the
    // extraction.
    auto verify = [archivePath, signature = item.signature, key = config.publicKey] {
        auto archive = std::make_shared<const ArchiveStaging::MappedArchive>(archivePath);
        ArchiveStaging::verifySignature(*archive, signature, key);
        return archive;
    };
    std::shared_ptr<const ArchiveStaging::MappedArchive> archive = co_await runInBackground(std::move(verify));
    co_return archive;
}

// Unpacks a verified archive into the new folder `tree`, removes the
// archive's file and checks the version the archive records. Throws
// UpdateError.
QCoro::Task<ArchiveStaging::StagedManifest> unpack(std::shared_ptr<const ArchiveStaging::MappedArchive> archive,
                                                   QString archivePath, QString tree, UpdateItem item,
                                                   UpdaterConfiguration config)
{
    auto work = [archive = std::move(archive), archivePath, tree, item, config]() mutable {
        if (!QDir().mkdir(tree, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
            throw UpdateError(UpdateError::extractionFailed, QStringLiteral("The update folder cannot be made."));
        ArchiveStaging::StagedManifest manifest =
            ArchiveStaging::extract(*archive, tree, config.limits.maxExtractedBytes, config.limits.maxArchiveEntries);
        // Gives up the mapping before the file is removed, since some platforms do not delete a
        // file that is still mapped.
        archive.reset();
        QFile::remove(archivePath);
        // Comes after extraction because the layout file lies inside the tree. When it throws, the
        // tree is left in place and runCheck removes it with the whole folder.
        checkReleaseVersion(tree, config.layoutFile, item.versionString, config.installedBuild);
        return manifest;
    };
    ArchiveStaging::StagedManifest manifest = co_await runInBackground(std::move(work));
    co_return manifest;
}

} // namespace

UpdaterDelegate::~UpdaterDelegate() = default;
bool UpdaterDelegate::mayCheckForUpdates(Updater &)
{
    return true;
}
void UpdaterDelegate::didFinishLoadingFeed(Updater &, const UpdateFeed &) {}
void UpdaterDelegate::didFindValidUpdate(Updater &, const UpdateItem &) {}
void UpdaterDelegate::didNotFindUpdate(Updater &, const UpdateError &) {}
void UpdaterDelegate::willDownloadUpdate(Updater &, const UpdateItem &, const QNetworkRequest &) {}
void UpdaterDelegate::didDownloadUpdate(Updater &, const UpdateItem &) {}
void UpdaterDelegate::failedToDownloadUpdate(Updater &, const UpdateItem &, const UpdateError &) {}
void UpdaterDelegate::willExtractUpdate(Updater &, const UpdateItem &) {}
void UpdaterDelegate::didExtractUpdate(Updater &, const UpdateItem &) {}
bool UpdaterDelegate::willInstallUpdateOnQuit(Updater &, const UpdateItem &, std::function<void()>)
{
    return true;
}
void UpdaterDelegate::didAbortUpdate(Updater &, const UpdateError &) {}
void UpdaterDelegate::didFindPackageManagedUpdate(Updater &, const UpdateItem &) {}

Updater::Updater(UpdaterConfiguration configuration, UpdaterDelegate *delegate, QObject *parent)
    : QObject(parent)
    , m_configuration(configuration.withDefaults())
    , m_delegate(delegate)
    , m_network(new QNetworkAccessManager(this))
{
    m_scheduler.setInterval(std::min(m_configuration.checkInterval, kLongestTick));
    connect(&m_scheduler, &QTimer::timeout, this, &Updater::scheduleTick);
    // Quitting is what installs a staged update, whether the user quits or installAndRelaunch()
    // asks for it. Without an application object at construction, installStagedUpdate() has to be
    // called directly.
    if (auto *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { installStagedUpdate(); });
}

Updater::~Updater()
{
    // From here on the coroutines of this updater see it gone...
    m_lifetime.reset();
    // ...and every transfer that waits ends now, so that its check runs to
    // its end (removing what it downloaded, reporting nothing) instead of
    // staying suspended for good.
    const auto replies = m_network->findChildren<QNetworkReply *>();
    for (QNetworkReply *reply : replies) {
        if (QPointer<QNetworkReply> guard(reply); guard && guard->isRunning())
            guard->abort();
    }
    if (m_staged)
        discardStaged();
}

void Updater::setDelegate(UpdaterDelegate *delegate)
{
    m_delegate = delegate;
}

UpdaterDelegate &Updater::delegate()
{
    return m_delegate ? *m_delegate : defaultDelegate();
}

// Later calls do nothing. The first tick is queued, so start() returns before any check begins or
// the delegate hears of one.
void Updater::start()
{
    if (m_started)
        return;
    m_started = true;
    m_scheduler.start();
    QTimer::singleShot(0, this, &Updater::scheduleTick);
}

// Switching on asks for a tick at once instead of waiting for the scheduler, up to an hour away;
// the tick still starts a check only when one is due. Switching off does not stop a running check.
void Updater::setAutomaticallyChecksForUpdates(bool on)
{
    m_automaticChecks = on;
    if (on && m_started)
        QTimer::singleShot(0, this, &Updater::scheduleTick);
}

void Updater::setAutomaticallyDownloadsUpdates(bool on)
{
    m_automaticDownloads = on;
}

// Due by the wall clock rather than by a day-long timer, so that a machine
// that slept through the due time checks when it wakes.
void Updater::scheduleTick()
{
    if (!m_started || !m_automaticChecks || m_checking)
        return;
    // Without a valid last check one is due now. With one at 10:00 and an interval of 24 h, a tick
    // at 09:30 the next day returns and one at 10:30 goes ahead.
    if (m_lastCheck.isValid() && m_configuration.clock() < m_lastCheck.addMSecs(m_configuration.checkInterval.count()))
        return;
    checkForUpdatesInBackground();
}

void Updater::checkForUpdatesInBackground()
{
    fireAndForget(checkForUpdates(), QStringLiteral("Updater.checkForUpdates"));
}

// Lets one check run at a time: a call made during a check finishes at once, without waiting for
// that check or reporting anything.
QCoro::Task<void> Updater::checkForUpdates()
{
    if (m_checking)
        co_return;
    m_checking = true;
    const LifetimeToken::Watch self = m_lifetime->watch();
    QCoro::Task<void> check = runCheck();
    co_await std::move(check);
    if (self)
        m_checking = false;
}

std::optional<UpdateItem> Updater::stagedUpdate() const
{
    if (!m_staged)
        return std::nullopt;
    return m_staged->item;
}

// Just tells the delegate; it neither stops the coroutine nor removes files, so a caller has to
// clean up and return by itself.
void Updater::abort(const UpdateError &error)
{
    delegate().didAbortUpdate(*this, error);
}

void Updater::discardStaged()
{
    if (!m_staged)
        return;
    // Copied before the reset, which destroys the struct. m_staged is cleared first, so it never
    // names a folder that is already partly removed.
    const QString folder = m_staged->folder;
    m_staged.reset();
    if (!ArchiveStaging::removeTree(folder))
        logLine(QStringLiteral("Could not remove the staged update at ") + folder, LogSeverity::warn);
}

// Outcomes go to the delegate, not to the caller. Locals such as config and folder carry what a
// step needs across a wait, because after a co_await the members may be used only if self still
// holds.
QCoro::Task<void> Updater::runCheck()
{
    const LifetimeToken::Watch self = m_lifetime->watch();
    // Set before anything can fail or be refused, so a failed check or a veto from the delegate
    // also waits a full interval before the scheduler tries again.
    m_lastCheck = m_configuration.clock();
    if (!delegate().mayCheckForUpdates(*this))
        co_return;

    // An intact staged update is announced again and ends the check without loading the feed. If
    // it was found changed, it has been discarded and a fresh check follows.
    if (m_staged) {
        QCoro::Task<bool> reporting = reportStagedUpdate();
        const bool reported = co_await std::move(reporting);
        if (!self || reported)
            co_return;
    }

    const UpdaterConfiguration config = m_configuration;
    // Both are preconditions of later steps: verifySignature() needs a 32-byte key, and
    // compareVersions() needs versions that parse. They are tested before any request is made.
    if (config.publicKey.size() != 32 || !UpdateFeedFormat::parseVersion(config.installedBuild)) {
        abort(UpdateError(UpdateError::notConfigured,
                          QStringLiteral("This build has no key or version to check updates with.")));
        co_return;
    }
    if (!UpdateSettings::isAllowedTransportURL(config.feedURL)) {
        abort(UpdateError(UpdateError::insecureURL,
                          QStringLiteral("The update feed must be served over https: ") + config.feedURL.toString()));
        co_return;
    }

    UpdateFeed feed;
    std::optional<UpdateError> failure;
    try {
        QCoro::Task<UpdateFeed> loading = loadFeed(m_network, config);
        feed = co_await std::move(loading);
    } catch (const UpdateError &error) {
        failure = error;
    }
    // Tested before the failure is reported, which is why the catch above just stores the error:
    // abort() needs a living updater.
    if (!self)
        co_return;
    if (failure) {
        abort(*failure);
        co_return;
    }
    delegate().didFinishLoadingFeed(*this, feed);

    const std::optional<UpdateItem> found =
        UpdateFeedFormat::newestApplicable(feed, config.installedBuild, config.systemVersion);
    if (!found) {
        const UpdateError none = UpdateError::noUpdate();
        delegate().didNotFindUpdate(*this, none);
        abort(none);
        co_return;
    }
    const UpdateItem item = *found;
    // The archive's address comes from the feed and may name another host or scheme than feedURL,
    // so it gets its own test; fetch() tests just the redirects.
    if (!UpdateSettings::isAllowedTransportURL(item.archiveURL)) {
        abort(UpdateError(UpdateError::insecureURL,
                          QStringLiteral("The update must be downloaded over https: ") + item.archiveURL.toString()));
        co_return;
    }

    // Only a tree that is wholly ours and ours to write is replaced; leftovers
    // of an earlier run go first (no check of this process has a folder now).
    auto probe = [config] {
        InstallRoot::Installability result =
            InstallRoot::check(config.installRoot, config.runningExecutable, config.layoutFile, config.canWrite);
        if (result.installable)
            InstallRoot::removeLeftovers(result.canonicalRoot);
        return result;
    };
    const InstallRoot::Installability installability = co_await runInBackground(std::move(probe));
    if (!self)
        co_return;
    if (!installability.installable) {
        logLine(QStringLiteral("Version ") + item.displayVersionString
                    + QStringLiteral(" is left to the package manager: ") + installability.reason,
                LogSeverity::info);
        delegate().didFindPackageManagedUpdate(*this, item);
        co_return;
    }

    delegate().didFindValidUpdate(*this, item);
    if (!m_automaticDownloads)
        co_return;

    // Refuses on the feed's own figure, before a folder is made or a byte requested.
    if (item.archiveLength > config.limits.maxArchiveBytes) {
        const UpdateError tooLarge(UpdateError::downloadTooLarge, QStringLiteral("The update is larger than allowed."));
        delegate().failedToDownloadUpdate(*this, item, tooLarge);
        abort(tooLarge);
        co_return;
    }

    // The download, into a private folder beside the install root.
    QString folder;
    try {
        folder = InstallRoot::createStagingFolder(installability.canonicalRoot);
    } catch (const UpdateError &error) {
        delegate().failedToDownloadUpdate(*this, item, error);
        abort(error);
        co_return;
    }
    const QString archivePath = QDir(folder).filePath(QStringLiteral("download.zip"));
    const QString tree = QDir(folder).filePath(QStringLiteral("tree"));
    const QNetworkRequest request = UpdateTransfer::makeRequest(item.archiveURL);
    delegate().willDownloadUpdate(*this, item, request);
    std::shared_ptr<const ArchiveStaging::MappedArchive> archive;
    try {
        QCoro::Task<std::shared_ptr<const ArchiveStaging::MappedArchive>> downloading =
            downloadVerified(m_network, request, item, archivePath, config);
        archive = co_await std::move(downloading);
    } catch (const UpdateError &error) {
        failure = error;
    }
    // The folder goes even if the updater is gone, since its path is a local. With self still
    // true, the branch was entered because failure is set, which makes reading it below valid.
    if (!self || failure) {
        ArchiveStaging::removeTree(folder);
        if (self) {
            delegate().failedToDownloadUpdate(*this, item, *failure);
            abort(*failure);
        }
        co_return;
    }
    delegate().didDownloadUpdate(*this, item);

    delegate().willExtractUpdate(*this, item);
    ArchiveStaging::StagedManifest manifest;
    try {
        QCoro::Task<ArchiveStaging::StagedManifest> unpacking =
            unpack(std::move(archive), archivePath, tree, item, config);
        manifest = co_await std::move(unpacking);
    } catch (const UpdateError &error) {
        failure = error;
    }
    if (!self || failure) {
        ArchiveStaging::removeTree(folder);
        if (self)
            abort(*failure);
        co_return;
    }
    // Set before the delegate hears of it, so stagedUpdate() and the install callback already work
    // inside didExtractUpdate and willInstallUpdateOnQuit.
    m_staged = Staged{item, folder, tree, installability.canonicalRoot, std::move(manifest)};
    logLine(QStringLiteral("Version ") + item.displayVersionString + QStringLiteral(" is staged for installation"),
            LogSeverity::info);
    delegate().didExtractUpdate(*this, item);
    offerInstall(item);
}

// Rescans the staged tree against the manifest taken at extraction and, when they match, repeats
// the delegate calls of a finished download. True ends the caller's check; false, with the updater
// still alive, sends it on to the feed. Needs m_staged to be set on entry.
QCoro::Task<bool> Updater::reportStagedUpdate()
{
    const LifetimeToken::Watch self = m_lifetime->watch();
    const Staged staged = *m_staged;
    auto check = [tree = staged.tree, manifest = staged.manifest] { return ArchiveStaging::scan(tree) == manifest; };
    const bool intact = co_await runInBackground(std::move(check));
    // During the scan the application may have quit and used up m_staged, or another update may
    // have taken its place; the folder's path tells whether it is still the same one.
    if (!self || !m_staged || m_staged->folder != staged.folder)
        co_return false;
    if (!intact) {
        logLine(QStringLiteral("The staged update changed after it was extracted; it is removed"), LogSeverity::warn);
        discardStaged();
        co_return false;
    }
    const UpdateItem item = staged.item;
    delegate().didFindValidUpdate(*this, item);
    delegate().didDownloadUpdate(*this, item);
    delegate().didExtractUpdate(*this, item);
    offerInstall(item);
    co_return true;
}

void Updater::offerInstall(const UpdateItem &item)
{
    QPointer<Updater> self(this);
    // The delegate may keep this callback for as long as it likes; the guarded pointer turns a
    // call after the updater's end into a no-op.
    std::function<void()> installNow = [self] {
        if (self)
            self->installAndRelaunch();
    };
    delegate().willInstallUpdateOnQuit(*this, item, std::move(installNow));
}

// Does not swap anything itself. It starts the relauncher and quits; the swap happens in
// installStagedUpdate() on aboutToQuit, so it depends on quit() really ending the application's
// event loop.
void Updater::installAndRelaunch()
{
    if (!m_staged) {
        logLine(QStringLiteral("Asked to install, but no update is staged"), LogSeverity::warn);
        return;
    }
    // For process id 4242 the list is --wait-pid, 4242, -- and the executable's path. They are
    // passed as separate arguments, so a path with spaces needs no quoting.
    const QStringList arguments{QStringLiteral("--wait-pid"), QString::number(QCoreApplication::applicationPid()),
                                QStringLiteral("--"), m_configuration.runningExecutable};
    if (!QProcess::startDetached(m_configuration.relauncherProgram, arguments)) {
        // Staying open beats quitting without coming back: the update still
        // installs at the next quit.
        logLine(QStringLiteral("The relauncher could not be started: ") + m_configuration.relauncherProgram,
                LogSeverity::error);
        return;
    }
    logLine(QStringLiteral("Relauncher started; quitting to install the update"), LogSeverity::info);
    m_configuration.quit();
}

// Swaps the staged tree in and returns whether that worked. It runs straight through without
// co_await, since on aboutToQuit the event loop will not come back to resume a coroutine.
bool Updater::installStagedUpdate()
{
    if (!m_staged)
        return false;
    const Staged staged = *m_staged;
    // Cleared up front, so each staged update gets one attempt and a second call, or the
    // destructor, finds nothing to do.
    m_staged.reset();
    try {
        // Hours may lie between staging and quitting, so both the contents and the version are
        // checked again right before the swap; a mismatch in either throws before the installed
        // tree is touched.
        if (ArchiveStaging::scan(staged.tree) != staged.manifest)
            throw UpdateError(UpdateError::stagedTreeChanged,
                              QStringLiteral("The staged update changed after it was extracted."));
        checkReleaseVersion(staged.tree, m_configuration.layoutFile, staged.item.versionString,
                            m_configuration.installedBuild);
        InstallRoot::swap(staged.tree, staged.canonicalRoot);
    } catch (const UpdateError &error) {
        ArchiveStaging::removeTree(staged.folder);
        logLine(QStringLiteral("Version ") + staged.item.displayVersionString + QStringLiteral(" was not installed: ")
                    + error.errorDescription(),
                LogSeverity::error);
        abort(error);
        return false;
    }
    // The old tree is where the staged one was.
    if (!ArchiveStaging::removeTree(staged.folder))
        logLine(QStringLiteral("Could not remove the replaced tree at ") + staged.folder, LogSeverity::warn);
    // Reached even when the replaced tree could not be removed: the new version is in place by
    // then, so the leftover costs disk space and a warning, not the result.
    logLine(QStringLiteral("Installed version ") + staged.item.displayVersionString, LogSeverity::info);
    return true;
}
