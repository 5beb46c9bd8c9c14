/*
 * Supplies the files-and-folders tab with its texts and state, checks the sorted folder in the
 * background and lets a subfolder name be saved only after it passes the rules. The folder row
 * combines the stored bookmark with the last background answer, kept in m_goneBookmark, so showing
 * it does not wait for that check. A committed name is trimmed and tested, then either stored and
 * saved or reported through the error flag, the message and the alert flag. The view resets those
 * flags when the alert is answered or closed.
 */
#include "settingswindow/FilesAndFoldersModel.h"

#include "foundation/Async.h"
#include "foundation/Bookmark.h"
#include "foundation/LogActor.h"
#include "foundation/NamingOptionTexts.h"
#include "foundation/Settings.h"
#include "foundation/SettingsData.h"
#include "foundation/SettingsManager.h"
#include "settingswindow/FolderNameRules.h"

#include <QPointer>
#include <qcoro/qcorotask.h>

FilesAndFoldersModel::FilesAndFoldersModel(SettingsWindowContext context, QObject *parent)
    : QObject(parent)
    , m_context(std::move(context))
{
    if (Settings *s = settings()) {
        // Changes of these three, whoever makes them, are saved at once while
        // the tab is shown.
        const auto save = [this] { m_context.save(); };
        // A change of the unsorted subfolder is not saved from here: validateUnsortedSubfolder and
        // ensureValidUnsortedSubfolder save it once the name has passed or been replaced.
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
    const QString invalid = m_context.text(QStringLiteral("settings.files_and_folders.invalid_folder_selection"));
    // The mark holds the bookmark's bytes, not a flag, so it stops matching as soon as another
    // folder is chosen and the new path shows without waiting for a check.
    if (bookmark == m_goneBookmark)
        return {std::nullopt, invalid};
    try {
        return {QUrl::fromLocalFile(Bookmark::path(*bookmark)), QString()};
    } catch (const std::exception &) {
        return {std::nullopt, invalid};
    }
}

void FilesAndFoldersModel::checkSortedFolder()
{
    fireAndForget(resolveSortedFolder(), QStringLiteral("check the sorted folder"));
}

QCoro::Task<void> FilesAndFoldersModel::resolveSortedFolder()
{
    Settings *s = settings();
    const std::optional<QByteArray> bookmark = s ? s->sortedFolder() : std::nullopt;
    // Counted before the test for a missing bookmark, so clearing the folder also outdates a check
    // that is still running.
    const quint64 check = ++m_folderCheck;
    if (!bookmark)
        co_return;
    QPointer<FilesAndFoldersModel> self(this);
    // A hung mount holds a worker, never the window.
    auto resolve = [data = *bookmark] {
        // Works on its own copy of the bookmark, since the worker may outlast the model. A failure
        // becomes false here, so the coroutine needs no handler of its own.
        try {
            // The result is dropped: only whether the call throws matters.
            Bookmark::resolve(data);
            return true;
        } catch (const std::exception &) {
            return false;
        }
    };
    QCoro::Task<bool> resolving = runInBackground(std::move(resolve));
    const bool resolves = co_await std::move(resolving);
    // The pointer is tested first because m_folderCheck is a member. If check 1 hangs and check 2
    // has started since, the late answer finds 1 != 2 and is dropped, so it can't overwrite the
    // newer one.
    if (!self || check != m_folderCheck)
        co_return;
    // A bookmark that resolves clears the mark, so a folder that comes back, such as on a
    // remounted drive, shows its path again.
    const std::optional<QByteArray> gone = resolves ? std::nullopt : bookmark;
    if (gone == m_goneBookmark)
        co_return;
    m_goneBookmark = gone;
    emit sortedFolderDisplayChanged();
}

QString FilesAndFoldersModel::templateLabel(FilenameTemplateEnum value) const
{
    return NamingOptionTexts::templateLabel(value, m_context.texts());
}

QString FilesAndFoldersModel::templateHelp(FilenameTemplateEnum value) const
{
    return NamingOptionTexts::templateExample(value, m_context.texts());
}

QString FilesAndFoldersModel::policyLabel(NoVoicenotePolicyEnum value) const
{
    return NamingOptionTexts::policyLabel(value, settings() ? settings()->unsortedSubfolder() : QString(),
                                          m_context.texts());
}

QString FilesAndFoldersModel::policyHelp(NoVoicenotePolicyEnum value) const
{
    return NamingOptionTexts::policyHelp(value, settings() ? settings()->unsortedSubfolder() : QString(),
                                         m_context.texts());
}

QList<QPair<QString, QString>> FilesAndFoldersModel::unsortedSubfolderHelpReplacements() const
{
    Settings *s = settings();
    // The keys carry their braces, so they must match the placeholders in the help sentence
    // character for character.
    return {{QStringLiteral("{sorted-folder-name}"), s ? s->sortedFolderDisplayName() : QString()},
            {QStringLiteral("{unsorted-subfolder}"), s ? s->unsortedSubfolder() : QString()}};
}

void FilesAndFoldersModel::validateUnsortedSubfolder()
{
    Settings *s = settings();
    if (!s)
        return;
    // Trimming comes before the test: " Inbox " is tested and stored as "Inbox", while a name of
    // spaces alone becomes empty and fails as empty.
    const QString trimmed = trimmedFolderName(s->unsortedSubfolder());
    if (const std::optional<QString> failure = folderNameFailureKey(trimmed)) {
        // The message is set before the alert flag, because a view that opens the alert on that
        // flag's signal reads the message at once.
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
    // Only a trimmed copy is tested, so a valid name with spaces around it is left in the settings
    // unchanged.
    if (!s || isValidFolderName(trimmedFolderName(s->unsortedSubfolder())))
        return;
    s->setUnsortedSubfolder(
        SettingsData::defaultTexts([this](const QString &key) { return m_context.text(key); }).unsortedSubfolder);
    m_context.save();
}

void FilesAndFoldersModel::acknowledgeInvalidFolderAlert()
{
    // Clears the border without testing the name again; the next commit of the field does that.
    setHasValidationError(false);
    setShowInvalidFolderAlert(false);
    emit unsortedSubfolderFocusRequested();
}

void FilesAndFoldersModel::invalidFolderAlertClosed()
{
    // The error flag is left alone, so the border stays until the alert is acknowledged or a valid
    // name is committed.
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
