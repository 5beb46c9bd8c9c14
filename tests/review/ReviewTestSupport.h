#pragma once

// A review sheet over a real queue manager and real settings, for the tests
// of the sheet's rules.

#include "TestSupport.h"

#include "foundation/NotificationCenter.h"
#include "foundation/ProcessingStateManager.h"
#include "foundation/Settings.h"
#include "foundation/SettingsManager.h"
#include "foundation/SettingsStore.h"
#include "queue/VideoQueueManager.h"
#include "review/CategorizeVideosSummary.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace ReviewTest {

inline VoicenoteData note(const QString &text, double start = 0.5)
{
    return VoicenoteData{QUuid::createUuid(), text, start, 1.5};
}

// An operation as the agent proposes it, before finalizing.
inline CategorizationOperation operation(const QString &sourcePath, const QList<VoicenoteData> &notes,
                                         const QStringList &folder, const QString &fileName = QString(),
                                         const QStringList &tags = {}, float confidence = 0.8f)
{
    CategorizationOperation op;
    op.id = QUuid::createUuid();
    op.sourceURL = QUrl::fromLocalFile(sourcePath);
    op.createDate = QDateTime(QDate(2024, 1, 5), QTime(15, 4, 9));
    op.voicenotes = notes;
    op.relativePath = folder;
    op.fileName = fileName.isEmpty() ? baseNameOf(op.sourceURL) : fileName;
    op.ext = extensionOf(op.sourceURL);
    op.tags = tags;
    op.folderConfidence = confidence;
    return op;
}

inline QStringList fileNames(const QList<CategorizationOperation> &ops)
{
    QStringList names;
    for (const CategorizationOperation &op : ops)
        names.append(op.fileName);
    return names;
}

// Runs the events queued so far (the sheet writes its log lines from there),
// then returns what reached the log since `mark`.
// The current end of the log, once the lines already asked for are written.
inline int logMark()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    return TestSupport::sharedLogCount();
}

inline QStringList logSince(int mark)
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    return TestSupport::sharedLogMessagesSince(mark);
}

// The lines since `mark` that begin with one of `prefixes` (other parts of the
// program, such as the settings' delayed save, may write meanwhile).
inline QStringList logSince(int mark, const QStringList &prefixes)
{
    QStringList lines;
    for (const QString &line : logSince(mark))
        for (const QString &prefix : prefixes)
            if (line.startsWith(prefix)) {
                lines.append(line);
                break;
            }
    return lines;
}

struct SheetFixture
{
    NotificationCenter center;
    ProcessingStateManager state{&center};
    Settings settings{std::make_shared<SettingsModel>(), {}};
    std::unique_ptr<VideoQueueManager> queue;
    SettingsManager settingsManager;
    int dismissals = 0;

    SheetFixture()
    {
        VideoQueueCollaborators c;
        c.center = &center;
        c.currentSettings = [this]() -> Settings * { return &settings; };
        c.processingState = &state;
        c.isWritable = [](const QUrl &) { return true; };
        queue = std::make_unique<VideoQueueManager>(c);
    }

    CategorizeVideosSummaryInputs inputs(SummaryViewMode mode, const QList<CategorizationOperation> &initial = {})
    {
        CategorizeVideosSummaryInputs in;
        in.queueManager = queue.get();
        in.mode = mode;
        in.initialOperations = initial;
        in.settings = &settings;
        in.settingsManager = &settingsManager;
        in.onDismiss = [this] { ++dismissals; };
        return in;
    }

    std::unique_ptr<CategorizeVideosSummary> sheet(SummaryViewMode mode,
                                                   const QList<CategorizationOperation> &initial = {})
    {
        return std::make_unique<CategorizeVideosSummary>(inputs(mode, initial));
    }
};

} // namespace ReviewTest
