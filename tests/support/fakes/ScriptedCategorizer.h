#pragma once

// The agent as the tests script it: records what it was asked and answers
// each clip with the scripted categorization of its place (the first one for
// clips past the list), after a short wait a cancellation cuts short (so a
// second call can arrive meanwhile), or fails with `failure`.
// UnusedSimulations stands for the debug simulations a test must not reach.

#include "backend/Cancellation.h"
#include "backend/QuillmoorAPIUtil.h"

#include <QList>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>

class ScriptedCategorizer : public QuillmoorAPIUtilProtocol
{
public:
    QList<QList<QStringList>> calls;
    QList<QStringList> tagsSeen;
    QList<QList<FolderInfo>> foldersSeen;
    QList<VoicenoteCategorization> answers;
    std::exception_ptr failure;
    std::chrono::milliseconds wait{30};

    QCoro::Task<QList<VoicenoteCategorization>> categorizeVoicenotes(QList<QStringList> voicenotes,
                                                                     QList<FolderInfo> folders, QStringList tags,
                                                                     CancellationToken cancellation) override
    {
        calls.append(voicenotes);
        foldersSeen.append(folders);
        tagsSeen.append(tags);
        QCoro::Task<void> waiting = cancellableSleep(wait, cancellation);
        co_await waiting;
        if (failure)
            std::rethrow_exception(failure);
        QList<VoicenoteCategorization> out;
        for (qsizetype i = 0; i < voicenotes.size(); ++i)
            out.append(answers.value(i, answers.value(0)));
        co_return out;
    }
};

class UnusedSimulations : public QuillmoorAPIUtilDebugProtocol
{
public:
    int calls = 0;
    QCoro::Task<QList<VoicenoteCategorization>> simulateResponseAutoGen(QList<QStringList>, QList<FolderInfo>,
                                                                        QStringList, CancellationToken) override
    {
        ++calls;
        co_return QList<VoicenoteCategorization>{};
    }
    QCoro::Task<QList<VoicenoteCategorization>> simulateResponseStatic(QList<QStringList>, QList<FolderInfo>, QString,
                                                                       CancellationToken) override
    {
        ++calls;
        co_return QList<VoicenoteCategorization>{};
    }
};
