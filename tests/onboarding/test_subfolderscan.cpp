// The subfolder listing of the onboarding's page 3 on real folders: the
// order, nested folders, the missing bookmark, access given back, overlapping
// listings and a listing that ends after its page is gone.

#include "OnboardingTestSupport.h"

#include "backend/FolderInfo.h"
#include "foundation/URLUtil.h"
#include "onboarding/OnboardingSubfolderScan.h"
#include "onboarding/OnboardingWizardModel.h"

#include <QSignalSpy>
#include <QTest>

using namespace OnboardingTest;

namespace {

// Runs one scan to its end.
void scanOnce(OnboardingSubfolderScan &scan)
{
    QSignalSpy ended(&scan, &OnboardingSubfolderScan::listingFinished);
    scan.scanFolders();
    if (scan.isListing())
        QVERIFY(ended.wait(5000));
}

} // namespace

class TestSubfolderScan : public QObject
{
    Q_OBJECT

private slots:
    // clang-format off
    void listing_data()
    {
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QList<QStringList>>("listed");
        QTest::addColumn<bool>("canProceed");
        QTest::newRow("none") << QStringList() << QList<QStringList>() << false;
        QTest::newRow("one") << QStringList{"Family"} << QList<QStringList>{{"Family"}} << false;
        QTest::newRow("two") << QStringList{"Work", "Family"} << QList<QStringList>{{"Family"}, {"Work"}} << true;
        QTest::newRow("one inside the only one")
            << QStringList{"Parent/Child"} << QList<QStringList>{{"Parent"}, {"Parent", "Child"}} << true;
        QTest::newRow("case ignored") << QStringList{"Cats", "birds", "Ants"}
                                      << QList<QStringList>{{"Ants"}, {"birds"}, {"Cats"}} << true;
        QTest::newRow("hidden left out") << QStringList{".cache", "Trips"} << QList<QStringList>{{"Trips"}} << false;
    }
    // clang-format on

    // Real folders below a real sorted folder; the wizard's flag follows, and
    // the access started for the listing is given back.
    void listing()
    {
        QFETCH(QStringList, folders);
        Store store;
        store.useSortedFolder(folders);
        OnboardingWizardModel wizard(store.settings, {});
        QVERIFY(wizard.canProceedFromPage3());
        OnboardingSubfolderScan scan(store.settings,
                                     [&](bool canProceed) { wizard.setCanProceedFromPage3(canProceed); });
        scanOnce(scan);
        QTEST(scan.allFolders(), "listed");
        QTEST(wizard.canProceedFromPage3(), "canProceed");
        QTEST(scan.hasEnoughFolders(), "canProceed");
        QCOMPARE(URLUtil::securityScopeRefCount(QUrl::fromLocalFile(store.sortedFolder())), 0);
    }

    // Equal keys keep their order; the sort is by the "/"-joined path.
    void sortIsStable()
    {
        const QList<FolderInfo> found = {{QStringLiteral("b/Z"), {}},
                                         {QStringLiteral("B/z"), {}},
                                         {QStringLiteral("a"), {}},
                                         {QStringLiteral("b"), {}}};
        const QList<QStringList> sorted = OnboardingSubfolderScan::sortedFolderPaths(found);
        QCOMPARE(sorted, (QList<QStringList>{{"a"}, {"b"}, {"b", "Z"}, {"B", "z"}}));
    }

    // clang-format off
    void noFolderToList_data()
    {
        QTest::addColumn<bool>("hasBookmark");
        QTest::newRow("no bookmark") << false;
        QTest::newRow("folder removed") << true;
    }
    // clang-format on

    // Without a bookmark, or with one whose folder is gone, the list empties
    // at once and the wizard cannot go on; nothing is listed.
    void noFolderToList()
    {
        QFETCH(bool, hasBookmark);
        Store store;
        store.useSortedFolder({QStringLiteral("A"), QStringLiteral("B")});
        OnboardingWizardModel wizard(store.settings, {});
        auto scanner = std::make_shared<CountingFolderScan>();
        OnboardingSubfolderScan scan(
            store.settings, [&](bool canProceed) { wizard.setCanProceedFromPage3(canProceed); }, scanner);
        scanOnce(scan);
        QCOMPARE(scan.allFolders().size(), 2);

        if (hasBookmark)
            QVERIFY(QDir(store.sortedFolder()).removeRecursively());
        else
            store.settings->setSortedFolder(std::nullopt);
        QSignalSpy changed(&scan, &OnboardingSubfolderScan::allFoldersChanged);
        scanOnce(scan); // a bookmark is resolved on the worker pool
        QVERIFY(!scan.isListing());
        QCOMPARE(changed.size(), 1);
        QVERIFY(scan.allFolders().isEmpty());
        QVERIFY(!wizard.canProceedFromPage3());
        QCOMPARE(scanner->runs, 1);
    }

    // While a listing runs, further scans are skipped; once it ends, the next
    // scan lists again and sees what changed meanwhile.
    void aRunningListingSkipsScans()
    {
        Store store;
        store.useSortedFolder({QStringLiteral("Only")});
        auto scanner = std::make_shared<CountingFolderScan>();
        scanner->held = true;
        OnboardingSubfolderScan scan(store.settings, {}, scanner);
        scan.scanFolders();
        QVERIFY(scan.isListing());
        scan.scanFolders();
        scan.scanFolders();
        QTRY_COMPARE(scanner->runs, 1);

        QVERIFY(QDir(store.sortedFolder()).mkpath(QStringLiteral("Second")));
        QSignalSpy ended(&scan, &OnboardingSubfolderScan::listingFinished);
        scanner->releaseWaiting();
        QVERIFY(ended.wait(5000));
        QVERIFY(!scan.isListing());
        scanner->held = false;
        scanOnce(scan);
        QCOMPARE(scanner->runs, 2);
        QCOMPARE(scan.allFolders(), (QList<QStringList>{{"Only"}, {"Second"}}));
    }

    // A listing that ends after its page (and scan) is gone still tells the
    // wizard, and gives the folder's access back.
    void aListingOutlivesItsPage()
    {
        Store store;
        store.useSortedFolder({QStringLiteral("A"), QStringLiteral("B")});
        OnboardingWizardModel wizard(store.settings, {});
        wizard.setCanProceedFromPage3(false);
        auto scanner = std::make_shared<CountingFolderScan>();
        scanner->held = true;
        auto scan = std::make_unique<OnboardingSubfolderScan>(
            store.settings,
            [target = QPointer<OnboardingWizardModel>(&wizard)](bool canProceed) {
                if (target)
                    target->setCanProceedFromPage3(canProceed);
            },
            scanner);
        scan->scanFolders();
        const QUrl folder = QUrl::fromLocalFile(store.sortedFolder());
        QTRY_COMPARE(scanner->runs, 1);
        QCOMPARE(URLUtil::securityScopeRefCount(folder), 1);
        scan.reset();

        QSignalSpy told(&wizard, &OnboardingWizardModel::canProceedFromPage3Changed);
        scanner->releaseWaiting();
        QVERIFY(told.wait(5000));
        QVERIFY(wizard.canProceedFromPage3());
        QCOMPARE(scanner->finished, 1);
        QCOMPARE(URLUtil::securityScopeRefCount(folder), 0);
    }
};

QTEST_GUILESS_MAIN(TestSubfolderScan)
#include "test_subfolderscan.moc"
