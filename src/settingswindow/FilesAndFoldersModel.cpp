#include "settingswindow/FilesAndFoldersModel.h"

#include "foundation/Async.h"
#include "foundation/Bookmark.h"
#include "foundation/LogActor.h"
#include "foundation/Settings.h"
#include "foundation/SettingsData.h"
#include "foundation/SettingsManager.h"
#include "settingswindow/FolderNameRules.h"

#include <qcoro/qcorotask.h>

namespace {

const QString kSubfolderPlaceholder = QStringLiteral("{voicenote-missing-subfolder}");

QString templateKey(FilenameTemplateEnum value, const char *suffix)
{
    return QStringLiteral("settings.files_and_folders.rename_sorted_files.") + rawValue(value) + QLatin1Char('.')
        + QLatin1String(suffix);
}

} // namespace

FilesAndFoldersModel::FilesAndFoldersModel(SettingsWindowContext context, QObject *parent)
    : QObject(parent)
    , m_context(std::move(context))
{
    if (Settings *s = settings()) {
        // Changes of these three, whoever makes them, are saved at once while
        // the tab is shown.
        const auto save = [this] { m_context.save(); };
        connect(s, &Settings::sortedFolderChanged, this, save);
        connect(s, &Settings::filenameTemplateChanged, this, save);
        connect(s, &Settings::noVoicenotePolicyChanged, this, save);
    }
}

Settings *FilesAndFoldersModel::settings() const
{
    return m_context.settings;
}

SortedFolderDisplay FilesAndFoldersModel::sortedFolderDisplay() const
{
    Settings *s = settings();
    const std::optional<QByteArray> bookmark = s ? s->sortedFolder() : std::nullopt;
    if (!bookmark)
        return {std::nullopt, m_context.text(QStringLiteral("settings.files_and_folders.no_folder_selected"))};
    try {
        // A stale bookmark still names a folder: show it, renew nothing.
        return {Bookmark::resolve(*bookmark).url, QString()};
    } catch (const std::exception &) {
        return {std::nullopt, m_context.text(QStringLiteral("settings.files_and_folders.invalid_folder_selection"))};
    }
}

QString FilesAndFoldersModel::templateLabel(FilenameTemplateEnum value) const
{
    return m_context.text(templateKey(value, "label"));
}

QString FilesAndFoldersModel::templateHelp(FilenameTemplateEnum value) const
{
    return m_context.text(templateKey(value, "example"));
}

QString FilesAndFoldersModel::policyLabel(NoVoicenotePolicyEnum value) const
{
    if (value == NoVoicenotePolicyEnum::ReusePrecedingCategorization)
        return m_context.text(QStringLiteral("settings.no_voicenote_policy.reuse_preceding"));
    const QString name = settings() ? settings()->unsortedSubfolder() : QString();
    return m_context.text(QStringLiteral("settings.no_voicenote_policy.copy_to_subfolder"))
        .replace(kSubfolderPlaceholder, name);
}

QString FilesAndFoldersModel::policyHelp(NoVoicenotePolicyEnum value) const
{
    if (value == NoVoicenotePolicyEnum::ReusePrecedingCategorization)
        return m_context.text(QStringLiteral("settings.no_voicenote_policy.help.reuse_preceding"));
    const QString name = settings() ? settings()->unsortedSubfolder() : QString();
    return m_context.text(QStringLiteral("settings.no_voicenote_policy.help.copy_to_subfolder"))
        .replace(kSubfolderPlaceholder, name);
}

QList<QPair<QString, QString>> FilesAndFoldersModel::unsortedSubfolderHelpReplacements() const
{
    Settings *s = settings();
    return {{QStringLiteral("{sorted-folder-name}"), s ? s->sortedFolderDisplayName() : QString()},
            {QStringLiteral("{unsorted-subfolder}"), s ? s->unsortedSubfolder() : QString()}};
}

void FilesAndFoldersModel::validateUnsortedSubfolder()
{
    Settings *s = settings();
    if (!s)
        return;
    const QString trimmed = trimmedFolderName(s->unsortedSubfolder());
    if (const std::optional<QString> failure = folderNameFailureKey(trimmed)) {
        setInvalidFolderMessage(m_context.text(*failure));
        setHasValidationError(true);
        setShowInvalidFolderAlert(true);
        if (trimmed.isEmpty())
            globalLog().logMessage(QStringLiteral("Validation failed: empty folder name"), LogSeverity::debug);
        return;
    }
    setHasValidationError(false);
    s->setUnsortedSubfolder(trimmed);
    m_context.save();
}

void FilesAndFoldersModel::ensureValidUnsortedSubfolder()
{
    Settings *s = settings();
    if (!s || isValidFolderName(trimmedFolderName(s->unsortedSubfolder())))
        return;
    s->setUnsortedSubfolder(
        SettingsData::defaultTexts([this](const QString &key) { return m_context.text(key); }).unsortedSubfolder);
    m_context.save();
}

void FilesAndFoldersModel::acknowledgeInvalidFolderAlert()
{
    setHasValidationError(false);
    setShowInvalidFolderAlert(false);
    emit unsortedSubfolderFocusRequested();
}

void FilesAndFoldersModel::invalidFolderAlertClosed()
{
    setShowInvalidFolderAlert(false);
}

void FilesAndFoldersModel::chooseSortedFolder()
{
    fireAndForget(m_context.manager().chooseSortedFolder(), QStringLiteral("SettingsManager.chooseSortedFolder"));
}

void FilesAndFoldersModel::setHasValidationError(bool value)
{
    if (m_hasValidationError == value)
        return;
    m_hasValidationError = value;
    emit hasValidationErrorChanged();
}

void FilesAndFoldersModel::setInvalidFolderMessage(const QString &value)
{
    if (m_invalidFolderMessage == value)
        return;
    m_invalidFolderMessage = value;
    emit invalidFolderMessageChanged();
}

void FilesAndFoldersModel::setShowInvalidFolderAlert(bool value)
{
    if (m_showInvalidFolderAlert == value)
        return;
    m_showInvalidFolderAlert = value;
    emit showInvalidFolderAlertChanged();
}
