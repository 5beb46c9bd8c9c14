#pragma once

// The animated row of the spoken-command demo, painted in one widget: the
// video symbol, a dashed arc, the application's icon, a second arc and the
// path where the clip is filed, with the ".mp4" file icon hopping along the
// arcs (and the badge of the path's first tag on its second leg). The row
// keeps no timeline: the demo hands it the values to show.

#include "help/CommandDemoTimeline.h"
#include "ui/controls/PlaceholderPathControl.h"

#include <QPixmap>
#include <QWidget>

#include <functional>

#include <memory>

class AnimatedPathView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 60;
    static constexpr int kSpacing = 8;
    static constexpr int kVideoSymbolSize = 24;
    static constexpr int kApplicationIconSize = 32;
    static constexpr int kPathControlHeight = 22;
    static constexpr int kFileIconSize = 20;

    // What the row shows at one moment; opacities run from 0 to 1 as the
    // parts fade in and out.
    struct Values
    {
        // The whole row fades in and out; it keeps its room either way.
        double rowOpacity = 0;
        bool showFirstPath = false;
        double firstPathOpacity = 0;
        bool showSecondPath = false;
        double secondPathOpacity = 0;
        double mp4Position = 0;
        bool showMP4Icon = false;
        double iconOpacity = 0;
        double quillMoorScale = 1;
        double pathControlScale = 1;
        CommandDemoTimeline::AnimationPhase currentPhase = CommandDemoTimeline::AnimationPhase::initial;
        bool showTag = false;
        double tagOpacity = 0;
        double tagScale = 1;
        QStringList pathTags;
    };

    // The frames of the row's landmarks: the video symbol, the arcs, the
    // application icon and the path control.
    struct Landmarks
    {
        QRectF video;
        QRectF firstArc;
        QRectF application;
        QRectF secondArc;
        QRectF pathControl;
    };

    explicit AnimatedPathView(const QString &path, QWidget *parent = nullptr);
    ~AnimatedPathView() override;

    QString path() const { return m_path; }
    // Shows `name` where the sorted folder's marker stands in the path.
    void setSortedFolderName(const QString &name);
    PlaceholderPathControl *pathControl() const { return m_pathControl.get(); }
    void setValues(const Values &values);
    const Values &values() const { return m_values; }

    Landmarks landmarks() const;
    // Where the file icon's centre is now; nothing while it is not drawn.
    std::optional<QPointF> iconCentre() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void renderPathControl();
    void paintFileIcon(QPainter &painter, QPointF centre);

    QString m_path;
    Values m_values;
    std::unique_ptr<PlaceholderPathControl> m_pathControl;
    QPixmap m_pathPicture;
};
