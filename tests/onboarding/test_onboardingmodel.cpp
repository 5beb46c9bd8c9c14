// The wizard's rules without widgets: buttons per page, the checklist, finish
// and exit against a real settings store, and the speech bubble's geometry.

#include "OnboardingTestSupport.h"

#include "onboarding/OnboardingIllustrationLayout.h"
#include "onboarding/OnboardingWizardModel.h"

#include <QSignalSpy>
#include <QTest>

using OnboardingTest::Store;

class TestOnboardingModel : public QObject
{
    Q_OBJECT

private slots:
    // clang-format off
    void buttonsPerPage_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("exit");
        QTest::addColumn<bool>("back");
        QTest::addColumn<bool>("next");
        QTest::addColumn<bool>("finish");
        QTest::newRow("welcome") << 1 << true << false << true << false;
        QTest::newRow("sorted folder") << 2 << true << true << true << false;
        QTest::newRow("subfolders") << 3 << true << true << true << false;
        QTest::newRow("terms") << 4 << true << true << true << false;
        QTest::newRow("next steps") << 5 << false << true << false << true;
    }
    // clang-format on

    // The buttons shown on each page, and the checklist: item k is ticked
    // exactly when the page is past k.
    void buttonsPerPage()
    {
        QFETCH(int, page);
        Store store;
        OnboardingWizardModel model(store.settings, {}, 5, store.manager.get());
        for (int i = 1; i < page; ++i)
            model.next();
        QCOMPARE(model.currentPage(), page);
        QTEST(model.isShown(OnboardingButton::exit), "exit");
        QTEST(model.isShown(OnboardingButton::back), "back");
        QTEST(model.isShown(OnboardingButton::next), "next");
        QTEST(model.isShown(OnboardingButton::finish), "finish");

        const QList<OnboardingChecklistItem> items = model.checklist();
        QCOMPARE(items.size(), 4);
        for (int k = 1; k <= 4; ++k)
            QCOMPARE(items[k - 1].isCompleted, page > k);
        QCOMPARE(items.first().key, QStringLiteral("onboarding.checklist.befriend_zuli"));
        QCOMPARE(items.last().key, QStringLiteral("onboarding.checklist.add_terminology"));

        // Next and Back stay within the pages.
        model.next();
        QCOMPARE(model.currentPage(), std::min(page + 1, 5));
        model.back();
        model.back();
        QCOMPARE(model.currentPage(), std::max(std::min(page + 1, 5) - 2, 1));
    }

    // Next on page 3 waits for enough subfolders; it starts enabled until the
    // page's first listing says otherwise. Back and Exit still work.
    void nextOnPage3FollowsTheListing()
    {
        Store store;
        OnboardingWizardModel model(store.settings, {}, 5, store.manager.get());
        QVERIFY(model.canProceedFromPage3());
        model.next();
        model.next();
        QVERIFY(model.isEnabled(OnboardingButton::next));
        QSignalSpy closing(&model, &OnboardingWizardModel::closeRequested);

        model.setCanProceedFromPage3(false);
        QVERIFY(!model.isEnabled(OnboardingButton::next));
        QVERIFY(model.isEnabled(OnboardingButton::back));
        model.next();
        QCOMPARE(model.currentPage(), 3);
        model.back();
        QCOMPARE(model.currentPage(), 2);
        // The flag only matters on page 3.
        QVERIFY(model.isEnabled(OnboardingButton::next));
        model.next();
        model.setCanProceedFromPage3(true);
        model.next();
        QCOMPARE(model.currentPage(), 4);
        model.exit();
        QCOMPARE(closing.size(), 1);
    }

    // Finish: the flag is turned off (with its log line), the store holds it
    // by the time onFinish runs, and the close request comes last.
    void finishTurnsTheWizardOffAndSavesFirst()
    {
        Store store;
        QVERIFY(store.stored().showOnboardingWizardOnLogin);
        QStringList steps;
        std::optional<bool> storedWhenFinishing;
        OnboardingWizardModel model(
            store.settings,
            [&] {
                steps << QStringLiteral("onFinish");
                storedWhenFinishing = store.stored().showOnboardingWizardOnLogin;
            },
            5, store.manager.get());
        connect(&model, &OnboardingWizardModel::closeRequested, this, [&] { steps << QStringLiteral("close"); });
        for (int i = 1; i < 5; ++i)
            model.next();

        const int mark = TestSupport::sharedLogCount();
        model.finish();
        QCOMPARE(steps, QStringList({QStringLiteral("onFinish"), QStringLiteral("close")}));
        QCOMPARE(storedWhenFinishing, std::optional<bool>(false));
        QVERIFY(!store.settings->showOnboardingWizardOnLogin());
        QVERIFY(!store.settings->hasPendingSave());
        QVERIFY(TestSupport::sharedLogMessagesSince(mark).contains(
            QStringLiteral("Settings: showOnboardingWizardOnLogin changed from 'true' to 'false'")));

        // Finishing again (the flag already off) logs nothing new.
        const int again = TestSupport::sharedLogCount();
        model.finish();
        QVERIFY(
            TestSupport::sharedLogMessagesSince(again).filter(QStringLiteral("showOnboardingWizardOnLogin")).isEmpty());
    }

    // Exit leaves the flag and the store alone; a new wizard starts afresh.
    void exitChangesNothing()
    {
        Store store;
        int finished = 0;
        {
            OnboardingWizardModel model(
                store.settings, [&] { ++finished; }, 5, store.manager.get());
            model.next();
            model.next();
            model.setCanProceedFromPage3(false);
            QSignalSpy closing(&model, &OnboardingWizardModel::closeRequested);
            model.exit();
            QCOMPARE(closing.size(), 1);
        }
        QCOMPARE(finished, 0);
        QVERIFY(store.settings->showOnboardingWizardOnLogin());
        QVERIFY(!store.settings->hasPendingSave());
        QVERIFY(store.stored().showOnboardingWizardOnLogin);

        OnboardingWizardModel again(store.settings, {}, 5, store.manager.get());
        QCOMPARE(again.currentPage(), 1);
        QVERIFY(again.canProceedFromPage3());
        for (const OnboardingChecklistItem &item : again.checklist())
            QVERIFY(!item.isCompleted);
    }

    // clang-format off
    void bubbleGeometry_data()
    {
        QTest::addColumn<QRectF>("column");
        QTest::newRow("in the wizard") << QRectF(78, 60, 226, 273);
        QTest::newRow("twice as wide") << QRectF(78, 60, 452, 600);
    }
    // clang-format on

    // The picture is fitted into its column, grown 1.2 about its bottom
    // centre; the bubble's box and font are fractions of its drawn size.
    void bubbleGeometry()
    {
        QFETCH(QRectF, column);
        using namespace OnboardingIllustration;
        const QRectF picture = drawnRect(column);
        QCOMPARE(picture.bottom(), column.bottom());
        QCOMPARE(picture.center().x(), column.center().x());
        QCOMPARE(picture.width(), column.width() * 1.2);
        QVERIFY(qAbs(picture.width() / picture.height() - 1610.0 / 1509.0) < 1e-9);
        // Wider than its column, so it reaches beyond it on both sides and up.
        QVERIFY(picture.left() < column.left() && picture.right() > column.right());

        const SpeechBubble bubble = speechBubble(picture);
        const qreal w = picture.width(), h = picture.height();
        QCOMPARE(bubble.fontSize, 0.055 * w);
        QCOMPARE(bubble.textBox.width(), w * 546.0 / 1610.0);
        QCOMPARE(bubble.textBox.height(), h * 1131.0 / 1509.0);
        // About pixel (1299, 625.5) of the picture.
        QVERIFY(qAbs((bubble.textBox.center().x() - picture.left()) / w * 1610 - 1299) < 0.01);
        QVERIFY(qAbs((bubble.textBox.center().y() - picture.top()) / h * 1509 - 625.5) < 0.01);
        QVERIFY(picture.contains(bubble.textBox));
    }

    // A column taller than the picture needs: fitted to the width, at the bottom.
    void pictureInATallColumn()
    {
        const QRectF column(0, 0, 100, 1000);
        const QRectF picture = OnboardingIllustration::drawnRect(column);
        QCOMPARE(picture.bottom(), 1000.0);
        QCOMPARE(picture.width(), 120.0);
        QVERIFY(OnboardingIllustration::drawnRect(QRectF()).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestOnboardingModel)
#include "test_onboardingmodel.moc"
