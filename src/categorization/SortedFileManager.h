#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <qcoro/qcorofwd.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class FileIOActor;
struct StagedCopy;

// A clip copied into the sorted folder together with its transcript.
struct CopiedClip
{
    QString copyPath;                     // the copy's path
    QString transcriptName;               // the transcript's file name, when it was written
    std::exception_ptr transcriptFailure; // why it was not, when it was not
};

// Keeps a bookmark's resolution for as long as it is held (see
// SortedFileManagerProtocol::holdResolution). An empty hold keeps nothing.
class BookmarkResolutionHold
{
public:
    BookmarkResolutionHold() = default;
    explicit BookmarkResolutionHold(std::shared_ptr<void> held) : m_held(std::move(held)) {}
    bool isEmpty() const { return !m_held; }
    void release() { m_held.reset(); }

private:
    std::shared_ptr<void> m_held;
};

// Keeps a clip copied ahead of its copy (see
// SortedFileManagerProtocol::prepareCopy) for as long as it is held; an
// empty hold keeps nothing, and says whether that was for want of room.
class PreparedCopyHold
{
public:
    PreparedCopyHold() = default;
    explicit PreparedCopyHold(std::shared_ptr<void> held) : m_held(std::move(held)) {}
    static PreparedCopyHold lackingRoom()
    {
        PreparedCopyHold hold;
        hold.m_lacksRoom = true;
        return hold;
    }
    bool isEmpty() const { return !m_held; }
    // Nothing was prepared because the disk had no room for it.
    bool lacksRoom() const { return m_lacksRoom; }
    void release() { m_held.reset(); }

private:
    std::shared_ptr<void> m_held;
    bool m_lacksRoom = false;
};

// What applying categorization operations needs of the sorted-folder manager.
class SortedFileManagerProtocol
{
public:
    virtual ~SortedFileManagerProtocol() = default;
    virtual QCoro::Task<QUrl> resolveBookmark(QByteArray bookmark) = 0;
    // Until every hold of `bookmark` is released, resolving it again answers
    // from its first resolution, so a batch asks the file system once
    // however many steps need the folder. The default keeps nothing.
    virtual BookmarkResolutionHold holdResolution(const QByteArray &bookmark)
    {
        Q_UNUSED(bookmark);
        return {};
    }
    virtual QCoro::Task<QString> copyFile(QUrl source, QByteArray bookmark, QStringList relativePath, QString fileName,
                                          QString ext) = 0;
    virtual QCoro::Task<QString> createTextFile(QByteArray bookmark, QStringList relativePath, QString fileName,
                                                QString ext, QString content) = 0;
    virtual QCoro::Task<QStringList> applyTags(QUrl url, QStringList tags) = 0;
    // The copy and its transcript ("<base>.txt") under one base name: the
    // first of "<fileName>", "<fileName>_1", … for which both names are free.
    // A failed copy throws; a failed transcript is reported in the result.
    // The default runs copyFile and then createTextFile with the copy's base
    // name, which cannot promise the shared name.
    virtual QCoro::Task<CopiedClip> copyFileWithTranscript(QUrl source, QByteArray bookmark, QStringList relativePath,
                                                           QString fileName, QString ext, QString transcript);
    // Removes what copies killed before they finished left in these folders
    // below the sorted folder (see FileIOActor::removeLeftoverPartialsBelow).
    // Nothing by default.
    virtual QCoro::Task<void> removeLeftoverTemporaryFiles(QByteArray bookmark, QList<QStringList> folders);
    // Copies the clip's bytes into its folder ahead of the copyFile or
    // copyFileWithTranscript with the same arguments, which then only waits
    // for them to reach the disk and gives them their name. Returns once the
    // bytes are written and their flush has started, so a batch copies the
    // next clip while the disk finishes the one before. While held, the
    // prepared bytes wait for their copy; released unclaimed, they are
    // removed. Never throws: what could not be prepared is left to the copy,
    // which reports it. Nothing is prepared by default.
    // `keepFree`, given when the clip would be copied ahead of others, is
    // what those others still need of the disk: the clip is then prepared
    // only while its folder's file system holds it, `keepFree` bytes and a
    // margin; otherwise the hold lacksRoom().
    virtual QCoro::Task<PreparedCopyHold> prepareCopy(QUrl source, QByteArray bookmark, QStringList relativePath,
                                                      QString fileName, QString ext, std::optional<qint64> keepFree);
};

// The one component that writes into the user's sorted folder. Callers hand it
// the folder's bookmark, never a path; every operation resolves the bookmark,
// holds counted access to the folder while it works and releases it before it
// returns (resolveBookmark alone leaves the access to its caller).
//
// Nothing is ever overwritten: names are tried as "<name>.<ext>", then
// "<name>_1.<ext>" … "<name>_1000.<ext>", and every name from outside passes
// the path guard (FileManagerError.h) before anything is created. Every level
// below the sorted folder is entered without following a link (a link on the
// way is that file's error), so no write leaves the sorted folder. A failed
// copy removes the folders it made while they are empty; a transcript whose
// text could not be written is removed.
//
// Used on the GUI thread. The manager holds no state but the resolutions a
// batch asked it to keep; an instance must outlive the tasks it starts (the
// shared one lives for the whole run).
class SortedFileManager : public SortedFileManagerProtocol
{
public:
    static constexpr int kSuffixBound = 1000;
    static constexpr quint16 kUniqueFileMode = 0644;
    // Turns a bookmark into the folder's URL (the file actor's resolveBookmark).
    using BookmarkResolver = std::function<QCoro::Task<QUrl>(QByteArray)>;

    static SortedFileManager &shared();

    SortedFileManager();
    // An empty `resolver` resolves through `fileIO`.
    explicit SortedFileManager(FileIOActor &fileIO, BookmarkResolver resolver = {});

    // The folder's URL with one counted access started; the caller stops it
    // with URLUtil::stopSecurityScope. A held resolution is reused.
    QCoro::Task<QUrl> resolveBookmark(QByteArray bookmark) override;
    BookmarkResolutionHold holdResolution(const QByteArray &bookmark) override;
    // The file's birth time where the file system keeps one, else its
    // modification time.
    QCoro::Task<QDateTime> getFileCreateDate(QUrl url);
    // Creates a unique file (see createUniqueFile) and writes `content` into it
    // as UTF-8; returns the name used.
    QCoro::Task<QString> createTextFile(QByteArray bookmark, QStringList relativePath, QString fileName, QString ext,
                                        QString content) override;
    // Copies `source` into the folder relativePath below the sorted folder
    // (created on demand) under the first free name; returns the new file's
    // path. The copy takes its name only when complete, with a rename that
    // never replaces; nothing partial is left under any name on failure.
    QCoro::Task<QString> copyFile(QUrl source, QByteArray bookmark, QStringList relativePath, QString fileName,
                                  QString ext) override;
    // The copy and its transcript committed as one step, under one base name
    // (the first suffix for which both names are free; neither replaces
    // anything): both are written in full under hidden temporary names, then
    // the copy takes its name and the transcript its own right after; a
    // failure before the copy's rename leaves neither. Only a run that ends
    // between the two renames leaves a copy without its transcript (the next
    // start's sweep says so).
    QCoro::Task<CopiedClip> copyFileWithTranscript(QUrl source, QByteArray bookmark, QStringList relativePath,
                                                   QString fileName, QString ext, QString transcript) override;
    // Creates an empty file (mode 0644) under the first free name with an
    // exclusive create; returns the name used.
    QCoro::Task<QString> createUniqueFile(QByteArray bookmark, QStringList relativePath, QString fileName, QString ext);
    // The distinct names of all visible folders below the sorted folder, in
    // code-point order.
    QCoro::Task<QStringList> listFolderNames(QByteArray bookmark);
    // The ".quillmoor-XXXXXX.partial" files that copies of earlier runs left
    // directly in these folders (changed before this process started).
    QCoro::Task<void> removeLeftoverTemporaryFiles(QByteArray bookmark, QList<QStringList> folders) override;
    // The same in every visible folder below the sorted folder, walked off
    // the caller's thread within the given bounds (a start-up tidy).
    static constexpr int kSweepFolderBound = 20000;
    static constexpr int kSweepDepthBound = 32;
    // Files changed before `before` (this process's start when invalid) go.
    QCoro::Task<void> removeAllLeftoverTemporaryFiles(QByteArray bookmark, QDateTime before = QDateTime());
    // What a clip copied ahead leaves free beyond what the clips waiting for
    // their names still need (block rounding, other writers meanwhile).
    static constexpr qint64 kCopyAheadMargin = qint64(4) << 20;
    // See SortedFileManagerProtocol::prepareCopy; makes the clip's missing
    // folders (a copy that fails removes them again while they are empty).
    QCoro::Task<PreparedCopyHold> prepareCopy(QUrl source, QByteArray bookmark, QStringList relativePath,
                                              QString fileName, QString ext, std::optional<qint64> keepFree) override;

    // Replaces the file's tags with `tags`; returns those of the requested tags
    // that the file carries afterwards (each once).
    QCoro::Task<QStringList> applyTags(QUrl url, QStringList tags) override;
    QCoro::Task<QStringList> readTagNames(QUrl url);

private:
    QCoro::Task<CopiedClip> copy(QUrl source, QByteArray bookmark, QStringList relativePath, QString fileName,
                                 QString ext, std::optional<QString> transcript);

    struct HeldResolution
    {
        std::optional<QUrl> url;
    };
    // A clip copied ahead, waiting for the copy with the same arguments.
    struct PreparedCopy
    {
        QString root; // the sorted folder it was copied below
        QString source;
        QByteArray bookmark;
        QStringList relativePath;
        QString fileName;
        QString ext;
        std::shared_ptr<StagedCopy> staged;
        int createdFolders = 0;
        bool claimed = false;
    };
    // The waiting prepared copy of these arguments, taken out of the list.
    std::shared_ptr<PreparedCopy> claimPrepared(const QUrl &source, const QByteArray &bookmark,
                                                const QStringList &relativePath, const QString &fileName,
                                                const QString &ext);

    FileIOActor &m_fileIO;
    BookmarkResolver m_resolver;
    QHash<QByteArray, std::weak_ptr<HeldResolution>> m_held;
    QList<std::weak_ptr<PreparedCopy>> m_prepared;
};
