// quillmoor-quickaction: the file manager's "Organize with Quillmoor" action.
// Stores the selected files and folders for Quillmoor and wakes it up.
// Usage: quillmoor-quickaction PATH...

#include "foundation/LogActor.h"
#include "queue/QuickActionIntake.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

#include <cstdio>
#include <exception>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QList<QUrl> files, folders;
    const QStringList arguments = app.arguments().mid(1);
    for (const QString &argument : arguments) {
        const QFileInfo info(argument);
        if (info.isDir())
            folders.append(QUrl::fromLocalFile(info.canonicalFilePath()));
        else if (info.isFile())
            files.append(QUrl::fromLocalFile(info.canonicalFilePath()));
        else
            std::fprintf(stderr, "quillmoor-quickaction: skipping %s (no such file or folder)\n", qPrintable(argument));
    }
    if (files.isEmpty() && folders.isEmpty()) {
        std::fprintf(stderr, "usage: quillmoor-quickaction PATH...\n");
        return 2;
    }
    try {
        QuickActionStore::append(files, folders);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "quillmoor-quickaction: %s\n", error.what());
        return 1;
    }
    // Without a running Quillmoor the selection waits for its next start.
    if (!QuickActionSignal::send())
        std::fprintf(stderr, "quillmoor-quickaction: no session bus; the selection is kept for the next start\n");
    return 0;
}
