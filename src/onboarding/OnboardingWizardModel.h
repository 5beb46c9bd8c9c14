#pragma once

// The rules of the onboarding wizard, free of widgets: which page shows,
// which buttons exist and are enabled, what the checklist ticks, and what
// finishing or leaving does. The wizard's view lays these out and forwards
// its clicks here.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class Settings;
class SettingsManager;

// One line of the checklist beside the pages.
struct OnboardingChecklistItem
{
    QString key;
    bool isCompleted = false;

    bool operator==(const OnboardingChecklistItem &) const = default;
};

// The checklist on `currentPage`: item k is ticked once the user is past page k.
QList<OnboardingChecklistItem> onboardingChecklistItems(int currentPage);

enum class OnboardingButton {
    exit,
    back,
    next,
    finish,
};

class OnboardingWizardModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int currentPage READ currentPage NOTIFY currentPageChanged)
    Q_PROPERTY(bool canProceedFromPage3 READ canProceedFromPage3 WRITE setCanProceedFromPage3 NOTIFY
                   canProceedFromPage3Changed)

public:
    static constexpr int kStandardPageCount = 5;
    // The page whose Next waits for enough subfolders.
    static constexpr int kSubfolderPage = 3;

    // `settings` is the one live Settings object (finish turns its flag off);
    // `onFinish` runs when the user finishes, before the wizard closes;
    // `settingsManager` saves the store (the shared one when null).
    OnboardingWizardModel(Settings *settings, std::function<void()> onFinish, int totalPages = kStandardPageCount,
                          SettingsManager *settingsManager = nullptr, QObject *parent = nullptr);

    Settings *settings() const;
    int totalPages() const { return m_totalPages; }
    // 1 to totalPages; every wizard starts on page 1.
    int currentPage() const { return m_currentPage; }
    // Written by the subfolder page; starts true, so Next is enabled there
    // until the page's first listing says otherwise.
    bool canProceedFromPage3() const { return m_canProceedFromPage3; }
    void setCanProceedFromPage3(bool canProceed);

    bool isShown(OnboardingButton button) const;
    bool isEnabled(OnboardingButton button) const;
    // The localization key of a button's label.
    static QString labelKey(OnboardingButton button);

    QList<OnboardingChecklistItem> checklist() const { return onboardingChecklistItems(m_currentPage); }

    // One page on; ignored where Next is absent or disabled.
    void next();
    // One page back; ignored on page 1.
    void back();
    // Turns the wizard off for later sign-ins, writes the store at once, runs
    // `onFinish` and asks to be closed, in that order.
    void finish();
    // Exit and the close button: asks to be closed and changes nothing else.
    void exit();

signals:
    void currentPageChanged(int page);
    void canProceedFromPage3Changed(bool canProceed);
    // The wizard is done (finish or exit): the view closes.
    void closeRequested();

private:
    SettingsManager &settingsManager() const;

    QPointer<Settings> m_settings;
    std::function<void()> m_onFinish;
    int m_totalPages;
    SettingsManager *m_settingsManager;
    int m_currentPage = 1;
    bool m_canProceedFromPage3 = true;
};
