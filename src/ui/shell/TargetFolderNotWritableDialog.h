#pragma once

#include <QDialog>

#include <functional>

class LocalizationManager;
class QLabel;
class QPushButton;

// The sheet shown when a batch could not start because the sorted folder
// cannot be written: it explains the problem and offers to cancel or to pick
// another folder. Both buttons only run the actions given.
class TargetFolderNotWritableDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kWidth = 400;

    TargetFolderNotWritableDialog(LocalizationManager &localization, std::function<void()> onCancel,
                                  std::function<void()> onSelectFolder, QWidget *parent = nullptr);

    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *selectButton() const { return m_select; }

private:
    void retranslate();

    LocalizationManager &m_localization;
    std::function<void()> m_onCancel;
    std::function<void()> m_onSelectFolder;
    QLabel *m_title;
    QLabel *m_message;
    QPushButton *m_cancel;
    QPushButton *m_select;
};
