/*
 * Gives one row its folder list, search results and closed text, and writes the chosen path back
 * to the sheet. A click runs open, runOpening and loadAvailableFolders, and a list past its age
 * limit also goes through performFolderLoad, which resolves the bookmark, scans, sorts and
 * publishes the paths before the dropdown shows. The row's path and edit state are not cached here
 * but asked of the sheet on each call, with a fallback once the sheet is gone. The model can be
 * destroyed while a coroutine waits, so a QPointer to it is tested after a wait before members are
 * touched again.
 */
#include "review/FolderPickerModel.h"

#include "categorization/OutputFolderUtils.h"
#include "categorization/SortedFileManager.h"
#include "foundation/Async.h"
#include "foundation/Errors.h"
#include "foundation/LocalizationManager.h"
#include "foundation/LogActor.h"
#include "foundation/Settings.h"
#include "foundation/URLUtil.h"
#include "media/PlayVoicenoteAudioManager.h"
#include "review/CategorizeVideosSummary.h"
#include "review/ReviewCells.h"
#include "review/ReviewLog.h"

#include <QCollator>
#include <QScopeGuard>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <limits>

namespace {

const QString kTag = QStringLiteral("[FolderPickerMenu] ");

// Writes one line and waits until it is in the log.
QCoro::Task<void> writeLine(QString line, LogSeverity severity = LogSeverity::debug)
{
    // The text arrives by value, so the coroutine frame owns it during the wait; a reference to a
    // caller's temporary would dangle.
    globalLog().logMessage(line, severity);
    auto written = globalLog().barrier();
    co_await written;
}

QString joined(const QStringList &path)
{
    return path.join(QLatin1Char('/'));
}

const OutputFolderUtils &defaultFolderUtils()
{
    // Built on first use and kept until the program ends, so the returned reference stays valid
    // across a scan's waits.
    static const OutputFolderUtils utils;
    return utils;
}

} // namespace

QList<QStringList> sortedFolderPaths(QList<QStringList> folders)
{
    // The list came in by value, so sorting leaves the caller's order alone. The paths "b", "A/x"
    // and "a" come out as "a", "A/x", "b".
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(folders.begin(), folders.end(), [&collator](const QStringList &a, const QStringList &b) {
        return collator.compare(joined(a), joined(b)) < 0;
    });
    return folders;
}

QList<QStringList> filterFolderPaths(const QList<QStringList> &folders, const QString &searchText)
{
    QStringList words;
    // Only the space character separates words, and runs of spaces yield no empty word. "trip
    // 2024" becomes "trip" and "2024", which both occur in "2024/Summer Trip" but not in
    // "Trips/2023".
    for (const QString &piece : searchText.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString word = piece.toLower();
        if (!word.isEmpty())
            words.append(word);
    }
    if (words.isEmpty())
        return folders;
    QList<QStringList> kept;
    for (const QStringList &folder : folders) {
        // The match runs over the joined path, so word order does not matter and a word such as
        // "a/b" can span two levels.
        const QString path = joined(folder).toLower();
        if (std::all_of(words.cbegin(), words.cend(), [&path](const QString &w) { return path.contains(w); }))
            kept.append(folder);
    }
    return kept;
}

UnsortedSubfolderStep unsortedSubfolderStep(const QList<QStringList> &folders, const QString &unsortedSubfolder,
                                            NoVoicenotePolicyEnum policy)
{
    // No name, nothing to offer: a folder without a name would be no choice.
    if (unsortedSubfolder.trimmed().isEmpty())
        return {};
    // Only a top-level folder counts as already present, with case ignored: "unsorted" matches
    // "Unsorted", while "Archive/Unsorted" does not keep the name from being offered.
    for (const QStringList &folder : folders)
        if (folder.size() == 1 && folder.first().compare(unsortedSubfolder, Qt::CaseInsensitive) == 0)
            return {};
    if (policy == NoVoicenotePolicyEnum::CopyToUnsortedSubfolder)
        return {true,
                kTag + QStringLiteral("Policy is CopyToUnsortedSubfolder and folder '") + unsortedSubfolder
                    + QStringLiteral("' not found, adding to list")};
    return {false,
            kTag + QStringLiteral("Unsorted subfolder '") + unsortedSubfolder
                + QStringLiteral("' not found, but policy is ") + rawValue(policy) + QStringLiteral(", not adding")};
}

FolderPickerModel::FolderPickerModel(CategorizeVideosSummary *sheet, CategorizationOperation operation,
                                     FolderPickerServices services, QObject *parent)
    : QObject(parent)
    , m_sheet(sheet)
    , m_operation(std::move(operation))
    , m_services(std::move(services))
{}

FolderPickerModel::~FolderPickerModel() = default;

void FolderPickerModel::setOperation(const CategorizationOperation &operation)
{
    // No signal is emitted, although relativePath, isEdited and displayText depend on the
    // operation; whoever calls this has to read them again.
    m_operation = operation;
}

QDateTime FolderPickerModel::now() const
{
    return m_services.now ? m_services.now() : QDateTime::currentDateTimeUtc();
}

QStringList FolderPickerModel::relativePath() const
{
    // Without the sheet there are no edits to look up, so the operation's own proposal is the
    // answer.
    return m_sheet ? m_sheet->relativePathFor(m_operation) : m_operation.relativePath;
}

bool FolderPickerModel::isEdited() const
{
    return m_sheet && m_sheet->isFolderEdited(m_operation.id);
}

bool FolderPickerModel::showAskZuliOption() const
{
    return m_sheet && m_sheet->effectiveMode() == SummaryViewMode::preview;
}

QString FolderPickerModel::agentText() const
{
    const QString key = QStringLiteral("folder_picker.ask_agent");
    return agentFolderText(m_sheet ? m_sheet->localizationManager().localizedString(key) : key);
}

QString FolderPickerModel::displayText() const
{
    return folderDisplayText(relativePath(), showAskZuliOption(), agentText());
}

QList<QStringList> FolderPickerModel::filteredFolders() const
{
    return filterFolderPaths(m_availableFolders, m_searchText);
}

void FolderPickerModel::setIsLoading(bool loading)
{
    // An unchanged value emits nothing, so listeners hear about real transitions only.
    if (loading == m_isLoading)
        return;
    m_isLoading = loading;
    emit isLoadingChanged();
}

void FolderPickerModel::setAvailableFolders(const QList<QStringList> &folders)
{
    // Unlike the other setters this one does not compare, so a reload that finds the same folders
    // still notifies.
    m_availableFolders = folders;
    emit availableFoldersChanged();
}

void FolderPickerModel::setShowingDropdown(bool showing)
{
    if (showing == m_showingDropdown)
        return;
    m_showingDropdown = showing;
    emit showingDropdownChanged();
}

void FolderPickerModel::setSearchText(const QString &text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    emit searchTextChanged();
}

void FolderPickerModel::setIsSearchFieldFocused(bool focused)
{
    if (focused == m_isSearchFieldFocused)
        return;
    m_isSearchFieldFocused = focused;
    emit isSearchFieldFocusedChanged();
}

QCoro::Task<void> FolderPickerModel::loadAvailableFolders(double ttl)
{
    QPointer<FolderPickerModel> self(this);
    // No valid stamp means nothing was loaded yet; infinity then exceeds any finite limit and
    // forces the load. With a limit of 0.5, a stamp 400 ms old gives 0.4 and keeps the list, 600
    // ms gives 0.6 and reloads, and exactly 0.5 still keeps it.
    const double elapsed = m_lastLoadedAt.isValid() ? double(m_lastLoadedAt.msecsTo(now())) / 1000.0
                                                    : std::numeric_limits<double>::infinity();
    if (elapsed > ttl) {
        auto line = writeLine(kTag + QStringLiteral("TTL expired (") + shortestDecimal(ttl)
                              + QStringLiteral("s), reloading folders"));
        co_await line;
        if (!self)
            co_return;
        auto loading = performFolderLoad();
        co_await loading;
        if (!self)
            co_return;
        // Stamped with a fresh reading after the load, so a slow scan does not use up the
        // interval. A failed load returns normally and is stamped as well, so the next attempt
        // also waits for the limit to pass.
        m_lastLoadedAt = now();
    } else {
        auto line = writeLine(kTag + QStringLiteral("TTL not expired, using cached folders"));
        co_await line;
    }
}

QCoro::Task<void> FolderPickerModel::performFolderLoad()
{
    QPointer<FolderPickerModel> self(this);
    // No wait lies between this test and setting the flag, so on the single GUI thread two callers
    // cannot both get past it. The skipped caller does not wait for the running load to finish.
    if (m_isLoading) {
        auto line = writeLine(kTag + QStringLiteral("Already loading, skipping"));
        co_await line;
        co_return;
    }
    // Set before the first wait, so a load asked for meanwhile is skipped.
    setIsLoading(true);
    // However the load ends, the flag clears in a turn of its own: a load
    // asked for in the same turn as this one's end is still skipped.
    auto clearLoading = qScopeGuard([self] {
        // The model is the context of the queued call and must exist when it is posted; Qt drops
        // the call if the model is destroyed before its turn comes.
        if (self)
            QMetaObject::invokeMethod(
                self.data(),
                [self] {
                    if (self)
                        self->setIsLoading(false);
                },
                Qt::QueuedConnection);
    });
    {
        auto line = writeLine(kTag + QStringLiteral("Starting folder load"));
        co_await line;
    }
    if (!self)
        co_return;
    {
        auto line = writeLine(kTag + QStringLiteral("Resolving sortedFolder bookmark"));
        co_await line;
    }
    if (!self)
        co_return;

    // This reference is used across waits, so a file manager passed in through the services has to
    // outlive a running load.
    SortedFileManagerProtocol &files = m_services.fileManager ? *m_services.fileManager : SortedFileManager::shared();
    // Copied before the wait, so the sheet may disappear while the bookmark is being resolved.
    const QByteArray bookmark = m_sheet ? m_sheet->sortedFolder() : QByteArray();
    QUrl folder;
    QString failure;
    try {
        auto resolving = files.resolveBookmark(bookmark);
        folder = co_await resolving;
    } catch (const std::exception &error) {
        // C++ forbids co_await inside a catch handler, so the text is carried out and logged
        // below.
        failure = describeError(error);
    }
    if (!failure.isEmpty()) {
        if (self) {
            auto line =
                writeLine(kTag + QStringLiteral("Failed to load available folders: ") + failure, LogSeverity::error);
            co_await line;
        }
        // The wait for the log may have outlived the model, hence the second test. Emptying the
        // list keeps folders from an earlier load from being offered after a failure.
        if (self)
            self->setAvailableFolders({});
        co_return;
    }
    // Counted access is held from here until the list is in place.
    auto releaseAccess = qScopeGuard([folder] { URLUtil::stopSecurityScope(folder); });
    // Placed after the guard is created, so access is released even when the model died during
    // resolving.
    if (!self)
        co_return;
    {
        auto line = writeLine(kTag + QStringLiteral("Extracting folder data from: ") + folder.path());
        co_await line;
    }
    if (!self)
        co_return;

    // Resolved while the model is known to exist; after the scan's wait the members may be gone.
    const OutputFolderUtilsProtocol &utils = m_services.folderUtils ? *m_services.folderUtils : defaultFolderUtils();
    auto scanning = utils.scanFolderInfos(folder);
    const QList<FolderInfo> infos = co_await scanning;
    if (!self)
        co_return;

    QList<QStringList> folders;
    for (const FolderInfo &info : infos)
        folders.append(splitRelativePath(info.folder));

    // Read after the scan, so a setting changed meanwhile still counts. Name and policy are copied
    // before the next wait. Without settings the name is empty, so the step below adds and logs
    // nothing.
    const Settings *settings = m_sheet ? m_sheet->settings() : nullptr;
    const QString unsorted = settings ? settings->unsortedSubfolder() : QString();
    const NoVoicenotePolicyEnum policy =
        settings ? settings->noVoicenotePolicy() : NoVoicenotePolicyEnum::ReusePrecedingCategorization;
    const UnsortedSubfolderStep step = unsortedSubfolderStep(folders, unsorted, policy);
    if (!step.logLine.isEmpty()) {
        auto line = writeLine(step.logLine);
        co_await line;
        if (!self)
            co_return;
    }
    // Added before sorting, so the extra entry lands in its alphabetical place instead of at the
    // end.
    if (step.add)
        folders.append(QStringList{unsorted});
    folders = sortedFolderPaths(folders);
    setAvailableFolders(folders);

    // From here on only the local list is used, which is why the remaining waits need no test of
    // the model.
    const qsizetype count = folders.size();
    {
        auto line = writeLine(kTag + QStringLiteral("Successfully loaded ") + QString::number(count)
                              + QStringLiteral(" available folders"));
        co_await line;
    }
    // Caps the log at five paths: seven folders give the lines [0] to [4] and then "... and 2
    // more".
    for (qsizetype i = 0; i < std::min<qsizetype>(count, 5); ++i) {
        auto line =
            writeLine(kTag + QStringLiteral("  [") + QString::number(i) + QStringLiteral("]: ") + joined(folders[i]));
        co_await line;
    }
    if (count > 5) {
        auto line =
            writeLine(kTag + QStringLiteral("  ... and ") + QString::number(count - 5) + QStringLiteral(" more"));
        co_await line;
    }
}

void FolderPickerModel::open()
{
    // Search text and focus are set before the identity changes, so a listener that rebuilds the
    // popover on that signal finds them already reset.
    setSearchText(QString());
    setIsSearchFieldFocused(true);
    ++m_popoverIdentity;
    emit popoverIdentityChanged();
    fireAndForget(runOpening(), QStringLiteral("FolderPickerMenu.open"));
}

QCoro::Task<void> FolderPickerModel::runOpening()
{
    QPointer<FolderPickerModel> self(this);
    {
        auto line = writeLine(kTag + QStringLiteral("Button clicked, reloading folders"));
        co_await line;
    }
    if (!self)
        co_return;
    auto loading = loadAvailableFolders(kReloadInterval);
    co_await loading;
    // Reached after a reload, a cached list, a skipped load or a logged failure alike, so the
    // dropdown can open with an empty list.
    if (self)
        self->setShowingDropdown(true);
}

void FolderPickerModel::choose(const QStringList &path)
{
    // The path is stored before the change is reported. With the sheet gone nothing is written,
    // but the dropdown still closes.
    if (m_sheet) {
        m_sheet->setRelativePathFor(m_operation, path);
        m_sheet->folderChanged(m_operation, path);
    }
    setShowingDropdown(false);
}

void FolderPickerModel::chooseAgent()
{
    // An empty path is how the agent's choice is represented.
    choose({});
}

void FolderPickerModel::chooseFolder(const QStringList &path)
{
    choose(path);
}

void FolderPickerModel::reset()
{
    // Reset writes the proposal as an ordinary choice, so for an empty proposal it has the same
    // effect on the sheet as chooseAgent.
    queueLogLine(kTag + QStringLiteral("Reset clicked, reverting to original: ") + joined(originalPath()));
    choose(originalPath());
}
