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
