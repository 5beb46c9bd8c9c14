#pragma once

// Markdown shown in the theme's style, as tall as its content at the width
// it is given (it never scrolls), with every link the user activates handed
// to the owner as written in the text. Nothing is opened here: the owner
// decides (handleMarkdownLink, openExternalLink in controls/Links.h).

#include <QHash>
#include <QString>
#include <QTextBrowser>

class MarkdownView : public QTextBrowser
{
    Q_OBJECT
public:
    explicit MarkdownView(QWidget *parent = nullptr);

    // Renders `markdown` (GitHub's dialect, raw HTML dropped).
    void setMarkdownText(const QString &markdown);
    QString markdownText() const { return m_markdown; }
    // Centres paragraphs and headings (short messages in a dialog).
    void setCentred(bool centred);
    // Shows `text`, as plain text, wherever `marker` stands in the rendered
    // Markdown: a value that must not be read as Markdown (a name from the
    // user's disk) is put in after parsing.
    void setTextSubstitution(const QString &marker, const QString &text);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The link's target exactly as the text wrote it (never parsed, which
    // would change it, for instance lower-case its host).
    void linkActivated(const QString &href);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void render();
    QString focusedAnchor() const;

    // The height at each width asked since the text or font last changed.
    static constexpr qsizetype kRememberedWidths = 8;
    mutable QHash<int, int> m_heights;
    QString m_markdown;
    bool m_centred = false;
    QString m_marker;
    QString m_substitute;
    QString m_pressedAnchor;
    QPoint m_pressPosition;
    bool m_dragged = false;
};
