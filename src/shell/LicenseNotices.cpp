/*
 * Locates the bundled notices file and decodes it, giving the failure sentence when opening,
 * reading or decoding fails.
 */
#include "shell/LicenseNotices.h"

#include "foundation/AppInfo.h"

#include <QFile>
#include <QStringDecoder>

namespace LicenseNotices {

QString filePath()
{
    return AppInfo::resourcesDir() + QLatin1Char('/') + QLatin1String(kFileName);
}

QString load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString::fromLatin1(kLoadFailure);
    const QByteArray bytes = file.readAll();
    // readAll() has no error result of its own; this check tells a failed read from an empty file.
    if (file.error() != QFileDevice::NoError)
        return QString::fromLatin1(kLoadFailure);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return QString::fromLatin1(kLoadFailure);
    return text;
}

} // namespace LicenseNotices
