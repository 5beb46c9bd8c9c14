// Build tool: renders the application icon's PNG sizes for the hicolor theme
// from its one SVG.
//
//   make_app_icons --input ICON.svg --output DIR --name NAME SIZE...
//
// Writes DIR/<size>x<size>/apps/NAME.png for each size, each under a
// temporary name renamed when complete.

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QStringList>

#include <cstdio>

namespace {

// Exit code 2 marks a bad command line; main returns 1 when a render fails.
int usage()
{
    std::fprintf(stderr, "usage: make_app_icons --input ICON.svg --output DIR --name NAME SIZE...\n");
    return 2;
}

// Returns false after a failed read, write or final rename, and main then stops. The work happens
// beside the target, so a failed render or save leaves an existing icon as it was.
bool render(const QString &input, const QString &target, int size)
{
    QImageReader reader(input);
    // Set before read(), so the SVG is drawn at the wanted size rather than as a bitmap scaled
    // afterwards. Both sides are forced to the same length, so a drawing that is not square is
    // stretched.
    reader.setScaledSize(QSize(size, size));
    QImage image = reader.read();
    if (image.isNull()) {
        std::fprintf(stderr, "make_app_icons: cannot render %s at %d: %s\n", qPrintable(input), size,
                     qPrintable(reader.errorString()));
        return false;
    }
    image = image.convertToFormat(QImage::Format_ARGB32);
    const QString partial = target + QStringLiteral(".partial");
    QFile::remove(partial);
    // The format is named because the suffix .partial tells QImage nothing.
    if (!QDir().mkpath(QFileInfo(target).path()) || !image.save(partial, "PNG")) {
        std::fprintf(stderr, "make_app_icons: cannot write %s\n", qPrintable(target));
        return false;
    }
    // QFile::rename does not overwrite, so an icon from an earlier build has to go first.
    QFile::remove(target);
    return QFile::rename(partial, target);
}

} // namespace

int main(int argc, char *argv[])
{
    // Rendering needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform plugin is chosen in this constructor, so the variable must be set before it.
    QGuiApplication app(argc, argv);
    QString input, output, name;
    QList<int> sizes;
    const QStringList arguments = app.arguments().mid(1);
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        // An option in last place has no value and falls through to the number branch, where toInt
        // fails and the usage is printed.
        const bool hasValue = i + 1 < arguments.size();
        if (argument == QLatin1String("--input") && hasValue) {
            input = arguments.at(++i);
        } else if (argument == QLatin1String("--output") && hasValue) {
            output = arguments.at(++i);
        } else if (argument == QLatin1String("--name") && hasValue) {
            name = arguments.at(++i);
        } else {
            bool ok = false;
            const int size = argument.toInt(&ok);
            if (!ok || size < 8 || size > 1024)
                return usage();
            sizes.append(size);
        }
    }
    if (input.isEmpty() || output.isEmpty() || name.isEmpty() || sizes.isEmpty())
        return usage();
    // Stops at the first failure; sizes already written stay in place.
    for (int size : std::as_const(sizes)) {
        const QString size2 = QString::number(size) + QLatin1Char('x') + QString::number(size);
        if (!render(input, QDir(output).filePath(size2 + QStringLiteral("/apps/") + name + QStringLiteral(".png")),
                    size))
            return 1;
    }
    return 0;
}
