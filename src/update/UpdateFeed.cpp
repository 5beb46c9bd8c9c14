/*
 * Turns an XML update feed into a list of releases, checks the feed's detached signature and picks
 * the release to offer. parse() hands its reader to readRelease() for each release, and a single
 * malformed release rejects the whole feed. parse() looks at no signature, so verifySignature()
 * has to be called separately on the same raw bytes. Versions are validated while parsing, which
 * lets newestApplicable() compare them without handling bad ones.
 */
#include "update/UpdateFeed.h"

#include "update/Ed25519.h"
#include "update/UpdateError.h"

#include <QXmlStreamReader>

namespace UpdateFeedFormat {

namespace {

constexpr qsizetype kSignatureBytes = 64;

[[noreturn]] void malformed(const QString &why)
{
    throw UpdateError(UpdateError::malformedFeed, QStringLiteral("The update feed is malformed: ") + why);
}

UpdateItem readRelease(QXmlStreamReader &xml, const QUrl &feedURL)
{
    UpdateItem item;
    bool hasArchive = false;
    // Each branch has to consume its element up to the end tag, by readElementText() or
    // skipCurrentElement(); otherwise the next call would descend into that element's children.
    while (xml.readNextStartElement()) {
        const auto name = xml.name();
        if (name == QLatin1String("version")) {
            item.versionString = xml.readElementText().trimmed();
        } else if (name == QLatin1String("shortVersion")) {
            item.displayVersionString = xml.readElementText().trimmed();
        } else if (name == QLatin1String("minimumSystemVersion")) {
            item.minimumSystemVersion = xml.readElementText().trimmed();
        } else if (name == QLatin1String("archive")) {
            const auto attributes = xml.attributes();
            const QString url = attributes.value(QLatin1String("url")).toString().trimmed();
            const QString length = attributes.value(QLatin1String("length")).toString().trimmed();
            const QString signature = attributes.value(QLatin1String("signature")).toString().trimmed();
            const QUrl relative(url, QUrl::StrictMode);
            if (url.isEmpty() || !relative.isValid())
                malformed(QStringLiteral("an archive has no valid url"));
            // A relative url is resolved against the feed: "q.zip" in a feed at
            // "/updates/feed.xml" becomes "/updates/q.zip". An absolute one is taken as it stands,
            // host and scheme included.
            item.archiveURL = feedURL.resolved(relative);
            bool ok = false;
            item.archiveLength = length.toLongLong(&ok);
            // A missing attribute reads as an empty string, so it fails here just like text that
            // is no number or one too large for 64 bits.
            if (!ok || item.archiveLength <= 0)
                malformed(QStringLiteral("an archive has no positive length"));
            // Without the abort option, characters outside the Base64 alphabet would be skipped
            // silently.
            auto decoded =
                QByteArray::fromBase64Encoding(signature.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded || decoded.decoded.size() != kSignatureBytes)
                malformed(QStringLiteral("an archive has no Ed25519 signature"));
            item.signature = decoded.decoded;
            hasArchive = true;
            xml.skipCurrentElement();
        } else {
            xml.skipCurrentElement();
        }
    }
    // A reader error ends the loop early with a half-filled item. Returning it lets parse() report
    // the XML error instead of a misleading missing field; parse() then throws, so the item goes
    // no further.
    if (xml.hasError())
        return item;
    if (item.versionString.isEmpty() || !parseVersion(item.versionString))
        malformed(QStringLiteral("a release has no version made of dotted numbers"));
    if (item.minimumSystemVersion && !parseVersion(*item.minimumSystemVersion))
        malformed(QStringLiteral("a minimum system version is not made of dotted numbers"));
    if (!hasArchive)
        malformed(QStringLiteral("a release has no archive"));
    if (item.displayVersionString.isEmpty())
        item.displayVersionString = item.versionString;
    return item;
}

} // namespace

UpdateFeed parse(const QByteArray &bytes, const QUrl &feedURL)
{
    UpdateFeed feed;
    QXmlStreamReader xml(bytes);
    bool sawRoot = false;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        // A document type declaration could declare entities; our feed has none.
        if (token == QXmlStreamReader::DTD)
            malformed(QStringLiteral("it declares a document type"));
        if (token != QXmlStreamReader::StartElement)
            continue;
        // The inner loop reads up to the end of <feed>, so a start element met here is at the top
        // level and must be the one root.
        if (sawRoot || xml.name() != QLatin1String("feed"))
            malformed(QStringLiteral("the root element is not <feed>"));
        sawRoot = true;
        while (xml.readNextStartElement()) {
            if (xml.name() == QLatin1String("release"))
                feed.items.append(readRelease(xml, feedURL));
            else
                xml.skipCurrentElement();
        }
    }
    if (xml.hasError())
        malformed(xml.errorString());
    if (!sawRoot)
        malformed(QStringLiteral("there is no <feed> element"));
    return feed;
}

QUrl signatureURL(const QUrl &feedURL)
{
    QUrl url = feedURL;
    // Only the path changes, so a query stays behind it: "/feed.xml?c=1" gives
    // "/feed.xml.sig?c=1".
    url.setPath(feedURL.path() + QStringLiteral(".sig"));
    return url;
}

void verifySignature(const QByteArray &feed, const QByteArray &signatureText, const QByteArray &publicKey)
{
    // Trimmed first because a newline at the end of the signature file would otherwise abort the
    // decoding.
    const auto decoded =
        QByteArray::fromBase64Encoding(signatureText.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != kSignatureBytes)
        throw UpdateError(UpdateError::feedSignatureInvalid,
                          QStringLiteral("The update feed's signature file holds no Ed25519 signature."));
    Ed25519::requireValid(feed.constData(), size_t(feed.size()), decoded.decoded, publicKey,
                          UpdateError::feedSignatureInvalid,
                          QStringLiteral("The update feed is not signed with this application's key."));
}

std::optional<QList<quint64>> parseVersion(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    QList<quint64> parts;
    for (const QString &part : text.split(QLatin1Char('.'))) {
        // Eighteen digits stay below 10^18 and fit in quint64, so the conversion cannot overflow.
        // Empty parts rule out "1..2" and "1.".
        if (part.isEmpty() || part.size() > 18)
            return std::nullopt;
        for (QChar c : part) {
            // Compared with ASCII digits because QChar::isDigit() also accepts those of other
            // scripts.
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
        }
        parts.append(part.toULongLong());
    }
    return parts;
}

int compareVersions(const QString &a, const QString &b)
{
    // Text that is not a version becomes an empty list and so compares like "0".
    const QList<quint64> left = parseVersion(a).value_or(QList<quint64>{});
    const QList<quint64> right = parseVersion(b).value_or(QList<quint64>{});
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        // Missing parts count as 0, so "2.0" equals "2.0.0"; parts compare as numbers, so "1.10"
        // is newer than "1.9".
        const quint64 l = i < left.size() ? left[i] : 0;
        const quint64 r = i < right.size() ? right[i] : 0;
        if (l != r)
            return l < r ? -1 : 1;
    }
    return 0;
}

std::optional<UpdateItem> newestApplicable(const UpdateFeed &feed, const QString &installedBuild,
                                           const QString &systemVersion)
{
    std::optional<UpdateItem> best;
    for (const UpdateItem &item : feed.items) {
        if (compareVersions(item.versionString, installedBuild) <= 0)
            continue;
        // An unreadable system version counts as 0, which rules out releases with a minimum above
        // that.
        if (item.minimumSystemVersion && compareVersions(systemVersion, *item.minimumSystemVersion) < 0)
            continue;
        // Between equal versions the one listed first in the feed stays.
        if (!best || compareVersions(item.versionString, best->versionString) > 0)
            best = item;
    }
    return best;
}

} // namespace UpdateFeedFormat
