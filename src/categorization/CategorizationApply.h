#pragma once

#include "categorization/CategorizationOperation.h"
#include "foundation/Localization.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <qcoro/qcorofwd.h>

#include <functional>

class SortedFileManagerProtocol;

struct ApplyCategorizationResult
{
    int succeeded = 0;    // operations whose clip was copied
    int errorCount = 0;   // messages.size()
    QStringList messages; // localized, in the order they arose
};

// Awaited before each operation's copy with (index from 1, count, source
// path, target path relative to the sorted folder).
using ApplyProgressCallback =
    std::function<QCoro::Task<void>(int currentIndex, int totalCount, QString sourcePath, QString targetPath)>;

// Carries out finished operations one after another: copies each clip into
// its folder below the sorted folder (a free suffixed name when the planned
// one is taken), writes the transcript beside the copy under the copy's own
// base name (the two committed as one step, see
// SortedFileManagerProtocol::copyFileWithTranscript), and sets the tags. A
// failing step becomes a localized message and the batch goes on; a failed
// copy skips that operation's transcript and tags. While one clip's bytes are
// flushed to the disk, the next clip's are copied ahead
// (SortedFileManagerProtocol::prepareCopy) as long as the disk keeps room for
// the transcripts of the clips before it, else the clips go one by one; the
// clips still take their names, and report, in the order of the operations.
// First the temporary files that interrupted copies of earlier runs left in
// the batch's target folders are removed.
// Throws only the bookmark's error, before anything else. Holds one counted
// access to the sorted folder for the whole call. Runs on the GUI thread;
// `fileManager` must outlive the task.
QCoro::Task<ApplyCategorizationResult> applyCategorizationOperations(QList<CategorizationOperation> operations,
                                                                     QByteArray sortedFolderBookmark,
                                                                     SortedFileManagerProtocol *fileManager,
                                                                     ApplyProgressCallback progress = {});
