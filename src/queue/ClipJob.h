#pragma once

// One clip of a running batch as the batch hands it to the worker, and what
// the worker hands back. The batch awaits each clip before it takes the next.

#include "foundation/FlowRecords.h"
#include "foundation/SettingEnums.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <qcoro/qcorofwd.h>

#include <functional>
#include <optional>

class Settings;

// The settings a clip's work reads, as they stood when the clip was taken.
struct ClipSettings
{
    TranscriptionPolicyEnum transcriptionPolicy = TranscriptionPolicyEnum::UseOnDeviceEngine;
    QString transcriptionLocaleIdentifier;
    QString topicsDiscussed;
    QString termsCommonlyUsed;
    QStringList tags;
    bool createTranscriptionFile = false;
    QString transcriptionStaticResponse;
    std::optional<QByteArray> sortedFolder;

    static ClipSettings of(const Settings &settings);
};

struct ClipJob
{
    QUrl url;
    // The clip's place in its batch, from 1, and the batch's size.
    qint64 index = 0;
    qint64 total = 0;
    // None while no settings are loaded.
    std::optional<ClipSettings> settings;
    // The sorted folder's folder names for the recognizer (from the batch's
    // one walk of the tree); empty when they cannot be listed.
    QStringList folderNames;
    // Told of every stage of the clip's work, as it starts.
    std::function<void(TranscriptionStage)> progress;
};

struct ClipResult
{
    QList<VoicenoteData> voicenotes;
    // The whole spoken text, empty when no transcript file is wanted.
    QString transcription;
};

// Works on one clip at a time for the batch.
class ClipWorker
{
public:
    virtual ~ClipWorker() = default;
    // The clip's voice notes and transcript, or none when the clip could not
    // be worked on (no settings, no sorted folder). Never throws.
    virtual QCoro::Task<std::optional<ClipResult>> process(ClipJob job) = 0;
};
