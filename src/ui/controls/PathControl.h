#pragma once

// Pictures of a path: a row of items (icon and title) that the user can look
// at but never act on. No click, drag, context menu or keyboard focus reaches
// anything; the control is not disabled either, so it is not greyed out.
//
// PathControl shows a URL or a list of items. FilePathControl shows a real
// folder (the sorted folder in the settings and onboarding), root first.
// PlaceholderPathControl (its own header) shows a template path written as text.

#include "controls/PathComponents.h"

#include <QColor>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class PathControl : public QWidget
{
    Q_OBJECT
public:
    enum class Style {
        standard, // every item, separated by chevrons
        popUp,    // the last item only, on a button face with a drop indicator
    };

    // `url`, when given, wins over `pathComponents`; with neither the control
    // is empty. `isClickable` and `onPathComponentClicked` are kept for the
    // creator to read back but never act: the control stays display-only.
    // The style and the background are fixed here.
    explicit PathControl(std::optional<QUrl> url, std::optional<QList<PathComponent>> pathComponents = std::nullopt,
                         Style style = Style::standard, bool isClickable = false,
                         std::optional<QColor> backgroundColor = std::nullopt,
                         std::function<void(int)> onPathComponentClicked = {}, QWidget *parent = nullptr);

    // Shows another path, by the same rule as the constructor.
    void setPath(std::optional<QUrl> url, std::optional<QList<PathComponent>> pathComponents);

    // The items on show, in order.
    const QList<PathComponent> &items() const { return m_items; }
    Style pathStyle() const { return m_style; }
    bool isClickable() const { return m_isClickable; }
    bool hasClickCallback() const { return bool(m_onPathComponentClicked); }

    // The ideal width: every item with its full title.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    // Swallowed: nothing happens and nothing reaches the parent.
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    struct Slot; // one item as laid out
    QList<Slot> layoutItems(int width) const;
    int idealWidth() const;

    QList<PathComponent> m_items;
    Style m_style;
    bool m_isClickable;
    std::optional<QColor> m_backgroundColor;
    std::function<void(int)> m_onPathComponentClicked;
};

// A real path, root first. Created with no URL it is empty.
class FilePathControl : public PathControl
{
    Q_OBJECT
public:
    explicit FilePathControl(std::optional<QUrl> url, Style style = Style::standard, QWidget *parent = nullptr);

    std::optional<QUrl> url() const { return m_url; }

private:
    std::optional<QUrl> m_url;
};
