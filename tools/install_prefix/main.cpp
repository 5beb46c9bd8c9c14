// Developer tool behind scripts/install-local: replaces an install prefix of
// the user's own with a newly installed tree through the staged swap the
// updater uses, so that the prefix always holds one whole tree.
//
//   quillmoor-install-prefix stage PREFIX
//       Makes PREFIX when it is missing, refuses a PREFIX that holds anything
//       but an installation of Quillmoor, removes what earlier runs left
//       beside it and prints a new, empty staging folder beside it.
//   quillmoor-install-prefix swap TREE PREFIX
//       Exchanges TREE (a tree installed inside the staging folder) with
//       PREFIX in one step; the old tree is left at TREE. Then says whether
//       the installation can update itself.

#include "update/ArchiveStaging.h"
#include "update/InstallRoot.h"
#include "update/UpdateError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

#include <unistd.h>

namespace {

const QString kLayout = QStringLiteral("share/quillmoor/install-layout");

int usage()
{
    std::fprintf(stderr,
                 "usage: quillmoor-install-prefix stage PREFIX\n"
                 "       quillmoor-install-prefix swap TREE PREFIX\n");
    return 2;
}

bool writable(const QString &path)
{
    return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

InstallRoot::Installability check(const QString &prefix)
{
    return InstallRoot::check(prefix, QDir(prefix).filePath(QStringLiteral("bin/quillmoor")), kLayout, writable);
}

int stage(const QString &prefix)
{
    if (!QDir::isAbsolutePath(prefix)) {
        std::fprintf(stderr, "quillmoor-install-prefix: the prefix must be an absolute path: %s\n", qPrintable(prefix));
        return 1;
    }
    if (!QDir().mkpath(prefix)) {
        std::fprintf(stderr, "quillmoor-install-prefix: cannot make %s\n", qPrintable(prefix));
        return 1;
    }
    const QDir dir(prefix);
    const bool empty = dir.isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (!empty) {
        const InstallRoot::Installability ours = check(prefix);
        if (!ours.installable) {
            std::fprintf(stderr,
                         "quillmoor-install-prefix: %s is not an installation of Quillmoor of this user's own "
                         "(%s); nothing was changed\n",
                         qPrintable(prefix), qPrintable(ours.reason));
            return 1;
        }
    }
    const QString canonical = QFileInfo(prefix).canonicalFilePath();
    InstallRoot::removeLeftovers(canonical);
    std::printf("%s\n", qPrintable(InstallRoot::createStagingFolder(canonical)));
    return 0;
}

int swap(const QString &tree, const QString &prefix)
{
    const QString canonical = QFileInfo(prefix).canonicalFilePath();
    if (canonical.isEmpty() || !QFileInfo(QDir(tree).filePath(kLayout)).isFile()) {
        std::fprintf(stderr, "quillmoor-install-prefix: %s is no installed tree, or %s is missing\n", qPrintable(tree),
                     qPrintable(prefix));
        return 1;
    }
    InstallRoot::swap(tree, canonical);
    const InstallRoot::Installability installed = check(canonical);
    if (installed.installable)
        std::printf("Installed into %s; this installation updates itself.\n", qPrintable(canonical));
    else
        std::printf("Installed into %s; it does not update itself: %s.\n", qPrintable(canonical),
                    qPrintable(installed.reason));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    try {
        if (arguments.size() == 2 && arguments.at(0) == QLatin1String("stage"))
            return stage(arguments.at(1));
        if (arguments.size() == 3 && arguments.at(0) == QLatin1String("swap"))
            return swap(arguments.at(1), arguments.at(2));
    } catch (const UpdateError &error) {
        std::fprintf(stderr, "quillmoor-install-prefix: %s\n", qPrintable(error.errorDescription()));
        return 1;
    }
    return usage();
}
