/*
 * Turns sudden value changes into motion. A change stores one track per value with its start time,
 * and the shown value is worked out from that track when asked, so there is no per-frame state.
 * All calls must therefore pass times from the same clock.
 */
#include "help/DemoAnimationTracks.h"

#include <algorithm>
#include <cmath>

namespace {

// y of the cubic Bézier (0,0) (x1,y1) (x2,y2) (1,1) where its x is `x`.
double bezier(double x1, double y1, double x2, double y2, double x)
{
    auto coordinate = [](double a, double b, double t) {
        const double u = 1 - t;
        return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
    };
    // Finds the curve parameter whose x is wanted by halving the interval; this needs x to rise
    // with t, which holds for control points between 0 and 1. For ease-in at x 0.5, the first
    // guess t 0.5 gives 0.6575, too far, so the next is 0.25.
    double low = 0, high = 1, t = x;
    for (int i = 0; i < 40; ++i) {
        const double at = coordinate(x1, x2, t);
        if (std::fabs(at - x) < 1e-7)
            break;
        if (at < x)
            low = t;
        else
            high = t;
        t = (low + high) / 2;
    }
    return coordinate(y1, y2, t);
}

} // namespace

double DemoAnimationTracks::eased(DemoAnimation::Curve curve, double x)
{
    x = std::clamp(x, 0.0, 1.0);
    switch (curve) {
    case DemoAnimation::Curve::none:
        return 1;
    case DemoAnimation::Curve::easeIn:
        return bezier(0.42, 0, 1, 1, x);
    case DemoAnimation::Curve::easeOut:
        return bezier(0, 0, 0.58, 1, x);
    case DemoAnimation::Curve::easeInOut:
        return bezier(0.42, 0, 0.58, 1, x);
    }
    return 1;
}

double DemoAnimationTracks::shown(CommandDemoTimeline::Value value, double now, double initial) const
{
    const auto it = m_tracks.constFind(int(value));
    if (it == m_tracks.constEnd())
        return initial;
    const Track &track = *it;
    // Tested before the division below, which a zero duration would break.
    if (track.animation.curve == DemoAnimation::Curve::none || track.animation.duration <= 0)
        return track.to;
    const double x = (now - track.start) / track.animation.duration;
    if (x >= 1)
        return track.to;
    return track.from + (track.to - track.from) * eased(track.animation.curve, x);
}

void DemoAnimationTracks::change(CommandDemoTimeline::Value value, double target, DemoAnimation animation, double now,
                                 double initial)
{
    // Read before the insert replaces the old track, so an interrupted change goes on from where
    // it is: ease-in-out from 0 to 1, reversed at half time, starts back from 0.5.
    const double from = shown(value, now, initial);
    m_tracks.insert(int(value), Track{from, target, now, animation});
}

bool DemoAnimationTracks::isAnimating(double now) const
{
    for (const Track &track : m_tracks) {
        if (track.animation.curve != DemoAnimation::Curve::none && now < track.start + track.animation.duration)
            return true;
    }
    return false;
}
