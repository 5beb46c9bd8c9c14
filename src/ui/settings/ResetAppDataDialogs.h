#pragma once

// The two sheets around the full reset of the local data, in fixed English:
// the confirmation, which says what goes and what stays, and the list of
// errors of a reset that did not complete. Each runs its presenter's action
// first and then closes; Escape on the confirmation is Cancel.

#include "ui/controls/ConfirmationSheet.h"

#include <QDialog>
#include <QStringList>

#include <functional>

class QLabel;
class QPushButton;
class QScrollArea;

class ResetAppDataDialog : public ConfirmationSheet
{
    Q_OBJECT
public:
    static constexpr int kWidth = 500;

    ResetAppDataDialog(std::function<void()> onReset, std::function<void()> onCancel, QWidget *parent = nullptr);

    QPushButton *resetButton() const { return confirmButton(); }
};

class ResetAppDataErrorDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kWidth = 500;
    static constexpr int kListMaxHeight = 200;

    explicit ResetAppDataErrorDialog(QStringList errors, QWidget *parent = nullptr);

    QStringList errors() const { return m_errors; }
    // One label per error, in order.
    QList<QLabel *> errorLines() const { return m_lines; }
    QScrollArea *errorList() const { return m_list; }
    QLabel *note() const { return m_note; }
    QPushButton *okButton() const { return m_ok; }

private:
    QStringList m_errors;
    QList<QLabel *> m_lines;
    QScrollArea *m_list;
    QLabel *m_note;
    QPushButton *m_ok;
};
