#pragma once

// The one-line editor the review table's name cell puts in a row while the
// user renames a clip. It turns the editing events into a small protocol and
// holds no rules of its own:
//  - every change (typed, pasted, or set by an assistive tool) is mirrored,
//    untrimmed, into the text binding;
//  - editing begins when the field takes the focus (all text selected, and
//    `isFocused` set); it ends with Return or Enter, or when the focus moves
//    elsewhere in the window (Tab, a click into another control, the table's
//    background click). The window losing activation, or a popup, is no end:
//    editing goes on when the focus comes back;
//  - at the end `isFocused` is cleared, then the trimmed text is validated:
//    empty or accepted calls onCommit, anything else onInvalid and a beep;
//    after an ending other than Return the field also takes the focus back on
//    the next turn of the event loop;
//  - Escape calls only onEscape. Return and Escape never reach the window.
// The owner calls refresh() after each change of the bindings' values.

#include <QLineEdit>

#include <functional>

class SelectableTextField : public QLineEdit
{
    Q_OBJECT
public:
    struct Bindings
    {
        std::function<QString()> text;
        std::function<void(const QString &)> setText;
        std::function<void()> onCommit;
        std::function<void()> onEscape;
        std::function<bool()> isFocused;
        std::function<void(bool)> setIsFocused;
        std::function<bool(const QString &)> validate;
        std::function<void(const QString &)> onInvalid;
    };

    explicit SelectableTextField(QWidget *parent = nullptr);

    void bind(Bindings bindings);
    // Drops the bindings: whatever the field reports afterwards goes nowhere.
    void detach();
    bool isBound() const { return m_bound; }

    // Between the beginning and the end of an editing session.
    bool isEditing() const { return m_editing; }

    // Re-reads the bindings: shows the bound text while not editing, and takes
    // the focus (all text selected) when asked and not yet holding it; when
    // the field is in no window yet, or the focus is refused, it tries once
    // more on the next turn of the event loop.
    void refresh();
    // Takes the focus again with all text selected (the cell's refocus).
    void refocus();

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void beginEditing();
    void endEditing(bool viaReturn);
    void onTextEdited(const QString &text);
    // Returns whether the field holds the focus afterwards.
    bool requestFocus();
    void retryFocusLater();

    Bindings m_bindings;
    bool m_bound = false;
    bool m_editing = false;
    // refresh() is putting the bound text into the field.
    bool m_showingBound = false;
};
