// The review table's preview column: posters loaded only for rows that come
// into view and painted when they arrive, one hover-scrub thumbnail laid over
// the hovered preview cell and following it, and real posters of generated
// clips.

#include "ReviewTableFixture.h"
#include "ScrubFakes.h"

#include "ui/controls/HoverScrubThumbnail.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>

using namespace ReviewTableTest;

namespace {

void ffmpeg(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-loglevel", "error", "-y"} + args);
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        qFatal("ffmpeg failed: %s", p.readAllStandardError().constData());
}

// Twelve proposals of clips of their own.
QList<CategorizationOperation> twelveClips(const QString &dir = QStringLiteral("/home/ana/Videos/Phone"))
{
    QList<CategorizationOperation> ops;
    for (int i = 0; i < 12; ++i)
        ops.append(ReviewTest::operation(QStringLiteral("%1/clip%2.mp4").arg(dir).arg(i),
                                         {ReviewTest::note(QStringLiteral("zuli clip %1").arg(i))},
                                         {QStringLiteral("Travel")}));
    return ops;
}

QStringList requestedFiles(const ScrubFakes::Service &service)
{
    QStringList names;
    for (const auto &request : service.requests)
        names.append(QFileInfo(request.url.path()).fileName());
    return names;
}

QColor colourAt(QWidget *viewport, QPoint pos)
{
    return viewport->grab().toImage().pixelColor(pos);
}

QRect previewFrame(const TableWindow &t, int row)
{
    return ReviewTableDelegate::previewRect(ReviewTableDelegate::contentRect(t.cell(row, Column::preview)));
}

// Whether the spinner's spokes show at the centre of a preview frame: pixels
// that stand out from the placeholder's fill beside them.
bool showsSpinner(const QImage &shot, const QRect &frame)
{
    const QPoint centre = frame.center();
    const QColor fill = shot.pixelColor(centre + QPoint(0, 40));
    int inked = 0;
    for (int y = -14; y <= 14; ++y) {
        for (int x = -14; x <= 14; ++x) {
            const QColor c = shot.pixelColor(centre + QPoint(x, y));
            if (std::abs(c.lightness() - fill.lightness()) > 40)
                ++inked;
        }
    }
    return inked > 20;
}

} // namespace

class TestReviewPreview : public QObject
{
    Q_OBJECT

    void waitForQuiet()
    {
        QTRY_VERIFY_WITH_TIMEOUT(QThreadPool::globalInstance()->activeThreadCount() == 0, 30000);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void cleanup() { waitForQuiet(); }

    void postersOfRowsComingIntoView()
    {
        auto service = std::make_shared<ScrubFakes::Service>();
        TableWindow t(SummaryViewMode::preview, twelveClips(), QSize(900, 700));
        t.table->setThumbnailServices(t.media.services(service));
        t.setColumns({Column::creationDate, Column::preview});
        QVERIFY(service->requests.isEmpty());
        t.show();
        // Rows of 316 in a viewport of about 640: the first three show.
        QCOMPARE(requestedFiles(*service), (QStringList{"clip0.mp4", "clip1.mp4", "clip2.mp4"}));

        const QPoint centre0 = previewFrame(t, 0).center();
        const QPoint centre1 = previewFrame(t, 1).center();
        QVERIFY(colourAt(t.viewport(), centre0) != QColor(Qt::red));
        service->requests[0].reply.answer(FrameOutcome{ScrubFakes::picture(Qt::red), std::nullopt});
        QTRY_COMPARE(colourAt(t.viewport(), centre0), QColor(Qt::red));
        QVERIFY(colourAt(t.viewport(), centre1) != QColor(Qt::red));
        TestSupport::saveScreenshot(&t.window, QStringLiteral("review-preview-loading"));

        // Jumping to the end loads the last rows only, and a row seen again asks for nothing.
        t.table->verticalScrollBar()->setValue(t.table->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
        QVERIFY(requestedFiles(*service).contains(QStringLiteral("clip11.mp4")));
        QVERIFY(!requestedFiles(*service).contains(QStringLiteral("clip6.mp4")));
        const qsizetype asked = service->requests.size();
        t.table->verticalScrollBar()->setValue(0);
        QCoreApplication::processEvents();
        QCOMPARE(service->requests.size(), asked);
        QTRY_COMPARE(colourAt(t.viewport(), previewFrame(t, 0).center()), QColor(Qt::red));

        for (auto &request : service->requests)
            request.reply.answer(FrameOutcome{});
        waitForQuiet();
    }

    // Every preview still without its poster shows the spinner; a poster that
    // failed is asked for again when its row comes back into view, once per
    // appearance, and not while the row stays in view.
    void loadingPreviewsSpinAndAFailedPosterIsRetriedOnReturn()
    {
        auto service = std::make_shared<ScrubFakes::Service>();
        TableWindow t(SummaryViewMode::preview, twelveClips(), QSize(900, 700));
        t.table->setThumbnailServices(t.media.services(service));
        t.setColumns({Column::creationDate, Column::preview});
        t.show();
        QCOMPARE(requestedFiles(*service), (QStringList{"clip0.mp4", "clip1.mp4", "clip2.mp4"}));
        QImage shot = t.viewport()->grab().toImage();
        // The two rows whose previews are on screen (the third only begins).
        for (int row = 0; row < 2; ++row)
            QVERIFY2(showsSpinner(shot, previewFrame(t, row)), qPrintable(QString::number(row)));
        TestSupport::saveScreenshot(&t.window, QStringLiteral("review-preview-spinners"));

        // Row 0 gets its poster: no spinner there any more.
        service->requests[0].reply.answer(FrameOutcome{ScrubFakes::picture(Qt::red), std::nullopt});
        QTRY_COMPARE(colourAt(t.viewport(), previewFrame(t, 0).center()), QColor(Qt::red));
        // Row 1 fails: it keeps its spinner, and is not asked for again while in view.
        service->requests[1].reply.answer(FrameOutcome{std::nullopt, QStringLiteral("no thumbnail")});
        waitForQuiet();
        t.table->verticalScrollBar()->setValue(20);
        QCoreApplication::processEvents();
        t.table->verticalScrollBar()->setValue(0);
        QCoreApplication::processEvents();
        QCOMPARE(requestedFiles(*service).count(QStringLiteral("clip1.mp4")), 1);
        shot = t.viewport()->grab().toImage();
        QVERIFY(showsSpinner(shot, previewFrame(t, 1)));
        QVERIFY(!showsSpinner(shot, previewFrame(t, 0)));

        // Away and back: asked for once more; the loaded and the loading rows are not.
        t.table->verticalScrollBar()->setValue(t.table->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
        t.table->verticalScrollBar()->setValue(0);
        QCoreApplication::processEvents();
        t.table->verticalScrollBar()->setValue(10);
        QCoreApplication::processEvents();
        const QStringList asked = requestedFiles(*service);
        QCOMPARE(asked.count(QStringLiteral("clip1.mp4")), 2);
        QCOMPARE(asked.count(QStringLiteral("clip0.mp4")), 1);
        QCOMPARE(asked.count(QStringLiteral("clip2.mp4")), 1);
        service->requests.last().reply.answer(FrameOutcome{ScrubFakes::picture(Qt::blue), std::nullopt});
        QTRY_COMPARE(colourAt(t.viewport(), previewFrame(t, 1).center()), QColor(Qt::blue));

        for (auto &request : service->requests)
            request.reply.answer(FrameOutcome{});
        waitForQuiet();
    }

    void oneThumbnailOverTheHoveredPreview()
    {
        auto service = std::make_shared<ScrubFakes::Service>();
        auto source = std::make_shared<ScrubFakes::Source>();
        TableWindow t(SummaryViewMode::preview, twelveClips(), QSize(900, 700));
        t.table->setThumbnailServices(t.media.services(service, source));
        t.setColumns({Column::creationDate, Column::preview});
        t.show();
        QVERIFY(!t.table->hoverThumbnail());

        t.hover(previewFrame(t, 0).center());
        QPointer<HoverScrubThumbnail> first = t.table->hoverThumbnail();
        QVERIFY(first);
        QCOMPARE(first->model()->url(), t.table->reviewModel()->operationAt(0).sourceURL);
        QCOMPARE(first->geometry(), previewFrame(t, 0));
        QVERIFY(first->isVisible());
        // Shown under the pointer, it takes the pointer's entry.
        QTRY_VERIFY(first->model()->isHovering());
        // It joins the poster load the row started instead of starting its own.
        QCOMPARE(requestedFiles(*service).count(QStringLiteral("clip0.mp4")), 1);
        service->requests[0].reply.answer(FrameOutcome{ScrubFakes::picture(Qt::blue), std::nullopt});
        QTRY_VERIFY(first->model()->posterImage());

        // Another row's preview: the thumbnail moves to it, never two at once.
        t.hover(previewFrame(t, 1).center());
        QPointer<HoverScrubThumbnail> second = t.table->hoverThumbnail();
        QVERIFY(second && second != first);
        QCOMPARE(second->model()->url(), t.table->reviewModel()->operationAt(1).sourceURL);
        QTRY_VERIFY(!first);
        QCOMPARE(t.viewport()->findChildren<HoverScrubThumbnail *>().size(), 1);

        // The thumbnail follows its cell when the rows scroll under it.
        t.table->verticalScrollBar()->setValue(40);
        QCoreApplication::processEvents();
        QCOMPARE(t.table->hoverThumbnail(), second.data());
        QCOMPARE(second->geometry(), previewFrame(t, 1));
        t.table->verticalScrollBar()->setValue(0);
        QCoreApplication::processEvents();

        // Off the preview, and after a search, there is none.
        t.hover(t.cell(1, Column::creationDate).center());
        QVERIFY(!t.table->hoverThumbnail());
        QTRY_VERIFY(!second);
        t.hover(previewFrame(t, 0).center());
        QVERIFY(t.table->hoverThumbnail());
        t.sheet->setActiveSearchText(QStringLiteral("clip1"));
        QCoreApplication::processEvents();
        QVERIFY(!t.table->hoverThumbnail());

        for (auto &request : service->requests)
            request.reply.answer(FrameOutcome{});
        for (const auto &generator : source->generators)
            generator->cancelAll();
        // Durations are asked for once the files' identities are read.
        waitForQuiet();
        source->answerDurations({0, std::nullopt});
        waitForQuiet();
    }

    void postersOfGeneratedClips()
    {
        QTemporaryDir dir;
        QList<CategorizationOperation> ops = twelveClips(dir.path()).mid(0, 3);
        const QStringList sources{"testsrc2=size=640x360:rate=10:duration=2",
                                  "smptebars=size=640x360:rate=10:duration=2",
                                  "testsrc=size=360x640:rate=10:duration=2"};
        for (int i = 0; i < ops.size(); ++i)
            ffmpeg({"-f", "lavfi", "-i", sources[i], "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                    ops[i].sourceURL.toLocalFile()});
        ops[1].voicenotes.append(ReviewTest::note(QStringLiteral("and the garden after"), 1.2));
        TableWindow t(SummaryViewMode::preview, ops, QSize(1000, 720));
        t.table->setThumbnailServices(t.media.services(nullptr, nullptr));
        t.setColumns(
            {Column::creationDate, Column::preview, Column::voicenote, Column::targetFolder, Column::sourceFile});
        t.show();
        const auto painted = [&](int row) {
            return colourAt(t.viewport(), previewFrame(t, row).center()).saturation() > 60;
        };
        QTRY_VERIFY_WITH_TIMEOUT(painted(0) && painted(1), 30000);
        QVERIFY(t.table->posterImage(ops[0].sourceURL));
        TestSupport::saveScreenshot(&t.window, QStringLiteral("review-table-preview-posters"));

        t.hover(previewFrame(t, 1).center());
        HoverScrubThumbnail *thumbnail = t.table->hoverThumbnail();
        QVERIFY(thumbnail);
        QTRY_VERIFY_WITH_TIMEOUT(thumbnail->model()->displayedImage(), 30000);
        TestSupport::saveScreenshot(&t.window, QStringLiteral("review-table-preview-hovered"));
        t.hover(t.cell(1, Column::creationDate).center());
        QVERIFY(!t.table->hoverThumbnail());
    }
};

QTEST_MAIN(TestReviewPreview)
#include "test_reviewpreview.moc"
