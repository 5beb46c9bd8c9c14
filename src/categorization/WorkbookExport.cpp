/*
 * Turns a list of categorization operations into the bytes of an .xlsx workbook. The export opens
 * a workbook under a unique temporary name, has a sheet writer put down the header and then one
 * row per operation, closes the workbook so that libxlsxwriter writes the file, and reads that
 * file back into memory. Each row also grabs a video frame as its preview; a failed preview marks
 * its own cell and the export goes on. Failures to create, close or read the workbook leave as
 * XLSXError, and the destructors then drop the workbook and the temporary file.
 */
#include "categorization/WorkbookExport.h"

#include "media/VideoFrameGrabber.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QUuid>

#include <xlsxwriter.h>

#include <cmath>
#include <optional>

QString XLSXError::errorDescription() const
{
    // createWorkbookFailed() is built without a payload, so its text has to come from here; the
    // other cases bring theirs along.
    if (m_kind == Kind::createWorkbookFailed)
        return QStringLiteral("The workbook could not be created.");
    return m_payload;
}

namespace {

// The longest text a cell holds.
constexpr qsizetype kMaxCellTextLength = 32767;
constexpr double kHeaderRowHeight = 20;
// Row heights count in points: at 96 dpi 300 points are 400 pixels, so a picture of at most 300
// pixels a side fits into its row.
constexpr double kDataRowHeight = 300;
constexpr int kThumbnailSide = 300;
constexpr double kThumbnailSeconds = 1.0;
// The serial of 1970-01-01 00:00 in the spreadsheet's day count.
constexpr double kUnixEpochSerial = 25569;

struct Column
{
    const char *header;
    double width;
};

// The position in this table is the column number. writeRow() addresses its cells by literal
// numbers from 0 to 28, so moving or inserting an entry here means renumbering there.
constexpr Column kColumns[] = {
    {"Creation Date", 18}, {"Source Path", 17}, {"Preview", 60},      {"Voicenotes", 26},        {"Transcription", 23},
    {"Duration", 11},      {"Frame Rate", 11},  {"Bit Rate", 11},     {"Aspect Ratio", 11},      {"Resolution", 13},
    {"Width", 10},         {"Height", 10},      {"Video Codec", 13},  {"Audio Codec", 13},       {"File Format", 11},
    {"Camera", 20},        {"Author", 15},      {"File Size", 11},    {"Audio Sample Rate", 13}, {"Audio Channels", 11},
    {"Color Space", 13},   {"HDR Format", 11},  {"GPS Location", 20}, {"Software", 18},          {"Target Folder", 21},
    {"Target Name", 20},   {"Tags", 14},        {"Confidence", 9},    {"Source File", 14},
};
// Catches an entry added or lost, though not two entries swapped.
static_assert(std::size(kColumns) == 29);

// Whole seconds of a time, cut toward zero; a time that is not a number
// counts as 0 and one out of range is held at the range's end.
qint64 wholeSeconds(double seconds)
{
    // Infinities end here as well, so only finite values reach the clamp.
    if (!std::isfinite(seconds))
        return 0;
    // Far below the largest qint64 (about 9.2e18), because converting a double that does not fit
    // is undefined behaviour.
    constexpr double limit = 1e15;
    return qint64(std::trunc(std::clamp(seconds, -limit, limit)));
}

// Hours appear only from 3600 s on: 65.9 gives 1:05, 3599 gives 59:59 and 3725 gives 1:02:05.
QString durationText(double seconds)
{
    const qint64 s = wholeSeconds(seconds);
    if (s < 3600)
        return QString::asprintf("%lld:%02lld", s / 60, s % 60);
    return QString::asprintf("%lld:%02lld:%02lld", s / 3600, (s % 3600) / 60, s % 60);
}

// The minutes are not split into hours, so a note that starts at 3725 s is marked [62:05].
QString voicenoteLine(const VoicenoteData &note)
{
    const qint64 s = wholeSeconds(note.startSeconds);
    return QString::asprintf("[%02lld:%02lld] ", s / 60, s % 60) + note.transcription;
}

QString orNA(const std::optional<QString> &value)
{
    return value ? *value : QStringLiteral("N/A");
}

// `format` must take exactly one double: 23.976 with "%.1f fps" gives 24.0 fps.
QString orNA(const std::optional<float> &value, const char *format)
{
    return value ? QString::asprintf(format, double(*value)) : QStringLiteral("N/A");
}

QString orNA(const std::optional<qint64> &value)
{
    return value ? QString::number(*value) : QStringLiteral("N/A");
}

// A URL of another scheme still yields its path, so the folder and file name columns are filled
// even where no thumbnail can be made.
QString localPath(const QUrl &url)
{
    return url.isLocalFile() ? url.toLocalFile() : url.path();
}

// The workbook and its temporary file, both given up on every way out.
class TemporaryWorkbook
{
public:
    explicit TemporaryWorkbook(QString path) : m_path(std::move(path)) {}
    ~TemporaryWorkbook()
    {
        if (m_workbook)
            lxw_workbook_free(m_workbook); // an abandoned export: nothing is written
        QFile::remove(m_path);
    }
    // A copy would free the same workbook twice and remove the file while the other object still
    // needs it.
    TemporaryWorkbook(const TemporaryWorkbook &) = delete;
    TemporaryWorkbook &operator=(const TemporaryWorkbook &) = delete;

    bool create()
    {
        // libxlsxwriter only sets up its structures in memory here and opens the path in close(),
        // so a folder that cannot be written to shows up as a close failure.
        m_workbook = workbook_new(QFile::encodeName(m_path).constData());
        return m_workbook != nullptr;
    }
    lxw_workbook *get() const { return m_workbook; }

    // Writes the file; the workbook is gone afterwards whatever the outcome.
    lxw_error close()
    {
        lxw_workbook *workbook = m_workbook;
        // Cleared before the call, since workbook_close() frees the workbook even when it fails
        // and the destructor must not free it again.
        m_workbook = nullptr;
        return workbook_close(workbook);
    }

    const QString &path() const { return m_path; }

private:
    QString m_path;
    lxw_workbook *m_workbook = nullptr;
};

class SheetWriter
{
public:
    explicit SheetWriter(lxw_workbook *workbook)
    {
        // With no name given the library picks its default one. The sheet and the formats belong
        // to the workbook, so this class frees none of them and must not use them after the close.
        m_sheet = workbook_add_worksheet(workbook, nullptr);

        m_header = workbook_add_format(workbook);
        format_set_bold(m_header);
        format_set_align(m_header, LXW_ALIGN_CENTER);
        format_set_align(m_header, LXW_ALIGN_VERTICAL_CENTER);
        format_set_pattern(m_header, LXW_PATTERN_SOLID);
        format_set_bg_color(m_header, 0xFFFF00);
        format_set_border(m_header, LXW_BORDER_THIN);

        m_text = workbook_add_format(workbook);
        format_set_text_wrap(m_text);
        format_set_align(m_text, LXW_ALIGN_VERTICAL_TOP);

        m_date = workbook_add_format(workbook);
        format_set_num_format(m_date, "yyyy-mm-dd hh:mm");
        format_set_text_wrap(m_date);
        format_set_align(m_date, LXW_ALIGN_VERTICAL_TOP);

        m_percent = workbook_add_format(workbook);
        format_set_num_format(m_percent, "0%");
        format_set_align(m_percent, LXW_ALIGN_CENTER);
        format_set_align(m_percent, LXW_ALIGN_VERTICAL_TOP);
    }

    bool isValid() const { return m_sheet && m_header && m_text && m_date && m_percent; }

    void writeHeader()
    {
        for (lxw_col_t col = 0; col < std::size(kColumns); ++col)
            worksheet_set_column(m_sheet, col, col, kColumns[col].width, nullptr);
        for (lxw_col_t col = 0; col < std::size(kColumns); ++col)
            worksheet_write_string(m_sheet, 0, col, kColumns[col].header, m_header);
        worksheet_set_row(m_sheet, 0, kHeaderRowHeight, nullptr);
    }

    void writeRow(lxw_row_t row, const CategorizationOperation &op)
    {
        if (op.createDate.isValid()) {
            // Days since 1970 in UTC, fraction included: 1970-01-02 12:00 UTC is 129,600,000 ms,
            // so 1.5 days and the serial 25570.5.
            const double days = double(op.createDate.toMSecsSinceEpoch()) / 86'400'000.0;
            worksheet_write_number(m_sheet, row, 0, days + kUnixEpochSerial, m_date);
        } else {
            // The cell stays empty but keeps the date format.
            worksheet_write_blank(m_sheet, row, 0, m_date);
        }
        const QString sourcePath = localPath(op.sourceURL);
        text(row, 1, QFileInfo(sourcePath).path());
        try {
            // libxlsxwriter reads the image when the workbook is closed: the
            // bytes are kept until then.
            m_images.append(makeThumbnailPNG(op.sourceURL));
            // Later appends may move the QByteArray objects but not the heap bytes they point to,
            // so the pointer handed over stays good.
            const QByteArray &png = m_images.last();
            worksheet_insert_image_buffer(m_sheet, row, 2, reinterpret_cast<const unsigned char *>(png.constData()),
                                          size_t(png.size()));
        } catch (const XLSXError &) {
            // A clip without a usable frame costs only this cell. The throw comes before the
            // append, so no empty entry is left in m_images.
            text(row, 2, QStringLiteral("Error"));
        }
        worksheet_set_row(m_sheet, row, kDataRowHeight, nullptr);

        QStringList lines;
        for (const VoicenoteData &note : op.voicenotes)
            lines << voicenoteLine(note);
        text(row, 3, lines.join(u'\n'));
        text(row, 4, op.transcription);
        // A missing duration leaves the cell empty, unlike the properties below, which read N/A.
        text(row, 5, op.duration ? durationText(*op.duration) : QString());
        text(row, 6, orNA(op.frameRate, "%.1f fps"));
        text(row, 7, orNA(op.bitRate, "%.1f Mbps"));
        text(row, 8, orNA(op.aspectRatio));
        text(row, 9, orNA(op.resolution));
        text(row, 10, orNA(op.width));
        text(row, 11, orNA(op.height));
        text(row, 12, orNA(op.videoCodec));
        text(row, 13, orNA(op.audioCodec));
        text(row, 14, orNA(op.fileFormat));
        text(row, 15, orNA(op.camera));
        text(row, 16, orNA(op.author));
        text(row, 17, orNA(op.fileSizeMB, "%.1f MB"));
        text(row, 18, orNA(op.audioSampleRate));
        text(row, 19, orNA(op.audioChannels));
        text(row, 20, orNA(op.colorSpace));
        text(row, 21, orNA(op.hdrFormat));
        text(row, 22, orNA(op.gpsLocation));
        text(row, 23, orNA(op.software));
        text(row, 24, op.relativePath.join(u'/'));
        text(row, 25, op.fileName + u'.' + op.ext);
        text(row, 26, op.tags.join(QStringLiteral(", ")));
        // Kept as a number that the format shows as a percentage: 0.87 reads 87%.
        worksheet_write_number(m_sheet, row, 27, double(op.folderConfidence), m_percent);
        text(row, 28, QFileInfo(sourcePath).fileName());
    }

private:
    // Always a string cell, whatever the text looks like (a leading "=" stays
    // text). A text longer than a cell holds is cut to the limit, never
    // between the two halves of a surrogate pair.
    void text(lxw_row_t row, lxw_col_t col, const QString &value)
    {
        QStringView view(value);
        // The length counts UTF-16 units, which are never fewer than the characters the library
        // counts. libxlsxwriter refuses a longer string, and the cell would stay empty.
        if (view.size() > kMaxCellTextLength) {
            qsizetype length = kMaxCellTextLength;
            // Index 32766 is the last unit kept; if it opens a surrogate pair, the cut moves to
            // 32766 units and drops the pair whole.
            if (view.at(length - 1).isHighSurrogate())
                --length;
            view = view.left(length);
        }
        worksheet_write_string(m_sheet, row, col, view.toUtf8().constData(), m_text);
    }

    lxw_worksheet *m_sheet = nullptr;
    lxw_format *m_header = nullptr;
    lxw_format *m_text = nullptr;
    lxw_format *m_date = nullptr;
    lxw_format *m_percent = nullptr;
    QList<QByteArray> m_images;
};

QString closeErrorText(lxw_error error)
{
    // Only codes below the end marker have a text of their own; others are shown as a number.
    if (int(error) < 0 || int(error) >= int(LXW_MAX_ERRNO))
        return QStringLiteral("Unknown error code: %1").arg(int(error));
    return QString::fromUtf8(lxw_strerror(error));
}

} // namespace

QByteArray makeThumbnailPNG(const QUrl &videoURL)
{
    if (!videoURL.isLocalFile())
        throw XLSXError::thumbnailGenerationFailed(QStringLiteral("Not a file: ") + videoURL.toString());
    QImage frame;
    try {
        frame = VideoFrameGrabber::grabFrame(videoURL.toLocalFile(), kThumbnailSeconds,
                                             QSize(kThumbnailSide, kThumbnailSide));
    } catch (const QuillmoorError &error) {
        // Rewrapped because writeRow() catches XLSXError only; a grabber error passing through
        // would end the whole export.
        throw XLSXError::thumbnailGenerationFailed(error.errorDescription());
    }
    QByteArray png;
    QBuffer buffer(&png);
    // The order matters: the buffer must be open before save() writes through it into `png`, and
    // the size means something only after that.
    if (frame.isNull() || !buffer.open(QIODevice::WriteOnly) || !frame.save(&buffer, "PNG") || png.isEmpty())
        throw XLSXError::thumbnailGenerationFailed(QStringLiteral("Could not convert image to PNG"));
    return png;
}

QByteArray exportCategorizationOperationsToXLSX(const QList<CategorizationOperation> &operations)
{
    // The random part keeps exports that run side by side from writing to the same file.
    const QString name = QStringLiteral("Quillmoor_") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
        + QStringLiteral(".xlsx");
    // Qt gives no temporary folder when TMPDIR names a missing one; the file
    // then still goes there (and fails), never into the working directory.
    QString folder = QDir::tempPath();
    if (folder.isEmpty())
        folder = QDir::cleanPath(qEnvironmentVariable("TMPDIR"));
    TemporaryWorkbook workbook(QDir(folder).filePath(name));
    if (!workbook.create())
        throw XLSXError::createWorkbookFailed();

    {
        SheetWriter sheet(workbook.get());
        // Leaving here unwinds through ~TemporaryWorkbook, which frees the workbook without
        // writing it.
        if (!sheet.isValid())
            throw XLSXError::createWorkbookFailed();
        sheet.writeHeader();
        // Rows past the sheet's last one are left out by the library.
        for (qsizetype i = 0; i < operations.size(); ++i)
            sheet.writeRow(lxw_row_t(i + 1), operations[i]);

        // The close stays inside the writer's scope, so the PNG bytes in m_images outlive the
        // writing of the file.
        if (const lxw_error error = workbook.close(); error != LXW_NO_ERROR)
            throw XLSXError::closeFailed(closeErrorText(error));
    }

    QFile file(workbook.path());
    if (!file.open(QIODevice::ReadOnly))
        throw XLSXError::readFailed(file.errorString());
    QByteArray bytes = file.readAll();
    // readAll() returns what it got even after an error, so a broken read shows only in error().
    if (file.error() != QFileDevice::NoError)
        throw XLSXError::readFailed(file.errorString());
    // `file` was declared after `workbook`, so it is closed first and the temporary file removed
    // after that.
    return bytes;
}
