#pragma once

// The pictures of the help tutorial's clips, drawn frame by frame in the
// style of the onboarding illustration: flat colours with a dark outline.
// Each function draws the frame `seconds` into its scene on a canvas of
// `size` (any size; the scenes are laid out in proportions of it).

#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QSizeF>
#include <QString>

void drawVenueScene(QPainter &p, QSizeF size, double seconds);
void drawDrinkScene(QPainter &p, QSizeF size, double seconds);
void drawDancingScene(QPainter &p, QSizeF size, double seconds);
void drawCityScene(QPainter &p, QSizeF size, double seconds);

// The scene filmed by a phone in the bottom-right corner: its screen shows the
// same scene with a recording light and the time filmed.
void drawFilmingPhone(QPainter &p, QSizeF size, double seconds, void (*scene)(QPainter &, QSizeF, double));

// A folder carried from a file manager's window onto the main window's drop
// zone and dropped there. The main window is a picture of the real one
// (`window`, its content as it looks at this moment, in a drawn frame);
// `zone` is the drop zone's rectangle in that picture. The phases tell the
// caller when the real zone is under the folder and when it takes the drop.
enum class WindowDragPhase { before, carried, overZone, dropped };
WindowDragPhase windowDragPhase(double seconds);
struct WindowDragFrame
{
    QImage window;
    QRectF zone;
    QString windowTitle;
    QString folderName;
};
void drawWindowDragScene(QPainter &p, QSizeF size, double seconds, const WindowDragFrame &frame);

// A creator with a clapperboard that snaps shut once a loop of `loopSeconds`;
// scaled to the frame's height, so any shape of frame shows the pair whole.
void drawClapperboardScene(QPainter &p, QSizeF size, double seconds, double loopSeconds);
