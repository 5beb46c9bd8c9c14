#pragma once

#include "foundation/SaveScheduler.h"
#include "foundation/SettingEnums.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class LocalizationManager;
class SettingsModel;

// The live settings every view binds to: one property with a NOTIFY signal per
// key of the settings document. Writing a different value logs one change line
// and saves the document into its store record 0.3 s after the last change;
// writing an equal value does nothing visible. A save still pending when the
// application quits or the object is destroyed runs at once.
// The interface and transcription locales are held at "en-US".
class Settings : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString userLocaleIdentifier READ userLocaleIdentifier WRITE setUserLocaleIdentifier NOTIFY
                   userLocaleIdentifierChanged)
    Q_PROPERTY(bool showQuickStartHelpButton READ showQuickStartHelpButton WRITE setShowQuickStartHelpButton NOTIFY
                   showQuickStartHelpButtonChanged)
    Q_PROPERTY(bool showOnboardingWizardOnLogin READ showOnboardingWizardOnLogin WRITE setShowOnboardingWizardOnLogin
                   NOTIFY showOnboardingWizardOnLoginChanged)
    Q_PROPERTY(
        QString unsortedSubfolder READ unsortedSubfolder WRITE setUnsortedSubfolder NOTIFY unsortedSubfolderChanged)
    Q_PROPERTY(NoVoicenotePolicyEnum noVoicenotePolicy READ noVoicenotePolicy WRITE setNoVoicenotePolicy NOTIFY
                   noVoicenotePolicyChanged)
    Q_PROPERTY(
        std::optional<QByteArray> sortedFolder READ sortedFolder WRITE setSortedFolder NOTIFY sortedFolderChanged)
    Q_PROPERTY(bool createTranscriptionFile READ createTranscriptionFile WRITE setCreateTranscriptionFile NOTIFY
                   createTranscriptionFileChanged)
    Q_PROPERTY(bool renameSortedFiles READ renameSortedFiles WRITE setRenameSortedFiles NOTIFY renameSortedFilesChanged)
    Q_PROPERTY(FilenameTemplateEnum filenameTemplate READ filenameTemplate WRITE setFilenameTemplate NOTIFY
                   filenameTemplateChanged)
    Q_PROPERTY(QString transcriptionLocaleIdentifier READ transcriptionLocaleIdentifier WRITE
                   setTranscriptionLocaleIdentifier NOTIFY transcriptionLocaleIdentifierChanged)
    Q_PROPERTY(QString topicsDiscussed READ topicsDiscussed WRITE setTopicsDiscussed NOTIFY topicsDiscussedChanged)
    Q_PROPERTY(
        QString termsCommonlyUsed READ termsCommonlyUsed WRITE setTermsCommonlyUsed NOTIFY termsCommonlyUsedChanged)
    Q_PROPERTY(QString tagsListCSV READ tagsListCSV WRITE setTagsListCSV NOTIFY tagsListCSVChanged)
    Q_PROPERTY(CategorizeVoicenotesAPIPolicyEnum categorizeVoiceNotesAPIPolicy READ categorizeVoiceNotesAPIPolicy WRITE
                   setCategorizeVoiceNotesAPIPolicy NOTIFY categorizeVoiceNotesAPIPolicyChanged)
    Q_PROPERTY(QString categorizeVoiceNotesStaticResponse READ categorizeVoiceNotesStaticResponse WRITE
                   setCategorizeVoiceNotesStaticResponse NOTIFY categorizeVoiceNotesStaticResponseChanged)
    Q_PROPERTY(TranscriptionPolicyEnum transcriptionPolicy READ transcriptionPolicy WRITE setTranscriptionPolicy NOTIFY
                   transcriptionPolicyChanged)
    Q_PROPERTY(QString transcriptionStaticResponse READ transcriptionStaticResponse WRITE setTranscriptionStaticResponse
                   NOTIFY transcriptionStaticResponseChanged)
    Q_PROPERTY(PrepareCategorizationOperationsPolicyEnum prepareCategorizationOperationsPolicy READ
                   prepareCategorizationOperationsPolicy WRITE setPrepareCategorizationOperationsPolicy NOTIFY
                       prepareCategorizationOperationsPolicyChanged)
    Q_PROPERTY(
        ApplyPendingCategorizationPolicyEnum applyPendingCategorizationPolicy READ applyPendingCategorizationPolicy
            WRITE setApplyPendingCategorizationPolicy NOTIFY applyPendingCategorizationPolicyChanged)
    Q_PROPERTY(ApplyCategorizationOperationsPolicyEnum applyCategorizationOperationsPolicy READ
                   applyCategorizationOperationsPolicy WRITE setApplyCategorizationOperationsPolicy NOTIFY
                       applyCategorizationOperationsPolicyChanged)
    Q_PROPERTY(AboutUpdateProcessPolicyEnum aboutUpdateProcessPolicy READ aboutUpdateProcessPolicy WRITE
                   setAboutUpdateProcessPolicy NOTIFY aboutUpdateProcessPolicyChanged)
    Q_PROPERTY(std::optional<QString> categorizeVideoSummaryTableColumnsJSON READ categorizeVideoSummaryTableColumnsJSON
                   WRITE setCategorizeVideoSummaryTableColumnsJSON NOTIFY categorizeVideoSummaryTableColumnsJSONChanged)

public:
    static constexpr std::chrono::milliseconds kSaveDelay{300};

    // Builds the live settings from the record's document (the defaults when it
    // cannot be read). `persist` runs after every successful save; the texts of
    // the default settings come from `localization` (the shared manager when none).
    Settings(std::shared_ptr<SettingsModel> model, std::function<void()> persist,
             LocalizationManager *localization = nullptr, QObject *parent = nullptr);
    ~Settings() override;

    std::shared_ptr<SettingsModel> model() const { return m_model; }
    // Runs last after every successful save; may be set or cleared at any time.
    void setOnSaved(std::function<void()> action) { m_onSaved = std::move(action); }

    // Writes the document into the record and persists it.
    void save();
    bool hasPendingSave() const { return m_saver.isPending(); }
    // Runs a pending save now.
    void flushPendingSave();
    // The save delay's timer from now on comes from `makeTimer` (see
    // SaveScheduler::setTimerFactory), so a test runs the delay itself.
    void setSaveTimerFactory(const TimerFactory &makeTimer) { m_saver.setTimerFactory(makeTimer); }

    // The tags of tagsListCSV: split at commas, empty pieces dropped, each trimmed.
    QStringList tags() const;
    // Puts the user-facing settings back to their defaults; the debug policies,
    // the canned replies, the interface locale and the help flags stay.
    void resetToDefaults();
    void applyLocalizedDefaults(const std::optional<QString> &interfaceLocale, const QString &transcriptionLocale);
    // A multi-line rendering for the log.
    QString description() const;
    // The same with the sorted folder's part given, as sortedFolderDescription
    // renders it (which resolves the bookmark, so a caller on the GUI thread
    // runs that on the worker pool).
    QString description(const QString &sortedFolderPart) const;
    static QString sortedFolderDescription(const std::optional<QByteArray> &bookmark);
    // The last name of the sorted folder's path, or a text saying there is none
    // or that it cannot be found.
    QString sortedFolderDisplayName() const;

    // The review table's default column keys as compact JSON.
    static QString defaultColumnsJSON();

    QString userLocaleIdentifier() const { return m_userLocaleIdentifier; }
    void setUserLocaleIdentifier(const QString &value);
    bool showQuickStartHelpButton() const { return m_showQuickStartHelpButton; }
    void setShowQuickStartHelpButton(bool value);
    bool showOnboardingWizardOnLogin() const { return m_showOnboardingWizardOnLogin; }
    void setShowOnboardingWizardOnLogin(bool value);
    QString unsortedSubfolder() const { return m_unsortedSubfolder; }
    void setUnsortedSubfolder(const QString &value);
    NoVoicenotePolicyEnum noVoicenotePolicy() const { return m_noVoicenotePolicy; }
    void setNoVoicenotePolicy(NoVoicenotePolicyEnum value);
    // The bookmark of the sorted folder, or nothing when none is chosen.
    std::optional<QByteArray> sortedFolder() const { return m_sortedFolder; }
    void setSortedFolder(const std::optional<QByteArray> &value);
    bool createTranscriptionFile() const { return m_createTranscriptionFile; }
    void setCreateTranscriptionFile(bool value);
    bool renameSortedFiles() const { return m_renameSortedFiles; }
    void setRenameSortedFiles(bool value);
    FilenameTemplateEnum filenameTemplate() const { return m_filenameTemplate; }
    void setFilenameTemplate(FilenameTemplateEnum value);
    QString transcriptionLocaleIdentifier() const { return m_transcriptionLocaleIdentifier; }
    void setTranscriptionLocaleIdentifier(const QString &value);
    QString topicsDiscussed() const { return m_topicsDiscussed; }
    void setTopicsDiscussed(const QString &value);
    QString termsCommonlyUsed() const { return m_termsCommonlyUsed; }
    void setTermsCommonlyUsed(const QString &value);
    QString tagsListCSV() const { return m_tagsListCSV; }
    void setTagsListCSV(const QString &value);
    CategorizeVoicenotesAPIPolicyEnum categorizeVoiceNotesAPIPolicy() const { return m_categorizeVoiceNotesAPIPolicy; }
    void setCategorizeVoiceNotesAPIPolicy(CategorizeVoicenotesAPIPolicyEnum value);
    QString categorizeVoiceNotesStaticResponse() const { return m_categorizeVoiceNotesStaticResponse; }
    void setCategorizeVoiceNotesStaticResponse(const QString &value);
    TranscriptionPolicyEnum transcriptionPolicy() const { return m_transcriptionPolicy; }
    void setTranscriptionPolicy(TranscriptionPolicyEnum value);
    QString transcriptionStaticResponse() const { return m_transcriptionStaticResponse; }
    void setTranscriptionStaticResponse(const QString &value);
    PrepareCategorizationOperationsPolicyEnum prepareCategorizationOperationsPolicy() const
    {
        return m_prepareCategorizationOperationsPolicy;
    }
    void setPrepareCategorizationOperationsPolicy(PrepareCategorizationOperationsPolicyEnum value);
    ApplyPendingCategorizationPolicyEnum applyPendingCategorizationPolicy() const
    {
        return m_applyPendingCategorizationPolicy;
    }
    void setApplyPendingCategorizationPolicy(ApplyPendingCategorizationPolicyEnum value);
    ApplyCategorizationOperationsPolicyEnum applyCategorizationOperationsPolicy() const
    {
        return m_applyCategorizationOperationsPolicy;
    }
    void setApplyCategorizationOperationsPolicy(ApplyCategorizationOperationsPolicyEnum value);
    AboutUpdateProcessPolicyEnum aboutUpdateProcessPolicy() const { return m_aboutUpdateProcessPolicy; }
    void setAboutUpdateProcessPolicy(AboutUpdateProcessPolicyEnum value);
    std::optional<QString> categorizeVideoSummaryTableColumnsJSON() const
    {
        return m_categorizeVideoSummaryTableColumnsJSON;
    }
    void setCategorizeVideoSummaryTableColumnsJSON(const std::optional<QString> &value);

signals:
    void userLocaleIdentifierChanged();
    void showQuickStartHelpButtonChanged();
    void showOnboardingWizardOnLoginChanged();
    void unsortedSubfolderChanged();
    void noVoicenotePolicyChanged();
    void sortedFolderChanged();
    void createTranscriptionFileChanged();
    void renameSortedFilesChanged();
    void filenameTemplateChanged();
    void transcriptionLocaleIdentifierChanged();
    void topicsDiscussedChanged();
    void termsCommonlyUsedChanged();
    void tagsListCSVChanged();
    void categorizeVoiceNotesAPIPolicyChanged();
    void categorizeVoiceNotesStaticResponseChanged();
    void transcriptionPolicyChanged();
    void transcriptionStaticResponseChanged();
    void prepareCategorizationOperationsPolicyChanged();
    void applyPendingCategorizationPolicyChanged();
    void applyCategorizationOperationsPolicyChanged();
    void aboutUpdateProcessPolicyChanged();
    void categorizeVideoSummaryTableColumnsJSONChanged();

private:
    template<typename T, typename Equal, typename Handler>
    void write(T &field, T value, void (Settings::*changed)(), Equal equal, Handler handler);
    void writeText(QString &field, const QString &value, void (Settings::*changed)(), const char *name);
    void writeFixedLocale(QString &field, const QString &value, void (Settings::*changed)(),
                          void (Settings::*setter)(const QString &), const char *name);
    void writeFlag(bool &field, bool value, void (Settings::*changed)(), const char *name);
    template<typename E>
    void writeChoice(E &field, E value, void (Settings::*changed)(), const char *name);
    void writeJson(QString &field, const QString &value, void (Settings::*changed)(), const char *name);

    void logChange(const QString &line) const;
    void scheduleSave();
    LocalizationManager &localization() const;
    QString bundleLookup(const QString &key) const;

    std::shared_ptr<SettingsModel> m_model;
    std::function<void()> m_persist;
    SaveScheduler m_saver;
    std::function<void()> m_onSaved;
    LocalizationManager *m_localization;

    QString m_userLocaleIdentifier;
    bool m_showQuickStartHelpButton = true;
    bool m_showOnboardingWizardOnLogin = true;
    QString m_unsortedSubfolder;
    NoVoicenotePolicyEnum m_noVoicenotePolicy = NoVoicenotePolicyEnum::ReusePrecedingCategorization;
    std::optional<QByteArray> m_sortedFolder;
    bool m_createTranscriptionFile = false;
    bool m_renameSortedFiles = true;
    FilenameTemplateEnum m_filenameTemplate = FilenameTemplateEnum::YYMMDD_HHMMSS_F;
    QString m_transcriptionLocaleIdentifier;
    QString m_topicsDiscussed;
    QString m_termsCommonlyUsed;
    QString m_tagsListCSV;
    CategorizeVoicenotesAPIPolicyEnum m_categorizeVoiceNotesAPIPolicy =
        CategorizeVoicenotesAPIPolicyEnum::UseQuillmoorAPI;
    QString m_categorizeVoiceNotesStaticResponse;
    TranscriptionPolicyEnum m_transcriptionPolicy = TranscriptionPolicyEnum::UseOnDeviceEngine;
    QString m_transcriptionStaticResponse;
    PrepareCategorizationOperationsPolicyEnum m_prepareCategorizationOperationsPolicy =
        PrepareCategorizationOperationsPolicyEnum::NormalCodePath;
    ApplyPendingCategorizationPolicyEnum m_applyPendingCategorizationPolicy =
        ApplyPendingCategorizationPolicyEnum::NormalCodePath;
    ApplyCategorizationOperationsPolicyEnum m_applyCategorizationOperationsPolicy =
        ApplyCategorizationOperationsPolicyEnum::NormalCodePath;
    AboutUpdateProcessPolicyEnum m_aboutUpdateProcessPolicy = AboutUpdateProcessPolicyEnum::SoftwareIsUpToDate;
    std::optional<QString> m_categorizeVideoSummaryTableColumnsJSON;
};

// `text` wrapped in the quotation marks of the locale `localeIdentifier`
// (double quotes when the locale has none).
QString quotedForLocale(const QString &localeIdentifier, const QString &text);

// Canned-reply lists as indented JSON texts, each record's keys in its own order.
QString cannedCategorizationJSON(const QList<CategorizationStub> &stubs);
QString cannedTranscriptionJSON(const QList<TranscriptionStub> &stubs);
