#pragma once

#include "categorization/FolderInfo.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorofwd.h>

// One answer of the categorization agent for one clip: the subfolder (a path
// relative to the sorted folder, components separated by "/"), a proposed base
// name, the tags to set and how sure the agent is of the folder (0 to 1).
struct VoicenoteCategorization
{
    QStringList tags;
    QString folder;
    float folderConfidence = 0;
    QString proposedName;

    bool operator==(const VoicenoteCategorization &) const = default;
};

// The voice-note texts of the clips to categorize, one entry per clip in batch
// order, each entry the texts of that clip's voice notes in stored order.
using CategorizationTexts = QList<QStringList>;

// The backend's categorization client: one answer per entry of `texts`, in the
// same order. Throws the client's or the network's error.
class QuillmoorAPIUtilProtocol
{
public:
    virtual ~QuillmoorAPIUtilProtocol() = default;
    virtual QCoro::Task<QList<VoicenoteCategorization>> categorizeVoicenotes(CategorizationTexts texts,
                                                                             QList<FolderInfo> folders,
                                                                             QStringList tags) = 0;
};

// The simulated answers the debug policies choose in place of the backend.
// `staticResponse` is the canned-reply JSON text of the settings.
class QuillmoorAPIUtilDebugProtocol
{
public:
    virtual ~QuillmoorAPIUtilDebugProtocol() = default;
    virtual QCoro::Task<QList<VoicenoteCategorization>> simulateResponseAutoGen(CategorizationTexts texts,
                                                                                QList<FolderInfo> folders,
                                                                                QStringList tags) = 0;
    virtual QCoro::Task<QList<VoicenoteCategorization>> simulateResponseStatic(CategorizationTexts texts,
                                                                               QList<FolderInfo> folders,
                                                                               QString staticResponse) = 0;
};
