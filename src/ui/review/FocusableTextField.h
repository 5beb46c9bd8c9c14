#pragma once

// The folder picker's search field: a line edit whose text is mirrored into a
// binding at every change (typed, pasted or set by an assistive tool) and pushed back from the binding at every
// refresh (so the clear button empties it at once). The caller asks for the
// keyboard focus through the focus binding: a refresh takes the focus when
// the binding asks and the field is in a window; there is no retry and no
// selection. The end of editing (Return, or the focus leaving) clears the
// binding; the text stays.

#include <QLineEdit>

#include <functional>

class FocusableTextField : public QLineEdit
{
    Q_OBJECT
public:
    struct Bindings
    {
        std::function<QString()> text;
        std::function<void(const QString &)> setText;
        std::function<bool()> isFocused;
        std::function<void(bool)> setIsFocused;
    };

    FocusableTextField(QString placeholder, Bindings bindings, QWidget *parent = nullptr);

    // Re-reads the bindings (see above).
    void refresh();

private:
    QString m_placeholder;
    Bindings m_bindings;
};
