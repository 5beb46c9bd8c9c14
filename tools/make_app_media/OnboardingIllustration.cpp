// The welcome page's picture: Zuli, the agent, peeking over the shoulder of a
// creator who films with a camcorder, saying something in a tall speech
// bubble on the right. The page prints the bubble's text itself, into the box
// 546 x 1131 pixels centred at (1299, 625.5), so the bubble drawn here must
// hold that box with room to spare.

#include "AppMedia.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace {

constexpr int kWidth = 1610;
constexpr int kHeight = 1509;

// The text box of the bubble, in pixels of the picture.
constexpr QRectF kTextBox(1299.0 - 546.0 / 2, 625.5 - 1131.0 / 2, 546.0, 1131.0);

const QColor kOutline(0x2b, 0x2d, 0x42);
const QColor kSkin(0xf2, 0xc4, 0x9b);
const QColor kSkinShade(0xdc, 0xa8, 0x7e);
const QColor kHair(0x4a, 0x32, 0x28);
const QColor kSweater(0xe0, 0x7a, 0x5f);
const QColor kSweaterShade(0xc4, 0x62, 0x4a);
const QColor kAgent(0x6c, 0x63, 0xff);
const QColor kAgentLight(0x9a, 0x93, 0xff);
const QColor kCamera(0x3d, 0x40, 0x5b);
const QColor kCameraLight(0x5c, 0x60, 0x80);

QPen outline(qreal width = 10)
{
    return QPen(kOutline, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void drawBackdrop(QPainter &p)
{
    QRadialGradient glow(QPointF(560, 930), 620);
    glow.setColorAt(0.0, QColor(0xdf, 0xe9, 0xfb));
    glow.setColorAt(0.75, QColor(0xe8, 0xef, 0xfc, 200));
    glow.setColorAt(1.0, QColor(0xe8, 0xef, 0xfc, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(QPointF(560, 930), 620, 620);

    // A few sparkles around the pair.
    p.setBrush(QColor(0xff, 0xc8, 0x57));
    for (const QPointF &at : {QPointF(170, 520), QPointF(930, 330), QPointF(90, 1180)}) {
        QPainterPath star;
        const qreal r = 34, t = 9;
        star.moveTo(at + QPointF(0, -r));
        star.quadTo(at + QPointF(t, -t), at + QPointF(r, 0));
        star.quadTo(at + QPointF(t, t), at + QPointF(0, r));
        star.quadTo(at + QPointF(-t, t), at + QPointF(-r, 0));
        star.quadTo(at + QPointF(-t, -t), at + QPointF(0, -r));
        p.drawPath(star);
    }
}

// Zuli: a round, friendly robot head with an antenna, looking down at the
// camera's screen. Drawn before the creator, who stands in front of it.
void drawAgentBehind(QPainter &p)
{
    // Body, mostly hidden behind the creator's shoulder.
    p.setPen(outline());
    p.setBrush(kAgent);
    p.drawRoundedRect(QRectF(560, 880, 290, 420), 120, 120);

    // Antenna.
    p.setPen(outline(12));
    p.drawLine(QPointF(720, 470), QPointF(750, 380));
    p.setBrush(QColor(0xff, 0xc8, 0x57));
    p.setPen(outline(8));
    p.drawEllipse(QPointF(754, 366), 30, 30);

    // Head.
    QLinearGradient shade(QPointF(540, 460), QPointF(880, 790));
    shade.setColorAt(0, kAgentLight);
    shade.setColorAt(1, kAgent);
    p.setPen(outline());
    p.setBrush(shade);
    p.drawRoundedRect(QRectF(540, 460, 340, 330), 150, 140);

    // Face plate.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2b, 0x2d, 0x42, 40));
    p.drawRoundedRect(QRectF(578, 540, 264, 190), 90, 90);

    // Eyes looking down and to the left, at the camera's screen.
    for (const qreal x : {640.0, 770.0}) {
        p.setPen(outline(7));
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(x, 620), 44, 52);
        p.setPen(Qt::NoPen);
        p.setBrush(kOutline);
        p.drawEllipse(QPointF(x - 14, 638), 22, 26);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(x - 20, 628), 7, 7);
    }
    // A smile and cheeks.
    p.setPen(outline(8));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(665, 660, 80, 46), 200 * 16, 140 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xff, 0x8f, 0xab, 150));
    p.drawEllipse(QPointF(600, 690), 20, 13);
    p.drawEllipse(QPointF(822, 690), 20, 13);
}

void drawCreator(QPainter &p)
{
    // Neck first: the sweater covers its lower end.
    p.setPen(outline());
    p.setBrush(kSkinShade);
    p.drawRoundedRect(QRectF(395, 950, 100, 130), 30, 30);

    // Torso, cut by the bottom edge of the picture.
    QPainterPath torso;
    torso.moveTo(150, kHeight + 20);
    torso.cubicTo(150, 1180, 190, 1080, 330, 1060);
    torso.lineTo(560, 1060);
    torso.cubicTo(700, 1080, 740, 1180, 740, kHeight + 20);
    torso.closeSubpath();
    QLinearGradient knit(QPointF(150, 1060), QPointF(740, 1509));
    knit.setColorAt(0, kSweater);
    knit.setColorAt(1, kSweaterShade);
    p.setBrush(knit);
    p.drawPath(torso);
    // The sweater's round neck.
    p.setPen(QPen(kSweaterShade, 22, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(372, 985, 146, 110), 200 * 16, 140 * 16);

    // Head, seen from the side: facing the camera on the left.
    p.setPen(outline());
    p.setBrush(kSkin);
    p.drawEllipse(QPointF(445, 850), 140, 150);
    // Hair over the top and the back of the head, down to the nape.
    QPainterPath hair;
    hair.moveTo(312, 810);
    hair.cubicTo(300, 700, 400, 668, 470, 690);
    hair.cubicTo(560, 700, 610, 780, 590, 900);
    hair.cubicTo(580, 950, 560, 975, 540, 985);
    hair.cubicTo(548, 930, 530, 880, 500, 840);
    hair.cubicTo(450, 790, 390, 770, 330, 800);
    hair.closeSubpath();
    p.setBrush(kHair);
    p.drawPath(hair);
    // Ear.
    p.setBrush(kSkinShade);
    p.drawEllipse(QPointF(505, 870), 26, 38);
    // Nose and the eye looking at the camera's screen.
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(292, 840, 40, 44), 90 * 16, 180 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(kOutline);
    p.drawEllipse(QPointF(352, 830), 11, 14);
}

void drawCamera(QPainter &p)
{
    // The near arm: from the shoulder down to the elbow and up to the grip.
    QPainterPath arm;
    arm.moveTo(300, 1110);
    arm.quadTo(150, 1190, 255, 940);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kOutline, 110, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(arm);
    p.setPen(QPen(kSweater, 90, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(arm);

    // The camcorder: body, lens pointing left, fold-out screen facing the creator.
    p.setPen(outline());
    QLinearGradient metal(QPointF(80, 760), QPointF(80, 920));
    metal.setColorAt(0, kCameraLight);
    metal.setColorAt(1, kCamera);
    p.setBrush(metal);
    p.drawRoundedRect(QRectF(100, 780, 200, 140), 30, 30);
    p.setBrush(kCamera);
    p.drawRoundedRect(QRectF(30, 805, 85, 90), 16, 16);
    p.setBrush(QColor(0x8e, 0xc5, 0xff));
    p.drawEllipse(QPointF(30, 850), 22, 38);
    // Screen on its hinge.
    p.setBrush(kCamera);
    p.drawRoundedRect(QRectF(292, 770, 36, 120), 12, 12);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x8e, 0xc5, 0xff));
    p.drawRoundedRect(QRectF(300, 782, 20, 96), 6, 6);
    // Recording light.
    p.setBrush(QColor(0xe0, 0x1b, 0x24));
    p.drawEllipse(QPointF(150, 815), 14, 14);

    // Hand on the grip.
    p.setPen(outline());
    p.setBrush(kSkin);
    p.drawEllipse(QPointF(250, 925), 50, 42);
}

// Zuli's small hand on the creator's shoulder, in front of the sweater.
void drawAgentHand(QPainter &p)
{
    p.setPen(outline());
    p.setBrush(kAgent);
    p.drawEllipse(QPointF(610, 1080), 56, 44);
    p.setPen(outline(6));
    p.drawLine(QPointF(582, 1087), QPointF(586, 1117));
    p.drawLine(QPointF(610, 1090), QPointF(612, 1122));
}

void drawSpeechBubble(QPainter &p)
{
    const QRectF bubble = kTextBox.adjusted(-30, -26, 30, 26);
    QPainterPath shape;
    shape.addRoundedRect(bubble, 150, 150);
    // The tail leaves the bubble's left side and points at Zuli's face.
    QPainterPath tail;
    tail.moveTo(bubble.left() + 20, 640);
    tail.quadTo(bubble.left() - 30, 660, 900, 640);
    tail.quadTo(bubble.left() - 40, 730, bubble.left() + 20, 790);
    tail.closeSubpath();
    shape = shape.united(tail);

    // A soft shadow first, then the bubble.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2b, 0x2d, 0x42, 30));
    p.drawPath(shape.translated(10, 14));
    p.setPen(outline(9));
    p.setBrush(Qt::white);
    p.drawPath(shape);
}

} // namespace

bool makeOnboardingIllustration(const QString &path)
{
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        drawBackdrop(p);
        drawAgentBehind(p);
        drawCreator(p);
        drawCamera(p);
        drawAgentHand(p);
        drawSpeechBubble(p);
    }
    return image.save(path, "PNG");
}
