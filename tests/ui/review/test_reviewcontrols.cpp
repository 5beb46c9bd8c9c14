// The review sheet's error list and process-flow indicator as widgets
// (offscreen).

#include "ScreenshotSupport.h"
#include "TestSupport.h"

#include "foundation/LocalizationManager.h"
#include "ui/review/ErrorListWidget.h"
#include "ui/review/ProcessFlowIndicator.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

// Builds the two widgets directly, without a sheet around them, and checks their texts, fonts,
// colours and geometry through their accessors. Each _data method supplies rows to the test it is
// named after, which Qt Test runs once per row, with QFETCH reading the row's value. The metatype
// declaration lets the step enum travel through those rows. The tests share one
// LocalizationManager, except the one that builds its own over an empty folder to see the raw
// keys.
Q_DECLARE_METATYPE(ProcessFlowStep)

namespace {

QString longError()
{
    return QStringLiteral("Could not copy '/home/ana/Videos/Phone/2024-05/PXL_20240504_101814.mp4' to "
                          "'/home/ana/Sorted/Travel/Japan/PXL_20240504_101814_with_a_very_long_name_that_never_ends."
                          "mp4': No space left on device");
}

// The second entry is the long one, so it takes a count of at least 2 to appear: errors(3) gives
// clip 1, the long text, clip 3. The same count gives the same list, so a test can call this again
// for its expected texts.
QStringList errors(int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list.append(
            i == 1
                ? longError()
                : QStringLiteral("Could not apply tags to 'clip %1.mp4': The operation is not supported").arg(i + 1));
    return list;
}

// QColor's own == also compares how the colour was specified (RGB, HSV and so on); comparing the
// 8-bit RGBA values leaves that out.
bool sameColour(const QColor &a, const QColor &b)
{
    return a.rgba() == b.rgba();
}

} // namespace

class TestReviewControls : public QObject
{
    Q_OBJECT

    LocalizationManager m_texts;

private slots:
    void initTestCase() { LocalizationManager::shared(); }

    // clang-format off
    void errorList_data()
    {
        // The column name must match the QFETCH in errorList. The counts cover an empty list, a
        // row with no divider, and a list too long for its area.
        QTest::addColumn<int>("count");
        QTest::newRow("none") << 0;
        QTest::newRow("one") << 1;
        QTest::newRow("twelve") << 12;
    }
    // clang-format on

    void errorList()
    {
        QFETCH(int, count);
        int dismissed = 0;
        ErrorListWidget dialog(
            errors(count), [&dismissed] { ++dismissed; }, m_texts);
        dialog.resize(700, 650);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCoreApplication::processEvents();

        QCOMPARE(dialog.titleLabel()->text(), QStringLiteral("Some Videos Were Not Copied Completely"));
        QCOMPARE(dialog.closeButton()->text(), QStringLiteral("Close"));
        QCOMPARE(dialog.errorTexts().size(), count);
        // Dividers stand only between rows: 12 errors give 11, 1 gives 0, and the max keeps an
        // empty list from expecting -1.
        QCOMPARE(dialog.dividers().size(), std::max(count - 1, 0));
        for (int i = 0; i < count; ++i)
            QCOMPARE(dialog.errorTexts()[i]->toPlainText(), errors(count)[i]);
        QVERIFY(dialog.listArea()->height() <= ErrorListWidget::kListMaxHeight);
        TestSupport::saveScreenshot(&dialog, QStringLiteral("error-list-%1").arg(count));
        if (count == 12) {
            // A long list scrolls inside its area; the button stays in view.
            QVERIFY(dialog.listArea()->verticalScrollBar()->maximum() > 0);
            QVERIFY(dialog.closeButton()->isVisible());
            // The long text wraps inside its row and can be selected.
            WrappedSelectableText *text = dialog.errorTexts()[1];
            // At least three lines high and narrower than the 700 pixel dialog, so the text
            // wrapped instead of widening its row.
            QVERIFY(text->height() >= 3 * text->fontMetrics().height());
            QVERIFY(text->width() < 600);
            QVERIFY(text->textInteractionFlags() & Qt::TextSelectableByMouse);
            text->selectAll();
            // Line wraps add nothing to the selection, so it must equal the original string
            // exactly.
            QCOMPARE(text->textCursor().selectedText(), longError());
        } else {
            // A short list is as tall as its rows.
            QVERIFY(dialog.listArea()->height() < 120);
        }

        QTest::mouseClick(dialog.closeButton(), Qt::LeftButton);
        QCOMPARE(dismissed, 1);
    }

    void errorListWithoutBundle()
    {
        QTemporaryDir empty;
        // With no strings to load from the empty folder, each lookup falls back to its key.
        LocalizationManager bare(empty.path());
        ErrorListWidget dialog({}, {}, bare);
        QCOMPARE(dialog.titleLabel()->text(), QStringLiteral("copy_videos_error.dialog_title"));
        QCOMPARE(dialog.messageLabel()->text(), QStringLiteral("copy_videos_error.dialog_message"));
        QCOMPARE(dialog.closeButton()->text(), QStringLiteral("common.close"));
    }

    // clang-format off
    void indicator_data()
    {
        QTest::addColumn<ProcessFlowStep>("current");
        QTest::newRow("transcribe") << ProcessFlowStep::transcribe;
        QTest::newRow("preview") << ProcessFlowStep::preview;
        QTest::newRow("ask-agent") << ProcessFlowStep::askAgent;
        QTest::newRow("review") << ProcessFlowStep::review;
        QTest::newRow("copy-videos") << ProcessFlowStep::copyVideos;
    }
    // clang-format on

    void indicator()
    {
        QFETCH(ProcessFlowStep, current);
        ProcessFlowIndicator indicator(current, m_texts);
        indicator.resize(760, indicator.sizeHint().height() + 16);
        indicator.show();
        QVERIFY(QTest::qWaitForWindowExposed(&indicator));

        QCOMPARE(indicator.stepLabels().size(), 5);
        QCOMPARE(indicator.arrows().size(), 4);
        QCOMPARE(indicator.stepLabels()[2]->text(), QStringLiteral("Ask Zuli"));
        QCOMPARE(indicator.arrows()[0]->text(), QStringLiteral("→"));
        for (int i = 0; i < 5; ++i) {
            QLabel *label = indicator.stepLabels()[i];
            // The enum's values double as label indexes. With review (3) current, labels 0 to 2
            // are dimmed, 3 is bold and 4 is plain.
            const bool done = i < int(current);
            QCOMPARE(label->font().bold(), i == int(current));
            QVERIFY(sameColour(label->palette().color(QPalette::WindowText),
                               done ? indicator.dimmedColour() : indicator.normalColour()));
            // Arrow i comes after step i and shares its colour; the last step has no arrow.
            if (i < 4)
                QVERIFY(sameColour(indicator.arrows()[i]->palette().color(QPalette::WindowText),
                                   done ? indicator.dimmedColour() : indicator.normalColour()));
        }
        // The symbol dims only once the flow is past the agent step, so at review and copyVideos.
        QCOMPARE(indicator.agentSymbol()->property("dimmed").toBool(), int(current) >= int(ProcessFlowStep::review));
        // The arrows follow their step and the steps sit at the leading edge.
        QVERIFY(indicator.arrows()[3]->x() > indicator.stepLabels()[3]->x());
        QVERIFY(indicator.stepLabels()[4]->geometry().right() < indicator.width() - 20);
        TestSupport::saveScreenshot(
            &indicator, QStringLiteral("process-flow-%1").arg(QString::fromLatin1(QTest::currentDataTag())));
    }

    void indicatorFollowsItsStep()
    {
        ProcessFlowIndicator indicator(ProcessFlowStep::transcribe, m_texts);
        // Changing the step later must restyle the labels already built: bold moves from the first
        // to the fourth, and the first dims.
        indicator.setCurrentStep(ProcessFlowStep::review);
        QVERIFY(indicator.stepLabels()[3]->font().bold());
        QVERIFY(!indicator.stepLabels()[0]->font().bold());
        QVERIFY(sameColour(indicator.stepLabels()[0]->palette().color(QPalette::WindowText), indicator.dimmedColour()));
    }
};

QTEST_MAIN(TestReviewControls)
#include "test_reviewcontrols.moc"
