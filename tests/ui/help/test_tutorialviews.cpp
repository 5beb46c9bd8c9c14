// The tutorial's section views as widgets: folder trees, arrow connections,
// the animation; the renderer's column of sections with sorted-folder names
// that look like Markdown or the tutorial's own forms; and a clip that
// scrolls its section to the middle of the help when it starts.

#include "ScreenshotSupport.h"
#include "TestSupport.h"

#include "categorization/PathBlocks.h"
#include "help/TutorialText.h"
#include "ui/controls/MarkdownView.h"
#include "ui/controls/PlaceholderPathControl.h"
#include "ui/help/RichTextView.h"
#include "ui/help/TutorialStaticViews.h"
#include "ui/help/VideoPlayerView.h"
#include "ui/help/VideoWithCommandResultView.h"

#include <QApplication>
#include <QMovie>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QThreadPool>
#include <QVBoxLayout>

namespace {

using Kind = TutorialSection::Kind;

// The titles in the order of the path's components, which shows where the path was split:
// "Movies/Trip/Day 1" gives three, and the blank in the last one splits nothing.
QStringList titles(const PlaceholderPathControl *control)
{
    QStringList out;
    for (const PathComponent &item : control->pathControl()->items())
        out << item.title;
    return out;
}

// A window holding `content` at a width, laid out.
struct Host
{
    // The layout makes the content a child of the window, so the content must be created with new
    // and is deleted with the host. The first showing and adjustSize() settle the size hint;
    // adjustSize() may also change the width, so the wanted width is set again with the hinted
    // height. The stretch takes up spare height that would otherwise pull the content taller.
    explicit Host(QWidget *content, int width = 640)
    {
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(12, 12, 12, 12);
        layout->addWidget(content);
        layout->addStretch(1);
        window.resize(width, 10);
        window.show();
        window.adjustSize();
        window.resize(width, window.sizeHint().height());
        QCoreApplication::processEvents();
    }
    QWidget window;
};

} // namespace

// The views are owned by what shows them, a Host or a scroll area, so the plain pointers kept in
// the tests are valid only while that owner lives. The few views without a parent stand on the
// stack and are never shown.
class TestTutorialViews : public QObject
{
    Q_OBJECT

private slots:
    // As the players load in the background, the next test starts only when the thread pool is
    // idle and the events it left behind have been handled.
    void cleanup()
    {
        QTRY_VERIFY_WITH_TIMEOUT(QThreadPool::globalInstance()->activeThreadCount() == 0, 30000);
        QCoreApplication::processEvents();
    }

    // Two blanks of indentation make one level, so the long name with its ten blanks sits at depth
    // 5. Rows come back depth first, in the order of the lines.
    void folderTrees()
    {
        const QStringList lines{
            "Movies",        "  2024",
            "    Trips",     "      Alps",
            "        Day 1", "          A folder name far too long to fit in the row it is given, so it ends early",
            "  Family",      "  Archive"};
        auto *list = new PathsListView(HelpPaths::buildFolderTree(lines));
        // Narrow on purpose: the long name cannot fit, which the check for the ellipsis below
        // relies on.
        list->setFixedWidth(300);
        Host host(list, 340);
        const QList<FolderRowView *> rows = list->allRows();
        QStringList names;
        for (FolderRowView *row : rows)
            names << row->node().name;
        QCOMPARE(names,
                 (QStringList{"Movies", "2024", "Trips", "Alps", "Day 1", lines[5].trimmed(), "Family", "Archive"}));
        QCOMPARE(rows[5]->depth(), 5);
        // Each level moves the icon 16 points to the right: 5 * 16 = 80.
        QCOMPARE(rows[5]->iconLeft(), 80);
        // Drawn where it says: 80 points right of a top-level folder's icon.
        const int topIcon = rows[0]->nameLabel()->mapTo(list, QPoint(0, 0)).x();
        // Measured at the name labels. The gap between an icon and its label is the same in each
        // row, so it drops out of the difference.
        const int deepIcon = rows[5]->nameLabel()->mapTo(list, QPoint(0, 0)).x();
        QCOMPARE(deepIcon - topIcon, 80);
        // Only the label is shortened, ending in an ellipsis; the node compared above still
        // carries the full name.
        QVERIFY(rows[5]->nameLabel()->text().endsWith(QChar(0x2026)));
        QCOMPARE(rows[7]->height(), FolderRowView::kRowHeight); // a row without children
        TestSupport::saveScreenshot(list, QStringLiteral("tutorial-paths-deep"));

        auto *empty = new PathsListView({});
        Host emptyHost(empty, 200);
        // A list without folders does not collapse to nothing but keeps a height of 16.
        QCOMPARE(empty->height(), 16);
    }

    void arrowConnections()
    {
        auto *withPath = new ArrowConnectionView(QStringLiteral("Say *\"put it in the trip folder\"*"),
                                                 QStringLiteral("then `path Movies/Trip/Day 1` and more words"));
        Host host(withPath);
        // A path expression in the second line wins over the words around it: the view shows the
        // path control and makes no Markdown view for the rest.
        QVERIFY(withPath->secondLinePath());
        QVERIFY(!withPath->secondLineMarkdown());
        QCOMPARE(titles(withPath->secondLinePath()), (QStringList{"Movies", "Trip", "Day 1"}));
        QVERIFY(withPath->firstLine()->toPlainText().contains(QStringLiteral("put it in the trip folder")));
        // Centred under the arrow.
        const QRect path = withPath->secondLinePath()->geometry();
        // Whole-pixel centres are rounded, hence the small tolerance.
        QVERIFY(qAbs(path.center().x() - withPath->width() / 2) <= 2);
        TestSupport::saveScreenshot(withPath, QStringLiteral("tutorial-arrow-path"));

        ArrowConnectionView words(QStringLiteral("one"), QStringLiteral("`paths Movies/Trip`"));
        // "paths" is not "path" followed by a blank, so the line stays Markdown although it looks
        // much like a path expression.
        QVERIFY(!words.secondLinePath());
        QVERIFY(words.secondLineMarkdown());
        // The whole run of blanks after the keyword is dropped, not just the first.
        QCOMPARE(ArrowConnectionView::pathOfLine(QStringLiteral("`path    Movies/Trips`")),
                 QStringLiteral("Movies/Trips"));
    }

    void animations()
    {
        GIFImageView missing(QStringLiteral("no-such-animation"));
        QVERIFY(!missing.hasAnimation());
        // An unknown name is no error: the view asks for no room, so it leaves no hole in a
        // layout.
        QCOMPARE(missing.sizeHint(), QSize(0, 0));

        auto *gif = new GIFImageView(QStringLiteral("lady-with-clapperboard"));
        gif->setMaximumHeight(300);
        Host host(gif, 500);
        QVERIFY(gif->hasAnimation());
        QCOMPARE(gif->movie()->loopCount(), -1); // for ever
        QTRY_VERIFY(gif->movie()->state() == QMovie::Running);
        const QRectF picture = gif->pictureRect();
        // The picture keeps its own shape of 320 to 240, about 1.333, whatever the widget's shape.
        // 400 by 300 passes; stretched to 476 by 300 it would be 1.587 and fail.
        QVERIFY(qAbs(picture.width() / picture.height() - 320.0 / 240.0) < 0.02);
        TestSupport::saveScreenshot(gif, QStringLiteral("tutorial-section-gif"));
    }

    // clang-format off
    void sortedFolderNamesShowLiterally_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("a Markdown link") << "[x](file:///etc/passwd)";
        QTest::newRow("a path expression") << "`path a/b`";
        QTest::newRow("a clip placeholder") << "{clip-of-venue-mp4}";
        QTest::newRow("markup") << "<b>x</b>";
        // Has the tutorial's own arrow form inside. If the name went into the text before the
        // split into sections, this row would produce an extra arrow connection and the list of
        // kinds would differ.
        QTest::newRow("a line break") << "Holiday\n\n=>\n\nTrash";
    }
    // clang-format on

    void sortedFolderNamesShowLiterally()
    {
        QFETCH(QString, name);
        // Plays the part of the translations: one key gives the text under test, and any other key
        // comes back unchanged.
        const QString text = TutorialText::buildTutorialMarkdown([](const QString &key) {
            if (key == QLatin1String("tutorial.markdown_text"))
                return QStringLiteral(
                    "Your folder **{sorted-folder-name}** holds it.\n\n```paths\n{sorted-folder-name}\n  Trips\n```\n"
                    "See `path {sorted-folder-name}/Trips` there.\n\nSay it\n\n=>\n\n"
                    "`path {sorted-folder-name}/Trash`");
            return key;
        });
        auto *view = new RichTextView(text, nullptr, nullptr);
        // The name is supplied as a function after the view was built from the text, so the text
        // itself never contained it. The lambda keeps its own copy of the name.
        view->setSortedFolderName([name] { return name; });
        Host host(view);
        const QList<TutorialSection> &sections = view->sections();
        QList<Kind> kinds;
        for (const TutorialSection &s : sections)
            kinds << s.kind;
        // The same six kinds for every name. An inline path becomes a section of its own, so the
        // sentence "See ... there." is cut into Markdown, path, Markdown.
        QCOMPARE(kinds,
                 (QList<Kind>{Kind::markdown, Kind::pathsCodeBlock, Kind::markdown, Kind::path, Kind::markdown,
                              Kind::arrowConnection}));

        // The paragraph shows the name as text and holds no link.
        auto *paragraph = qobject_cast<MarkdownView *>(view->sectionView(sections[0].id));
        QVERIFY(paragraph);
        // (Line breaks read as blanks in a paragraph.)
        QVERIFY2(paragraph->toPlainText().simplified().contains(name.simplified()),
                 qPrintable(paragraph->toPlainText()));
        // The paragraph has no link of its own, so any href could only come from a name that was
        // read as Markdown.
        QVERIFY(!paragraph->toHtml().contains(QStringLiteral("href")));
        // The folder tree, the inline path and the arrow's path name it as written.
        auto *tree = qobject_cast<PathsListView *>(view->sectionView(sections[1].id));
        QCOMPARE(tree->rootRows().first()->node().name, name);
        auto *inlinePath = view->sectionView(sections[3].id)->findChild<PlaceholderPathControl *>();
        // Some names contain slashes, yet each must remain one component: only the slash written
        // in the tutorial's text splits the path.
        QCOMPARE(titles(inlinePath), (QStringList{name, "Trips"}));
        auto *arrow = qobject_cast<ArrowConnectionView *>(view->sectionView(sections[5].id));
        QCOMPARE(titles(arrow->secondLinePath()), (QStringList{name, "Trash"}));
    }

    // One text that yields all seven kinds of section, each pictured once. The scroll area takes
    // ownership of the view and, being resizable, gives it the width of the viewport.
    void eachKindOfSection()
    {
        QScrollArea area;
        area.setWidgetResizable(true);
        const QString text = TutorialText::buildTutorialMarkdown([](const QString &key) {
            if (key == QLatin1String("tutorial.markdown_text"))
                return QStringLiteral("## Filing a clip\n\nSay a note while you film, and **{agent-name}** files it. "
                                      "See [the help](quillmoor://help).\n\n"
                                      "{clapboard-gif}\n\n{clip-of-drag-and-drop-to-quillmoor-mp4}\n\nThen `path "
                                      "{sorted-folder-name}/Trips/Alps` holds it.\n\n"
                                      "Say \"put it in the trash\"\n\n=>\n\n`path {sorted-folder-name}/Trash`\n\n"
                                      "{clip-of-drink-mp4}\n\n`{clip_of_drink.audio}`\n\n=>\n\n`path "
                                      "{sorted-folder-name}/Party/Cocktail.mp4[tags:red]`\n\n"
                                      "```paths\n{sorted-folder-name}\n  Trips\n    Alps\n  Trash\n```\n\nThe end.");
            // Placeholders can be nested: this answer to the audio key contains {red}, which is in
            // turn looked up under the keyword key below.
            if (key == QLatin1String("tutorial.clip_of_drink.audio"))
                return QStringLiteral("{agent-name}, here is my cocktail. Tag it {red}.");
            if (key == QLatin1String("tutorial.keyword.red"))
                return QStringLiteral("red");
            return key;
        });
        auto *view = new RichTextView(text, nullptr, &area);
        view->setSortedFolderName([] { return QStringLiteral("Movies"); });
        area.setWidget(view);
        area.resize(720, 600);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        const QHash<int, QString> names{{int(Kind::gif), "gif"},
                                        {int(Kind::video), "video"},
                                        {int(Kind::path), "path"},
                                        {int(Kind::arrowConnection), "arrow"},
                                        {int(Kind::videoWithCommandResult), "demo"},
                                        {int(Kind::pathsCodeBlock), "paths"},
                                        {int(Kind::markdown), "markdown"}};
        QSet<int> seen;
        for (const TutorialSection &section : view->sections()) {
            QWidget *widget = view->sectionView(section.id);
            QVERIFY(widget);
            if (section.kind == Kind::video || section.kind == Kind::videoWithCommandResult) {
                // findChild() searches descendants only. The demo has its player inside, but for a
                // plain clip the section's widget is the player itself, hence the cast as second
                // try.
                auto *player = widget->findChild<VideoPlayerView *>();
                if (!player)
                    player = qobject_cast<VideoPlayerView *>(widget);
                QVERIFY(player);
                QTRY_VERIFY_WITH_TIMEOUT(!player->isLoading() && !player->currentPicture().isNull(), 30000);
            }
            // Placed after the wait above, so that every player gets its picture, even one whose
            // kind has been photographed already.
            if (seen.contains(int(section.kind)))
                continue;
            seen.insert(int(section.kind));
            area.ensureWidgetVisible(widget);
            QCoreApplication::processEvents();
            TestSupport::saveScreenshot(widget, QStringLiteral("tutorial-section-") + names.value(int(section.kind)));
        }
        QCOMPARE(seen.size(), 7);
        // The column: 16 points between sections.
        const QList<TutorialSection> &sections = view->sections();
        const QRect first = view->sectionView(sections[0].id)->geometry();
        const QRect second = view->sectionView(sections[1].id)->geometry();
        // QRect::bottom() is the last row inside the rectangle, hence the extra 1: a section from
        // 0 with height 40 has its bottom at 39, and with the next one at 56 the gap is 56 - 39 -
        // 1 = 16.
        QCOMPARE(second.top() - first.bottom() - 1, 16);
        QVERIFY(view->sectionView(sections[1].id)->height() <= RichTextView::kGifMaximumHeight);
    }

    // Paragraphs on both sides give the clip room to reach the middle: without those after it, the
    // scroll bar could hit its end first.
    void startingAClipCentresItsSection()
    {
        QScrollArea area;
        area.setWidgetResizable(true);
        QString text;
        for (int i = 0; i < 12; ++i)
            text += QStringLiteral("A paragraph before the clip, number %1.\n\n").arg(i);
        text += QStringLiteral("{clip-of-drag-and-drop-to-quillmoor-mp4}\n\n");
        for (int i = 0; i < 12; ++i)
            text += QStringLiteral("A paragraph after the clip, number %1.\n\n").arg(i);
        auto *view = new RichTextView(text, nullptr, &area);
        area.setWidget(view);
        area.resize(640, 400);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        QUuid clip;
        for (const TutorialSection &s : view->sections()) {
            if (s.kind == Kind::video)
                clip = s.id;
        }
        auto *player = qobject_cast<VideoPlayerView *>(view->sectionView(clip));
        QTRY_VERIFY_WITH_TIMEOUT(!player->isLoading(), 30000);
        // Still at the top after loading, so the movement below is caused by the click and not by
        // the clip's arrival.
        QCOMPARE(area.verticalScrollBar()->value(), 0);
        const int target = view->scrollTargetFor(clip);
        QVERIFY(target > 0);

        QTest::mouseClick(player, Qt::LeftButton, {}, player->rect().center());
        // Awaited, because the scroll bar need not be at its target when the click returns.
        QTRY_COMPARE_WITH_TIMEOUT(area.verticalScrollBar()->value(), target, 2000);
        const int centre = player->mapTo(area.viewport(), player->rect().center()).y();
        // Checks the target independently by where the player really is in the viewport. One pixel
        // is allowed for halving whole numbers.
        QVERIFY2(qAbs(centre - area.viewport()->height() / 2) <= 1, qPrintable(QString::number(centre)));
        // The clip would otherwise still be playing when the scroll area and its views are
        // destroyed.
        player->controller()->stopPlayback();
    }
};

QTEST_MAIN(TestTutorialViews)
#include "test_tutorialviews.moc"
