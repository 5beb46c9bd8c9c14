#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;

// The sheet that says a new version is ready and asks for a restart. It holds
// no update logic: one of two messages, one or two buttons, and the choice
// reported through the two callbacks. While the restart is forced there is no
// "Restart Later", and neither Escape nor closing the window puts it away.
class UpgradePromptDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kWidth = 420;
    static constexpr const char *kMessage = "A new version of Quillmoor has been installed.";
    static constexpr const char *kForcedMessage =
        "A new version of Quillmoor has been installed. Please restart to continue.";

    UpgradePromptDialog(bool isForced, std::function<void()> onRestartNow, std::function<void()> onRestartLater,
                        QWidget *parent = nullptr);

    bool isForced() const { return m_isForced; }
    QLabel *messageLabel() const { return m_message; }
    // Null while forced.
    QPushButton *restartLaterButton() const { return m_later; }
    QPushButton *restartNowButton() const { return m_now; }

    // Unforced: closes the sheet without a choice. Forced: does nothing.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    bool m_isForced;
    std::function<void()> m_onRestartNow;
    std::function<void()> m_onRestartLater;
    QLabel *m_message;
    QPushButton *m_later = nullptr;
    QPushButton *m_now;
};
