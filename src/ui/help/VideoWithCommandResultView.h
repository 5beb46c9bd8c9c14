#pragma once

// The spoken-command demo of the tutorial: a narrated clip, the command in
// the quotation marks of the transcription language, and the animated row
// that files the clip. CommandDemoTimeline holds the rules; this widget lays
// out the three rows and shows the timeline's values as they animate.

#include "help/CommandDemoTimeline.h"
#include "help/DemoAnimationTracks.h"

#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class AnimatedPathView;
class CommandLineView;
class DemoScheduler;
class VideoPlaybackManager;
class VideoPlayerView;

class VideoWithCommandResultView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kSpacing = 16;
    static constexpr int kCommandHeight = 24;

    // `scheduler` drives the timeline and its animations; a real one on this
    // widget when none is given (tests pass a virtual clock).
    VideoWithCommandResultView(QString videoName, QString command, QString path, QString transcriptionLocale,
                               VideoPlaybackManager *playbackManager, QWidget *parent = nullptr,
                               std::shared_ptr<DemoScheduler> scheduler = nullptr);
    ~VideoWithCommandResultView() override;

    // Brings this section into view when its clip starts (the host scrolls).
    void setScrollToSection(std::function<void()> scroll);
    // Shows `name` where the sorted folder's marker stands in the command or the path.
    void setSortedFolderName(const QString &name);

    CommandDemoTimeline *timeline() const { return m_timeline; }
    VideoPlayerView *player() const { return m_player; }
    AnimatedPathView *animatedRow() const { return m_row; }
    // The command as shown: in the quotation marks of the transcription language.
    QString commandText() const { return m_commandText; }
    // How visible the command and the animated row are now (0 to 1).
    double commandOpacity() const;
    double rowOpacity() const;

    // Shows the values of the timeline at the scheduler's present moment.
    void refresh();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void timelineChanged(CommandDemoTimeline::Value value, DemoAnimation animation);

    QString m_transcriptionLocale;
    QString m_commandSource;
    QString m_commandText;
    std::shared_ptr<DemoScheduler> m_scheduler;
    CommandDemoTimeline *m_timeline;
    VideoPlayerView *m_player;
    CommandLineView *m_command;
    AnimatedPathView *m_row;
    DemoAnimationTracks m_tracks;
    double m_tagShownAt = -1;
    QTimer m_frameTimer; // repaints while something animates
};
