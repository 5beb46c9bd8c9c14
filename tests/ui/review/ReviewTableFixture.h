/*
 * Puts a sheet, a table over it and a window around the table on the test's stack, so that a
 * widget test can click, hover and read cells as a user would. Clip literals become operations
 * through clipOperation(), realisticOperations() gathers them, and TableWindow loads them into the
 * sheet before it creates the table. Previews go through ThumbnailMedia, whose default services
 * give empty answers. A test builds a TableWindow, may narrow its columns, and calls show() before
 * it relies on keyboard focus. Cell rectangles, clicks and hovers all use the viewport's
 * coordinates.
 */
#pragma once

// A review sheet over realistic proposals and the review table in a window,
// for the table's widget tests.

#include "ReviewTestSupport.h"
#include "ScreenshotSupport.h"
#include "VideoQueueManagerTestAccess.h"
#include "fakes/RecordingRevealer.h"

#include "categorization/SortedFolderReveal.h"
#include "categorization/ThumbnailCache.h"
#include "controls/HoverScrubModel.h"
#include "media/PlayVoicenoteAudioManager.h"
#include "review/CategorizeVideosSummary.h"
#include "review/ReviewTableModel.h"
#include "ui/review/ReviewTableView.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

namespace ReviewTableTest {

using Column = ColumnVisibility::Column;

// Thumbnail media that has nothing to show and answers at once, so tables
// that are not about their previews decode no file.
struct NoPictures final : ThumbnailService, FrameSource, FrameGenerator
{
    // No coroutine here awaits anything, so its task is already finished when the call returns and
    // no event loop turn is needed.
    QCoro::Task<FrameOutcome> thumbnail(QUrl, QSize, qreal) override { co_return FrameOutcome{}; }
    // A new object rather than this one, since the caller gets shared ownership and nothing says
    // that this instance is held by a shared_ptr.
    std::shared_ptr<FrameGenerator> makeGenerator(QUrl, QSize) override { return std::make_shared<NoPictures>(); }
    QCoro::Task<double> loadDuration(QUrl) override { co_return 0.0; }
    QCoro::Task<FrameOutcome> generateFrame(double) override { co_return FrameOutcome{}; }
    void cancelAll() override {}
};

// Private poster cache and durations over `media` (nothing to show by default).
struct ThumbnailMedia
{
    // Owned here, while services() hands out a bare pointer to it, so this object has to outlive
    // any table that uses those services.
    std::unique_ptr<ThumbnailCache> cache = std::make_unique<ThumbnailCache>();
    std::shared_ptr<VideoDurations> durations = std::make_shared<VideoDurations>();

    // Either argument can be replaced alone: a test about posters passes its own thumbnail service
    // and keeps the empty frame source.
    HoverScrubServices services(std::shared_ptr<ThumbnailService> thumbnails = std::make_shared<NoPictures>(),
                                std::shared_ptr<FrameSource> frames = std::make_shared<NoPictures>()) const
    {
        HoverScrubServices s;
        s.cache = cache.get();
        s.durations = durations;
        s.thumbnails = std::move(thumbnails);
        s.frames = std::move(frames);
        return s;
    }
};

// An aggregate filled by position, so the order of the fields is part of every literal below. The
// text pointers must not be null; "" stands for an absent value.
struct Clip
{
    const char *path;
    int day;
    double duration;
    QStringList folder;
    QStringList tags;
    float confidence;
    // Start of the note in the clip, then its text.
    QList<QPair<double, const char *>> notes;
    const char *transcription;
    const char *camera;
    const char *gps;
};

inline CategorizationOperation clipOperation(const Clip &clip)
{
    QList<VoicenoteData> notes;
    // Note ids are new on each call, so two lists of operations never agree in them.
    for (const auto &[start, text] : clip.notes)
        notes.append(VoicenoteData{QUuid::createUuid(), QString::fromUtf8(text), start, 2.5});
    CategorizationOperation op =
        ReviewTest::operation(QString::fromUtf8(clip.path), notes, clip.folder, QString(), clip.tags, clip.confidence);
    // The time follows from the day, which gives each clip its own moment: day 3 is 12:15:05 and
    // day 8 is 17:20:05. The hour stays within 9 to 17 for any day of the month.
    op.createDate = QDateTime(QDate(2024, 5, clip.day), QTime(9 + clip.day % 9, 12 + clip.day, 5));
    op.duration = clip.duration;
    op.transcription = QString::fromUtf8(clip.transcription);
    op.frameRate = 29.97f;
    op.bitRate = 17.2f;
    op.aspectRatio = QStringLiteral("16:9");
    op.resolution = QStringLiteral("1920x1080");
    op.width = 1920;
    op.height = 1080;
    op.videoCodec = QStringLiteral("H.264");
    op.audioCodec = QStringLiteral("AAC");
    op.fileFormat = QStringLiteral("MP4");
    // An empty string leaves the field as ReviewTest::operation() made it, so clips without a
    // camera or a position can be shown too.
    if (clip.camera[0])
        op.camera = QString::fromUtf8(clip.camera);
    // 2.15 is an eighth of the bit rate 17.2, which keeps size, rate and duration in step: 12
    // seconds give 25.8.
    op.fileSizeMB = float(clip.duration * 2.15);
    op.audioSampleRate = QStringLiteral("48000 Hz");
    op.audioChannels = QStringLiteral("Stereo");
    op.colorSpace = QStringLiteral("BT.709");
    op.hdrFormat = QStringLiteral("SDR");
    if (clip.gps[0])
        op.gpsLocation = QString::fromUtf8(clip.gps);
    op.software = QStringLiteral("Android 14");
    return op;
}

// Six clips of a trip and a working week.
inline QList<CategorizationOperation> realisticOperations()
{
    // Tests pick clips by position, so new ones belong at the end. The durations 3599.9 and 3600
    // lie on either side of a full hour, and the second clip has a note at 3725, past its own end.
    const QList<Clip> clips{
        {"/home/ana/Videos/Phone/2024-05/PXL_20240503_091705.mp4",
         3,
         74.4,
         {"Travel", "Japan"},
         {"Green"},
         0.95f,
         {{1.2, "zuli this one goes to travel japan, the temple in kyoto"}},
         "",
         "Pixel 8",
         "35.0116, 135.7681"},
        {"/home/ana/Videos/Phone/2024-05/PXL_20240504_101814.mp4",
         4,
         3599.9,
         {"Travel", "Japan"},
         {},
         0.85f,
         {{0.4, "zuli travel again"}, {3725, "and tag it red"}},
         "we walked up to the shrine before the crowds came and the light was soft",
         "Pixel 8",
         ""},
        {"/home/ana/Videos/Phone/2024-05/PXL_20240505_111923.mp4",
         5,
         12,
         {"Family"},
         {"Red", "Holiday"},
         0.699f,
         {},
         "",
         "",
         ""},
        {"/home/ana/Videos/Work/standup notes 2024-05-06.mov",
         6,
         3600,
         {"Work", "Meetings"},
         {"Yellow"},
         0.5f,
         {{5, "zuli file under work meetings"}},
         "",
         "",
         "52.5200, 13.4050"},
        {"/home/ana/Videos/Phone/2024-05/PXL_20240507_132141.mp4",
         7,
         45,
         {"Family", "Garden"},
         {},
         0.92f,
         {{3.5, "zuli garden"}},
         "",
         "Pixel 8",
         ""},
        {"/home/ana/Videos/Phone/2024-05/PXL_20240508_142250.mp4", 8, 8, {"Unsorted"}, {}, 1.0f, {}, "", "", ""},
    };
    QList<CategorizationOperation> ops;
    for (const Clip &clip : clips)
        ops.append(clipOperation(clip));
    return ops;
}

// What some tests give the sheet besides its operations.
struct SheetExtras
{
    // Only passed on to the sheet's inputs; the fixture does not delete it.
    PlayVoicenoteAudioManager *audio = nullptr;
    QByteArray sortedFolder;
};

// A sheet in review (or preview) with the table in a window beside a text
// field that can hold the keyboard focus.
struct TableWindow
{
    // Members are destroyed from last to first: the model tester goes before the window, the
    // window deletes the table, and only then do the sheet, the media and the settings go.
    // Reordering them would leave the table with dangling pointers.
    ReviewTest::SheetFixture f;
    ThumbnailMedia media;
    std::unique_ptr<CategorizeVideosSummary> sheet;
    QWidget window;
    QLineEdit *otherField = nullptr;
    ReviewTableView *table = nullptr;
    std::shared_ptr<RecordingRevealer> revealer = std::make_shared<RecordingRevealer>();
    QList<QUrl> opened;
    // Checks every change the table's model announces, in every table test.
    std::unique_ptr<QAbstractItemModelTester> modelTester;

    explicit TableWindow(SummaryViewMode mode = SummaryViewMode::review,
                         QList<CategorizationOperation> ops = realisticOperations(), QSize size = QSize(1280, 800),
                         SheetExtras extras = {})
    {
        // Settings and the queue's flow state are in place before the inputs are taken and the
        // sheet is built from them.
        f.settings.setFilenameTemplate(FilenameTemplateEnum::F);
        f.settings.setTagsListCSV(QStringLiteral("Red, Yellow, Green"));
        VideoQueueManagerTestAccess::setCategorizationFlowState(
            *f.queue,
            mode == SummaryViewMode::review ? CategorizationFlowState::review() : CategorizationFlowState::preview());
        CategorizeVideosSummaryInputs in = f.inputs(mode, ops);
        in.audioManager = extras.audio;
        in.sortedFolder = extras.sortedFolder;
        sheet = std::make_unique<CategorizeVideosSummary>(in);
        sheet->updateOperations();
        window.setObjectName(QStringLiteral("reviewTableWindow"));
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        otherField = new QLineEdit(&window);
        otherField->setObjectName(QStringLiteral("otherField"));
        layout->addWidget(otherField);
        table = new ReviewTableView(sheet.get(), &window);
        table->setThumbnailServices(media.services());
        table->setFolderRevealer(revealer);
        // Records the URL instead of starting a program. The lambda holds this fixture's address,
        // so a TableWindow must stay where it was built.
        table->setFileOpener([this](const QUrl &url) { opened.append(url); });
        layout->addWidget(table, 1);
        window.resize(size);
        // In QtTest mode a broken model rule fails the running test instead of only being logged.
        modelTester = std::make_unique<QAbstractItemModelTester>(
            table->reviewModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    }

    // With `activate` false the window is merely exposed, which is enough for painting but not for
    // keyboard focus. A failed wait returns from here only; the test is marked failed and its next
    // lines still run.
    void show(bool activate = true)
    {
        window.show();
        if (activate) {
            window.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&window));
        } else {
            QVERIFY(QTest::qWaitForWindowExposed(&window));
        }
        QCoreApplication::processEvents();
    }

    void setColumns(std::initializer_list<Column> columns)
    {
        // Starts from no columns at all, so the list replaces the earlier choice instead of adding
        // to it.
        ColumnVisibility v = ColumnVisibility::noneShown();
        for (const Column c : columns)
            v.setShown(c, true);
        sheet->setColumnVisibility(v);
        QCoreApplication::processEvents();
    }

    QWidget *viewport() const { return table->viewport(); }
    QRect cell(int row, Column column) const { return table->cellRect(row, column); }

    // The centre of a cell's content frame (where a copyable text sits).
    QPoint centreOf(int row, Column column) const { return cell(row, column).center(); }

    void click(const QPoint &pos) { QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, pos); }
    void hover(const QPoint &pos) { QTest::mouseMove(viewport(), pos); }
};

inline bool hasPointingHand(QWidget *viewport)
{
    // A widget without a cursor of its own reports its parent's, so the attribute is checked first
    // to prove that the viewport itself set the hand.
    return viewport->testAttribute(Qt::WA_SetCursor) && viewport->cursor().shape() == Qt::PointingHandCursor;
}

} // namespace ReviewTableTest
