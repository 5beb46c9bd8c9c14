// A copy killed before it finished leaves its hidden temporary file in the
// sorted folder; the next batch start removes such files from the folders it
// writes to, and nothing else. The copy is killed for real (SIGKILL) in a
// helper process, and the next batch starts in another, as after a restart.
#include "CategorizationTestSupport.h"

#include "categorization/CategorizationApply.h"
#include "categorization/SortedFileManager.h"
#include "foundation/Bookmark.h"
#include "foundation/FileIOActor.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using CategorizationTest::treeOf;
using TestSupport::await;
using TestSupport::readFile;
using TestSupport::writeFile;

namespace {

QUrl fileUrl(const QString &path)
{
    return QUrl::fromLocalFile(path);
}

// Helper: copies `source` into the folder `folder` below `root`, as a batch does.
int runCopy(const QString &source, const QString &root, const QString &folder)
{
    SortedFileManager manager;
    await(manager.copyFile(fileUrl(source), Bookmark::create(fileUrl(root)), {folder}, QStringLiteral("big"),
                           QStringLiteral("mov")));
    return 0;
}

// Helper: starts a batch of one clip into `folder` below `root`.
int runBatch(const QString &clip, const QString &root, const QString &folder)
{
    SortedFileManager manager;
    CategorizationOperation op;
    op.sourceURL = fileUrl(clip);
    op.relativePath = {folder};
    op.fileName = QStringLiteral("small");
    op.ext = QStringLiteral("mov");
    const ApplyCategorizationResult result =
        await(applyCategorizationOperations({op}, Bookmark::create(fileUrl(root)), &manager));
    return result.succeeded == 1 && result.errorCount == 0 ? 0 : 4;
}

// The name of a temporary file of a copy, as made in `folder`, once one appears.
QString waitForPartialIn(int inotify, const QString &folder, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
            if (FileOps::isPartialFileName(name))
                return name;
        }
        pollfd p{inotify, POLLIN, 0};
        if (::poll(&p, 1, 20) > 0) {
            char buffer[4096];
            [[maybe_unused]] const ssize_t n = ::read(inotify, buffer, sizeof buffer);
        }
    }
    return QString();
}

} // namespace

class TestInterruptedCopies : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir{CategorizationTest::scratchParent() + QStringLiteral("/interrupted-XXXXXX")};

    QString path(const QString &name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void nextBatchRemovesWhatAKilledCopyLeft()
    {
        const QString root = path(QStringLiteral("kill/sorted"));
        const QString target = root + QStringLiteral("/Trips");
        QVERIFY(QDir().mkpath(target));
        // A large source (sparse on disk, written in full by the copy), so the
        // copy is still under way when it is killed.
        const QString big = path(QStringLiteral("kill/big.mov"));
        {
            QFile file(big);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(qint64(512) * 1024 * 1024));
        }
        // What the next batch must leave alone: the user's files, names that
        // only look like ours, a temporary file of a folder the batch does not
        // write to, and one a level deeper.
        const QStringList untouched = {QStringLiteral("Trips/keep.mov"), QStringLiteral("Trips/.quillmoor-notes.txt"),
                                       QStringLiteral("Trips/clip.partial"), QStringLiteral("Trips/.quillmoor-ABCDEFG.partial"),
                                       QStringLiteral("Trips/Deeper/.quillmoor-abc123.partial"),
                                       QStringLiteral("Other/.quillmoor-abc123.partial")};
        for (const QString &name : untouched)
            writeFile(root + QLatin1Char('/') + name, "user data");

        const int inotify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        QVERIFY(inotify >= 0);
        const auto closeInotify = qScopeGuard([inotify] { ::close(inotify); });
        QVERIFY(::inotify_add_watch(inotify, QFile::encodeName(target).constData(), IN_CREATE) >= 0);

        QString partial;
        for (int attempt = 0; attempt < 3 && partial.isEmpty(); ++attempt) {
            QProcess copy;
            copy.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--copy"), big, root, QStringLiteral("Trips")});
            QVERIFY(copy.waitForStarted());
            partial = waitForPartialIn(inotify, target, 60000);
            ::kill(pid_t(copy.processId()), SIGKILL);
            QVERIFY(copy.waitForFinished(30000));
            QCOMPARE(copy.exitStatus(), QProcess::CrashExit);
            // Finished before the kill arrived: try again under another name.
            if (QFileInfo::exists(target + QStringLiteral("/big.mov"))) {
                QFile::remove(target + QStringLiteral("/big.mov"));
                partial.clear();
            }
        }
        QVERIFY2(!partial.isEmpty(), "no copy could be caught under way");
        QVERIFY(QFileInfo::exists(target + QLatin1Char('/') + partial));
        QVERIFY(QFileInfo(target + QLatin1Char('/') + partial).size() < QFileInfo(big).size());

        // The next run, started after the kill, begins a batch into that folder.
        QTest::qWait(50);
        const QString small = path(QStringLiteral("kill/small.mov"));
        writeFile(small, "a small clip");
        QProcess batch;
        batch.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--batch"), small, root, QStringLiteral("Trips")});
        QVERIFY(batch.waitForFinished(120000));
        QCOMPARE(batch.exitStatus(), QProcess::NormalExit);
        QCOMPARE(batch.exitCode(), 0);

        QStringList expected = untouched;
        expected << QStringLiteral("Other") << QStringLiteral("Trips") << QStringLiteral("Trips/Deeper")
                 << QStringLiteral("Trips/small.mov");
        expected.sort();
        QCOMPARE(treeOf(root), expected);
        for (const QString &name : untouched)
            QCOMPARE(readFile(root + QLatin1Char('/') + name), QByteArray("user data"));
    }

    // This run's own temporary files (a copy may be under way) are newer than
    // its start and stay; a folder behind a link is not entered.
    void temporaryFilesOfThisRunStay()
    {
        const QString root = path(QStringLiteral("own/sorted"));
        const QString outside = path(QStringLiteral("own/outside"));
        writeFile(root + QStringLiteral("/Trips/.quillmoor-Abc123.partial"), "in progress");
        writeFile(outside + QStringLiteral("/.quillmoor-Abc123.partial"), "not ours to judge");
        // As old as can be, but behind a link.
        const struct timespec old[2] = {{0, 0}, {0, 0}};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(outside + QStringLiteral("/.quillmoor-Abc123.partial")).constData(),
                             old, 0),
                 0);
        QCOMPARE(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(root + QStringLiteral("/Linked")).constData()), 0);

        SortedFileManager manager;
        await(manager.removeLeftoverTemporaryFiles(Bookmark::create(fileUrl(root)),
                                                   {{QStringLiteral("Trips")}, {QStringLiteral("Linked")}, {QStringLiteral("Missing")}}));
        QCOMPARE(readFile(root + QStringLiteral("/Trips/.quillmoor-Abc123.partial")), QByteArray("in progress"));
        QCOMPARE(readFile(outside + QStringLiteral("/.quillmoor-Abc123.partial")), QByteArray("not ours to judge"));
        QVERIFY(FileOps::processStartTime() <= QDateTime::currentDateTimeUtc());
        QVERIFY(FileOps::processStartTime() > QDateTime::currentDateTimeUtc().addSecs(-3600));
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args.at(1) == QLatin1String("--copy"))
        return runCopy(args.at(2), args.at(3), args.at(4));
    if (args.size() == 5 && args.at(1) == QLatin1String("--batch"))
        return runBatch(args.at(2), args.at(3), args.at(4));
    TestInterruptedCopies test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_interruptedcopies.moc"
