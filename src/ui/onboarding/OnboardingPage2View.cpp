/*
 * Shows the sorted folder and lets the user pick another. What is shown follows the setting:
 * browse asks the settings manager for a choice, and sortedFolderChanged brings the page back to
 * showFolder. That first shows the path the bookmark names, then starts checkFolder, which
 * resolves the bookmark on a worker and swaps the path for the no-folder text if that fails.
 */
#include "ui/onboarding/OnboardingPage2View.h"

#include "foundation/Async.h"
#include "foundation/Bookmark.h"
#include "foundation/LocalizationManager.h"
#include "foundation/Settings.h"
#include "foundation/SettingsManager.h"
#include "ui/controls/LocalizedViews.h"
#include "ui/controls/PathControl.h"
#include "ui/controls/Theme.h"
#include "ui/onboarding/OnboardingWidgets.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

namespace {

constexpr int kSpacing = 20;
constexpr int kPathHeight = 22;

// The chosen folder's path, read from the bookmark alone (a view never waits
// on the disk); nothing when there is none or the data is not a bookmark.
std::optional<QUrl> bookmarkedFolder(const std::optional<QByteArray> &bookmark)
{
    if (!bookmark)
        return std::nullopt;
    try {
        return QUrl::fromLocalFile(Bookmark::path(*bookmark));
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

} // namespace

OnboardingPage2View::OnboardingPage2View(Settings *settings, OnboardingServices services, QWidget *parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_services(std::move(services))
    , m_folderRow(new QHBoxLayout)
    , m_browse(new QPushButton(this))
{
    setObjectName(QStringLiteral("onboardingPage2"));
    LocalizationManager *texts = &m_services.texts();

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(Onboarding::kPagePadding, Onboarding::kPagePadding, Onboarding::kPagePadding,
                              Onboarding::kPagePadding);
    stack->setSpacing(kSpacing);
    stack->addWidget(Onboarding::pageText(QStringLiteral("onboarding.page2.zuli_will_organize"), texts, this));

    const auto retitle = [this, texts] {
        m_browse->setText(texts->localizedString(QStringLiteral("onboarding.page2.browse_button")));
    };
    retitle();
    connect(texts, &LocalizationManager::changed, m_browse, retitle);
    // Otherwise Enter in a dialog could press Browse.
    m_browse->setAutoDefault(false);
    connect(m_browse, &QPushButton::clicked, this, &OnboardingPage2View::browse);
    m_folderRow->addWidget(m_browse, 0, Qt::AlignVCenter);
    // Keeps Browse beside a short text; a path takes the room itself.
    m_folderRow->addStretch(1);
    stack->addLayout(m_folderRow);

    stack->addWidget(Onboarding::pageText(QStringLiteral("onboarding.page2.click_browse"), texts, this));
    stack->addStretch(1);

    if (m_settings)
        connect(m_settings, &Settings::sortedFolderChanged, this, qOverload<>(&OnboardingPage2View::showFolder));
    showFolder();
}

void OnboardingPage2View::showFolder()
{
    // Without settings, or with no folder stored, the no-folder text shows and nothing is checked.
    const std::optional<QByteArray> bookmark = m_settings ? m_settings->sortedFolder() : std::nullopt;
    showFolder(bookmarkedFolder(bookmark));
    if (bookmark)
        fireAndForget(checkFolder(*bookmark), QStringLiteral("check the onboarding's sorted folder"));
}

// The bookmark is taken by value: the coroutine goes on after showFolder has returned, when a
// reference to its local would dangle.
QCoro::Task<void> OnboardingPage2View::checkFolder(QByteArray bookmark)
{
    // A folder gone since shows the no-folder text once the worker pool has
    // looked (a stale bookmark still names a folder).
    QPointer<OnboardingPage2View> self(this);
    // Marks this check as the latest. If folder A starts check 1 and folder B check 2, a late
    // answer for A finds 1 != 2 and cannot remove B's path.
    const quint64 check = ++m_folderCheck;
    auto resolve = [bookmark] {
        try {
            Bookmark::resolve(bookmark);
            return true;
        } catch (const std::exception &) {
            return false;
        }
    };
    QCoro::Task<bool> resolving = runInBackground(std::move(resolve));
    const bool resolves = co_await std::move(resolving);
    // self is tested first, because the view may be deleted during the wait and its members must
    // not be read then. Without a path control the no-folder text is already up, as after the
    // setting was cleared, which starts no check of its own.
    if (!self || check != m_folderCheck || resolves || !m_folderControl)
        co_return;
    showFolder(std::nullopt);
}

void OnboardingPage2View::showFolder(const std::optional<QUrl> &folder)
{
    // Deleting a widget also takes it out of the row, which leaves Browse and the stretch; the new
    // widget at 0 puts the stretch back at index 2.
    delete m_folderControl;
    m_folderControl = nullptr;
    delete m_noFolder;
    m_noFolder = nullptr;

    if (folder) {
        m_folderControl = new FilePathControl(*folder, PathControl::Style::standard, this);
        m_folderControl->setFixedHeight(kPathHeight);
        m_folderControl->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_folderRow->insertWidget(0, m_folderControl, 1, Qt::AlignVCenter);
        // The path already takes the spare width with factor 1; a trailing stretch of 1 would
        // claim a share of it.
        m_folderRow->setStretch(2, 0);
    } else {
        m_noFolder =
            Onboarding::pageText(QStringLiteral("onboarding.page2.no_folder_selected"), &m_services.texts(), this);
        m_folderRow->insertWidget(0, m_noFolder, 0, Qt::AlignVCenter);
        m_folderRow->setStretch(2, 1);
    }
}

void OnboardingPage2View::browse()
{
    // The manager stores the choice and saves it; the page follows the setting.
    fireAndForget(m_services.settings().chooseSortedFolder(), QStringLiteral("choose sorted folder"));
}
