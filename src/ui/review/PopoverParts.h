#pragma once

// Small parts of the review table's popovers: a full-width clickable row
// (symbol, text, check mark).

#include <QAbstractButton>
#include <QPixmap>
#include <QWidget>

// A row of a popover list: an optional leading symbol, the text, and a check
// mark at the trailing edge when checked. The whole row takes clicks; with
// the keyboard focus it is tinted as under the pointer, and Enter or Space
// presses it.
class PopoverRow : public QAbstractButton
{
    Q_OBJECT
public:
    PopoverRow(QString text, QPixmap leading = {}, QWidget *parent = nullptr);

    bool isMarked() const { return m_marked; }
    void setMarked(bool marked);
    void setItalic(bool italic);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QPixmap m_leading;
    bool m_marked = false;
    bool m_hovered = false;
};
