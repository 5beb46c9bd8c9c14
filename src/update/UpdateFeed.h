#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// One release the feed offers.
struct UpdateItem
{
    // The version shown to people ("2.1"); the feed's <shortVersion>, or the
    // version itself when the feed names none.
    QString displayVersionString;
    // The build version (dotted numbers) compared with the installed build.
    QString versionString;
    // The oldest Qt version the release runs on, when it names one.
    std::optional<QString> minimumSystemVersion;
    QUrl archiveURL;
    qint64 archiveLength = 0;
    // Raw Ed25519 signature (64 bytes) of the whole archive.
    QByteArray signature;

    bool operator==(const UpdateItem &) const = default;
};

struct UpdateFeed
{
    QList<UpdateItem> items;
};

namespace UpdateFeedFormat {

// Reads a feed:
//   <feed><release><version/><shortVersion/><minimumSystemVersion/>
//         <archive url="" length="" signature=""/></release>…</feed>
// Unknown elements are skipped; a document type declaration, a release without
// a version or archive, a version that is not dotted numbers, an archive
// without a positive length or a 64-byte base64 signature make the feed
// malformed (UpdateError::malformedFeed). Archive URLs are resolved against
// `feedURL`.
UpdateFeed parse(const QByteArray &xml, const QUrl &feedURL);

// The feed is signed as a whole: the Ed25519 signature of its exact bytes,
// base64-encoded, is served beside it at the feed's address with ".sig"
// appended to its path ("…/feed.xml.sig").
QUrl signatureURL(const QUrl &feedURL);
// Checks the feed's bytes against the text of its signature file (base64 of
// the raw 64-byte signature; surrounding white space ignored). Throws
// UpdateError(feedSignatureInvalid) when it does not check,
// UpdateError(notConfigured) for a key that is not a 32-byte Ed25519 key.
void verifySignature(const QByteArray &feed, const QByteArray &signatureText, const QByteArray &publicKey);

// Dotted decimal numbers ("1.10.2"); nothing for any other text.
std::optional<QList<quint64>> parseVersion(const QString &text);
// Numeric comparison, missing parts counting as 0 ("1.2" == "1.2.0"):
// negative, 0 or positive. Both must parse.
int compareVersions(const QString &a, const QString &b);

// The newest release above `installedBuild` whose minimum system version
// `systemVersion` meets; nothing when there is none.
std::optional<UpdateItem> newestApplicable(const UpdateFeed &feed, const QString &installedBuild,
                                           const QString &systemVersion);

} // namespace UpdateFeedFormat
