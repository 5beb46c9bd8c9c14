#pragma once

// Small pieces the sign-in sheets and the account tab share: the tinted
// message row (the red error row, the orange verification panel), and a push
// button whose caption can give way to the busy indicator while keeping its
// size.

#include "controls/ThemeColor.h"
#include "ui/controls/Spinner.h"

#include <QFrame>
#include <QPushButton>
#include <QWidget>

class QLabel;

// A rounded box filled with `role`'s colour at `opacity`.
class TintedFrame : public QFrame
{
    Q_OBJECT
public:
    TintedFrame(ThemeColor role, qreal opacity, qreal radius, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ThemeColor m_role;
    qreal m_opacity;
    qreal m_radius;
};

// The error row: a red triangle and the message, plain text, wrapping.
class ErrorRow : public TintedFrame
{
    Q_OBJECT
public:
    explicit ErrorRow(QWidget *parent = nullptr);
    void setMessage(const QString &message);
    QLabel *messageLabel() const { return m_message; }

private:
    QLabel *m_message;
};

// A push button that shows a busy indicator in place of its caption while
// busy, keeping its width and height.
class BusyButton : public QPushButton
{
    Q_OBJECT
public:
    BusyButton(qreal indicatorScale, QWidget *parent = nullptr);
    void setCaption(const QString &caption);
    QString caption() const { return m_caption; }
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    BusyIndicator *indicator() const { return m_indicator; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QString m_caption;
    bool m_busy = false;
    int m_restoreMinimumWidth = 0;
    BusyIndicator *m_indicator;
};

// A symbol drawn `size` square in `role`'s colour.
QLabel *symbolLabel(const QString &symbol, int size, ThemeColor role, QWidget *parent);
