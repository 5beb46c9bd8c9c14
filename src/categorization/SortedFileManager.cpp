/*
 * Copies files into the sorted folder and creates text files there, finding a free name by adding
 * _1, _2 and so on. Work on that folder starts with resolveBookmark, which turns the bookmark into
 * a URL and opens one counted access; a ScopeRelease closes it. prepareCopy can stage a file's
 * bytes ahead, and copy then claims them. m_held and m_prepared keep weak references, so their
 * entries live only as long as someone holds them. Since co_await is not allowed in a catch block,
 * failures are often kept in an exception_ptr and handled after it.
 */
#include "categorization/SortedFileManager.h"

#include "categorization/DirectoryListing.h"
#include "categorization/FileManagerError.h"
#include "categorization/FileTags.h"
#include "categorization/FolderNames.h"
#include "categorization/TextUnits.h"
#include "foundation/Async.h"
#include "foundation/FileIOActor.h"
#include "foundation/LogActor.h"
#include "foundation/URLUtil.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <utility>

namespace {

void log(const QString &message, LogSeverity severity = LogSeverity::debug)
{
    globalLog().logMessage(message, severity);
}

void logError(const QString &message)
{
    globalLog().logMessage(message, LogSeverity::error);
}

// Releases one counted access to the sorted folder when the operation ends,
// however it ends.
struct ScopeRelease
{
    explicit ScopeRelease(QUrl scoped) : url(std::move(scoped)) {}
    // Not copyable: a copy would release the same counted access twice.
    ScopeRelease(const ScopeRelease &) = delete;
    ScopeRelease &operator=(const ScopeRelease &) = delete;
    ~ScopeRelease() { URLUtil::stopSecurityScope(url); }
    QUrl url;
};

// stat follows links, so a link to a missing file counts as missing; so does a path that cannot be
// examined.
bool fileExists(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0;
}

// Removes the folders a failed write made; what cannot be removed stays (the
// file-I/O actor logs why).
QCoro::Task<void> removeFoldersQuietly(FileIOActor &fileIO, FolderBelow folder, int count)
{
    // Runs while another failure is being handled; an exception from here would hide the one the
    // caller is about to report.
    try {
        co_await fileIO.removeEmptyFoldersBelow(folder, count);
    } catch (...) {}
}

// True when the work failed for want of room on the disk (or in the
// user's quota).
bool isNoSpaceError(std::exception_ptr error)
{
    // Rethrowing is how the type inside an exception_ptr can be looked at. Anything other than a
    // PlatformError counts as not a space problem.
    try {
        std::rethrow_exception(error);
    } catch (const PlatformError &e) {
        return e.isPosix(ENOSPC) || e.isPosix(EDQUOT);
    } catch (...) {
        return false;
    }
}

// Counter 0 is the plain name: "Clip" with "m4a" gives Clip.m4a, and counter 2 gives Clip_2.m4a.
QString candidateName(const QString &fileName, const QString &ext, int counter)
{
    if (counter == 0)
        return fileName + QLatin1Char('.') + ext;
    return fileName + QLatin1Char('_') + QString::number(counter) + QLatin1Char('.') + ext;
}

QString invalidFileNameText(const QString &fileName)
{
    return QStringLiteral("Invalid fileName: '") + fileName + QLatin1Char('\'');
}

QString invalidExtensionText(const QString &ext)
{
    return QStringLiteral("Invalid file extension: '") + ext + QLatin1Char('\'');
}

// Every visible folder below `root` (not following symbolic links), as names.
QStringList collectFolderNames(const QString &root)
{
    const QString prefix = DirectoryListing::childPath(root, QString());
    QStringList relativePaths;
    // A list of folders still to visit takes the place of recursion. It is emptied from the end,
    // so the order differs from that of the listing, which does not matter because folderNamesOf
    // puts the names in order.
    QStringList pending{root};
    while (!pending.isEmpty()) {
        const QString folder = pending.takeLast();
        DirectoryListing::forEachEntry(folder, [&](const QString &name, DirectoryListing::EntryType type) {
            if (DirectoryListing::isHiddenName(name))
                return;
            const QString path = DirectoryListing::childPath(folder, name);
            if (type == DirectoryListing::EntryType::unknown) {
                // lstat is called only to learn a reason for the log; when it succeeds there is no
                // errno to report and EIO stands in. The entry is neither listed nor entered.
                struct stat st;
                const int err = ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? EIO : errno;
                log(QStringLiteral("Failed to get resource values for ") + path + QStringLiteral(": ")
                        + PlatformError::fromErrno(err).errorDescription(),
                    LogSeverity::error);
                return;
            }
            if (type != DirectoryListing::EntryType::directory)
                return;
            pending.append(path);
            // The root's own prefix is removed once; the rest is the path below it.
            relativePaths.append(path.startsWith(prefix) ? path.mid(prefix.size()) : path);
        });
    }
    return folderNamesOf(relativePaths);
}

} // namespace

// Created on the first call and never destroyed, so code that still runs while the program's
// static objects are torn down can use it.
SortedFileManager &SortedFileManager::shared()
{
    static SortedFileManager *instance = new SortedFileManager();
    return *instance;
}

// Without a resolver, resolveBookmark leaves the resolving to the file-I/O actor.
SortedFileManager::SortedFileManager() : m_fileIO(globalFileIO()) {}

SortedFileManager::SortedFileManager(FileIOActor &fileIO, BookmarkResolver resolver)
    : m_fileIO(fileIO)
    , m_resolver(std::move(resolver))
{}

// Returns the resolution already shared for this bookmark, or starts an empty one. The map has
// only a weak reference; the returned hold keeps the resolution alive, and resolveBookmark fills
// in the URL on first use. Nothing is resolved here.
BookmarkResolutionHold SortedFileManager::holdResolution(const QByteArray &bookmark)
{
    std::shared_ptr<HeldResolution> held = m_held.value(bookmark).lock();
    if (!held) {
        held = std::make_shared<HeldResolution>();
        m_held.insert(bookmark, held);
    }
    // Forget the entries of holds released meanwhile.
    m_held.removeIf([](const auto &entry) { return entry.value().expired(); });
    return BookmarkResolutionHold(std::move(held));
}

// Gives the folder's URL with one counted access opened, which the caller must close, as
// ScopeRelease does. While a hold for the bookmark lives, a URL once resolved is reused; without
// one each call resolves anew. A refused access throws, and then the caller has nothing to close.
QCoro::Task<QUrl> SortedFileManager::resolveBookmark(QByteArray bookmark)
{
    log(QStringLiteral("SortedFileManager.resolveBookmark"));
    // The shared pointer is kept across the co_await, so the URL can be stored even if the last
    // hold is released meanwhile.
    const std::shared_ptr<HeldResolution> held = m_held.value(bookmark).lock();
    QUrl url;
    if (held && held->url) {
        url = *held->url;
    } else {
        auto resolving = m_resolver ? m_resolver(bookmark) : m_fileIO.resolveBookmark(bookmark);
        url = co_await std::move(resolving);
        if (held)
            held->url = url;
    }
    // Starting the access looks at the folder: on the worker pool.
    auto start = [url]() { return URLUtil::startSecurityScope(url); };
    const bool granted = co_await runInBackground(std::move(start));
    if (!granted) {
        const QString message =
            QStringLiteral("Failed to access security scoped resource for URL: ") + url.toLocalFile();
        logError(message);
        throw FileManagerError::bookmarkResolutionFailed(message);
    }
    log(QStringLiteral("Successfully resolved bookmark to: ") + url.toLocalFile());
    co_return url;
}

QCoro::Task<QDateTime> SortedFileManager::getFileCreateDate(QUrl url)
{
    const QString path = url.toLocalFile();
    std::optional<FileAttributes> attributes;
    std::exception_ptr failure;
    try {
        attributes = co_await m_fileIO.fileAttributes(url);
    } catch (...) {
        failure = std::current_exception();
    }
    // Past this check attributes has a value: it is unset only when the call threw.
    if (failure) {
        const QString message = QStringLiteral("Failed to read file attributes for ") + path + QStringLiteral(": ")
            + describeCurrentException(failure);
        logError(message);
        throw FileManagerError::fileAccessFailed(message);
    }
    log(QStringLiteral("Got creation date for file: ") + path);
    co_return attributes->creationOrModificationDate();
}

QCoro::Task<QString> SortedFileManager::copyFile(QUrl source, QByteArray bookmark, QStringList relativePath,
                                                 QString fileName, QString ext)
{
    // nullopt asks for no text file at all, unlike an empty transcript, which copy still passes on
    // to be written.
    const CopiedClip copied = co_await copy(source, bookmark, relativePath, fileName, ext, std::nullopt);
    const QString path = copied.copyPath;
    co_return path;
}

QCoro::Task<CopiedClip> SortedFileManager::copyFileWithTranscript(QUrl source, QByteArray bookmark,
                                                                  QStringList relativePath, QString fileName,
                                                                  QString ext, QString transcript)
{
    const CopiedClip copied = co_await copy(source, bookmark, relativePath, fileName, ext, transcript);
    co_return copied;
}

// Both public copy operations end here. Copies source under the first free name, with suffixes up
// to kSuffixBound, using staged bytes if a matching preparation exists, and throws if no copy was
// made. A transcript that could not be written does not throw: the copy stands and
// transcriptFailure carries the reason.
QCoro::Task<CopiedClip> SortedFileManager::copy(QUrl source, QByteArray bookmark, QStringList relativePath,
                                                QString fileName, QString ext, std::optional<QString> transcript)
{
    const QString sourcePath = source.toLocalFile();
    // Bytes a batch copied ahead for this copy (prepareCopy) are used in place
    // of a copy of its own.
    std::shared_ptr<PreparedCopy> prepared = claimPrepared(source, bookmark, relativePath, fileName, ext);
    auto examine = [sourcePath] { return fileExists(sourcePath); };
    QCoro::Task<bool> examining = runInBackground(std::move(examine));
    // The source is checked before the bookmark is resolved. A missing source fails even when
    // staged bytes are ready, so the staged copy and the folders made for it are removed first.
    if (!co_await std::move(examining)) {
        if (prepared) {
            QCoro::Task<void> discarding = m_fileIO.discardStagedCopy(prepared->staged);
            co_await discarding;
            const FolderBelow made{prepared->root, relativePath};
            if (prepared->createdFolders > 0) {
                QCoro::Task<void> removing = removeFoldersQuietly(m_fileIO, made, prepared->createdFolders);
                co_await removing;
            }
        }
        const QString message = QStringLiteral("Source file does not exist: ") + sourcePath;
        logError(message);
        throw FileManagerError::fileAccessFailed(message);
    }
    std::shared_ptr<StagedCopy> staged = prepared ? prepared->staged : nullptr;

    const QUrl folder = co_await resolveBookmark(bookmark);
    ScopeRelease release(folder);

    // These checks throw before this call makes any folder. A claimed preparation has already
    // passed the same ones with equal arguments.
    validateRelativePath(relativePath);
    if (!isValidNewName(fileName))
        throw FileManagerError::invalidPath(invalidFileNameText(fileName));
    if (!isValidFileExtension(ext))
        throw FileManagerError::invalidPath(invalidExtensionText(ext));

    // Every level below the sorted folder is entered without following a
    // link, and the copy is made in the folder reached that way.
    const FolderBelow target{folder.toLocalFile(), relativePath};
    // The number of folders made just now, so that a later failure removes these and leaves the
    // ones that were there before.
    int created = co_await m_fileIO.createFolderBelow(target);
    if (staged && prepared->root != target.root) { // the bookmark now names another folder
        QCoro::Task<void> discarding = m_fileIO.discardStagedCopy(std::exchange(staged, nullptr));
        co_await discarding;
    }
    // Folders the preparation made exist by now, so createFolderBelow did not make them again. If
    // the preparation made 2 and this call 0, a failure has 2 to remove.
    if (staged)
        created += prepared->createdFolders;

    int counter = 0;
    QString candidate = candidateName(fileName, ext, counter);
    log(QStringLiteral("copyFile: attempting to copy '") + source.fileName() + QStringLiteral("' to '")
        + target.pathOf(candidate) + QLatin1Char('\''));

    QString failureMessage;
    CopyWithTextOutcome written;
    // Each turn either leaves the loop (the copy was made, an error came up or the suffixes ran
    // out) or goes on to the next suffix. failureMessage stays empty only on success, and the code
    // after the loop relies on that.
    for (;;) {
        // A clip with a transcript needs both names free: they share a base.
        const QString textName = transcript ? candidateName(fileName, QStringLiteral("txt"), counter) : QString();
        std::exception_ptr failure;
        const QStringList names = transcript ? QStringList{candidate, textName} : QStringList{candidate};
        QString taken;
        try {
            // With Clip.m4a free but Clip.txt taken, the pair moves on to Clip_1.m4a and
            // Clip_1.txt. This test only saves futile attempts; the rename that does not replace
            // is what decides.
            for (const QString &name : names) {
                QCoro::Task<bool> testing = m_fileIO.nameTakenBelow(target, name);
                if (co_await testing) {
                    taken = name;
                    break;
                }
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure && !taken.isEmpty()) {
            log(QStringLiteral("copyFile: file exists at '") + taken + QStringLiteral("', trying suffix _")
                + QString::number(counter + 1));
        } else {
            if (!failure) {
                try {
                    // Copies into a hidden temporary sibling and renames it without
                    // replacing; an existing name fails with EEXIST.
                    if (transcript && staged) {
                        // After a lost race the same staged copy is offered again under the next
                        // name, instead of copying the source afresh.
                        QCoro::Task<CopyWithTextOutcome> committing =
                            m_fileIO.commitStagedCopyWithTextBelow(staged, target, candidate, textName, *transcript);
                        written = co_await committing;
                    } else if (transcript) {
                        QCoro::Task<CopyWithTextOutcome> copying =
                            m_fileIO.copyFileWithTextBelow(source, target, candidate, textName, *transcript);
                        written = co_await copying;
                    } else if (staged) {
                        QCoro::Task<void> committing = m_fileIO.commitStagedCopyBelow(staged, target, candidate);
                        co_await committing;
                    } else {
                        co_await m_fileIO.copyFileBelow(source, target, candidate);
                    }
                } catch (...) {
                    failure = std::current_exception();
                }
                if (!failure)
                    break;
            }
            // A failed name test arrives here too, not only a failed copy.
            if (!isFileExistsError(failure)) {
                failureMessage = QStringLiteral("Failed to copy '") + source.fileName() + QStringLiteral("' to '")
                    + candidate + QStringLiteral("': ") + describeCurrentException(failure);
                break;
            }
            // Another writer took the name between the test and the rename.
            log(QStringLiteral("copyFile: race condition detected at '") + candidate
                + QStringLiteral("', trying suffix _") + QString::number(counter + 1));
        }
        // The bound is checked after the attempt, so suffix kSuffixBound itself is still tried: a
        // bound of 3 would allow the plain name and _1 to _3.
        if (counter == kSuffixBound) {
            failureMessage = QStringLiteral("copyFile: exhausted ") + QString::number(kSuffixBound)
                + QStringLiteral(" suffix attempts for '") + fileName + QLatin1Char('.') + ext + QLatin1Char('\'');
            break;
        }
        ++counter;
        candidate = candidateName(fileName, ext, counter);
    }

    if (!failureMessage.isEmpty()) {
        // The staged file goes first: it was made below the target, and only empty folders can be
        // removed afterwards.
        if (staged) {
            QCoro::Task<void> discarding = m_fileIO.discardStagedCopy(std::exchange(staged, nullptr));
            co_await discarding;
        }
        // Folders made for this copy alone do not outlive it.
        if (created > 0)
            co_await removeFoldersQuietly(m_fileIO, target, created);
        logError(failureMessage);
        throw FileManagerError::fileCopyFailed(failureMessage);
    }

    if (counter > 0)
        log(QStringLiteral("copyFile: used suffix _") + QString::number(counter)
                + QStringLiteral(" due to existing files -> '") + candidate + QLatin1Char('\''),
            LogSeverity::info);
    else
        log(QStringLiteral("copyFile: successfully copied to '") + candidate + QLatin1Char('\''), LogSeverity::info);
    CopiedClip copied;
    copied.copyPath = target.pathOf(candidate);
    if (transcript) {
        if (written.textFailure.isEmpty()) {
            copied.transcriptName = written.textName;
            log(QStringLiteral("Successfully created text file ") + written.textName + QStringLiteral(" with ")
                    + QString::number(TextUnits::graphemeCount(*transcript)) + QStringLiteral(" characters"),
                LogSeverity::info);
        } else {
            // The copy is already in place and stays, so this failure is handed back instead of
            // thrown.
            logError(written.textFailure);
            copied.transcriptFailure =
                std::make_exception_ptr(FileManagerError::textFileCreationFailed(written.textFailure));
        }
    }
    co_return copied;
}

// Serves implementations without a combined operation: it copies first, then creates the text file
// separately. A failed copy throws; a failed text file is only recorded in transcriptFailure.
QCoro::Task<CopiedClip> SortedFileManagerProtocol::copyFileWithTranscript(QUrl source, QByteArray bookmark,
                                                                          QStringList relativePath, QString fileName,
                                                                          QString ext, QString transcript)
{
    CopiedClip copied;
    QCoro::Task<QString> copying = copyFile(source, bookmark, relativePath, fileName, ext);
    copied.copyPath = co_await copying;
    const QString name = QFileInfo(copied.copyPath).fileName();
    const QString suffix = QLatin1Char('.') + ext;
    // The copy may have received a suffix, and the transcript should share it: Clip_2.m4a with the
    // extension m4a gives the base Clip_2. If the name does not end in the extension, fileName is
    // used.
    const QString base = name.endsWith(suffix) && name.size() > suffix.size() ? name.chopped(suffix.size()) : fileName;
    try {
        QCoro::Task<QString> writing = createTextFile(bookmark, relativePath, base, QStringLiteral("txt"), transcript);
        copied.transcriptName = co_await writing;
    } catch (...) {
        copied.transcriptFailure = std::current_exception();
    }
    co_return copied;
}

// An empty hold means nothing was copied ahead, so this default leaves the whole work to the later
// copy.
QCoro::Task<PreparedCopyHold> SortedFileManagerProtocol::prepareCopy(QUrl source, QByteArray bookmark,
                                                                     QStringList relativePath, QString fileName,
                                                                     QString ext, std::optional<qint64> keepFree)
{
    Q_UNUSED(source);
    Q_UNUSED(bookmark);
    Q_UNUSED(relativePath);
    Q_UNUSED(fileName);
    Q_UNUSED(ext);
    Q_UNUSED(keepFree);
    co_return PreparedCopyHold();
}

// Copies the bytes ahead into a staged file that copy later only has to commit. Failures caught
// here do not reach the caller as exceptions: it gets an empty hold, or one from lackingRoom when
// the disk or quota is full, and the file is copied in its turn. The record keeps the arguments
// because claimPrepared compares them.
QCoro::Task<PreparedCopyHold> SortedFileManager::prepareCopy(QUrl source, QByteArray bookmark, QStringList relativePath,
                                                             QString fileName, QString ext,
                                                             std::optional<qint64> keepFree)
{
    auto prepared = std::make_shared<PreparedCopy>();
    prepared->source = source.toLocalFile();
    prepared->bookmark = bookmark;
    prepared->relativePath = relativePath;
    prepared->fileName = fileName;
    prepared->ext = ext;
    // What the copy would refuse is left to it, so it says why.
    bool acceptable = isValidNewName(fileName) && isValidFileExtension(ext);
    if (acceptable) {
        const QString sourcePath = prepared->source;
        auto examine = [sourcePath] { return fileExists(sourcePath); };
        QCoro::Task<bool> examining = runInBackground(std::move(examine));
        acceptable = co_await std::move(examining);
    }
    try {
        validateRelativePath(relativePath);
    } catch (...) {
        acceptable = false;
    }
    if (!acceptable)
        co_return PreparedCopyHold();

    std::exception_ptr failure;
    QUrl folder;
    try {
        QCoro::Task<QUrl> resolving = resolveBookmark(bookmark);
        folder = co_await resolving;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_return PreparedCopyHold();
    // This access ends with the preparation; copy opens its own.
    ScopeRelease release(folder);

    prepared->root = folder.toLocalFile();
    const FolderBelow target{prepared->root, relativePath};
    try {
        QCoro::Task<int> making = m_fileIO.createFolderBelow(target);
        prepared->createdFolders = co_await making;
        // With keepFree 500 the reserve is 500 plus kCopyAheadMargin. A negative keepFree counts
        // as 0, so the margin still applies; without a value no reserve is asked for.
        const std::optional<qint64> reserve =
            keepFree ? std::optional<qint64>(std::max<qint64>(*keepFree, 0) + kCopyAheadMargin) : std::nullopt;
        QCoro::Task<std::shared_ptr<StagedCopy>> staging = m_fileIO.stageCopyBelow(source, target, reserve);
        prepared->staged = co_await staging;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // No hold will be left to answer for these folders, so they are removed before returning.
        if (prepared->createdFolders > 0) {
            QCoro::Task<void> removing = removeFoldersQuietly(m_fileIO, target, prepared->createdFolders);
            co_await removing;
        }
        log(QStringLiteral("copyFile: could not copy '") + source.fileName() + QStringLiteral("' ahead (")
                + describeCurrentException(failure) + QStringLiteral("); it is copied in its turn"),
            LogSeverity::warn);
        if (isNoSpaceError(failure))
            co_return PreparedCopyHold::lackingRoom();
        co_return PreparedCopyHold();
    }
    // Entries do not keep a preparation alive: the hold returned below owns it, and entries whose
    // hold is gone are swept out here.
    m_prepared.removeIf([](const std::weak_ptr<PreparedCopy> &entry) { return entry.expired(); });
    m_prepared.append(prepared);
    co_return PreparedCopyHold(std::move(prepared));
}

// Hands out a prepared copy at most once: it is marked claimed and taken off the list, so two
// copies of the same source cannot use the same staged bytes. All five arguments must match,
// because the bytes were staged for exactly that folder and name.
std::shared_ptr<SortedFileManager::PreparedCopy>
SortedFileManager::claimPrepared(const QUrl &source, const QByteArray &bookmark, const QStringList &relativePath,
                                 const QString &fileName, const QString &ext)
{
    const QString path = source.toLocalFile();
    for (qsizetype i = 0; i < m_prepared.size(); ++i) {
        std::shared_ptr<PreparedCopy> prepared = m_prepared[i].lock();
        if (prepared && !prepared->claimed && prepared->source == path && prepared->bookmark == bookmark
            && prepared->relativePath == relativePath && prepared->fileName == fileName && prepared->ext == ext) {
            prepared->claimed = true;
            m_prepared.removeAt(i);
            return prepared;
        }
    }
    return nullptr;
}

// Creates an empty file under the first free name and returns that name without its folder. There
// is no separate test for existence: creating a file whose name is taken fails, and that failure
// leads to the next suffix, so no other writer can slip in between a test and the creation.
QCoro::Task<QString> SortedFileManager::createUniqueFile(QByteArray bookmark, QStringList relativePath,
                                                         QString fileName, QString ext)
{
    const QUrl folder = co_await resolveBookmark(bookmark);
    ScopeRelease release(folder);

    validateRelativePath(relativePath);
    if (!isValidNewName(fileName)) {
        const QString message = invalidFileNameText(fileName);
        logError(message);
        throw FileManagerError::invalidPath(message);
    }
    if (!isValidFileExtension(ext)) {
        const QString message = invalidExtensionText(ext);
        logError(message);
        throw FileManagerError::invalidPath(message);
    }

    const FolderBelow target{folder.toLocalFile(), relativePath};
    int created = 0;
    {
        std::exception_ptr failure;
        try {
            created = co_await m_fileIO.createFolderBelow(target);
        } catch (...) {
            failure = std::current_exception();
        }
        // A folder that cannot be made is reported as directoryCreationFailed, apart from failures
        // of the file itself.
        if (failure) {
            const QString message = QStringLiteral("Failed to create parent directories for ") + target.path()
                + QStringLiteral(": ") + describeCurrentException(failure);
            logError(message);
            throw FileManagerError::directoryCreationFailed(message);
        }
    }

    int counter = 0;
    QString candidate = candidateName(fileName, ext, counter);
    URLUtil::logSecurityScopeState();
    globalLog().logMessage({QStringLiteral("About to create file with POSIX"),
                            QStringLiteral("filePath='") + target.pathOf(candidate) + QLatin1Char('\'')});

    QString failureMessage;
    for (;;) {
        std::exception_ptr failure;
        try {
            co_await m_fileIO.createFileBelow(target, candidate, kUniqueFileMode);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) {
            log(QStringLiteral("Created unique file: ") + candidate, LogSeverity::info);
            co_return candidate;
        }
        if (!isFileExistsError(failure)) {
            failureMessage = QStringLiteral("Failed to create file ") + candidate + QStringLiteral(": ")
                + describeCurrentException(failure);
            break;
        }
        if (counter == kSuffixBound) {
            failureMessage = QStringLiteral("Failed to create unique file after ") + QString::number(kSuffixBound)
                + QStringLiteral(" attempts for ") + fileName + QLatin1Char('.') + ext;
            break;
        }
        ++counter;
        candidate = candidateName(fileName, ext, counter);
    }
    // Success has already returned inside the loop, so only failures get here.
    if (created > 0)
        co_await removeFoldersQuietly(m_fileIO, target, created);
    logError(failureMessage);
    throw FileManagerError::textFileCreationFailed(failureMessage);
}

// Works in two steps: createUniqueFile reserves a name with an empty file, then the content is
// written into it. The bookmark is resolved again because createUniqueFile has closed the access
// it opened.
QCoro::Task<QString> SortedFileManager::createTextFile(QByteArray bookmark, QStringList relativePath, QString fileName,
                                                       QString ext, QString content)
{
    const QString name = co_await createUniqueFile(bookmark, relativePath, fileName, ext);
    const QUrl folder = co_await resolveBookmark(bookmark);
    ScopeRelease release(folder);

    const FolderBelow target{folder.toLocalFile(), relativePath};
    std::exception_ptr failure;
    try {
        co_await m_fileIO.writeTextFileBelow(content, target, name);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const QString message = QStringLiteral("Failed to write content to text file ") + name + QStringLiteral(": ")
            + describeCurrentException(failure);
        // An empty file under the transcript's name would pass for one. (A
        // failed removal is logged by the file-I/O actor.)
        try {
            co_await m_fileIO.removeFileBelow(target, name);
        } catch (...) {}
        logError(message);
        throw FileManagerError::textFileCreationFailed(message);
    }
    log(QStringLiteral("Successfully created text file ") + name + QStringLiteral(" with ")
            + QString::number(TextUnits::graphemeCount(content)) + QStringLiteral(" characters"),
        LogSeverity::info);
    co_return name;
}

// Does nothing by default, for implementations that leave no temporary files.
QCoro::Task<void> SortedFileManagerProtocol::removeLeftoverTemporaryFiles(QByteArray, QList<QStringList>)
{
    co_return;
}

QCoro::Task<void> SortedFileManager::removeLeftoverTemporaryFiles(QByteArray bookmark, QList<QStringList> folders)
{
    const QUrl folder = co_await resolveBookmark(bookmark);
    ScopeRelease release(folder);
    QList<QStringList> valid;
    for (const QStringList &components : std::as_const(folders)) {
        // An empty list stands for the sorted folder itself. A list with an unusable name is
        // passed over, so the other folders are still swept.
        if (components.isEmpty() || std::all_of(components.begin(), components.end(), isValidNewName))
            valid.append(components);
    }
    std::exception_ptr failure;
    try {
        co_await m_fileIO.removeLeftoverPartialsBelow(folder.toLocalFile(), valid, FileOps::processStartTime());
    } catch (...) {
        failure = std::current_exception();
    }
    // A failed sweep is logged and not thrown, whereas a bookmark that cannot be resolved throws
    // from the first step.
    if (failure)
        logError(QStringLiteral("Failed to remove temporary files of interrupted copies: ")
                 + describeCurrentException(failure));
}

// Sweeps the tree below the sorted folder instead of given folders, bounded by kSweepFolderBound
// and kSweepDepthBound. Unlike removeLeftoverTemporaryFiles it does not throw when the bookmark
// cannot be resolved. An invalid before is replaced by the process's start time.
QCoro::Task<void> SortedFileManager::removeAllLeftoverTemporaryFiles(QByteArray bookmark, QDateTime before)
{
    QUrl folder;
    std::exception_ptr failure;
    try {
        QCoro::Task<QUrl> resolving = resolveBookmark(bookmark);
        folder = co_await resolving;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The folder is gone or unreachable: the next batch asks for another.
        log(QStringLiteral("No temporary files of interrupted copies looked for: ") + describeCurrentException(failure),
            LogSeverity::warn);
        co_return;
    }
    ScopeRelease release(folder);
    try {
        co_await m_fileIO.removeLeftoverPartialsInTree(folder.toLocalFile(),
                                                       before.isValid() ? before : FileOps::processStartTime(),
                                                       kSweepFolderBound, kSweepDepthBound);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        logError(QStringLiteral("Failed to remove temporary files of interrupted copies: ")
                 + describeCurrentException(failure));
}

QCoro::Task<QStringList> SortedFileManager::listFolderNames(QByteArray bookmark)
{
    const QUrl root = co_await resolveBookmark(bookmark);
    // Lives until the coroutine ends, so the access stays open while the walk runs on the worker
    // pool.
    ScopeRelease release(root);
    const QString rootPath = root.toLocalFile();

    log(QStringLiteral("Getting list of folder names from: ") + rootPath);
    // Without this check a missing folder would look the same as one without subfolders.
    const bool isDirectory = co_await m_fileIO.directoryExists(root);
    if (!isDirectory) {
        const QString message = QStringLiteral("Path is not a directory or does not exist: ") + rootPath;
        logError(message);
        throw FileManagerError::fileAccessFailed(message);
    }

    auto work = [rootPath]() { return collectFolderNames(rootPath); };
    const QStringList names = co_await runInBackground(std::move(work));
    log(QStringLiteral("Found ") + QString::number(names.size()) + QStringLiteral(" unique folder names"),
        LogSeverity::info);
    co_return names;
}

QCoro::Task<QStringList> SortedFileManager::readTagNames(QUrl url)
{
    co_return FileTags::read(url.toLocalFile());
}

QCoro::Task<QStringList> SortedFileManager::applyTags(QUrl url, QStringList tags)
{
    const QString path = url.toLocalFile();
    QStringList stored;
    std::exception_ptr failure;
    try {
        // Extended attributes are file-system work: never on the caller's thread.
        auto work = [path, tags]() {
            // Reading back right after the write shows what the file really stores.
            FileTags::write(path, tags);
            return FileTags::read(path);
        };
        stored = co_await runInBackground(std::move(work));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const QString message = QStringLiteral("Failed to apply tags ") + listNotation(tags)
            + QStringLiteral(" to file ") + url.fileName() + QStringLiteral(": ") + describeCurrentException(failure);
        logError(message);
        throw FileManagerError::fileAccessFailed(message);
    }
    QStringList applied;
    // Keeps the stored order and drops repeats and tags that were not asked for: with Work and
    // Urgent requested and Urgent, Home, Urgent, Work stored, the result is Urgent, Work.
    for (const QString &tag : stored) {
        if (tags.contains(tag) && !applied.contains(tag))
            applied.append(tag);
    }
    co_return applied;
}
