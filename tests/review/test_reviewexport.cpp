// The testers' workbook export from the review sheet: the file chosen in the
// save panel receives the workbook of the proposals, whole or not at all.

#include "MediaClips.h"
#include "ReviewTestSupport.h"
#include "VideoQueueManagerTestAccess.h"

#include "QueuedPrompts.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <qcoro/qcorotask.h>

#include <zip.h>

using namespace ReviewTest;

namespace {

// The parts of a zip container, read with libzip.
QMap<QString, QByteArray> unzip(const QByteArray &bytes)
{
    // Maps entry names to their unpacked bytes. Data that cannot be opened as a zip gives an empty
    // map, which a caller notices by the missing text.
    QMap<QString, QByteArray> parts;
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer. It reads straight from bytes, which therefore has
    // to stay unchanged until the archive is closed.
    zip_source_t *source = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
    if (!source)
        return parts;
    zip_t *archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!archive) {
        // A successful open takes over the source, and zip_close() releases it later. After a
        // failed open it still belongs to this function and has to be freed here.
        zip_source_free(source);
        return parts;
    }
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &stat) != 0)
            continue;
        // Sized by the unpacked length from the entry's record, so one read can take in the whole
        // part.
        QByteArray data(qsizetype(stat.size), '\0');
        if (zip_file_t *file = zip_fopen_index(archive, zip_uint64_t(i), 0)) {
            zip_fread(file, data.data(), stat.size);
            zip_fclose(file);
        }
        parts.insert(QString::fromUtf8(stat.name), data);
    }
    zip_close(archive);
    return parts;
}

// The sheet's text: its own cells and the shared string table.
QString sheetText(const QByteArray &workbook)
{
    // A workbook may keep a text in the cell or keep an index into the shared table, so both parts
    // are joined and searched as one. A missing part adds nothing. The result is raw XML, so
    // search for words without characters that XML escapes.
    const QMap<QString, QByteArray> parts = unzip(workbook);
    return QString::fromUtf8(parts.value(QStringLiteral("xl/worksheets/sheet1.xml"))
                             + parts.value(QStringLiteral("xl/sharedStrings.xml")));
}

// The sheet is declared after the prompts and the SheetFixture it uses, so it is destroyed before
// them. Tests can also reset it early and still read the prompts.
struct ExportFixture
{
    QTemporaryDir dir;
    SheetFixture f;
    QueuedPrompts user;
    std::unique_ptr<CategorizeVideosSummary> sheet;
    QList<CategorizationOperation> ops;

    ExportFixture()
    {
        const QString clip = dir.filePath(QStringLiteral("in/beach.mp4"));
        QDir().mkpath(dir.filePath(QStringLiteral("in")));
        QFile::copy(MediaClips::standardClip(QStringLiteral("stereo_48k.mp4")), clip);
        // Proposals and edits use made-up words that do not contain one another, such as
        // "proposedname" and "editedname". A plain text search in the workbook can therefore tell
        // which of the two was written.
        ops = {operation(clip, {note(QStringLiteral("Zuli, the beach at noon"))}, {QStringLiteral("Holiday")},
                         QStringLiteral("proposedname"), {QStringLiteral("proposedtag")})};
        f.settings.setFilenameTemplate(FilenameTemplateEnum::F);
        VideoQueueManagerTestAccess::setCategorizationFlowState(*f.queue, CategorizationFlowState::review());
        CategorizeVideosSummaryInputs in = f.inputs(SummaryViewMode::review, ops);
        // Sends the save panel and the alerts to the scripted user, so no real dialog opens. It
        // has to be set before the sheet is built from these inputs.
        in.prompts = &user;
        sheet = std::make_unique<CategorizeVideosSummary>(in);
        sheet->updateOperations();
        // Edits made in the table are not part of the workbook.
        const QUuid id = ops[0].id;
        sheet->setFileNameEdits({{id, QStringLiteral("editedname")}});
        sheet->setRelativePathEdits({{id, {QStringLiteral("editedfolder")}}});
        sheet->setTagEdits({{id, {QStringLiteral("editedtag")}}});
    }

    QString target(const QString &name) const { return dir.filePath(name); }

    void exportTo(const QString &path)
    {
        // The answer is queued before the export asks for it. The export ends with an alert on
        // success and on failure alike, so the first alert marks its end. The wait expects exactly
        // one, so use this once per fixture.
        user.answerSaveFile(QUrl::fromLocalFile(path));
        sheet->exportWorkbook();
        QTRY_COMPARE_WITH_TIMEOUT(user.askedOf<Alert>().size(), 1, 60000);
    }
};

} // namespace

// The tests read the outcome from two places: the prompts the scripted user was shown, and the
// files really left in the temporary folder.
class TestReviewExport : public QObject
{
    Q_OBJECT

private slots:
    void exportWritesTheProposals()
    {
        ExportFixture e;
        const QString path = e.target(QStringLiteral("Quillmoor.xlsx"));
        e.exportTo(path);

        QCOMPARE(e.user.askedOf<SaveFileRequest>(),
                 (QList<SaveFileRequest>{{QStringLiteral("Save Categorization Workbook"),
                                          QStringLiteral("Quillmoor.xlsx"),
                                          QStringLiteral("xlsx"),
                                          {},
                                          {},
                                          {}}}));
        QCOMPARE(e.user.askedOf<Alert>().first(),
                 (Alert{PromptStyle::informational,
                        QStringLiteral("Workbook Saved"),
                        QStringLiteral("The categorization workbook has been saved successfully."),
                        {},
                        {}}));
        const QString text = sheetText(TestSupport::readFile(path));
        for (const char *expected : {"proposedname", "proposedtag", "Holiday", "Zuli, the beach at noon"})
            QVERIFY2(text.contains(QString::fromLatin1(expected)), expected);
        for (const char *edit : {"editedname", "editedfolder", "editedtag"})
            QVERIFY2(!text.contains(QString::fromLatin1(edit)), edit);
        // Nothing is left beside the workbook.
        QCOMPARE(QDir(e.dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("Quillmoor.xlsx")});
    }

    void existingFileIsReplaced()
    {
        ExportFixture e;
        const QString path = e.target(QStringLiteral("old.xlsx"));
        // The old content is no zip. A zip begins with "PK" and keeps its directory at the end, so
        // the checks below look at both ends of the new file.
        TestSupport::writeFile(path, QByteArray(100000, 'x'));
        e.exportTo(path);

        QCOMPARE(e.user.askedOf<Alert>().first().title, QStringLiteral("Workbook Saved"));
        const QByteArray bytes = TestSupport::readFile(path);
        QVERIFY(bytes.startsWith("PK"));
        QVERIFY(sheetText(bytes).contains(QStringLiteral("proposedname")));
    }

    // A write that cannot finish leaves the old file whole. Here the name is
    // so long that no companion file can be made beside it for the write.
    void failedWriteKeepsTheOldFile()
    {
        ExportFixture e;
        // 245 letters and ".xlsx" make 250 characters, which fits the common limit of 255 bytes
        // for a file name. The old file can exist, but a companion name with more than five
        // characters added cannot.
        const QString path = e.target(QString(245, QLatin1Char('w')) + QStringLiteral(".xlsx"));
        TestSupport::writeFile(path, "the workbook saved last week");
        e.exportTo(path);

        const Alert alert = e.user.askedOf<Alert>().first();
        QCOMPARE(alert.title, QStringLiteral("Export Failed"));
        QCOMPARE(alert.style, PromptStyle::warning);
        QVERIFY2(alert.message.startsWith(QStringLiteral("Could not save the workbook: ")), qPrintable(alert.message));
        // The message has to go on after the prefix, so the user is also given a reason.
        QVERIFY(alert.message.size() > QStringLiteral("Could not save the workbook: ").size());
        QCOMPARE(TestSupport::readFile(path), QByteArray("the workbook saved last week"));
        QCOMPARE(QDir(e.dir.path()).entryList(QDir::Files).size(), 1);
    }

    void cancelledPanelWritesNothing()
    {
        ExportFixture e;
        // An empty answer stands for a panel closed without choosing a file.
        e.user.answerSaveFile(std::nullopt);
        e.sheet->exportWorkbook();
        QTRY_COMPARE(e.user.askedOf<SaveFileRequest>().size(), 1);
        // Waiting for the request first makes sure the export got as far as the panel. That
        // nothing follows can only be shown by giving it some time.
        QTest::qWait(100); // no alert, no file follows
        QVERIFY(e.user.askedOf<Alert>().isEmpty());
        QVERIFY(QDir(e.dir.path()).entryList(QDir::Files).isEmpty());
    }

    // The export, once its file is chosen, finishes also when the sheet
    // closes meanwhile.
    void exportOutlivesTheSheet()
    {
        ExportFixture e;
        const QString path = e.target(QStringLiteral("late.xlsx"));
        e.user.answerSaveFile(QUrl::fromLocalFile(path));
        e.sheet->exportWorkbook();
        // The sheet is destroyed before the event loop runs again. The prompts belong to the
        // fixture and live on, so the export can still show its alert, provided it holds what it
        // needs itself and does not reach back into the sheet.
        e.sheet.reset();
        QTRY_COMPARE_WITH_TIMEOUT(e.user.askedOf<Alert>().size(), 1, 60000);
        QCOMPARE(e.user.askedOf<Alert>().first().title, QStringLiteral("Workbook Saved"));
        QVERIFY(sheetText(TestSupport::readFile(path)).contains(QStringLiteral("proposedname")));
    }
};

QTEST_GUILESS_MAIN(TestReviewExport)
#include "test_reviewexport.moc"
