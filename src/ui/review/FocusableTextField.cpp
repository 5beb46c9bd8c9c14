/*
 * Joins a line edit to four callbacks, any of which may be empty: edits are written out as they
 * happen, while the field takes over outside values only in refresh, which the owner must call.
 */
#include "ui/review/FocusableTextField.h"

FocusableTextField::FocusableTextField(QString placeholder, Bindings bindings, QWidget *parent)
    : QLineEdit(parent)
    , m_placeholder(std::move(placeholder))
    , m_bindings(std::move(bindings))
{
    setPlaceholderText(m_placeholder);
    setClearButtonEnabled(false);
    // Every change counts, typed or not (a paste, an assistive tool): only
    // the binding's own text coming back is no change.
    connect(this, &QLineEdit::textChanged, this, [this](const QString &text) {
        const QString bound = m_bindings.text ? m_bindings.text() : QString();
        if (m_bindings.setText && text != bound)
            m_bindings.setText(text);
    });
    connect(this, &QLineEdit::editingFinished, this, [this] {
        if (m_bindings.setIsFocused)
            m_bindings.setIsFocused(false);
    });
}

void FocusableTextField::refresh()
{
    const QString bound = m_bindings.text ? m_bindings.text() : QString();
    // Setting an equal text would still move the cursor to the end.
    if (text() != bound)
        setText(bound);
    setPlaceholderText(m_placeholder);
    if (!m_bindings.isFocused || !m_bindings.isFocused())
        return;
    // A hidden field leaves the wish in place for a refresh after it is shown.
    if (hasFocus() || !isVisible())
        return;
    setFocus(Qt::OtherFocusReason);
}
