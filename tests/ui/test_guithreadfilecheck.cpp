// The check every view test runs under: a file-system call of the project's
// code on the GUI thread fails the test; the same call on a worker, the
// test's own file work and an allowed stretch do not.

#include "GuiThreadFileCheck.h"
#include "TestSupport.h"

#include "foundation/Async.h"
#include "foundation/Bookmark.h"
#include "foundation/BundleResources.h"
#include "foundation/Settings.h"
#include "foundation/SettingsData.h"
#include "foundation/URLUtil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestGuiThreadFileCheck : public QObject
{
    Q_OBJECT

private slots:
    void isOnInViewTests()
    {
        QVERIFY(GuiThreadFileCheck::isEnabled());
        QVERIFY(GuiThreadFileCheck::followsQtCore());
    }

    // A stat the project's code makes (the sorted folder's description
    // resolves the bookmark) is reported, once per place; the same function
    // called by the test itself is the test's own check. A call through Qt
    // Core's file classes (QFileInfo in the security scope) counts only while
    // Qt Core is followed.
    void projectCallsOnTheGuiThreadFail()
    {
        QTemporaryDir dir;
        const QUrl folder = QUrl::fromLocalFile(dir.path());
        const QByteArray bookmark = Bookmark::create(folder);
        const int before = GuiThreadFileCheck::faultCount();

        QCOMPARE(Bookmark::resolve(bookmark).url, folder);
        QCOMPARE(GuiThreadFileCheck::faultCount(), before);

        const auto describe = [&bookmark] { return Settings::sortedFolderDescription(bookmark); };
        QEXPECT_FAIL("", "a stat of the project's code on the GUI thread", Continue);
        describe();
        QCOMPARE(GuiThreadFileCheck::faultCount(), before + 1);
        describe();
        QCOMPARE(GuiThreadFileCheck::faultCount(), before + 1);

        GuiThreadFileCheck::setFollowsQtCore(false);
        QVERIFY(URLUtil::startSecurityScope(folder));
        URLUtil::stopSecurityScope(folder);
        QCOMPARE(GuiThreadFileCheck::faultCount(), before + 1);
        GuiThreadFileCheck::setFollowsQtCore(true);
        QEXPECT_FAIL("", "QFileInfo called by the project's code on the GUI thread", Continue);
        QVERIFY(URLUtil::startSecurityScope(folder));
        URLUtil::stopSecurityScope(folder);
        QCOMPARE(GuiThreadFileCheck::faultCount(), before + 2);
    }

    // The same calls on the worker pool, inside an allowed stretch, with the
    // check off, and the test's own file work: no report.
    void otherCallsPass()
    {
        QTemporaryDir dir;
        const QUrl folder = QUrl::fromLocalFile(dir.path());
        const QByteArray bookmark = Bookmark::create(folder);
        const int before = GuiThreadFileCheck::faultCount();

        auto describe = [bookmark] { return Settings::sortedFolderDescription(bookmark); };
        QCOMPARE(TestSupport::await(runInBackground(std::move(describe))),
                 QLatin1Char('\'') + dir.path() + QLatin1Char('\''));
        {
            GuiThreadFileCheck::Allowed allowed;
            QVERIFY(!Settings::sortedFolderDescription(QByteArray("not a bookmark")).isEmpty());
            QVERIFY(!Settings::sortedFolderDescription(bookmark).isEmpty());
        }
        GuiThreadFileCheck::setEnabled(false);
        QVERIFY(!Settings::sortedFolderDescription(bookmark).isEmpty());
        GuiThreadFileCheck::setEnabled(true);
        // By design: the first launch's default folder, bookmarked with the
        // defaults while the settings store loads.
        QVERIFY(SettingsData::defaults().sortedFolderBookmark);
        // The program's own resources, read as Qt reads its plug-ins.
        QVERIFY(!bundleResourcePath(QStringLiteral("lady-with-clapperboard"), QStringLiteral("gif")).isEmpty());

        TestSupport::writeFile(dir.filePath(QStringLiteral("a/b.txt")), "text");
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("a/b.txt"))));
        QVERIFY(QDir(dir.path()).exists());
        QCOMPARE(GuiThreadFileCheck::faultCount(), before);
    }
};

QTEST_MAIN(TestGuiThreadFileCheck)
#include "test_guithreadfilecheck.moc"
