#pragma once

// The subfolder page: the folders below the sorted folder into which the agent
// files clips, listed again every second while the page shows, so folders
// the user creates meanwhile appear by themselves. With fewer than two a text
// says so and a link opens the sorted folder, so the user can add some; the
// wizard's Next waits for two.

#include "ui/onboarding/OnboardingServices.h"

#include <QPointer>
#include <QWidget>

class OnboardingLinkButton;
class OnboardingSubfolderScan;
class OnboardingWizardModel;
class QLabel;
class QScrollArea;
class QTimer;
class QVBoxLayout;
class Settings;

class OnboardingPage3View : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kScanIntervalMs = 1000;
    // From this many folders on, the list scrolls within kCappedListHeight.
    static constexpr int kFoldersForCappedList = 11;
    static constexpr int kCappedListHeight = 180;

    // `wizard` receives whether the user may go on (canProceedFromPage3).
    OnboardingPage3View(Settings *settings, OnboardingWizardModel *wizard, OnboardingServices services,
                        QWidget *parent = nullptr);

    OnboardingSubfolderScan &scan() const { return *m_scan; }
    QTimer &pollTimer() const { return *m_pollTimer; }

    // What shows now: the list (with its scroll area) or the text and link.
    bool showsFolderList() const { return m_list != nullptr; }
    QScrollArea *folderList() const { return m_list; }
    // The text of each row of the list, in order.
    QStringList folderRowTexts() const;
    OnboardingLinkButton *addFoldersLink() const { return m_link; }

    // What the link does: reveals the sorted folder when there is a bookmark.
    void openSortedFolder();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void rebuild();
    void clearContent();

    QPointer<Settings> m_settings;
    OnboardingServices m_services;
    OnboardingSubfolderScan *m_scan;
    QTimer *m_pollTimer;
    QVBoxLayout *m_content;
    QList<QWidget *> m_contentWidgets;
    QScrollArea *m_list = nullptr;
    QList<QLabel *> m_rowLabels;
    OnboardingLinkButton *m_link = nullptr;
    bool m_showingList = false;
    bool m_built = false;
};
