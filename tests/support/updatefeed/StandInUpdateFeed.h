#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

// A stand-in release feed served over real HTTP on 127.0.0.1 (a port the
// system picks). It serves "/feed.xml" listing its releases, "/feed.xml.sig"
// (the base64 Ed25519 signature of the feed's bytes) and
// "/archives/Quillmoor-<version>.zip" for each release, zip archives built
// with libzip from the releases' entries and signed with an Ed25519 key pair
// made for this object. A fault switch makes it misbehave in one way at a time.
class StandInUpdateFeed
{
public:
    struct Entry
    {
        enum class Kind { file, directory, symlink, characterDevice, fifo, socket };
        Kind kind = Kind::file;
        QString name;
        // A file's bytes, a link's target.
        QByteArray data;
        unsigned mode = 0644;

        static Entry file(QString name, QByteArray data, unsigned mode = 0644);
        static Entry directory(QString name, unsigned mode = 0755);
        static Entry symlink(QString name, QByteArray target);
        static Entry special(Kind kind, QString name);
    };

    struct Release
    {
        QString version;
        QString shortVersion;
        std::optional<QString> minimumSystemVersion;
        QList<Entry> entries;
    };

    enum class Fault {
        none,
        // The feed's archive signatures are of other bytes.
        badSignature,
        // The feed's own signature is of other bytes; the feed has none ("/feed.xml.sig" answers 404).
        badFeedSignature,
        unsignedFeed,
        // Every release is listed, and the feed signed, as version 9.9.9.
        relabelledRelease,
        // The feed trickles out a few bytes at a time.
        slowFeed,
        // The archive's announced length is sent only half; the connection drops.
        truncatedDownload,
        // The feed states a length one byte short of (or past) the archive's.
        bodyLongerThanLength,
        bodyShorterThanLength,
        // Every release is listed as version 0.1.
        downgrade,
        // Archives trickle out at about 5 KiB a second.
        slowServer,
        // Archives answer 404.
        missingArchive,
        // The feed's XML breaks off in the middle.
        malformedFeed,
        // Archives carry one more entry: "../escaped.txt"; absoluteEntryPath();
        // a link "bin/outside" to "../../outside"; a character device "dev/tty0".
        dotDotEntry,
        absolutePath,
        outwardLink,
        deviceEntry,
    };

    StandInUpdateFeed();
    ~StandInUpdateFeed();
    StandInUpdateFeed(const StandInUpdateFeed &) = delete;
    StandInUpdateFeed &operator=(const StandInUpdateFeed &) = delete;

    // Serves on a thread of its own; returns the port.
    int start();
    void stop();
    QString baseURL() const;
    QUrl feedURL() const;

    // The raw 32-byte public key, and the same in base64 (the build setting's form).
    QByteArray publicKey() const;
    QString publicKeyBase64() const;
    QByteArray sign(const QByteArray &bytes) const;

    void setReleases(const QList<Release> &releases);
    void setFault(Fault fault);
    // Serves these bytes as the feed instead of the one made from the releases.
    void setFeedBody(std::optional<QByteArray> body);
    // GET `path` answers with these bytes (for archives made elsewhere).
    void serveFile(const QString &path, const QByteArray &bytes);
    // GET `path` answers 302 to `location`.
    void setRedirect(const QString &path, const QString &location);
    // The absolute name the absolutePath fault adds (a path in the temporary folder).
    QString absoluteEntryPath() const;

    // The archive of a release as served (faults included).
    QByteArray archiveFor(const Release &release) const;
    QString archivePath(const Release &release) const;
    // The feed as served, and its signature file.
    QByteArray feedBody() const;
    QByteArray feedSignature() const;

    // Paths requested so far, in order.
    QStringList requestedPaths() const;
    int archiveRequestCount() const;
    void clearRequests();

    // A zip archive of these entries, in this order, with Unix modes and types.
    static QByteArray buildArchive(const QList<Entry> &entries);

private:
    struct State;
    std::unique_ptr<State> d;
};
