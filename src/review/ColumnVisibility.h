#pragma once

#include "review/ReviewTypes.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

// Which of the review table's 29 columns the user wants to see. The column
// order, the JSON key and the title key of every column live in one table
// (ColumnVisibility.cpp); everything else here is derived from it. A fresh
// value shows source file, voice notes, target folder, tags and preview.
struct ColumnVisibility
{
    enum class Column {
        creationDate,
        sourcePath,
        sourceFile,
        voicenote,
        transcription,
        duration,
        frameRate,
        bitRate,
        aspectRatio,
        resolution,
        width,
        height,
        videoCodec,
        audioCodec,
        fileFormat,
        camera,
        author,
        fileSize,
        audioSampleRate,
        audioChannels,
        colorSpace,
        hdrFormat,
        gpsLocation,
        software,
        targetFolder,
        targetName,
        tags,
        confidence,
        preview,
    };
    static constexpr int kColumnCount = 29;

    bool showCreationDate = false;
    bool showSourcePath = false;
    bool showSourceFile = true;
    bool showVoicenote = true;
    bool showTranscription = false;
    bool showDuration = false;
    bool showFrameRate = false;
    bool showBitRate = false;
    bool showAspectRatio = false;
    bool showResolution = false;
    bool showWidth = false;
    bool showHeight = false;
    bool showVideoCodec = false;
    bool showAudioCodec = false;
    bool showFileFormat = false;
    bool showCamera = false;
    bool showAuthor = false;
    bool showFileSize = false;
    bool showAudioSampleRate = false;
    bool showAudioChannels = false;
    bool showColorSpace = false;
    bool showHDRFormat = false;
    bool showGPSLocation = false;
    bool showSoftware = false;
    bool showTargetFolder = true;
    bool showTargetName = false;
    bool showTags = true;
    bool showConfidence = false;
    bool showPreview = true;

    bool operator==(const ColumnVisibility &) const = default;

    // Every column, in table order.
    static const QList<Column> &allColumns();
    // The flag's name, which is also its key in the stored list ("showCreationDate").
    static QString key(Column column);
    // The localization key of the column's title ("categorize_summary.column.creation_date").
    static QString titleKey(Column column);
    static std::optional<Column> columnForKey(const QString &key);

    bool isShown(Column column) const;
    void setShown(Column column, bool shown);

    // A value with every column hidden.
    static ColumnVisibility noneShown();
    // The keys of the shown columns, in table order.
    QStringList shownKeys() const;
};

// The columns actually drawn: the transcription only while some operation has
// one, the target folder always, and in preview the voice notes but neither
// target name, tags nor confidence.
ColumnVisibility effectiveColumnVisibility(ColumnVisibility visibility, SummaryViewMode mode, bool hasAnyTranscription);

// The stored list when the settings hold no text at all: the type's defaults.
QString fallbackColumnsJSON();

// A stored list of keys as flags. Flag names turn their column on (repeats
// change nothing); "showStartingVoicenote" turns the voice notes on and
// "showEndingVoicenote" is accepted and ignored (both are older names);
// any other key is returned in `unknownKeys`.
struct ColumnKeysReading
{
    ColumnVisibility visibility;
    QStringList unknownKeys;
};
ColumnKeysReading columnVisibilityFromKeys(const QStringList &keys);

// The stored JSON text as a list of keys, or the reason it is not a JSON
// array of strings.
std::variant<QStringList, QString> decodeColumnKeys(const QByteArray &json);
// A compact JSON array of the keys: ["showSourceFile","showTags"].
QString encodeColumnKeys(const QStringList &keys);
