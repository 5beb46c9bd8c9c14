/*
 * Runs the file operations of the global FileIOActor, and some of FileOps directly, on real files
 * in a temporary folder, and checks contents, error codes, log lines and what is left in the
 * folders. To see the order of flushes and renames, it defines fdatasync, fsync, renameat and
 * renameat2 itself; they note their call in the shared state of Calls and then enter the kernel. A
 * test brackets an operation with Calls::start and Calls::stop and compares the list it gets back.
 * The same hook can create a rival file just before a rename, which makes an otherwise rare race
 * repeatable.
 */
#include "SmallFileSystem.h"
#include "TestSupport.h"

#include "foundation/Bookmark.h"
#include "foundation/FileIOActor.h"
#include "foundation/LogActor.h"
#include "foundation/URLUtil.h"

#include <QDir>
#include <QMutex>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// The flushes and renames the file operations ask of the kernel, in order:
// these definitions stand before the C library's, record the call and make
// the real system call.
namespace Calls {

// Guards the three variables of this namespace, since the calls noted may be made on another
// thread than the one that starts and stops the recording.
QMutex mutex;
bool recording = false;
QStringList seen;

// The kernel's link for a descriptor names the file as it is called at this moment. A file flushed
// before its rename therefore shows up under its temporary name.
QString pathOf(int fd)
{
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    char buffer[4096];
    const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer - 1);
    // readlink writes no terminating zero, so the length it returns bounds the name. On failure it
    // returns -1 and the call is noted with a question mark instead of a path.
    return n > 0 ? QFile::decodeName(QByteArray(buffer, int(n))) : QStringLiteral("?");
}

void note(const QString &what)
{
    // Calls made while no recording is on are dropped, so setting up files between two recordings
    // leaves no trace in the list.
    QMutexLocker locker(&mutex);
    if (recording)
        seen.append(what);
}

void start()
{
    QMutexLocker locker(&mutex);
    // The list of the recording before stays readable until here; clearing and switching on under
    // one lock keeps a concurrent call from landing in between.
    seen.clear();
    recording = true;
}

QStringList stop()
{
    QMutexLocker locker(&mutex);
    recording = false;
    // The returned copy is made before the locker lets go, so no other thread can append while it
    // is taken.
    return seen;
}

// Another writer that creates this name just before a rename to it.
QByteArray takenBeforeRename;

// The armed name is compared with the new path exactly as the caller passed it. It matches a
// rename given relative to a folder descriptor, such as "clip.txt", but not the same file given by
// its full path.
void takeIfArmed(int dirfd, const char *newpath)
{
    QByteArray name;
    {
        QMutexLocker locker(&mutex);
        if (takenBeforeRename.isEmpty() || takenBeforeRename != newpath)
            return;
        // Taking the name out disarms the trap, so a second rename to the same name finds no
        // rival. The lock ends with this block, before the file is made.
        name = std::exchange(takenBeforeRename, QByteArray());
    }
    // Created relative to the same folder descriptor as the rename, so it lands where the rename
    // is about to go. O_EXCL leaves a file that already has this name untouched.
    const int fd = ::openat(dirfd, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
        // The text has 14 bytes without its terminating zero; the tests compare the file with
        // exactly these bytes.
        [[maybe_unused]] const auto written = ::write(fd, "someone else's", 14);
        ::close(fd);
    }
}

} // namespace Calls

// Being defined in the program, this is found before the C library's function. It has to go
// through syscall, because calling fdatasync here would call itself again. syscall sets errno and
// returns -1 on failure, so callers see the usual result.
extern "C" int fdatasync(int fd)
{
    Calls::note(QStringLiteral("fdatasync ") + Calls::pathOf(fd));
    return int(::syscall(SYS_fdatasync, fd));
}

// Noted under its own word, so that a test can tell the flush of a folder's entry from the flush
// of a file's data.
extern "C" int fsync(int fd)
{
    Calls::note(QStringLiteral("fsync ") + Calls::pathOf(fd));
    return int(::syscall(SYS_fsync, fd));
}

// Without flags, renameat2 does what renameat does, so one system call serves both functions. The
// rival file is not created here, only on the way through renameat2.
extern "C" int renameat(int olddirfd, const char *oldpath, int newdirfd, const char *newpath)
{
    Calls::note(QStringLiteral("rename ") + QFile::decodeName(oldpath) + QStringLiteral(" -> ")
                + QFile::decodeName(newpath));
    return int(::syscall(SYS_renameat2, olddirfd, oldpath, newdirfd, newpath, 0));
}

extern "C" int renameat2(int olddirfd, const char *oldpath, int newdirfd, const char *newpath, unsigned int flags)
{
    // The rival has to exist before the real rename runs. A rename that must not replace then
    // fails with EEXIST, just as if another process had been quicker.
    Calls::takeIfArmed(newdirfd, newpath);
    // Noted before the outcome is known, so a rename that fails is in the list too; the staged
    // copy test counts on that.
    Calls::note(QStringLiteral("rename ") + QFile::decodeName(oldpath) + QStringLiteral(" -> ")
                + QFile::decodeName(newpath));
    return int(::syscall(SYS_renameat2, olddirfd, oldpath, newdirfd, newpath, flags));
}

using TestSupport::await;
using TestSupport::readFile;
using TestSupport::writeFile;

namespace {

QUrl fileUrl(const QString &path)
{
    return QUrl::fromLocalFile(path);
}

// Hidden entries are included because the temporaries' names begin with a dot; without them a
// leftover would go unnoticed. Sorting by name lets the result be compared with a written list.
QStringList entriesOf(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Returns a copy of the caught exception, so the caller can look at its code and text. An
// exception of another type passes through, and if none comes the whole test program aborts, as
// there is no E to return.
template<typename E, typename F>
E expectThrow(F &&f)
{
    try {
        f();
    } catch (const E &e) {
        return e;
    }
    qFatal("expected an exception");
}

} // namespace

class TestFileIOActor : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // One actor and one log serve the whole run, so tests that check log lines first take a mark
    // and look only at what came after it.
    FileIOActor &io = globalFileIO();

    // The folder lives as long as the test object, not just for one test, so the tests keep apart
    // by using subfolders of their own.
    QString path(const QString &name) const { return m_dir.filePath(name); }

private slots:
    // Qt Test calls this before each test function and again before each row of a data-driven one.
    void init() { URLUtil::resetForTesting(); }

    void queueLabelEndsWithFileio() { QVERIFY(io.queueLabel().endsWith(QLatin1String(".fileio"))); }

    void copiesWithContentAndTimeAndLogs()
    {
        const QString src = path(QStringLiteral("src/clip.mov"));
        // 3 MiB and 17 bytes is no multiple of a usual block size, so the copy also has to get a
        // short last piece right.
        writeFile(src, QByteArray(3 * 1024 * 1024 + 17, 'v'));
        // The two entries are the access and the modification time. The moment lies far in the
        // past, so a copy that merely got the current time would fail the comparison below.
        struct timespec times[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(src).constData(), times, 0), 0);
        QDir().mkpath(path(QStringLiteral("dst")));
        const int mark = TestSupport::sharedLogCount();

        await(io.copyFile(fileUrl(src), fileUrl(path(QStringLiteral("dst/renamed.mov")))));

        QCOMPARE(readFile(path(QStringLiteral("dst/renamed.mov"))), readFile(src));
        QCOMPARE(QFileInfo(path(QStringLiteral("dst/renamed.mov"))).lastModified().toSecsSinceEpoch(), 1'600'000'000);
        // The listing shows hidden files as well, so this also proves that no temporary stayed
        // behind.
        QCOMPARE(entriesOf(path(QStringLiteral("dst"))), QStringList{QStringLiteral("renamed.mov")});
        const QStringList lines = TestSupport::sharedLogMessagesSince(mark);
        QCOMPARE(lines.first(), QStringLiteral("Copying: clip.mov to renamed.mov"));
        QVERIFY(lines.contains(QStringLiteral("Copy completed successfully")));
        // Access to the source was granted and released again.
        QCOMPARE(URLUtil::securityScopeRefCount(fileUrl(src)), 0);
        QVERIFY(lines.contains(QStringLiteral("SecurityScope STOP - RELEASED, url=clip.mov, refCount: 1 \u2192 0 "
                                              "(removed), Native stop called, path=")
                               + fileUrl(src).toString(QUrl::FullyEncoded)));
    }

    void copyNeverOverwrites()
    {
        const QString src = path(QStringLiteral("a/new.mov"));
        const QString dst = path(QStringLiteral("b/existing.mov"));
        writeFile(src, "new content");
        writeFile(dst, "precious original");
        const int mark = TestSupport::sharedLogCount();

        // The failure happens inside the actor's task and reaches the test through await as the
        // exception it was thrown as.
        const auto error = expectThrow<PlatformError>([&] { await(io.copyFile(fileUrl(src), fileUrl(dst))); });
        QVERIFY(error.isPosix(EEXIST));
        QCOMPARE(readFile(dst), QByteArray("precious original"));
        // A refused copy must not leave its temporary next to the file it could not replace.
        QCOMPARE(entriesOf(path(QStringLiteral("b"))), QStringList{QStringLiteral("existing.mov")});
        QVERIFY(TestSupport::sharedLogMessagesSince(mark).contains(QStringLiteral("Copy failed, ")
                                                                   + error.errorDescription()));
        QCOMPARE(URLUtil::securityScopeRefCount(fileUrl(src)), 0);
    }

    void noReplaceRenameLosesTheRaceSafely()
    {
        // The destination appears while the copy is under way: the final rename
        // must fail and leave both the newcomer and no temporary file behind.
        const QString src = path(QStringLiteral("race/src.bin"));
        const QString dst = path(QStringLiteral("race/out/dst.bin"));
        // 64 MiB keep the copy busy long enough for the other thread to create the destination
        // meanwhile.
        writeFile(src, QByteArray(64 * 1024 * 1024, 'r'));
        QDir().mkpath(path(QStringLiteral("race/out")));
        std::atomic<bool> stop{false};
        std::thread racer([&] {
            while (!stop) {
                // O_EXCL lets this succeed only while the name is free. After one success the
                // thread is done, so it never writes to a file the copy has put there.
                int fd = ::open(QFile::encodeName(dst).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                if (fd >= 0) {
                    [[maybe_unused]] auto w = ::write(fd, "winner", 6);
                    ::close(fd);
                    return;
                }
            }
        });
        // Either side may win. If the copy does, nothing is thrown; if the racer does, the error
        // must be EEXIST. In both cases exactly one entry, dst.bin, may remain.
        try {
            FileOps::copyFileNoReplace(src, dst);
        } catch (const PlatformError &e) {
            QVERIFY(e.isPosix(EEXIST));
        }
        // Needed before the join: when the copy won, the racer's open keeps failing and its loop
        // would otherwise never end.
        stop = true;
        racer.join();
        const QStringList left = entriesOf(path(QStringLiteral("race/out")));
        QCOMPARE(left, QStringList{QStringLiteral("dst.bin")});
    }

    void copyFailureEndsGrantedAccessOnly()
    {
        int stops = 0;
        // The first hook answers whether access was granted, the second is called when it ends.
        // Here access is refused: the copy still goes ahead, and there is nothing to end.
        URLUtil::setAccessHooks({[](const QUrl &) { return false; }, [&](const QUrl &) { ++stops; }});
        const QString src = path(QStringLiteral("c/src.mov"));
        writeFile(src, "x");
        await(io.copyFile(fileUrl(src), fileUrl(path(QStringLiteral("c/copy.mov")))));
        QCOMPARE(stops, 0);
        QCOMPARE(readFile(path(QStringLiteral("c/copy.mov"))), QByteArray("x"));

        URLUtil::setAccessHooks({[](const QUrl &) { return true; }, [&](const QUrl &) { ++stops; }});
        // The source does not exist, so the copy fails after access was granted. The count goes
        // from 0 to 1: access is given back on the error path too, and just once.
        expectThrow<PlatformError>([&] {
            await(
                io.copyFile(fileUrl(path(QStringLiteral("c/missing.mov"))), fileUrl(path(QStringLiteral("c/x.mov")))));
        });
        QCOMPARE(stops, 1);
    }

    void copiesToANameOfTheLongestLegalLength()
    {
        const QString src = path(QStringLiteral("long/src.mov"));
        writeFile(src, "long");
        // 251 letters and the 4 bytes of ".mov" make 255, the limit for one name on common Linux
        // file systems. A temporary named by adding something to the final name would be too long
        // here.
        const QString name = QString(251, QLatin1Char('n')) + QStringLiteral(".mov"); // 255 bytes
        await(io.copyFile(fileUrl(src), fileUrl(path(QStringLiteral("long/") + name))));
        QCOMPARE(readFile(path(QStringLiteral("long/") + name)), QByteArray("long"));
        QCOMPARE(entriesOf(path(QStringLiteral("long"))), (QStringList{name, QStringLiteral("src.mov")}));
    }

    void backToBackCopiesEachGetTheirResult()
    {
        writeFile(path(QStringLiteral("q/one")), "1");
        writeFile(path(QStringLiteral("q/two")), "2");
        // Both tasks are started before either is awaited, and both want the same destination. The
        // first must succeed and the second must get its own error, not the first one's result.
        auto a = io.copyFile(fileUrl(path(QStringLiteral("q/one"))), fileUrl(path(QStringLiteral("q/one.copy"))));
        auto b = io.copyFile(fileUrl(path(QStringLiteral("q/one"))), fileUrl(path(QStringLiteral("q/one.copy"))));
        await(std::move(a));
        expectThrow<PlatformError>([&] { await(std::move(b)); });
        QCOMPARE(readFile(path(QStringLiteral("q/one.copy"))), QByteArray("1"));
    }

    void exclusiveCreation()
    {
        const QString existing = path(QStringLiteral("x/existing.txt"));
        writeFile(existing, "keep me");
        const int mark = TestSupport::sharedLogCount();
        // The existing file is neither opened nor emptied. The error's text is compared in full,
        // with the path and the system's wording.
        const auto error = expectThrow<FileIOError>([&] { await(io.createFileWithPOSIX(existing, 0644)); });
        QCOMPARE(error.errorDescription(),
                 QStringLiteral("File operation failed: Failed to create file '") + existing
                     + QStringLiteral("': File exists"));
        QCOMPARE(readFile(existing), QByteArray("keep me"));
        QVERIFY(TestSupport::sharedLogMessagesSince(mark).contains(QStringLiteral("POSIX file creation failed, ")
                                                                   + error.errorDescription()));

        // The umask is set for this one call so that the mode checked below does not depend on the
        // environment: 0644 under 022 stays 0644, while a umask of 077 would give 0600.
        const mode_t oldMask = ::umask(022);
        const QString fresh = path(QStringLiteral("x/fresh.txt"));
        const int fd = await(io.createFileWithPOSIX(fresh, 0644));
        ::umask(oldMask);
        QVERIFY(fd >= 0);
        // The descriptor belongs to the caller once createFileWithPOSIX has returned it, so it has
        // to be handed back for closing.
        await(io.closePOSIXFile(fd));
        QCOMPARE(QFileInfo(fresh).size(), 0);
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(fresh).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0644u);
        await(io.closePOSIXFile(9999)); // invalid: returns normally
        const QStringList lines = TestSupport::sharedLogMessagesSince(mark);
        QVERIFY(lines.contains(QStringLiteral("File created with descriptor: ") + QString::number(fd)));
        QVERIFY(
            lines.contains(QStringLiteral("FileIO.closePOSIXFile() - closing file descriptor, fileDescriptor=9999")));
    }

    void directoriesAttributesAndText()
    {
        const QString deep = path(QStringLiteral("d/one/two"));
        // With true the missing parents are created as well, here d and d/one. The call with false
        // further down fails because its parent d/none is missing.
        await(io.createDirectory(fileUrl(deep), true));
        QVERIFY(await(io.directoryExists(fileUrl(deep))));
        await(io.createDirectory(fileUrl(deep), true)); // existing folder: fine
        expectThrow<PlatformError>(
            [&] { await(io.createDirectory(fileUrl(path(QStringLiteral("d/none/x"))), false)); });

        const QString text = path(QStringLiteral("d/one/two/note.txt"));
        const int mark = TestSupport::sharedLogCount();
        // Five characters, but each takes two bytes in UTF-8. The log line therefore says 5
        // characters, while the size read back below is 10 bytes.
        await(io.writeTextFile(QStringLiteral("äöüßé"), fileUrl(text)));
        QCOMPARE(readFile(text), QStringLiteral("äöüßé").toUtf8());
        QVERIFY(TestSupport::sharedLogMessagesSince(mark).contains(
            QStringLiteral("FileIO.writeTextFile() - Writing text file: note.txt (5 characters)")));
        QVERIFY(!await(io.directoryExists(fileUrl(text))));
        // The parent in this path is the text file just written, so even creating the missing
        // parents cannot succeed.
        expectThrow<PlatformError>([&] { await(io.createDirectory(fileUrl(text + QStringLiteral("/sub")), true)); });

        const FileAttributes attrs = await(io.fileAttributes(fileUrl(text)));
        QCOMPARE(attrs.size, 10);
        QVERIFY(!attrs.isDirectory);
        QVERIFY(attrs.modificationDate.isValid());
        expectThrow<PlatformError>([&] { await(io.fileAttributes(fileUrl(path(QStringLiteral("nope"))))); });
        QCOMPARE(entriesOf(path(QStringLiteral("d/one/two"))), QStringList{QStringLiteral("note.txt")});
    }

    // The data reaches the disk before the name does, and the folder's new
    // entry right after: a power cut never leaves an empty file under the
    // name of a reported copy or transcript.
    void copiesAndTextsAreFlushedBeforeTheirRename()
    {
        const QString folder = path(QStringLiteral("flush"));
        const QString src = folder + QStringLiteral("/in/clip.mov");
        writeFile(src, QByteArray(100 * 1024, 'f'));
        QDir().mkpath(folder + QStringLiteral("/out"));
        // The noted flushes carry paths resolved by the kernel. If the temporary folder is reached
        // through a symbolic link, only the canonical path matches them.
        const QString out = QDir(folder + QStringLiteral("/out")).canonicalPath();

        // The flushes name their files; the rename's names are relative to the folder.
        const auto ofThisFolder = [&](const QStringList &calls) {
            QStringList relevant;
            for (const QString &call : calls) {
                // Flushes are kept by their path. A rename line holds no folder, so it is kept
                // whatever its names are.
                if (call.contains(out) || call.startsWith(QStringLiteral("rename ")))
                    relevant.append(call);
            }
            return relevant;
        };

        Calls::start();
        await(io.copyFile(fileUrl(src), fileUrl(out + QStringLiteral("/copy.mov"))));
        const QStringList copyCalls = ofThisFolder(Calls::stop());
        QCOMPARE(readFile(out + QStringLiteral("/copy.mov")), readFile(src));

        Calls::start();
        await(io.writeTextFile(QStringLiteral("words"), fileUrl(out + QStringLiteral("/notes.txt"))));
        const QStringList textCalls = ofThisFolder(Calls::stop());

        for (const auto &[calls, finalName] :
             {std::pair{copyCalls, QStringLiteral("copy.mov")}, std::pair{textCalls, QStringLiteral("notes.txt")}}) {
            // The three expected calls are the flush of the temporary, its rename and the flush of
            // the folder. A further flush or rename, or a missing one, fails here.
            QCOMPARE(calls.size(), 3);
            QVERIFY2(calls[0].startsWith(QStringLiteral("fdatasync ") + out + QStringLiteral("/.quillmoor-")),
                     qPrintable(calls.join(QLatin1Char('\n'))));
            // The temporary's name is what follows the last slash in the flush line. Finding it
            // again in the rename proves that the file flushed is the one that got the name.
            const QString temporary = calls[0].mid(calls[0].lastIndexOf(QLatin1Char('/')) + 1);
            QCOMPARE(calls[1], QStringLiteral("rename ") + temporary + QStringLiteral(" -> ") + finalName);
            QCOMPARE(calls[2], QStringLiteral("fsync ") + out);
        }
        QCOMPARE(readFile(out + QStringLiteral("/notes.txt")), QByteArray("words"));
    }

    // A copy in steps, as a batch makes them: the bytes of two copies go to
    // temporaries first, each takes its name only after its own flush, in
    // the order the names are given; a taken name leaves the staged bytes
    // for another name, and staged bytes that take no name go.
    void stagedCopiesTakeTheirNamesAfterTheirFlush()
    {
        const QString folder = path(QStringLiteral("staged"));
        const QString srcA = folder + QStringLiteral("/in/a.mov");
        const QString srcB = folder + QStringLiteral("/in/b.mov");
        writeFile(srcA, QByteArray(9 * 1024 * 1024 + 5, 'a'));
        writeFile(srcB, QByteArray(300 * 1024, 'b'));
        QDir().mkpath(folder + QStringLiteral("/out"));
        const QString out = QDir(folder + QStringLiteral("/out")).canonicalPath();
        // The second part stays empty, and the names given later land directly in the out folder.
        const FolderBelow below{out, {}};
        writeFile(out + QStringLiteral("/taken.mov"), "older");
        const auto partials = [&] {
            QStringList found;
            for (const QString &name : entriesOf(out))
                if (FileOps::isPartialFileName(name))
                    found << name;
            return found;
        };

        Calls::start();
        std::shared_ptr<StagedCopy> a = await(io.stageCopyBelow(fileUrl(srcA), below));
        std::shared_ptr<StagedCopy> b = await(io.stageCopyBelow(fileUrl(srcB), below));
        QCOMPARE(partials().size(), 2);
        // Two temporaries and taken.mov; neither copy has a name of its own yet.
        QCOMPARE(entriesOf(out).size(), 3);

        // This attempt puts a rename of the first temporary to taken.mov into the list, although
        // it fails. The staged copy stays usable and is committed under a.mov next.
        const auto taken =
            expectThrow<PlatformError>([&] { await(io.commitStagedCopyBelow(a, below, QStringLiteral("taken.mov"))); });
        QVERIFY(taken.isPosix(EEXIST));
        QCOMPARE(readFile(out + QStringLiteral("/taken.mov")), QByteArray("older"));
        await(io.commitStagedCopyBelow(a, below, QStringLiteral("a.mov")));
        const CopyWithTextOutcome withText = await(io.commitStagedCopyWithTextBelow(
            b, below, QStringLiteral("b.mov"), QStringLiteral("b.txt"), QStringLiteral("words")));
        const QStringList calls = Calls::stop();

        QCOMPARE(withText.textName, QStringLiteral("b.txt"));
        QCOMPARE(readFile(out + QStringLiteral("/a.mov")), readFile(srcA));
        QCOMPARE(readFile(out + QStringLiteral("/b.mov")), readFile(srcB));
        QCOMPARE(readFile(out + QStringLiteral("/b.txt")), QByteArray("words"));
        QVERIFY(partials().isEmpty());

        // Each temporary is flushed before any rename of it; the names come
        // in the order they were given, each followed by the folder's flush.
        const auto indexOf = [&](const QString &prefix) {
            // Gives the first call that begins with the prefix, or -1 when there is none, which
            // the checks below rule out with their comparisons against 0.
            for (int i = 0; i < calls.size(); ++i)
                if (calls[i].startsWith(prefix))
                    return i;
            return -1;
        };
        // The temporary names are not known beforehand, so they are read from the successful
        // renames: in "rename .quillmoor-x -> a.mov" the second word is the temporary.
        const auto temporaryOf = [&](const QString &finalName) {
            for (const QString &call : calls)
                if (call.startsWith(QStringLiteral("rename .quillmoor-"))
                    && call.endsWith(QStringLiteral(" -> ") + finalName))
                    return call.section(QLatin1Char(' '), 1, 1);
            return QString();
        };
        const QString tempA = temporaryOf(QStringLiteral("a.mov"));
        const QString tempB = temporaryOf(QStringLiteral("b.mov"));
        QVERIFY2(!tempA.isEmpty() && !tempB.isEmpty(), qPrintable(calls.join(QLatin1Char('\n'))));
        const int flushA = indexOf(QStringLiteral("fdatasync ") + out + QLatin1Char('/') + tempA);
        const int flushB = indexOf(QStringLiteral("fdatasync ") + out + QLatin1Char('/') + tempB);
        // This prefix also matches the refused rename to taken.mov, which comes before the one to
        // a.mov. The flush must precede even that first attempt, not just the successful one.
        const int firstRenameA = indexOf(QStringLiteral("rename ") + tempA);
        const int renameA = indexOf(QStringLiteral("rename ") + tempA + QStringLiteral(" -> a.mov"));
        const int renameB = indexOf(QStringLiteral("rename ") + tempB + QStringLiteral(" -> b.mov"));
        QVERIFY2(flushA >= 0 && flushA < firstRenameA && firstRenameA < renameA,
                 qPrintable(calls.join(QLatin1Char('\n'))));
        QVERIFY2(flushB >= 0 && flushB < renameB && renameA < renameB, qPrintable(calls.join(QLatin1Char('\n'))));
        // The search starts at the rename of a.mov, so an earlier flush of the folder does not
        // count. If none follows, the result is -1 and the next check fails.
        const int folderFlushA = int(calls.indexOf(QStringLiteral("fsync ") + out, renameA));
        QVERIFY2(folderFlushA > renameA && folderFlushA < renameB, qPrintable(calls.join(QLatin1Char('\n'))));

        // Bytes that take no name go, let go of or discarded.
        std::shared_ptr<StagedCopy> dropped = await(io.stageCopyBelow(fileUrl(srcB), below));
        std::shared_ptr<StagedCopy> discarded = await(io.stageCopyBelow(fileUrl(srcB), below));
        QCOMPARE(partials().size(), 2);
        dropped.reset();
        await(io.discardStagedCopy(discarded));
        // The discard was awaited, but letting go of the pointer gives nothing to wait for, so the
        // check is repeated until that temporary has gone too.
        QTRY_VERIFY(partials().isEmpty());
        QCOMPARE(entriesOf(out),
                 (QStringList{QStringLiteral("a.mov"), QStringLiteral("b.mov"), QStringLiteral("b.txt"),
                              QStringLiteral("taken.mov")}));
    }

    // A copy and its transcript take their names together: when another
    // writer takes the transcript's name between the copy's rename and the
    // transcript's, the copy gives its name back and stays staged, and the
    // pair takes the next names; the other writer's file is never touched.
    void transcriptNameTakenDuringTheCommitFreesTheCopysName()
    {
        const QString folder = path(QStringLiteral("pair"));
        const QString src = folder + QStringLiteral("/in/clip.mov");
        writeFile(src, QByteArray(200 * 1024 + 7, 'p'));
        QDir().mkpath(folder + QStringLiteral("/out"));
        const QString out = QDir(folder + QStringLiteral("/out")).canonicalPath();
        const FolderBelow below{out, {}};

        std::shared_ptr<StagedCopy> staged = await(io.stageCopyBelow(fileUrl(src), below));
        {
            QMutexLocker locker(&Calls::mutex);
            // Armed for the transcript's name alone: the copy's rename to clip.mov goes through,
            // and the rival appears just before the rename to clip.txt.
            Calls::takenBeforeRename = "clip.txt";
        }
        const auto taken = expectThrow<PlatformError>([&] {
            await(io.commitStagedCopyWithTextBelow(staged, below, QStringLiteral("clip.mov"),
                                                   QStringLiteral("clip.txt"), QStringLiteral("words")));
        });
        QVERIFY(taken.isPosix(EEXIST));
        QVERIFY(Calls::takenBeforeRename.isEmpty()); // the other writer came in between
        // The copy had already been renamed when the transcript failed, so its absence shows that
        // the name was given back.
        QVERIFY(!QFileInfo::exists(out + QStringLiteral("/clip.mov")));
        QCOMPARE(readFile(out + QStringLiteral("/clip.txt")), QByteArray("someone else's"));
        const QStringList left = entriesOf(out);
        // One entry is the rival's clip.txt, the other the staged copy. Nothing is left of the
        // transcript that could not be placed. The temporary's leading dot sorts it before
        // clip.txt.
        QCOMPARE(left.size(), 2);
        QVERIFY2(FileOps::isPartialFileName(left.first()), qPrintable(left.join(QLatin1Char(' '))));

        // The same staged copy is used again, so the bytes must have survived the failed commit;
        // the source is not staged a second time.
        const CopyWithTextOutcome outcome = await(io.commitStagedCopyWithTextBelow(
            staged, below, QStringLiteral("clip_1.mov"), QStringLiteral("clip_1.txt"), QStringLiteral("words")));
        QCOMPARE(outcome.textName, QStringLiteral("clip_1.txt"));
        QVERIFY(outcome.textFailure.isEmpty());
        // Letting go of a staged copy that has its name must not remove the file; the listing that
        // follows would miss clip_1.mov.
        staged.reset();
        QCOMPARE(entriesOf(out),
                 (QStringList{QStringLiteral("clip.txt"), QStringLiteral("clip_1.mov"), QStringLiteral("clip_1.txt")}));
        QCOMPARE(readFile(out + QStringLiteral("/clip_1.mov")), readFile(src));
        QCOMPARE(readFile(out + QStringLiteral("/clip_1.txt")), QByteArray("words"));
        QCOMPARE(readFile(out + QStringLiteral("/clip.txt")), QByteArray("someone else's"));
    }

    // The source is examined when it is opened: something else swapped in
    // under its name after the intake (a pipe, a link to a device) is refused
    // at once, never waited on or copied without end.
    // clang-format off
    void sourceThatIsNoLongerAFileIsRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("ending");
        QTest::newRow("a pipe") << QStringLiteral("fifo") << EINVAL << QStringLiteral(": the source is not a regular file");
        QTest::newRow("a link to /dev/zero") << QStringLiteral("zero") << ELOOP << QStringLiteral(": the source is a symbolic link");
        // The target is an ordinary file, yet the link is refused: what counts is the entry under
        // the source's own name, not what it leads to.
        QTest::newRow("a link to a clip") << QStringLiteral("link") << ELOOP << QStringLiteral(": the source is a symbolic link");
        // The system's own wording is asked for at run time, so the expectation does not depend on
        // one C library's text.
        QTest::newRow("a folder") << QStringLiteral("folder") << EISDIR << QString::fromLocal8Bit(std::strerror(EISDIR));
    }
    // clang-format on

    void sourceThatIsNoLongerAFileIsRefused()
    {
        QFETCH(QString, kind);
        QFETCH(int, code);
        QFETCH(QString, ending);
        // Should the copy follow the link to /dev/zero, it fills only this.
        SmallFileSystem fs(1024 * 1024);
        // Of the four rows, just the one with the endless source insists on the small file system.
        // The others use it when it is mounted and fall back to the temporary folder when not.
        if (kind == QLatin1String("zero"))
            QUILLMOOR_REQUIRE_SMALL_FS(fs);
        const QString base = fs.isMounted() ? fs.path() : path(QStringLiteral("swap-") + kind);
        const QString src = base + QStringLiteral("/in/clip.mov");
        writeFile(src, "a clip");
        writeFile(base + QStringLiteral("/in/other.mov"), "another clip");
        // The clip was written first, which also made the in folder. Its name has to be free again
        // before the pipe, link or folder can take it.
        QVERIFY(QFile::remove(src));
        const QByteArray name = QFile::encodeName(src);
        if (kind == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(name.constData(), 0644), 0);
        else if (kind == QLatin1String("zero"))
            QCOMPARE(::symlink("/dev/zero", name.constData()), 0);
        else if (kind == QLatin1String("link"))
            QCOMPARE(::symlink("other.mov", name.constData()), 0);
        else
            QVERIFY(QDir().mkpath(src));
        QDir().mkpath(base + QStringLiteral("/out"));
        // Should the copy wait on the pipe, a writer comes by and ends it.
        QTimer unblock;
        unblock.setSingleShot(true);
        QObject::connect(&unblock, &QTimer::timeout, [name] {
            // Opening a pipe to write without blocking fails when nobody has it open for reading.
            // The timer therefore does something only if the copy really hangs on the pipe.
            const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                [[maybe_unused]] const ssize_t w = ::write(fd, "pipe", 4);
                ::close(fd);
            }
        });
        if (kind == QLatin1String("fifo"))
            unblock.start(10000);

        const QString dst = base + QStringLiteral("/out/copy.mov");
        const auto error = expectThrow<PlatformError>([&] { await(io.copyFile(fileUrl(src), fileUrl(dst))); });
        QVERIFY2(error.isPosix(code), qPrintable(error.errorDescription()));
        QVERIFY2(error.errorDescription().endsWith(ending), qPrintable(error.errorDescription()));
        // For the pipe, a timer that is still active means the copy returned before the ten
        // seconds were over and without a writer's help. In the other rows it was never started.
        QVERIFY(unblock.isActive() || kind != QLatin1String("fifo"));
        // The refusal must leave nothing in the target folder, not even a hidden temporary.
        QCOMPARE(entriesOf(base + QStringLiteral("/out")), QStringList());
    }

    // A copy has the source's permission bits as any new file of the process
    // would: masked by its umask (a world-writable source gives no
    // world-writable copy).
    // clang-format off
    void copiesKeepTheModeMaskedByTheUmask_data()
    {
        QTest::addColumn<int>("umask");
        QTest::addColumn<int>("sourceMode");
        QTest::addColumn<int>("copyMode");
        // The mask's bits are removed from the source's: 0777 without 022 is 0755.
        QTest::newRow("0777 under 022") << 022 << 0777 << 0755;
        // 0666 without 077 is 0600: group and others lose their access.
        QTest::newRow("0666 under 077") << 077 << 0666 << 0600;
        // 0640 has none of the bits in 002, so the mode passes through unchanged.
        QTest::newRow("0640 under 002") << 002 << 0640 << 0640;
    }
    // clang-format on

    void copiesKeepTheModeMaskedByTheUmask()
    {
        QFETCH(int, umask);
        QFETCH(int, sourceMode);
        QFETCH(int, copyMode);
        // A folder for each row: a copy refuses a destination that exists, so the rows cannot
        // share copy.mov.
        const QString src = path(QStringLiteral("mode/%1/clip.mov").arg(QTest::currentDataTag()));
        writeFile(src, "clip");
        // chmod sets the bits exactly as given, whatever the umask is, so the source really has
        // the mode of its row.
        QCOMPARE(::chmod(QFile::encodeName(src).constData(), mode_t(sourceMode)), 0);
        const mode_t previous = ::umask(mode_t(umask));
        // The umask belongs to the whole process, and a failing QCOMPARE returns from the function
        // at once. The guard restores it on that way out too, before the next row runs.
        const auto restore = qScopeGuard([previous] { ::umask(previous); });

        const QString dst = path(QStringLiteral("mode/%1/copy.mov").arg(QTest::currentDataTag()));
        await(io.copyFile(fileUrl(src), fileUrl(dst)));
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(dst).constData(), &st), 0);
        // 07777 takes in the set-user-ID, set-group-ID and sticky bits, so a copy that wrongly
        // gained one of them fails as well.
        QCOMPARE(int(st.st_mode & 07777), copyMode);
    }

    void bookmarksResolveAndGoStale()
    {
        const QString folder = path(QStringLiteral("sorted"));
        QDir().mkpath(folder);
        // Made while the original folder is in place; the same bytes are resolved again after each
        // change below.
        const QByteArray data = Bookmark::create(fileUrl(folder));
        QCOMPARE(await(io.resolveBookmark(data)).toLocalFile(), folder);

        // Replaced by another folder of the same name: still resolves, but stale.
        // (The newcomer exists before the original goes, so it cannot reuse its inode.)
        QDir().mkpath(path(QStringLiteral("other")));
        QVERIFY(QDir(folder).removeRecursively());
        QVERIFY(QDir().rename(path(QStringLiteral("other")), folder));
        // Taken after the first resolution, so the line about staleness must come from the second.
        const int mark = TestSupport::sharedLogCount();
        QCOMPARE(await(io.resolveBookmark(data)).toLocalFile(), folder);
        const QStringList lines = TestSupport::sharedLogMessagesSince(mark);
        QVERIFY(lines.contains(QStringLiteral("Bookmark is stale")));
        QVERIFY(lines.contains(QStringLiteral("Bookmark resolved to: ") + folder));

        QVERIFY(QDir(folder).removeRecursively());
        // Once nothing has that name any more, a bookmark that was merely stale cannot be
        // resolved, and the error is ENOENT. Bytes that are no bookmark at all give EINVAL
        // instead.
        QVERIFY(expectThrow<PlatformError>([&] { await(io.resolveBookmark(data)); }).isPosix(ENOENT));
        QVERIFY(expectThrow<PlatformError>([&] { await(io.resolveBookmark("garbage")); }).isPosix(EINVAL));
    }
};

// Runs the tests under a QCoreApplication: timers and awaited tasks get their event loop, and no
// display is needed.
QTEST_GUILESS_MAIN(TestFileIOActor)
#include "test_fileioactor.moc"
