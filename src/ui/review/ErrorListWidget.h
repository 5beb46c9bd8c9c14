#pragma once

// What the review sheet shows in its own place when copying the reviewed
// clips ended with errors: a warning symbol, a title, an explanation, the
// error texts in a scrolling list (wrapped, selectable, in the given order)
// and a Close button that hands control back through `onDismiss`. It only
// displays what it is given.

#include <QFrame>
#include <QPointer>
#include <QStringList>
#include <QTextBrowser>
#include <QWidget>

#include <functional>

class LocalizationManager;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// A read-only text that wraps anywhere it must (a long path breaks inside
// itself instead of widening the list), can be selected with the pointer and
// is exactly as tall as its lines.
class WrappedSelectableText : public QTextBrowser
{
    Q_OBJECT
public:
    explicit WrappedSelectableText(const QString &text, QWidget *parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
};

class ErrorListWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kListMaxHeight = 300;

    // Texts from `manager`.
    ErrorListWidget(QStringList errors, std::function<void()> onDismiss, LocalizationManager &manager,
                    QWidget *parent = nullptr);

    const QStringList &errors() const { return m_errors; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *messageLabel() const { return m_message; }
    QPushButton *closeButton() const { return m_close; }
    QScrollArea *listArea() const { return m_scroll; }
    // The rows' texts and the dividers between them, top to bottom.
    QList<WrappedSelectableText *> errorTexts() const { return m_texts; }
    QList<QFrame *> dividers() const { return m_dividers; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void retitle();
    void fitList();

    QStringList m_errors;
    std::function<void()> m_onDismiss;
    QPointer<LocalizationManager> m_manager;
    QLabel *m_title;
    QLabel *m_message;
    QScrollArea *m_scroll;
    QPushButton *m_close;
    QList<WrappedSelectableText *> m_texts;
    QList<QFrame *> m_dividers;
};
