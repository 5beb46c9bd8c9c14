#pragma once

#include "foundation/Errors.h"
#include "foundation/SettingEnums.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

// Build, version, schema and time of a settings document's last writing.
struct Metadata
{
    static constexpr qint64 kSchemaVersion = 1;

    qint64 build = 0;
    QString version = QStringLiteral("0.0.0");
    qint64 schemaVersion = kSchemaVersion;
    QDateTime lastUpdated;

    bool operator==(const Metadata &) const = default;

    // The running build's record, stamped now.
    static Metadata makeNew();
    // A record from the application's build and version entries: the build is
    // read as a decimal integer with an optional sign (0 when the entry is
    // missing, not text, or no such integer); the version is "0.0.0" unless text.
    static Metadata make(const QVariant &buildEntry, const QVariant &versionEntry, const QDateTime &now);
};

// The document cannot be read at all (it holds no JSON object).
class SettingsDecodingError : public QuillmoorError
{
public:
    explicit SettingsDecodingError(QString description) : m_description(std::move(description)) {}
    QString errorDescription() const override { return m_description; }

private:
    QString m_description;
};

// The one document holding every setting of the application. A value made
// with `SettingsData{}` holds the decoding fallbacks and has no side effects;
// `defaults()` builds the default document of a new store record.
struct SettingsData
{
    Metadata metadata;
    QString userLocaleIdentifier = QStringLiteral("en-US");
    bool showQuickStartHelpButton = true;
    bool showOnboardingWizardOnLogin = true;
    QString unsortedSubfolder = QStringLiteral("Unsorted");
    NoVoicenotePolicyEnum noVoicenotePolicy = NoVoicenotePolicyEnum::ReusePrecedingCategorization;
    std::optional<QByteArray> sortedFolderBookmark;
    bool createTranscriptionFile = false;
    bool renameSortedFiles = true;
    FilenameTemplateEnum filenameTemplate = FilenameTemplateEnum::YYMMDD_HHMMSS_F;
    QString transcriptionLocaleIdentifier = QStringLiteral("en-US");
    QString topicsDiscussed = QStringLiteral("Daily activities");
    QString termsCommonlyUsed = QStringLiteral("okay, um");
    QStringList tags = {QStringLiteral("Red"), QStringLiteral("Yellow"), QStringLiteral("Green")};
    CategorizeVoicenotesAPIPolicyEnum categorizeVoiceNotesAPIPolicy =
        CategorizeVoicenotesAPIPolicyEnum::UseQuillmoorAPI;
    QList<CategorizationStub> categorizeVoiceNotesStaticResponse = defaultCategorizationStubs();
    TranscriptionPolicyEnum transcriptionPolicy = TranscriptionPolicyEnum::UseOnDeviceEngine;
    QList<TranscriptionStub> transcriptionStaticResponse = defaultTranscriptionStubs();
    PrepareCategorizationOperationsPolicyEnum prepareCategorizationOperationsPolicy =
        PrepareCategorizationOperationsPolicyEnum::NormalCodePath;
    ApplyPendingCategorizationPolicyEnum applyPendingCategorizationPolicy =
        ApplyPendingCategorizationPolicyEnum::NormalCodePath;
    ApplyCategorizationOperationsPolicyEnum applyCategorizationOperationsPolicy =
        ApplyCategorizationOperationsPolicyEnum::NormalCodePath;
    AboutUpdateProcessPolicyEnum aboutUpdateProcessPolicy = AboutUpdateProcessPolicyEnum::SoftwareIsUpToDate;
    QStringList categorizeVideoSummaryTableColumns = defaultSummaryTableColumns();

    bool operator==(const SettingsData &) const = default;

    // The default document: a new Metadata, the localized default texts of the
    // current language, and the default sorted folder (created on disk).
    static SettingsData defaults();

    // The settings whose defaults are texts of the interface language.
    struct DefaultTexts
    {
        QString unsortedSubfolder;
        QString topicsDiscussed;
        QString termsCommonlyUsed;
        QString tagsCSV;
    };
    // Those texts as `lookup` (key -> text) gives them: the one place their
    // keys are named. A reset or a change of language reads them here.
    static DefaultTexts defaultTexts(const std::function<QString(const QString &key)> &lookup);

    // Reads a stored document key by key; a missing or unreadable key takes its
    // fallback. Throws SettingsDecodingError when the text holds no JSON object.
    static SettingsData decode(const QByteArray &json);
    // Pretty-printed JSON with sorted keys, dates in UTC to the whole second,
    // bytes in base64; the bookmark key is left out when absent.
    QByteArray encode() const;

    // The three canned categorization replies of the simulated backend.
    static QList<CategorizationStub> defaultCategorizationStubs();
    // The four canned voice-note pairs of the simulated transcription.
    static QList<TranscriptionStub> defaultTranscriptionStubs();
    // The review table's five default visible column keys.
    static QStringList defaultSummaryTableColumns();
    // Splits a comma-separated tag text: empty pieces dropped, each piece
    // trimmed (a piece of blanks stays as an empty tag).
    static QStringList splitDefaultTags(const QString &csv);
};

// The bookmark of the folder "Quillmoor" in the user's videos folder, which is
// created when missing; nothing on any failure.
std::optional<QByteArray> defaultSortedFolderBookmark();

// Convenience for the canned replies' default outside the document.
inline QList<CategorizationStub> defaultCategorizationStubs()
{
    return SettingsData::defaultCategorizationStubs();
}
