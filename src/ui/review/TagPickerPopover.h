#pragma once

// The tag picker's popup under a row's tags cell: one checkbox per configured
// tag (or "No tags configured in Settings") and "Done". A checkbox writes the
// row's tags through the binding at once (changeTagCheckbox); the checks are
// read again from the binding whenever the row's tags change. "Done", a click
// outside or Escape only close it.

#include "review/TagPicker.h"

#include <QFrame>
#include <QList>
#include <QStringList>

class QCheckBox;
class QLabel;
class QPushButton;

class TagPickerPopover : public QFrame
{
    Q_OBJECT
public:
    static constexpr int kWidth = 280;
    static constexpr int kHeight = 240;

    TagPickerPopover(TagSelectionBinding binding, QStringList availableTags, QWidget *parent = nullptr);

    // Shows the popup under `cell` (global coordinates).
    void showUnder(const QRect &cell);
    // Reads the checks from the binding again.
    void refreshChecks();
    // The first check box (or "Done") takes the keyboard focus when it shows
    // (an opening from the keyboard).
    void focusFirstControl();

    QList<QCheckBox *> checkBoxes() const { return m_boxes; }
    QLabel *emptyLabel() const { return m_empty; }
    QPushButton *doneButton() const { return m_done; }

signals:
    void closed();

protected:
    void hideEvent(QHideEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    // The cell it opened from: a click there only closes it.
    QRect m_anchor;
    TagSelectionBinding m_binding;
    QStringList m_available;
    QList<QCheckBox *> m_boxes;
    QLabel *m_empty = nullptr;
    QPushButton *m_done;
};
