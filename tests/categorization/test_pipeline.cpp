/*
 * Takes clips through the whole sorting on real files: prepareCategorizationOperations plans an
 * operation per clip, finalizeCategorizationOperations settles folders and names, and
 * applyCategorizationOperations copies the clips, writes transcripts and sets tags. The answers
 * about folders come from a scripted source, and a few failures are forced by a replaced system
 * call, a tiny file system and a manager that refuses a transcript. The clips are made once and
 * shared, while init gives each test a new sorted folder, bookmark and progress list. Results are
 * read back from the folder tree, file bytes, extended attributes, the shared log and the returned
 * messages. After each test, cleanup demands that no counted folder access is still open.
 */
#include "CategorizationTestSupport.h"
#include "MediaClips.h"
#include "SmallFileSystem.h"
#include "fakes/CountingFolderScan.h"

#include "categorization/CategorizationApply.h"
#include "categorization/CategorizationFinalize.h"
#include "categorization/CategorizationPreparation.h"
#include "categorization/FileManagerError.h"
#include "categorization/OutputFolderUtils.h"
#include "categorization/SortedFileManager.h"
#include "foundation/Bookmark.h"
#include "foundation/LocalizationManager.h"
#include "foundation/SettingsData.h"
#include "foundation/URLUtil.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

// A disk that fails to write back what is below a folder named
// "Unflushable": this definition stands before the C library's.
extern "C" int fdatasync(int fd)
{
    // A descriptor does not carry its path, but on Linux the link below /proc/self/fd leads to it.
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    char buffer[4096];
    // readlink adds no terminating NUL, so the returned length is needed to cut the buffer. When
    // it fails, n is -1 and the call goes on to the kernel.
    const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer - 1);
    if (n > 0 && QByteArray(buffer, int(n)).contains("/Unflushable/")) {
        // The caller learns the reason from errno; the batch test expects the text of EIO at the
        // end of its message.
        errno = EIO;
        return -1;
    }
    // The system call is made directly, since calling fdatasync by name would end up in this
    // function again.
    return int(::syscall(SYS_fdatasync, fd));
}

using CategorizationTest::expectThrow;
using CategorizationTest::scopeTableEmpty;
using CategorizationTest::treeOf;
using TestSupport::await;
using TestSupport::readFile;
using TestSupport::writeFile;

namespace {

// A type of its own lets the test see that the source's exception arrives unchanged and is not
// wrapped in another one.
class SourceFailure : public QuillmoorError
{
public:
    QString errorDescription() const override { return QStringLiteral("Network connection failed"); }
};

// The categorization source of the tests: records every call and answers
// with the scripted list (or fails), after a short pause like a real one.
struct ScriptedSource : QuillmoorAPIUtilProtocol, QuillmoorAPIUtilDebugProtocol
{
    // An argument that a method does not have stays empty: staticResponse for the first two
    // methods, tags for the static one.
    struct Call
    {
        QString method;
        CategorizationTexts texts;
        QList<FolderInfo> folders;
        QStringList tags;
        QString staticResponse;
    };
    QList<Call> calls;
    // Returned as they are, whatever was asked, so a test must script one answer for each clip it
    // expects to be sent, in the same order.
    QList<VoicenoteCategorization> answers;
    bool fail = false;

    // The call is passed by value, because a coroutine can outlive the temporary it was called
    // with. It is recorded before the pause and before the failure, so a failed call can be
    // counted as well.
    QCoro::Task<QList<VoicenoteCategorization>> reply(Call call)
    {
        calls.append(std::move(call));
        // The pause makes the caller really suspend, so its state must survive until the answer
        // arrives.
        co_await QCoro::sleepFor(std::chrono::milliseconds(2));
        if (fail)
            throw SourceFailure();
        co_return answers;
    }

    QCoro::Task<QList<VoicenoteCategorization>> categorizeVoicenotes(CategorizationTexts texts,
                                                                     QList<FolderInfo> folders, QStringList tags,
                                                                     CancellationToken = {}) override
    {
        return reply({QStringLiteral("categorizeVoicenotes"), texts, folders, tags, QString()});
    }
    QCoro::Task<QList<VoicenoteCategorization>> simulateResponseAutoGen(CategorizationTexts texts,
                                                                        QList<FolderInfo> folders, QStringList tags,
                                                                        CancellationToken = {}) override
    {
        return reply({QStringLiteral("simulateResponseAutoGen"), texts, folders, tags, QString()});
    }
    QCoro::Task<QList<VoicenoteCategorization>> simulateResponseStatic(CategorizationTexts texts,
                                                                       QList<FolderInfo> folders,
                                                                       QString staticResponse,
                                                                       CancellationToken = {}) override
    {
        return reply({QStringLiteral("simulateResponseStatic"), texts, folders, {}, staticResponse});
    }
};

// The real manager, with a transcript that cannot be written for one name.
struct TranscriptFailingManager : SortedFileManagerProtocol
{
    SortedFileManager real;
    QString refusedBaseName;

    QCoro::Task<QUrl> resolveBookmark(QByteArray bookmark) override { return real.resolveBookmark(bookmark); }
    QCoro::Task<QString> copyFile(QUrl source, QByteArray bookmark, QStringList relativePath, QString fileName,
                                  QString ext) override
    {
        return real.copyFile(source, bookmark, relativePath, fileName, ext);
    }
    QCoro::Task<QString> createTextFile(QByteArray bookmark, QStringList relativePath, QString fileName, QString ext,
                                        QString content) override
    {
        // Compares the base name without its extension and refuses just that transcript.
        // Everything else goes to the real manager, so the clip itself is copied and tagged as
        // usual.
        if (fileName == refusedBaseName)
            return refuse();
        return real.createTextFile(bookmark, relativePath, fileName, ext, content);
    }
    QCoro::Task<QStringList> applyTags(QUrl url, QStringList tags) override { return real.applyTags(url, tags); }

    // Being a coroutine, it delivers the exception through the task when that is awaited, as the
    // real method would after some work, and not straight out of createTextFile. The co_await is
    // what makes it one; with a bare throw it would be a plain function.
    static QCoro::Task<QString> refuse()
    {
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        throw FileManagerError::textFileCreationFailed(QStringLiteral("Disk full"));
    }
};

// One call of the progress callback, with the index counted from 1. The defaulted comparison is
// what lets QCOMPARE check a whole step at once.
struct ProgressStep
{
    int index;
    int total;
    QString source;
    QString target;
    bool operator==(const ProgressStep &) const = default;
};

// Each call makes a new random id, so a test compares with the notes it kept and does not build
// them a second time.
VoicenoteData note(const QString &text, double start)
{
    return VoicenoteData{QUuid::createUuid(), text, start, 1.5};
}

QString xattrTags(const QString &path)
{
    char buffer[4096];
    // Reads the raw attribute and does not split it, so the tests see exactly what was stored. A
    // negative result covers a missing attribute, a missing file and a value larger than the
    // buffer alike; an attribute that exists but is empty gives an empty string instead.
    const ssize_t n = ::getxattr(QFile::encodeName(path).constData(), "user.xdg.tags", buffer, sizeof buffer);
    return n < 0 ? QStringLiteral("<none>") : QString::fromUtf8(buffer, int(n));
}

QStringList folderList(const QList<FolderInfo> &folders)
{
    QStringList out;
    for (const FolderInfo &f : folders)
        out << f.folder + QLatin1Char('=') + f.description;
    // Sorted because the order in which the scan meets the folders does not matter. A folder
    // without a description shows as "Work=".
    out.sort();
    return out;
}

} // namespace

class TestPipeline : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_clips;
    // Holds the sorted folder and the incoming clips of one test. It is replaced in init, so
    // nothing written by one test is seen by the next.
    std::unique_ptr<QTemporaryDir> m_scratch;
    std::unique_ptr<LocalizationManager> m_localization;
    QString m_root;
    QByteArray m_bookmark;
    SortedFileManager m_manager;
    // Counts its scans, which lets a test tell whether a failure came before or after the folders
    // were read.
    CountingFolderScan m_folders;

    QString clip(const QString &name) const { return m_clips->filePath(name); }
    QString inRoot(const QString &name) const { return m_root + QLatin1Char('/') + name; }

    QList<ProgressStep> m_progress;
    // The lambda reaches the test object through its closure, so the callback must stay alive
    // while it is called. It has no pause inside, so steps are stored in the order of the calls.
    ApplyProgressCallback recorder()
    {
        return [this](int index, int total, QString source, QString target) -> QCoro::Task<void> {
            m_progress.append({index, total, source, target});
            co_return;
        };
    }

    // Makes an operation that looks as if it had been prepared and finalized, so the apply step
    // can be tested alone. The name goes without an extension: "take 4" in Work becomes "Work/take
    // 4.mp4".
    CategorizationOperation plannedCopy(const QString &source, QStringList path, const QString &name)
    {
        CategorizationOperation op = CategorizationOperation::preview(
            QUrl::fromLocalFile(source), QDateTime::currentDateTime(), {}, QString(), std::nullopt, std::nullopt);
        op.relativePath = std::move(path);
        op.fileName = name;
        op.folderConfidence = 1;
        return op;
    }

private slots:
    void initTestCase()
    {
        m_localization = std::make_unique<LocalizationManager>();
        m_localization->installAsResolver();
        // A key that comes back unchanged means that its text was not found. Stopping here is
        // clearer than a string of failed message comparisons later.
        QVERIFY(m_localization->localizedString(QStringLiteral("copy_videos_error.could_not_copy_file"))
                != QStringLiteral("copy_videos_error.could_not_copy_file"));

        m_clips =
            std::make_unique<QTemporaryDir>(CategorizationTest::scratchParent() + QStringLiteral("/clips-XXXXXX"));
        QVERIFY(m_clips->isValid());
        MediaClips::makeSpokenClip(clip(QStringLiteral("harbour.mp4")),
                                   {{QStringLiteral("Zuli, put this in travel."), 0.2}});
        // The four clips have different sound, so comparing bytes after a copy also tells which
        // source ended up under a name.
        MediaClips::ClipSpec tone;
        tone.audioTracks = {MediaClips::AudioTrack{{}, {440.0}, 44100, 1}};
        MediaClips::makeClip(clip(QStringLiteral("family.mp4")), tone);
        MediaClips::makeSpokenClip(clip(QStringLiteral("boats.mp4")), {{QStringLiteral("Zuli, boats."), 0.2}});
        MediaClips::ClipSpec silent;
        silent.audioTracks = {MediaClips::AudioTrack{}};
        MediaClips::makeClip(clip(QStringLiteral("quiet.mp4")), silent);
    }

    void cleanupTestCase() { m_localization.reset(); }

    void init()
    {
        // Drops counts that a failed test may have left, so they are not blamed on the next one.
        URLUtil::resetForTesting();
        m_scratch =
            std::make_unique<QTemporaryDir>(CategorizationTest::scratchParent() + QStringLiteral("/pipe-XXXXXX"));
        QVERIFY(m_scratch->isValid());
        m_root = m_scratch->filePath(QStringLiteral("sorted"));
        // Relies on writeFile to make the missing folders, the sorted folder included. The text in
        // quillmoor.txt is what the scan reports as the description of Travel; Work gets none on
        // purpose.
        writeFile(inRoot(QStringLiteral("Travel/quillmoor.txt")), "Trips and harbour walks");
        QVERIFY(QDir().mkpath(inRoot(QStringLiteral("Work"))));
        m_bookmark = Bookmark::create(QUrl::fromLocalFile(m_root));
        m_progress.clear();
        m_folders.runs = 0;
    }

    void cleanup()
    {
        // Checked before the reset, which would otherwise hide an access left open. A failed check
        // returns at once, and init then does the reset and replaces the scratch folder.
        QVERIFY2(scopeTableEmpty(), "a counted access was left open");
        URLUtil::resetForTesting();
        m_scratch.reset();
    }

    // clang-format off
    void endToEnd_data()
    {
        // Enum values travel as int, so the enum needs no registration as a metatype, and are cast
        // back where they are used.
        QTest::addColumn<int>("fileTemplate");
        QTest::addColumn<QString>("pattern");
        // The year has four digits, so 2024-05-01_Harbour fits.
        QTest::newRow("YYMMDD_F") << int(FilenameTemplateEnum::YYMMDD_F) << QStringLiteral("\\d{4}-\\d\\d-\\d\\d_");
        // The hour runs from 1 to 12 without a leading zero, while minutes and seconds have two
        // digits, as in 2024-05-01_1 05 09 PM_Harbour. Blanks separate them because a colon is
        // refused in a path component.
        QTest::newRow("12-hour") << int(FilenameTemplateEnum::YYMMDD_hhmmss_F)
                                 << QStringLiteral("\\d{4}-\\d\\d-\\d\\d_(1[0-2]|[1-9]) \\d\\d \\d\\d (AM|PM)_");
    }
    // clang-format on

    void endToEnd()
    {
        QFETCH(int, fileTemplate);
        QFETCH(QString, pattern);

        // A clip that disappears between review and apply.
        const QString removed = m_scratch->filePath(QStringLiteral("incoming/removed.mp4"));
        // QFile::copy does not create folders, so the parent must exist first.
        QDir().mkpath(QFileInfo(removed).path());
        QVERIFY(QFile::copy(clip(QStringLiteral("quiet.mp4")), removed));

        // Clips 0 and 2 have notes and need an answer, clip 1 is placed by hand, and clips 3 and 4
        // have no notes. Clip 4 is the one that will be deleted.
        const QList<VideoVoicenotes> videos{
            {{note(QStringLiteral("Zuli, put this in travel."), 0.2)},
             QStringLiteral("Zuli, put this in travel. Waves on the harbour wall."),
             QUrl::fromLocalFile(clip(QStringLiteral("harbour.mp4")))},
            {{}, QString(), QUrl::fromLocalFile(clip(QStringLiteral("family.mp4")))},
            {{note(QStringLiteral("Zuli, boats."), 0.2), note(QStringLiteral("Same place as before."), 1.0)},
             QStringLiteral("Boats leaving the harbour."),
             QUrl::fromLocalFile(clip(QStringLiteral("boats.mp4")))},
            {{}, QString(), QUrl::fromLocalFile(clip(QStringLiteral("quiet.mp4")))},
            {{}, QString(), QUrl::fromLocalFile(removed)},
        };
        // The key is the position in videos, so this places family.mp4.
        const ManualSelections manual{{1, {QStringLiteral("Family"), QStringLiteral("Holidays")}}};
        ScriptedSource source;
        // The first answer is for clip 0 and the second for clip 2. Both give the same folder and
        // name to provoke a clash, and "Sunset, Beach" is one tag with a comma in it.
        source.answers = {
            {{QStringLiteral("Red"), QStringLiteral("Sunset, Beach")},
             QStringLiteral("Travel"),
             0.85f,
             QStringLiteral("Harbour")},
            {{QStringLiteral("Green")}, QStringLiteral("Travel"), 0.6f, QStringLiteral("Harbour")},
        };
        CategorizationPreparationSettings settings;
        settings.unsortedSubfolder = QStringLiteral("Unsorted");
        const QStringList tags{QStringLiteral("Red"), QStringLiteral("Green")};

        const QList<CategorizationOperation> raw = await(prepareCategorizationOperations(
            m_bookmark, videos, tags, settings, manual, &source, &source, &m_manager, &m_folders));

        // One call carries all the clips that need an answer. Its texts skip clips 1, 3 and 4, so
        // the answers have to be matched back to positions 0 and 2.
        QCOMPARE(source.calls.size(), 1);
        QCOMPARE(source.calls[0].method, QStringLiteral("categorizeVoicenotes"));
        QCOMPARE(source.calls[0].texts,
                 (CategorizationTexts{{QStringLiteral("Zuli, put this in travel.")},
                                      {QStringLiteral("Zuli, boats."), QStringLiteral("Same place as before.")}}));
        QCOMPARE(folderList(source.calls[0].folders),
                 (QStringList{QStringLiteral("Travel=Trips and harbour walks"), QStringLiteral("Work=")}));
        QCOMPARE(source.calls[0].tags, tags);

        QCOMPARE(raw.size(), 5);
        QCOMPARE(raw[0].relativePath, QStringList{QStringLiteral("Travel")});
        QCOMPARE(raw[0].fileName, QStringLiteral("Harbour"));
        QCOMPARE(raw[0].folderConfidence, 0.85f);
        QCOMPARE(raw[1].relativePath, (QStringList{QStringLiteral("Family"), QStringLiteral("Holidays")}));
        // Without an answer the name is the base name of the source file.
        QCOMPARE(raw[1].fileName, QStringLiteral("family"));
        // The unsorted folder is a first placement; the policy given to the finalize step replaces
        // it below.
        QCOMPARE(raw[3].relativePath, QStringList{QStringLiteral("Unsorted")});
        for (const CategorizationOperation &op : raw) {
            QVERIFY(op.duration && *op.duration > 0.5);
            QCOMPARE(op.width, std::optional<qint64>(64));
            QCOMPARE(op.height, std::optional<qint64>(36));
            QCOMPARE(op.ext, QStringLiteral("mp4"));
            const QFileInfo info(op.sourceURL.toLocalFile());
            // Not every file system records a birth time, so the date falls back to the last
            // change. The expected value is worked out the same way, which keeps the test
            // independent of the disk it runs on.
            const QDateTime fileDate = info.birthTime().isValid() ? info.birthTime() : info.lastModified();
            QCOMPARE(op.createDate, fileDate);
        }
        QCOMPARE(raw[0].voicenotes, videos[0].voicenotes);
        QCOMPARE(raw[2].transcription, videos[2].transcription);

        // manualChoiceIds turns the positions in manual into ids of operations. Clip 1 has no
        // notes either, so without its id it would follow clip 0 into Travel and lose the folder
        // chosen by hand.
        const auto finalized = finalizeCategorizationOperations(
            raw, NoVoicenotePolicyEnum::ReusePrecedingCategorization, settings.unsortedSubfolder, true,
            FilenameTemplateEnum(fileTemplate), manualChoiceIds(raw, manual));
        const QStringList baseNames{QStringLiteral("Harbour"), QStringLiteral("family"), QStringLiteral("Harbour"),
                                    QStringLiteral("quiet"), QStringLiteral("removed")};
        QStringList names;
        for (int i = 0; i < 5; ++i) {
            names << finalized[i].fileName;
            // The base names are plain letters and can stand in the pattern unescaped. The anchors
            // make sure that nothing comes before the date or after the name.
            QVERIFY2(QRegularExpression(QLatin1Char('^') + pattern + baseNames[i] + QLatin1Char('$'))
                         .match(finalized[i].fileName)
                         .hasMatch(),
                     qPrintable(finalized[i].fileName));
            QVERIFY(finalized[i].fileName.startsWith(finalized[i].createDate.toString(QStringLiteral("yyyy-MM-dd_"))));
        }
        // The hand-picked folder survives; the clips without notes follow the one before.
        QCOMPARE(finalized[1].relativePath, (QStringList{QStringLiteral("Family"), QStringLiteral("Holidays")}));
        QCOMPARE(finalized[1].folderConfidence, 1.0f);
        // Clip 3 takes over both folder and confidence from clip 2, the nearest one before it.
        QCOMPARE(finalized[3].relativePath, QStringList{QStringLiteral("Travel")});
        QCOMPARE(finalized[3].folderConfidence, 0.6f);
        // The clip before this one has no notes itself, so the folder is handed on through a run
        // of such clips.
        QCOMPARE(finalized[4].relativePath, QStringList{QStringLiteral("Travel")});

        // An older file already holds the first clip's planned name.
        writeFile(inRoot(QStringLiteral("Travel/") + names[0] + QStringLiteral(".mp4")), "older clip");
        // Deleted only now, because the preparation had to read its size, length and date.
        QVERIFY(QFile::remove(removed));

        const ApplyCategorizationResult result =
            await(applyCategorizationOperations(finalized, m_bookmark, &m_manager, recorder()));

        // Clip 2 takes the next suffix when its name equals clip 0's.
        const QString boats = names[2] == names[0] ? names[2] + QStringLiteral("_2") : names[2];
        // The older file keeps the planned name, so clip 0 becomes "_1", and its transcript takes
        // the same suffix to stay beside it. With the date-only template and clips made on the
        // same day, clip 2 finds the plain name and "_1" taken and becomes "_2". Clips 1 and 3
        // have no transcription and get no text file, and the deleted clip leaves nothing.
        QStringList expectedTree{
            QStringLiteral("Family"),
            QStringLiteral("Family/Holidays"),
            QStringLiteral("Family/Holidays/") + names[1] + QStringLiteral(".mp4"),
            QStringLiteral("Travel"),
            QStringLiteral("Travel/") + names[0] + QStringLiteral(".mp4"),
            QStringLiteral("Travel/") + names[0] + QStringLiteral("_1.mp4"),
            QStringLiteral("Travel/") + names[0] + QStringLiteral("_1.txt"),
            QStringLiteral("Travel/") + boats + QStringLiteral(".mp4"),
            QStringLiteral("Travel/") + boats + QStringLiteral(".txt"),
            QStringLiteral("Travel/") + names[3] + QStringLiteral(".mp4"),
            QStringLiteral("Travel/quillmoor.txt"),
            QStringLiteral("Work"),
        };
        expectedTree.sort();
        QCOMPARE(treeOf(m_root), expectedTree);

        // The file that was there first must keep its bytes: a clash leads to a new name and not
        // to a replacement.
        QCOMPARE(readFile(inRoot(QStringLiteral("Travel/") + names[0] + QStringLiteral(".mp4"))),
                 QByteArray("older clip"));
        QCOMPARE(readFile(inRoot(QStringLiteral("Travel/") + names[0] + QStringLiteral("_1.mp4"))),
                 readFile(clip(QStringLiteral("harbour.mp4"))));
        QCOMPARE(readFile(inRoot(QStringLiteral("Travel/") + boats + QStringLiteral(".mp4"))),
                 readFile(clip(QStringLiteral("boats.mp4"))));
        QCOMPARE(QString::fromUtf8(readFile(inRoot(QStringLiteral("Travel/") + names[0] + QStringLiteral("_1.txt")))),
                 videos[0].transcription);
        QCOMPARE(QString::fromUtf8(readFile(inRoot(QStringLiteral("Travel/") + boats + QStringLiteral(".txt")))),
                 videos[2].transcription);

        // Tags are joined with commas and nothing is escaped, so the two tags "Red" and "Sunset,
        // Beach" read back as three. That is why the second one is reported below.
        QCOMPARE(xattrTags(inRoot(QStringLiteral("Travel/") + names[0] + QStringLiteral("_1.mp4"))),
                 QStringLiteral("Red,Sunset, Beach"));
        QCOMPARE(xattrTags(inRoot(QStringLiteral("Travel/") + boats + QStringLiteral(".mp4"))),
                 QStringLiteral("Green"));
        // Clip 3 follows clip 2 into its folder but does not inherit its tag Green. With no tags
        // at all the attribute is not written, not even as an empty one.
        QCOMPARE(xattrTags(inRoot(QStringLiteral("Travel/") + names[3] + QStringLiteral(".mp4"))),
                 QStringLiteral("<none>"));
        QCOMPARE(xattrTags(inRoot(QStringLiteral("Family/Holidays/") + names[1] + QStringLiteral(".mp4"))),
                 QStringLiteral("<none>"));

        const QString missingTarget = QStringLiteral("Travel/") + names[4] + QStringLiteral(".mp4");
        // A clip counts as succeeded once it is copied, so the tag problem of clip 0 adds an error
        // without lowering this number: five clips, one missing source, four successes.
        QCOMPARE(result.succeeded, 4);
        QCOMPARE(result.errorCount, 2);
        QCOMPARE(result.messages,
                 (QStringList{
                     // The tag with a comma is stored as two tags: it did not stick.
                     QStringLiteral("Some tags could not be applied to '") + names[0]
                         + QStringLiteral(".mp4': Sunset, Beach"),
                     QStringLiteral("Could not copy '") + removed + QStringLiteral("' to '") + missingTarget
                         + QStringLiteral("': File access failed: Source file does not exist: ") + removed,
                 }));

        // Progress comes once per clip, also for the one that fails, so the last index always
        // reaches the total.
        QCOMPARE(m_progress.size(), 5);
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(m_progress[i].index, i + 1);
            QCOMPARE(m_progress[i].total, 5);
            QCOMPARE(m_progress[i].source, finalized[i].sourceURL.toLocalFile());
        }
        // The target is given relative to the sorted folder.
        QCOMPARE(m_progress[1].target, QStringLiteral("Family/Holidays/") + names[1] + QStringLiteral(".mp4"));
        QCOMPARE(m_progress[4].target, missingTarget);
    }

    // clang-format off
    void preparationDispatchesByPolicy_data()
    {
        QTest::addColumn<int>("policy");
        QTest::addColumn<QString>("method");
        QTest::newRow("backend") << int(CategorizeVoicenotesAPIPolicyEnum::UseQuillmoorAPI)
                                 << QStringLiteral("categorizeVoicenotes");
        // The timeout policy makes no difference to the dispatch: the source gets the same call as
        // for the backend.
        QTest::newRow("timeout policy takes the backend too")
            << int(CategorizeVoicenotesAPIPolicyEnum::SimulateAITimeout) << QStringLiteral("categorizeVoicenotes");
        QTest::newRow("random replies") << int(CategorizeVoicenotesAPIPolicyEnum::SimulateResponseAutoGen)
                                        << QStringLiteral("simulateResponseAutoGen");
        QTest::newRow("canned replies") << int(CategorizeVoicenotesAPIPolicyEnum::SimulateResponseStatic)
                                        << QStringLiteral("simulateResponseStatic");
    }
    // clang-format on

    void preparationDispatchesByPolicy()
    {
        QFETCH(int, policy);
        QFETCH(QString, method);

        // 0: placed by hand although it has notes, 1: two notes, 2: none.
        const QList<VideoVoicenotes> videos{
            {{note(QStringLiteral("Zuli, travel."), 0.1)},
             QString(),
             QUrl::fromLocalFile(clip(QStringLiteral("harbour.mp4")))},
            {{note(QStringLiteral("first"), 0.1), note(QStringLiteral("second"), 1.0)},
             QString(),
             QUrl::fromLocalFile(clip(QStringLiteral("boats.mp4")))},
            {{}, QString(), QUrl::fromLocalFile(clip(QStringLiteral("quiet.mp4")))},
        };
        ScriptedSource source;
        // One answer is enough, as only clip 1 is sent. Its folder does not exist yet and has two
        // levels, which must come back as two path components.
        source.answers = {{{QStringLiteral("Red")}, QStringLiteral("Work/Clients"), 0.7f, QStringLiteral("Boats")}};
        SettingsData data;
        data.categorizeVoiceNotesAPIPolicy = CategorizeVoicenotesAPIPolicyEnum(policy);
        // A folder from the settings is split at the slash in the same way, as the last operation
        // shows.
        data.unsortedSubfolder = QStringLiteral("Later/Unsorted");
        const auto settings = CategorizationPreparationSettings::fromSettingsData(data);
        const QStringList tags{QStringLiteral("Red"), QStringLiteral("Blue")};

        // The log is shared and keeps growing, so the count is taken first and only the lines
        // after it are looked at.
        const int mark = TestSupport::sharedLogCount();
        const auto ops =
            await(prepareCategorizationOperations(m_bookmark, videos, tags, settings, {{0, {QStringLiteral("Travel")}}},
                                                  &source, &source, &m_manager, &m_folders));
        QCOMPARE(source.calls.size(), 1);
        QCOMPARE(source.calls[0].method, method);
        // Clip 0 has a note and is still not sent, because a choice by hand comes before the
        // source's answer.
        QCOMPARE(source.calls[0].texts, (CategorizationTexts{{QStringLiteral("first"), QStringLiteral("second")}}));
        // This method takes no tags, and the canned answers from the settings reach it as JSON
        // text. The text is parsed again and the values compared, so its layout and key order do
        // not matter.
        if (method == QStringLiteral("simulateResponseStatic")) {
            QVERIFY(source.calls[0].tags.isEmpty());
            const auto stubs = listFromJson<CategorizationStub>(
                QJsonDocument::fromJson(source.calls[0].staticResponse.toUtf8()).array());
            QVERIFY(stubs);
            QCOMPARE(*stubs, data.categorizeVoiceNotesStaticResponse);
        } else {
            QCOMPARE(source.calls[0].tags, tags);
        }

        QCOMPARE(ops.size(), 3);
        QCOMPARE(ops[0].relativePath, QStringList{QStringLiteral("Travel")});
        QCOMPARE(ops[1].relativePath, (QStringList{QStringLiteral("Work"), QStringLiteral("Clients")}));
        QCOMPARE(ops[1].tags, QStringList{QStringLiteral("Red")});
        QCOMPARE(ops[2].relativePath, (QStringList{QStringLiteral("Later"), QStringLiteral("Unsorted")}));

        const QStringList logged = TestSupport::sharedLogMessagesSince(mark);
        const QStringList opening{
            QStringLiteral("[PREVIEW-DEBUG] === prepareCategorizationOperations START ==="),
            QStringLiteral("[PREVIEW-DEBUG] Input: videoVoicenotes.count=3, manualSelections.count=1"),
            QStringLiteral("[PREVIEW-DEBUG]   manualSelections[0] = Travel"),
            QStringLiteral("[PREVIEW-DEBUG]   video[0] = harbour.mp4"),
            QStringLiteral("[PREVIEW-DEBUG]   video[1] = boats.mp4"),
            QStringLiteral("[PREVIEW-DEBUG]   video[2] = quiet.mp4"),
        };
        // These lines must come first and in this order, while the ones below may stand anywhere
        // in the log.
        QCOMPARE(logged.mid(0, opening.size()), opening);
        // Three clips, less one placed by hand and one without notes, leave one for the source.
        for (const QString &line :
             {QStringLiteral("[prepareCategorizationOperations] Total videos: 3, Videos for AI: 1"),
              QStringLiteral("[prepareCategorizationOperations] Manual selections: 1"),
              QStringLiteral("[prepareCategorizationOperations] No-voicenote videos: 1")})
            QVERIFY2(logged.contains(line), qPrintable(line));
    }

    void preparationFailures()
    {
        const QList<VideoVoicenotes> videos{
            {{note(QStringLiteral("Zuli"), 0.1)}, QString(), QUrl::fromLocalFile(clip(QStringLiteral("boats.mp4")))}};
        ScriptedSource source;
        source.fail = true;

        // The source's own error comes through, with the folder's access released.
        const auto failure = expectThrow<SourceFailure>([&] {
            await(prepareCategorizationOperations(m_bookmark, videos, {}, {}, {}, &source, &source, &m_manager,
                                                  &m_folders));
        });
        QCOMPARE(failure.errorDescription(), QStringLiteral("Network connection failed"));
        // The failure comes in the middle of the work, after the folder's access was opened, and
        // must still close it.
        QCOMPARE(URLUtil::securityScopeRefCount(QUrl::fromLocalFile(m_root)), 0);
        // The folders are read before the source is asked, so a failing source leaves one scan
        // behind.
        QCOMPARE(m_folders.runs, 1);

        // A bookmark that does not resolve stops everything before the scan.
        source.calls.clear();
        // The bookmark is resolved first of all. The count stays at 1 from the run before, and the
        // list of calls, cleared above, stays empty.
        expectThrow<PlatformError>([&] {
            await(prepareCategorizationOperations(QByteArray("garbage"), videos, {}, {}, {}, &source, &source,
                                                  &m_manager, &m_folders));
        });
        QCOMPARE(m_folders.runs, 1);
        QVERIFY(source.calls.isEmpty());

        // Nobody needs the agent: the source answers nothing and the rules place every clip.
        source.fail = false;
        // An empty list of answers fits a run in which no clip needs one: the first clip has no
        // notes, and the second has a note but is placed by hand.
        source.answers.clear();
        const QList<VideoVoicenotes> quiet{
            {{}, QString(), QUrl::fromLocalFile(clip(QStringLiteral("quiet.mp4")))},
            {{note(QStringLiteral("x"), 0)}, QString(), QUrl::fromLocalFile(clip(QStringLiteral("family.mp4")))}};
        CategorizationPreparationSettings settings;
        settings.unsortedSubfolder = QStringLiteral("Unsorted");
        const auto ops =
            await(prepareCategorizationOperations(m_bookmark, quiet, {}, settings, {{1, {QStringLiteral("Work")}}},
                                                  &source, &source, &m_manager, &m_folders));
        // The source is called even when there is nothing to ask, so an implementation must accept
        // an empty list of texts.
        QCOMPARE(source.calls.size(), 1);
        QVERIFY(source.calls[0].texts.isEmpty());
        QCOMPARE(ops[0].relativePath, QStringList{QStringLiteral("Unsorted")});
        // A clip put in the unsorted folder by rule has full confidence, since nothing was
        // guessed.
        QCOMPARE(ops[0].folderConfidence, 1.0f);
        QCOMPARE(ops[1].relativePath, QStringList{QStringLiteral("Work")});
    }

    void applyLogsAndReportsProgress()
    {
        int mark = TestSupport::sharedLogCount();
        // An empty list is a valid run: it still writes its opening lines and opens and closes the
        // folder, but reports no progress.
        ApplyCategorizationResult result = await(applyCategorizationOperations({}, m_bookmark, &m_manager, recorder()));
        QCOMPARE(result.succeeded, 0);
        QCOMPARE(result.errorCount, 0);
        QVERIFY(m_progress.isEmpty());
        const QStringList emptyRun = TestSupport::sharedLogMessagesSince(mark);
        QVERIFY(emptyRun.contains(QStringLiteral("=== applyCategorizationOperations START ===")));
        QVERIFY(emptyRun.contains(QStringLiteral("Operations count: 0")));
        QVERIFY(emptyRun.contains(QStringLiteral("First 3 operations to apply:")));
        QCOMPARE(URLUtil::securityScopeRefCount(QUrl::fromLocalFile(m_root)), 0);

        QList<CategorizationOperation> ops;
        // The five clips share one source and differ in name alone, so no suffix gets in the way
        // of the expected lines.
        for (int i = 0; i < 5; ++i)
            ops << plannedCopy(clip(QStringLiteral("quiet.mp4")), {QStringLiteral("Work")},
                               QStringLiteral("take %1").arg(i));
        mark = TestSupport::sharedLogCount();
        result = await(applyCategorizationOperations(ops, m_bookmark, &m_manager, recorder()));
        QCOMPARE(result.succeeded, 5);
        QVERIFY(result.messages.isEmpty());
        QCOMPARE(m_progress.size(), 5);
        // The index counts from 1 and the names from 0, so step 5 belongs to "take 4".
        QCOMPARE(m_progress.last(),
                 (ProgressStep{5, 5, clip(QStringLiteral("quiet.mp4")), QStringLiteral("Work/take 4.mp4")}));
        const QStringList logged = TestSupport::sharedLogMessagesSince(mark);
        QStringList details;
        // Lines that begin with two blanks and a bracket are the details of single operations;
        // five operations must give just three of them.
        for (const QString &line : logged)
            if (line.startsWith(QStringLiteral("  [")))
                details << line;
        QCOMPARE(details,
                 (QStringList{QStringLiteral("  [0] sourceURL=quiet.mp4, targetPath=Work, targetName=take 0.mp4"),
                              QStringLiteral("  [1] sourceURL=quiet.mp4, targetPath=Work, targetName=take 1.mp4"),
                              QStringLiteral("  [2] sourceURL=quiet.mp4, targetPath=Work, targetName=take 2.mp4")}));
        // The limit of three holds for the list at the start and not for the work: the fourth clip
        // has no detail line but still gets its own line when it is applied.
        QVERIFY(logged.contains(QStringLiteral("Applying categorization for quiet.mp4 → Work/take 3.mp4")));
    }

    // A batch copies each clip while the one before is flushed, yet the
    // clips take their names in order (a later clip with the same planned
    // name takes the next suffix), a clip whose bytes do not reach the disk
    // or whose source went after it was copied ahead fails alone, and
    // nothing of the failed clips stays behind.
    void batchCopiesAheadAndNamesInOrder()
    {
        const QString quiet = clip(QStringLiteral("quiet.mp4"));
        // A copy of its own, because the clips in m_clips are shared by the tests and must not be
        // deleted.
        const QString leaving = m_scratch->filePath(QStringLiteral("incoming/leaving.mp4"));
        QDir().mkpath(QFileInfo(leaving).path());
        QVERIFY(QFile::copy(clip(QStringLiteral("family.mp4")), leaving));

        // The first two clips ask for the same name but come from different sources, so the bytes
        // show which one got "same" and which "same_1".
        CategorizationOperation first = plannedCopy(quiet, {QStringLiteral("Work")}, QStringLiteral("same"));
        first.transcription = QStringLiteral("first words");
        CategorizationOperation second =
            plannedCopy(clip(QStringLiteral("boats.mp4")), {QStringLiteral("Work")}, QStringLiteral("same"));
        second.transcription = QStringLiteral("second words");
        // The folder name triggers the fdatasync above, so the copy itself works and the flush
        // fails. There are two folder levels, and both have to be gone afterwards.
        const CategorizationOperation unflushable =
            plannedCopy(quiet, {QStringLiteral("Unflushable"), QStringLiteral("Deep")}, QStringLiteral("lost"));
        const CategorizationOperation gone = plannedCopy(leaving, {QStringLiteral("Later")}, QStringLiteral("gone"));
        CategorizationOperation last =
            plannedCopy(clip(QStringLiteral("family.mp4")), {QStringLiteral("Work")}, QStringLiteral("last"));
        last.tags = {QStringLiteral("Red")};

        // The source of the fourth clip goes once its bytes were copied ahead
        // (the progress of the fifth comes after that), before its turn.
        const ApplyProgressCallback progress = [&](int index, int, QString, QString) -> QCoro::Task<void> {
            if (index == 5)
                QFile::remove(leaving);
            co_return;
        };
        const int mark = TestSupport::sharedLogCount();
        const ApplyCategorizationResult result = await(
            applyCategorizationOperations({first, second, unflushable, gone, last}, m_bookmark, &m_manager, progress));
        const QStringList logged = TestSupport::sharedLogMessagesSince(mark);

        // Neither Unflushable nor Later is in the list: folders made for a clip that failed are
        // removed again, and so are the bytes copied ahead.
        QCOMPARE(treeOf(m_root),
                 (QStringList{QStringLiteral("Travel"), QStringLiteral("Travel/quillmoor.txt"), QStringLiteral("Work"),
                              QStringLiteral("Work/last.mp4"), QStringLiteral("Work/same.mp4"),
                              QStringLiteral("Work/same.txt"), QStringLiteral("Work/same_1.mp4"),
                              QStringLiteral("Work/same_1.txt")}));
        QCOMPARE(readFile(inRoot(QStringLiteral("Work/same.mp4"))), readFile(quiet));
        QCOMPARE(readFile(inRoot(QStringLiteral("Work/same.txt"))), QByteArray("first words"));
        QCOMPARE(readFile(inRoot(QStringLiteral("Work/same_1.mp4"))), readFile(clip(QStringLiteral("boats.mp4"))));
        QCOMPARE(readFile(inRoot(QStringLiteral("Work/same_1.txt"))), QByteArray("second words"));
        QCOMPARE(readFile(inRoot(QStringLiteral("Work/last.mp4"))), readFile(clip(QStringLiteral("family.mp4"))));
        QCOMPARE(xattrTags(inRoot(QStringLiteral("Work/last.mp4"))), QStringLiteral("Red"));

        // Failures do not stop the batch: the last clip is filed and tagged although the two
        // before it failed.
        QCOMPARE(result.succeeded, 3);
        QCOMPARE(result.messages.size(), 2);
        QVERIFY2(result.messages[0].startsWith(QStringLiteral("Could not copy '") + quiet
                                               + QStringLiteral("' to 'Unflushable/Deep/lost.mp4': ")),
                 qPrintable(result.messages[0]));
        // The reason must be the system's text for the number that the flush set, which shows that
        // errno was not overwritten on the way.
        QVERIFY2(result.messages[0].endsWith(QString::fromLocal8Bit(std::strerror(EIO))),
                 qPrintable(result.messages[0]));
        // The bytes were already copied when the source went, so this message shows that the
        // source is looked at again when the clip's turn comes.
        QCOMPARE(result.messages[1],
                 QStringLiteral("Could not copy '") + leaving
                     + QStringLiteral("' to 'Later/gone.mp4': File access failed: Source file does not exist: ")
                     + leaving);

        // The second clip was copied ahead before the first took its name,
        // and found that name taken when its own turn came.
        const int copiedAhead =
            int(logged.indexOf(QStringLiteral("Copying: boats.mp4 into ") + inRoot(QStringLiteral("Work"))
                               + QStringLiteral(" ahead of its name")));
        const int firstNamed =
            int(logged.indexOf(QStringLiteral("File copied to: ") + inRoot(QStringLiteral("Work/same.mp4"))));
        const int secondNamed =
            int(logged.indexOf(QStringLiteral("File copied to: ") + inRoot(QStringLiteral("Work/same_1.mp4"))));
        // A line that was not found gives -1. The first condition catches that for copiedAhead,
        // and the chain of comparisons then catches it for the other two. The whole log is printed
        // on failure, since the order is what matters.
        QVERIFY2(copiedAhead >= 0 && copiedAhead < firstNamed && firstNamed < secondNamed,
                 qPrintable(logged.join(QLatin1Char('\n'))));
        // The clash is met as a plain "file exists" and settled by the next suffix. The log must
        // not speak of a race, because the clips of one batch take their names one after another.
        QVERIFY(logged.contains(QStringLiteral("copyFile: file exists at 'same.mp4', trying suffix _1")));
        QVERIFY(!logged.join(QLatin1Char('\n')).contains(QStringLiteral("race condition")));
    }

    // On a nearly full disk the clips copied ahead must not take the room
    // the clips before them still need for their transcripts: the batch then
    // goes one by one and files what a one-by-one copy files. Here the first
    // clip and its transcript fit, the second clip no longer does, the third
    // still fits; nothing partial stays.
    void nearlyFullDiskFilesWhatOneByOneWould()
    {
        SmallFileSystem fs(16 * 1024 * 1024);
        QUILLMOOR_REQUIRE_SMALL_FS(fs);
        const QString root = fs.filePath(QStringLiteral("sorted"));
        QVERIFY(QDir().mkpath(root + QStringLiteral("/Work")));
        const QByteArray bookmark = Bookmark::create(QUrl::fromLocalFile(root));
        // The sources lie in the scratch folder and not on the small file system, so they use none
        // of its room.
        const auto source = [&](const QString &name, qsizetype size, char fill) {
            const QString path = m_scratch->filePath(QStringLiteral("incoming/") + name);
            writeFile(path, QByteArray(size, fill));
            return path;
        };
        // Each large clip has 7.75 MiB. Both together need 15.5 of the 16 MiB, so a second clip
        // copied ahead would leave no room for the first one's transcript of 1 MiB. One by one,
        // the first clip and its transcript take 8.75 MiB, which leaves less than 7.25: too little
        // for the second clip, but enough for the third with its 0.25.
        const qsizetype large = 7 * 1024 * 1024 + 768 * 1024;
        CategorizationOperation first =
            plannedCopy(source(QStringLiteral("a.mp4"), large, 'a'), {QStringLiteral("Work")}, QStringLiteral("a"));
        first.transcription = QString(1024 * 1024, QLatin1Char('w'));
        const CategorizationOperation second =
            plannedCopy(source(QStringLiteral("b.mp4"), large, 'b'), {QStringLiteral("Work")}, QStringLiteral("b"));
        CategorizationOperation third = plannedCopy(source(QStringLiteral("c.mp4"), 256 * 1024, 'c'),
                                                    {QStringLiteral("Work")}, QStringLiteral("c"));
        third.transcription = QStringLiteral("third words");

        const ApplyCategorizationResult result =
            await(applyCategorizationOperations({first, second, third}, bookmark, &m_manager, recorder()));

        QCOMPARE(result.succeeded, 2);
        QCOMPARE(result.messages.size(), 1);
        QVERIFY2(result.messages[0].startsWith(QStringLiteral("Could not copy '") + second.sourceURL.toLocalFile()
                                               + QStringLiteral("' to 'Work/b.mp4': ")),
                 qPrintable(result.messages[0]));
        // The message must name the full disk as the reason, and not some later error from tidying
        // up.
        QVERIFY2(result.messages[0].endsWith(QString::fromLocal8Bit(std::strerror(ENOSPC))),
                 qPrintable(result.messages[0]));
        // b.mp4 must not appear even in part, as its remains would also take the room that the
        // third clip needs.
        QCOMPARE(treeOf(root),
                 (QStringList{QStringLiteral("Work"), QStringLiteral("Work/a.mp4"), QStringLiteral("Work/a.txt"),
                              QStringLiteral("Work/c.mp4"), QStringLiteral("Work/c.txt")}));
        QCOMPARE(readFile(root + QStringLiteral("/Work/a.mp4")), readFile(first.sourceURL.toLocalFile()));
        // Compared in full, since a transcript cut short by the full disk would still show up in
        // the tree.
        QCOMPARE(readFile(root + QStringLiteral("/Work/a.txt")), first.transcription.toUtf8());
        QCOMPARE(readFile(root + QStringLiteral("/Work/c.mp4")), readFile(third.sourceURL.toLocalFile()));
        QCOMPARE(readFile(root + QStringLiteral("/Work/c.txt")), QByteArray("third words"));
        // The clip that did not fit had its progress step too.
        QCOMPARE(m_progress.size(), 3);
    }

    void applyTurnsFailuresIntoMessages()
    {
        TranscriptFailingManager manager;
        manager.refusedBaseName = QStringLiteral("noted");
        const QString quiet = clip(QStringLiteral("quiet.mp4"));

        // No folder at all, and a proposed folder that leaves the sorted folder.
        CategorizationOperation noFolder = plannedCopy(quiet, {}, QStringLiteral("loose"));
        noFolder.transcription = QStringLiteral("never written");
        noFolder.tags = {QStringLiteral("Red")};
        // The split gives ".." as the first component, which is refused before anything is written
        // outside the sorted folder.
        CategorizationOperation escaping =
            plannedCopy(quiet, splitRelativePath(QStringLiteral("../escape")), QStringLiteral("out"));
        // The transcript fails; the tags are still set.
        CategorizationOperation noted = plannedCopy(quiet, {QStringLiteral("Work")}, QStringLiteral("noted"));
        noted.transcription = QStringLiteral("words");
        noted.tags = {QStringLiteral("Blue")};
        // A tag too large for the file system cannot be set.
        CategorizationOperation huge = plannedCopy(quiet, {QStringLiteral("Work")}, QStringLiteral("huge"));
        // 70000 bytes are more than the 64 KiB that Linux allows for the value of an extended
        // attribute, so the call fails on any file system.
        huge.tags = {QString(70000, QLatin1Char('t'))};

        const ApplyCategorizationResult result =
            await(applyCategorizationOperations({noFolder, escaping, noted, huge}, m_bookmark, &manager, recorder()));

        // The last two clips count as succeeded, because their files were copied. Each of the four
        // operations adds one message: a failed copy skips the transcript and the tags, so
        // noFolder does not add errors for those.
        QCOMPARE(result.succeeded, 2);
        QCOMPARE(result.errorCount, 4);
        QCOMPARE(result.messages.size(), 4);
        QVERIFY2(result.messages[0].startsWith(QStringLiteral("Could not copy '") + quiet
                                               + QStringLiteral("' to 'loose.mp4': ")),
                 qPrintable(result.messages[0]));
        QVERIFY2(result.messages[1].startsWith(QStringLiteral("Could not copy '") + quiet
                                               + QStringLiteral("' to '../escape/out.mp4': ")),
                 qPrintable(result.messages[1]));
        // Problems with a transcript name the source clip by its path, while problems with tags
        // name the copied file.
        QCOMPARE(result.messages[2],
                 QStringLiteral("Could not write the transcription for '") + quiet
                     + QStringLiteral("': Text file creation failed: Disk full"));
        // This wording is for tags that could not be set at all; "Some tags could not be applied"
        // is kept for a part of them not sticking.
        QVERIFY2(result.messages[3].startsWith(QStringLiteral("Could not apply tags to 'huge.mp4': ")),
                 qPrintable(result.messages[3]));

        // Work/noted.mp4 stays without its text file: a failed transcript does not undo the copy.
        QCOMPARE(treeOf(m_root),
                 (QStringList{QStringLiteral("Travel"), QStringLiteral("Travel/quillmoor.txt"), QStringLiteral("Work"),
                              QStringLiteral("Work/huge.mp4"), QStringLiteral("Work/noted.mp4")}));
        // The path "../escape" seen from the sorted folder would land here, right beside it.
        QVERIFY(!QFileInfo::exists(m_scratch->filePath(QStringLiteral("escape"))));
        QCOMPARE(xattrTags(inRoot(QStringLiteral("Work/noted.mp4"))), QStringLiteral("Blue"));

        // A bookmark that does not resolve: thrown before any progress or line.
        m_progress.clear();
        const int mark = TestSupport::sharedLogCount();
        // Without the folder no clip can be filed, so this error is thrown to the caller and not
        // turned into a message per clip.
        expectThrow<PlatformError>(
            [&] { await(applyCategorizationOperations({noted}, QByteArray("garbage"), &manager, recorder())); });
        QVERIFY(m_progress.isEmpty());
        QVERIFY(!TestSupport::sharedLogMessagesSince(mark).contains(
            QStringLiteral("=== applyCategorizationOperations START ===")));
    }
};

QTEST_GUILESS_MAIN(TestPipeline)
#include "test_pipeline.moc"
