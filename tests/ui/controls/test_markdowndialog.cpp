// The Markdown view and the error sheet (offscreen): links handed on as
// written, the folder link, dismissal by OK, Esc and the close button.

#include "ScreenshotSupport.h"
#include "TestSupport.h"

#include "ZuliTranscription/ZuliUtilities.h"
#include "categorization/CategorizationApply.h"
#include "foundation/Bookmark.h"
#include "foundation/LocalizationManager.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Settings.h"
#include "foundation/SettingsStore.h"
#include "ui/controls/MarkdownErrorDialog.h"
#include "ui/controls/MarkdownView.h"

#include <QApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

namespace {

// The centre of the first occurrence of `text` in the view.
QPoint pointOf(MarkdownView &view, const QString &text)
{
    // The case must match, or a search for "THE FOLDER" would stop at "the folder" inside an
    // earlier link.
    QTextCursor found = view.document()->find(text, 0, QTextDocument::FindCaseSensitively);
    // A text that is not in the view gives the point (0, 0).
    if (found.isNull())
        return {};
    QTextCursor middle(view.document());
    // Halfway between the ends lies inside the link and away from its edges: a match from 10 to 16
    // gives position 13. The resulting rectangle is in viewport coordinates, so clicks go to
    // view.viewport() and not to the view.
    middle.setPosition((found.selectionStart() + found.selectionEnd()) / 2);
    return view.cursorRect(middle).center();
}

// Everything a sheet needs, with the folder opener and the desktop opener
// replaced by recorders.
struct Sheet
{
    // Members are destroyed from the last to the first: the dialog goes before the texts and
    // settings it was given, and the texts before the notification center they point to.
    QTemporaryDir dir;
    NotificationCenter center;
    LocalizationManager texts;
    Settings settings{std::make_shared<SettingsModel>(), {}};
    int dismissals = 0;
    QList<QByteArray> foldersOpened;
    QList<QUrl> linksOpened;
    std::unique_ptr<MarkdownErrorDialog> dialog;

    // Without settings the dialog gets a null pointer, while the member still exists and can be
    // changed by the test.
    explicit Sheet(const QString &message = QStringLiteral("Text with [the folder](quillmoor://open-sorted-folder)."),
                   bool withSettings = true)
        : texts(LocalizationManager::defaultLocalesRoot(), &center)
    {
        // The folder is created first, so the bookmark is made for a directory that exists.
        QDir(dir.path()).mkpath(QStringLiteral("Sorted"));
        settings.setSortedFolder(Bookmark::create(QUrl::fromLocalFile(dir.filePath("Sorted"))));
        // The opener is set through a free function and not on this dialog, so it is shared by the
        // whole program: a second sheet alive at the same time would take over the links of the
        // first.
        setExternalLinkOpener([this](const QUrl &url) { linksOpened << url; });
        dialog = std::make_unique<MarkdownErrorDialog>(
            QStringLiteral("Something Went Wrong"), message, withSettings ? &settings : nullptr,
            [this] { ++dismissals; }, texts);
        dialog->setOpenFolderAction([this](QByteArray bookmark) { foldersOpened << bookmark; });
    }
    // The recorder captures this object, so it has to be removed before the object is gone; a link
    // opened later would otherwise write into a destroyed list.
    ~Sheet() { setExternalLinkOpener(nullptr); }

    // open() returns without waiting for the dialog to close, unlike exec(), so the test can go on
    // and act on the visible sheet.
    bool open()
    {
        dialog->open();
        return QTest::qWaitForWindowExposed(dialog.get());
    }
};

} // namespace

class TestMarkdownDialog : public QObject
{
    Q_OBJECT

private slots:
    // clang-format off
    void handleMarkdownLink_data()
    {
        QTest::addColumn<QString>("href");
        QTest::addColumn<bool>("withSettings");
        QTest::addColumn<bool>("withBookmark");
        QTest::addColumn<int>("folderOpens");
        QTest::addColumn<int>("linksOpened");
        QTest::addColumn<MarkdownLinkOutcome>("outcome");

        // The exact spelling the dialog accepts; the rows below vary it in one respect each.
        const QString folder = QString::fromLatin1(kOpenSortedFolderLink);
        QTest::newRow("folder link") << folder << true << true << 1 << 0 << MarkdownLinkOutcome::revealedSortedFolder;
        // Without a stored bookmark and without settings the outcome is the same: the link is
        // recognized, but there is nothing to reveal.
        QTest::newRow("folder link, no bookmark") << folder << true << false << 0 << 0
                                                  << MarkdownLinkOutcome::noSortedFolder;
        QTest::newRow("folder link, no settings") << folder << false << false << 0 << 0
                                                  << MarkdownLinkOutcome::noSortedFolder;
        // The link has to match character by character. A near miss is refused and is not passed
        // to the desktop either, so both counters stay at 0.
        QTest::newRow("trailing slash") << folder + "/" << true << true << 0 << 0 << MarkdownLinkOutcome::refused;
        QTest::newRow("query") << folder + "?now=1" << true << true << 0 << 0 << MarkdownLinkOutcome::refused;
        // QUrl turns scheme and host to lower case, so a comparison of parsed URLs would accept
        // this row and the next. Their refusal requires the text itself to be compared.
        QTest::newRow("upper-case host") << "quillmoor://OPEN-SORTED-FOLDER" << true << true << 0 << 0
                                         << MarkdownLinkOutcome::refused;
        QTest::newRow("upper-case scheme") << "QUILLMOOR://open-sorted-folder" << true << true << 0 << 0
                                           << MarkdownLinkOutcome::refused;
        // A local file is refused, so a message cannot make the desktop open one.
        QTest::newRow("file") << "file:///etc" << true << true << 0 << 0 << MarkdownLinkOutcome::refused;
        QTest::newRow("https") << "https://example.org/help" << true << true << 0 << 1
                               << MarkdownLinkOutcome::openedExternally;
        QTest::newRow("mailto") << "mailto:help@example.org" << true << true << 0 << 1
                                << MarkdownLinkOutcome::openedExternally;
    }
    // clang-format on

    void handleMarkdownLink()
    {
        QFETCH(QString, href);
        QFETCH(bool, withSettings);
        QFETCH(bool, withBookmark);
        QFETCH(int, folderOpens);
        QFETCH(int, linksOpened);
        QFETCH(MarkdownLinkOutcome, outcome);

        // The message does not matter here, as the link is handed to the dialog directly and not
        // clicked.
        Sheet sheet(QStringLiteral("x"), withSettings);
        // Removed after the dialog has been built, so the dialog must read the folder when the
        // link is used and not keep a copy from its construction.
        if (!withBookmark)
            sheet.settings.setSortedFolder(std::nullopt);
        QVERIFY(sheet.open());
        QCOMPARE(sheet.dialog->handleMarkdownLink(href), outcome);
        QCOMPARE(sheet.foldersOpened.size(), folderOpens);
        // first() may not be called on an empty list, so the bookmark is compared in the rows that
        // expect one. It must arrive exactly as it is stored.
        if (folderOpens)
            QCOMPARE(sheet.foldersOpened.first(), *sheet.settings.sortedFolder());
        QCOMPARE(sheet.linksOpened.size(), linksOpened);
        QVERIFY(sheet.dialog->isVisible()); // a link never closes the sheet
        QCOMPARE(sheet.dismissals, 0);
    }

    // A click on a link hands its target on exactly as written: the folder
    // link opens the folder; its upper-case twin does not.
    void clickedLinksAsWritten()
    {
        // The three links cover three outcomes: opened folder, refused, and passed to the desktop.
        Sheet sheet(
            QStringLiteral("[Open the folder](quillmoor://open-sorted-folder) or "
                           "[THE FOLDER](quillmoor://OPEN-SORTED-FOLDER) or [help](https://example.org/Help)."));
        QVERIFY(sheet.open());
        MarkdownView &view = *sheet.dialog->messageView();
        // Counts activations in the view itself, so a link that the dialog then refuses is still
        // seen.
        QSignalSpy activated(&view, &MarkdownView::linkActivated);

        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, pointOf(view, QStringLiteral("Open the folder")));
        QCOMPARE(sheet.foldersOpened.size(), 1);
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, pointOf(view, QStringLiteral("THE FOLDER")));
        // Still 1: the upper-case link was activated but refused. The check of the spy below shows
        // that the click did hit it.
        QCOMPARE(sheet.foldersOpened.size(), 1);
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, pointOf(view, QStringLiteral("help")));
        // The capital H of the path must survive the way from the Markdown text to the opener.
        QCOMPARE(sheet.linksOpened, QList<QUrl>{QUrl(QStringLiteral("https://example.org/Help"))});
        QCOMPARE(activated.size(), 3);
        // Index 1 is the second click. The signal carries the target as text, with the host still
        // in upper case.
        QCOMPARE(activated.at(1).first().toString(), QStringLiteral("quillmoor://OPEN-SORTED-FOLDER"));

        // Dragging across a link selects text and opens nothing.
        const QPoint start = pointOf(view, QStringLiteral("help"));
        // The button is released at the very point where it was pressed, on the link. Comparing
        // these two points would therefore look like a click; the moves in between are what must
        // keep the link from opening.
        QTest::mousePress(view.viewport(), Qt::LeftButton, {}, start);
        QTest::mouseMove(view.viewport(), start + QPoint(30, 0));
        QTest::mouseMove(view.viewport(), start - QPoint(60, 0));
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, start);
        // Unchanged from the three clicks above.
        QCOMPARE(activated.size(), 3);
        QVERIFY(sheet.dialog->isVisible());
    }

    // OK, Esc and the close button each dismiss once; Return does nothing.
    // clang-format off
    void dismissal_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("ok") << "ok";
        QTest::newRow("escape") << "escape";
        QTest::newRow("close button") << "close";
    }
    // clang-format on

    void dismissal()
    {
        QFETCH(QString, how);
        Sheet sheet;
        QVERIFY(sheet.open());
        // Window modality blocks the window the sheet belongs to and leaves other windows usable.
        QCOMPARE(sheet.dialog->windowModality(), Qt::WindowModal);
        // A dialog normally passes Return and Enter to its default button. Both keys are tried on
        // the dialog, and Return on the button as well, since the key goes there when the button
        // has the focus.
        QTest::keyClick(sheet.dialog.get(), Qt::Key_Return);
        QTest::keyClick(sheet.dialog.get(), Qt::Key_Enter);
        QTest::keyClick(sheet.dialog->okButton(), Qt::Key_Return);
        QVERIFY(sheet.dialog->isVisible());
        QCOMPARE(sheet.dismissals, 0);

        if (how == QLatin1String("ok"))
            QTest::mouseClick(sheet.dialog->okButton(), Qt::LeftButton);
        else if (how == QLatin1String("escape"))
            QTest::keyClick(sheet.dialog.get(), Qt::Key_Escape);
        else
            sheet.dialog->close();
        QVERIFY(!sheet.dialog->isVisible());
        // Each way of closing must report exactly once, even if it passes through more than one
        // handler on the way.
        QCOMPARE(sheet.dismissals, 1);
        // The dialog is already hidden, so closing it again must not report a second dismissal.
        sheet.dialog->close();
        QCOMPARE(sheet.dismissals, 1);

        // Shown again, it is dismissed again.
        QVERIFY(sheet.open());
        // The guard against a second report applies to one showing and not to the life of the
        // dialog: after reopening, the count goes from 1 to 2.
        QTest::keyClick(sheet.dialog.get(), Qt::Key_Escape);
        QCOMPARE(sheet.dismissals, 2);
    }

    // The presenter may delete the sheet when told it was dismissed.
    void presenterDeletesOnDismiss()
    {
        // A QPointer becomes null when its object is deleted, which is how the last check sees
        // that the dialog is gone.
        QPointer<MarkdownErrorDialog> dialog;
        int told = 0;
        LocalizationManager texts;
        dialog = new MarkdownErrorDialog(
            QStringLiteral("T"), QStringLiteral("m"), nullptr,
            [&] {
                ++told;
                // This runs inside the dialog's own handling of the click, so the dialog may not
                // touch any of its members after it has called the presenter.
                delete dialog.data();
            },
            texts);
        dialog->open();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.data()));
        QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
        QCOMPARE(told, 1);
        QVERIFY(!dialog);
    }

    // The title is shown as given; OK's title is looked up.
    void titleAsGivenOkLookedUp()
    {
        QTemporaryDir root;
        // The table does contain "title.key", so a dialog that looked up its title would show
        // "Translated" and fail the first comparison. The button's text, in contrast, must come
        // from the table.
        TestSupport::writeFile(
            root.filePath("en-US/strings.json"),
            QJsonDocument(QJsonObject{{"common.ok", "Got it"}, {"title.key", "Translated"}}).toJson());
        LocalizationManager texts(root.path());
        MarkdownErrorDialog dialog(QStringLiteral("title.key"), QStringLiteral("m"), nullptr, {}, texts);
        QCOMPARE(dialog.titleLabel()->text(), QStringLiteral("title.key"));
        QCOMPARE(dialog.titleLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(dialog.okButton()->text(), QStringLiteral("Got it"));
        // A push button in a dialog has autoDefault on unless it is switched off, and Return would
        // then press it. Both flags have to be off for Return to do nothing.
        QVERIFY(!dialog.okButton()->isDefault());
        QVERIFY(!dialog.okButton()->autoDefault());
    }

    // The sheet the main window shows when the sorted folder has too few
    // subfolders, with the application's own English texts.
    void noSubfoldersPicture()
    {
        // Supplies the settings, texts and recorders. Its own dialog is never opened; the one
        // built below carries the real title and message.
        Sheet sheet;
        const QString title = sheet.texts.localizedString(QStringLiteral("error.no_subfolders.title"));
        const QString message =
            fillPlaceholders(sheet.texts.localizedString(QStringLiteral("error.no_subfolders.message")),
                             {{QStringLiteral("{agent-name}"), QString::fromLatin1(ZuliUtilities::agentName)}});
        // A missing key comes back as the key itself, so a difference proves that the title is in
        // the table.
        QVERIFY(title != QLatin1String("error.no_subfolders.title"));
        // The link inside the shipped text must have the spelling the dialog accepts, or the click
        // at the end would be refused.
        QVERIFY(message.contains(QLatin1String("(quillmoor://open-sorted-folder)")));
        MarkdownErrorDialog dialog(
            title, message, &sheet.settings, [] {}, sheet.texts);
        dialog.setOpenFolderAction([&](QByteArray bookmark) { sheet.foldersOpened << bookmark; });
        dialog.open();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.width(), 400);
        // Everything fits: the message is shown whole, the button inside the sheet.
        MarkdownView *view = dialog.messageView();
        // Compared at the width the layout really gave the view; a lower view would cut off or
        // scroll the message.
        QVERIFY(view->height() >= view->heightForWidth(view->width()));
        // The lower edge of the button keeps its distance from the bottom of the sheet: in one 300
        // high it may lie at 270 at most.
        QVERIFY(dialog.okButton()->geometry().bottom() <= dialog.height() - 30);
        TestSupport::saveScreenshot(&dialog, QStringLiteral("markdownerrordialog-no-subfolders"));

        // The link is found by its visible words, so this also ties the test to the English
        // wording of the message.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          pointOf(*view, QStringLiteral("Open your sorted folder")));
        QCOMPARE(sheet.foldersOpened.size(), 1);
    }

    // A Markdown view as tall as its content: a longer text at the same
    // width is taller; tables, task lists and struck text are shown.
    void viewHeightFollowsContent()
    {
        MarkdownView view;
        view.setMarkdownText(QStringLiteral("One line."));
        // The height of a single line, margins included, serves as the measure for the longer
        // text.
        const int one = view.heightForWidth(300);
        view.setMarkdownText(QStringLiteral("# Heading\n\n- [x] done\n- [ ] to do\n\n~~old~~ new\n\n"
                                            "| Folder | Clips |\n|---|---:|\n| Family | 12 |\n| Work | 3 |\n\n"
                                            "A paragraph long enough to wrap onto more lines in a narrow view."));
        QVERIFY(view.heightForWidth(300) > 3 * one);
        // A narrower view wraps into more lines and so needs more height.
        QVERIFY(view.heightForWidth(120) > view.heightForWidth(300));
        // The height follows a new font and a new substitute at a width asked before.
        const int before = view.heightForWidth(300);
        // The height at 300 has just been asked for, so a value remembered for this width has to
        // be dropped when the font changes.
        QFont larger = view.font();
        larger.setPointSizeF(larger.pointSizeF() * 2);
        view.setFont(larger);
        QVERIFY(view.heightForWidth(300) > before);
        // An empty QFont sets nothing of its own, so the view returns to the font it had and must
        // give exactly the earlier height again.
        view.setFont(QFont());
        QCOMPARE(view.heightForWidth(300), before);
        // 200 letters in groups of five become 40 times "word ", again 200 characters. The spaces
        // let the text wrap in its narrow table cell, which makes the row taller.
        view.setTextSubstitution(
            QStringLiteral("Family"),
            QString(200, QLatin1Char('x')).replace(QStringLiteral("xxxxx"), QStringLiteral("word ")));
        QVERIFY(view.heightForWidth(300) > before);
        // An empty search text and an empty substitute end the substitution and bring back the
        // original content and height.
        view.setTextSubstitution(QString(), QString());
        QCOMPARE(view.heightForWidth(300), before);
        // A checked task item appears in the plain text as the ballot box character in front of
        // its words, not as "[x]".
        QVERIFY(view.document()->toPlainText().contains(QStringLiteral("\u2611 done")));
        // The view gets the height it asks for at this width, so the picture shows the whole
        // content.
        view.resize(300, view.heightForWidth(300));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        TestSupport::saveScreenshot(&view, QStringLiteral("markdownview-elements"));
    }
};

QTEST_MAIN(TestMarkdownDialog)
#include "test_markdowndialog.moc"
