/*
 * Shows a short message near the foot of a page and takes it away after a set time. The summary
 * holds the flag: its change signal runs follow(), which compares the flag with m_shown and, on a
 * change, starts a combined slide and fade. The lifetime timer does not hide the widget itself; it
 * clears the flag in the summary, so that the way out also goes through follow().
 */
#include "ui/review/CopyToast.h"

#include "review/CategorizeVideosSummary.h"

#include <QEasingCurve>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QTimer>

CopyToast::CopyToast(CategorizeVideosSummary *summary, QWidget *page, std::chrono::milliseconds lifetime,
                     std::chrono::milliseconds animation, TimerFactory makeTimer)
    : QWidget(page)
    , m_summary(summary)
    , m_page(page)
    , m_lifetime(lifetime)
    , m_animation(animation)
    , m_makeTimer(std::move(makeTimer))
    , m_label(new QLabel(this))
    , m_opacity(new QGraphicsOpacityEffect(this))
{
    setObjectName(QStringLiteral("toast"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *row = new QHBoxLayout(this);
    // The margins include the 4 pixels of shadow: 20 and 16 from the widget's edge leave 16 and 12
    // inside the painted box.
    row->setContentsMargins(16 + kShadow, 12 + kShadow, 16 + kShadow, 12 + kShadow);
    m_label->setObjectName(QStringLiteral("toastText"));
    m_label->setTextFormat(Qt::PlainText);
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    m_label->setPalette(palette);
    row->addWidget(m_label);
    m_opacity->setOpacity(0);
    // Painted here rather than with a shadow effect: the box fades with an
    // opacity effect, and effects do not nest.
    setGraphicsEffect(m_opacity);
    hide();
    // The toast computes its own position, so it has to hear of the page's resizes.
    page->installEventFilter(this);
    connect(summary, &CategorizeVideosSummary::showToastChanged, this, &CopyToast::follow);
}

void CopyToast::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF box = QRectF(rect()).adjusted(kShadow, kShadow, -kShadow, -kShadow);
    // Four faint rounded rectangles pile up towards the box, so the shadow is darkest at its rim;
    // the added 1 shifts them a pixel down.
    for (int ring = kShadow; ring > 0; --ring) {
        painter.setBrush(QColor(0, 0, 0, 10));
        painter.drawRoundedRect(box.adjusted(-ring, -ring + 1, ring, ring + 1), 8 + ring, 8 + ring);
    }
    painter.setBrush(QColor(0, 0, 0, 204));
    painter.drawRoundedRect(box, 8, 8);
}

bool CopyToast::eventFilter(QObject *watched, QEvent *event)
{
    // A running slide writes pos itself, so placing the toast here would fight it.
    if (watched == m_page && event->type() == QEvent::Resize && m_shown
        && (!m_running || m_running->state() != QAbstractAnimation::Running))
        place();
    return QWidget::eventFilter(watched, event);
}

void CopyToast::dismissAtOnce()
{
    if (!m_shown)
        return;
    // Cleared so that follow() sees no change, and plays no animation, once the timer resets the
    // summary's flag.
    m_shown = false;
    hide();
}

void CopyToast::follow()
{
    const bool show = m_summary->showToast();
    // Set before the comparison, so a second copy still updates the text on show.
    m_label->setText(m_summary->toastMessage());
    if (show == m_shown)
        return; // a second copy while shown: same toast, same lifetime
    m_shown = show;
    if (show) {
        place();
        this->show();
        raise();
        animate(true);
        // Counted from the appearance; a further copy neither restarts nor extends it.
        QTimer *lifetime = timerFrom(m_makeTimer);
        lifetime->setParent(this);
        lifetime->setSingleShot(true);
        lifetime->setInterval(m_lifetime);
        connect(lifetime, &QTimer::timeout, this, [this, lifetime] {
            m_summary->setShowToast(false);
            lifetime->deleteLater();
        });
        lifetime->start();
    } else {
        animate(false);
    }
}

void CopyToast::place()
{
    adjustSize();
    const QSize size = sizeHint();
    resize(size);
    // Adding kShadow back measures the 16 from the painted box: with a page 600 high and a widget
    // 50 high, y is 538, the widget ends at 588 and the box at 584.
    move((m_page->width() - size.width()) / 2, m_page->height() - size.height() - 16 + kShadow);
}

void CopyToast::animate(bool in)
{
    if (m_running) {
        m_running->stop();
        m_running->deleteLater();
    }
    place();
    const QPoint rest = pos();
    const QPoint below(rest.x(), m_page->height());
    auto *group = new QParallelAnimationGroup(this);
    auto *slide = new QPropertyAnimation(this, "pos", group);
    slide->setDuration(int(m_animation.count()));
    slide->setEasingCurve(QEasingCurve::InOutQuad);
    slide->setStartValue(in ? below : rest);
    slide->setEndValue(in ? rest : below);
    auto *fade = new QPropertyAnimation(m_opacity, "opacity", group);
    fade->setDuration(int(m_animation.count()));
    fade->setEasingCurve(QEasingCurve::InOutQuad);
    // Starting from the current opacity lets an interrupted fade continue without a jump in
    // brightness.
    fade->setStartValue(m_opacity->opacity());
    fade->setEndValue(in ? 1.0 : 0.0);
    group->addAnimation(slide);
    group->addAnimation(fade);
    if (!in)
        connect(group, &QAbstractAnimation::finished, this, [this] {
            // The toast may have been shown again by now; hiding it then would lose the new one.
            if (!m_shown)
                hide();
        });
    m_running = group;
    group->start();
}
