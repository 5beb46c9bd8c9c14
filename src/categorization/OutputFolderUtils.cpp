#include "categorization/OutputFolderUtils.h"

#include "categorization/DirectoryListing.h"
#include "categorization/TextUnits.h"
#include "foundation/Async.h"
#include "foundation/LogActor.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

namespace {

using DirectoryListing::EntryType;

struct FolderEntry
{
    QString path;
    QString descriptionFile; // name of the description file, or empty
};

bool isDescriptionFileName(const QString &name)
{
    static const QString wanted = QString::fromLatin1(OutputFolderUtils::kDescriptionFileName);
    // Lower-casing never shortens a name, so longer names cannot match.
    return name.size() <= wanted.size() && name.toLower() == wanted;
}

// One listing per folder gives both its subfolders and its description file.
void collect(const QString &path, QList<FolderEntry> &out)
{
    out.append(FolderEntry{path, QString()});
    const qsizetype self = out.size() - 1;
    QStringList subfolders;
    DirectoryListing::forEachEntry(path, [&](const QString &name, EntryType type) {
        if (DirectoryListing::isHiddenName(name))
            return;
        if (type == EntryType::directory)
            subfolders.append(name);
        if (out[self].descriptionFile.isEmpty() && isDescriptionFileName(name))
            out[self].descriptionFile = name;
    });
    for (const QString &name : subfolders)
        collect(DirectoryListing::childPath(path, name), out);
}

QString descriptionFrom(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return QString();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(bytes);
    if (decoder.hasError())
        return QString();
    if (TextUnits::graphemeCount(text) > OutputFolderUtils::kMaxDescriptionLength) {
        globalLog().logMessage(QStringLiteral("The folder description \"") + file
                                   + QStringLiteral("\" is too long, truncating to ")
                                   + QString::number(OutputFolderUtils::kMaxDescriptionLength)
                                   + QStringLiteral(" characters."),
                               LogSeverity::warn);
        return TextUnits::leftGraphemes(text, OutputFolderUtils::kMaxDescriptionLength);
    }
    return text;
}

QString descriptionOf(const QString &folder)
{
    QString file;
    DirectoryListing::forEachEntry(folder, [&](const QString &name, EntryType) {
        if (file.isEmpty() && !DirectoryListing::isHiddenName(name) && isDescriptionFileName(name))
            file = name;
    });
    return file.isEmpty() ? QString() : descriptionFrom(DirectoryListing::childPath(folder, file));
}

QString normalizedRoot(const QUrl &root)
{
    const QString path = root.toLocalFile();
    return path.isEmpty() ? path : QDir::cleanPath(path);
}

QList<FolderInfo> scanNow(const QUrl &root)
{
    const QString rootPath = normalizedRoot(root);
    QList<FolderInfo> infos;
    if (rootPath.isEmpty())
        return infos;
    QList<FolderEntry> entries;
    collect(rootPath, entries);
    const QString prefix = DirectoryListing::childPath(rootPath, QString());
    for (const FolderEntry &entry : entries) {
        if (entry.path == rootPath || !entry.path.startsWith(prefix))
            continue;
        const QString description = entry.descriptionFile.isEmpty()
            ? QString()
            : descriptionFrom(DirectoryListing::childPath(entry.path, entry.descriptionFile));
        infos.append(FolderInfo{entry.path.mid(prefix.size()), description});
    }
    return infos;
}

} // namespace

QCoro::Task<QList<FolderInfo>> OutputFolderUtils::scanFolderInfos(QUrl root) const
{
    auto work = [root]() {
        try {
            return scanNow(root);
        } catch (...) {
            return QList<FolderInfo>();
        }
    };
    co_return co_await runInBackground(std::move(work));
}

QList<QUrl> OutputFolderUtils::collectFolderURLs(const QUrl &folder, const QUrl &root)
{
    Q_UNUSED(root);
    QList<FolderEntry> entries;
    collect(folder.toLocalFile(), entries);
    QList<QUrl> urls;
    urls.reserve(entries.size());
    urls.append(folder);
    for (qsizetype i = 1; i < entries.size(); ++i)
        urls.append(QUrl::fromLocalFile(entries[i].path));
    return urls;
}

QCoro::Task<QString> OutputFolderUtils::readFolderDescription(QUrl folder)
{
    auto work = [path = folder.toLocalFile()]() { return descriptionOf(path); };
    co_return co_await runInBackground(std::move(work));
}

QList<QUrl> listSubfolders(const QUrl &folder)
{
    const QString path = folder.toLocalFile();
    QList<QUrl> urls;
    DirectoryListing::forEachEntry(path, [&](const QString &name, EntryType type) {
        if (type == EntryType::directory && !DirectoryListing::isHiddenName(name))
            urls.append(QUrl::fromLocalFile(DirectoryListing::childPath(path, name)));
    });
    return urls;
}
