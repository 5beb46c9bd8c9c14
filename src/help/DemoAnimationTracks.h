#pragma once

// What the demo's widget shows of each timeline value at a moment: every
// change runs from the value shown at that moment to the new one along its
// curve (ease-in, ease-out, ease-in-out as cubic Béziers), measured on the
// scheduler's clock, so a picture taken at a virtual moment shows what a user
// sees then.

#include "help/CommandDemoTimeline.h"

#include <QHash>

class DemoAnimationTracks
{
public:
    // The shown value of `value` at `now`; `initial` until it first changes.
    double shown(CommandDemoTimeline::Value value, double now, double initial = 0) const;
    // A change to `target` starting at `now`.
    void change(CommandDemoTimeline::Value value, double target, DemoAnimation animation, double now,
                double initial = 0);
    // Whether any change still runs at `now`.
    bool isAnimating(double now) const;
    void clear() { m_tracks.clear(); }

    // Progress along `curve` at the fraction `x` (0 to 1) of its time.
    static double eased(DemoAnimation::Curve curve, double x);

private:
    struct Track
    {
        double from = 0;
        double to = 0;
        double start = 0;
        DemoAnimation animation;
    };
    QHash<int, Track> m_tracks;
};
