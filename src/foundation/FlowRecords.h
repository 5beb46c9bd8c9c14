#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <variant>

// Small value records exchanged between the queue, the intake worker, the
// review sheet, the transcription module and the help views.

enum class TranscriptionStage {
    initializingTranscriptionSystem,
    extractingAudio,
    extractingActionWords,
    transcribingEntireVideo,
};

inline size_t qHash(TranscriptionStage stage, size_t seed = 0) noexcept
{
    return ::qHash(int(stage), seed);
}

struct TranscriptionProgress
{
    qint64 currentVideoIndex = 0;
    qint64 totalVideos = 0;
    QString currentVideoName;
    TranscriptionStage stage = TranscriptionStage::initializingTranscriptionSystem;

    bool operator==(const TranscriptionProgress &) const = default;
};

struct ApplyProgress
{
    qint64 currentIndex = 0;
    qint64 totalCount = 0;
    QString sourcePath;
    QString targetPath;

    bool operator==(const ApplyProgress &) const = default;
};

// The state of the categorization flow behind the review sheet. No flow is
// running while the owner holds no value (std::optional<CategorizationFlowState>).
class CategorizationFlowState
{
public:
    enum class Case { transcribing, applying, showingErrors, preview, categorizing, review };

    static CategorizationFlowState transcribing(TranscriptionProgress progress)
    {
        return CategorizationFlowState(std::move(progress));
    }
    static CategorizationFlowState applying(ApplyProgress progress)
    {
        return CategorizationFlowState(std::move(progress));
    }
    static CategorizationFlowState showingErrors(QStringList errors)
    {
        return CategorizationFlowState(std::move(errors));
    }
    static CategorizationFlowState preview() { return CategorizationFlowState(Case::preview); }
    static CategorizationFlowState categorizing() { return CategorizationFlowState(Case::categorizing); }
    static CategorizationFlowState review() { return CategorizationFlowState(Case::review); }

    Case kind() const;
    // The payload of the matching case, or nullptr for another case.
    const TranscriptionProgress *transcriptionProgress() const { return std::get_if<TranscriptionProgress>(&m_value); }
    const ApplyProgress *applyProgress() const { return std::get_if<ApplyProgress>(&m_value); }
    const QStringList *errors() const { return std::get_if<QStringList>(&m_value); }

    bool operator==(const CategorizationFlowState &) const = default;

private:
    template<typename T>
    explicit CategorizationFlowState(T value) : m_value(std::move(value))
    {}

    // A payload-less case is held as its Case.
    std::variant<TranscriptionProgress, ApplyProgress, QStringList, Case> m_value;
};

// One voice note found in a video.
struct VoicenoteData
{
    QUuid id;
    QString transcription;
    double startSeconds = 0;
    double durationSeconds = 0;

    // Field by field; a time that is not a number never compares equal.
    bool operator==(const VoicenoteData &) const = default;

    QJsonObject toJson() const;
    // All four keys are required; other keys are ignored.
    static std::optional<VoicenoteData> fromJson(const QJsonObject &object);
};

// The length of a narration track, from the JSON file beside its audio.
struct WavDurationData
{
    double wavDuration = 0;

    bool operator==(const WavDurationData &) const = default;

    QJsonObject toJson() const;
    static std::optional<WavDurationData> fromJson(const QJsonObject &object);
};

// A node of a folder tree; `id` is the path of names from the top down, joined by "/".
struct FolderNode
{
    QString id;
    QString name;
    QList<FolderNode> children;

    bool operator==(const FolderNode &other) const;
};

size_t qHash(const FolderNode &node, size_t seed = 0) noexcept;

// The state of an update check started by hand.
class ManualUpdateCheckStateEnum
{
public:
    enum class Case { idle, checking, upToDate, downloading, readyToInstall, error };

    ManualUpdateCheckStateEnum() = default;
    ManualUpdateCheckStateEnum(Case c) : m_case(c) {}
    static ManualUpdateCheckStateEnum error(QString message);

    Case kind() const { return m_case; }
    // The message of `error`; empty for every other case.
    QString errorMessage() const { return m_message; }

    bool operator==(const ManualUpdateCheckStateEnum &) const = default;

private:
    Case m_case = Case::idle;
    QString m_message;
};
