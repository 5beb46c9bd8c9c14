#include "StandInUpdateFeed.h"
#include "TestSupport.h"
#include "update/ArchiveStaging.h"
#include "update/UpdateError.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using Entry = StandInUpdateFeed::Entry;
using ArchiveStaging::StagedEntry;

namespace {

// An archive written to a file and mapped, as the updater holds a download.
struct Download
{
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<ArchiveStaging::MappedArchive> archive;

    explicit Download(const QByteArray &bytes) : path(dir.filePath(QStringLiteral("download.zip")))
    {
        TestSupport::writeFile(path, bytes);
        archive = std::make_unique<ArchiveStaging::MappedArchive>(path);
    }
};

// A staging folder inside a scratch folder, so that anything written beside
// or above it shows.
struct Stage
{
    QTemporaryDir scratch;
    QString tree;

    Stage() : tree(scratch.filePath(QStringLiteral("outer/stage")))
    {
        QDir().mkpath(tree);
    }

    // Everything in the scratch folder that is not the stage itself.
    QStringList strays() const
    {
        QStringList found;
        const auto entries = ArchiveStaging::scan(scratch.path());
        for (const auto &[path, entry] : entries) {
            if (path != QLatin1String("outer") && path != QLatin1String("outer/stage")
                && !path.startsWith(QLatin1String("outer/stage/")))
                found << path;
        }
        return found;
    }
};

unsigned modeOf(const QString &path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0xffff;
    return st.st_mode & 07777;
}

int refusalCode(const QList<Entry> &entries, qint64 limit = qint64(1) << 30)
{
    Download download(StandInUpdateFeed::buildArchive(entries));
    Stage stage;
    try {
        ArchiveStaging::extract(*download.archive, stage.tree, limit);
    } catch (const UpdateError &error) {
        if (!stage.strays().isEmpty())
            qWarning() << "written outside the stage:" << stage.strays();
        return stage.strays().isEmpty() ? error.code() : -1;
    }
    return 0;
}

QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

} // namespace

class TestArchiveStaging : public QObject
{
    Q_OBJECT

private slots:
    // A release tree comes out as it went in: folders made on the way, modes
    // cut to the rwx bits, inward links kept, a read-only folder filled.
    void extractsAReleaseTree()
    {
        const QByteArray program = "#!/bin/sh\necho new\n";
        const QByteArray payload = randomBytes(200'000);
        Download download(StandInUpdateFeed::buildArchive({
            Entry::file(QStringLiteral("bin/quillmoor"), program, 0755),
            Entry::file(QStringLiteral("bin/setuid-helper"), "x", 04755),
            Entry::symlink(QStringLiteral("bin/quillmoor-latest"), "quillmoor"),
            Entry::directory(QStringLiteral("share/quillmoor/"), 0755),
            Entry::file(QStringLiteral("share/quillmoor/payload.bin"), payload, 0600),
            Entry::symlink(QStringLiteral("share/quillmoor/program"), "../../bin/./quillmoor"),
            Entry::directory(QStringLiteral("share/readonly"), 0555),
            Entry::file(QStringLiteral("share/readonly/notes.txt"), "kept\n", 0444),
        }));
        Stage stage;
        const auto manifest = ArchiveStaging::extract(*download.archive, stage.tree, qint64(1) << 30);

        QCOMPARE(TestSupport::readFile(stage.tree + QStringLiteral("/bin/quillmoor")), program);
        QCOMPARE(TestSupport::readFile(stage.tree + QStringLiteral("/share/quillmoor/payload.bin")), payload);
        QCOMPARE(TestSupport::readFile(stage.tree + QStringLiteral("/share/quillmoor/program")), program);
        QCOMPARE(TestSupport::readFile(stage.tree + QStringLiteral("/share/readonly/notes.txt")), QByteArray("kept\n"));
        QCOMPARE(modeOf(stage.tree + QStringLiteral("/bin/quillmoor")), 0755u);
        QCOMPARE(modeOf(stage.tree + QStringLiteral("/bin/setuid-helper")), 0755u);
        QCOMPARE(modeOf(stage.tree + QStringLiteral("/share/quillmoor/payload.bin")), 0600u);
        QCOMPARE(modeOf(stage.tree + QStringLiteral("/share/readonly")), 0555u);
        QCOMPARE(modeOf(stage.tree + QStringLiteral("/bin")), 0755u);
        QCOMPARE(QFile::symLinkTarget(stage.tree + QStringLiteral("/bin/quillmoor-latest")),
                 stage.tree + QStringLiteral("/bin/quillmoor"));

        // What was recorded is what is there, and tells every entry.
        QVERIFY(ArchiveStaging::scan(stage.tree) == manifest);
        QCOMPARE(int(manifest.size()), 10);
        QCOMPARE(manifest.at(QStringLiteral("bin/quillmoor-latest")).kind, StagedEntry::Kind::symlink);
        QVERIFY(stage.strays().isEmpty());

        QVERIFY(ArchiveStaging::removeTree(stage.tree));
        QVERIFY(!QFileInfo::exists(stage.tree));
    }

    void refusesUnsafeEntries_data()
    {
        QTest::addColumn<QList<Entry>>("entries");
        const Entry ok = Entry::file(QStringLiteral("bin/quillmoor"), "program", 0755);
        QTest::newRow("dot-dot at the start") << QList<Entry>{ok, Entry::file(QStringLiteral("../escaped"), "x")};
        QTest::newRow("dot-dot inside") << QList<Entry>{Entry::file(QStringLiteral("bin/../../escaped"), "x"), ok};
        QTest::newRow("absolute name") << QList<Entry>{ok, Entry::file(QDir::tempPath() + QStringLiteral("/qm-abs-entry"), "x")};
        QTest::newRow("empty part") << QList<Entry>{Entry::file(QStringLiteral("bin//quillmoor"), "x")};
        QTest::newRow("link to an absolute path") << QList<Entry>{ok, Entry::symlink(QStringLiteral("bin/etc"), "/etc")};
        QTest::newRow("link climbing out")
            << QList<Entry>{ok, Entry::symlink(QStringLiteral("bin/outside"), "../../outside")};
        QTest::newRow("link at the top climbing") << QList<Entry>{Entry::symlink(QStringLiteral("up"), "..")};
        // "up" is the folder above; "up/../.." climbs two levels from there.
        QTest::newRow("link climbing after descending")
            << QList<Entry>{Entry::symlink(QStringLiteral("a/b/up"), ".."),
                            Entry::symlink(QStringLiteral("a/b/escape"), "up/../..")};
        QTest::newRow("entry reached through a link")
            << QList<Entry>{Entry::directory(QStringLiteral("real/")), Entry::symlink(QStringLiteral("alias"), "real"),
                            Entry::file(QStringLiteral("alias/planted"), "x")};
        QTest::newRow("file under a file")
            << QList<Entry>{Entry::file(QStringLiteral("bin"), "x"), Entry::file(QStringLiteral("bin/quillmoor"), "y")};
        QTest::newRow("folder given again as a file")
            << QList<Entry>{Entry::directory(QStringLiteral("bin/")), Entry::file(QStringLiteral("bin"), "x")};
        QTest::newRow("character device")
            << QList<Entry>{ok, Entry::special(Entry::Kind::characterDevice, QStringLiteral("dev/tty0"))};
        QTest::newRow("fifo") << QList<Entry>{ok, Entry::special(Entry::Kind::fifo, QStringLiteral("pipe"))};
        QTest::newRow("socket") << QList<Entry>{ok, Entry::special(Entry::Kind::socket, QStringLiteral("socket"))};
    }
    void refusesUnsafeEntries()
    {
        QFETCH(QList<Entry>, entries);
        QCOMPARE(refusalCode(entries), int(UpdateError::unsafeArchive));
        QVERIFY(!QFileInfo::exists(QDir::tempPath() + QStringLiteral("/qm-abs-entry")));
    }

    void refusesATreeAboveItsSizeLimit()
    {
        const QList<Entry> entries{Entry::file(QStringLiteral("a"), QByteArray(60'000, 'a')),
                                   Entry::file(QStringLiteral("b"), QByteArray(60'000, 'b'))};
        QCOMPARE(refusalCode(entries, 100'000), int(UpdateError::unsafeArchive));
        QCOMPARE(refusalCode(entries, 120'000), 0);
    }

    void aDamagedArchiveIsNotExtracted()
    {
        QByteArray bytes = StandInUpdateFeed::buildArchive({Entry::file(QStringLiteral("bin/quillmoor"), randomBytes(50'000))});
        // Flip bytes in the middle of the compressed data: the checksum no longer matches.
        for (int i = 0; i < 64; ++i)
            bytes[200 + i] = char(bytes[200 + i] ^ 0x55);
        Download download(bytes);
        Stage stage;
        try {
            ArchiveStaging::extract(*download.archive, stage.tree, qint64(1) << 30);
            QFAIL("a damaged archive was extracted");
        } catch (const UpdateError &error) {
            QCOMPARE(error.code(), int(UpdateError::extractionFailed));
        }
        Download notZip(randomBytes(4096));
        try {
            ArchiveStaging::extract(*notZip.archive, stage.tree, qint64(1) << 30);
            QFAIL("random bytes were extracted");
        } catch (const UpdateError &error) {
            QCOMPARE(error.code(), int(UpdateError::extractionFailed));
        }
    }

    void checksTheSignatureOfTheWholeArchive()
    {
        StandInUpdateFeed feed;
        StandInUpdateFeed other;
        const QByteArray bytes = StandInUpdateFeed::buildArchive({Entry::file(QStringLiteral("bin/quillmoor"), "program")});
        Download download(bytes);
        ArchiveStaging::verifySignature(*download.archive, feed.sign(bytes), feed.publicKey());

        QByteArray changed = bytes;
        changed[changed.size() / 2] = char(changed[changed.size() / 2] ^ 1);
        Download tampered(changed);
        Download longer(bytes + "x");
        const struct
        {
            const char *what;
            const ArchiveStaging::MappedArchive &archive;
            QByteArray signature;
            QByteArray key;
        } cases[] = {
            {"one bit changed", *tampered.archive, feed.sign(bytes), feed.publicKey()},
            {"a byte appended", *longer.archive, feed.sign(bytes), feed.publicKey()},
            {"another key", *download.archive, other.sign(bytes), feed.publicKey()},
            {"signature of other bytes", *download.archive, feed.sign(bytes + "x"), feed.publicKey()},
        };
        for (const auto &c : cases) {
            try {
                ArchiveStaging::verifySignature(c.archive, c.signature, c.key);
                QFAIL(c.what);
            } catch (const UpdateError &error) {
                QVERIFY2(error.code() == UpdateError::signatureInvalid, c.what);
            }
        }
    }

    // A scan tells apart every change that could slip in between extraction
    // and the swap.
    void aScanSeesEveryChange_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("bytes") << "bytes";
        QTest::newRow("mode") << "mode";
        QTest::newRow("setuid") << "setuid";
        QTest::newRow("added file") << "add";
        QTest::newRow("removed file") << "remove";
        QTest::newRow("file made a link") << "link";
        QTest::newRow("link retargeted") << "retarget";
    }
    void aScanSeesEveryChange()
    {
        QFETCH(QString, change);
        Download download(StandInUpdateFeed::buildArchive({
            Entry::file(QStringLiteral("bin/quillmoor"), "program", 0755),
            Entry::symlink(QStringLiteral("bin/latest"), "quillmoor"),
        }));
        Stage stage;
        const auto manifest = ArchiveStaging::extract(*download.archive, stage.tree, qint64(1) << 30);
        const QString program = stage.tree + QStringLiteral("/bin/quillmoor");
        const QString link = stage.tree + QStringLiteral("/bin/latest");
        if (change == QLatin1String("bytes"))
            TestSupport::writeFile(program, "programme");
        else if (change == QLatin1String("mode"))
            QVERIFY(::chmod(QFile::encodeName(program).constData(), 0777) == 0);
        else if (change == QLatin1String("setuid"))
            QVERIFY(::chmod(QFile::encodeName(program).constData(), 04755) == 0);
        else if (change == QLatin1String("add"))
            TestSupport::writeFile(stage.tree + QStringLiteral("/bin/extra"), "x");
        else if (change == QLatin1String("remove"))
            QVERIFY(QFile::remove(program));
        else if (change == QLatin1String("link"))
            QVERIFY(QFile::remove(program) && QFile::link(QStringLiteral("/bin/sh"), program));
        else if (change == QLatin1String("retarget"))
            QVERIFY(QFile::remove(link) && QFile::link(QStringLiteral("/bin/sh"), link));
        QVERIFY(!(ArchiveStaging::scan(stage.tree) == manifest));
    }
};

QTEST_GUILESS_MAIN(TestArchiveStaging)
#include "test_archivestaging.moc"
