/*
 * Turns a colour role or a text style into a concrete Qt colour or font. Nothing is cached: a
 * colour is worked out from the palette passed in, so a caller has to ask again once that palette
 * changes, and colours already written into a widget stay as they were written. color() is the
 * centre of it, with isDark() choosing between the two shades of a hue; the style sheet and the
 * helpers that recolour widgets go through it. Font sizes are scaled from the given base font, in
 * whichever unit that font uses.
 */
#include "ui/controls/Theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPushButton>

namespace {

struct Hue
{
    QRgb light; // on a light window
    QRgb dark;  // on a dark window: lighter, so it keeps its contrast
};

Hue hueOf(ThemeColor role)
{
    switch (role) {
    case ThemeColor::red:
        return {0xffe01b24, 0xfff66151};
    case ThemeColor::orange:
        return {0xfff57900, 0xffffa348};
    case ThemeColor::green:
        return {0xff26a269, 0xff57e389};
    case ThemeColor::blue:
        return {0xff1c71d8, 0xff62a0ea};
    case ThemeColor::yellow:
        return {0xffe5a50a, 0xfff8e45c};
    case ThemeColor::purple:
        return {0xff813d9c, 0xffc061cb};
    case ThemeColor::pink:
        return {0xffd6408a, 0xfff482b8};
    default:
        // Gray has no case of its own and is answered here, as is a role that is not a hue.
        return {0xff8a8986, 0xff9a9996};
    }
}

// Flattens a translucent colour onto an opaque one, channel by channel, and returns an opaque
// result. Black at alpha 0.18 over white gives 0 * 0.18 + 1 * 0.82 = 0.82 in each channel.
QColor blended(const QColor &over, const QColor &under)
{
    const qreal a = over.alphaF();
    return QColor::fromRgbF(float(over.redF() * a + under.redF() * (1 - a)),
                            float(over.greenF() * a + under.greenF() * (1 - a)),
                            float(over.blueF() * a + under.blueF() * (1 - a)));
}

QFont scaled(const QFont &base, qreal factor)
{
    QFont font = base;
    // A font sized in pixels reports a point size of -1, so the factor is applied to the unit that
    // is really set. The pixel branch rounds and stays at 1 or more, because Qt refuses a pixel
    // size of zero.
    if (base.pointSizeF() > 0)
        font.setPointSizeF(base.pointSizeF() * factor);
    else
        font.setPixelSize(qMax(1, qRound(base.pixelSize() * factor)));
    return font;
}

} // namespace

bool Theme::isDark(const QPalette &palette)
{
    // Lightness runs from 0 to 255, so a window in the lower half counts as dark.
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor Theme::color(ThemeColor role, const QPalette &palette)
{
    const bool dark = isDark(palette);
    switch (role) {
    case ThemeColor::red:
    case ThemeColor::orange:
    case ThemeColor::green:
    case ThemeColor::blue:
    case ThemeColor::yellow:
    case ThemeColor::purple:
    case ThemeColor::pink:
    case ThemeColor::gray: {
        const Hue hue = hueOf(role);
        return QColor::fromRgba(dark ? hue.dark : hue.light);
    }
    case ThemeColor::accent:
        return palette.color(QPalette::Highlight);
    case ThemeColor::primaryText:
        return palette.color(QPalette::WindowText);
    case ThemeColor::secondaryText: {
        QColor text = palette.color(QPalette::WindowText);
        text.setAlphaF(0.55f);
        return text;
    }
    case ThemeColor::link: {
        // Many palettes keep a dark link colour on a dark window.
        const QColor link = palette.color(QPalette::Link);
        // On a dark window a link below lightness 110 is replaced by the light blue: #0000aa has
        // lightness 85 and is replaced, while #0000ff has 127 and stays. On a light window the
        // palette's link is kept as it is.
        return dark && link.lightness() < 110 ? QColor::fromRgba(hueOf(ThemeColor::blue).dark) : link;
    }
    case ThemeColor::separator: {
        QColor line = palette.color(QPalette::WindowText);
        line.setAlphaF(dark ? 0.25f : 0.18f);
        return line;
    }
    case ThemeColor::controlBackground:
        return palette.color(QPalette::Base);
    case ThemeColor::barBackground: {
        // A tint of 5% grey flattened onto the window colour, so the bar is opaque. On a white
        // window the red channel becomes 138 * 0.05 + 255 * 0.95, about 249.
        QColor shade = color(ThemeColor::gray, palette);
        shade.setAlphaF(0.05f);
        return blended(shade, palette.color(QPalette::Window));
    }
    }
    return palette.color(QPalette::WindowText);
}

QFont Theme::font(TextStyle style, const QFont &base)
{
    switch (style) {
    case TextStyle::body:
        return base;
    case TextStyle::headline: {
        QFont font = base;
        font.setBold(true);
        return font;
    }
    case TextStyle::subheadline:
        return scaled(base, 0.92);
    case TextStyle::caption:
        return scaled(base, 0.85);
    case TextStyle::monospaced: {
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        // The system's fixed font comes with a size of its own; the base's size is copied over it,
        // in points or in pixels, so monospaced text matches the body text around it.
        if (base.pointSizeF() > 0)
            font.setPointSizeF(base.pointSizeF());
        else
            font.setPixelSize(base.pixelSize());
        return font;
    }
    }
    return base;
}

QFont Theme::systemFont(qreal size, const QFont &base)
{
    // With a 10 point base, size 13 gives 10 points and size 26 gives 20.
    return scaled(base, size / 13.0);
}

QString Theme::markdownStyleSheet(const QPalette &palette, bool centred)
{
    const QColor window = palette.color(QPalette::Window);
    const QString link = color(ThemeColor::link, palette).name();
    // name() writes #rrggbb and drops the alpha, so the translucent roles are flattened first;
    // otherwise they would appear in the sheet at full strength.
    const QString rule = blended(color(ThemeColor::separator, palette), window).name();
    const QString quote = blended(color(ThemeColor::secondaryText, palette), window).name();
    const QString codeBackground = blended(color(ThemeColor::separator, palette), palette.color(QPalette::Base)).name();
    // The arguments fill the places by number, not by position: %4, the code background, appears
    // before %3 and %2.
    QString css =
        QStringLiteral("a { color: %1; text-decoration: underline; }"
                       "code, pre { font-family: monospace; background-color: %4; }"
                       "h1 { font-size: x-large; } h2 { font-size: large; } h3 { font-size: medium; }"
                       "blockquote { color: %3; }"
                       "table { border-collapse: collapse; }"
                       "th, td { border-width: 1px; border-style: solid; border-color: %2; padding: 3px 6px; }")
            .arg(link, rule, quote, codeBackground);
    if (centred)
        css += QStringLiteral("p, h1, h2, h3, h4, h5, h6 { text-align: center; }");
    return css;
}

namespace {

// The palette `widget` would have without colours of its own: a role is read
// from it, so a second role replaces the first instead of being derived from it.
QPalette inheritedPalette(const QWidget *widget)
{
    return widget->parentWidget() ? widget->parentWidget()->palette() : QApplication::palette(widget);
}

} // namespace

void Theme::applyTextRole(QWidget *widget, ThemeColor role)
{
    const QColor text = color(role, inheritedPalette(widget));
    // Starts from the widget's own palette, so a fill set earlier by applyBackgroundRole()
    // survives. The text colour itself is resolved against the parent's palette and does not take
    // that fill into account.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::ButtonText, text);
    widget->setPalette(palette);
}

void Theme::applyBackgroundRole(QWidget *widget, ThemeColor role)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color(role, inheritedPalette(widget)));
    widget->setPalette(palette);
    // Without this a child widget leaves its Window colour unpainted and the parent shows through.
    widget->setAutoFillBackground(true);
}

Theme::BrandButtonColors Theme::googleButtonColors(const QPalette &palette)
{
    if (isDark(palette))
        return {QColor(19, 19, 20), QColor(142, 145, 143), QColor(227, 227, 227)};
    return {QColor(Qt::white), QColor(116, 119, 117), QColor(31, 31, 31)};
}

void Theme::styleButton(QPushButton *button, ButtonRole role)
{
    QPalette palette = button->palette();
    const ThemeColor face = role == ButtonRole::prominent ? ThemeColor::accent : ThemeColor::red;
    // color() reads the Highlight or Window entry here and neither is changed below, so styling
    // the same button again gives the same face.
    palette.setColor(QPalette::Button, color(face, palette));
    palette.setColor(QPalette::ButtonText, Qt::white);
    button->setPalette(palette);
}
