/*
 * Stacks a tutorial clip, its spoken command and an animated row, and turns the timeline's
 * stepwise changes into smooth movement. The player's callbacks start and reset the timeline,
 * which answers with valueChanged. timelineChanged records each change in m_tracks with the
 * scheduler's time; refresh reads the tracks at the present time and hands the results to the
 * command line and the row. While something still moves, m_frameTimer calls refresh again.
 */
#include "ui/help/VideoWithCommandResultView.h"

#include "foundation/Settings.h"
#include "help/AnimatedPathGeometry.h"
#include "help/DemoScheduler.h"
#include "help/TutorialText.h"
#include "ui/controls/Theme.h"
#include "ui/help/AnimatedPathView.h"
#include "ui/help/VideoPlayerView.h"

#include <QPainter>
#include <QShowEvent>
#include <QVBoxLayout>

// The command line: its text always takes its room; it is drawn at the
// opacity it has reached.
class CommandLineView : public QWidget
{
public:
    explicit CommandLineView(QString text, QWidget *parent) : QWidget(parent), m_text(std::move(text))
    {
        QFont font = Theme::systemFont(16);
        font.setWeight(QFont::Medium);
        setFont(font);
        setFixedHeight(VideoWithCommandResultView::kCommandHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setAccessibleName(m_text);
    }

    void setText(const QString &text)
    {
        m_text = text;
        setAccessibleName(m_text);
        updateGeometry();
        update();
    }

    void setOpacity(double opacity)
    {
        // qFuzzyCompare works relative to its operands and is of no use near 0, so both are
        // shifted by 1: 0 and 1e-14 then count as equal. refresh calls this on each frame, and an
        // unchanged opacity costs no repaint.
        if (qFuzzyCompare(m_opacity + 1, opacity + 1))
            return;
        m_opacity = opacity;
        update();
    }
    double opacity() const { return m_opacity; }

    QSize sizeHint() const override
    {
        return QSize(fontMetrics().horizontalAdvance(m_text) + 8, VideoWithCommandResultView::kCommandHeight);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_opacity <= 0)
            return;
        QPainter painter(this);
        painter.setOpacity(m_opacity);
        painter.setPen(Theme::color(ThemeColor::primaryText, palette()));
        painter.drawText(rect(), Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
    double m_opacity = 0;
};

namespace {

using Value = CommandDemoTimeline::Value;

constexpr int kFrameMs = 16;

} // namespace

// The initialisers depend on the order of the members: m_transcriptionLocale takes over the
// argument first, and m_commandText is then quoted with the member because the argument has been
// moved from.
VideoWithCommandResultView::VideoWithCommandResultView(QString videoName, QString command, QString path,
                                                       QString transcriptionLocale,
                                                       VideoPlaybackManager *playbackManager, QWidget *parent,
                                                       std::shared_ptr<DemoScheduler> scheduler)
    : QWidget(parent)
    , m_transcriptionLocale(std::move(transcriptionLocale))
    , m_commandSource(command)
    , m_commandText(quotedForLocale(m_transcriptionLocale, command))
    , m_scheduler(scheduler ? std::move(scheduler) : std::make_shared<QtDemoScheduler>(this))
{
    m_timeline = new CommandDemoTimeline(videoName, path, m_scheduler.get(), this);
    m_player = new VideoPlayerView(videoName, m_transcriptionLocale, playbackManager, this);
    m_command = new CommandLineView(m_commandText, this);
    m_row = new AnimatedPathView(path, this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kSpacing);
    layout->addWidget(m_player);
    layout->addWidget(m_command);
    layout->addWidget(m_row);

    m_player->setOnPlaybackStarted([this] { m_timeline->handlePlaybackStarted(); });
    m_player->setOnPlaybackStopped([this] { m_timeline->resetAnimations(); });
    connect(m_timeline, &CommandDemoTimeline::valueChanged, this, &VideoWithCommandResultView::timelineChanged);

    m_frameTimer.setInterval(kFrameMs);
    connect(&m_frameTimer, &QTimer::timeout, this, &VideoWithCommandResultView::refresh);
    refresh();
}

VideoWithCommandResultView::~VideoWithCommandResultView()
{
    // The timeline's steps run on this widget's timers; none may outlive it.
    m_frameTimer.stop();
}

void VideoWithCommandResultView::setScrollToSection(std::function<void()> scroll)
{
    m_timeline->setScrollToSection(std::move(scroll));
}

void VideoWithCommandResultView::setSortedFolderName(const QString &name)
{
    // Built from m_commandSource, the command as first given, so a second name replaces the marker
    // just as the first did; the shown text has lost it.
    m_commandText = quotedForLocale(m_transcriptionLocale, TutorialText::revealSortedFolder(m_commandSource, name));
    m_command->setText(m_commandText);
    m_row->setSortedFolderName(name);
}

double VideoWithCommandResultView::commandOpacity() const
{
    return m_tracks.shown(Value::showCommand, m_scheduler->now());
}

double VideoWithCommandResultView::rowOpacity() const
{
    return m_tracks.shown(Value::showAnimationLine, m_scheduler->now());
}

void VideoWithCommandResultView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, such as a minimised window being restored;
    // the delay and tags are not loaded again for it.
    if (event->spontaneous())
        return;
    // Every time it comes on screen; the run, if any, goes on.
    m_timeline->loadAnimationDelay(m_transcriptionLocale);
    m_timeline->detectTags();
}

void VideoWithCommandResultView::timelineChanged(CommandDemoTimeline::Value value, DemoAnimation animation)
{
    const double now = m_scheduler->now();
    // What a track counts as before its first change: the two scales rest at full size, the rest
    // at 0. refresh passes the same 1.0 when it reads the scales.
    const double initial = value == Value::quillMoorScale || value == Value::pathControlScale ? 1.0 : 0.0;
    m_tracks.change(value, m_timeline->value(value), animation, now, initial);
    // Showing the tag starts its pulse afresh; hiding it leaves the old start time.
    if (value == Value::showTag && m_timeline->showTag())
        m_tagShownAt = now;
    refresh();
}

void VideoWithCommandResultView::refresh()
{
    const double now = m_scheduler->now();
    m_command->setOpacity(m_tracks.shown(Value::showCommand, now));
    AnimatedPathView::Values values;
    values.rowOpacity = m_tracks.shown(Value::showAnimationLine, now);
    values.showFirstPath = m_timeline->showFirstPath();
    values.firstPathOpacity = m_tracks.shown(Value::showFirstPath, now);
    values.showSecondPath = m_timeline->showSecondPath();
    values.secondPathOpacity = m_tracks.shown(Value::showSecondPath, now);
    values.mp4Position = m_tracks.shown(Value::mp4Position, now);
    values.showMP4Icon = m_timeline->showMP4Icon();
    values.iconOpacity = m_tracks.shown(Value::showMP4Icon, now);
    values.quillMoorScale = m_tracks.shown(Value::quillMoorScale, now, 1.0);
    values.pathControlScale = m_tracks.shown(Value::pathControlScale, now, 1.0);
    values.currentPhase = m_timeline->currentPhase();
    values.showTag = m_timeline->showTag();
    values.tagOpacity = m_tracks.shown(Value::showTag, now);
    values.tagScale = m_tagShownAt >= 0 ? TagIndicator::pulseScale(now - m_tagShownAt) : 1.0;
    values.pathTags = m_timeline->pathTags();
    m_row->setValues(values);

    // The pulse is worked out from m_tagShownAt and not kept in m_tracks, so it needs its own
    // test: with the tag shown at 10.0, a refresh at 10.5 still counts as pulsing and one at 11.5
    // does not.
    const bool pulsing = m_tagShownAt >= 0 && now - m_tagShownAt < 1.2;
    const bool moving = m_tracks.isAnimating(now) || pulsing;
    // Starting a running QTimer would begin its interval again, so refreshes between ticks could
    // hold back the next frame. When nothing moves, the end values have already been set above and
    // the timer can rest.
    if (moving && !m_frameTimer.isActive())
        m_frameTimer.start();
    else if (!moving)
        m_frameTimer.stop();
}
