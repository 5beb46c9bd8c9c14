#pragma once

// The rules of one row's folder picker in the review table, without widgets:
// the list of the sorted folder's subfolders it loads itself (with the
// unsorted-subfolder step, a stable case-insensitive sort and a 0.5 s
// time-to-live between loads), the search over that list, the closed
// control's text, and the choices (a folder, the agent, Reset), which write
// through the sheet's folder binding and then log the change.
//
// One object per operation, kept while the table lives, so each row keeps its
// own list. The first opening loads (the list starts empty and `lastLoadedAt`
// in the distant past); later openings reload only when the last load ended
// more than 0.5 s before. A load still running when the table goes away
// touches nothing afterwards. GUI thread only.

#include "categorization/CategorizationOperation.h"
#include "foundation/SettingEnums.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <qcoro/qcorofwd.h>

#include <functional>

class CategorizeVideosSummary;
class OutputFolderUtilsProtocol;
class SortedFileManagerProtocol;

// Where the picker resolves the bookmark, lists the folders and reads the time.
struct FolderPickerServices
{
    // The shared SortedFileManager when null.
    SortedFileManagerProtocol *fileManager = nullptr;
    // The folder scan of OutputFolderUtils when null.
    const OutputFolderUtilsProtocol *folderUtils = nullptr;
    // The system clock when empty.
    std::function<QDateTime()> now;
};

// The paths in ascending order of their "/"-joined text, compared by the
// locale's collation with case ignored; equal keys keep their order.
QList<QStringList> sortedFolderPaths(QList<QStringList> folders);
// The entries whose lower-cased "/"-joined path contains every blank-separated
// word of `searchText` (lower-cased); all of them when there is no word.
QList<QStringList> filterFolderPaths(const QList<QStringList> &folders, const QString &searchText);

// How the no-voice-note policy shows in the list: whether the unsorted
// subfolder is added, and the line logged (empty: none).
struct UnsortedSubfolderStep
{
    bool add = false;
    QString logLine;
};
UnsortedSubfolderStep unsortedSubfolderStep(const QList<QStringList> &folders, const QString &unsortedSubfolder,
                                            NoVoicenotePolicyEnum policy);

class FolderPickerModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<QStringList> availableFolders READ availableFolders NOTIFY availableFoldersChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool showingDropdown READ showingDropdown WRITE setShowingDropdown NOTIFY showingDropdownChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(bool isSearchFieldFocused READ isSearchFieldFocused WRITE setIsSearchFieldFocused NOTIFY
                   isSearchFieldFocusedChanged)
    Q_PROPERTY(int popoverIdentity READ popoverIdentity NOTIFY popoverIdentityChanged)

public:
    static constexpr double kReloadInterval = 0.5;

    FolderPickerModel(CategorizeVideosSummary *sheet, CategorizationOperation operation,
                      FolderPickerServices services = {}, QObject *parent = nullptr);
    ~FolderPickerModel() override;

    // The row's operation as the table shows it now (after a recompute).
    void setOperation(const CategorizationOperation &operation);
    const CategorizationOperation &operation() const { return m_operation; }

    // --- The row's values, read through the sheet ----------------------------------
    // The folder edit, else the proposal.
    QStringList relativePath() const;
    bool isEdited() const;
    QStringList originalPath() const { return m_operation.relativePath; }
    // The sheet shows the preview: the agent may choose.
    bool showAskZuliOption() const;
    // "folder_picker.ask_agent" with the agent's name.
    QString agentText() const;
    // The closed control's text and tooltip.
    QString displayText() const;
    // What the popover lists under the search.
    QList<QStringList> filteredFolders() const;

    // --- State ---------------------------------------------------------------------
    QList<QStringList> availableFolders() const { return m_availableFolders; }
    bool isLoading() const { return m_isLoading; }
    // Invalid: the distant past.
    QDateTime lastLoadedAt() const { return m_lastLoadedAt; }
    bool showingDropdown() const { return m_showingDropdown; }
    void setShowingDropdown(bool showing);
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    bool isSearchFieldFocused() const { return m_isSearchFieldFocused; }
    void setIsSearchFieldFocused(bool focused);
    int popoverIdentity() const { return m_popoverIdentity; }

    // --- Operations ------------------------------------------------------------------
    // Reloads when the last load ended more than `ttl` seconds ago.
    QCoro::Task<void> loadAvailableFolders(double ttl);
    // Loads unless a load runs.
    QCoro::Task<void> performFolderLoad();
    // The closed control's click: fresh search, focus for the search field,
    // new popover content; the popover shows once the list is checked.
    void open();
    void chooseAgent();
    void chooseFolder(const QStringList &path);
    void reset();

signals:
    void availableFoldersChanged();
    void isLoadingChanged();
    void showingDropdownChanged();
    void searchTextChanged();
    void isSearchFieldFocusedChanged();
    void popoverIdentityChanged();

private:
    QCoro::Task<void> runOpening();
    QDateTime now() const;
    void setIsLoading(bool loading);
    void setAvailableFolders(const QList<QStringList> &folders);
    // Writes the path through the sheet's binding, logs the change, closes.
    void choose(const QStringList &path);

    QPointer<CategorizeVideosSummary> m_sheet;
    CategorizationOperation m_operation;
    FolderPickerServices m_services;

    QList<QStringList> m_availableFolders;
    bool m_isLoading = false;
    QDateTime m_lastLoadedAt;
    bool m_showingDropdown = false;
    QString m_searchText;
    bool m_isSearchFieldFocused = false;
    int m_popoverIdentity = 0;
};
