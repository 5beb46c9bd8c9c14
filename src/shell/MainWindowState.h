/*
 * Keeps one boolean per sheet, so the code that asks for a sheet and the code that presents it
 * need to share only this object. Each setter goes through set(), which stores the value and emits
 * that flag's own signal. The flags are independent: raising one does not lower another.
 */
#pragma once

#include <QObject>

// The main window's four sheet flags: raised by its controls, its launch
// checks and the menu's notifications, cleared when their sheet closes.
class MainWindowState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(
        bool showingQueueReview READ showingQueueReview WRITE setShowingQueueReview NOTIFY showingQueueReviewChanged)
    Q_PROPERTY(bool showingHelp READ showingHelp WRITE setShowingHelp NOTIFY showingHelpChanged)
    Q_PROPERTY(bool showingLogin READ showingLogin WRITE setShowingLogin NOTIFY showingLoginChanged)
    Q_PROPERTY(bool showingOnboarding READ showingOnboarding WRITE setShowingOnboarding NOTIFY showingOnboardingChanged)

public:
    using QObject::QObject;

    bool showingQueueReview() const { return m_showingQueueReview; }
    void setShowingQueueReview(bool value)
    {
        set(m_showingQueueReview, value, &MainWindowState::showingQueueReviewChanged);
    }
    bool showingHelp() const { return m_showingHelp; }
    void setShowingHelp(bool value) { set(m_showingHelp, value, &MainWindowState::showingHelpChanged); }
    bool showingLogin() const { return m_showingLogin; }
    void setShowingLogin(bool value) { set(m_showingLogin, value, &MainWindowState::showingLoginChanged); }
    bool showingOnboarding() const { return m_showingOnboarding; }
    void setShowingOnboarding(bool value)
    {
        set(m_showingOnboarding, value, &MainWindowState::showingOnboardingChanged);
    }

signals:
    void showingQueueReviewChanged();
    void showingHelpChanged();
    void showingLoginChanged();
    void showingOnboardingChanged();

private:
    void set(bool &field, bool value, void (MainWindowState::*changed)())
    {
        // A repeated value emits nothing: if showingLogin is already true, setShowingLogin(true)
        // notifies nobody until the flag has been cleared.
        if (field == value)
            return;
        // Stored before the signal, so a slot reads the new value, and one that sets the same
        // value again stops at the comparison above.
        field = value;
        emit(this->*changed)();
    }

    bool m_showingQueueReview = false;
    bool m_showingHelp = false;
    bool m_showingLogin = false;
    bool m_showingOnboarding = false;
};
