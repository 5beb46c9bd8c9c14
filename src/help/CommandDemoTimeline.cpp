/*
 * Plays the command demo as a chain of delayed steps that change a small set of values, each
 * change announced by valueChanged with the animation to show it with. loadAnimationDelay and
 * detectTags prepare the timing and must come before handlePlaybackStarted, which begins a run.
 * The steps go through the scheduler, and resetAnimations ends the run, puts the values back and
 * allows the next start.
 */
#include "help/CommandDemoTimeline.h"

#include "controls/PathComponents.h"
#include "foundation/BundleResources.h"
#include "foundation/FlowRecords.h"
#include "foundation/LogActor.h"
#include "media/VideoMetadata.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>

namespace {

using Curve = DemoAnimation::Curve;

DemoAnimation easeIn(double seconds)
{
    return {Curve::easeIn, seconds};
}

DemoAnimation easeOut(double seconds)
{
    return {Curve::easeOut, seconds};
}

DemoAnimation easeInOut(double seconds)
{
    return {Curve::easeInOut, seconds};
}

// What went wrong with the delay file, by its kind and the detail of it.
QString decodingFailure(const QByteArray &bytes)
{
    // Parses the bytes again to find out why they were refused, from the outside in: broken JSON,
    // no object at the top, no key, wrong type.
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return QStringLiteral("dataCorrupted(offset: %1, %2)").arg(parseError.offset).arg(parseError.errorString());
    if (!document.isObject())
        return QStringLiteral("typeMismatch(expected: object, path: [])");
    const QJsonValue value = document.object().value(QLatin1String("wavDuration"));
    if (value.isUndefined())
        return QStringLiteral("keyNotFound(\"wavDuration\", path: [])");
    // The value itself is not tested, so this function is only for data already refused. A JSON
    // null ends here too, as the key is present.
    return QStringLiteral("typeMismatch(expected: number, path: [\"wavDuration\"])");
}

} // namespace

// The scheduler is used without a null check as soon as a run starts. It may still hold steps when
// this object goes; guarded() makes those do nothing.
CommandDemoTimeline::CommandDemoTimeline(QString videoName, QString path, DemoScheduler *scheduler, QObject *parent)
    : QObject(parent)
    , m_videoName(std::move(videoName))
    , m_path(std::move(path))
    , m_scheduler(scheduler)
{}

QString CommandDemoTimeline::delayResourceName(const QString &localeIdentifier, const QString &videoName)
{
    // "en" and "Intro" give "en - Intro"; the resource must carry exactly this name, with the json
    // extension asked for separately.
    return localeIdentifier + QStringLiteral(" - ") + videoName;
}

bool CommandDemoTimeline::containsTagsSuffix(const QString &path)
{
    // Matches anywhere in the path, in lower case only, and needs at least one character after the
    // colon: "[tag:red]" and "[tags:a,b]" match, "[tags:]" does not.
    static const QRegularExpression suffix(QStringLiteral("\\[tags?:[^\\]]+\\]"));
    return suffix.match(path).hasMatch();
}

double CommandDemoTimeline::value(Value which) const
{
    // One return type serves all values: a bool comes back as 0 or 1 and the phase as its
    // enumerator's number.
    switch (which) {
    case Value::showCommand:
        return m_showCommand;
    case Value::showAnimationLine:
        return m_showAnimationLine;
    case Value::showFirstPath:
        return m_showFirstPath;
    case Value::showSecondPath:
        return m_showSecondPath;
    case Value::mp4Position:
        return m_mp4Position;
    case Value::showMP4Icon:
        return m_showMP4Icon;
    case Value::quillMoorScale:
        return m_quillMoorScale;
    case Value::pathControlScale:
        return m_pathControlScale;
    case Value::currentPhase:
        return double(int(m_currentPhase));
    case Value::showTag:
        return m_showTag;
    }
    return 0;
}

// ---- coming on screen ----

void CommandDemoTimeline::loadAnimationDelay(const QString &localeIdentifier)
{
    // Every failure below is logged and returns before m_animationDelay is assigned, so the demo
    // still runs with the delay it had.
    const QString name = delayResourceName(localeIdentifier, m_videoName);
    const auto path = bundleResourcePath(name, QStringLiteral("json"));
    if (path.isEmpty()) {
        globalLog().logMessage(QStringLiteral("Could not find JSON resource for video: ") + m_videoName,
                               LogSeverity::error);
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        globalLog().logMessage(QStringLiteral("Failed to load animation delay from JSON: ")
                                   + QStringLiteral("readFailed(%1)").arg(file.errorString()),
                               LogSeverity::error);
        return;
    }
    const QByteArray bytes = file.readAll();
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    const auto data = document.isObject() ? WavDurationData::fromJson(document.object()) : std::nullopt;
    if (!data) {
        globalLog().logMessage(QStringLiteral("Failed to load animation delay from JSON: ") + decodingFailure(bytes),
                               LogSeverity::error);
        return;
    }
    // Read when a run is started, so a later load affects the next run only. The log line gives
    // the duration without the margin.
    m_animationDelay = data->wavDuration + kNarrationMargin;
    globalLog().logMessage(QStringLiteral("Loaded animation delay from '") + name + QStringLiteral(".json': ")
                               + VideoMetadataLogic::numberText(data->wavDuration) + QStringLiteral("s"),
                           LogSeverity::debug);
}

void CommandDemoTimeline::detectTags()
{
    // Decides only when the run completes; whether the badge appears depends on m_pathTags, parsed
    // in beginAnimation. A tagged path needs both, or the end no longer fits the icon's second
    // leg.
    m_hasTags = containsTagsSuffix(m_path);
}

// ---- a run ----

CommandDemoTimeline::Step CommandDemoTimeline::guarded(Step step)
{
    // Steps capture a bare this, so the QPointer has to be tested before anything else. The run
    // number then stops steps left over from a reset: one made in run 4 finds 5 and does nothing.
    QPointer<CommandDemoTimeline> self(this);
    const quint64 run = m_run;
    return [self, run, step = std::move(step)]() {
        if (self && self->m_run == run)
            step();
    };
}

void CommandDemoTimeline::scheduleCancellable(double delay, Step step)
{
    // The handle is kept for resetAnimations. Handles of steps that have already fired stay in the
    // list as well, so cancel is called for those too.
    m_animationTimers.append(m_scheduler->schedule(delay, guarded(std::move(step))));
}

void CommandDemoTimeline::scheduleStep(double delay, Step step)
{
    // The handle is dropped: after a reset such a step still fires, and only the run number in
    // guarded() keeps it from acting.
    m_scheduler->schedule(delay, guarded(std::move(step)));
}

void CommandDemoTimeline::handlePlaybackStarted()
{
    // Done on every start of playback, while the animations below begin once per run, so resuming
    // a paused clip scrolls again but does not restart them.
    if (m_scrollToSection)
        m_scrollToSection();
    if (m_hasStartedAnimations)
        return;
    m_hasStartedAnimations = true;
    scheduleCancellable(kCommandDelay, [this] { setBool(Value::showCommand, m_showCommand, true, easeIn(0.5)); });
    // Both delays count from the start of playback, not from each other.
    scheduleCancellable(m_animationDelay, [this] { beginAnimation(); });
}

void CommandDemoTimeline::beginAnimation()
{
    // The row's path control reports the path's tags as the row comes on screen.
    m_pathTags = parsePlaceholderPath(m_path).tags;
    // Blank names are dropped so that a path with nothing but those takes the branch without a
    // badge.
    m_pathTags.removeAll(QString());
    setBool(Value::showAnimationLine, m_showAnimationLine, true, easeIn(0.5));
    runAnimationSequence();
}

void CommandDemoTimeline::runAnimationSequence()
{
    // The outer delays count from here, the nested ones from their enclosing step. The icon leaves
    // at 0.5 s, fades from 1.5 s, and the application pulses at 1.9 s; the second leg is prepared
    // at 2.75 s and the icon is back at 3.25 s.
    setBool(Value::showFirstPath, m_showFirstPath, true, easeIn(0.5));

    // The icon's first leg: from the clip to the application.
    scheduleStep(0.5, [this] {
        setBool(Value::showMP4Icon, m_showMP4Icon, true, DemoAnimation::immediate());
        // Sets the starting point without animation before the move to 0.5 is asked for. After a
        // reset the position is already 0 and setNumber announces nothing.
        setNumber(Value::mp4Position, m_mp4Position, 0.0, DemoAnimation::immediate());
        setNumber(Value::mp4Position, m_mp4Position, 0.5, easeInOut(1.5));
    });
    // The application takes it in.
    scheduleStep(1.5, [this] {
        // The move begun at 0.5 s lasts until 2.0 s, so the icon fades out while still on its way.
        setPhase(AnimationPhase::processing);
        setBool(Value::showMP4Icon, m_showMP4Icon, false, easeOut(0.3));
        scheduleStep(0.4, [this] { pulseScale(Value::quillMoorScale); });
    });
    // The second leg: from the application to the path.
    scheduleCancellable(2.75, [this] {
        // Switched while the icon is hidden: at position 0.5 iconCentre places it on the other
        // side of the application once the phase changes, and that jump must not be seen.
        setPhase(AnimationPhase::secondTransit);
        setBool(Value::showSecondPath, m_showSecondPath, true, easeIn(0.5));
        scheduleCancellable(0.5, [this] {
            setBool(Value::showMP4Icon, m_showMP4Icon, true, DemoAnimation::immediate());
            setNumber(Value::mp4Position, m_mp4Position, 0.5, DemoAnimation::immediate());
            scheduleStep(0.3, [this] {
                if (!m_pathTags.isEmpty()) {
                    setBool(Value::showTag, m_showTag, true, easeIn(0.3));
                    // The badge appears at 3.55 s and the icon waits 1.2 s with it, moving from
                    // 4.75 s to 6.25 s. Without tags it moves from 3.55 s to 5.05 s.
                    scheduleStep(1.2, [this] { setNumber(Value::mp4Position, m_mp4Position, 1.0, easeInOut(1.5)); });
                } else {
                    setNumber(Value::mp4Position, m_mp4Position, 1.0, easeInOut(1.5));
                }
            });
        });
    });
    // Filed: the icon goes and the path pulses.
    scheduleCancellable(m_hasTags ? 6.25 : 4.75, [this] {
        // Comes at 6.25 s with tags, just as the icon arrives, and at 4.75 s without, where the
        // 0.3 s fade ends together with the move at 5.05 s. Changing a delay in the second leg
        // means changing these as well.
        setPhase(AnimationPhase::complete);
        setBool(Value::showMP4Icon, m_showMP4Icon, false, easeOut(0.3));
        setBool(Value::showTag, m_showTag, false, easeOut(0.3));
        scheduleCancellable(0.4, [this] { pulseScale(Value::pathControlScale); });
    });
}

void CommandDemoTimeline::pulseScale(Value scale)
{
    // Anything but quillMoorScale selects the path control's scale, so only these two values may
    // be passed.
    double &field = scale == Value::quillMoorScale ? m_quillMoorScale : m_pathControlScale;
    setNumber(scale, field, 1.4, easeInOut(0.5));
    // The way back is asked for after 0.25 s, halfway through the 0.5 s growth, so the two
    // animations overlap.
    scheduleStep(0.25, [this, scale] {
        // Chosen again from the captured enumerator, as this runs after pulseScale has returned.
        double &target = scale == Value::quillMoorScale ? m_quillMoorScale : m_pathControlScale;
        setNumber(scale, target, 1.0, easeInOut(0.25));
    });
}

void CommandDemoTimeline::resetAnimations()
{
    // Cancelling reaches only the steps whose handles were kept; the rest are stopped by the new
    // run number below. The loaded delay and the tag findings are left alone, so the next run can
    // start without loading them again.
    for (const DemoScheduler::Handle handle : std::as_const(m_animationTimers))
        m_scheduler->cancel(handle);
    m_animationTimers.clear();
    ++m_run; // what is still scheduled of the run ends here
    const DemoAnimation now = DemoAnimation::immediate();
    // Each change is announced as it is made, so a listener called here can still read old values
    // for those further down.
    setBool(Value::showCommand, m_showCommand, false, now);
    setBool(Value::showAnimationLine, m_showAnimationLine, false, now);
    m_hasStartedAnimations = false;
    setBool(Value::showFirstPath, m_showFirstPath, false, now);
    setBool(Value::showSecondPath, m_showSecondPath, false, now);
    setBool(Value::showMP4Icon, m_showMP4Icon, false, now);
    setBool(Value::showTag, m_showTag, false, now);
    setNumber(Value::mp4Position, m_mp4Position, 0.0, now);
    setNumber(Value::quillMoorScale, m_quillMoorScale, 1.0, now);
    setNumber(Value::pathControlScale, m_pathControlScale, 1.0, now);
    setPhase(AnimationPhase::initial);
}

// ---- values ----

void CommandDemoTimeline::setBool(Value which, bool &field, bool value, DemoAnimation animation)
{
    // An unchanged value is not announced, so setting the same value twice starts no second
    // animation.
    if (field == value)
        return;
    // Stored before the signal so that a listener calling value(which) gets the new value; field
    // must be the member that value() returns for which.
    field = value;
    emit valueChanged(which, animation);
}

void CommandDemoTimeline::setNumber(Value which, double &field, double value, DemoAnimation animation)
{
    if (field == value)
        return;
    // Takes the final value at once, even for an animated change: the member holds where the
    // animation ends, not where it is now.
    field = value;
    emit valueChanged(which, animation);
}

void CommandDemoTimeline::setPhase(AnimationPhase phase)
{
    if (m_currentPhase == phase)
        return;
    m_currentPhase = phase;
    // A phase has no values in between, so its change is always announced as immediate.
    emit valueChanged(Value::currentPhase, DemoAnimation::immediate());
}
