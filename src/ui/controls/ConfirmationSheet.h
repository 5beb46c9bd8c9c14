#pragma once

// The one shape of a confirmation: a symbol on top (optional), the title, the
// message (or a body of its own), and Cancel beside the confirming button,
// whose face says its role (prominent: the accent; destructive: red). A
// centred column 20 apart, 30 inside the edge, a fixed width and the height
// of its content. Answered once: Cancel, Escape and the close button run the
// cancel action and close; the confirming button (the only default one, so
// Return) runs the confirm action and closes, unless the sheet waits for the
// outcome of the confirmed step (setClosesOnConfirm(false)).

#include "controls/ThemeColor.h"

#include <QDialog>
#include <QString>

#include <functional>

class QBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

class ConfirmationSheet : public QDialog
{
    Q_OBJECT
public:
    enum class Role { prominent, destructive };

    // `width` 0: as wide as the content (a body of its own sets it).
    ConfirmationSheet(int width, Role role, std::function<void()> onConfirm, std::function<void()> onCancel,
                      QWidget *parent = nullptr);

    // The symbol drawn above the title, 48 points, in `colour`.
    void setSymbol(const QString &name, ThemeColor colour);
    // A body of its own in place of the message line.
    void setBody(QBoxLayout *body);
    void setConfirmMinimumWidth(int width);
    // Confirming runs the action and leaves the sheet open; cancelling still closes it.
    void setClosesOnConfirm(bool closes) { m_closesOnConfirm = closes; }
    // Return answers Cancel: for a step too grave to take by a stray key.
    void setReturnCancels(bool cancels);

    QLabel *titleLabel() const { return m_title; }
    QLabel *bodyLabel() const { return m_body; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *confirmButton() const { return m_confirm; }
    // True once the sheet has been answered (and may no longer be).
    bool isAnswered() const { return m_answered; }

    // Escape and the close button: the cancel action, then close.
    void reject() override;

    // Lays the column out; call once the parts are set.
    void build();

protected:
    // Keeps the fixed width and takes the height of the wrapped texts.
    void fitHeight();
    // Lines under the message (an error line), above the buttons.
    QVBoxLayout *extraLines() const { return m_extra; }

private:
    void confirm();

    int m_width;
    std::function<void()> m_onConfirm;
    std::function<void()> m_onCancel;
    QLabel *m_symbol = nullptr;
    QLabel *m_title;
    QLabel *m_body;
    QBoxLayout *m_ownBody = nullptr;
    QVBoxLayout *m_extra;
    QPushButton *m_cancel;
    QPushButton *m_confirm;
    bool m_answered = false;
    bool m_closesOnConfirm = true;
    bool m_built = false;
};
