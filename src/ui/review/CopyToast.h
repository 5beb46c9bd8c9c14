#pragma once

// The toast of a copy from the table: the sheet's toastMessage in white on a
// black box at 0.8 (radius 8, soft shadow), 16 above the foot of its page,
// sliding and fading in and out. It follows the sheet's showToast and hides
// it `lifetime` after its appearance; a further copy while it shows neither
// restarts nor extends it.

#include "foundation/TimerFactory.h"

#include <QPointer>
#include <QWidget>

#include <chrono>

class CategorizeVideosSummary;
#include <functional>

class QGraphicsOpacityEffect;
class QTimer;
class QLabel;
class QParallelAnimationGroup;

class CopyToast : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kShadow = 4;

    // Lies over `page`, a child of it, hidden until the sheet shows a toast.
    // `makeTimer` makes the lifetime's timer (a plain QTimer when null).
    CopyToast(CategorizeVideosSummary *summary, QWidget *page, std::chrono::milliseconds lifetime,
              std::chrono::milliseconds animation, TimerFactory makeTimer = {});

    bool isShown() const { return m_shown; }
    QLabel *label() const { return m_label; }
    // Gone at once, without its animation (its page is no longer shown).
    void dismissAtOnce();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow();
    void place();
    void animate(bool in);

    CategorizeVideosSummary *m_summary;
    QWidget *m_page;
    std::chrono::milliseconds m_lifetime;
    std::chrono::milliseconds m_animation;
    TimerFactory m_makeTimer;
    QLabel *m_label;
    QGraphicsOpacityEffect *m_opacity;
    QPointer<QParallelAnimationGroup> m_running;
    bool m_shown = false;
};
