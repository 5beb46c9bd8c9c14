#pragma once

// The rules of the files-and-folders tab, without widgets: what the sorted
// folder row shows, the texts of the two pickers, the commit of the unsorted
// subfolder's name with its alert state, the repair of a bad stored name each
// time the tab is shown, and the saves the tab asks for.
//
// One model lives exactly as long as the tab is shown: while it lives, every
// change of the sorted folder, the template or the no-voice-note policy (by
// anyone) is followed by an explicit save.

#include "foundation/SettingEnums.h"
#include "settingswindow/SettingsWindowContext.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>
#include <qcoro/qcorofwd.h>

#include <optional>

class Settings;

// The sorted-folder row: a path control for `url` when the bookmark resolves
// (a stale one included), else `text` in the secondary colour.
struct SortedFolderDisplay
{
    std::optional<QUrl> url;
    QString text;

    bool operator==(const SortedFolderDisplay &) const = default;
};

class FilesAndFoldersModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool hasValidationError READ hasValidationError NOTIFY hasValidationErrorChanged)
    Q_PROPERTY(QString invalidFolderMessage READ invalidFolderMessage NOTIFY invalidFolderMessageChanged)
    Q_PROPERTY(bool showInvalidFolderAlert READ showInvalidFolderAlert NOTIFY showInvalidFolderAlertChanged)

public:
    explicit FilesAndFoldersModel(SettingsWindowContext context, QObject *parent = nullptr);

    const SettingsWindowContext &context() const { return m_context; }
    Settings *settings() const;

    bool hasValidationError() const { return m_hasValidationError; }
    QString invalidFolderMessage() const { return m_invalidFolderMessage; }
    bool showInvalidFolderAlert() const { return m_showInvalidFolderAlert; }

    // Read from the bookmark alone, never from the disk: the path it names,
    // or the invalid-selection text once checkSortedFolder found it gone.
    SortedFolderDisplay sortedFolderDisplay() const;
    // Resolves the bookmark on the worker pool (no access to the folder is
    // started); sortedFolderDisplayChanged follows when the answer changes
    // what the row shows. A stale bookmark still names a folder.
    void checkSortedFolder();

    QString templateLabel(FilenameTemplateEnum value) const;
    QString templateHelp(FilenameTemplateEnum value) const;
    // The current subfolder name goes into the texts as typed (untrimmed).
    QString policyLabel(NoVoicenotePolicyEnum value) const;
    QString policyHelp(NoVoicenotePolicyEnum value) const;
    // For the subfolder's help sentence: the sorted folder's display name and
    // the current subfolder name, under the names its placeholders use.
    QList<QPair<QString, QString>> unsortedSubfolderHelpReplacements() const;

    // The commit of the subfolder field (Return, or the field losing focus):
    // a good name is stored trimmed and saved; a bad one stays as typed and
    // raises the alert with the failing test's message and the red border.
    void validateUnsortedSubfolder();
    // Each time the tab is shown: a stored name that fails the test becomes
    // the default name and is saved; a good one stays as it is.
    void ensureValidUnsortedSubfolder();
    // The alert's OK: the border clears and the field asks for the focus back.
    void acknowledgeInvalidFolderAlert();
    // The alert went away (by any button or key).
    void invalidFolderAlertClosed();

    // The browse button: the manager's folder chooser.
    void chooseSortedFolder();

signals:
    void hasValidationErrorChanged();
    void invalidFolderMessageChanged();
    void showInvalidFolderAlertChanged();
    void sortedFolderDisplayChanged();
    // The subfolder field should take the keyboard focus again.
    void unsortedSubfolderFocusRequested();

private:
    void setHasValidationError(bool value);
    void setInvalidFolderMessage(const QString &value);
    void setShowInvalidFolderAlert(bool value);

    QCoro::Task<void> resolveSortedFolder();

    SettingsWindowContext m_context;
    // The bookmark the last check found naming nothing, and the number of
    // the latest check (an older answer is dropped).
    std::optional<QByteArray> m_goneBookmark;
    quint64 m_folderCheck = 0;
    bool m_hasValidationError = false;
    QString m_invalidFolderMessage;
    bool m_showInvalidFolderAlert = false;
};
