#pragma once

// The one place the views take their colours and text styles from. Colours
// are asked for by meaning (ThemeColor) and follow the palette, dark included;
// text styles derive from the application font, so the user's font size holds.

#include "controls/ThemeColor.h"

#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QPalette>
#include <QString>

class QPushButton;
class QWidget;

namespace Theme {

// True when the palette draws light text on a dark window.
bool isDark(const QPalette &palette = QGuiApplication::palette());

QColor color(ThemeColor role, const QPalette &palette = QGuiApplication::palette());

enum class TextStyle {
    body,        // the application font
    headline,    // body, bold
    subheadline, // a little smaller than body
    caption,     // small print under a label
    monospaced,  // the fixed-pitch font at body size
};

QFont font(TextStyle style, const QFont &base = QGuiApplication::font());

// A font of the sizes the views are designed in: 13 is body; 26 is twice it.
QFont systemFont(qreal size, const QFont &base = QGuiApplication::font());

// The style sheet of Markdown shown in a QTextBrowser: links, code, headings,
// quotes and table rules in the palette's colours. `centred` centres the
// paragraphs and headings (short messages in a dialog).
QString markdownStyleSheet(const QPalette &palette = QGuiApplication::palette(), bool centred = false);

// The text of `widget` and its children in `role`'s colour: label and field
// text and button captions.
void applyTextRole(QWidget *widget, ThemeColor role);

// `widget` filled with `role`'s colour (a bar, a panel); its children draw
// over it.
void applyBackgroundRole(QWidget *widget, ThemeColor role);

// The face, border and caption of the "Sign in with Google" button: Google's
// own colours, on a light or a dark window.
struct BrandButtonColors
{
    QColor face;
    QColor border;
    QColor text;
};
BrandButtonColors googleButtonColors(const QPalette &palette = QGuiApplication::palette());

enum class ButtonRole {
    prominent,   // the window's main action: white on the accent colour
    destructive, // an action that removes something: white on red
};

// The face and caption colours of a button of `role`.
void styleButton(QPushButton *button, ButtonRole role);

} // namespace Theme
