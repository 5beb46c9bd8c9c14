/*
 * Gives single widgets their look by changing a copy of their palette or font and setting it back,
 * so other widgets of the same class keep theirs.
 */
#include "ui/shell/ShellStyle.h"

#include "ui/controls/Theme.h"

#include <QPushButton>

void makeProminent(QPushButton *button)
{
    QPalette palette = button->palette();
    const QColor accent = Theme::color(ThemeColor::accent, palette);
    palette.setColor(QPalette::Button, accent);
    palette.setColor(QPalette::ButtonText, Qt::white);
    button->setPalette(palette);
    QFont font = button->font();
    font.setBold(true);
    button->setFont(font);
}

void makeSecondaryText(QWidget *widget)
{
    QPalette palette = widget->palette();
    // Both roles are set because labels draw with WindowText, while edit and list widgets draw
    // with Text.
    palette.setColor(QPalette::WindowText, Theme::color(ThemeColor::secondaryText, palette));
    palette.setColor(QPalette::Text, Theme::color(ThemeColor::secondaryText, palette));
    widget->setPalette(palette);
}
