// Build tool: makes the application's generated media into one folder.
//
//   make_app_media --output DIR [file name...]
//
// With no file names every file of the table in AppMedia.cpp is made. Each
// file is written under a temporary name and renamed when complete, so an
// interrupted build never leaves half a file where the application looks.

#include "AppMedia.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QStringList>

#include <cstdio>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: make_app_media --output DIR [file name...]\n");
    return 2;
}

bool makeOne(const AppMediaAsset &asset, const QDir &output)
{
    const QString target = output.filePath(QString::fromLatin1(asset.fileName));
    const QString partial = target + QStringLiteral(".partial");
    QFile::remove(partial);
    QElapsedTimer clock;
    clock.start();
    if (!asset.make(partial)) {
        QFile::remove(partial);
        std::fprintf(stderr, "make_app_media: could not make %s\n", asset.fileName);
        return false;
    }
    // rename() does not replace an existing file.
    QFile::remove(target);
    if (!QFile::rename(partial, target)) {
        QFile::remove(partial);
        std::fprintf(stderr, "make_app_media: could not write %s\n", qPrintable(target));
        return false;
    }
    std::printf("make_app_media: %s (%lld ms)\n", asset.fileName, static_cast<long long>(clock.elapsed()));
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // The scenes draw text, which needs a GUI application; no display is used.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    if (arguments.size() < 2 || arguments.takeFirst() != QStringLiteral("--output"))
        return usage();
    const QDir output(arguments.takeFirst());
    if (!QDir().mkpath(output.path())) {
        std::fprintf(stderr, "make_app_media: cannot create %s\n", qPrintable(output.path()));
        return 1;
    }

    QList<AppMediaAsset> chosen;
    for (const AppMediaAsset &asset : appMediaAssets())
        if (arguments.isEmpty() || arguments.contains(QString::fromLatin1(asset.fileName)))
            chosen.append(asset);
    if (chosen.size() < arguments.size())
        return usage();

    bool ok = true;
    for (const AppMediaAsset &asset : std::as_const(chosen))
        ok = makeOne(asset, output) && ok;
    return ok ? 0 : 1;
}
