#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

struct UpdateLimits
{
    qint64 maxFeedBytes = 1 << 20;
    qint64 maxArchiveBytes = qint64(512) << 20;
    // Everything the archive unpacks to, together.
    qint64 maxExtractedBytes = qint64(2) << 30;
    // Entries of the archive, and files, folders and links it makes.
    qint64 maxArchiveEntries = 50'000;
    // No byte for this long (while connecting or later) ends a transfer.
    std::chrono::milliseconds connectTimeout{30'000};
    // A whole transfer (feed or archive) takes at most this long.
    std::chrono::milliseconds transferTimeout{15 * 60'000};
};

// What the updater needs to know of this installation. Built by whoever owns
// the updater; tests inject every part.
struct UpdaterConfiguration
{
    QUrl feedURL;
    // The raw 32-byte Ed25519 public key releases are signed with.
    QByteArray publicKey;
    // The install prefix: the tree an update replaces as a whole.
    QString installRoot;
    // The running build's version (dotted numbers), compared with the feed's.
    QString installedBuild;
    // The program that is running (it must lie in the install root for the
    // updater to install) and that the relauncher starts again.
    QString runningExecutable;
    // Compared with a release's minimum system version.
    QString systemVersion;
    // quillmoor-relaunch.
    QString relauncherProgram;
    // The list of the application's own entries the install step writes,
    // relative to the install root.
    QString layoutFile = QStringLiteral("share/quillmoor/install-layout");
    UpdateLimits limits;
    std::chrono::milliseconds checkInterval{24 * 3600 * 1000};
    std::function<QDateTime()> clock;
    // Whether this user may write `path` (a folder); called on a worker
    // thread. The default asks the system; tests running as root inject their
    // own answer.
    std::function<bool(const QString &path)> canWrite;
    // Ends the application (the install handler's last step).
    std::function<void()> quit;

    // Defaults for the parts left empty: the running program and Qt version,
    // the system clock, access(2), QCoreApplication::quit.
    UpdaterConfiguration withDefaults() const;
};

namespace UpdateSettings {

inline constexpr const char *kFeedURLVariable = "QUILLMOOR_UPDATE_FEED_URL";

// https for any host; plain http only for a loopback host (localhost,
// 127.0.0.0/8, ::1). Anything else (or no host) is refused.
bool isAllowedTransportURL(const QUrl &url);

// The feed URL of this build (the CMake setting QUILLMOOR_UPDATE_FEED_URL),
// replaced by the environment variable of that name when it holds an allowed
// URL; an override that is not allowed is ignored and `warning` says why.
QUrl resolveFeedURL(const QString &overrideText, const QString &buildValue, QString *warning = nullptr);
QUrl feedURL();
// The build's public key (QUILLMOOR_UPDATE_PUBLIC_KEY, base64 of the raw key);
// empty when the build has none or it is not 32 bytes. Never read from the
// environment: whoever can set a variable must not choose what is trusted.
QByteArray publicKey();

} // namespace UpdateSettings
