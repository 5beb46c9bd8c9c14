#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

class QDateTime;

// The persisted choices of the settings document. Each is stored by its raw
// value, which is the case name exactly as written here.

enum class FilenameTemplateEnum { YYMMDD_HHMMSS_F, YYMMDD_hhmmss_F, YYMMDD_F, F };
enum class NoVoicenotePolicyEnum { ReusePrecedingCategorization, CopyToUnsortedSubfolder };
enum class CategorizeVoicenotesAPIPolicyEnum {
    UseQuillmoorAPI,
    SimulateResponseAutoGen,
    SimulateResponseStatic,
    SimulateAITimeout
};
enum class TranscriptionPolicyEnum { UseOnDeviceEngine, SimulateResponseAutoGen, SimulateResponseStatic };
enum class PrepareCategorizationOperationsPolicyEnum {
    NormalCodePath,
    ThrowAPIError,
    ThrowNSError,
    NoAccessSourceFile
};
enum class ApplyPendingCategorizationPolicyEnum { NormalCodePath, ThrowNSError };
enum class ApplyCategorizationOperationsPolicyEnum {
    NormalCodePath,
    SimulateSingleCopyError,
    SimulateSingleTranscriptionError,
    SimulateSingleTagError,
    ThrowNSError,
    ThrowBookmarkResolutionFailed,
};
enum class AboutUpdateProcessPolicyEnum { SoftwareIsUpToDate, UpdateAvailable, UpdateCheckFailed };

// Raw values in case order, one specialisation per enumeration.
template<typename E>
struct SettingEnumCases;

#define QM_SETTING_ENUM_CASES(E, ...)                                                                                  \
    template<>                                                                                                         \
    struct SettingEnumCases<E>                                                                                         \
    {                                                                                                                  \
        static constexpr auto names = std::to_array<const char *>({__VA_ARGS__});                                      \
    };

QM_SETTING_ENUM_CASES(FilenameTemplateEnum, "YYMMDD_HHMMSS_F", "YYMMDD_hhmmss_F", "YYMMDD_F", "F")
QM_SETTING_ENUM_CASES(NoVoicenotePolicyEnum, "ReusePrecedingCategorization", "CopyToUnsortedSubfolder")
QM_SETTING_ENUM_CASES(CategorizeVoicenotesAPIPolicyEnum, "UseQuillmoorAPI", "SimulateResponseAutoGen",
                      "SimulateResponseStatic", "SimulateAITimeout")
QM_SETTING_ENUM_CASES(TranscriptionPolicyEnum, "UseOnDeviceEngine", "SimulateResponseAutoGen", "SimulateResponseStatic")
QM_SETTING_ENUM_CASES(PrepareCategorizationOperationsPolicyEnum, "NormalCodePath", "ThrowAPIError", "ThrowNSError",
                      "NoAccessSourceFile")
QM_SETTING_ENUM_CASES(ApplyPendingCategorizationPolicyEnum, "NormalCodePath", "ThrowNSError")
QM_SETTING_ENUM_CASES(ApplyCategorizationOperationsPolicyEnum, "NormalCodePath", "SimulateSingleCopyError",
                      "SimulateSingleTranscriptionError", "SimulateSingleTagError", "ThrowNSError",
                      "ThrowBookmarkResolutionFailed")
QM_SETTING_ENUM_CASES(AboutUpdateProcessPolicyEnum, "SoftwareIsUpToDate", "UpdateAvailable", "UpdateCheckFailed")

#undef QM_SETTING_ENUM_CASES

template<typename E>
concept SettingEnum = requires
{
    SettingEnumCases<E>::names;
};

template<SettingEnum E>
QString rawValue(E value)
{
    return QString::fromLatin1(SettingEnumCases<E>::names[size_t(value)]);
}

// The case whose raw value is `raw` exactly (letter case included), or nothing.
template<SettingEnum E>
std::optional<E> settingEnumFromRaw(const QString &raw)
{
    const auto &names = SettingEnumCases<E>::names;
    for (size_t i = 0; i < names.size(); ++i)
        if (raw == QLatin1String(names[i]))
            return E(i);
    return std::nullopt;
}

// Every case, in picker order.
template<SettingEnum E>
QList<E> allCases()
{
    QList<E> cases;
    for (size_t i = 0; i < SettingEnumCases<E>::names.size(); ++i)
        cases.append(E(i));
    return cases;
}

// A JSON string holding a raw value; anything else decodes to nothing.
template<SettingEnum E>
std::optional<E> settingEnumFromJson(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    return settingEnumFromRaw<E>(value.toString());
}

// The base name of a sorted file (no extension) for a clip created at `date`
// with the proposed base name `name`, in the system's time zone and locale.
QString formattedName(FilenameTemplateEnum fileTemplate, const QDateTime &date, const QString &name);

// One canned categorization reply of the simulated backend.
struct CategorizationStub
{
    QStringList tags;
    QString folder;
    QString proposedName;
    double folderConfidence = 0;

    bool operator==(const CategorizationStub &) const = default;

    // Keys "tags", "folder", "proposed_name", "folder_confidence".
    QJsonObject toJson() const;
    // All four keys are required with their types; other keys are ignored.
    static std::optional<CategorizationStub> fromJson(const QJsonValue &value);
};

// One canned pair of voice notes; an empty text stands for no voice note.
struct TranscriptionStub
{
    QString start;
    QString end;

    bool operator==(const TranscriptionStub &) const = default;

    QJsonObject toJson() const;
    static std::optional<TranscriptionStub> fromJson(const QJsonValue &value);
};

// A JSON array read as a whole: nothing when it is no array or one element fails.
template<typename T>
std::optional<QList<T>> listFromJson(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    QList<T> out;
    for (const QJsonValue &element : value.toArray()) {
        std::optional<T> item = T::fromJson(element);
        if (!item)
            return std::nullopt;
        out.append(std::move(*item));
    }
    return out;
}

template<typename T>
QJsonArray listToJson(const QList<T> &items)
{
    QJsonArray array;
    for (const T &item : items)
        array.append(item.toJson());
    return array;
}

// A JSON array of strings, read as a whole.
std::optional<QStringList> stringListFromJson(const QJsonValue &value);
