// The onboarding pages on their own and inside the wizard (offscreen): the
// welcome picture and its bubble, the sorted-folder chooser, the subfolder
// list on a real folder tree, the terms editor saving at once, the next steps.

#include "OnboardingTestSupport.h"
#include "ScreenshotSupport.h"
#include "fakes/RecordingRevealer.h"

#include "categorization/SortedFolderReveal.h"
#include "foundation/Localization.h"
#include "onboarding/OnboardingSubfolderScan.h"
#include "ui/controls/LocalizedViews.h"
#include "ui/controls/PathControl.h"
#include "ui/onboarding/OnboardingPage1View.h"
#include "ui/onboarding/OnboardingPage2View.h"
#include "ui/onboarding/OnboardingPage3View.h"
#include "ui/onboarding/OnboardingPage4View.h"
#include "ui/onboarding/OnboardingPage5View.h"
#include "ui/onboarding/OnboardingWidgets.h"
#include "ui/onboarding/OnboardingWizardDialog.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>

using namespace OnboardingTest;

namespace {

OnboardingServices servicesOf(Store &store, std::shared_ptr<const OutputFolderUtilsProtocol> scanner = nullptr,
                              std::shared_ptr<FolderRevealer> revealer = nullptr)
{
    OnboardingServices services;
    services.settingsManager = store.manager.get();
    services.localization = &store.texts;
    services.folderScanner = std::move(scanner);
    services.folderRevealer = std::move(revealer);
    return services;
}

// A wizard opened and moved on to `page` (past page 3 whatever its folders).
std::unique_ptr<OnboardingWizardDialog> wizardOnPage(Store &store, int page, OnboardingServices services)
{
    auto wizard =
        std::make_unique<OnboardingWizardDialog>(store.settings, std::function<void()>(), 5, nullptr, services);
    wizard->open();
    if (!QTest::qWaitForWindowExposed(wizard.get()))
        return nullptr;
    while (wizard->model().currentPage() < page) {
        wizard->model().setCanProceedFromPage3(true);
        wizard->model().next();
    }
    return wizard;
}

// A page on its own, laid out at `size` and shown.
template<typename Page>
void showAt(Page &page, QSize size)
{
    page.resize(size);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
}

bool isDark(const QColor &colour)
{
    return colour.alpha() > 128 && colour.lightness() < 100;
}

} // namespace

class TestOnboardingPages : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { qputenv("QUILLMOOR_GENERATED_RESOURCES_DIR", m_generated); }
    void initTestCase() { m_generated = qgetenv("QUILLMOOR_GENERATED_RESOURCES_DIR"); }

    // clang-format off
    void welcomePicture_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("as in the wizard") << QSize(559, 334);
        QTest::newRow("wide") << QSize(1000, 600);
    }
    // clang-format on

    // The picture at the bottom of its column, grown beyond it; the bubble's
    // box and font follow its drawn width; the text fits the box and is
    // printed on the bubble's white.
    void welcomePicture()
    {
        QFETCH(QSize, size);
        Store store;
        OnboardingPage1View page(store.texts);
        showAt(page, size);
        QVERIFY(page.hasIllustration());
        const QRectF picture = page.illustrationRect();
        QVERIFY(qAbs(picture.width() / picture.height() - 1610.0 / 1509.0) < 1e-6);
        QVERIFY(qAbs(picture.bottom() - page.height()) < 1);

        const auto bubble = page.speechBubble();
        QVERIFY(bubble);
        QCOMPARE(bubble->fontSize, 0.055 * picture.width());
        QCOMPARE(bubble->textBox.width(), picture.width() * 546.0 / 1610.0);
        const QFont font = page.bubbleFont();
        QVERIFY(font.italic());
        QVERIFY(qAbs(QFontInfo(font).pixelSize() - bubble->fontSize) <= 1);
        const QRect needed = QFontMetrics(font).boundingRect(bubble->textBox.toRect(),
                                                             Qt::AlignCenter | Qt::TextWordWrap, page.bubbleText());
        QVERIFY2(bubble->textBox.adjusted(-1, -1, 1, 1).contains(needed), "the text leaves its box");

        // Black text on the bubble's white, inside the box only.
        const QImage shot = page.grab().toImage();
        int dark = 0;
        for (int y = needed.top(); y <= needed.bottom(); ++y)
            for (int x = needed.left(); x <= needed.right(); ++x)
                dark += isDark(shot.pixelColor(x, y));
        QVERIFY(dark > 50);
        QCOMPARE(shot.pixelColor(bubble->textBox.center().toPoint().x(), int(bubble->textBox.top()) + 2),
                 QColor(Qt::white));
        TestSupport::saveScreenshot(&page, QStringLiteral("onboarding-page1-%1").arg(size.width()));
    }

    // Without the picture: a grey placeholder of its proportions, no bubble.
    void welcomeWithoutPicture()
    {
        QTemporaryDir empty;
        qputenv("QUILLMOOR_GENERATED_RESOURCES_DIR", empty.path().toUtf8());
        Store store;
        OnboardingPage1View page(store.texts);
        showAt(page, QSize(559, 334));
        QVERIFY(!page.hasIllustration());
        QVERIFY(!page.speechBubble());
        const QRectF placeholder = page.illustrationRect();
        QVERIFY(qAbs(placeholder.width() / placeholder.height() - 1610.0 / 1509.0) < 1e-6);
        const QImage shot = page.grab().toImage();
        const QColor inside = shot.pixelColor(placeholder.center().toPoint());
        const QColor window = page.palette().color(QPalette::Window);
        QVERIFY(inside != window);
        TestSupport::saveScreenshot(&page, QStringLiteral("onboarding-page1-without-picture"));
    }

    // Assistive technology hears what the picture shows under the agent's name
    // the language's table gives (its own entry, else the built-in name), and
    // the new name once another table is loaded.
    void welcomePictureNamesTheAgent()
    {
        QTemporaryDir root;
        const QString table = root.filePath(QStringLiteral("en-US/strings.json"));
        TestSupport::writeFile(table, QStringLiteral(R"({"%1": "Zola"})").arg(QLatin1String(kAgentName)).toUtf8());
        NotificationCenter center;
        LocalizationManager texts(root.path(), &center);
        OnboardingPage1View page(texts);
        QWidget *spot = page.findChild<QWidget *>(QStringLiteral("onboardingIllustration"));
        QVERIFY(spot);
        const auto heard = [spot] { return QAccessible::queryAccessibleInterface(spot)->text(QAccessible::Name); };
        QCOMPARE(heard(), QStringLiteral("Zola looking over a creator's shoulder"));

        TestSupport::writeFile(table, QByteArray("{}"));
        texts.reloadTables();
        texts.setLocale(QStringLiteral("en-US"));
        QCOMPARE(heard(), QLatin1String(kAgentName) + QStringLiteral(" looking over a creator's shoulder"));
    }

    // Browse asks the installed chooser; a chosen folder is stored (in the
    // store at once) and shows; a cancelled choice changes nothing.
    void sortedFolderPage()
    {
        Store store;
        OnboardingPage2View page(store.settings, servicesOf(store));
        showAt(page, QSize(559, 334));
        QVERIFY(page.noFolderText());
        QCOMPARE(page.noFolderText()->text(), QStringLiteral("No folder selected"));
        QVERIFY(!page.folderControl());
        TestSupport::saveScreenshot(&page, QStringLiteral("onboarding-page2-no-folder"));

        QTest::mouseClick(page.browseButton(), Qt::LeftButton);
        QTRY_COMPARE(store.user.asked.size(), 1);
        QVERIFY(!store.settings->sortedFolder());
        QVERIFY(page.noFolderText());

        const QString chosen = store.dir.filePath(QStringLiteral("Clips/Sorted by Zuli"));
        QVERIFY(QDir().mkpath(chosen));
        store.user.answerFolder(QUrl::fromLocalFile(chosen));
        QTest::mouseClick(page.browseButton(), Qt::LeftButton);
        QTRY_VERIFY(page.folderControl());
        QCOMPARE(store.user.asked.size(), 2);
        QCOMPARE(page.folderControl()->url(), QUrl::fromLocalFile(chosen));
        QCOMPARE(page.folderControl()->items().last().title, QStringLiteral("Sorted by Zuli"));
        QVERIFY(!page.noFolderText());
        QCOMPARE(Bookmark::resolve(*store.settings->sortedFolder()).url.toLocalFile(), chosen);
        QCOMPARE(store.stored().sortedFolderBookmark, store.settings->sortedFolder());
        QCoreApplication::processEvents();
        TestSupport::saveScreenshot(&page, QStringLiteral("onboarding-page2-folder"));

        // Cancelled: the folder stays.
        QTest::mouseClick(page.browseButton(), Qt::LeftButton);
        QTRY_COMPARE(store.user.asked.size(), 3);
        QCOMPARE(page.folderControl()->url(), QUrl::fromLocalFile(chosen));
    }

    // A bookmark of a folder that is gone shows the no-folder text once the
    // worker pool has looked.
    void removedSortedFolder()
    {
        Store store;
        store.useSortedFolder({});
        QVERIFY(QDir(store.sortedFolder()).removeRecursively());
        OnboardingPage2View page(store.settings, servicesOf(store));
        QTRY_VERIFY(!page.folderControl());
        QVERIFY(page.noFolderText());
        // The page follows the setting: a new folder shows without a rebuild.
        const QString other = store.dir.filePath(QStringLiteral("Other"));
        QVERIFY(QDir().mkpath(other));
        store.settings->setSortedFolder(Bookmark::create(QUrl::fromLocalFile(other)));
        QVERIFY(page.folderControl());
        QCOMPARE(page.folderControl()->url(), QUrl::fromLocalFile(other));
        QVERIFY(!page.noFolderText());
    }

    // clang-format off
    void subfolderPage_data()
    {
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("none") << QStringList() << QStringList();
        QTest::newRow("one") << QStringList{"Family"} << QStringList();
        QTest::newRow("two") << QStringList{"Family", "Work"} << QStringList{"Family", "Work"};
        QTest::newRow("one inside the only one")
            << QStringList{"Parent/Child"} << QStringList{"Parent", "Parent / Child"};
        QTest::newRow("b before C") << QStringList{"Cats", "birds"} << QStringList{"birds", "Cats"};
    }
    // clang-format on

    // Page 3 in the wizard on a real sorted folder: the list and an enabled
    // Next from two folders on, the text, the link and a disabled Next below.
    void subfolderPage()
    {
        QFETCH(QStringList, folders);
        QFETCH(QStringList, rows);
        Store store;
        store.useSortedFolder(folders);
        auto scanner = std::make_shared<CountingFolderScan>();
        auto wizard = wizardOnPage(store, 3, servicesOf(store, scanner));
        QVERIFY(wizard);
        auto *page = qobject_cast<OnboardingPage3View *>(wizard->page());
        QVERIFY(page);
        QTRY_COMPARE(scanner->runs, 1);
        QTRY_COMPARE(scanner->finished, 1);
        const bool enough = !rows.isEmpty();
        QCOMPARE(page->showsFolderList(), enough);
        QCOMPARE(wizard->button(OnboardingButton::next)->isEnabled(), enough);
        QCOMPARE(page->folderRowTexts(), rows);
        QCOMPARE(page->addFoldersLink() != nullptr, !enough);
        if (!enough)
            QCOMPARE(page->addFoldersLink()->text(), QStringLiteral("Open the sorted folder and add some"));
        QTest::qWait(20); // the layout settles before the picture
        if (QTest::currentDataTag() == QByteArray("one")
            || QTest::currentDataTag() == QByteArray("one inside the only one"))
            TestSupport::saveScreenshot(wizard.get(),
                                        QStringLiteral("onboarding-page3-%1")
                                            .arg(enough ? QStringLiteral("list") : QStringLiteral("no-subfolders")));
    }

    // A second folder made while the page shows appears within about a
    // second and enables Next.
    void aNewFolderShowsWithinASecond()
    {
        Store store;
        store.useSortedFolder({QStringLiteral("Family")});
        auto wizard = wizardOnPage(store, 3, servicesOf(store));
        QVERIFY(wizard);
        auto *page = qobject_cast<OnboardingPage3View *>(wizard->page());
        QTRY_VERIFY(!wizard->button(OnboardingButton::next)->isEnabled());
        QCOMPARE(page->pollTimer().interval(), 1000);
        QVERIFY(page->pollTimer().isActive());

        QVERIFY(QDir(store.sortedFolder()).mkpath(QStringLiteral("Holidays")));
        QElapsedTimer clock;
        clock.start();
        QTRY_VERIFY_WITH_TIMEOUT(page->showsFolderList(), 3000);
        QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(wizard->button(OnboardingButton::next)->isEnabled());
        QCOMPARE(page->folderRowTexts(), QStringList({"Family", "Holidays"}));
    }

    // clang-format off
    void listHeight_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("capped");
        QTest::newRow("ten") << 10 << false;
        QTest::newRow("eleven") << 11 << true;
    }
    // clang-format on

    // From eleven folders on the list scrolls within 180 points.
    void listHeight()
    {
        QFETCH(int, count);
        QFETCH(bool, capped);
        Store store;
        QStringList folders;
        for (int i = 1; i <= count; ++i)
            folders << QStringLiteral("Folder %1").arg(i, 2, 10, QLatin1Char('0'));
        store.useSortedFolder(folders);
        OnboardingWizardModel wizard(store.settings, {});
        OnboardingPage3View page(store.settings, &wizard, servicesOf(store));
        showAt(page, QSize(559, 700));
        QTRY_COMPARE(page.folderRowTexts().size(), count);
        QTRY_VERIFY(page.folderList()->height() > 0);
        QCoreApplication::processEvents();
        const QScrollArea *list = page.folderList();
        if (capped) {
            QCOMPARE(list->height(), 180);
            QVERIFY(list->widget()->height() > 180);
        } else {
            QVERIFY(list->height() > 180);
            QCOMPARE(list->height(), list->widget()->height());
        }
        if (capped)
            TestSupport::saveScreenshot(&page, QStringLiteral("onboarding-page3-eleven-folders"));
    }

    // Leaving the page stops its timer: no further scan runs.
    void noScanAfterLeaving()
    {
        Store store;
        store.useSortedFolder({QStringLiteral("A"), QStringLiteral("B")});
        auto scanner = std::make_shared<CountingFolderScan>();
        auto wizard = wizardOnPage(store, 3, servicesOf(store, scanner));
        QVERIFY(wizard);
        QTRY_COMPARE(scanner->finished, 1);
        QPointer<QWidget> page = wizard->page();
        wizard->model().next();
        QVERIFY(!page);
        const int runs = scanner->runs;
        QTest::qWait(50); // the page and its timer are gone: nothing left to run a scan
        QCOMPARE(scanner->runs, runs);

        // Back on page 3: a new page scans at once.
        wizard->model().back();
        QTRY_COMPARE(scanner->runs, runs + 1);
    }

    // A listing slower than a second: the ticks meanwhile are skipped; the
    // next tick after it ends lists again.
    void slowListingSkipsTicks()
    {
        Store store;
        store.useSortedFolder({QStringLiteral("A"), QStringLiteral("B")});
        auto scanner = std::make_shared<CountingFolderScan>();
        scanner->held = true;
        OnboardingWizardModel wizard(store.settings, {});
        OnboardingPage3View page(store.settings, &wizard, servicesOf(store, scanner));
        showAt(page, QSize(559, 334));
        QTRY_COMPARE(scanner->runs, 1);
        // Two ticks while the listing is held.
        page.pollTimer().stop();
        QVERIFY(QMetaObject::invokeMethod(&page.pollTimer(), "timeout"));
        QVERIFY(QMetaObject::invokeMethod(&page.pollTimer(), "timeout"));
        QTest::qWait(20); // neither tick starts a listing
        QCOMPARE(scanner->runs, 1);
        scanner->releaseWaiting();
        QTRY_COMPARE(scanner->finished, 1);
        QVERIFY(page.showsFolderList());
        QVERIFY(QMetaObject::invokeMethod(&page.pollTimer(), "timeout"));
        QTRY_COMPARE(scanner->runs, 2);
        scanner->releaseWaiting();
        QTRY_COMPARE(scanner->finished, 2);
    }

    // The link opens the sorted folder when there is one; without a bookmark
    // it does nothing.
    void addFoldersLink()
    {
        Store store;
        auto revealer = std::make_shared<RecordingRevealer>();
        OnboardingWizardModel wizard(store.settings, {});
        OnboardingPage3View page(store.settings, &wizard, servicesOf(store, nullptr, revealer));
        showAt(page, QSize(559, 334));
        QVERIFY(page.addFoldersLink());
        QVERIFY(!wizard.canProceedFromPage3());
        QTest::mouseClick(page.addFoldersLink(), Qt::LeftButton);
        QTest::qWait(50); // no folder to reveal yet
        QVERIFY(revealer->folders.isEmpty());

        store.useSortedFolder({QStringLiteral("Only")});
        QTest::mouseClick(page.addFoldersLink(), Qt::LeftButton);
        QTRY_COMPARE(revealer->folders, QList<QUrl>{QUrl::fromLocalFile(store.sortedFolder())});
    }

    // Every change of the terms is in the store at once; an emptied editor
    // stores ""; showing the page writes nothing.
    void termsPage()
    {
        Store store;
        store.settings->setTermsCommonlyUsed(QStringLiteral("Zuli"));
        store.settings->flushPendingSave();
        auto wizard = wizardOnPage(store, 3, servicesOf(store));
        QVERIFY(wizard);
        StoreWatch watch(store.storePath);
        wizard->model().setCanProceedFromPage3(true);
        wizard->model().next();
        auto *page = qobject_cast<OnboardingPage4View *>(wizard->page());
        QVERIFY(page);
        QCOMPARE(page->editor()->toPlainText(), QStringLiteral("Zuli"));
        QVERIFY(page->editor()->height() >= 58);
        QTest::qWait(50); // nothing is written on the way in
        QVERIFY(!watch.writtenSinceLastLook());
        TestSupport::saveScreenshot(wizard.get(), QStringLiteral("onboarding-page4-terms"));

        page->editor()->setFocus();
        page->editor()->moveCursor(QTextCursor::End);
        QTest::keyClick(page->editor(), Qt::Key_S);
        QVERIFY(watch.writtenSinceLastLook());
        QCOMPARE(store.settings->termsCommonlyUsed(), QStringLiteral("Zulis"));
        QCOMPARE(store.stored().termsCommonlyUsed, QStringLiteral("Zulis"));

        page->editor()->selectAll();
        QTest::keyClick(page->editor(), Qt::Key_Delete);
        QCOMPARE(store.stored().termsCommonlyUsed, QString());

        // Several lines, stored exactly as typed.
        QTest::keyClicks(page->editor(), QStringLiteral(" Dolomites "));
        QTest::keyClick(page->editor(), Qt::Key_Return);
        QTest::keyClicks(page->editor(), QStringLiteral("Ortisei"));
        QCOMPARE(store.stored().termsCommonlyUsed, QStringLiteral(" Dolomites \nOrtisei"));
        // Lines 5 points apart, as laid out.
        QTextDocument *document = page->editor()->document();
        const qreal pitch = document->documentLayout()->blockBoundingRect(document->lastBlock()).top()
            - document->documentLayout()->blockBoundingRect(document->firstBlock()).top();
        const qreal lineHeight = QFontMetricsF(page->editor()->font()).height();
        QVERIFY2(qAbs(pitch - (lineHeight + 5)) <= 1.5, qPrintable(QString::number(pitch)));
        TestSupport::saveScreenshot(page, QStringLiteral("onboarding-page4-two-lines"));
    }

    // A long step wraps; its numeral stays on the text's first line.
    void nextStepsPage()
    {
        Store store;
        OnboardingPage5View page(store.texts);
        showAt(page, QSize(330, 420));
        for (int i = 0; i < 3; ++i) {
            QLabel *numeral = page.numeralLabel(i);
            QLabel *step = page.stepLabel(i);
            QCOMPARE(numeral->text(), QStringLiteral("%1.").arg(i + 1));
            const int numeralBaseline = numeral->y() + QFontMetrics(numeral->font()).ascent();
            const int stepBaseline = step->y() + QFontMetrics(step->font()).ascent();
            QVERIFY(qAbs(numeralBaseline - stepBaseline) <= 1);
            QVERIFY(numeral->x() < step->x());
        }
        // The first step is long enough to wrap at this width.
        QVERIFY(page.stepLabel(0)->height() > 2 * page.numeralLabel(0)->height() - 4);
        TestSupport::saveScreenshot(&page, QStringLiteral("onboarding-page5-narrow"));
    }

private:
    QByteArray m_generated;
};

QTEST_MAIN(TestOnboardingPages)
#include "test_onboardingpages.moc"
