// The help sheet: "Loading..." until the settings are published, then the
// English tutorial; its settings links open a sheet over the help at the
// link's tab, anew each time, which "done" closes; the other links of the
// tutorial go where they belong and nowhere else.

#include "ScreenshotSupport.h"
#include "SettingsFixture.h"
#include "TestSupport.h"

#include "controls/Links.h"
#include "foundation/Bookmark.h"
#include "help/TutorialParser.h"
#include "ui/controls/MarkdownView.h"
#include "ui/controls/Spinner.h"
#include "ui/help/HelpDialog.h"
#include "ui/help/RichTextView.h"
#include "ui/help/VideoPlayerView.h"
#include "ui/settings/SettingsView.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>

using TestSupport::SettingsFixture;

namespace {

SettingsWindowContext contextOf(SettingsFixture &f, SettingsManager *manager = nullptr)
{
    return SettingsWindowContext{nullptr, manager ? manager : f.manager.get(), f.localization.get(), &f.center, {}};
}

QStringList visibleLabels(const QWidget *root)
{
    QStringList out;
    for (const QLabel *label : root->findChildren<QLabel *>()) {
        if (label->isVisibleTo(root))
            out << label->text();
    }
    return out;
}

// Waits until every clip of the tutorial has its first picture, so a picture
// of the help shows what a user sees once it has settled.
bool clipsLoaded(const QWidget *root)
{
    for (const VideoPlayerView *player : root->findChildren<VideoPlayerView *>()) {
        if (player->isLoading() || player->currentPicture().isNull())
            return false;
    }
    return true;
}

// How long a wait may take on a loaded machine before it counts as failed; a
// wait ends as soon as its condition holds.
constexpr int kPatience = 30000;

} // namespace

class TestHelpDialog : public QObject
{
    Q_OBJECT
private slots:
    void cleanup()
    {
        setExternalLinkOpener({});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void loadingUntilTheSettingsArePublished()
    {
        SettingsFixture f(SettingsFixture::applicationTexts());
        // A manager of its own that has not loaded yet.
        SettingsManager manager(f.localization.get(), &f.center);
        manager.setModelContext(f.store);
        HelpDialog help(contextOf(f, &manager));
        help.open();
        QVERIFY(QTest::qWaitForWindowExposed(&help, kPatience));
        QCOMPARE(help.size(), HelpDialog::kSize);
        QVERIFY(help.isLoading());
        QVERIFY(!help.tutorial());
        const QStringList labels = visibleLabels(&help);
        QCOMPARE(labels, (QStringList{"Quillmoor Help", "Loading..."}));
        // The shared busy indicator turns meanwhile, named for the wait.
        QPointer<BusyIndicator> busy = help.findChild<BusyIndicator *>();
        QVERIFY(busy);
        QVERIFY(busy->isVisible() && busy->isSpinning());
        QCOMPARE(busy->accessibleName(), QStringLiteral("Loading..."));
        TestSupport::saveScreenshot(&help, QStringLiteral("help-loading"));

        // Published: the tutorial replaces it, with nothing more to do.
        manager.loadSettings();
        QTRY_VERIFY_WITH_TIMEOUT(!help.isLoading(), kPatience);
        QVERIFY(help.tutorial()->isVisible());
        QVERIFY(!help.tutorial()->sections().isEmpty());
        QVERIFY(!visibleLabels(&help).contains(QStringLiteral("Loading...")));
        // Its clock stops with the page it was on.
        QTRY_VERIFY_WITH_TIMEOUT(!busy || !busy->isSpinning(), kPatience);

        // The close button ends the help.
        QSignalSpy finished(&help, &QDialog::finished);
        help.closeButton()->click();
        QCOMPARE(finished.size(), 1);
        QVERIFY(!help.isVisible());
    }

    void theWholeTutorial()
    {
        SettingsFixture f(SettingsFixture::applicationTexts());
        const QString folder = f.dir.filePath(QStringLiteral("Sorted Clips"));
        QVERIFY(QDir().mkpath(folder));
        f.settings()->setSortedFolder(Bookmark::create(QUrl::fromLocalFile(folder)));
        HelpDialog help(contextOf(f));
        help.open();
        QVERIFY(QTest::qWaitForWindowExposed(&help, kPatience));
        QVERIFY(!help.isLoading());
        RichTextView *tutorial = help.tutorial();

        // Every kind of section of the English tutorial is on screen.
        QSet<int> kinds;
        for (const TutorialSection &section : tutorial->sections())
            kinds.insert(int(section.kind));
        QCOMPARE(kinds.size(), 7);
        // The folder's name, not its marker, and not a Markdown of its own.
        QStringList texts;
        for (const MarkdownView *markdown : tutorial->findChildren<MarkdownView *>())
            texts << markdown->toPlainText();
        QVERIFY(texts.join(u'\n').contains(QStringLiteral("Sorted Clips")));
        QVERIFY(!texts.join(u'\n').contains(QChar(0xE001)));

        QTRY_VERIFY_WITH_TIMEOUT(clipsLoaded(tutorial), 60000);
        TestSupport::saveScreenshot(&help, QStringLiteral("help-tutorial-top"));
        TestSupport::saveScreenshot(help.scrollArea()->widget(), QStringLiteral("help-tutorial-whole"));
    }

    // clang-format off
    void settingsLinks_data()
    {
        QTest::addColumn<QString>("href");
        QTest::addColumn<SettingsTab>("tab");
        QTest::newRow("no page") << "quillmoor://settings" << SettingsTab::filesAndFolders;
        QTest::newRow("Logs") << "quillmoor://settings?page=Logs" << SettingsTab::logs;
        QTest::newRow("logs") << "quillmoor://settings?page=logs" << SettingsTab::logs;
        QTest::newRow("transcription") << "quillmoor://settings?page=transcription" << SettingsTab::transcription;
        QTest::newRow("files-and-folders") << "quillmoor://settings?page=files-and-folders" << SettingsTab::filesAndFolders;
        QTest::newRow("FilesAndFolders") << "quillmoor://settings?page=FilesAndFolders" << SettingsTab::filesAndFolders;
        QTest::newRow("an empty page") << "quillmoor://settings?page=" << SettingsTab::filesAndFolders;
        QTest::newRow("an unknown page") << "quillmoor://settings?page=account" << SettingsTab::filesAndFolders;
    }
    // clang-format on

    void settingsLinks()
    {
        QFETCH(QString, href);
        QFETCH(SettingsTab, tab);
        SettingsFixture f(SettingsFixture::applicationTexts());
        QList<QUrl> opened;
        setExternalLinkOpener([&opened](const QUrl &url) { opened << url; });
        HelpDialog help(contextOf(f));
        help.open();
        QVERIFY(QTest::qWaitForWindowExposed(&help, kPatience));

        // The same link twice, the sheet closed in between: two sheets.
        QList<QDialog *> sheets;
        for (int round = 0; round < 2; ++round) {
            QCOMPARE(int(help.tutorial()->handleLink(href)), int(TutorialLinkOutcome::settings));
            QDialog *sheet = help.settingsSheet();
            QVERIFY(sheet);
            QVERIFY(!sheets.contains(sheet));
            sheets << sheet;
            QTRY_VERIFY_WITH_TIMEOUT(sheet->isVisible(), kPatience);
            QCOMPARE(sheet->size(), HelpDialog::kSettingsSheetSize);
            QCOMPARE(sheet->parentWidget(), &help);
            QVERIFY(help.settingsSheetView());
            QCOMPARE(help.settingsSheetView()->selectedTab(), tab);
            QCOMPARE(help.settingsSheetView()->context().settings.data(), f.settings());
            if (round == 0 && QTest::currentDataTag() == QLatin1String("files-and-folders"))
                TestSupport::saveScreenshot(sheet, QStringLiteral("help-settings-sheet"));

            QPointer<QDialog> watched(sheet);
            QCOMPARE(help.settingsSheetDoneButton()->text(), QStringLiteral("Done"));
            help.settingsSheetDoneButton()->click();
            QVERIFY(!sheet->isVisible());
            QTRY_VERIFY_WITH_TIMEOUT(!watched, kPatience);
            QVERIFY(!help.settingsSheet());
            // The help stays open under it.
            QVERIFY(help.isVisible());
        }
        QVERIFY(opened.isEmpty());
    }

    void aMarkdownSectionsLinkReachesTheSheet()
    {
        SettingsFixture f(SettingsFixture::applicationTexts());
        HelpDialog help(contextOf(f));
        help.open();
        QVERIFY(QTest::qWaitForWindowExposed(&help, kPatience));
        MarkdownView *withLogs = nullptr;
        for (MarkdownView *markdown : help.tutorial()->findChildren<MarkdownView *>()) {
            if (markdown->toHtml().contains(QLatin1String("quillmoor://settings?page=logs")))
                withLogs = markdown;
        }
        QVERIFY(withLogs);
        emit withLogs->linkActivated(QStringLiteral("quillmoor://settings?page=logs"));
        QVERIFY(help.settingsSheet());
        QCOMPARE(help.settingsSheetView()->selectedTab(), SettingsTab::logs);
    }

    void otherLinks()
    {
        SettingsFixture f(SettingsFixture::applicationTexts());
        QList<QUrl> opened;
        setExternalLinkOpener([&opened](const QUrl &url) { opened << url; });
        HelpDialog help(contextOf(f));
        help.open();
        QVERIFY(QTest::qWaitForWindowExposed(&help, kPatience));
        RichTextView *tutorial = help.tutorial();
        QList<QByteArray> revealed;
        tutorial->setOpenFolder([&revealed](QByteArray bookmark) { revealed << bookmark; });

        // The help inside the help: taken, nothing happens.
        QCOMPARE(int(tutorial->handleLink(QStringLiteral("quillmoor://help"))), int(TutorialLinkOutcome::help));
        // The sorted folder: nothing without one, revealed with one.
        f.settings()->setSortedFolder(std::nullopt);
        QCOMPARE(int(tutorial->handleLink(QString::fromLatin1(kOpenSortedFolderLink))),
                 int(TutorialLinkOutcome::noSortedFolder));
        QVERIFY(revealed.isEmpty());
        const QByteArray bookmark = Bookmark::create(QUrl::fromLocalFile(f.dir.path()));
        f.settings()->setSortedFolder(bookmark);
        QCOMPARE(int(tutorial->handleLink(QString::fromLatin1(kOpenSortedFolderLink))),
                 int(TutorialLinkOutcome::revealedSortedFolder));
        QCOMPARE(revealed, QList<QByteArray>{bookmark});
        // Refused: never opened, no sheet.
        for (const char *href :
             {"quillmoor://settings/", "file:///etc/passwd", "javascript:alert(1)", "data:text/html,x"})
            QCOMPARE(int(tutorial->handleLink(QString::fromLatin1(href))), int(TutorialLinkOutcome::refused));
        QVERIFY(opened.isEmpty());
        QCOMPARE(int(tutorial->handleLink(QStringLiteral("https://example.org/guide"))),
                 int(TutorialLinkOutcome::openedExternally));
        QCOMPARE(opened, QList<QUrl>{QUrl(QStringLiteral("https://example.org/guide"))});
        QVERIFY(!help.settingsSheet());
    }

    void theShellsFactory()
    {
        QWidget window;
        window.resize(900, 900);
        window.show();
        SettingsFixture f;
        HelpDialog *help = makeHelpDialog(contextOf(f), &window);
        QCOMPARE(help->objectName(), QStringLiteral("helpSheet"));
        QCOMPARE(help->windowModality(), Qt::WindowModal);
        QCOMPARE(help->parentWidget(), &window);
        QVERIFY(!help->isVisible());
        delete help;
    }
};

QTEST_MAIN(TestHelpDialog)
#include "test_helpdialog.moc"
