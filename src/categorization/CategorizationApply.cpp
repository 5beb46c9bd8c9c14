/*
 * Files a batch of clips into a sorted folder: each operation is copied under its target name,
 * with its transcript if it has one, and then tagged. The main coroutine resolves the folder
 * bookmark, clears leftovers, and runs a short queue in which copies are prepared ahead and
 * finished in order. A copy, transcript or tag failure becomes a message in the shared result and
 * does not stop the batch. Helpers receive the queue and the result by pointer, which holds
 * because the main coroutine awaits each helper before going on.
 */
#include "categorization/CategorizationApply.h"

#include "categorization/FileManagerError.h"
#include "categorization/SortedFileManager.h"
#include "foundation/Errors.h"
#include "foundation/Localization.h"
#include "foundation/LogActor.h"
#include "foundation/URLUtil.h"

#include <QFileInfo>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <optional>

namespace {

void log(const QString &message, LogSeverity severity = LogSeverity::debug)
{
    globalLog().logMessage(message, severity);
}

// Ends the folder's security scope when the object is destroyed, on a normal return as well as on
// an exception. It cannot be copied, since a second owner would end the same scope twice.
struct ScopeRelease
{
    explicit ScopeRelease(QUrl scoped) : url(std::move(scoped)) {}
    ScopeRelease(const ScopeRelease &) = delete;
    ScopeRelease &operator=(const ScopeRelease &) = delete;
    ~ScopeRelease() { URLUtil::stopSecurityScope(url); }
    QUrl url;
};

QString message(const char *key, const QList<QPair<QString, QString>> &values)
{
    return fillPlaceholders(localizedString(QString::fromLatin1(key)), values);
}

// How many clips are copied ahead of the one that takes its name next.
constexpr qsizetype kClipsCopiedAhead = 2;

// A clip whose copy waits for its turn, its bytes possibly copied ahead.
struct WaitingClip
{
    CategorizationOperation op;
    // An empty hold means that nothing was copied ahead for this clip; the main loop then finishes
    // the queue before it prepares another.
    PreparedCopyHold hold;
};

// Builds the path used in messages, progress reports and log lines; the copy itself gets the parts
// separately. Folders Trips and Rome with name Clip and extension mp4 give Trips/Rome/Clip.mp4,
// and an empty folder list gives Clip.mp4.
QString targetPathOf(const CategorizationOperation &op)
{
    const QString folder = op.relativePath.join(QLatin1Char('/'));
    return (folder.isEmpty() ? op.fileName : folder + QLatin1Char('/') + op.fileName) + QLatin1Char('.') + op.ext;
}

// The copy of one operation (its bytes possibly prepared ahead), then its
// transcript and tags; what fails becomes a message in `result`.
QCoro::Task<void> finishOperation(CategorizationOperation op, QByteArray sortedFolderBookmark,
                                  SortedFileManagerProtocol *fileManager, ApplyCategorizationResult *result)
{
    const QString sourcePath = op.sourceURL.toLocalFile();
    const QString targetPath = targetPathOf(op);
    const QString fileLabel = op.fileName + QLatin1Char('.') + op.ext;

    // A clip with a transcript is copied together with it, as one step.
    CopiedClip copied;
    std::exception_ptr failure;
    try {
        if (op.transcription.isEmpty()) {
            QCoro::Task<QString> copying =
                fileManager->copyFile(op.sourceURL, sortedFolderBookmark, op.relativePath, op.fileName, op.ext);
            copied.copyPath = co_await copying;
        } else {
            QCoro::Task<CopiedClip> copying = fileManager->copyFileWithTranscript(
                op.sourceURL, sortedFolderBookmark, op.relativePath, op.fileName, op.ext, op.transcription);
            copied = co_await copying;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const QString description = describeCurrentException(failure);
        result->messages.append(message("copy_videos_error.could_not_copy_file",
                                        {{QStringLiteral("{source}"), sourcePath},
                                         {QStringLiteral("{target}"), targetPath},
                                         {QStringLiteral("{error}"), description}}));
        log(QStringLiteral("Could not copy file '") + sourcePath + QStringLiteral("' to '") + targetPath
                + QStringLiteral("': ") + description,
            LogSeverity::error);
        co_return;
    }
    const QString copyPath = copied.copyPath;
    log(QStringLiteral("File copied to: ") + copyPath);
    // Counts the copy, whatever follows. A clip whose transcript fails and whose tags are
    // incomplete still adds one here and also two messages.
    ++result->succeeded;

    if (!op.transcription.isEmpty()) {
        // A transcript failure arrives as a value beside the copy instead of being thrown, so the
        // copy stays counted and the tags are still tried.
        if (copied.transcriptFailure) {
            const QString description = describeCurrentException(copied.transcriptFailure);
            result->messages.append(
                message("copy_videos_error.could_not_write_transcription",
                        {{QStringLiteral("{source}"), sourcePath}, {QStringLiteral("{error}"), description}}));
            log(QStringLiteral("Could not write transcription for '") + sourcePath + QStringLiteral("': ")
                    + description,
                LogSeverity::error);
        } else {
            log(QStringLiteral("Transcription written: ") + op.relativePath.join(QLatin1Char('/')) + QLatin1Char('/')
                    + copied.transcriptName,
                LogSeverity::info);
        }
    }

    if (!op.tags.isEmpty()) {
        QStringList applied;
        failure = nullptr;
        try {
            QCoro::Task<QStringList> tagging = fileManager->applyTags(QUrl::fromLocalFile(copyPath), op.tags);
            applied = co_await tagging;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            const QString description = describeCurrentException(failure);
            result->messages.append(
                message("copy_videos_error.could_not_apply_tags",
                        {{QStringLiteral("{file}"), fileLabel}, {QStringLiteral("{error}"), description}}));
            log(QStringLiteral("Could not apply tags to '") + copyPath + QStringLiteral("': ") + description,
                LogSeverity::error);
            co_return;
        }
        // Case is ignored when the requested tags are checked against the applied ones. With Beach
        // and Sunset requested and beach applied, only Sunset is reported missing, in the spelling
        // of the request.
        QStringList appliedLower;
        for (const QString &tag : applied)
            appliedLower.append(tag.toLower());
        QStringList missing;
        for (const QString &tag : op.tags)
            if (!appliedLower.contains(tag.toLower()))
                missing.append(tag);
        if (!missing.isEmpty()) {
            result->messages.append(message("copy_videos_error.could_not_apply_all_tags",
                                            {{QStringLiteral("{file}"), fileLabel},
                                             {QStringLiteral("{tags}"), missing.join(QStringLiteral(", "))}}));
            log(QStringLiteral("Tags ") + listNotation(applied) + QStringLiteral(" applied to '") + copyPath
                    + QStringLiteral("', but the following tags could not be applied: ") + listNotation(missing),
                LogSeverity::error);
        } else {
            log(QStringLiteral("Tags ") + listNotation(applied) + QStringLiteral(" applied to '") + copyPath
                    + QLatin1Char('\''),
                LogSeverity::info);
        }
    }
}

// Finishes the waiting clips in order until `left` of them wait.
QCoro::Task<void> finishWaiting(QList<WaitingClip> *waiting, qsizetype left, QByteArray sortedFolderBookmark,
                                SortedFileManagerProtocol *fileManager, ApplyCategorizationResult *result)
{
    while (waiting->size() > left) {
        // The operation is copied out, and the entry leaves the queue only after finishing, so its
        // hold stays alive while the copy takes its name.
        const CategorizationOperation first = waiting->first().op;
        QCoro::Task<void> finishing = finishOperation(first, sortedFolderBookmark, fileManager, result);
        co_await finishing;
        waiting->removeFirst();
    }
}

} // namespace

QCoro::Task<ApplyCategorizationResult> applyCategorizationOperations(QList<CategorizationOperation> operations,
                                                                     QByteArray sortedFolderBookmark,
                                                                     SortedFileManagerProtocol *fileManager,
                                                                     ApplyProgressCallback progress)
{
    // A failure here is not caught: without the folder no clip can be filed, so the exception goes
    // to the caller before any copy starts.
    QCoro::Task<QUrl> resolving = fileManager->resolveBookmark(sortedFolderBookmark);
    const QUrl sortedFolder = co_await resolving;
    // Declared before the queue, so it is destroyed after it: holds still waiting are gone before
    // the folder's scope ends.
    ScopeRelease release(sortedFolder);

    const int count = int(operations.size());
    log(QStringLiteral("=== applyCategorizationOperations START ==="));
    log(QStringLiteral("Operations count: ") + QString::number(count));
    log(QStringLiteral("First 3 operations to apply:"));
    for (int i = 0; i < qMin(count, 3); ++i) {
        const CategorizationOperation &op = operations[i];
        log(QStringLiteral("  [") + QString::number(i) + QStringLiteral("] sourceURL=") + op.sourceURL.fileName()
            + QStringLiteral(", targetPath=") + op.relativePath.join(QLatin1Char('/')) + QStringLiteral(", targetName=")
            + op.fileName + QLatin1Char('.') + op.ext);
    }

    // Temporary files of copies that a killed run left in the folders this
    // batch writes to go first: they are invisible and may be large.
    QList<QStringList> folders;
    // Collects each folder once, in order of first use: clips for A, B and A give A and B.
    for (const CategorizationOperation &op : std::as_const(operations)) {
        if (!folders.contains(op.relativePath))
            folders.append(op.relativePath);
    }
    {
        std::exception_ptr failure;
        try {
            QCoro::Task<void> tidying = fileManager->removeLeftoverTemporaryFiles(sortedFolderBookmark, folders);
            co_await tidying;
        } catch (...) {
            // A failed cleanup is only logged. It adds no message, so it does not raise
            // errorCount, and the copies go ahead.
            failure = std::current_exception();
        }
        if (failure)
            log(QStringLiteral("Could not remove temporary files of interrupted copies: ")
                    + describeCurrentException(failure),
                LogSeverity::warn);
    }

    // A small pipeline: the bytes of the next clips are copied while the
    // clips before them are flushed to the disk; each clip takes its name
    // once its own bytes are on the disk, in the order of the operations,
    // and then gets its transcript and tags. A clip is copied ahead only of
    // clips whose bytes are already copied, and only while the disk keeps
    // room for what those still need (their transcripts); otherwise the
    // clips before it are finished first, one by one as without the
    // pipeline, so a nearly full disk files what a one-by-one copy would.
    ApplyCategorizationResult result;
    QList<WaitingClip> waiting;
    for (int i = 0; i < count; ++i) {
        const CategorizationOperation op = operations[i];
        const QString sourcePath = op.sourceURL.toLocalFile();
        const QString targetPath = targetPathOf(op);

        if (progress) {
            // Reported before a clip enters the queue, counted from 1, so the last report comes
            // while up to three clips are still to be finished.
            QCoro::Task<void> reporting = progress(i + 1, count, sourcePath, targetPath);
            co_await reporting;
        }
        log(QStringLiteral("Applying categorization for ") + op.sourceURL.fileName() + QStringLiteral(" → ")
            + targetPath);

        // A waiting clip with an empty hold still has its whole copy to do, so the queue is
        // emptied before the next clip can take disk room ahead of it. An empty queue passes this
        // test.
        const bool allCopied =
            std::all_of(waiting.cbegin(), waiting.cend(), [](const WaitingClip &clip) { return !clip.hold.isEmpty(); });
        if (!allCopied) {
            QCoro::Task<void> finishing = finishWaiting(&waiting, 0, sortedFolderBookmark, fileManager, &result);
            co_await finishing;
        }
        std::optional<qint64> keepFree;
        if (!waiting.isEmpty()) {
            qint64 transcripts = 0;
            // Transcripts are counted in UTF-8 bytes, not characters, because the reserve is disk
            // room. Waiting transcripts of 1200 and 800 bytes make prepareCopy() get a reserve of
            // 2000; with an empty queue no reserve is passed.
            for (const WaitingClip &clip : std::as_const(waiting))
                transcripts += clip.op.transcription.toUtf8().size();
            keepFree = transcripts;
        }
        QCoro::Task<PreparedCopyHold> preparing = fileManager->prepareCopy(
            op.sourceURL, sortedFolderBookmark, op.relativePath, op.fileName, op.ext, keepFree);
        PreparedCopyHold hold = co_await preparing;
        // Once the queue is finished no waiting transcript needs the reserve, so the clip gets one
        // more try without it. If nothing was waiting, the first try already had no reserve and a
        // repeat would ask the same.
        if (hold.lacksRoom() && !waiting.isEmpty()) {
            QCoro::Task<void> finishing = finishWaiting(&waiting, 0, sortedFolderBookmark, fileManager, &result);
            co_await finishing;
            QCoro::Task<PreparedCopyHold> again = fileManager->prepareCopy(
                op.sourceURL, sortedFolderBookmark, op.relativePath, op.fileName, op.ext, std::nullopt);
            hold = co_await again;
        }
        // The new clip joins first and the queue is then cut back to two. With four clips, adding
        // the third finishes the first, adding the fourth finishes the second, and the last two
        // are finished after the loop.
        waiting.append({op, std::move(hold)});
        QCoro::Task<void> finishing =
            finishWaiting(&waiting, kClipsCopiedAhead, sortedFolderBookmark, fileManager, &result);
        co_await finishing;
    }
    QCoro::Task<void> finishing = finishWaiting(&waiting, 0, sortedFolderBookmark, fileManager, &result);
    co_await finishing;

    // Counts messages, not clips: a clip can add two, so succeeded and errorCount need not sum to
    // the number of operations.
    result.errorCount = int(result.messages.size());
    co_return result;
}
