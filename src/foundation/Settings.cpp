/*
 * Holds the user's settings as typed fields between a JSON record in the model and the views. The
 * constructor decodes the record into the fields; afterwards the setters go through write, whose
 * handler logs a real change and schedules a delayed save before the changed signal goes out. save
 * collects the fields into a new record, checks it, hands it to the model and calls the persist
 * and saved callbacks. Tags, canned replies and columns are kept as editable text and become lists
 * only in save. A pending save is flushed at quit and on destruction, so the callbacks must still
 * be usable then.
 */
#include "foundation/Settings.h"

#include "foundation/Bookmark.h"
#include "foundation/Errors.h"
#include "foundation/LocalizationManager.h"
#include "foundation/LogActor.h"
#include "foundation/SettingsData.h"
#include "foundation/SettingsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QPointer>

namespace {

// Both locale fields are held to this value: loading ignores what the record says, and the setters
// turn any other value back to it.
const QString kFixedLocale = QString::fromLatin1(LocalizationManager::kFixedLocale);
// Keys, not texts: sortedFolderDisplayName looks them up at each call.
const QString kNoFolderKey = QStringLiteral("settings.files_and_folders.no_folder_selected");
const QString kInvalidFolderKey = QStringLiteral("settings.files_and_folders.invalid_folder_selection");

// Texts count as equal when they are canonically equivalent.
bool textEqual(const QString &a, const QString &b)
{
    // "é" as one code point equals "e" plus a combining accent, so rewriting a text in the other
    // form neither signals nor saves. The plain comparison comes first and spares normalising
    // identical texts.
    return a == b || a.normalized(QString::NormalizationForm_D) == b.normalized(QString::NormalizationForm_D);
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// One JSON value in compact form ("text", 0.5, ["a","b"]).
QString compactValue(const QJsonValue &value)
{
    // The value is wrapped in an array, since a JSON document takes an array or object at its top
    // level, and the brackets are cut off again: ["text"] becomes "text". Both brackets are single
    // bytes, so cutting before the UTF-8 decoding cannot split a character.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

// Items are escaped one by one and joined with a comma and a space, giving ["a", "b"], where Qt's
// compact form has no space. No items give [].
QString inlineStringArray(const QStringList &items)
{
    QStringList parts;
    for (const QString &item : items)
        parts << compactValue(item);
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// An indented array of objects whose members are written in the given order.
QString orderedArray(const QList<QList<std::pair<QString, QString>>> &objects)
{
    // The text is put together by hand because QJsonObject sorts its keys and would lose the given
    // order. Keys are escaped here, but each value must already be JSON text. The early return
    // keeps an empty list on one line.
    if (objects.isEmpty())
        return QStringLiteral("[]");
    QStringList renderedObjects;
    for (const auto &members : objects) {
        QStringList lines;
        // Member lines end up indented by six spaces: two from the opening text or separator and
        // four from here.
        for (const auto &[key, value] : members)
            lines << QStringLiteral("    ") + compactValue(key) + QStringLiteral(": ") + value;
        renderedObjects << QStringLiteral("  {\n  ") + lines.join(QStringLiteral(",\n  ")) + QStringLiteral("\n  }");
    }
    return QStringLiteral("[\n") + renderedObjects.join(QStringLiteral(",\n")) + QStringLiteral("\n]");
}

template<typename T>
QList<T> decodeList(const QString &text)
{
    // Unreadable text, a document that is no array and an array with one bad element all give an
    // empty list. A transcription entry with "start" but no "end", for example, empties the whole
    // list.
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isArray())
        return {};
    return listFromJson<T>(QJsonValue(doc.array())).value_or(QList<T>());
}

// The path a bookmark leads to; throws what resolving throws.
QString resolvedPath(const QByteArray &bookmark)
{
    return Bookmark::resolve(bookmark).url.toLocalFile();
}

} // namespace

// save reads this text back through decodeList, so the keys must be the ones
// CategorizationStub::fromJson asks for.
QString cannedCategorizationJSON(const QList<CategorizationStub> &stubs)
{
    QList<QList<std::pair<QString, QString>>> objects;
    for (const CategorizationStub &s : stubs) {
        objects.append({{QStringLiteral("tags"), inlineStringArray(s.tags)},
                        {QStringLiteral("folder"), compactValue(s.folder)},
                        {QStringLiteral("proposed_name"), compactValue(s.proposedName)},
                        {QStringLiteral("folder_confidence"), compactValue(s.folderConfidence)}});
    }
    return orderedArray(objects);
}

QString cannedTranscriptionJSON(const QList<TranscriptionStub> &stubs)
{
    QList<QList<std::pair<QString, QString>>> objects;
    for (const TranscriptionStub &s : stubs)
        objects.append(
            {{QStringLiteral("start"), compactValue(s.start)}, {QStringLiteral("end"), compactValue(s.end)}});
    return orderedArray(objects);
}

// Uses the same compact form as the constructor, so resetting columns that already hold the
// defaults compares equal and causes no save.
QString Settings::defaultColumnsJSON()
{
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(SettingsData::defaultSummaryTableColumns()))
                                 .toJson(QJsonDocument::Compact));
}

Settings::Settings(std::shared_ptr<SettingsModel> model, std::function<void()> persist,
                   LocalizationManager *localization, QObject *parent)
    : QObject(parent)
    , m_model(std::move(model))
    , m_persist(std::move(persist))
    , m_localization(localization)
{
    SettingsData data;
    // A record that does not decode leaves the object usable: the fields take the defaults, and
    // the save scheduled at the end of the constructor then replaces that record.
    try {
        data = SettingsData::decode(m_model->settingsJSON().toUtf8());
    } catch (const std::exception &error) {
        globalLog().logError({QStringLiteral("Settings: Failed to load settings JSON - ") + describeError(error)
                              + QStringLiteral(". Using defaults.")},
                             nullptr, QStringList());
        data = SettingsData::defaults();
    }

    // The fields from here to the update policy are assigned directly, so loading them logs
    // nothing, signals nothing and schedules no save.
    m_userLocaleIdentifier = kFixedLocale;
    m_transcriptionLocaleIdentifier = kFixedLocale;
    m_showQuickStartHelpButton = data.showQuickStartHelpButton;
    m_showOnboardingWizardOnLogin = data.showOnboardingWizardOnLogin;
    m_unsortedSubfolder = data.unsortedSubfolder;
    m_noVoicenotePolicy = data.noVoicenotePolicy;
    m_sortedFolder = data.sortedFolderBookmark;
    m_createTranscriptionFile = data.createTranscriptionFile;
    m_renameSortedFiles = data.renameSortedFiles;
    m_filenameTemplate = data.filenameTemplate;
    m_topicsDiscussed = data.topicsDiscussed;
    m_termsCommonlyUsed = data.termsCommonlyUsed;
    // tags() reverses this join: the list a, b becomes "a, b" here and is split and trimmed again
    // in save.
    m_tagsListCSV = data.tags.join(QStringLiteral(", "));
    m_categorizeVoiceNotesAPIPolicy = data.categorizeVoiceNotesAPIPolicy;
    m_categorizeVoiceNotesStaticResponse = cannedCategorizationJSON(data.categorizeVoiceNotesStaticResponse);
    m_transcriptionPolicy = data.transcriptionPolicy;
    m_transcriptionStaticResponse = cannedTranscriptionJSON(data.transcriptionStaticResponse);
    m_prepareCategorizationOperationsPolicy = data.prepareCategorizationOperationsPolicy;
    m_applyPendingCategorizationPolicy = data.applyPendingCategorizationPolicy;
    m_applyCategorizationOperationsPolicy = data.applyCategorizationOperationsPolicy;
    m_aboutUpdateProcessPolicy = data.aboutUpdateProcessPolicy;

    // A write through the change rule: the record is always rewritten shortly
    // after the object is built.
    setCategorizeVideoSummaryTableColumnsJSON(
        QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(data.categorizeVideoSummaryTableColumns))
                              .toJson(QJsonDocument::Compact)));

    // A change made just before quitting must not be lost with the event loop.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &Settings::flushPendingSave);
}

Settings::~Settings()
{
    // This has to happen in the destructor body: the saver's own destructor cancels what is
    // pending, and the QPointer in the save action is cleared only later, by the QObject
    // destructor.
    flushPendingSave();
}

void Settings::flushPendingSave()
{
    // Runs the save synchronously, callbacks included, and does nothing when none is pending.
    m_saver.flush();
}

LocalizationManager &Settings::localization() const
{
    // Without an injected manager the shared one is asked for at each call, not stored.
    return m_localization ? *m_localization : LocalizationManager::shared();
}

QString Settings::bundleLookup(const QString &key) const
{
    return localization().localizedString(key);
}

void Settings::logChange(const QString &line) const
{
    globalLog().logMessage(line, LogSeverity::debug, QStringList());
}

void Settings::scheduleSave()
{
    // The action carries no values: save reads the fields when it runs and so stores the latest
    // state. Each call replaces the waiting action and restarts the delay, so ten edits, each made
    // before the delay ends, lead to one save, kSaveDelay after the last.
    QPointer<Settings> self(this);
    m_saver.schedule(
        [self] {
            if (self)
                self->save();
        },
        kSaveDelay);
}

// The change rule behind the setters: assign, call the handler with the old value, then signal.
// The handler runs on every call, even for an equal value, so each handler compares again before
// it logs or schedules. The field takes the new value even when it counts as equal, for instance
// the same text in another Unicode form; then no signal goes out.
template<typename T, typename Equal, typename Handler>
void Settings::write(T &field, T value, void (Settings::*changed)(), Equal equal, Handler handler)
{
    T previous = field;
    // Compared before the move below, after which value can no longer be relied on. Keeping the
    // result also means the signal depends on the value passed in, not on what the handler makes
    // of the field.
    const bool same = equal(value, previous);
    field = std::move(value);
    handler(previous);
    if (!same)
        emit(this->*changed)();
}

void Settings::writeText(QString &field, const QString &value, void (Settings::*changed)(), const char *name)
{
    // The field is captured by reference, so inside the handler it already holds the new value,
    // while previous is the copy taken before.
    write(field, value, changed, textEqual, [this, &field, name](const QString &previous) {
        if (textEqual(field, previous))
            return;
        logChange(QStringLiteral("Settings: ") + QLatin1String(name) + QStringLiteral(" changed from '") + previous
                  + QStringLiteral("' to '") + field + QLatin1Char('\''));
        scheduleSave();
    });
}

// Any value but the fixed one is put back at once. With F as the fixed locale, setting X stores X,
// then the nested setter stores F, logs the change from X to F, schedules a save and signals. Back
// in the outer call the field equals the old F, so nothing more is logged, but the signal goes out
// a second time. The nested call passes F itself, so the recursion ends after one step.
void Settings::writeFixedLocale(QString &field, const QString &value, void (Settings::*changed)(),
                                void (Settings::*setter)(const QString &), const char *name)
{
    write(field, value, changed, textEqual, [this, &field, setter, name](const QString &previous) {
        if (field != kFixedLocale)
            (this->*setter)(kFixedLocale);
        if (textEqual(field, previous))
            return;
        logChange(QStringLiteral("Settings: ") + QLatin1String(name) + QStringLiteral(" changed from '") + previous
                  + QStringLiteral("' to '") + field + QLatin1Char('\''));
        scheduleSave();
    });
}

void Settings::writeFlag(bool &field, bool value, void (Settings::*changed)(), const char *name)
{
    write(field, value, changed, std::equal_to<bool>(), [this, &field, name](bool previous) {
        if (field == previous)
            return;
        logChange(QStringLiteral("Settings: ") + QLatin1String(name) + QStringLiteral(" changed from '")
                  + boolText(previous) + QStringLiteral("' to '") + boolText(field) + QLatin1Char('\''));
        scheduleSave();
    });
}

// The log shows the raw case names through rawValue, so E needs a SettingEnumCases specialisation
// to compile.
template<typename E>
void Settings::writeChoice(E &field, E value, void (Settings::*changed)(), const char *name)
{
    write(field, value, changed, std::equal_to<E>(), [this, &field, name](E previous) {
        if (field == previous)
            return;
        logChange(QStringLiteral("Settings: ") + QLatin1String(name) + QStringLiteral(" changed from '")
                  + rawValue(previous) + QStringLiteral("' to '") + rawValue(field) + QLatin1Char('\''));
        scheduleSave();
    });
}

// Logs the name without the text. Nothing is parsed here: text that is not valid JSON stays in the
// field as typed, and decodeList deals with it in save.
void Settings::writeJson(QString &field, const QString &value, void (Settings::*changed)(), const char *name)
{
    write(field, value, changed, textEqual, [this, &field, name](const QString &previous) {
        if (textEqual(field, previous))
            return;
        logChange(QStringLiteral("Settings: ") + QLatin1String(name) + QStringLiteral(" changed"));
        scheduleSave();
    });
}

// Passes itself as the setter, so the correction back to the fixed locale takes the same path as a
// change from outside.
void Settings::setUserLocaleIdentifier(const QString &value)
{
    writeFixedLocale(m_userLocaleIdentifier, value, &Settings::userLocaleIdentifierChanged,
                     &Settings::setUserLocaleIdentifier, "userLocaleIdentifier");
}

void Settings::setShowQuickStartHelpButton(bool value)
{
    writeFlag(m_showQuickStartHelpButton, value, &Settings::showQuickStartHelpButtonChanged,
              "showQuickStartHelpButton");
}

void Settings::setShowOnboardingWizardOnLogin(bool value)
{
    writeFlag(m_showOnboardingWizardOnLogin, value, &Settings::showOnboardingWizardOnLoginChanged,
              "showOnboardingWizardOnLogin");
}

void Settings::setUnsortedSubfolder(const QString &value)
{
    writeText(m_unsortedSubfolder, value, &Settings::unsortedSubfolderChanged, "unsortedSubfolder");
}

void Settings::setNoVoicenotePolicy(NoVoicenotePolicyEnum value)
{
    writeChoice(m_noVoicenotePolicy, value, &Settings::noVoicenotePolicyChanged, "noVoicenotePolicy");
}

// Compares the bookmark bytes, not the folders they lead to: two different bookmarks of one folder
// count as a change. No folder is nullopt, which differs from an empty byte array.
void Settings::setSortedFolder(const std::optional<QByteArray> &value)
{
    write(m_sortedFolder, value, &Settings::sortedFolderChanged, std::equal_to<std::optional<QByteArray>>(),
          [this](const std::optional<QByteArray> &previous) {
              if (m_sortedFolder == previous)
                  return;
              logChange(QStringLiteral("Settings: sortedFolder changed"));
              scheduleSave();
          });
}

void Settings::setCreateTranscriptionFile(bool value)
{
    writeFlag(m_createTranscriptionFile, value, &Settings::createTranscriptionFileChanged, "createTranscriptionFile");
}

void Settings::setRenameSortedFiles(bool value)
{
    writeFlag(m_renameSortedFiles, value, &Settings::renameSortedFilesChanged, "renameSortedFiles");
}

void Settings::setFilenameTemplate(FilenameTemplateEnum value)
{
    writeChoice(m_filenameTemplate, value, &Settings::filenameTemplateChanged, "filenameTemplate");
}

void Settings::setTranscriptionLocaleIdentifier(const QString &value)
{
    writeFixedLocale(m_transcriptionLocaleIdentifier, value, &Settings::transcriptionLocaleIdentifierChanged,
                     &Settings::setTranscriptionLocaleIdentifier, "transcriptionLocaleIdentifier");
}

void Settings::setTopicsDiscussed(const QString &value)
{
    writeText(m_topicsDiscussed, value, &Settings::topicsDiscussedChanged, "topicsDiscussed");
}

void Settings::setTermsCommonlyUsed(const QString &value)
{
    writeText(m_termsCommonlyUsed, value, &Settings::termsCommonlyUsedChanged, "termsCommonlyUsed");
}

// The text is kept as typed, spaces included; only tags() splits it.
void Settings::setTagsListCSV(const QString &value)
{
    writeText(m_tagsListCSV, value, &Settings::tagsListCSVChanged, "tagsListCSV");
}

void Settings::setCategorizeVoiceNotesAPIPolicy(CategorizeVoicenotesAPIPolicyEnum value)
{
    writeChoice(m_categorizeVoiceNotesAPIPolicy, value, &Settings::categorizeVoiceNotesAPIPolicyChanged,
                "categorizeVoiceNotesAPIPolicy");
}

void Settings::setCategorizeVoiceNotesStaticResponse(const QString &value)
{
    writeJson(m_categorizeVoiceNotesStaticResponse, value, &Settings::categorizeVoiceNotesStaticResponseChanged,
              "categorizeVoiceNotesStaticResponse");
}

void Settings::setTranscriptionPolicy(TranscriptionPolicyEnum value)
{
    writeChoice(m_transcriptionPolicy, value, &Settings::transcriptionPolicyChanged, "transcriptionPolicy");
}

void Settings::setTranscriptionStaticResponse(const QString &value)
{
    writeJson(m_transcriptionStaticResponse, value, &Settings::transcriptionStaticResponseChanged,
              "transcriptionStaticResponse");
}

void Settings::setPrepareCategorizationOperationsPolicy(PrepareCategorizationOperationsPolicyEnum value)
{
    writeChoice(m_prepareCategorizationOperationsPolicy, value, &Settings::prepareCategorizationOperationsPolicyChanged,
                "prepareCategorizationOperationsPolicy");
}

void Settings::setApplyPendingCategorizationPolicy(ApplyPendingCategorizationPolicyEnum value)
{
    writeChoice(m_applyPendingCategorizationPolicy, value, &Settings::applyPendingCategorizationPolicyChanged,
                "applyPendingCategorizationPolicy");
}

void Settings::setApplyCategorizationOperationsPolicy(ApplyCategorizationOperationsPolicyEnum value)
{
    writeChoice(m_applyCategorizationOperationsPolicy, value, &Settings::applyCategorizationOperationsPolicyChanged,
                "applyCategorizationOperationsPolicy");
}

void Settings::setAboutUpdateProcessPolicy(AboutUpdateProcessPolicyEnum value)
{
    writeChoice(m_aboutUpdateProcessPolicy, value, &Settings::aboutUpdateProcessPolicyChanged,
                "aboutUpdateProcessPolicy");
}

void Settings::setCategorizeVideoSummaryTableColumnsJSON(const std::optional<QString> &value)
{
    // Absent and empty differ: nullopt against "" is a change, nullopt against nullopt is not. The
    // first test ensures that b holds a value whenever a does, so both can be dereferenced.
    const auto equal = [](const std::optional<QString> &a, const std::optional<QString> &b) {
        return a.has_value() == b.has_value() && (!a || textEqual(*a, *b));
    };
    write(m_categorizeVideoSummaryTableColumnsJSON, value, &Settings::categorizeVideoSummaryTableColumnsJSONChanged,
          equal, [this, equal](const std::optional<QString> &previous) {
              if (equal(m_categorizeVideoSummaryTableColumnsJSON, previous))
                  return;
              logChange(QStringLiteral("Settings: categorizeVideoSummaryTableColumnsJSON changed"));
              scheduleSave();
          });
}

QStringList Settings::tags() const
{
    // Without this check a text of spaces alone would split into one piece and give one empty tag.
    if (m_tagsListCSV.trimmed().isEmpty())
        return {};
    QStringList out;
    // "a,, b" gives a and b; order and duplicates are kept.
    for (const QString &piece : m_tagsListCSV.split(QLatin1Char(','), Qt::SkipEmptyParts))
        out << piece.trimmed();
    return out;
}

void Settings::save()
{
    logChange(QStringLiteral("Settings: Saving settings to database"));

    SettingsData data;
    // Each save makes new metadata instead of carrying over that of the loaded record.
    data.metadata = Metadata::makeNew();
    data.userLocaleIdentifier = m_userLocaleIdentifier;
    data.showQuickStartHelpButton = m_showQuickStartHelpButton;
    data.showOnboardingWizardOnLogin = m_showOnboardingWizardOnLogin;
    data.unsortedSubfolder = m_unsortedSubfolder;
    data.noVoicenotePolicy = m_noVoicenotePolicy;
    data.sortedFolderBookmark = m_sortedFolder;
    data.createTranscriptionFile = m_createTranscriptionFile;
    data.renameSortedFiles = m_renameSortedFiles;
    data.filenameTemplate = m_filenameTemplate;
    data.transcriptionLocaleIdentifier = m_transcriptionLocaleIdentifier;
    data.topicsDiscussed = m_topicsDiscussed;
    data.termsCommonlyUsed = m_termsCommonlyUsed;
    data.tags = tags();
    data.categorizeVoiceNotesAPIPolicy = m_categorizeVoiceNotesAPIPolicy;
    // A text that does not decode is saved as an empty list, while the field keeps what was typed.
    data.categorizeVoiceNotesStaticResponse = decodeList<CategorizationStub>(m_categorizeVoiceNotesStaticResponse);
    data.transcriptionPolicy = m_transcriptionPolicy;
    data.transcriptionStaticResponse = decodeList<TranscriptionStub>(m_transcriptionStaticResponse);
    data.prepareCategorizationOperationsPolicy = m_prepareCategorizationOperationsPolicy;
    data.applyPendingCategorizationPolicy = m_applyPendingCategorizationPolicy;
    data.applyCategorizationOperationsPolicy = m_applyCategorizationOperationsPolicy;
    data.aboutUpdateProcessPolicy = m_aboutUpdateProcessPolicy;
    // These defaults remain when the field is absent, is no JSON array or has an element that is
    // not a string. A valid empty array does replace them.
    data.categorizeVideoSummaryTableColumns = SettingsData::defaultSummaryTableColumns();
    if (m_categorizeVideoSummaryTableColumnsJSON) {
        const QJsonDocument doc = QJsonDocument::fromJson(m_categorizeVideoSummaryTableColumnsJSON->toUtf8());
        if (doc.isArray()) {
            if (std::optional<QStringList> columns = stringListFromJson(QJsonValue(doc.array())))
                data.categorizeVideoSummaryTableColumns = *columns;
        }
    }

    QByteArray encoded;
    // The encoded record is decoded once as a trial before the model is touched. If either step
    // throws, the model keeps its previous JSON, neither callback runs, and the next attempt comes
    // with the next scheduled save.
    try {
        encoded = data.encode();
        (void)SettingsData::decode(encoded);
    } catch (const std::exception &) {
        globalLog().logError({QStringLiteral("Settings: Failed to encode valid JSON. Skipping save.")}, nullptr,
                             QStringList());
        return;
    }

    // The model has to hold the new JSON before persist runs, and the saved callback comes last,
    // after both. Either callback may be unset.
    m_model->setSettingsJSON(QString::fromUtf8(encoded));
    if (m_persist)
        m_persist();
    if (m_onSaved)
        m_onSaved();
}

void Settings::resetToDefaults()
{
    // Fetched once, in the language bundleLookup gives, for the four text fields set below.
    const SettingsData::DefaultTexts texts =
        SettingsData::defaultTexts([this](const QString &key) { return bundleLookup(key); });
    // Going through the setters makes each real change log and signal by itself, while the
    // restarted delay leaves a single save. The canned replies, the help and onboarding flags, and
    // the API, transcription, prepare, apply and update policies are not reset.
    setSortedFolder(defaultSortedFolderBookmark());
    setUnsortedSubfolder(texts.unsortedSubfolder);
    setNoVoicenotePolicy(NoVoicenotePolicyEnum::ReusePrecedingCategorization);
    setCreateTranscriptionFile(false);
    setRenameSortedFiles(true);
    setFilenameTemplate(FilenameTemplateEnum::YYMMDD_HHMMSS_F);
    setTranscriptionLocaleIdentifier(m_userLocaleIdentifier);
    setTopicsDiscussed(texts.topicsDiscussed);
    setTermsCommonlyUsed(texts.termsCommonlyUsed);
    setTagsListCSV(texts.tagsCSV);
    setCategorizeVideoSummaryTableColumnsJSON(defaultColumnsJSON());
}

void Settings::applyLocalizedDefaults(const std::optional<QString> &interfaceLocale, const QString &transcriptionLocale)
{
    // Without an interface locale the current user locale serves. Neither locale field is changed
    // by this method.
    const QString interfaceIdentifier = interfaceLocale.value_or(m_userLocaleIdentifier);
    // The folder name follows the interface language and the tags follow the transcription
    // language, so the default texts are built twice and one is taken from each set.
    setUnsortedSubfolder(SettingsData::defaultTexts([&](const QString &key) {
                             return localization().localizedString(key, interfaceIdentifier);
                         }).unsortedSubfolder);
    setTagsListCSV(SettingsData::defaultTexts([&](const QString &key) {
                       return localization().localizedString(key, transcriptionLocale);
                   }).tagsCSV);
}

QString Settings::sortedFolderDescription(const std::optional<QByteArray> &bookmark)
{
    if (!bookmark)
        return QStringLiteral("[not-set]");
    // Unlike sortedFolderDisplayName this resolves the bookmark, and a failure becomes part of the
    // text, so a description can be built even when the folder cannot be resolved.
    try {
        return QLatin1Char('\'') + resolvedPath(*bookmark) + QLatin1Char('\'');
    } catch (const std::exception &error) {
        return QStringLiteral("[bookmark-error: ") + describeError(error) + QLatin1Char(']');
    }
}

QString Settings::description() const
{
    return description(sortedFolderDescription(m_sortedFolder));
}

// Takes the folder part ready-made, in the form sortedFolderDescription returns, so this overload
// resolves no bookmark itself.
QString Settings::description(const QString &sortedFolderPart) const
{
    const QString &folder = sortedFolderPart;
    QString s;
    // Each literal also ends the value before it: it starts with a quote mark after a quoted text
    // and with a bare comma after a flag or raw value. When a line is inserted or moved, the start
    // of the following literal must fit its new neighbour.
    s += QStringLiteral("Settings{\n  userLocaleIdentifier: '") + m_userLocaleIdentifier;
    s += QStringLiteral("',\n  unsortedSubfolder: '") + m_unsortedSubfolder;
    s += QStringLiteral("',\n  noVoicenotePolicy: ") + rawValue(m_noVoicenotePolicy);
    s += QStringLiteral(",\n  sortedFolder: ") + folder;
    s += QStringLiteral(",\n  createTranscriptionFile: ") + boolText(m_createTranscriptionFile);
    s += QStringLiteral(",\n  renameSortedFiles: ") + boolText(m_renameSortedFiles);
    s += QStringLiteral(",\n  filenameTemplate: ") + rawValue(m_filenameTemplate);
    s += QStringLiteral(",\n  transcriptionLocaleIdentifier: '") + m_transcriptionLocaleIdentifier;
    s += QStringLiteral("',\n  topicsDiscussed: '") + m_topicsDiscussed;
    s += QStringLiteral("',\n  termsCommonlyUsed: '") + m_termsCommonlyUsed;
    s += QStringLiteral("',\n  tagsListCSV: '") + m_tagsListCSV;
    s += QStringLiteral("',\n  showQuickStartHelpButton: ") + boolText(m_showQuickStartHelpButton);
    s += QStringLiteral(",\n  categorizeVoiceNotesAPIPolicy: ") + rawValue(m_categorizeVoiceNotesAPIPolicy);
    s += QStringLiteral(",\n  transcriptionPolicy: ") + rawValue(m_transcriptionPolicy);
    s += QStringLiteral(",\n  prepareCategorizationOperationsPolicy: ")
        + rawValue(m_prepareCategorizationOperationsPolicy);
    s += QStringLiteral(",\n  applyPendingCategorizationPolicy: ") + rawValue(m_applyPendingCategorizationPolicy);
    s += QStringLiteral(",\n  applyCategorizationOperationsPolicy: ") + rawValue(m_applyCategorizationOperationsPolicy);
    s += QStringLiteral("\n}");
    return s;
}

QString Settings::sortedFolderDisplayName() const
{
    if (!m_sortedFolder)
        return bundleLookup(kNoFolderKey);
    // Read from the bookmark alone: the main window, the tutorial and the
    // settings show it at every refresh, and a hung mount must not freeze
    // them. A folder gone since is told when a batch starts.
    try {
        // cleanPath drops a trailing slash, which would otherwise leave fileName empty:
        // "/clips/sorted/" gives "sorted".
        return QFileInfo(QDir::cleanPath(Bookmark::path(*m_sortedFolder))).fileName();
    } catch (const std::exception &) {
        return bundleLookup(kInvalidFolderKey);
    }
}

QString quotedForLocale(const QString &localeIdentifier, const QString &text)
{
    const QLocale locale(localeIdentifier);
    // The locale's own marks around a placeholder tell the two delimiters apart.
    const QChar marker(0xE000);
    const QString quoted = locale.quoteString(QString(marker));
    // With « and » as the locale's marks, quoted is «, marker, »: the marker sits at 1, left(1)
    // gives « and mid(2) gives ». Only the placeholder is searched, so quotation marks inside text
    // pass through unchanged.
    const qsizetype at = quoted.indexOf(marker);
    QString open = at >= 0 ? quoted.left(at) : QString();
    QString close = at >= 0 ? quoted.mid(at + 1) : QString();
    // Each side falls back to a straight quote on its own, and both do when the marker is not
    // found.
    if (open.isEmpty())
        open = QStringLiteral("\"");
    if (close.isEmpty())
        close = QStringLiteral("\"");
    return open + text + close;
}
