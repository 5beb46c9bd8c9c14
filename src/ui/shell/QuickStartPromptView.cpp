/*
 * Plays short series of pulses on the open button while the prompt is on screen. Showing the view
 * or activating its window starts a series; hiding it, deactivating the window or reaching the
 * pulse count ends it. A pulse is a list of timed scale steps that all retarget one shared
 * animation, whose values the button paints as its scale. A click on either button writes false
 * through the binding.
 */
#include "ui/shell/QuickStartPromptView.h"

#include "foundation/LocalizationManager.h"
#include "shell/QuickStart.h"
#include "ui/controls/Theme.h"

#include <QEasingCurve>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

constexpr int kHorizontalPadding = 24;
constexpr int kVerticalPadding = 12;
constexpr double kCornerRadius = 8;

// The QTimer is a child of the context object and not owned here, so it lives on after this
// wrapper until the context deletes its children.
class WidgetPulseTimer final : public PulseTimer
{
public:
    explicit WidgetPulseTimer(QObject *context) : m_timer(new QTimer(context)) {}
    void start(int intervalMs, std::function<void()> tick) override
    {
        // Drops the tick of an earlier start; otherwise each restart would add a connection and
        // one timeout would run several ticks.
        QObject::disconnect(m_timer, nullptr, nullptr, nullptr);
        QObject::connect(m_timer, &QTimer::timeout, m_timer, std::move(tick));
        m_timer->start(intervalMs);
    }
    void stop() override { m_timer->stop(); }
    bool isActive() const override { return m_timer && m_timer->isActive(); }

private:
    QPointer<QTimer> m_timer;
};

} // namespace

PulseButton::PulseButton(QWidget *parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFont(Theme::font(Theme::TextStyle::headline));
}

void PulseButton::setScale(double scale)
{
    m_scale = scale;
    // A repaint is enough: the size hint ignores the current scale, so the layout stays still
    // during a pulse.
    update();
}

QSize PulseButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    const QSize label(metrics.horizontalAdvance(text()), metrics.height());
    // Room for the largest scale, so the pulse is never cut off.
    const QSize body = label + QSize(2 * kHorizontalPadding, 2 * kVerticalPadding);
    // A 100 x 20 label gives a 148 x 44 body and a hint of 172 x 52, rounded up.
    return QSize(qCeil(body.width() * 1.16), qCeil(body.height() * 1.16));
}

void PulseButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics metrics(font());
    const QSizeF body(metrics.horizontalAdvance(text()) + 2 * kHorizontalPadding,
                      metrics.height() + 2 * kVerticalPadding);
    // With the origin at the centre, scaling grows the shape, focus outline and text evenly on all
    // sides.
    painter.translate(width() / 2.0, height() / 2.0);
    painter.scale(m_scale, m_scale);
    const QRectF shape(-body.width() / 2, -body.height() / 2, body.width(), body.height());
    QPainterPath path;
    path.addRoundedRect(shape, kCornerRadius, kCornerRadius);
    QColor fill = QuickStartPromptView::accentColour();
    if (isDown())
        fill = fill.darker(115);
    painter.fillPath(path, fill);
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.drawPath(path);
    }
    painter.setPen(Qt::white);
    painter.setFont(font());
    painter.drawText(shape, Qt::AlignCenter, text());
}

QuickStartPromptView::QuickStartPromptView(LocalizationManager &localization, Binding showQuickStartHelpButton,
                                           std::function<void()> onQuickStartTapped,
                                           std::shared_ptr<MotionPreference> motion, std::unique_ptr<PulseTimer> timer,
                                           QWidget *parent)
    : QWidget(parent)
    , m_localization(localization)
    , m_binding(std::move(showQuickStartHelpButton))
    , m_onQuickStartTapped(std::move(onQuickStartTapped))
    , m_motion(motion ? std::move(motion) : MotionPreference::desktop())
    , m_timer(timer ? std::move(timer) : std::make_unique<WidgetPulseTimer>(this))
    , m_open(new PulseButton(this))
    , m_dismiss(new QPushButton(this))
    , m_animation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("quickStartPrompt"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(m_open, 0, Qt::AlignHCenter);
    m_dismiss->setFlat(true);
    m_dismiss->setCursor(Qt::PointingHandCursor);
    m_dismiss->setFont(Theme::font(Theme::TextStyle::subheadline));
    Theme::applyTextRole(m_dismiss, ThemeColor::secondaryText);
    column->addWidget(m_dismiss, 0, Qt::AlignHCenter);

    m_animation->setDuration(QuickStartPulse::kStepMs);
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { m_open->setScale(value.toDouble()); });

    // Writing the setting may take this prompt off the screen: the actions
    // run from copies.
    connect(m_open, &QAbstractButton::clicked, this, [this] {
        const std::function<void(bool)> set = m_binding.set;
        const std::function<void()> tapped = m_onQuickStartTapped;
        if (set)
            set(false);
        if (tapped)
            tapped();
    });
    connect(m_dismiss, &QPushButton::clicked, this, [this] {
        const std::function<void(bool)> set = m_binding.set;
        if (set)
            set(false);
    });
    connect(&m_localization, &LocalizationManager::changed, this, &QuickStartPromptView::retranslate);
    retranslate();
}

QuickStartPromptView::~QuickStartPromptView()
{
    // The tick captures this view by raw pointer, and the default QTimer is deleted only after the
    // members are gone, so it must not fire from here on.
    m_timer->stop();
}

QColor QuickStartPromptView::accentColour()
{
    const HexColour colour = colourFromHex(QString::fromLatin1(QuickStartPulse::kAccentHex));
    return QColor(colour.red, colour.green, colour.blue, colour.alpha);
}

void QuickStartPromptView::retranslate()
{
    const LocalizationManager &texts = m_localization;
    m_open->setText(texts.localizedString(QStringLiteral("main.open_quickstart_guide.button.label")));
    m_dismiss->setText(texts.localizedString(QStringLiteral("main.open_quickstart_guide.dismiss_button.label")));
    m_open->setAccessibleName(m_open->text());
    m_open->updateGeometry();
}

bool QuickStartPromptView::isPulsing() const
{
    return m_timer->isActive();
}

void QuickStartPromptView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The view can be moved to another window between appearances, so the filter follows it. It
    // stays installed while the view is hidden, which is why activation also checks visibility.
    if (window() != m_watchedWindow) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = window();
        m_watchedWindow->installEventFilter(this);
    }
    startPulsing();
}

void QuickStartPromptView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    stopPulsing();
}

bool QuickStartPromptView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_watchedWindow) {
        if (event->type() == QEvent::WindowActivate && isVisible())
            startPulsing();
        else if (event->type() == QEvent::WindowDeactivate)
            stopPulsing();
    }
    return QWidget::eventFilter(watched, event);
}

void QuickStartPromptView::startPulsing()
{
    // Asked at every appearance: a change of the setting counts from the next one.
    if (m_timer->isActive() || m_motion->reduceMotion())
        return;
    // The first pulse comes at once and counts towards the series: with a limit of 3, the second
    // tick makes the third pulse and stops the timer. The guard above keeps a show followed by an
    // activation from starting over.
    m_pulsesInSeries = 0;
    pulse();
    m_timer->start(QuickStartPulse::kIntervalMs, [this] {
        pulse();
        if (m_pulsesInSeries >= QuickStartPulse::kPulsesPerSeries)
            stopPulsing();
    });
}

void QuickStartPromptView::stopPulsing()
{
    // Only further ticks are cancelled; steps already scheduled still run, so a pulse under way
    // plays to its last step.
    m_timer->stop();
}

void QuickStartPromptView::pulse()
{
    ++m_pulses;
    ++m_pulsesInSeries;
    for (const QuickStartPulse::Step &step : QuickStartPulse::steps()) {
        // A step at 0 runs before this method returns, so the target scale changes immediately.
        // Later steps copy their scale because they run after the loop, and are dropped if the
        // view is destroyed first.
        if (step.atMs == 0)
            animateTo(step.scale);
        else
            QTimer::singleShot(step.atMs, this, [this, scale = step.scale] { animateTo(scale); });
    }
}

void QuickStartPromptView::animateTo(double scale)
{
    m_targetScale = scale;
    // Starting a running animation does nothing, so it is stopped first. It then sets out from the
    // scale now shown: a rise to 1.1 interrupted at 1.06 continues from 1.06 without a jump.
    m_animation->stop();
    m_animation->setStartValue(m_open->scale());
    m_animation->setEndValue(scale);
    m_animation->start();
}
