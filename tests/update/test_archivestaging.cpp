/*
 * Tests how a downloaded update archive is checked and unpacked into a staging folder. Archives
 * are built in memory, written to a scratch file, mapped, and extracted into a stage nested two
 * folders deep, so that writes outside it can be seen. Good archives are compared with the
 * manifest that extraction returns and with a fresh scan; bad ones must end in an UpdateError with
 * the expected code. Where a regular archive builder would not produce the needed contradiction, a
 * zip with false sizes is put together byte by byte.
 */
#include "StandInUpdateFeed.h"
#include "TestSupport.h"
#include "update/ArchiveStaging.h"
#include "update/UpdateError.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <sys/stat.h>
#include <unistd.h>

using Entry = StandInUpdateFeed::Entry;
using ArchiveStaging::StagedEntry;

namespace {

// An archive written to a file and mapped, as the updater holds a download.
struct Download
{
    // The order of the members matters: `path` is made from `dir`, and `archive` is destroyed
    // first, so the mapping is gone before the folder is removed.
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<ArchiveStaging::MappedArchive> archive;

    explicit Download(const QByteArray &bytes) : path(dir.filePath(QStringLiteral("download.zip")))
    {
        // Written before the archive object is made, since that maps the file as it finds it.
        TestSupport::writeFile(path, bytes);
        archive = std::make_unique<ArchiveStaging::MappedArchive>(path);
    }
};

// A staging folder inside a scratch folder, so that anything written beside
// or above it shows.
struct Stage
{
    // With the stage at outer/stage, an entry that climbs one level lands in outer and one that
    // climbs two lands in the scratch folder itself. strays() finds both.
    QTemporaryDir scratch;
    QString tree;

    Stage() : tree(scratch.filePath(QStringLiteral("outer/stage"))) { QDir().mkpath(tree); }

    // Everything in the scratch folder that is not the stage itself.
    QStringList strays() const
    {
        QStringList found;
        const auto entries = ArchiveStaging::scan(scratch.path());
        // The scan's paths are relative to the scratch folder. The prefix ends in a slash so that
        // a neighbour such as "outer/stage2" counts as a stray.
        for (const auto &[path, entry] : entries) {
            if (path != QLatin1String("outer") && path != QLatin1String("outer/stage")
                && !path.startsWith(QLatin1String("outer/stage/")))
                found << path;
        }
        return found;
    }
};

// Uses lstat(), so a link is not followed. A failed call gives 0xffff, which no real result can
// equal, as the mask leaves at most 0xfff; a missing file therefore fails the comparison.
unsigned modeOf(const QString &path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0xffff;
    // The mask keeps the set-id and sticky bits along with rwx, so a setuid bit that survived
    // extraction would show.
    return st.st_mode & 07777;
}

// Gives 0 if the archive was extracted, the error's code if it was refused, and -1 if it was
// refused but something had been written outside the stage. Exceptions other than UpdateError pass
// through. `stageEmpty` is written only on a refusal, so the caller must set it beforehand.
int refusalCodeOf(const QByteArray &zip, qint64 limit, qint64 maxEntries = ArchiveStaging::kMaxEntries,
                  bool *stageEmpty = nullptr)
{
    // Each call has a new stage, so leftovers of an earlier archive cannot affect the result.
    Download download(zip);
    Stage stage;
    try {
        ArchiveStaging::extract(*download.archive, stage.tree, limit, maxEntries);
    } catch (const UpdateError &error) {
        if (!stage.strays().isEmpty())
            qWarning() << "written outside the stage:" << stage.strays();
        // Hidden takes in names that start with a dot, System takes in sockets, fifos and links
        // that lead nowhere; without these flags such leftovers would go unnoticed.
        if (stageEmpty)
            *stageEmpty =
                QDir(stage.tree).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        return stage.strays().isEmpty() ? error.code() : -1;
    }
    return 0;
}

// The default limit of 1 GiB is far above the small archives used here, so a refusal has another
// cause unless the test passes a lower limit.
int refusalCode(const QList<Entry> &entries, qint64 limit = qint64(1) << 30,
                qint64 maxEntries = ArchiveStaging::kMaxEntries)
{
    return refusalCodeOf(StandInUpdateFeed::buildArchive(entries), limit, maxEntries);
}

// A zip written by hand, of stored entries whose central directory declares
// any size (zip64 where it does not fit 32 bits); each local header leaves its
// sizes to the data descriptor that follows the data, as the format allows.
struct ForgedEntry
{
    QByteArray name;
    QByteArray data;
    // Goes into the central directory alone. The data descriptor carries the real length, so the
    // two can contradict each other.
    quint64 declaredSize;
};

// The CRC-32 that zip uses, worked out bit by bit without a table. Empty input gives 0, as the
// start value is inverted again at the end.
quint32 crc32Of(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (char c : bytes) {
        crc ^= quint8(c);
        // `0u - (crc & 1u)` is all ones when the lowest bit is set and zero when it is not, so the
        // polynomial is applied only in the first case.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Writes the local headers with their data to `out` and gathers the directory records in
// `central`; the directory and the end record follow once the entries are done. The order and
// width of the fields are fixed by the format, so a field moved or resized makes the file
// unreadable.
QByteArray forgedZip(const QList<ForgedEntry> &entries)
{
    // Writes little-endian on any machine. The argument's type decides how many bytes go out,
    // hence the casts at the calls.
    auto put = [](QByteArray &to, auto value) {
        char bytes[sizeof(value)];
        qToLittleEndian(value, bytes);
        to.append(bytes, sizeof(value));
    };
    QByteArray out;
    QByteArray central;
    for (const ForgedEntry &e : entries) {
        // Taken before the local header is appended, because the directory record must point to
        // the header's first byte.
        const quint32 offset = quint32(out.size());
        const quint32 crc = crc32Of(e.data);
        const quint32 length = quint32(e.data.size());
        // 0xFFFFFFFF itself must go the zip64 way too, because in the 32-bit field that value
        // means "look in the extra field". One gibibyte, 0x40000000, still fits.
        const bool wide = e.declaredSize >= 0xFFFFFFFFull;
        // Flag 0x0008 says that checksum and sizes follow the data, version 45 is the one zip64
        // asks for, and the date 0x21 is day 1 of month 1 in year 0 of the format, 1980.
        const quint16 descriptorFlag = 0x0008, version = 45, stored = 0, time = 0, date = 0x21;
        put(out, quint32(0x04034b50));
        for (quint16 v : {version, descriptorFlag, stored, time, date})
            put(out, v);
        // Checksum and both sizes are zero here, as the descriptor flag requires the reader to
        // find them elsewhere.
        put(out, quint32(0)), put(out, quint32(0)), put(out, quint32(0));
        put(out, quint16(e.name.size())), put(out, quint16(0));
        out += e.name + e.data;
        // Both lengths are the real one, and equal because the data is stored without compression.
        put(out, quint32(0x08074b50)), put(out, crc), put(out, length), put(out, length);

        put(central, quint32(0x02014b50));
        // The 3 in the upper byte names Unix as the maker, which lets a reader take the file mode
        // from the attributes below.
        for (quint16 v : {quint16((3 << 8) | version), version, descriptorFlag, stored, time, date})
            put(central, v);
        // The compressed size is true; only the uncompressed size is the declared one.
        put(central, crc), put(central, length), put(central, wide ? 0xFFFFFFFFu : quint32(e.declaredSize));
        // The extra field takes 12 bytes: two for its id, two for its length and eight for the
        // size.
        put(central, quint16(e.name.size())), put(central, quint16(wide ? 12 : 0));
        put(central, quint16(0)), put(central, quint16(0)), put(central, quint16(0));
        // The upper 16 bits hold the Unix mode, here a regular file with 0644.
        put(central, quint32(0100644) << 16), put(central, offset);
        central += e.name;
        if (wide)
            put(central, quint16(0x0001)), put(central, quint16(8)), put(central, quint64(e.declaredSize));
    }
    // Must be read before `central` is appended, while the length of `out` is still the
    // directory's starting point.
    const quint32 centralOffset = quint32(out.size());
    out += central;
    put(out, quint32(0x06054b50)), put(out, quint16(0)), put(out, quint16(0));
    // The entry counts, for this disk and in total, are 16 bits wide, so the list must stay below
    // 65,535 entries.
    put(out, quint16(entries.size())), put(out, quint16(entries.size()));
    put(out, quint32(central.size())), put(out, centralOffset), put(out, quint16(0));
    return out;
}

// Sets the umask for one scope.
struct ScopedUmask
{
    // The umask belongs to the whole process. The destructor puts the old one back even when a
    // failed check returns early, so later tests are not affected.
    mode_t previous;
    explicit ScopedUmask(mode_t mask) : previous(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous); }
};

// `size` must be a multiple of four, since the buffer is filled in whole 32-bit words; 200'000,
// 50'000 and 4096 are. Random data hardly compresses, so an archive of it stays about as long as
// the data.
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
        // The read-only folder comes before its file, so its final mode cannot be applied until
        // the file is in. "bin" and "share" have no entries of their own and are made on the way.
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
        // Read through the link: from share/quillmoor two levels up is the stage, then
        // bin/quillmoor. A target with ".." is accepted as long as it ends inside.
        QCOMPARE(TestSupport::readFile(stage.tree + QStringLiteral("/share/quillmoor/program")), program);
        QCOMPARE(TestSupport::readFile(stage.tree + QStringLiteral("/share/readonly/notes.txt")), QByteArray("kept\n"));
        QCOMPARE(modeOf(stage.tree + QStringLiteral("/bin/quillmoor")), 0755u);
        QCOMPARE(modeOf(stage.tree + QStringLiteral("/bin/setuid-helper")), 0755u);
        QCOMPARE(modeOf(stage.tree + QStringLiteral("/share/quillmoor/payload.bin")), 0600u);
        QCOMPARE(modeOf(stage.tree + QStringLiteral("/share/readonly")), 0555u);
        // Holds where the umask leaves 0755 whole, as 022 does; under 027 a folder made on the way
        // becomes 0750, as modesFollowTheUmask() shows.
        QCOMPARE(modeOf(stage.tree + QStringLiteral("/bin")), 0755u);
        // symLinkTarget() gives an absolute path, resolving the relative target against the link's
        // folder.
        QCOMPARE(QFile::symLinkTarget(stage.tree + QStringLiteral("/bin/quillmoor-latest")),
                 stage.tree + QStringLiteral("/bin/quillmoor"));

        // What was recorded is what is there, and tells every entry.
        QVERIFY(ArchiveStaging::scan(stage.tree) == manifest);
        // Eight entries in the archive plus the folders "bin" and "share".
        QCOMPARE(int(manifest.size()), 10);
        QCOMPARE(manifest.at(QStringLiteral("bin/quillmoor-latest")).kind, StagedEntry::Kind::symlink);
        QVERIFY(stage.strays().isEmpty());

        // The tree still holds a 0555 folder with a file in it, which an ordinary user cannot
        // empty without changing its mode first.
        QVERIFY(ArchiveStaging::removeTree(stage.tree));
        QVERIFY(!QFileInfo::exists(stage.tree));
    }

    // clang-format off
    void refusesUnsafeEntries_data()
    {
        // The harmless entry stands before the bad one in some rows and after it in others, so a
        // refusal does not depend on the bad entry's position. In the row that climbs after
        // descending, reading "up/../.." as plain text from a/b would end at "a", inside the
        // stage; following the link ends one level above the stage.
        QTest::addColumn<QList<Entry>>("entries");
        const Entry ok = Entry::file(QStringLiteral("bin/quillmoor"), "program", 0755);
        QTest::newRow("dot-dot at the start") << QList<Entry>{ok, Entry::file(QStringLiteral("../escaped"), "x")};
        // Going into bin and up twice ends at outer/escaped, the same place as "../escaped".
        QTest::newRow("dot-dot inside") << QList<Entry>{Entry::file(QStringLiteral("bin/../../escaped"), "x"), ok};
        // This name points outside the scratch folder, where strays() does not look, so the test
        // function checks the path itself.
        QTest::newRow("absolute name") << QList<Entry>{ok, Entry::file(QDir::tempPath() + QStringLiteral("/qm-abs-entry"), "x")};
        // The name would still lead to bin/quillmoor on disk, but it is refused as it stands.
        QTest::newRow("empty part") << QList<Entry>{Entry::file(QStringLiteral("bin//quillmoor"), "x")};
        QTest::newRow("link to an absolute path") << QList<Entry>{ok, Entry::symlink(QStringLiteral("bin/etc"), "/etc")};
        // From bin, the first ".." is the stage and the second is outer.
        QTest::newRow("link climbing out")
            << QList<Entry>{ok, Entry::symlink(QStringLiteral("bin/outside"), "../../outside")};
        QTest::newRow("link at the top climbing") << QList<Entry>{Entry::symlink(QStringLiteral("up"), "..")};
        // "up" is the folder above; "up/../.." climbs two levels from there.
        QTest::newRow("link climbing after descending")
            << QList<Entry>{Entry::symlink(QStringLiteral("a/b/up"), ".."),
                            Entry::symlink(QStringLiteral("a/b/escape"), "up/../..")};
        // The link itself stays inside the stage, and so would the file. The refusal comes from an
        // entry's path passing through a link.
        QTest::newRow("entry reached through a link")
            << QList<Entry>{Entry::directory(QStringLiteral("real/")), Entry::symlink(QStringLiteral("alias"), "real"),
                            Entry::file(QStringLiteral("alias/planted"), "x")};
        QTest::newRow("file under a file")
            << QList<Entry>{Entry::file(QStringLiteral("bin"), "x"), Entry::file(QStringLiteral("bin/quillmoor"), "y")};
        // Without the slash both entries have the same name, and the second would put a file where
        // a folder already is.
        QTest::newRow("folder given again as a file")
            << QList<Entry>{Entry::directory(QStringLiteral("bin/")), Entry::file(QStringLiteral("bin"), "x")};
        QTest::newRow("character device")
            << QList<Entry>{ok, Entry::special(Entry::Kind::characterDevice, QStringLiteral("dev/tty0"))};
        QTest::newRow("fifo") << QList<Entry>{ok, Entry::special(Entry::Kind::fifo, QStringLiteral("pipe"))};
        QTest::newRow("socket") << QList<Entry>{ok, Entry::special(Entry::Kind::socket, QStringLiteral("socket"))};
    }
    // clang-format on
    void refusesUnsafeEntries()
    {
        QFETCH(QList<Entry>, entries);
        // A refusal that came after something was written outside gives -1 and fails here as well.
        QCOMPARE(refusalCode(entries), int(UpdateError::unsafeArchive));
        QVERIFY(!QFileInfo::exists(QDir::tempPath() + QStringLiteral("/qm-abs-entry")));
    }

    void refusesATreeAboveItsSizeLimit()
    {
        // Each file alone is within 100,000 bytes, but together they come to 120,000. A tree of
        // exactly the limit is accepted.
        const QList<Entry> entries{Entry::file(QStringLiteral("a"), QByteArray(60'000, 'a')),
                                   Entry::file(QStringLiteral("b"), QByteArray(60'000, 'b'))};
        QCOMPARE(refusalCode(entries, 100'000), int(UpdateError::unsafeArchive));
        QCOMPARE(refusalCode(entries, 120'000), 0);
    }

    // Declared sizes are summed in 64 bits without wrapping: an entry that
    // declares nearly 2^64 bytes after one of a gigabyte does not bring the
    // sum back under the limit, and nothing is written.
    void declaredSizesCannotWrapPastTheLimit()
    {
        // The sizes are 2^30 and 2^64 - 2^30 + 10, together 2^64 + 10. A wrapping 64-bit sum would
        // be 10, far below the limit of 2^31.
        const quint64 gigabyte = quint64(1) << 30;
        const QByteArray zip = forgedZip({{"a", "first", gigabyte}, {"b", "second", ~quint64(0) - gigabyte + 11}});
        bool stageEmpty = false;
        QCOMPARE(refusalCodeOf(zip, qint64(2) << 30, ArchiveStaging::kMaxEntries, &stageEmpty),
                 int(UpdateError::unsafeArchive));
        // The first entry alone is within the limit, so an empty stage shows that the sizes are
        // added up before anything is written.
        QVERIFY(stageEmpty);
        // The forged archive itself reads: what it declares within the limit is written.
        QCOMPARE(refusalCodeOf(forgedZip({{"a", "first", 5}}), qint64(2) << 30), 0);
    }

    // An entry longer than it declares stops at its declared size.
    void anEntryLongerThanDeclaredIsRefused()
    {
        // The data holds 100,000 bytes with a correct checksum and the directory declares 10. The
        // limit of 2 GiB is not reached, so the refusal comes from the mismatch.
        QCOMPARE(refusalCodeOf(forgedZip({{"a", QByteArray(100'000, 'x'), 10}}), qint64(2) << 30),
                 int(UpdateError::unsafeArchive));
    }

    // clang-format off
    void staysWithinItsEntryLimit_data()
    {
        QTest::addColumn<QList<Entry>>("entries");
        QTest::addColumn<qint64>("maxEntries");
        QTest::addColumn<bool>("refused");
        // The loop includes its upper bound: 0 to 50,000 makes 50,001 folders.
        QList<Entry> many;
        for (int i = 0; i <= 50'000; ++i)
            many.append(Entry::directory(QStringLiteral("d%1/").arg(i)));
        QTest::newRow("50,001 entries, the default limit") << many << ArchiveStaging::kMaxEntries << true;
        // One file entry makes five: a, a/b, a/b/c, a/b/c/d and the file. A limit of 4 refuses it
        // and 5 lets it through.
        const QList<Entry> deep{Entry::file(QStringLiteral("a/b/c/d/file"), "x")};
        QTest::newRow("folders made on the way count") << deep << qint64(4) << true;
        QTest::newRow("folders made on the way, at the limit") << deep << qint64(5) << false;
        // The link counts like a file, which makes three.
        const QList<Entry> three{Entry::file(QStringLiteral("a"), "a"), Entry::file(QStringLiteral("b"), "b"),
                                 Entry::symlink(QStringLiteral("c"), "a")};
        QTest::newRow("one entry past the limit") << three << qint64(2) << true;
        QTest::newRow("at the limit") << three << qint64(3) << false;
    }
    // clang-format on
    void staysWithinItsEntryLimit()
    {
        QFETCH(QList<Entry>, entries);
        QFETCH(qint64, maxEntries);
        QFETCH(bool, refused);
        // The size limit is far above what these archives hold, so the entry limit alone decides.
        QCOMPARE(refusalCode(entries, qint64(1) << 30, maxEntries), refused ? int(UpdateError::unsafeArchive) : 0);
    }

    // The archive's modes pass through the umask: no world-writable tree
    // comes out of an archive that asks for one, and set-id bits never do.
    void modesFollowTheUmask()
    {
        // 027 takes write from the group and everything from others: 0777 becomes 0750, 06777
        // loses its set-id bits and becomes 0750 too, and 0600 has nothing to lose.
        ScopedUmask mask(027);
        QCOMPARE(ArchiveStaging::currentUmask(), 027u);
        Download download(StandInUpdateFeed::buildArchive({
            Entry::directory(QStringLiteral("open/"), 0777),
            Entry::file(QStringLiteral("open/everyone"), "x", 0777),
            Entry::file(QStringLiteral("open/setid"), "x", 06777),
            Entry::file(QStringLiteral("implied/private"), "x", 0600),
        }));
        Stage stage;
        const auto manifest = ArchiveStaging::extract(*download.archive, stage.tree, qint64(1) << 30);
        QCOMPARE(modeOf(stage.tree + QStringLiteral("/open")), 0750u);
        QCOMPARE(modeOf(stage.tree + QStringLiteral("/open/everyone")), 0750u);
        QCOMPARE(modeOf(stage.tree + QStringLiteral("/open/setid")), 0750u);
        // No entry describes this folder, yet the umask applies to it too.
        QCOMPARE(modeOf(stage.tree + QStringLiteral("/implied")), 0750u);
        QCOMPARE(modeOf(stage.tree + QStringLiteral("/implied/private")), 0600u);
        QVERIFY(ArchiveStaging::scan(stage.tree) == manifest);
    }

    // An archive that cannot be read ends in extractionFailed, a different code from the
    // unsafeArchive of one that reads but is refused.
    void aDamagedArchiveIsNotExtracted()
    {
        QByteArray bytes =
            StandInUpdateFeed::buildArchive({Entry::file(QStringLiteral("bin/quillmoor"), randomBytes(50'000))});
        // Flip bytes in the middle of the compressed data: the checksum no longer matches.
        for (int i = 0; i < 64; ++i)
            bytes[200 + i] = char(bytes[200 + i] ^ 0x55);
        // XOR with 0x55 changes each of the 64 bytes for certain. The random content keeps the
        // data long, so offset 200 is past the short header and well before the directory.
        Download download(bytes);
        Stage stage;
        try {
            ArchiveStaging::extract(*download.archive, stage.tree, qint64(1) << 30);
            // Reached only if extract() returned without throwing; QFAIL then ends the test.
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

    // The signature covers the file's bytes and not its entries, so changes that would leave the
    // archive readable are refused too.
    void checksTheSignatureOfTheWholeArchive()
    {
        StandInUpdateFeed feed;
        StandInUpdateFeed other;
        const QByteArray bytes =
            StandInUpdateFeed::buildArchive({Entry::file(QStringLiteral("bin/quillmoor"), "program")});
        Download download(bytes);
        // verifySignature() reports a mismatch by throwing, so returning normally is the success.
        // This shows that the refusals below come from the changes made.
        ArchiveStaging::verifySignature(*download.archive, feed.sign(bytes), feed.publicKey());

        QByteArray changed = bytes;
        // Flips a single bit and leaves the length as it was.
        changed[changed.size() / 2] = char(changed[changed.size() / 2] ^ 1);
        Download tampered(changed);
        Download longer(bytes + "x");
        const struct
        {
            // `archive` is a reference, so the Download objects above must outlive the table.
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
        // Each case differs from the accepted call in one respect. `what` names the case in the
        // failure message, as they share one test function.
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
    // clang-format off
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
    // clang-format on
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
        // Each branch makes one change. 04755 differs from the recorded 0755 in the setuid bit
        // alone, so a scan limited to rwx bits would miss it. The link cases need a scan that
        // looks at the link and not at what it points to. A word that matches no branch changes
        // nothing and fails the last check.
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
        // extractsAReleaseTree() shows that an untouched tree equals its manifest, so the
        // difference here is due to the change.
        QVERIFY(!(ArchiveStaging::scan(stage.tree) == manifest));
    }
};

// No windows are involved, so a QCoreApplication is enough and no display is needed.
QTEST_GUILESS_MAIN(TestArchiveStaging)
#include "test_archivestaging.moc"
