/*
 * Line edit over a value held elsewhere: the bindings given to bind() supply the text, the wish
 * for focus, the validation and the callbacks. Changes go out through setText as they happen, and
 * refresh() brings the bound text and focus wish back in. m_editing marks one edit: it starts on
 * focus, or on a key or click in a focused field, and ends on Return or a real focus loss, where
 * endEditing() validates and then commits or reports.
 */
#include "ui/review/SelectableTextField.h"

#include "review/ReviewLog.h"
#include "ui/controls/Theme.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>

namespace {

const QString kTag = QStringLiteral("[SelectableTextField] ");

void log(const QString &line)
{
    queueLogLine(kTag + line);
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Focus that leaves with the window (another window, an alert, a popup) comes
// back with it: no end of editing.
bool endsEditing(Qt::FocusReason reason)
{
    return reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
}

} // namespace

SelectableTextField::SelectableTextField(QWidget *parent) : QLineEdit(parent)
{
    setFrame(false);
    setFont(Theme::font(Theme::TextStyle::body));
    setAutoFillBackground(false);
    QPalette clear = palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    setPalette(clear);
    setAccessibleName(QStringLiteral("Target name"));
    // Every change counts, typed or not (a paste, an assistive tool); the
    // bound text shown again by refresh() is no change.
    connect(this, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (!m_showingBound)
            onTextEdited(text);
    });
}

void SelectableTextField::bind(Bindings bindings)
{
    m_bindings = std::move(bindings);
    m_bound = true;
}

// Dropping m_bound also disarms focus calls already queued on the timer, since they test it before
// acting.
void SelectableTextField::detach()
{
    m_bindings = Bindings();
    m_bound = false;
    m_editing = false;
}

void SelectableTextField::beginEditing()
{
    // Set before the callback, so a refresh() made from inside it finds the edit running and
    // leaves the text alone.
    m_editing = true;
    log(QStringLiteral("controlTextDidBeginEditing"));
    if (m_bindings.setIsFocused)
        m_bindings.setIsFocused(true);
    selectAll();
}

void SelectableTextField::onTextEdited(const QString &text)
{
    // The bound text shown again (refresh) is no edit.
    if (!m_bound || (m_bindings.text && m_bindings.text() == text))
        return;
    if (m_bindings.setText)
        m_bindings.setText(text);
    QPointer<SelectableTextField> self(this);
    const QString typed = text;
    queueLogLine([self, typed] {
        return kTag + QStringLiteral("controlTextDidChange: text='") + (self ? self->text() : typed)
            + QLatin1Char('\'');
    });
}

// Validation sees the trimmed text, while the field itself is not rewritten.
void SelectableTextField::endEditing(bool viaReturn)
{
    // The callbacks may close the field (a commit ends the edit form).
    QPointer<SelectableTextField> self(this);
    // A copy, because a callback may call detach(), which would clear m_bindings while one of its
    // functions is still running.
    const Bindings b = m_bindings;
    const QString current = text();
    queueLogLine([self, current] {
        return kTag + QStringLiteral("controlTextDidEndEditing: text='") + (self ? self->text() : current)
            + QLatin1Char('\'');
    });
    // Cleared before any callback, so a focus loss caused by one cannot end the same edit twice.
    m_editing = false;
    if (b.setIsFocused)
        b.setIsFocused(false);
    if (!self || !m_bound)
        return;
    const QString trimmed = text().trimmed();
    const QString prefix = viaReturn ? QStringLiteral("controlTextDidEndEditing (Return): ")
                                     : QStringLiteral("controlTextDidEndEditing: ");
    log(viaReturn ? QStringLiteral("controlTextDidEndEditing: ended via Return key, validating before commit")
                  : QStringLiteral("controlTextDidEndEditing: ended NOT via Return key, validating and committing"));
    const bool valid = b.validate ? b.validate(trimmed) : true;
    log(prefix + QStringLiteral("validation result=") + boolText(valid) + QStringLiteral(" for text='") + trimmed
        + QLatin1Char('\''));
    if (!self || !m_bound)
        return;
    // Blank text passes whatever validate said: "   " trims to "" and goes on to onCommit.
    if (!trimmed.isEmpty() && !valid) {
        if (viaReturn) {
            log(prefix + QStringLiteral("INVALID - calling onInvalid"));
            if (b.onInvalid)
                b.onInvalid(trimmed);
            QApplication::beep();
            // The field keeps the focus with m_editing off; the next key or click starts a new
            // edit.
            return;
        }
        log(prefix + QStringLiteral("INVALID - calling onInvalid, attempting to regain focus"));
        if (b.onInvalid)
            b.onInvalid(trimmed);
        if (!self)
            return;
        // Deferred because the focus is still moving to another widget here. Regaining it starts a
        // new edit through focusInEvent.
        QTimer::singleShot(0, this, [this] {
            if (!m_bound || !isVisible())
                return;
            setFocus(Qt::OtherFocusReason);
            if (hasFocus())
                selectAll();
        });
        QApplication::beep();
        return;
    }
    log(prefix + QStringLiteral("VALID - calling onCommit"));
    if (b.onCommit)
        b.onCommit();
}

void SelectableTextField::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    if (m_bound && !m_editing)
        beginEditing();
}

void SelectableTextField::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    // After a window switch m_editing stays set, so the returning focus resumes the edit instead
    // of beginning another.
    if (m_bound && m_editing && endsEditing(event->reason()))
        endEditing(false);
}

void SelectableTextField::keyPressEvent(QKeyEvent *event)
{
    if (!m_bound) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Escape: {
        event->accept();
        log(QStringLiteral("Escape key pressed, calling onEscape"));
        // Copied for the same reason as in endEditing(). Escape leaves m_editing as it is; ending
        // the edit is up to the callback.
        const auto onEscape = m_bindings.onEscape;
        if (onEscape)
            onEscape();
        return;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        // With no edit running, Return is swallowed, so a second Return after a rejected one does
        // not validate again.
        if (m_editing)
            endEditing(true);
        return;
    default:
        break;
    }
    // Typing into a field whose editing ended (an invalid Return) edits again.
    if (!m_editing && hasFocus())
        beginEditing();
    // beginEditing() selected everything, so the first character typed after a rejected "abc"
    // replaces it: x leaves "x".
    QLineEdit::keyPressEvent(event);
}

void SelectableTextField::mousePressEvent(QMouseEvent *event)
{
    if (m_bound && !m_editing && hasFocus())
        beginEditing();
    // Runs last, so a plain click places the cursor and drops the selection made by
    // beginEditing().
    QLineEdit::mousePressEvent(event);
}

bool SelectableTextField::requestFocus()
{
    if (!hasFocus())
        setFocus(Qt::OtherFocusReason);
    if (!hasFocus())
        return false;
    // setFocus() has normally begun the edit through focusInEvent; this covers a field that
    // already had the focus.
    if (!m_editing)
        beginEditing();
    selectAll();
    return true;
}

// Tries once per call, without rescheduling on failure. The conditions are tested when the timer
// fires, as the field may be detached, hidden or no longer wanted by then.
void SelectableTextField::retryFocusLater()
{
    QTimer::singleShot(0, this, [this] {
        if (!m_bound || !m_bindings.isFocused || !m_bindings.isFocused() || !isVisible())
            return;
        if (hasFocus() && m_editing)
            return;
        requestFocus();
    });
}

void SelectableTextField::refresh()
{
    if (!m_bound)
        return;
    const QString bound = m_bindings.text ? m_bindings.text() : QString();
    // While the user types, the field's own text wins.
    if (!m_editing && text() != bound) {
        m_showingBound = true;
        setText(bound);
        m_showingBound = false;
    }
    // Works one way: a bound false does not take the focus away.
    if (!m_bindings.isFocused || !m_bindings.isFocused())
        return;
    if (!isVisible()) {
        retryFocusLater();
        return;
    }
    if (hasFocus() && m_editing)
        return;
    if (!requestFocus())
        retryFocusLater();
}

// Unlike refresh(), asks for the focus without consulting isFocused and selects the text even
// during an edit; the delayed retry does consult it.
void SelectableTextField::refocus()
{
    if (!m_bound)
        return;
    if (!isVisible() || !requestFocus())
        retryFocusLater();
}
