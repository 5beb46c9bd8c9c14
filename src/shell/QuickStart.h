#pragma once

// The rules of the quick-start prompt without its widget: the colour of its
// button from a hex text, the steps of its pulse, and whether the desktop
// asks for reduced motion.

#include <QList>
#include <QString>

#include <memory>

struct HexColour
{
    int red = 0;
    int green = 0;
    int blue = 0;
    int alpha = 255;
    bool operator==(const HexColour &) const = default;
};

// Letters and digits are kept from both ends inward; the rest is read as a
// hexadecimal number up to its first non-hex character. By the trimmed
// length: 3 digits RGB (each times 17), 6 digits RRGGBB, 8 digits AARRGGBB;
// any other length is opaque black.
HexColour colourFromHex(const QString &text);

namespace QuickStartPulse {
// The button's accent colour.
inline constexpr const char *kAccentHex = "FF45D5";
// A pulse every 2.2 s; one pulse is four steps of 0.1 s each.
inline constexpr int kIntervalMs = 2200;
inline constexpr int kStepMs = 100;
// Pulses in a row before the button rests: an idle window uses no processor
// time. The next activation of the window, or the prompt's next appearance,
// starts a new series; so does nothing while the window is inactive.
inline constexpr int kPulsesPerSeries = 8;
struct Step
{
    int atMs;
    double scale;
};
// 1.15, 1.0, 1.15, 1.0 at 0, 0.1, 0.2 and 0.3 s from the pulse's start.
QList<Step> steps();
} // namespace QuickStartPulse

// Whether the desktop asks applications to keep animations to a minimum.
class MotionPreference
{
public:
    virtual ~MotionPreference() = default;
    virtual bool reduceMotion() const = 0;

    // The desktop's own setting: GNOME's "enable-animations" switched off, or
    // KDE's animation speed factor 0. Not reduced when neither is known.
    static std::shared_ptr<MotionPreference> desktop();
};
