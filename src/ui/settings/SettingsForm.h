#pragma once

// The look shared by the settings tabs: a scrolling column of grouped
// sections, each a rounded box under an optional header, and the small
// texts under a control in the caption style and the secondary colour.

#include "ui/controls/Theme.h"

#include <QScrollArea>
#include <QString>

class LocalizationManager;
class LocalizedText;
class QLabel;
class QVBoxLayout;

class SettingsForm : public QScrollArea
{
    Q_OBJECT
public:
    explicit SettingsForm(QWidget *parent = nullptr);

    // A new section at the bottom of the form under the text of `headerKey`
    // (no header when empty); returns the column to fill, `spacing` apart.
    QVBoxLayout *addSection(const QString &headerKey, int spacing, LocalizationManager *localization);
    // The same under a header written as it stands (the debug tab's English).
    QVBoxLayout *addPlainSection(const QString &header, int spacing);
    // The section of `column` takes the height the form has to spare (the
    // form then grows with its window instead of leaving room at the bottom).
    void letSectionGrow(QVBoxLayout *column);

private:
    QVBoxLayout *addBox(QWidget *header, int spacing);

    QVBoxLayout *m_column;
};

// A localized text in `style` and `role`'s colour.
LocalizedText *styledText(const QString &key, Theme::TextStyle style, ThemeColor role,
                          LocalizationManager *localization, QWidget *parent);

// A localized caption under a control: small print in the secondary colour.
LocalizedText *captionText(const QString &key, LocalizationManager *localization, QWidget *parent);

// A plain-text label with wrapping, in `style` and `role`'s colour.
QLabel *styledLabel(const QString &text, Theme::TextStyle style, ThemeColor role, QWidget *parent);
