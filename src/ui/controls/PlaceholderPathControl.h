#pragma once

// A template path written as text ("Family/Birthday/clip.mp4 [tags:red,blue]")
// shown as a path control, followed by one coloured dot per tag when the path
// ends in a clip. The tags are handed back through tagsChanged: all of them,
// once when the control is first shown and again on every change of the text.

#include "controls/PathComponents.h"
#include "ui/controls/PathControl.h"

#include <QStringList>
#include <QWidget>

class TagDotsView;

class PlaceholderPathControl : public QWidget
{
    Q_OBJECT
public:
    explicit PlaceholderPathControl(QString pathString, PathControl::Style style = PathControl::Style::standard,
                                    QWidget *parent = nullptr);

    QString pathString() const { return m_pathString; }
    // Another text: parsed and shown, and its tags signalled. The same text
    // again changes nothing.
    void setPathString(const QString &pathString);

    QStringList tags() const { return m_parsed.tags; }
    QStringList visibleTags() const { return m_parsed.visibleTags; }
    PathControl *pathControl() const { return m_path; }

signals:
    void tagsChanged(const QStringList &tags);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showParsed();

    QString m_pathString;
    ParsedPlaceholderPath m_parsed;
    PathControl *m_path;
    TagDotsView *m_dots;
    bool m_appeared = false;
};

// The dots of the tags, 10 points wide with 4 between them, each filled with
// its tag's colour inside a faint outline.
class TagDotsView : public QWidget
{
    Q_OBJECT
public:
    explicit TagDotsView(QWidget *parent = nullptr);

    void setTags(const QStringList &tags);
    QStringList tags() const { return m_tags; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QStringList m_tags;
};
