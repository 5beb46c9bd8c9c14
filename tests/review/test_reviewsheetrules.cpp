// The review sheet's rules that its screen follows, without widgets: which
// page shows, when the sheet may be closed, the number of clips for the
// agent, the search's debounce and the closing of the error lists.

#include "ReviewTestSupport.h"
#include "VideoQueueManagerTestAccess.h"

#include "foundation/LocalizationManager.h"
#include "review/ReviewTableModel.h"

#include <QAbstractItemModelTester>

using namespace ReviewTest;

namespace {

std::optional<CategorizationFlowState> flowStateOf(int kind)
{
    using Case = CategorizationFlowState::Case;
    switch (kind) {
    case int(Case::transcribing):
        return CategorizationFlowState::transcribing(
            TranscriptionProgress{1, 2, QStringLiteral("a.mp4"), TranscriptionStage::extractingAudio});
    case int(Case::applying):
        return CategorizationFlowState::applying(
            ApplyProgress{1, 2, QStringLiteral("/in/a.mp4"), QStringLiteral("/out/a.mp4")});
    case int(Case::showingErrors):
        return CategorizationFlowState::showingErrors({QStringLiteral("a.mp4: disk full")});
    case int(Case::preview):
        return CategorizationFlowState::preview();
    case int(Case::categorizing):
        return CategorizationFlowState::categorizing();
    case int(Case::review):
        return CategorizationFlowState::review();
    default:
        return std::nullopt;
    }
}

} // namespace

class TestReviewSheetRules : public QObject
{
    Q_OBJECT

private slots:
    // The flow state decides the page; without one, the sheet's apply stage.
    // clang-format off
    void route_data()
    {
        QTest::addColumn<int>("flow");
        QTest::addColumn<int>("stage");
        QTest::addColumn<int>("route");
        QTest::addColumn<bool>("askingAgent");
        QTest::addColumn<bool>("locked");
        using Case = CategorizationFlowState::Case;
        using R = SummaryRoute;
        QTest::newRow("transcribing") << int(Case::transcribing) << int(ApplyStage::idle) << int(R::flowProgress) << false << true;
        QTest::newRow("preview") << int(Case::preview) << int(ApplyStage::idle) << int(R::review) << false << false;
        QTest::newRow("categorizing") << int(Case::categorizing) << int(ApplyStage::idle) << int(R::flowProgress) << true << true;
        QTest::newRow("review") << int(Case::review) << int(ApplyStage::idle) << int(R::review) << false << false;
        QTest::newRow("applying") << int(Case::applying) << int(ApplyStage::idle) << int(R::flowProgress) << false << true;
        // The flow's errors win over the sheet's own apply run.
        QTest::newRow("flow errors while applying") << int(Case::showingErrors) << int(ApplyStage::applying)
                                                    << int(R::flowErrors) << false << false;
        QTest::newRow("no flow, idle") << -1 << int(ApplyStage::idle) << int(R::review) << false << false;
        QTest::newRow("no flow, applying") << -1 << int(ApplyStage::applying) << int(R::progress) << false << false;
        QTest::newRow("no flow, errors") << -1 << int(ApplyStage::showingErrors) << int(R::sheetErrors) << false << false;
    }
    // clang-format on
    void route()
    {
        QFETCH(int, flow);
        QFETCH(int, stage);
        QFETCH(int, route);
        QFETCH(bool, askingAgent);
        QFETCH(bool, locked);
        SheetFixture f;
        auto sheet = f.sheet(SummaryViewMode::preview);
        QSignalSpy changes(sheet.get(), &CategorizeVideosSummary::routeChanged);
        if (flow >= 0)
            VideoQueueManagerTestAccess::setCategorizationFlowState(*f.queue, flowStateOf(flow));
        sheet->setApplyStage(ApplyStage(stage));
        QCOMPARE(int(sheet->route()), route);
        QCOMPARE(sheet->isAskingAgent(), askingAgent);
        QCOMPARE(sheet->isDismissalLocked(), locked);
        // Every change that may move the page is announced.
        QCOMPARE(changes.size(), int(flow >= 0) + int(stage != int(ApplyStage::idle)));
    }

    // The one text of the flow state in the sheet's log lines.
    void flowStateDescription()
    {
        SheetFixture f;
        auto sheet = f.sheet(SummaryViewMode::preview);
        QCOMPARE(sheet->flowStateDescription(), QStringLiteral("nil"));
        VideoQueueManagerTestAccess::setCategorizationFlowState(
            *f.queue, CategorizationFlowState::showingErrors({QStringLiteral("x")}));
        QCOMPARE(sheet->flowStateDescription(), QStringLiteral("showingErrors([\"x\"])"));
    }

    // The clips the agent is asked about: voice notes and no folder, a folder
    // chosen by hand counting as one; clips without notes never.
    void agentClipCount()
    {
        SheetFixture f;
        const QList<CategorizationOperation> initial{
            operation(QStringLiteral("/in/a.mp4"), {note(QStringLiteral("Zuli, a"))}, {}),
            operation(QStringLiteral("/in/b.mp4"), {note(QStringLiteral("Zuli, b"))}, {}),
            operation(QStringLiteral("/in/c.mp4"), {note(QStringLiteral("Zuli, c"))}, {QStringLiteral("Done")}),
            operation(QStringLiteral("/in/d.mp4"), {}, {}),
        };
        f.settings.setNoVoicenotePolicy(NoVoicenotePolicyEnum::ReusePrecedingCategorization);
        auto sheet = f.sheet(SummaryViewMode::preview, initial);
        sheet->updateOperations();
        QCOMPARE(sheet->agentClipCount(), 2);
        sheet->setRelativePathFor(sheet->operations()[0], {QStringLiteral("Hand")});
        QCOMPARE(sheet->agentClipCount(), 1);
        sheet->setRelativePathFor(sheet->operations()[0], {});
        QCOMPARE(sheet->agentClipCount(), 2);
    }

    // The title counts every operation, whatever the search hides, and
    // follows the effective mode.
    void titleCountsTheWholeList()
    {
        SheetFixture f;
        QList<CategorizationOperation> initial;
        for (int i = 0; i < 12; ++i)
            initial.append(operation(QStringLiteral("/in/clip%1.mp4").arg(i), {}, {QStringLiteral("Trips")}));
        initial[0].relativePath = {QStringLiteral("Beach")};
        auto sheet = f.sheet(SummaryViewMode::preview, initial);
        sheet->updateOperations();
        sheet->setActiveSearchText(QStringLiteral("clip1"));
        QVERIFY(sheet->filteredOperations().size() < 12);
        const auto text = [&](const char *key) {
            return sheet->localizationManager()
                .localizedString(QString::fromLatin1(key))
                .replace(QStringLiteral("{count}"), QStringLiteral("12"));
        };
        QCOMPARE(sheet->title(), text("categorize_summary.preview_title"));
        VideoQueueManagerTestAccess::setCategorizationFlowState(*f.queue, CategorizationFlowState::review());
        QCOMPARE(sheet->title(), text("categorize_summary.title"));
    }

    // Typing restarts the wait and the filter follows once, with the last
    // text; Return applies at once.
    void searchDebounce()
    {
        SheetFixture f;
        auto sheet = f.sheet(SummaryViewMode::preview);
        sheet->setSearchDebounce(std::chrono::milliseconds(100));
        QSignalSpy filters(sheet.get(), &CategorizeVideosSummary::activeSearchTextChanged);
        sheet->editSearchText(QStringLiteral("ab"));
        sheet->editSearchText(QStringLiteral("abc"));
        QCOMPARE(sheet->activeSearchText(), QString());
        QTRY_COMPARE(sheet->activeSearchText(), QStringLiteral("abc"));
        QCOMPARE(filters.size(), 1);

        sheet->editSearchText(QString());
        sheet->submitSearchText();
        QCOMPARE(sheet->activeSearchText(), QString());
        QVERIFY(sheet->searchTimer().isActive());
        QTRY_VERIFY(!sheet->searchTimer().isActive());
        QCOMPARE(filters.size(), 2);
    }

    // The table's one hover lives in its model: a move redraws the cell left
    // and the cell entered (and no other), each cell reports only its own
    // hover, and new rows start without one.
    void tableHover()
    {
        SheetFixture f;
        const QList<CategorizationOperation> initial{
            operation(QStringLiteral("/in/a.mp4"), {note(QStringLiteral("Zuli, a"))}, {}),
            operation(QStringLiteral("/in/b.mp4"), {}, {}),
        };
        auto sheet = f.sheet(SummaryViewMode::preview, initial);
        sheet->updateOperations();
        ReviewTableModel model(sheet.get());
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(model.rowCount() == 2 && model.columnCount() > 1);
        QSignalSpy redraws(&model, &QAbstractItemModel::dataChanged);
        const auto hoverIn = [&](int row, int section) {
            return model.data(model.index(row, section), ReviewTableModel::HoverRole).value<ReviewHit>();
        };

        const ReviewHit first{0, 1, ReviewHitKind::copyText, -1};
        model.setHover(first);
        QCOMPARE(hoverIn(0, 1), first);
        QCOMPARE(hoverIn(0, 0), ReviewHit());
        QCOMPARE(redraws.size(), 1);

        const ReviewHit second{1, 0, ReviewHitKind::copyText, -1};
        model.setHover(second);
        model.setHover(second);
        QCOMPARE(redraws.size(), 3);
        QCOMPARE(redraws.at(1).at(0).value<QModelIndex>(), model.index(0, 1));
        QCOMPARE(redraws.at(2).at(0).value<QModelIndex>(), model.index(1, 0));
        QCOMPARE(redraws.at(2).at(2).value<QList<int>>(), QList<int>{ReviewTableModel::HoverRole});
        QCOMPARE(hoverIn(0, 1), ReviewHit());

        sheet->setActiveSearchText(QStringLiteral("b.mp4"));
        QCOMPARE(model.hover(), ReviewHit());
    }

    // The sheet's own error list closes the sheet; the flow's ends the flow
    // and leaves the sheet's apply state alone.
    void closingTheErrorLists()
    {
        SheetFixture f;
        auto sheet = f.sheet(SummaryViewMode::review);
        sheet->setApplyErrors({QStringLiteral("a.mp4: disk full")});
        sheet->setApplyStage(ApplyStage::showingErrors);
        sheet->closeSheetErrors();
        QCOMPARE(sheet->applyStage(), ApplyStage::idle);
        QVERIFY(sheet->applyErrors().isEmpty());
        QCOMPARE(f.dismissals, 1);

        sheet->setApplyStage(ApplyStage::applying);
        VideoQueueManagerTestAccess::setCategorizationFlowState(
            *f.queue, CategorizationFlowState::showingErrors({QStringLiteral("x")}));
        sheet->closeFlowErrors();
        QCOMPARE(f.queue->categorizationFlowState(), std::nullopt);
        QCOMPARE(sheet->applyStage(), ApplyStage::applying);
        QCOMPARE(f.dismissals, 1);
    }
};

QTEST_GUILESS_MAIN(TestReviewSheetRules)
#include "test_reviewsheetrules.moc"
