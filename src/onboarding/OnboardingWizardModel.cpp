/*
 * Keeps the wizard's current page and derives from it which buttons show, which are enabled and
 * which checklist items are ticked. isShown and isEnabled hold the button rules, and next and back
 * ask them too, so a call that the buttons would not allow leaves the page as it is. finish stores
 * its change and runs the callback before it asks to be closed, while exit only asks.
 */
#include "onboarding/OnboardingWizardModel.h"

#include "foundation/Settings.h"
#include "foundation/SettingsManager.h"

#include <algorithm>

namespace {

// The step each page stands for, in page order.
constexpr const char *kChecklistKeys[] = {
    "onboarding.checklist.befriend_zuli",
    "onboarding.checklist.specify_target_folder",
    "onboarding.checklist.create_subfolders",
    "onboarding.checklist.add_terminology",
};

} // namespace

QList<OnboardingChecklistItem> onboardingChecklistItems(int currentPage)
{
    QList<OnboardingChecklistItem> items;
    int page = 1;
    // The page number goes up after each comparison. On page 3 the tests are 3 > 1, 3 > 2, 3 > 3
    // and 3 > 4, so the first two items are ticked; on page 5 all four are.
    for (const char *key : kChecklistKeys)
        items.append({QString::fromLatin1(key), currentPage > page++});
    return items;
}

// The page count is raised to at least 1, so a zero or negative count gives a single page that is
// also the last.
OnboardingWizardModel::OnboardingWizardModel(Settings *settings, std::function<void()> onFinish, int totalPages,
                                             SettingsManager *settingsManager, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_onFinish(std::move(onFinish))
    , m_totalPages(std::max(1, totalPages))
    , m_settingsManager(settingsManager)
{}

Settings *OnboardingWizardModel::settings() const
{
    return m_settings;
}

SettingsManager &OnboardingWizardModel::settingsManager() const
{
    return m_settingsManager ? *m_settingsManager : SettingsManager::shared();
}

void OnboardingWizardModel::setCanProceedFromPage3(bool canProceed)
{
    if (m_canProceedFromPage3 == canProceed)
        return;
    m_canProceedFromPage3 = canProceed;
    emit canProceedFromPage3Changed(canProceed);
}

bool OnboardingWizardModel::isShown(OnboardingButton button) const
{
    // With five pages, page 1 shows exit and next, pages 2 to 4 add back, and page 5 shows back
    // and finish. A single page shows finish alone.
    const bool last = m_currentPage == m_totalPages;
    switch (button) {
    case OnboardingButton::exit:
    case OnboardingButton::next:
        return !last;
    case OnboardingButton::back:
        return m_currentPage >= 2;
    case OnboardingButton::finish:
        return last;
    }
    return false;
}

bool OnboardingWizardModel::isEnabled(OnboardingButton button) const
{
    // Visibility is not looked at here: a hidden button still counts as enabled, which is why next
    // asks both questions.
    if (button == OnboardingButton::next && m_currentPage == kSubfolderPage)
        return m_canProceedFromPage3;
    return true;
}

QString OnboardingWizardModel::labelKey(OnboardingButton button)
{
    switch (button) {
    case OnboardingButton::exit:
        return QStringLiteral("onboarding.exit_button");
    case OnboardingButton::back:
        return QStringLiteral("onboarding.back_button");
    case OnboardingButton::next:
        return QStringLiteral("onboarding.next_button");
    case OnboardingButton::finish:
        return QStringLiteral("onboarding.finish_button");
    }
    return {};
}

void OnboardingWizardModel::next()
{
    // Next is not shown on the last page, so this test also keeps m_currentPage from passing
    // m_totalPages.
    if (!isShown(OnboardingButton::next) || !isEnabled(OnboardingButton::next))
        return;
    ++m_currentPage;
    emit currentPageChanged(m_currentPage);
}

void OnboardingWizardModel::back()
{
    // Back is shown from page 2 on, so the page never drops below 1.
    if (!isShown(OnboardingButton::back))
        return;
    --m_currentPage;
    emit currentPageChanged(m_currentPage);
}

void OnboardingWizardModel::finish()
{
    if (m_settings) {
        m_settings->setShowOnboardingWizardOnLogin(false);
        // The manager saves the record as the settings' own delayed save last
        // wrote it: bring that save forward so the store holds the flag now.
        m_settings->flushPendingSave();
    }
    // Runs even when the settings object is gone.
    settingsManager().save();
    // Copied first: the callback may close and delete the wizard.
    const std::function<void()> onFinish = m_onFinish;
    // Taken before the callback runs, since no member may be touched afterwards if the callback
    // deleted this object.
    QPointer<OnboardingWizardModel> self(this);
    if (onFinish)
        onFinish();
    if (self)
        emit closeRequested();
}

void OnboardingWizardModel::exit()
{
    emit closeRequested();
}
