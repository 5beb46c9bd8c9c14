#pragma once

#include "categorization/CategorizationMerge.h"
#include "categorization/CategorizationOperation.h"
#include "categorization/CategorizationSource.h"
#include "foundation/SettingEnums.h"
#include "media/VideoFileMetadata.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <qcoro/qcorofwd.h>

#include <optional>

class OutputFolderUtilsProtocol;
class SortedFileManagerProtocol;
struct SettingsData;

// The settings preparation reads, as the caller holds them at the call.
struct CategorizationPreparationSettings
{
    CategorizeVoicenotesAPIPolicyEnum categorizeVoiceNotesAPIPolicy =
        CategorizeVoicenotesAPIPolicyEnum::UseQuillmoorAPI;
    // The canned replies as JSON text (for SimulateResponseStatic).
    QString categorizeVoiceNotesStaticResponse;
    QString unsortedSubfolder;

    static CategorizationPreparationSettings fromSettingsData(const SettingsData &data);
};

// One raw operation per clip of the batch, in batch order: clips the user
// placed by hand keep that folder; clips with voice notes are categorized by
// the source the policy names (the backend, or one of the two simulations);
// clips without voice notes get the unsorted subfolder. The duration and
// properties of every clip that does not carry them yet are read in
// parallel. Names and the no-voice-note rule are settled afterwards by
// finalizeCategorizationOperations.
//
// Throws the bookmark's error before anything else happens, and the source's
// error unchanged (after releasing the folder's access); a cancelled
// `cancellation` ends it with CancellationError (the source hears of it too).
// The pointers must be non-null and outlive the task. Runs on the GUI thread.
QCoro::Task<QList<CategorizationOperation>>
prepareCategorizationOperations(QByteArray sortedFolderBookmark, QList<VideoVoicenotes> videoVoicenotes,
                                QStringList tags, CategorizationPreparationSettings settings,
                                ManualSelections manualSelections, QuillmoorAPIUtilProtocol *apiUtil,
                                QuillmoorAPIUtilDebugProtocol *debugUtil, SortedFileManagerProtocol *fileManager,
                                const OutputFolderUtilsProtocol *folderUtils, CancellationToken cancellation = {});

// The same for the preview's own operations: each keeps its id and every
// fact the preview read (URL, date, voice notes, transcript, duration and
// properties) and gets its folder, name, tags and confidence here. Clips in
// `handPlaced` (by operation id) keep that folder and are not asked about.
// Returns one operation per preview operation, in the same order.
QCoro::Task<QList<CategorizationOperation>>
prepareCategorizationOperations(QByteArray sortedFolderBookmark, QList<CategorizationOperation> preview,
                                QHash<QUuid, QStringList> handPlaced, QStringList tags,
                                CategorizationPreparationSettings settings, QuillmoorAPIUtilProtocol *apiUtil,
                                QuillmoorAPIUtilDebugProtocol *debugUtil, SortedFileManagerProtocol *fileManager,
                                const OutputFolderUtilsProtocol *folderUtils, CancellationToken cancellation = {});

// The raw operation of clip `index` from its merged answer and its measurements
// (a clip missing from the maps gets the fields empty). The creation date is
// the one the clip carries, else the file's birth time (its modification time
// where the file system keeps no birth time), or now when the file cannot be
// examined.
CategorizationOperation makeCategorizationOperation(int index, const VoicenoteCategorization &merged,
                                                    const QList<VideoVoicenotes> &videoVoicenotes,
                                                    const QMap<int, VideoFileMetadata> &metadataByIndex,
                                                    const QMap<int, std::optional<double>> &durationByIndex);
