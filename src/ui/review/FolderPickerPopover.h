#pragma once

// The folder picker's popover under a row's target-folder cell: a search row,
// the agent row (in the preview only), the folder list ("Loading…", the rows
// with their check mark, or the empty row) and, when the row's folder was
// edited, Reset. Down in the search field moves the keyboard onto the rows,
// Up and Down go through them, Enter or Space takes one, and typing goes back
// to the search. Everything it shows comes from the row's FolderPickerModel;
// a click outside or Escape closes it (the model's showingDropdown then
// clears). A new popover is built for every opening.

#include "review/FolderPickerModel.h"

#include <QFrame>
#include <QPointer>

class FocusableTextField;
class PopoverRow;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

class FolderPickerPopover : public QFrame
{
    Q_OBJECT
public:
    static constexpr int kMinWidth = 200;
    static constexpr int kMaxWidth = 400;

    explicit FolderPickerPopover(FolderPickerModel *model, QWidget *parent = nullptr);

    // Shows the popover under `cell` (global coordinates), as wide as the
    // cell within its limits; the search field takes the focus.
    void showUnder(const QRect &cell);

    FolderPickerModel *model() const { return m_model; }
    FocusableTextField *searchField() const { return m_search; }
    QToolButton *clearButton() const { return m_clear; }
    // Null unless shown.
    PopoverRow *agentRow() const { return m_agentRow; }
    QList<PopoverRow *> folderRows() const { return m_folderRows; }
    QPushButton *resetButton() const { return m_reset; }
    QLabel *statusLabel() const { return m_status; }
    // What the list shows: the rows' texts, or the status text.
    QStringList listedTexts() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    // The cell it opened from: a click there only closes it.
    QRect m_anchor;
    void rebuildList();
    void refreshSearch();
    // The rows a choice is made with, top to bottom (agent row first).
    QList<PopoverRow *> choiceRows() const;

    QPointer<FolderPickerModel> m_model;
    FocusableTextField *m_search;
    QToolButton *m_clear;
    QScrollArea *m_scroll;
    QWidget *m_resetSection;
    QPushButton *m_reset;
    PopoverRow *m_agentRow = nullptr;
    QList<PopoverRow *> m_folderRows;
    QLabel *m_status = nullptr;
};
