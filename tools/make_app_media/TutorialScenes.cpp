/*
 * Paints the animated illustrations of a tutorial video with QPainter, back to front, so that
 * later shapes cover earlier ones. A frame is worked out from the time in seconds passed in, and
 * nothing is remembered between calls, so frames can be drawn in any order. The venue, drink,
 * dancing and city scenes and the filming phone use a 1000 by 562.5 canvas set up by the Canvas
 * guard, while the window drag and the clapperboard set up their own scaling. Helpers in the
 * unnamed namespaces change pen, brush and font freely, and rely on the public functions to save
 * and restore the painter around them. The phone runs another scene function into an image of its
 * own, at the same moment, and shows the result on its display.
 */
#include "TutorialScenes.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace {

// Every scene is laid out on a 1000 × 562.5 canvas (16:9) and scaled.
constexpr double kW = 1000;
// 1000 × 9 / 16. The scenes are placed in these units, so changing either value moves the edges
// but not the shapes.
constexpr double kH = 562.5;
constexpr double kPi = 3.14159265358979323846;

const QColor kOutline(0x2b, 0x2d, 0x42);
const QColor kSkin(0xf2, 0xc4, 0x9b);
const QColor kSkinDark(0xa8, 0x6b, 0x4a);
const QColor kHair(0x4a, 0x32, 0x28);
const QColor kAgent(0x6c, 0x63, 0xff);
const QColor kSun(0xff, 0xc8, 0x57);
const QColor kCoral(0xe0, 0x7a, 0x5f);
const QColor kTeal(0x3a, 0xaf, 0xa9);
const QColor kPink(0xff, 0x8f, 0xab);
const QColor kSky(0x8e, 0xc5, 0xff);

// Round caps and joins keep thick lines from showing notches or spikes where segments meet.
QPen outline(double width = 3)
{
    return QPen(kOutline, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

double clamp01(double v)
{
    return std::clamp(v, 0.0, 1.0);
}

// Eases from 0 to 1 with no speed at either end: 0.25 gives 0.156, 0.5 gives 0.5. Because the
// input is clamped first, callers can pass (seconds - start) / duration without checking whether
// the movement has begun or ended.
double smooth(double v)
{
    v = clamp01(v);
    return v * v * (3 - 2 * v);
}

// Scales the painter from the canvas to the frame and restores it on exit.
class Canvas
{
public:
    // The scale multiplies whatever transform the painter already has. Width and height are scaled
    // separately, so a size that is not 16:9 stretches the picture. The painter is held by
    // reference and must outlive this object.
    Canvas(QPainter &p, QSizeF size) : m_p(p)
    {
        m_p.save();
        m_p.scale(size.width() / kW, size.height() / kH);
    }
    // The restore also undoes pens, brushes, fonts and clips set while the object lived, so it has
    // to stay a named local for the whole scene.
    ~Canvas() { m_p.restore(); }

private:
    QPainter &m_p;
};

// A person seen from the front: head, hair, body in a colour, arms at an angle
// (degrees from hanging down; positive is raised outward).
struct Person
{
    // The point on the ground midway between the two feet. As y grows downward, the rest of the
    // body is reached with negative offsets.
    QPointF feet;
    // Body parts are fractions of this, so a person scales as a whole. The top of the head lies
    // exactly this far above the feet.
    double height = 160;
    QColor body = kCoral;
    QColor skin = kSkin;
    QColor hair = kHair;
    double leftArm = 15;
    double rightArm = 15;
    // Sideways shift of the neck in canvas units. The hip follows by 0.3 of it and the feet stay
    // put, which bends the figure instead of sliding it.
    double lean = 0;
};

// Builds the figure from three anchors: feet, hip at 42 % of the height and neck at 78 %. Legs and
// arms go first so that the torso covers their upper ends, and the head comes last. Pen and brush
// are left changed.
void drawPerson(QPainter &p, const Person &person)
{
    const double h = person.height;
    const QPointF hip = person.feet + QPointF(person.lean * 0.3, -h * 0.42);
    const QPointF neck = person.feet + QPointF(person.lean, -h * 0.78);
    const double shoulderHalf = h * 0.14;

    // Legs.
    p.setPen(QPen(kOutline, h * 0.085, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(hip + QPointF(-h * 0.06, 0), person.feet + QPointF(-h * 0.08, 0));
    p.drawLine(hip + QPointF(h * 0.06, 0), person.feet + QPointF(h * 0.08, 0));

    // Arms from the shoulders.
    auto arm = [&](double side, double angle) {
        const QPointF shoulder = neck + QPointF(side * shoulderHalf, h * 0.05);
        const double radians = angle * kPi / 180.0;
        // Angle 0 points straight down, 90 straight out and 180 straight up. The side, -1 or 1,
        // mirrors only the horizontal part, so equal angles give a symmetrical pose.
        const QPointF hand = shoulder + QPointF(side * std::sin(radians), std::cos(radians)) * (h * 0.34);
        p.setPen(QPen(kOutline, h * 0.085, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(shoulder, hand);
        // A thinner line over the dark one leaves a rim that reads as the sleeve's outline. It
        // stops at 60 % of the arm, and the rest stays dark.
        p.setPen(QPen(person.body, h * 0.055, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(shoulder, shoulder + (hand - shoulder) * 0.6);
        p.setPen(outline(1.5));
        p.setBrush(person.skin);
        p.drawEllipse(hand, h * 0.04, h * 0.04);
    };
    arm(-1, person.leftArm);
    arm(1, person.rightArm);

    // Body.
    QPainterPath torso;
    torso.moveTo(neck + QPointF(-shoulderHalf, h * 0.02));
    torso.lineTo(neck + QPointF(shoulderHalf, h * 0.02));
    torso.lineTo(hip + QPointF(h * 0.11, 0));
    torso.lineTo(hip + QPointF(-h * 0.11, 0));
    torso.closeSubpath();
    p.setPen(outline(2.5));
    p.setBrush(person.body);
    p.drawPath(torso);

    // Head and hair.
    const QPointF head = neck + QPointF(0, -h * 0.11);
    p.setBrush(person.skin);
    p.drawEllipse(head, h * 0.1, h * 0.11);
    p.setPen(Qt::NoPen);
    p.setBrush(person.hair);
    // Qt counts these angles in sixteenths of a degree, so this is the upper half of the ellipse,
    // closed by a straight fringe a little above the eyes.
    p.drawChord(QRectF(head.x() - h * 0.1, head.y() - h * 0.115, h * 0.2, h * 0.14), 0, 180 * 16);
    p.setBrush(kOutline);
    p.drawEllipse(head + QPointF(-h * 0.035, h * 0.01), h * 0.012, h * 0.015);
    p.drawEllipse(head + QPointF(h * 0.035, h * 0.01), h * 0.012, h * 0.015);
}

// Expects the painter to be in canvas units already. Paints from the wall forward to the light
// beams, and leaves the middle of the floor free for the guests drawn afterwards.
void drawVenueBackdrop(QPainter &p, double seconds)
{
    QLinearGradient wall(QPointF(0, 0), QPointF(0, kH));
    wall.setColorAt(0, QColor(0x2d, 0x1f, 0x4e));
    wall.setColorAt(0.7, QColor(0x4a, 0x2c, 0x6b));
    wall.setColorAt(1, QColor(0x5b, 0x38, 0x7a));
    p.fillRect(QRectF(0, 0, kW, kH), wall);

    // Stage with curtains at the back.
    p.setPen(outline(3));
    p.setBrush(QColor(0x6b, 0x3f, 0x2a));
    p.drawRect(QRectF(220, 250, 560, 60));
    p.setBrush(QColor(0xb0, 0x2e, 0x4c));
    for (int side = 0; side < 2; ++side) {
        QPainterPath curtain;
        const double x = side == 0 ? 220 : 780;
        // Mirrors the curtain: the right one uses the same distances, counted inward from x = 780.
        const double dir = side == 0 ? 1 : -1;
        curtain.moveTo(x, 60);
        curtain.lineTo(x + dir * 110, 60);
        curtain.cubicTo(x + dir * 60, 140, x + dir * 90, 200, x + dir * 40, 250);
        curtain.lineTo(x, 250);
        curtain.closeSubpath();
        p.drawPath(curtain);
    }
    // The valance still has the curtains' brush. It spans y 40 to 68 and so hides their top edges
    // at y = 60.
    p.drawRect(QRectF(200, 40, 600, 28));

    // Floor.
    QLinearGradient floor(QPointF(0, 310), QPointF(0, kH));
    floor.setColorAt(0, QColor(0x8a, 0x5a, 0x3c));
    floor.setColorAt(1, QColor(0x5e, 0x3b, 0x26));
    p.setPen(Qt::NoPen);
    p.fillRect(QRectF(0, 310, kW, kH - 310), floor);

    // String lights across the ceiling, twinkling.
    for (int row = 0; row < 2; ++row) {
        QPainterPath wire;
        const double sag = 40 + row * 25;
        wire.moveTo(0, 20 + row * 30);
        // A quadratic curve passes halfway between its ends and its control point, hence twice the
        // sag: the first wire starts at 20, has its control at 100 and hangs down to 60.
        wire.quadTo(kW / 2, 20 + row * 30 + sag * 2, kW, 20 + row * 30);
        p.setPen(QPen(QColor(0x1c, 0x14, 0x30), 2));
        p.setBrush(Qt::NoBrush);
        p.drawPath(wire);
        // Starting at 1 and ending at 13 of 14 parts keeps bulbs off the canvas edges.
        for (int i = 1; i < 14; ++i) {
            const double at = i / 14.0;
            const QPointF bulb = wire.pointAtPercent(at) + QPointF(0, 8);
            // Swings between 0.2 and 1, so a bulb never goes fully dark. The offsets by bulb and
            // row keep neighbours from blinking together.
            const double glow = 0.6 + 0.4 * std::sin(seconds * 3 + i * 1.7 + row);
            QColor c = (i + row) % 3 == 0 ? kSun : ((i + row) % 3 == 1 ? kPink : kSky);
            QRadialGradient halo(bulb, 18);
            QColor h = c;
            h.setAlphaF(0.45 * glow);
            halo.setColorAt(0, h);
            // The outer stop is the same colour with no opacity, so the halo fades out without a
            // visible rim.
            h.setAlphaF(0);
            halo.setColorAt(1, h);
            p.setPen(Qt::NoPen);
            p.setBrush(halo);
            p.drawEllipse(bulb, 18, 18);
            p.setBrush(c.lighter(int(100 + 30 * glow)));
            p.drawEllipse(bulb, 5, 6);
        }
    }

    // Two spotlights sweeping over the stage.
    for (int i = 0; i < 2; ++i) {
        const QPointF source(i == 0 ? 300 : 700, 40);
        // The half-turn offset makes the beams mirror each other: when one lands at x = 660, the
        // other is at 340.
        const double swing = std::sin(seconds * 0.9 + i * kPi) * 0.5;
        const QPointF target(500 + swing * 320, 330);
        const QPointF across = QPointF(70, 0);
        QPainterPath beam;
        beam.moveTo(source + QPointF(-8, 0));
        beam.lineTo(source + QPointF(8, 0));
        // Right corner before left, continuing round from the source's right side; swapping them
        // would make the outline cross itself.
        beam.lineTo(target + across);
        beam.lineTo(target - across);
        beam.closeSubpath();
        QLinearGradient light(source, target);
        light.setColorAt(0, QColor(255, 244, 200, 150));
        light.setColorAt(1, QColor(255, 244, 200, 20));
        p.setBrush(light);
        // No outline appears because the bulb loop above left the pen switched off.
        p.drawPath(beam);
        p.setBrush(QColor(255, 244, 200, 70));
        p.drawEllipse(target, 80, 14);
    }
}

} // namespace

// Draws the backdrop, then the guests who have set out by now. The last one starts at 4.6 s and
// walks for 2.6 s, so from 7.2 s on only the lights, the beams and the waving arm still move.
void drawVenueScene(QPainter &p, QSizeF size, double seconds)
{
    Canvas canvas(p, size);
    drawVenueBackdrop(p, seconds);

    // Guests arrive from both sides and stop near the stage.
    struct Guest
    {
        // The start is in seconds; from and to are x positions; y is the ground line, which also
        // decides who stands in front.
        double start, from, to, y, height;
        QColor body, skin, hair;
    };
    // Walks begin at x = -60 or 1060, outside the canvas. The first entry is the one who waves, so
    // reordering the list changes who that is.
    const Guest guests[] = {
        {0.0, -60, 330, 440, 150, kCoral, kSkin, kHair},
        {0.6, 1060, 640, 450, 160, kTeal, kSkinDark, QColor(0x1f, 0x1a, 0x18)},
        {1.4, -60, 450, 500, 170, kAgent, kSkin, QColor(0xc9, 0x8b, 0x3c)},
        {2.2, 1060, 760, 480, 155, kSun.darker(120), kSkin, kHair},
        {3.0, -60, 200, 510, 165, kPink.darker(110), kSkinDark, kHair},
        {3.8, 1060, 560, 530, 175, QColor(0x4c, 0x7d, 0xc9), kSkin, QColor(0x6b, 0x4a, 0x2e)},
        {4.6, -60, 880, 520, 160, QColor(0x58, 0xa6, 0x5c), kSkin, QColor(0x2b, 0x2b, 0x2b)},
    };
    // Sorting pointers leaves the guests where they are, so the address comparison below still
    // finds the first one. The pointers are good only while the array lives.
    std::vector<const Guest *> order;
    for (const Guest &g : guests)
        order.push_back(&g);
    // A larger y is lower on the canvas and so nearer to the viewer. Painting by rising y lets
    // near guests cover those behind them.
    std::sort(order.begin(), order.end(), [](const Guest *a, const Guest *b) { return a->y < b->y; });
    for (const Guest *g : order) {
        const double walked = smooth((seconds - g->start) / 2.6);
        if (seconds < g->start)
            continue;
        Person person;
        const double x = g->from + (g->to - g->from) * walked;
        // Becomes 0 on arrival, which puts the feet on the ground and both arms at 12 degrees.
        const double stride = walked < 1 ? std::sin((seconds - g->start) * 9) : 0;
        // The absolute value lifts the body on both halves of the arm swing, giving one bob per
        // step.
        person.feet = QPointF(x, g->y - std::abs(stride) * 4);
        person.height = g->height;
        person.body = g->body;
        person.skin = g->skin;
        person.hair = g->hair;
        // The arms swing against each other: at a stride of 1 the left is at 26 degrees and the
        // right at -2, slightly across the body.
        person.leftArm = 12 + stride * 14;
        person.rightArm = 12 - stride * 14;
        // Once there, one of them waves.
        if (walked >= 1 && g == &guests[0])
            person.rightArm = 150 + 20 * std::sin(seconds * 8);
        drawPerson(p, person);
    }
}

// Follows one timeline: the bottle tips in until 1.2 s, pours until 6.2 s and is back by 7.2 s.
// Stream, liquid and bottle are all derived from that clock, so changing one time means adjusting
// the others.
void drawDrinkScene(QPainter &p, QSizeF size, double seconds)
{
    Canvas canvas(p, size);
    // A warm bar: a wall with shelves, a counter in front.
    QLinearGradient wall(QPointF(0, 0), QPointF(0, kH));
    wall.setColorAt(0, QColor(0xf6, 0xe3, 0xc8));
    wall.setColorAt(1, QColor(0xea, 0xc9, 0x9f));
    p.fillRect(QRectF(0, 0, kW, kH), wall);
    p.setPen(outline(3));
    for (int shelf = 0; shelf < 2; ++shelf) {
        const double y = 120 + shelf * 110;
        p.setBrush(QColor(0x9c, 0x6b, 0x43));
        p.drawRect(QRectF(60, y, 260, 14));
        p.drawRect(QRectF(680, y, 260, 14));
        for (int i = 0; i < 5; ++i) {
            const QColor bottle = i % 3 == 0 ? kTeal : (i % 3 == 1 ? kCoral : kSun.darker(110));
            p.setBrush(bottle);
            // The first three bottles go on the left shelf at 80, 130 and 180, the last two on the
            // right at 770 and 820. The lower shelf is shifted by 12 so the rows do not line up.
            const double x = (i < 3 ? 80 : 620) + i * 50 + shelf * 12;
            p.drawRoundedRect(QRectF(x, y - 62, 28, 62), 8, 8);
            p.drawRect(QRectF(x + 9, y - 80, 10, 20));
        }
    }
    // Counter.
    p.setBrush(QColor(0x7a, 0x4e, 0x2f));
    // Runs 10 units past both sides and beyond the bottom, so its outline shows only along the
    // top.
    p.drawRect(QRectF(-10, 420, kW + 20, 160));
    p.setBrush(QColor(0x9c, 0x6b, 0x43));
    p.drawRect(QRectF(-10, 405, kW + 20, 22));

    // The glass, filled by a bottle that tips in, pours and lifts away.
    const QRectF glass(430, 230, 140, 176);
    // One eased ramp minus a later one: rises to 1 by 1.2 s, holds, and falls from 6.2 s. At 0.6 s
    // and at 6.7 s it is 0.5.
    const double tip = smooth(seconds / 1.2) - smooth((seconds - 6.2) / 1.0);
    // Kept as a number because it also multiplies the height of the ripples below.
    const double pouring = seconds > 1.2 && seconds < 6.2 ? 1.0 : 0.0;
    // Starts 0.1 s after the stream and ends with it, at 0.8 so that the glass never fills to the
    // brim.
    const double level = smooth((seconds - 1.3) / 4.9) * 0.8;

    // Liquid inside the glass, under a rippling surface.
    const double top = glass.bottom() - 10 - (glass.height() - 16) * level;
    if (level > 0.001) {
        QPainterPath liquid;
        liquid.moveTo(glass.left() + 8, glass.bottom() - 8);
        liquid.lineTo(glass.left() + 8, top);
        for (int i = 0; i <= 20; ++i) {
            const double x = glass.left() + 8 + (glass.width() - 16) * i / 20.0;
            // With the pouring factor at 0 the sine vanishes and the surface lies flat.
            liquid.lineTo(x, top + std::sin(seconds * 9 + i * 0.9) * 3 * pouring);
        }
        liquid.lineTo(glass.right() - 8, glass.bottom() - 8);
        liquid.closeSubpath();
        QLinearGradient juice(QPointF(0, top), QPointF(0, glass.bottom()));
        juice.setColorAt(0, QColor(0xff, 0xb3, 0x47));
        juice.setColorAt(1, QColor(0xf2, 0x6b, 0x3a));
        p.setPen(Qt::NoPen);
        p.setBrush(juice);
        p.drawPath(liquid);
        // Bubbles rising.
        p.setBrush(QColor(255, 255, 255, 170));
        for (int i = 0; i < 9; ++i) {
            // Runs from 0 to 1 again and again, about 1.4 s per climb. The 0.37 offset spreads the
            // bubbles over different heights.
            const double phase = std::fmod(seconds * 0.7 + i * 0.37, 1.0);
            const double y = glass.bottom() - 12 - phase * (glass.bottom() - 12 - top);
            // Wraps steps of 37 within the 96 units available: 0, 37, 74, then 111 - 96 = 15. The
            // spread looks irregular but is the same in each frame.
            const double x = glass.left() + 22 + std::fmod(i * 37.0, glass.width() - 44);
            // Drops a bubble just below the surface, so it does not poke out of the liquid.
            if (y > top + 4)
                p.drawEllipse(QPointF(x + std::sin(phase * 12) * 3, y), 3.5, 3.5);
        }
    }
    p.setPen(outline(4));
    // Drawn over the liquid, so the glass has to stay translucent.
    p.setBrush(QColor(255, 255, 255, 60));
    p.drawRoundedRect(glass, 14, 14);
    p.setPen(QPen(QColor(255, 255, 255, 200), 6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(glass.left() + 22, glass.top() + 24), QPointF(glass.left() + 22, glass.top() + 90));

    // The stream from the bottle's mouth to the liquid.
    const QPointF mouth(glass.center().x() + 20, 150);
    if (pouring > 0) {
        p.setPen(QPen(QColor(0xff, 0xa5, 0x40), 10, Qt::SolidLine, Qt::RoundCap));
        // Ends at the current surface, so the stream gets shorter as the glass fills.
        p.drawLine(mouth, QPointF(mouth.x() - 6, top));
    }
    // Bottle, rotating about its mouth.
    p.save();
    // At rest the origin is at (740, 20), up and to the right; fully tipped it is at (520, 140),
    // above the glass. Translating before rotating makes the bottle turn about its own origin, at
    // the top of the neck.
    p.translate(mouth + QPointF(0, -10) + QPointF(220 * (1 - tip), -120 * (1 - tip)));
    // Negative angles turn anticlockwise on screen, which swings the body up to the right and
    // leaves the neck pointing down to the left.
    p.rotate(-130 * tip);
    p.setPen(outline(4));
    p.setBrush(QColor(0x3f, 0x8f, 0x5a));
    p.drawRoundedRect(QRectF(-26, 50, 52, 150), 18, 18);
    p.drawRoundedRect(QRectF(-11, -4, 22, 64), 6, 6);
    p.setBrush(QColor(0xf6, 0xe3, 0xc8));
    p.drawRoundedRect(QRectF(-22, 100, 44, 50), 6, 6);
    p.restore();
}

// Derives the whole dance from the beat: the beat's number picks tiles and poses, and the position
// within it drives the fading and hopping. At 1.2 s the beat is 2, its phase 0.4 and the bounce
// 0.36.
void drawDancingScene(QPainter &p, QSizeF size, double seconds)
{
    Canvas canvas(p, size);
    constexpr double kBeat = 0.5; // 120 beats a minute
    const double beatPhase = std::fmod(seconds, kBeat) / kBeat;
    const int beat = int(seconds / kBeat);
    // Is 1 at the start of a beat and falls quickly, then gently, to 0, which gives the sharp hit
    // and soft release.
    const double bounce = std::pow(1 - beatPhase, 2);

    p.fillRect(QRectF(0, 0, kW, kH), QColor(0x1d, 0x17, 0x38));
    // A checkered floor in perspective, its tiles lit on the beat.
    const QColor tiles[] = {kPink, kSky, kSun, kTeal, kAgent.lighter(130)};
    for (int row = 0; row < 5; ++row) {
        // Rows get deeper towards the viewer: they start at 300, 337, 388, 453 and 532. The end of
        // a row uses the same formula with row + 1, so the tiles meet exactly.
        const double y0 = 300 + row * row * 7 + row * 30;
        const double y1 = 300 + (row + 1) * (row + 1) * 7 + (row + 1) * 30;
        const int columns = 10;
        for (int column = 0; column < columns; ++column) {
            auto xAt = [&](double y, int c) {
                // Narrows the floor to 55 % at its far edge and reaches full width at the bottom
                // of the canvas, which makes the column lines converge.
                const double spread = 0.55 + 0.45 * (y - 300) / (kH - 300);
                return kW / 2 + (c - columns / 2.0) * (kW / columns) * spread * 1.3;
            };
            QPainterPath tile;
            tile.moveTo(xAt(y0, column), y0);
            tile.lineTo(xAt(y0, column + 1), y0);
            tile.lineTo(xAt(y1, column + 1), y1);
            tile.lineTo(xAt(y1, column), y1);
            tile.closeSubpath();
            // Adding the beat moves the pattern one column per beat, so a given tile lights up on
            // one beat in three.
            const bool lit = (row + column + beat) % 3 == 0;
            QColor c = tiles[(row * 3 + column + beat) % 5];
            // Changes a copy, so the palette stays opaque. Lit tiles flash to full and sink to
            // 0.55 before the next beat.
            c.setAlphaF(lit ? 0.55 + 0.45 * bounce : 0.18);
            p.setPen(QPen(QColor(0x1d, 0x17, 0x38), 2));
            p.setBrush(c);
            p.drawPath(tile);
        }
    }

    // The mirror ball and its sparkles.
    const QPointF ball(500, 70);
    p.setPen(QPen(kOutline, 2));
    p.drawLine(QPointF(500, 0), ball);
    QRadialGradient shine(ball + QPointF(-12, -12), 50);
    shine.setColorAt(0, Qt::white);
    shine.setColorAt(1, QColor(0x9a, 0xa4, 0xb8));
    p.setPen(outline(3));
    p.setBrush(shine);
    p.drawEllipse(ball, 42, 42);
    p.setPen(QPen(QColor(0x6b, 0x73, 0x88), 1.5));
    for (int i = -2; i <= 2; ++i) {
        p.drawLine(ball + QPointF(-40, i * 15), ball + QPointF(40, i * 15));
        // The lines slide by up to 15 units, their own spacing, and then jump back to where their
        // neighbour stood. The jump is not noticeable within the grid, so the ball seems to turn
        // steadily.
        p.drawLine(ball + QPointF(i * 15 + std::fmod(seconds * 10, 15.0) - 7, -40),
                   ball + QPointF(i * 15 + std::fmod(seconds * 10, 15.0) - 7, 40));
    }
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 16; ++i) {
        const double angle = seconds * 0.8 + i * (2 * kPi / 16);
        // Three different widths and a vertical rate of 1.3 keep the sparkles from running round
        // on one visible ellipse.
        const QPointF at(500 + std::cos(angle) * (300 + (i % 3) * 120), 180 + std::sin(angle * 1.3) * 90);
        QColor c = tiles[i % 5];
        c.setAlphaF(0.5 + 0.5 * std::sin(seconds * 5 + i));
        p.setBrush(c);
        p.drawEllipse(at, 4, 4);
    }

    // Four dancers on the beat, each with their own move.
    const QColor bodies[] = {kCoral, kTeal, kSun.darker(115), kPink.darker(105)};
    const QColor skins[] = {kSkin, kSkinDark, kSkin, kSkinDark};
    for (int i = 0; i < 4; ++i) {
        Person person;
        // Half a swing per beat, so left and right take turns on the beats. Neighbouring dancers
        // are a quarter of a cycle apart.
        const double sway = std::sin((seconds / kBeat + i * 0.5) * kPi);
        // Subtracting the bounce lifts the feet by 14 units as the beat hits and lets them sink
        // back before the next one.
        person.feet = QPointF(200 + i * 200 + sway * 12, 470 + (i % 2) * 40 - bounce * 14);
        person.height = 175 + (i % 2) * 10;
        person.body = bodies[i];
        person.skin = skins[i];
        person.lean = sway * 10;
        switch (i) {
        case 0: // arms up on every beat
            // Both arms fall from 150 to 90 degrees during the beat and jump up again at the next.
            person.leftArm = 150 - beatPhase * 60;
            person.rightArm = 150 - beatPhase * 60;
            break;
        case 1: // pointing up and down
            person.leftArm = beat % 2 ? 160 : 30;
            person.rightArm = beat % 2 ? 30 : 160;
            break;
        case 2: // waving
            person.leftArm = 20;
            person.rightArm = 120 + 30 * std::sin(seconds * 12);
            break;
        default: // swinging
            person.leftArm = 70 + 50 * sway;
            person.rightArm = 70 - 50 * sway;
            break;
        }
        drawPerson(p, person);
    }
}

// Layers sunset, far skyline, near skyline, road and cars. The order matters because the buildings
// reach below the horizon and count on the road to cover their feet.
void drawCityScene(QPainter &p, QSizeF size, double seconds)
{
    Canvas canvas(p, size);
    QLinearGradient sky(QPointF(0, 0), QPointF(0, 380));
    sky.setColorAt(0, QColor(0x2c, 0x3e, 0x7a));
    sky.setColorAt(0.6, QColor(0xc0, 0x6c, 0x84));
    sky.setColorAt(1, QColor(0xf6, 0xb2, 0x6b));
    p.fillRect(QRectF(0, 0, kW, kH), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xff, 0xe0, 0x9a));
    p.drawEllipse(QPointF(760, 300), 60, 60);

    // Far skyline, then near buildings with lit windows; both drift slowly.
    auto skyline = [&](double base, double drift, const QColor &colour, int seed, bool windows) {
        // Starts 120 to 240 units left of the canvas, so the left edge is built up whatever the
        // drift.
        double x = -std::fmod(seconds * drift, 120.0) - 120;
        int i = seed;
        while (x < kW + 120) {
            // The remainders stand in for random sizes but depend only on the index, so a building
            // keeps its shape from frame to frame. Index 3 gives a width of 60 + 1 × 14 = 74 and a
            // height of 90 + 5 × 28 = 230.
            const double w = 60 + (i * 37 % 5) * 14;
            const double h = 90 + (i * 53 % 7) * 28;
            const QRectF building(x, base - h, w, h + 200);
            p.setPen(windows ? outline(2.5) : QPen(Qt::NoPen));
            p.setBrush(colour);
            p.drawRect(building);
            if (windows) {
                p.setPen(Qt::NoPen);
                for (double wy = building.top() + 14; wy < base - 16; wy += 22)
                    for (double wx = building.left() + 10; wx < building.right() - 14; wx += 18) {
                        const int k = int(wx * 7 + wy * 13 + i) % 5;
                        p.setBrush(k < 2 ? QColor(0xff, 0xd8, 0x7a) : QColor(0x3a, 0x3f, 0x5c));
                        p.drawRect(QRectF(wx, wy, 9, 12));
                    }
            }
            x += w + 6;
            ++i;
        }
    };
    // The far layer drifts at 6 units a second against 14 for the near one, which gives the
    // impression of depth. Different seeds keep the two outlines from matching.
    skyline(360, 6, QColor(0x5a, 0x4a, 0x78), 3, false);
    skyline(400, 14, QColor(0x3d, 0x40, 0x5b), 11, true);

    // The road with its lane marks and the traffic on it.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x4a, 0x4d, 0x5e));
    p.drawRect(QRectF(0, 400, kW, kH - 400));
    p.setBrush(QColor(0x8a, 0x8e, 0xa3));
    p.drawRect(QRectF(0, 400, kW, 10));
    p.setBrush(QColor(0xf4, 0xf1, 0xe6));
    // Wrapping at 90, the distance between two marks, puts a mark where the next one was, so the
    // restart is not visible.
    for (double x = -std::fmod(seconds * 160, 90.0); x < kW; x += 90)
        p.drawRect(QRectF(x, 478, 46, 6));

    struct Car
    {
        // Speed is in canvas units per second, negative for driving left; offset is the starting
        // position along the loop; lane is the y the car is drawn around.
        double speed, offset, lane;
        QColor colour;
    };
    // Listed in painting order: the nearer lane at 520 comes last, so its cars pass in front of
    // the farther ones.
    const Car cars[] = {{190, 0, 445, kCoral},
                        {150, 420, 445, kSky.darker(110)},
                        {230, 700, 445, kSun},
                        {-170, 100, 520, kTeal},
                        {-210, 560, 520, kPink.darker(110)}};
    for (const Car &car : cars) {
        // Adds 120 units on each side. A car's body reaches 60 from its centre, so it is out of
        // sight when it jumps back to the start.
        const double span = kW + 240;
        // The remainder keeps the sign of its input, so cars driving left need the span added. The
        // teal one at 1 s: 100 - 170 = -70, plus 1240 is 1170, less the 120 margin is x = 1050.
        double x = std::fmod(car.offset + seconds * car.speed, span);
        if (x < 0)
            x += span;
        x -= 120;
        const bool right = car.speed > 0;
        p.save();
        p.translate(x, car.lane);
        // The car is drawn once, facing right. Flipping x after the translation mirrors it about
        // its own centre, beam included.
        if (!right)
            p.scale(-1, 1);
        p.setPen(outline(3));
        p.setBrush(car.colour);
        p.drawRoundedRect(QRectF(-60, -24, 120, 30), 10, 10);
        p.drawRoundedRect(QRectF(-34, -48, 62, 28), 10, 10);
        p.setBrush(kSky.lighter(120));
        p.drawRect(QRectF(-26, -42, 22, 18));
        p.drawRect(QRectF(2, -42, 20, 18));
        p.setBrush(kOutline);
        p.drawEllipse(QPointF(-34, 8), 13, 13);
        p.drawEllipse(QPointF(34, 8), 13, 13);
        // Headlights and their beam.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 240, 180, 90));
        QPainterPath beam;
        beam.moveTo(58, -14);
        beam.lineTo(150, -30);
        beam.lineTo(150, 6);
        beam.closeSubpath();
        p.drawPath(beam);
        p.setBrush(QColor(0xff, 0xf4, 0xc2));
        p.drawEllipse(QPointF(56, -12), 5, 5);
        p.restore();
    }
}

// Needs a plain function with the scenes' signature, which it calls right here for the picture on
// the display. It draws on top of what the painter already holds, so a full scene is normally
// painted first.
void drawFilmingPhone(QPainter &p, QSizeF size, double seconds, void (*scene)(QPainter &, QSizeF, double))
{
    Canvas canvas(p, size);
    // Held in landscape at the bottom right, tilted a little.
    const QSizeF screen(220, 124);
    p.save();
    // Puts the origin at the middle of the phone, so the tilt turns about that point and the
    // shapes below are placed around (0, 0).
    p.translate(820, 440);
    p.rotate(-6 + std::sin(seconds * 1.3) * 1.5);
    const QRectF body(-screen.width() / 2 - 16, -screen.height() / 2 - 10, screen.width() + 32, screen.height() + 20);

    // The hand behind the phone.
    p.setPen(outline(3));
    p.setBrush(kSkin);
    p.drawRoundedRect(QRectF(body.right() - 40, body.top() + 20, 90, 150), 40, 40);

    p.setBrush(QColor(0x24, 0x26, 0x36));
    p.drawRoundedRect(body, 22, 22);
    const QRectF display(-screen.width() / 2, -screen.height() / 2, screen.width(), screen.height());
    // The scene as the phone's camera sees it: the same moment, a little zoomed.
    QImage frame(screen.toSize() * 2, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels until it is filled.
    frame.fill(Qt::black);
    {
        // The inner scope ends this painter before the image is drawn from.
        QPainter inner(&frame);
        inner.setRenderHint(QPainter::Antialiasing);
        // The scene is painted 1.2 times too large and shifted by 10 % of the image, so the crop
        // is centred: 528 units in a width of 440 lose 44 on each side.
        inner.translate(-frame.width() * 0.1, -frame.height() * 0.1);
        scene(inner, QSizeF(frame.size()) * 1.2, seconds);
    }
    QPainterPath clip;
    clip.addRoundedRect(display, 10, 10);
    // Set after the rotation, so the rounded clip tilts along with the phone.
    p.setClipPath(clip);
    p.drawImage(display, frame);
    p.setClipping(false);

    // Recording light, blinking, and the time filmed.
    if (std::fmod(seconds, 1.0) < 0.6) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xe0, 0x1b, 0x24));
        p.drawEllipse(display.topLeft() + QPointF(14, 14), 6, 6);
    }
    QFont font = p.font();
    font.setPixelSize(14);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    // Truncates, so 7.9 s shows as 00:07. The minutes are fixed text, so the reading is a proper
    // clock time only below 60 s.
    const int whole = int(seconds);
    p.drawText(QRectF(display.left() + 26, display.top() + 4, 100, 20), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("00:%1").arg(whole, 2, 10, QLatin1Char('0')));
    p.restore();
}

namespace {

// All corners are fractions of the rectangle: the tab starts 15 % below its top and slopes down to
// the folder's upper edge at 30 %.
void drawFolderIcon(QPainter &p, const QRectF &r, const QColor &colour)
{
    QPainterPath folder;
    folder.moveTo(r.left(), r.top() + r.height() * 0.15);
    folder.lineTo(r.left() + r.width() * 0.38, r.top() + r.height() * 0.15);
    folder.lineTo(r.left() + r.width() * 0.46, r.top() + r.height() * 0.3);
    folder.lineTo(r.right(), r.top() + r.height() * 0.3);
    folder.lineTo(r.right(), r.bottom());
    folder.lineTo(r.left(), r.bottom());
    folder.closeSubpath();
    p.setPen(QPen(colour.darker(130), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(colour);
    p.drawPath(folder);
}

// The given point is the arrow's tip, and the other corners are fixed offsets from it.
void drawPointer(QPainter &p, const QPointF &at)
{
    QPainterPath arrow;
    arrow.moveTo(at);
    arrow.lineTo(at + QPointF(0, 26));
    arrow.lineTo(at + QPointF(7, 20));
    arrow.lineTo(at + QPointF(12, 31));
    arrow.lineTo(at + QPointF(17, 29));
    arrow.lineTo(at + QPointF(12, 18));
    arrow.lineTo(at + QPointF(20, 18));
    arrow.closeSubpath();
    p.setPen(QPen(Qt::black, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::white);
    p.drawPath(arrow);
}

// The title bar takes the top 34 units of the rectangle, so content has to start below that. The
// font is left bold at 14 pixels; callers that write text afterwards must set their own.
void drawWindowFrame(QPainter &p, const QRectF &r, const QString &title, const QColor &background)
{
    p.setPen(QPen(QColor(0, 0, 0, 40), 1));
    p.setBrush(QColor(0, 0, 0, 30));
    p.drawRoundedRect(r.translated(0, 6), 10, 10);
    p.setPen(QPen(QColor(0xb8, 0xb8, 0xb8), 1));
    p.setBrush(background);
    p.drawRoundedRect(r, 10, 10);
    const QRectF bar(r.left(), r.top(), r.width(), 34);
    QPainterPath top;
    top.addRoundedRect(bar, 10, 10);
    // Squares off the bar's lower corners, so only the top follows the window's rounding.
    top.addRect(QRectF(bar.left(), bar.center().y(), bar.width(), bar.height() / 2));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xe2, 0xe2, 0xe2));
    // Merges the two overlapping shapes. With the path's default odd-even rule, the overlap would
    // otherwise be left as a hole.
    p.drawPath(top.simplified());
    QFont font = p.font();
    font.setPixelSize(14);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(0x30, 0x30, 0x30));
    p.drawText(bar, Qt::AlignCenter, title);
    p.setBrush(QColor(0xc8, 0xc8, 0xc8));
    p.drawEllipse(QPointF(bar.right() - 20, bar.center().y()), 6, 6);
}

} // namespace

// Splits the time into four stretches; a boundary belongs to the later one, so 3.4 s is already
// over the zone and 4.0 s already dropped. The scene below reads its stages from here.
WindowDragPhase windowDragPhase(double seconds)
{
    if (seconds < 1.0)
        return WindowDragPhase::before;
    if (seconds >= 4.0)
        return WindowDragPhase::dropped;
    return seconds >= 3.4 ? WindowDragPhase::overZone : WindowDragPhase::carried;
}

// Draws the file manager, then the application window, then folder and pointer on top, both
// following one curve between the folder's place and the zone's centre.
void drawWindowDragScene(QPainter &p, QSizeF size, double seconds, const WindowDragFrame &frame)
{
    // Laid out in the frame's own pixels at the player's size, so the
    // window's picture is shown at its real size, sharp.
    constexpr double kFrameW = 712;
    constexpr double kFrameH = 400;
    p.save();
    p.scale(size.width() / kFrameW, size.height() / kFrameH);
    QLinearGradient desktop(QPointF(0, 0), QPointF(kFrameW, kFrameH));
    desktop.setColorAt(0, QColor(0x3b, 0x5b, 0x8c));
    desktop.setColorAt(1, QColor(0x6c, 0x63, 0xb5));
    p.fillRect(QRectF(0, 0, kFrameW, kFrameH), desktop);

    // A file manager on the left holding the folder of clips.
    const QRectF files(12, 96, 200, 230);
    drawWindowFrame(p, files, QStringLiteral("Videos"), Qt::white);
    // The window frame has just left a bold title font behind, so size and weight are both reset.
    // The copy is used again further down, after the second frame.
    QFont label = p.font();
    label.setPixelSize(11);
    label.setBold(false);
    p.setFont(label);
    const QSizeF iconSize(46, 38);
    const QRectF folderHome(QPointF(files.left() + 28, files.top() + 58), iconSize);
    const QRectF others[] = {QRectF(QPointF(files.left() + 122, files.top() + 58), iconSize),
                             QRectF(QPointF(files.left() + 28, files.top() + 140), iconSize),
                             QRectF(QPointF(files.left() + 122, files.top() + 140), iconSize)};
    const char *otherNames[] = {"Documents", "Music", "Pictures"};
    for (int i = 0; i < 3; ++i) {
        drawFolderIcon(p, others[i], QColor(0x8a, 0xb4, 0xe8));
        p.setPen(QColor(0x30, 0x30, 0x30));
        p.drawText(QRectF(others[i].left() - 24, others[i].bottom() + 4, others[i].width() + 48, 16), Qt::AlignHCenter,
                   QString::fromLatin1(otherNames[i]));
    }

    // The main window on the right: the real window's picture in a frame.
    const QSizeF content =
        frame.window.isNull() ? QSizeF(480, 330) : QSizeF(frame.window.size()) / frame.window.devicePixelRatio();
    // Kept 12 from the right and centred vertically with its title bar. Dividing by the pixel
    // ratio makes a 960 by 660 picture at ratio 2 count as 480 by 330, which puts the window at
    // (220, 18).
    const QRectF window(kFrameW - content.width() - 12, (kFrameH - content.height() - 34) / 2, content.width(),
                        content.height() + 34);
    drawWindowFrame(p, window, frame.windowTitle, QColor(0xef, 0xef, 0xef));
    const QRectF inside(window.left(), window.top() + 34, content.width(), content.height());
    if (!frame.window.isNull()) {
        // The picture's corners are square, so the window's rounded shape has to cut them off.
        QPainterPath clip;
        clip.addRoundedRect(window, 10, 10);
        p.save();
        p.setClipPath(clip);
        p.drawImage(inside, frame.window);
        p.restore();
    }
    // The zone arrives relative to the picture's top left corner and is only moved, not scaled, so
    // it must be in the same units as the content size.
    const QRectF zone = frame.zone.translated(inside.topLeft());

    // The drag: picked up at 1 s, carried along a curve, dropped at 4 s.
    const WindowDragPhase phase = windowDragPhase(seconds);
    // Runs from 1.0 to 3.6 s. The folder therefore rests on the zone for 0.4 s before the drop at
    // 4.0 s.
    const double carried = smooth((seconds - 1.0) / 2.6);
    const bool dropped = phase == WindowDragPhase::dropped;
    const QPointF start = folderHome.center();
    const QPointF end = zone.center();
    // Halfway across and near the top, so the path bows upward.
    const QPointF control((start.x() + end.x()) / 2, 20);
    const double u = carried;
    // A quadratic Bézier curve: u = 0 gives the start, u = 1 the end, and u = 0.5 mixes a quarter
    // of each with half of the control point.
    const QPointF at = (1 - u) * (1 - u) * start + 2 * (1 - u) * u * control + u * u * end;

    // The folder: in the file manager until it is carried, back in its place
    // once the drop has handed the application its path.
    if (!dropped) {
        if (carried > 0) {
            // A faint copy marks the place the folder was taken from. Opacity stays set on the
            // painter, so it is put back to 1 after each use.
            p.setOpacity(0.35);
            drawFolderIcon(p, folderHome, QColor(0xf0, 0xb4, 0x3c));
            p.setOpacity(1);
        }
        const double lift = carried > 0 ? 0.85 : 1.0;
        // Shrinks about the centre. Until the drag begins the point is the start, so the icon lies
        // exactly on its home place.
        const QRectF icon(at.x() - iconSize.width() / 2 * lift, at.y() - iconSize.height() / 2 * lift,
                          iconSize.width() * lift, iconSize.height() * lift);
        p.setOpacity(carried > 0 ? 0.85 : 1.0);
        drawFolderIcon(p, icon, QColor(0xf0, 0xb4, 0x3c));
        p.setOpacity(1);
    } else {
        drawFolderIcon(p, folderHome, QColor(0xf0, 0xb4, 0x3c));
    }
    p.setFont(label);
    p.setPen(QColor(0x30, 0x30, 0x30));
    p.drawText(QRectF(folderHome.left() - 24, folderHome.bottom() + 4, folderHome.width() + 48, 16), Qt::AlignHCenter,
               frame.folderName);

    // The pointer: moves to the folder first, then carries it, then rests
    // beside the queued videos' line.
    QPointF pointer;
    if (phase == WindowDragPhase::before) {
        const double approach = smooth(seconds / 0.9);
        // Arrives at 0.9 s with the same (6, 8) offset used while carrying, so the pointer does
        // not jump when the drag begins.
        pointer = QPointF(150, 390) + (start + QPointF(6, 8) - QPointF(150, 390)) * approach;
    } else if (!dropped) {
        pointer = at + QPointF(6, 8);
    } else {
        // Waits at the zone until 4.3 s, then glides 90 units down and 14 to the left by 5.8 s.
        pointer = end + QPointF(6, 8) + QPointF(-14, 90) * smooth((seconds - 4.3) / 1.5);
    }
    drawPointer(p, pointer);
    p.restore();
}

// Repeats with the period given, which must be above zero because the phase is a remainder divided
// by it. The stick is shut at both ends of the loop, so it joins up without a jump.
void drawClapperboardScene(QPainter &p, QSizeF size, double seconds, double loopSeconds)
{
    // Scaled to the frame's height whatever its shape, the pair in the middle.
    p.save();
    const double scale = size.height() / kH;
    // Moves x = 565 to the middle of the frame. That is halfway between the creator's left edge at
    // 300 and the board's right edge at 830.
    p.translate(size.width() / 2 - 565 * scale, 0);
    p.scale(scale, scale);
    const double phase = std::fmod(seconds, loopSeconds) / loopSeconds;
    QRadialGradient glow(QPointF(565, 300), 520);
    glow.setColorAt(0, QColor(0xdf, 0xe9, 0xfb));
    glow.setColorAt(1, QColor(0xf4, 0xf7, 0xfd));
    // Reaches 1000 units to each side of the middle, so frames much wider than the canvas are
    // still filled.
    p.fillRect(QRectF(565 - kW, 0, 2 * kW, kH), glow);

    // The creator, from the waist up, holding the board out in front.
    p.setPen(outline(6));
    p.setBrush(kCoral);
    QPainterPath torso;
    // Begins and ends 10 units below the canvas, so no outline shows along the bottom edge.
    torso.moveTo(300, kH + 10);
    torso.cubicTo(300, 420, 330, 370, 420, 360);
    torso.lineTo(580, 360);
    torso.cubicTo(670, 370, 700, 420, 700, kH + 10);
    torso.closeSubpath();
    p.drawPath(torso);
    p.setBrush(kSkin);
    p.drawRoundedRect(QRectF(470, 300, 60, 70), 20, 20);
    p.drawEllipse(QPointF(500, 230), 85, 95);
    // Hair with a bun.
    p.setBrush(kHair);
    p.drawEllipse(QPointF(500, 115), 40, 34);
    QPainterPath hair;
    hair.moveTo(415, 240);
    hair.cubicTo(400, 140, 470, 125, 500, 130);
    hair.cubicTo(560, 128, 600, 160, 585, 240);
    hair.cubicTo(570, 190, 520, 170, 470, 180);
    hair.cubicTo(440, 190, 425, 210, 415, 240);
    hair.closeSubpath();
    p.drawPath(hair);
    // Eyes that blink once a loop, and a smile.
    const bool blink = phase > 0.9 && phase < 0.95;
    p.setPen(Qt::NoPen);
    p.setBrush(kOutline);
    for (const double x : {470.0, 530.0}) {
        if (blink)
            p.drawRect(QRectF(x - 9, 238, 18, 4));
        else
            p.drawEllipse(QPointF(x, 240), 8, 11);
    }
    p.setPen(outline(5));
    p.setBrush(Qt::NoBrush);
    // From 200 to 340 degrees, counted anticlockwise from the right, is the lower part of the
    // ellipse.
    p.drawArc(QRectF(470, 250, 60, 40), 200 * 16, 140 * 16);

    // The clapperboard: its stick opens, then snaps shut at 60 % of the loop.
    const double open = phase < 0.6 ? smooth(phase / 0.45) : 1 - smooth((phase - 0.6) / 0.05);
    const QRectF board(600, 300, 230, 150);
    p.setPen(outline(6));
    p.setBrush(QColor(0x2b, 0x2d, 0x42));
    p.drawRect(board);
    p.setPen(QPen(Qt::white, 3));
    for (int i = 0; i < 3; ++i)
        p.drawLine(QPointF(board.left() + 20, board.top() + 45 + i * 32),
                   QPointF(board.right() - 20, board.top() + 45 + i * 32));
    p.save();
    p.translate(board.topLeft());
    // The hinge is the board's top left corner, and a negative angle raises the far end. The stick
    // opens to 32 degrees by 45 % of the loop, holds until 60 % and is shut at 65 %; at 62.5 % it
    // stands at 16.
    p.rotate(-32 * open);
    const QRectF stick(0, -36, board.width(), 36);
    p.setPen(outline(6));
    p.setBrush(Qt::white);
    p.drawRect(stick);
    p.setPen(Qt::NoPen);
    p.setBrush(kOutline);
    for (int i = 0; i < 5; ++i) {
        QPainterPath stripe;
        const double x = 10 + i * 46;
        stripe.moveTo(x, -36);
        stripe.lineTo(x + 22, -36);
        stripe.lineTo(x + 8, 0);
        stripe.lineTo(x - 14, 0);
        stripe.closeSubpath();
        // The first stripe's foot would reach x = -4, outside the stick, so each stripe is cut to
        // the stick's rectangle.
        p.drawPath(stripe.intersected([&] {
            QPainterPath bounds;
            bounds.addRect(stick);
            return bounds;
        }()));
    }
    p.restore();
    // Hands on the board.
    p.setPen(outline(5));
    p.setBrush(kSkin);
    p.drawEllipse(QPointF(610, 420), 34, 30);
    p.drawEllipse(QPointF(820, 420), 34, 30);

    // A "snap" flash right after the board shuts.
    if (phase >= 0.65 && phase < 0.8) {
        // Starts at full strength at 65 % of the loop, just as the stick closes, and is gone by 80
        // %.
        const double fade = 1 - (phase - 0.65) / 0.15;
        p.setPen(QPen(QColor(0xff, 0xc8, 0x57, int(255 * fade)), 6, Qt::SolidLine, Qt::RoundCap));
        for (int i = 0; i < 5; ++i) {
            // Fans the rays from -70 to 50 degrees, measured from straight up, which is why sine
            // gives x and negative cosine gives y.
            const double angle = (-70 + i * 30) * kPi / 180;
            const QPointF from = board.topRight() + QPointF(std::sin(angle), -std::cos(angle)) * 30;
            const QPointF to = board.topRight() + QPointF(std::sin(angle), -std::cos(angle)) * 70;
            p.drawLine(from, to);
        }
    }
    p.restore();
}
