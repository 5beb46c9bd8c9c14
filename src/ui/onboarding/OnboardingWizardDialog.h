#pragma once

// The sheet that guides a new user in five pages: a welcome, the sorted
// folder, its subfolders, the commonly used terms and the next steps, beside
// a checklist of the steps passed, with Exit / Back / Next / Finish below.
//
// How the main window presents it:
//
//     auto *wizard = new OnboardingWizardDialog(settingsManager.currentSettings(), [] {}, 5, mainWindow,
//                                         OnboardingServices{&settingsManager, &localization});
//     wizard->setAttribute(Qt::WA_DeleteOnClose);
//     QObject::connect(wizard, &QDialog::finished, ...); // the sheet is gone
//     wizard->open();
//
// It is window-modal over its parent. Finish turns the wizard off for later
// sign-ins (showOnboardingWizardOnLogin), writes the store at once, calls
// `onFinish` and closes; Exit, the header's close button, the title bar and
// Escape only close, so the wizard is offered again at the next sign-in.
// Every presentation starts on page 1. No button has a keyboard shortcut.

#include "onboarding/OnboardingWizardModel.h"
#include "ui/onboarding/OnboardingServices.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class OnboardingChecklistView;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class Settings;

class OnboardingWizardDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kWidth = 800;
    static constexpr int kHeight = 450;

    // `settings` is the one live Settings object (SettingsManager's
    // currentSettings); `onFinish` runs when the user finishes, before the
    // sheet closes; `totalPages` is 5 for the application. `services` name the
    // settings manager and the localization (always given).
    OnboardingWizardDialog(Settings *settings, std::function<void()> onFinish,
                           int totalPages = OnboardingWizardModel::kStandardPageCount, QWidget *parent = nullptr,
                           OnboardingServices services = {});

    // Whether the sheet shows.
    bool isPresented() const { return isVisible(); }

    OnboardingWizardModel &model() { return m_model; }
    // The page on show; a new widget after every page change.
    QWidget *page() const { return m_page; }
    OnboardingChecklistView *checklist() const { return m_checklist; }
    QPushButton *button(OnboardingButton which) const;
    QToolButton *closeButton() const { return m_close; }

private:
    QWidget *makePage(int page);
    void showPage();
    void refreshButtons();
    void retitle();

    OnboardingServices m_services;
    OnboardingWizardModel m_model;
    QVBoxLayout *m_pageSlot;
    QPointer<QWidget> m_page;
    OnboardingChecklistView *m_checklist;
    QToolButton *m_close;
    QPushButton *m_exit;
    QPushButton *m_back;
    QPushButton *m_next;
    QPushButton *m_finish;
};
