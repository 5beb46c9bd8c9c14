/*
 * Implements the accessors of OnboardingServices along with the text, divider and link the
 * wizard's pages are built from. The widgets take their colours from the theme at each paint,
 * using their current palette.
 */
#include "ui/onboarding/OnboardingWidgets.h"

#include "foundation/LocalizationManager.h"
#include "foundation/SettingsManager.h"
#include "ui/controls/LocalizedViews.h"
#include "ui/controls/Theme.h"
#include "ui/onboarding/OnboardingServices.h"

#include <QPainter>

// The assertion works in debug builds only, so whoever fills the struct must set the pointer; the
// same holds for texts().
SettingsManager &OnboardingServices::settings() const
{
    Q_ASSERT(settingsManager);
    return *settingsManager;
}

LocalizationManager &OnboardingServices::texts() const
{
    Q_ASSERT(localization);
    return *localization;
}

// A null parent is allowed and falls back to the application's font. The manager is dereferenced
// at once and must not be null.
LocalizedText *Onboarding::pageText(const QString &key, LocalizationManager *manager, QWidget *parent)
{
    auto *text = new LocalizedText(key, *manager, parent);
    text->setFont(Theme::systemFont(kTextSize, parent ? parent->font() : QGuiApplication::font()));
    text->setWordWrap(true);
    return text;
}

OnboardingDivider::OnboardingDivider(Qt::Orientation orientation, QWidget *parent) : QWidget(parent)
{
    if (orientation == Qt::Horizontal) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
}

void OnboardingDivider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::color(ThemeColor::separator, palette()));
}

OnboardingLinkButton::OnboardingLinkButton(QWidget *parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the link, but a click does not move the focus to it.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize OnboardingLinkButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Leaves one pixel on each side, which paintEvent keeps free of text for the focus frame: a
    // title of 80 by 17 gives 82 by 19.
    return QSize(metrics.horizontalAdvance(text()) + 2, metrics.height() + 2);
}

void OnboardingLinkButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QColor colour = Theme::color(ThemeColor::link, palette());
    if (isDown())
        colour = colour.darker(130);
    QFont underlined = font();
    underlined.setUnderline(true);
    painter.setPen(colour);
    painter.setFont(underlined);
    painter.drawText(rect().adjusted(1, 1, -1, -1), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    if (hasFocus()) {
        QPen focus(Theme::color(ThemeColor::accent, palette()));
        focus.setStyle(Qt::DotLine);
        painter.setPen(focus);
        // A one-pixel pen draws the right and bottom edges just outside the given size, so an 82
        // wide button needs a rectangle of 81.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}
