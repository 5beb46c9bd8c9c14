#pragma once

// The rules of the spoken-command demo: when the command line and the
// animated row appear after a clip starts, and the timeline that moves the
// file icon from the clip to the application and on to the path where the
// clip is filed. The widget (ui/help/VideoWithCommandResultView) draws the
// values and animates each change as the change says.
//
// A run starts with the player's started callback and ends with its stopped
// callback (resetAnimations). Every step carries its run's number and does
// nothing once a reset has ended that run, so a stopped run never touches
// the next one.

#include "help/DemoScheduler.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

// How a change is animated.
struct DemoAnimation
{
    enum class Curve { none, easeIn, easeOut, easeInOut };
    Curve curve = Curve::none;
    double duration = 0; // seconds

    static DemoAnimation immediate() { return {}; }
    bool operator==(const DemoAnimation &) const = default;
};

class CommandDemoTimeline : public QObject
{
    Q_OBJECT
public:
    enum class AnimationPhase { initial, firstTransit, processing, secondTransit, complete };
    Q_ENUM(AnimationPhase)

    // The values the demo's widget draws.
    enum class Value {
        showCommand,
        showAnimationLine,
        showFirstPath,
        showSecondPath,
        mp4Position,
        showMP4Icon,
        quillMoorScale,
        pathControlScale,
        currentPhase,
        showTag,
    };
    Q_ENUM(Value)

    static constexpr double kDefaultAnimationDelay = 3.0;
    static constexpr double kCommandDelay = 1.0;
    // Added to the narration's length: it starts a second in and rests after.
    static constexpr double kNarrationMargin = 1.5;

    CommandDemoTimeline(QString videoName, QString path, DemoScheduler *scheduler, QObject *parent = nullptr);

    QString videoName() const { return m_videoName; }
    QString path() const { return m_path; }

    // Brings the demo's section into view (the host scrolls).
    void setScrollToSection(std::function<void()> scroll) { m_scrollToSection = std::move(scroll); }

    bool showCommand() const { return m_showCommand; }
    bool showAnimationLine() const { return m_showAnimationLine; }
    bool hasStartedAnimations() const { return m_hasStartedAnimations; }
    double animationDelay() const { return m_animationDelay; }
    bool showFirstPath() const { return m_showFirstPath; }
    bool showSecondPath() const { return m_showSecondPath; }
    double mp4Position() const { return m_mp4Position; }
    bool showMP4Icon() const { return m_showMP4Icon; }
    double quillMoorScale() const { return m_quillMoorScale; }
    double pathControlScale() const { return m_pathControlScale; }
    AnimationPhase currentPhase() const { return m_currentPhase; }
    bool showTag() const { return m_showTag; }
    QStringList pathTags() const { return m_pathTags; }
    bool hasTags() const { return m_hasTags; }
    // The number of the current run; a reset starts the next.
    quint64 run() const { return m_run; }

    // The value as a number (true is 1, a phase its index), for the widget.
    double value(Value value) const;

    // The resource "<locale> - <clip>" (with ".json") holding the narration's length.
    static QString delayResourceName(const QString &localeIdentifier, const QString &videoName);
    // Whether `path` holds a tags suffix anywhere.
    static bool containsTagsSuffix(const QString &path);

    // On coming on screen: the delay for `localeIdentifier`, then the tags.
    void loadAnimationDelay(const QString &localeIdentifier);
    void detectTags();

    void handlePlaybackStarted();
    void beginAnimation();
    void runAnimationSequence();
    void pulseScale(Value scale);
    void resetAnimations();

signals:
    void valueChanged(CommandDemoTimeline::Value value, DemoAnimation animation);

private:
    using Step = std::function<void()>;
    // A step of the current run, cancelled by a reset.
    void scheduleCancellable(double delay, Step step);
    // A step nothing cancels; still, it does nothing once its run is over.
    void scheduleStep(double delay, Step step);
    Step guarded(Step step);

    void setBool(Value which, bool &field, bool value, DemoAnimation animation);
    void setNumber(Value which, double &field, double value, DemoAnimation animation);
    void setPhase(AnimationPhase phase);

    QString m_videoName;
    QString m_path;
    DemoScheduler *m_scheduler;
    std::function<void()> m_scrollToSection;

    bool m_showCommand = false;
    bool m_showAnimationLine = false;
    bool m_hasStartedAnimations = false;
    double m_animationDelay = kDefaultAnimationDelay;
    QList<DemoScheduler::Handle> m_animationTimers;
    bool m_showFirstPath = false;
    bool m_showSecondPath = false;
    double m_mp4Position = 0;
    bool m_showMP4Icon = false;
    double m_quillMoorScale = 1.0;
    double m_pathControlScale = 1.0;
    AnimationPhase m_currentPhase = AnimationPhase::initial;
    bool m_showTag = false;
    QStringList m_pathTags;
    bool m_hasTags = false;
    quint64 m_run = 1;
};
