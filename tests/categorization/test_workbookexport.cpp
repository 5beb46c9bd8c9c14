/*
 * Makes small clips with the ffmpeg command, runs them through the thumbnail and workbook export
 * code, and compares the results with known values. An exported workbook comes back as bytes,
 * which are unzipped with libzip and parsed part by part into plain structs that the tests query
 * by cell reference such as "A1". The first slot must run before the others: it points TMPDIR at a
 * private folder and writes the clips that later tests open. That folder is also how the tests
 * notice files an export leaves behind.
 */
#include "MediaClips.h"
#include "TestSupport.h"

#include "categorization/WorkbookExport.h"
#include "foundation/Errors.h"
#include "media/VideoFrameGrabber.h"

#include <QDir>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QXmlStreamReader>

#include <zip.h>

extern "C" {
#include <libavutil/error.h>
}

#include <cmath>
#include <functional>

using TestSupport::writeFile;

namespace {

// The parts of a zip container, read with libzip.
QMap<QString, QByteArray> unzip(const QByteArray &bytes)
{
    // Stays empty when the bytes are no zip archive. Later lookups then give empty data, so a
    // broken export shows up as failed comparisons.
    QMap<QString, QByteArray> parts;
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer. The archive reads straight from `bytes`, which
    // therefore has to outlive it; closing before the return ensures that.
    zip_source_t *source = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
    if (!source)
        return parts;
    zip_t *archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!archive) {
        // A failed open leaves the source with the caller. After a successful open the archive
        // owns it and zip_close releases it, so it is freed by hand only here.
        zip_source_free(source);
        return parts;
    }
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &stat) != 0)
            continue;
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

// One cell as stored in the sheet XML. A cell can exist with a style and no value, which is why
// hasValue is kept apart from an empty text.
struct Cell
{
    bool isString = false;
    bool hasFormula = false;
    bool hasValue = false;
    QString value; // the text itself for a string cell
    // Index into the list from readStyles. A cell without the attribute gets 0, which is also the
    // default format in the file.
    int style = 0;
};

// Cells and heights found in the sheet. A row without an explicit height has no entry in
// rowHeights, though it still counts in rowCount.
struct Sheet
{
    QMap<QString, Cell> cells;    // by reference ("A1")
    QMap<int, double> rowHeights; // by row number from 1
    int rowCount = 0;
};

// Returns the string table in file order, because cells refer to its entries by position. A string
// split into several formatted runs has several "t" elements; they are joined, so one "si" always
// gives one entry and the numbering holds.
QStringList sharedStrings(const QByteArray &xml)
{
    QStringList strings;
    QXmlStreamReader reader(xml);
    QString current;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == u"si")
            current.clear();
        else if (reader.isStartElement() && reader.name() == u"t")
            current += reader.readElementText();
        else if (reader.isEndElement() && reader.name() == u"si")
            strings << current;
    }
    return strings;
}

// Walks the sheet once. `ref` and `cell` are filled at the start of a "c" element, completed by
// its children and stored at its end, so a cell with no children is recorded too.
Sheet readSheet(const QByteArray &xml, const QStringList &strings)
{
    Sheet sheet;
    QXmlStreamReader reader(xml);
    QString ref;
    Cell cell;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == u"row") {
            ++sheet.rowCount;
            const auto attributes = reader.attributes();
            if (attributes.hasAttribute(QLatin1String("ht")))
                sheet.rowHeights.insert(attributes.value(QLatin1String("r")).toInt(),
                                        attributes.value(QLatin1String("ht")).toDouble());
        } else if (reader.isStartElement() && reader.name() == u"c") {
            const auto attributes = reader.attributes();
            ref = attributes.value(QLatin1String("r")).toString();
            cell = Cell();
            // The type has to be known before the "v" child is reached, since it decides how that
            // value is read.
            cell.isString = attributes.value(QLatin1String("t")) == u"s";
            cell.style = attributes.value(QLatin1String("s")).toInt();
        } else if (reader.isStartElement() && reader.name() == u"f") {
            cell.hasFormula = true;
        } else if (reader.isStartElement() && reader.name() == u"v") {
            const QString v = reader.readElementText();
            cell.hasValue = true;
            // For a shared string the stored value is an index: "3" means strings[3], and an index
            // outside the table gives an empty text. For other cells the raw text is kept, for
            // example "25569" for a date.
            cell.value = cell.isString ? strings.value(v.toInt()) : v;
        } else if (reader.isEndElement() && reader.name() == u"c") {
            sheet.cells.insert(ref, cell);
        }
    }
    return sheet;
}

// What the tests look at of a cell format.
struct Style
{
    QString numberFormat;
    QString horizontal;
    QString vertical;
    bool wrap = false;
    bool bold = false;
    // Written as alpha, red, green, blue in hex; empty when the fill names no foreground colour.
    QString fill; // solid fill colour
    // Line style of the left edge only, which stands for the whole frame.
    QString border;
};

// Resolves each cell format into a Style. Formats point to fonts, fills and borders by position,
// so those lists must be complete before the formats are read. One pass is enough because the file
// format puts "cellXfs" after them.
QList<Style> readStyles(const QByteArray &xml)
{
    // The built-in formats 0 and 9 are used by number and need not be spelled out in the file, so
    // they are seeded here. Custom formats are added as they are met.
    QMap<int, QString> formats{{0, QStringLiteral("General")}, {9, QStringLiteral("0%")}};
    QList<bool> fontBold;
    QStringList fills;
    QStringList borders;
    QList<Style> styles;
    QXmlStreamReader reader(xml);
    // Names of the open elements, outermost first. Every start element must be matched by its end
    // element, so this loop takes only attributes: readElementText would swallow an end and leave
    // the stack out of step.
    QStringList path;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isEndElement()) {
            path.removeLast();
            continue;
        }
        if (!reader.isStartElement())
            continue;
        const QString name = reader.name().toString();
        // Read before the element itself is pushed, so the last entry is its parent; for the root
        // it is empty. The parent matters because the same names occur elsewhere: a "font" or
        // "fill" outside its main list must not shift the positions, and an "xf" under
        // "cellStyleXfs" is not a format that cells refer to.
        const QString parent = path.value(path.size() - 1);
        const auto a = reader.attributes();
        path << name;
        if (name == u"numFmt")
            formats.insert(a.value(QLatin1String("numFmtId")).toInt(), a.value(QLatin1String("formatCode")).toString());
        else if (name == u"font" && parent == u"fonts")
            fontBold << false;
        else if (name == u"b" && parent == u"font")
            fontBold.last() = true;
        else if (name == u"fill" && parent == u"fills")
            fills << QString();
        else if (name == u"fgColor" && parent == u"patternFill")
            fills.last() = a.value(QLatin1String("rgb")).toString();
        else if (name == u"border" && parent == u"borders")
            borders << QString();
        else if (name == u"left" && parent == u"border")
            borders.last() = a.value(QLatin1String("style")).toString();
        else if (name == u"xf" && parent == u"cellXfs") {
            // Each lookup falls back to an empty or false value when the position is not in its
            // list.
            Style style;
            style.numberFormat = formats.value(a.value(QLatin1String("numFmtId")).toInt());
            style.bold = fontBold.value(a.value(QLatin1String("fontId")).toInt());
            style.fill = fills.value(a.value(QLatin1String("fillId")).toInt());
            style.border = borders.value(a.value(QLatin1String("borderId")).toInt());
            styles << style;
        } else if (name == u"alignment" && path.value(path.size() - 3) == u"cellXfs") {
            // "alignment" is a child of "xf", whose Style was appended when that element started,
            // so it belongs to the last entry. With its own name already on the stack, the third
            // entry from the end is the grandparent.
            styles.last().horizontal = a.value(QLatin1String("horizontal")).toString();
            styles.last().vertical = a.value(QLatin1String("vertical")).toString();
            styles.last().wrap = a.value(QLatin1String("wrapText")) == u"1";
        }
    }
    return styles;
}

// Pictures anchored in the drawing: top-left cell (column, row from 0) and the
// part name of the picture.
QList<std::tuple<int, int, QString>> readAnchors(const QMap<QString, QByteArray> &parts)
{
    // Maps relationship ids to part names. Targets are relative to the drawing's folder, so
    // "../media/image1.png" becomes "xl/media/image1.png", the form used as a key in `parts`.
    QMap<QString, QString> targets;
    QXmlStreamReader rels(parts.value(QStringLiteral("xl/drawings/_rels/drawing1.xml.rels")));
    while (!rels.atEnd()) {
        rels.readNext();
        if (rels.isStartElement() && rels.name() == u"Relationship")
            targets.insert(rels.attributes().value(QLatin1String("Id")).toString(),
                           QDir::cleanPath(QStringLiteral("xl/drawings/")
                                           + rels.attributes().value(QLatin1String("Target")).toString()));
    }
    QList<std::tuple<int, int, QString>> anchors;
    QXmlStreamReader reader(parts.value(QStringLiteral("xl/drawings/drawing1.xml")));
    // An anchor can give "col" and "row" for both its top-left and its bottom-right corner. Only
    // those inside "from" are taken, otherwise the second corner would overwrite the first.
    bool inFrom = false;
    int col = -1, row = -1;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == u"from")
            inFrom = true;
        else if (reader.isEndElement() && reader.name() == u"from")
            inFrom = false;
        else if (inFrom && reader.isStartElement() && reader.name() == u"col")
            col = reader.readElementText().toInt();
        else if (inFrom && reader.isStartElement() && reader.name() == u"row")
            row = reader.readElementText().toInt();
        else if (reader.isStartElement() && reader.name() == u"blip")
            anchors.append(std::make_tuple(
                col, row, targets.value(reader.attributes().value(QLatin1String("r:embed")).toString())));
    }
    return anchors;
}

// An exported workbook, parsed once on construction. Only the first worksheet is read.
struct Workbook
{
    QMap<QString, QByteArray> parts;
    Sheet sheet;
    QList<Style> styles;

    explicit Workbook(const QByteArray &bytes) : parts(unzip(bytes))
    {
        // The strings come first because readSheet replaces string indexes with their text.
        const QStringList strings = sharedStrings(parts.value(QStringLiteral("xl/sharedStrings.xml")));
        sheet = readSheet(parts.value(QStringLiteral("xl/worksheets/sheet1.xml")), strings);
        styles = readStyles(parts.value(QStringLiteral("xl/styles.xml")));
    }
    // A cell that is not in the sheet gives a default Cell, so an empty text alone does not prove
    // that the cell exists. Tests that care ask sheet.cells.contains.
    Cell cell(const QString &ref) const { return sheet.cells.value(ref); }
    QString text(const QString &ref) const { return sheet.cells.value(ref).value; }
    Style style(const QString &ref) const { return styles.value(cell(ref).style); }
};

// Turns a column number from 0 into its letters: 0 gives "A", 25 gives "Z", 26 gives "AA".
QString columnName(int col)
{
    QString name;
    // Letters have no zero digit, hence the 1 taken off before each division. For 27 the loop
    // starts at 28: 27 % 26 is 1, giving "B", and 27 / 26 is 1, giving "A" in front, so "AB".
    for (++col; col > 0; col = (col - 1) / 26)
        name.prepend(QChar(u'A' + (col - 1) % 26));
    return name;
}

// Runs ffmpeg and records a test failure if it cannot start, takes over a minute or returns an
// error. QFAIL leaves only this function, so the caller carries on with its next statement.
void runFfmpeg(const QStringList &args)
{
    QProcess process;
    process.start(QStringLiteral("ffmpeg"),
                  QStringList{QStringLiteral("-y"), QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"),
                              QStringLiteral("-loglevel"), QStringLiteral("error")}
                      + args);
    if (!process.waitForFinished(60'000) || process.exitCode() != 0)
        QFAIL(qPrintable(QStringLiteral("ffmpeg failed: ") + QString::fromUtf8(process.readAllStandardError())));
}

// Output options shared by most clips. With a key frame at least every 4 frames, seeking has
// little to decode. The yuv420p format halves the colour planes in both directions, so clip widths
// and heights must be even.
QStringList h264()
{
    return {QStringLiteral("-c:v"),      QStringLiteral("libx264"),  QStringLiteral("-preset"),
            QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
            QStringLiteral("-g"),        QStringLiteral("4"),        QStringLiteral("-threads"),
            QStringLiteral("1")};
}

// Input options for a plain picture at 10 frames per second. Two results placed one after the
// other become inputs 0 and 1 of a filter graph.
QStringList colour(const QString &name, int w, int h, double seconds)
{
    return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("color=c=%1:s=%2x%3:r=10:d=%4").arg(name).arg(w).arg(h).arg(seconds)};
}

// Compares channel by channel, since lossy encoding and colour conversion shift values a little. A
// green of 100 still matches 128, while red and blue differ by about 255 in two channels.
bool near(QColor actual, QColor expected)
{
    return std::abs(actual.red() - expected.red()) < 40 && std::abs(actual.green() - expected.green()) < 40
        && std::abs(actual.blue() - expected.blue()) < 40;
}

// Looks in whatever folder TMPDIR names at the time of the call, hidden files included, but not in
// subfolders.
QStringList quillmoorTemporaryFiles()
{
    return QDir(QDir::tempPath()).entryList({QStringLiteral("Quillmoor_*")}, QDir::Files | QDir::Hidden);
}

} // namespace

// Qt Test calls initTestCase first, then the other slots in order, and runs a slot once for each
// row of its "_data" partner.
class WorkbookExportTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void thumbnails_data();
    void thumbnails();
    void thumbnailIsUprightLikeFfmpegShowsIt();
    void thumbnailFailures_data();
    void thumbnailFailures();
    void frameGrabTimeLimitCoversDecoding();
    void workbookOfThreeOperations();
    void emptyListGivesHeaderOnly();
    void unwritableTemporaryFolderFailsClose_data();
    void unwritableTemporaryFolderFailsClose();

private:
    // Holds the generated clips and is deleted with the test object. Its path also serves as an
    // input that is a folder.
    QTemporaryDir m_clips;
    // The temporary folder for the whole run, so files of other programs cannot disturb the
    // leftover checks.
    QTemporaryDir m_temp;
    QString clip(const QString &name) const { return m_clips.filePath(name); }
};

void WorkbookExportTest::initTestCase()
{
    QVERIFY(m_clips.isValid());
    QVERIFY(m_temp.isValid());
    // A temporary folder of our own, so leftovers of the export show.
    qputenv("TMPDIR", QFile::encodeName(m_temp.path()));
    // Confirms that Qt follows the new variable. tempPath() gives a canonical path, so links in
    // the folder's own path have to be resolved before comparing.
    QCOMPARE(QDir::tempPath(), QDir(m_temp.path()).canonicalPath());

    // Red for the first second, blue from 1.0 s on.
    runFfmpeg(colour(QStringLiteral("red"), 640, 360, 1) + colour(QStringLiteral("blue"), 640, 360, 1)
              + QStringList{QStringLiteral("-filter_complex"), QStringLiteral("[0][1]concat=n=2:v=1:a=0")} + h264()
              + QStringList{clip(QStringLiteral("landscape.mp4"))});
    // This clip lies exactly on the 300 pixel limit and the next one just above it, to check both
    // sides of the shrinking rule.
    runFfmpeg(colour(QStringLiteral("green"), 300, 200, 2) + h264() + QStringList{clip(QStringLiteral("small.mp4"))});
    runFfmpeg(colour(QStringLiteral("green"), 302, 10, 2) + h264() + QStringList{clip(QStringLiteral("strip.mp4"))});
    // Ends at half a second, before the 1 s mark from which thumbnails are taken.
    runFfmpeg(colour(QStringLiteral("green"), 64, 36, 0.5) + h264() + QStringList{clip(QStringLiteral("short.mp4"))});
    // Red on the left, blue on the right, stored on its side: shown turned by 90 degrees.
    runFfmpeg(colour(QStringLiteral("red"), 32, 36, 2) + colour(QStringLiteral("blue"), 32, 36, 2)
              + QStringList{QStringLiteral("-filter_complex"), QStringLiteral("[0][1]hstack")} + h264()
              + QStringList{clip(QStringLiteral("sideways.mp4"))});
    // The stream is copied, not encoded again: the stored picture stays 64 x 36 and only the
    // rotation is added. A reader that ignores it gets 64 x 36 instead of 36 x 64.
    runFfmpeg({QStringLiteral("-i"), clip(QStringLiteral("sideways.mp4")), QStringLiteral("-c"), QStringLiteral("copy"),
               QStringLiteral("-metadata:s:v:0"), QStringLiteral("rotate=90"), clip(QStringLiteral("portrait.mp4"))});
    writeFile(clip(QStringLiteral("junk.mp4")), QByteArray("this is not a video at all\n").repeated(100));
}

void WorkbookExportTest::thumbnails_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QColor>("centre");
    // 640 x 360 scaled to a width of 300 gives a height of 168.75, rounded to 169. Blue proves the
    // time of the frame, as anything before 1 s is red.
    QTest::newRow("landscape: longer side 300, the frame at 1 s")
        << clip(QStringLiteral("landscape.mp4")) << QSize(300, 169) << QColor(Qt::blue);
    QTest::newRow("300 x 200 stays") << clip(QStringLiteral("small.mp4")) << QSize(300, 200) << QColor(0, 128, 0);
    // The height becomes 10 * 300 / 302, about 9.93, which rounds back to 10.
    QTest::newRow("302 x 10 shrinks") << clip(QStringLiteral("strip.mp4")) << QSize(300, 10) << QColor(0, 128, 0);
    // The centre lies on the seam between red and blue, so no colour is given here; the upright
    // test checks the colours away from it.
    QTest::newRow("portrait comes upright") << clip(QStringLiteral("portrait.mp4")) << QSize(36, 64) << QColor();
    QTest::newRow("HEVC with 10-bit samples")
        << MediaClips::standardClip(QStringLiteral("hevc_hlg.mov")) << QSize(64, 36) << QColor();
    QTest::newRow("shorter than a second: its last frame")
        << clip(QStringLiteral("short.mp4")) << QSize(64, 36) << QColor(0, 128, 0);
}

void WorkbookExportTest::thumbnails()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);
    QFETCH(QColor, centre);
    const QByteArray png = makeThumbnailPNG(QUrl::fromLocalFile(path));
    QVERIFY(png.startsWith("\x89PNG\r\n\x1a\n"));
    const QImage image = QImage::fromData(png, "PNG");
    QCOMPARE(image.size(), size);
    // An invalid colour in the data row means that only the format and size are checked.
    if (centre.isValid()) {
        const QColor actual = image.pixelColor(image.width() / 2, image.height() / 2);
        QVERIFY2(near(actual, centre), qPrintable(actual.name()));
    }
}

void WorkbookExportTest::thumbnailIsUprightLikeFfmpegShowsIt()
{
    // The ffmpeg command turns pictures by their display matrix; ours must
    // come out the same way round.
    const QString reference = m_clips.filePath(QStringLiteral("reference.png"));
    // Both colours stay the same for the whole clip, so a difference of a frame between the two
    // grabs does not matter.
    runFfmpeg({QStringLiteral("-ss"), QStringLiteral("1"), QStringLiteral("-i"), clip(QStringLiteral("portrait.mp4")),
               QStringLiteral("-frames:v"), QStringLiteral("1"), reference});
    const QImage expected(reference);
    const QImage actual = QImage::fromData(makeThumbnailPNG(QUrl::fromLocalFile(clip(QStringLiteral("portrait.mp4")))));
    QCOMPARE(actual.size(), expected.size());
    // Two points in the upper half and two in the lower, all clear of the seam at half height.
    for (const QPoint p : {QPoint(18, 8), QPoint(18, 56), QPoint(4, 16), QPoint(31, 48)})
        QVERIFY2(near(actual.pixelColor(p), expected.pixelColor(p)), qPrintable(actual.pixelColor(p).name()));
    // These two checks stop a blank picture from passing. Either colour may be on top, because the
    // comparison with the reference already settles the direction; the two ends just have to
    // differ.
    QVERIFY(near(actual.pixelColor(18, 8), QColor(Qt::red)) || near(actual.pixelColor(18, 8), QColor(Qt::blue)));
    QVERIFY(!near(actual.pixelColor(18, 8), actual.pixelColor(18, 56)));
}

void WorkbookExportTest::thumbnailFailures_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("not a video") << clip(QStringLiteral("junk.mp4"));
    QTest::newRow("missing file") << clip(QStringLiteral("missing.mp4"));
    QTest::newRow("no video track") << MediaClips::standardClip(QStringLiteral("audio_only.m4a"));
    QTest::newRow("a folder") << m_clips.path();
}

// Whatever is wrong with the input, the caller must see the same error kind with a text to show.
// Another exception type would not be caught here and would fail the test.
void WorkbookExportTest::thumbnailFailures()
{
    QFETCH(QString, path);
    try {
        makeThumbnailPNG(QUrl::fromLocalFile(path));
        QFAIL("a thumbnail was made");
    } catch (const XLSXError &error) {
        QCOMPARE(error.kind(), XLSXError::Kind::thumbnailGenerationFailed);
        QVERIFY(!error.errorDescription().isEmpty());
    }
}

// The time limit of a grab holds for decoding too, not only for reading: a
// picture that takes too long to decode gives an error, never a wrong frame.
void WorkbookExportTest::frameGrabTimeLimitCoversDecoding()
{
    // One key frame for 20 s of busy 720p picture: the frame near the end
    // needs all the frames before it decoded.
    const QString path = clip(QStringLiteral("long_gop.mp4"));
    // 20 s at 30 frames per second is 600 frames. The key frame distance of 10000 is never
    // reached, and a scene threshold of 0 stops the encoder from adding key frames at picture
    // changes.
    runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
               QStringLiteral("testsrc2=size=1280x720:rate=30:duration=20"), QStringLiteral("-c:v"),
               QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
               QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-g"), QStringLiteral("10000"),
               QStringLiteral("-keyint_min"), QStringLiteral("10000"), QStringLiteral("-sc_threshold"),
               QStringLiteral("0"), QStringLiteral("-threads"), QStringLiteral("2"), path});
    try {
        // 19.5 s is about frame 585, so nearly the whole clip has to be decoded within 150 ms. The
        // test depends on that taking longer.
        VideoFrameGrabber::grabFrame(path, 19.5, QSize(64, 36), std::chrono::milliseconds(150));
        QFAIL("a picture came after the time was up");
    } catch (const PlatformError &error) {
        QCOMPARE(error.domain(), QStringLiteral("FFmpeg"));
        // This is the FFmpeg code for a requested stop, so an ordinary decoding error would not
        // pass as a timeout.
        QCOMPARE(error.code(), AVERROR_EXIT);
    }
    // Given the time, the same frame comes.
    QVERIFY(!VideoFrameGrabber::grabFrame(path, 19.5, QSize(64, 36)).isNull());
}

// Exports three rows that differ on purpose: one with all details, one with most of them unset,
// and one whose clip cannot be read. The cells are then checked by reference.
void WorkbookExportTest::workbookOfThreeOperations()
{
    CategorizationOperation first;
    first.sourceURL = QUrl::fromLocalFile(clip(QStringLiteral("landscape.mp4")));
    first.createDate = QDateTime::fromSecsSinceEpoch(0, QTimeZone::utc());
    // The times test cutting and long notes: 75.4 s is shown as 01:15, and 3725 s as 62:05, with
    // the minutes running past 59 instead of turning into an hour.
    first.voicenotes = {VoicenoteData{QUuid::createUuid(), QStringLiteral("Zuli, put this in travel."), 75.4, 2},
                        VoicenoteData{QUuid::createUuid(), QStringLiteral("And this too."), 3725, 1}};
    // Starts like a formula, as does the author below. Both must arrive as plain text, unchanged.
    first.transcription = QStringLiteral("=HYPERLINK(\"http://example.invalid\")");
    first.relativePath = {QStringLiteral("Travel"), QStringLiteral("2024")};
    first.fileName = QStringLiteral("240301_trip");
    first.ext = QStringLiteral("mp4");
    first.tags = {QStringLiteral("beach"), QStringLiteral("family")};
    first.folderConfidence = 0.85f;
    // Expected as "0:59": the duration is cut to whole seconds, not rounded up to a minute. Frame
    // rate, bit rate and file size are rounded to one decimal instead, so 29.97 becomes 30.0.
    first.duration = 59.9;
    first.frameRate = 29.97f;
    first.bitRate = 12.34f;
    first.aspectRatio = QStringLiteral("16:9");
    first.resolution = QStringLiteral("1920×1080");
    first.width = 1920;
    first.height = 1080;
    first.videoCodec = QStringLiteral("H.264");
    first.audioCodec = QStringLiteral("AAC");
    first.fileFormat = QStringLiteral("MP4");
    first.camera = QStringLiteral("Apple iPhone 15");
    first.author = QStringLiteral("+cmd|' /C calc'!A0");
    first.fileSizeMB = 3.26f;
    first.audioSampleRate = QStringLiteral("48 kHz");
    first.audioChannels = QStringLiteral("Stereo");
    first.colorSpace = QStringLiteral("Rec. 709");
    first.hdrFormat = QStringLiteral("SDR");
    first.gpsLocation = QStringLiteral("+48.8577+002.2950/");
    first.software = QStringLiteral("17.4");

    CategorizationOperation second;
    second.sourceURL = QUrl::fromLocalFile(clip(QStringLiteral("portrait.mp4")));
    second.createDate = QDateTime(QDate(1970, 1, 2), QTime(1, 0), QTimeZone(3600)); // midnight UTC
    second.fileName = QStringLiteral("portrait");
    second.ext = QStringLiteral("mp4");
    second.folderConfidence = CategorizationOperation::kPreviewConfidence;
    // One second short of an hour, the last duration shown without an hours part. The third
    // operation has exactly 3600 s and gives "1:00:00".
    second.duration = 3599;

    CategorizationOperation third;
    third.sourceURL = QUrl::fromLocalFile(clip(QStringLiteral("junk.mp4")));
    third.createDate = QDateTime(QDate(2024, 3, 1), QTime(18, 0), QTimeZone::utc());
    // Longer than a cell holds, with a character of two UTF-16 units on the limit.
    third.transcription = QString(32766, u'a') + QString::fromUtf8("\xF0\x9F\x98\x80") + QString(100, u'b');
    third.relativePath = {QStringLiteral("Unsorted")};
    third.fileName = QStringLiteral("junk");
    third.ext = QStringLiteral("mp4");
    third.folderConfidence = 0;
    third.duration = 3600;

    const Workbook book(exportCategorizationOperationsToXLSX({first, second, third}));
    // The workbook is already in memory, so no working file may remain.
    QVERIFY(quillmoorTemporaryFiles().isEmpty());
    QVERIFY(book.parts.contains(QStringLiteral("xl/worksheets/sheet1.xml")));
    QVERIFY(book.parts.value(QStringLiteral("xl/workbook.xml")).contains("name=\"Sheet1\""));

    // Header row.
    const QStringList headers{"Creation Date", "Source Path", "Preview",      "Voicenotes",        "Transcription",
                              "Duration",      "Frame Rate",  "Bit Rate",     "Aspect Ratio",      "Resolution",
                              "Width",         "Height",      "Video Codec",  "Audio Codec",       "File Format",
                              "Camera",        "Author",      "File Size",    "Audio Sample Rate", "Audio Channels",
                              "Color Space",   "HDR Format",  "GPS Location", "Software",          "Target Folder",
                              "Target Name",   "Tags",        "Confidence",   "Source File"};
    for (int col = 0; col < headers.size(); ++col)
        QCOMPARE(book.text(columnName(col) + u'1'), headers[col]);
    // The 29 headers end at AC, so AD is the first column that must not exist.
    QVERIFY(!book.sheet.cells.contains(QStringLiteral("AD1")));
    const Style header = book.style(QStringLiteral("A1"));
    QVERIFY(header.bold);
    // Opaque yellow: FF for alpha, then FFFF00.
    QCOMPARE(header.fill, QStringLiteral("FFFFFF00"));
    QCOMPARE(header.border, QStringLiteral("thin"));
    QCOMPARE(header.horizontal, QStringLiteral("center"));
    QCOMPARE(header.vertical, QStringLiteral("center"));
    QCOMPARE(book.sheet.rowCount, 4);
    QCOMPARE(book.sheet.rowHeights.value(1), 20.0);
    for (int row = 2; row <= 4; ++row)
        QCOMPARE(book.sheet.rowHeights.value(row), 300.0);

    // Nothing is ever a formula; text stays text.
    for (auto it = book.sheet.cells.begin(); it != book.sheet.cells.end(); ++it)
        QVERIFY2(!it->hasFormula, qPrintable(it.key()));
    QVERIFY(book.cell(QStringLiteral("E2")).isString);
    QCOMPARE(book.text(QStringLiteral("E2")), first.transcription);
    QCOMPARE(book.text(QStringLiteral("Q2")), *first.author);

    // Dates: UTC serials in the date format.
    QVERIFY(!book.cell(QStringLiteral("A2")).isString);
    // Serials count days, and 1970-01-01 is day 25569. The second date is one day later once its
    // one hour offset is removed; the third adds 18 / 24 of a day for 18:00.
    QCOMPARE(book.text(QStringLiteral("A2")).toDouble(), 25569.0);
    QCOMPARE(book.text(QStringLiteral("A3")).toDouble(), 25570.0);
    QVERIFY(std::abs(book.text(QStringLiteral("A4")).toDouble() - (45352.0 + 18.0 / 24)) < 1e-9);
    QCOMPARE(book.style(QStringLiteral("A2")).numberFormat, QStringLiteral("yyyy-mm-dd hh:mm"));
    QCOMPARE(book.style(QStringLiteral("A2")).vertical, QStringLiteral("top"));

    // The first row in full.
    const QStringList firstRow{"",
                               m_clips.path(),
                               "",
                               "[01:15] Zuli, put this in travel.\n[62:05] And this too.",
                               first.transcription,
                               "0:59",
                               "30.0 fps",
                               "12.3 Mbps",
                               "16:9",
                               "1920×1080",
                               "1920",
                               "1080",
                               "H.264",
                               "AAC",
                               "MP4",
                               "Apple iPhone 15",
                               *first.author,
                               "3.3 MB",
                               "48 kHz",
                               "Stereo",
                               "Rec. 709",
                               "SDR",
                               "+48.8577+002.2950/",
                               "17.4",
                               "Travel/2024",
                               "240301_trip.mp4",
                               "beach, family",
                               "",
                               "landscape.mp4"};
    // Column A is a date, checked above. Preview and Confidence hold a picture and a number, so
    // their entries in the list are only placeholders.
    for (int col = 1; col < firstRow.size(); ++col) {
        if (col == 2 || col == 27)
            continue;
        const QString ref = columnName(col) + u'2';
        QVERIFY2(book.cell(ref).isString, qPrintable(ref));
        QCOMPARE(book.text(ref), firstRow[col]);
        QCOMPARE(book.style(ref).vertical, QStringLiteral("top"));
        QVERIFY(book.style(ref).wrap);
    }
    // The confidence is a float, and 0.85f is not exactly 0.85 as a double, hence the tolerance.
    QVERIFY(std::abs(book.text(QStringLiteral("AB2")).toDouble() - 0.85) < 1e-6);
    QCOMPARE(book.style(QStringLiteral("AB2")).numberFormat, QStringLiteral("0%"));
    QCOMPARE(book.style(QStringLiteral("AB2")).horizontal, QStringLiteral("center"));

    // A preview without metadata or voice notes.
    QCOMPARE(book.text(QStringLiteral("F3")), QStringLiteral("59:59"));
    QCOMPARE(book.text(QStringLiteral("AB3")), QStringLiteral("-1"));
    QCOMPARE(book.style(QStringLiteral("AB3")).numberFormat, QStringLiteral("0%"));
    // Columns G to X, Frame Rate to Software. Duration, in F, is left out because it has a value
    // even without metadata.
    for (int col = 6; col <= 23; ++col)
        QCOMPARE(book.text(columnName(col) + u'3'), QStringLiteral("N/A"));
    // The cell must be written, so that it has its format, but stay blank. Both checks are needed,
    // since a missing cell has no value either.
    QVERIFY(book.sheet.cells.contains(QStringLiteral("D3")));
    QVERIFY(!book.cell(QStringLiteral("D3")).hasValue);
    QCOMPARE(book.text(QStringLiteral("Y3")), QString());
    QCOMPARE(book.text(QStringLiteral("Z3")), QStringLiteral("portrait.mp4"));

    // An unreadable clip, an hour long, with an overlong transcript.
    QCOMPARE(book.text(QStringLiteral("C4")), QStringLiteral("Error"));
    QCOMPARE(book.text(QStringLiteral("F4")), QStringLiteral("1:00:00"));
    // A cell holds at most 32767 UTF-16 units. The text has 32766 letters before a character that
    // needs two, so cutting at the limit would keep half of it; the whole character has to go.
    QCOMPARE(book.text(QStringLiteral("E4")), QString(32766, u'a'));
    QCOMPARE(book.text(QStringLiteral("Y4")), QStringLiteral("Unsorted"));
    QCOMPARE(book.text(QStringLiteral("AB4")), QStringLiteral("0"));
    QCOMPARE(book.text(QStringLiteral("AC4")), QStringLiteral("junk.mp4"));

    // One picture per readable clip, in its "Preview" cell.
    const auto anchors = readAnchors(book.parts);
    // The unreadable clip has the text "Error" instead of a picture, so three rows give two
    // anchors.
    QCOMPARE(anchors.size(), 2);
    // Anchors count from 0: column 2 is C, and row 1 is the sheet's row 2, the first one below the
    // header.
    QCOMPARE(std::get<0>(anchors[0]), 2);
    QCOMPARE(std::get<1>(anchors[0]), 1);
    // The two pictures have different sizes, so this also shows that each one sits in the row of
    // its own clip.
    QCOMPARE(QImage::fromData(book.parts.value(std::get<2>(anchors[0])), "PNG").size(), QSize(300, 169));
    QCOMPARE(std::get<0>(anchors[1]), 2);
    QCOMPARE(std::get<1>(anchors[1]), 2);
    QCOMPARE(QImage::fromData(book.parts.value(std::get<2>(anchors[1])), "PNG").size(), QSize(36, 64));
}

void WorkbookExportTest::emptyListGivesHeaderOnly()
{
    // Without operations there are no pictures, so the drawing part must be missing altogether
    // while the header is still complete.
    const Workbook book(exportCategorizationOperationsToXLSX({}));
    QCOMPARE(book.sheet.rowCount, 1);
    QCOMPARE(book.text(QStringLiteral("AC1")), QStringLiteral("Source File"));
    QVERIFY(!book.parts.contains(QStringLiteral("xl/drawings/drawing1.xml")));
    QVERIFY(quillmoorTemporaryFiles().isEmpty());
}

void WorkbookExportTest::unwritableTemporaryFolderFailsClose_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("isFile");
    // A file where the temporary folder should be: nothing can be created in it.
    QTest::newRow("a file") << m_temp.filePath(QStringLiteral("not-a-folder")) << true;
    // This folder is never created; the flag lets the test check afterwards that the export did
    // not create it either.
    QTest::newRow("a missing folder") << m_temp.filePath(QStringLiteral("missing")) << false;
}

void WorkbookExportTest::unwritableTemporaryFolderFailsClose()
{
    QFETCH(QString, folder);
    QFETCH(bool, isFile);
    if (isFile)
        writeFile(folder, "x");
    // TMPDIR has to be put back before any check that can fail, because the check macros return at
    // once and later code would keep the unusable folder. Both outcomes below therefore restore it
    // first.
    const QByteArray saved = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(folder));
    // Taken beforehand so that the check at the end notices an export that falls back to the
    // working folder, without being misled by files already there.
    const QStringList inWorkingFolder = QDir::current().entryList({QStringLiteral("Quillmoor_*")});
    try {
        exportCategorizationOperationsToXLSX({});
        qputenv("TMPDIR", saved);
        QFAIL("the export succeeded");
    } catch (const XLSXError &error) {
        qputenv("TMPDIR", saved);
        QCOMPARE(error.kind(), XLSXError::Kind::closeFailed);
        QVERIFY(!error.payload().isEmpty());
        // For this kind of error the description shown to the user is the payload itself, with
        // nothing added.
        QCOMPARE(error.errorDescription(), error.payload());
    }
    // The path must be as it was: still a file in the first case, still no file in the second.
    QCOMPARE(QFileInfo(folder).isFile(), isFile);
    QCOMPARE(QDir::current().entryList({QStringLiteral("Quillmoor_*")}), inWorkingFolder);
    // TMPDIR is restored by now, so this searches the test's own temporary folder.
    QVERIFY(quillmoorTemporaryFiles().isEmpty());
}

// Runs with a core application only, so no display is needed; QImage works without one.
QTEST_GUILESS_MAIN(WorkbookExportTest)
#include "test_workbookexport.moc"
