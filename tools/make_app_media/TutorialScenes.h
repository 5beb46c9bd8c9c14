#pragma once

// The pictures of the help tutorial's clips, drawn frame by frame in the
// style of the onboarding illustration: flat colours with a dark outline.
// Each function draws the frame `seconds` into its scene on a canvas of
// `size` (any size; the scenes are laid out in proportions of it).

#include <QPainter>
#include <QSizeF>
#include <QString>

void drawVenueScene(QPainter &p, QSizeF size, double seconds);
void drawDrinkScene(QPainter &p, QSizeF size, double seconds);
void drawDancingScene(QPainter &p, QSizeF size, double seconds);
void drawCityScene(QPainter &p, QSizeF size, double seconds);

// The scene filmed by a phone in the bottom-right corner: its screen shows the
// same scene with a recording light and the time filmed.
void drawFilmingPhone(QPainter &p, QSizeF size, double seconds,
                      void (*scene)(QPainter &, QSizeF, double));

// The main window's drop zone with a folder dragged onto it from a file
// manager's window, then the queued clips' line; the texts are the
// interface's own.
struct DropZoneTexts
{
    QString windowTitle;
    QString dropHere;
    QString queued;
    QString organize;
    QString folderName;
};
void drawDragAndDropScene(QPainter &p, QSizeF size, double seconds, const DropZoneTexts &texts);

// A creator with a clapperboard that snaps shut once a loop of `loopSeconds`;
// scaled to the frame's height, so any shape of frame shows the pair whole.
void drawClapperboardScene(QPainter &p, QSizeF size, double seconds, double loopSeconds);
