#pragma once

// The media the application reads by name that the repository does not keep:
// pictures, clips and sounds made during the build. One entry per file; each
// entry's function writes that one file and says whether it succeeded.
//
// To add a file: write `bool makeSomething(const QString &path)` in a file of
// its own beside this one and add a row to the table in AppMedia.cpp. The
// function is handed a temporary path in the output folder; the file takes its
// final name only once the function has returned true.

#include <QList>
#include <QString>

struct AppMediaAsset
{
    // The file's name in the output folder, as the application looks it up:
    // "<name>.<extension>".
    const char *fileName;
    bool (*make)(const QString &path);
};

const QList<AppMediaAsset> &appMediaAssets();

// Pictures.
bool makeOnboardingIllustration(const QString &path);

// The help tutorial (TutorialMedia.cpp): clips (but the drag and drop, which
// make_window_clip films from the real main window), their English narration and its
// length, background music, the looping animation.
bool makeClipOfVenue(const QString &path);
bool makeClipOfDrink(const QString &path);
bool makeClipOfDancing(const QString &path);
bool makeClipOfCity(const QString &path);
bool makeNarrationOfVenue(const QString &path);
bool makeNarrationOfDrink(const QString &path);
bool makeNarrationOfDancing(const QString &path);
bool makeNarrationOfCity(const QString &path);
bool makeNarrationLengthOfVenue(const QString &path);
bool makeNarrationLengthOfDrink(const QString &path);
bool makeNarrationLengthOfDancing(const QString &path);
bool makeNarrationLengthOfCity(const QString &path);
bool makeMusicOfVenue(const QString &path);
bool makeMusicOfDrink(const QString &path);
bool makeMusicOfDancing(const QString &path);
bool makeMusicOfCity(const QString &path);
bool makeMusicOfDragAndDrop(const QString &path);
bool makeClapperboardAnimation(const QString &path);
