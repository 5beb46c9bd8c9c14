#pragma once

// The tutorial's still sections: an animation from the resources, a folder
// tree, and two lines joined by an arrow. None holds state, reacts to clicks
// (beyond the links of its Markdown) or logs anything.

#include "foundation/FlowRecords.h"

#include <QLabel>
#include <QString>
#include <QWidget>

#include <functional>

class QMovie;
class MarkdownView;
class PlaceholderPathControl;

// A looping GIF from the resources, fitted into the widget with its aspect
// ratio kept; an empty area when there is no such resource.
class GIFImageView : public QWidget
{
    Q_OBJECT
public:
    explicit GIFImageView(const QString &gifName, QWidget *parent = nullptr);

    QString gifName() const { return m_gifName; }
    bool hasAnimation() const { return m_movie != nullptr; }
    QMovie *movie() const { return m_movie; }
    // Where the current picture is drawn.
    QRectF pictureRect() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QString m_gifName;
    QMovie *m_movie = nullptr;
    QSize m_frameSize;
};

// One folder of a tree: its row (indentation, folder icon, name cut at its
// end) and, below it, the rows of its children.
class FolderRowView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 20;
    static constexpr int kIconSize = 14;
    static constexpr int kSpacing = 6;

    FolderRowView(const FolderNode &node, int depth, int indentWidth, QWidget *parent = nullptr);

    const FolderNode &node() const { return m_node; }
    int depth() const { return m_depth; }
    // Where the folder icon of this row starts.
    int iconLeft() const { return m_depth * m_indentWidth; }
    QLabel *nameLabel() const { return m_name; }
    QList<FolderRowView *> childRows() const { return m_children; }

private:
    FolderNode m_node;
    int m_depth;
    int m_indentWidth;
    QLabel *m_name;
    QList<FolderRowView *> m_children;
};

// A folder tree on a rounded panel: 20-point rows, 16 points per level.
class PathsListView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kIndentWidth = 16;
    static constexpr int kSpacing = 2;
    static constexpr int kVerticalPadding = 8;
    static constexpr int kHorizontalPadding = 12;
    static constexpr qreal kCornerRadius = 6;

    // `sortedFolderName` is shown where the tutorial's marker for it stands
    // (TutorialText).
    explicit PathsListView(const QList<FolderNode> &rootNodes, const QString &sortedFolderName = QString(),
                           QWidget *parent = nullptr);

    QList<FolderRowView *> rootRows() const { return m_rows; }
    // Every row, top to bottom.
    QList<FolderRowView *> allRows() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<FolderRowView *> m_rows;
};

// Two lines joined by a down arrow: the first as centred Markdown; the second
// as a centred path control when it holds a path expression (the rest of the
// line is dropped), else as centred Markdown.
class ArrowConnectionView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kSpacing = 12;
    static constexpr int kArrowSize = 18;
    static constexpr int kPathControlHeight = 22;

    ArrowConnectionView(const QString &line1, const QString &line2, const QString &sortedFolderName = QString(),
                        QWidget *parent = nullptr);

    // The path shown by the second line, if it holds a path expression.
    static std::optional<QString> pathOfLine(const QString &line);

    MarkdownView *firstLine() const { return m_first; }
    MarkdownView *secondLineMarkdown() const { return m_secondMarkdown; }
    PlaceholderPathControl *secondLinePath() const { return m_secondPath; }

signals:
    // A link of either line, as written.
    void linkActivated(const QString &href);

private:
    MarkdownView *m_first = nullptr;
    MarkdownView *m_secondMarkdown = nullptr;
    PlaceholderPathControl *m_secondPath = nullptr;
};

// A path control for a tutorial path: the path's own items, with the sorted
// folder's name where its marker stands.
PlaceholderPathControl *makeTutorialPathControl(const QString &path, const QString &sortedFolderName, QWidget *parent);
