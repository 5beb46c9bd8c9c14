// The path controls as widgets (offscreen): what they show, that no mouse,
// context menu or keyboard action reaches anything, and the tags handed back.

#include "ScreenshotSupport.h"
#include "TestSupport.h"

#include "ui/controls/PathControl.h"
#include "ui/controls/PlaceholderPathControl.h"
#include "ui/controls/Theme.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

QStringList titlesOf(const QList<PathComponent> &items)
{
    QStringList titles;
    for (const PathComponent &item : items)
        titles << item.title;
    return titles;
}

// A parent that records every mouse and context-menu event reaching it.
class Recorder : public QWidget
{
public:
    Recorder()
    {
        setContextMenuPolicy(Qt::CustomContextMenu);
        connect(this, &QWidget::customContextMenuRequested, this, [this]() { ++menus; });
    }
    int presses = 0;
    int releases = 0;
    int moves = 0;
    int menus = 0;

protected:
    void mousePressEvent(QMouseEvent *) override { ++presses; }
    void mouseReleaseEvent(QMouseEvent *) override { ++releases; }
    void mouseMoveEvent(QMouseEvent *) override { ++moves; }
};

// How close a pixel is to a colour (sum of channel differences).
int distance(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
}

} // namespace

class TestPathControls : public QObject
{
    Q_OBJECT

private slots:
    // A URL wins over items; neither gives an empty control; a file path
    // control carries a click rule only with a URL.
    void whatIsShown()
    {
        QTemporaryDir dir;
        const QUrl url = QUrl::fromLocalFile(dir.path());
        const QList<PathComponent> items{{QStringLiteral("A"), PathIconKind::folder},
                                         {QStringLiteral("b.mp4"), PathIconKind::movieFile}};

        PathControl both(url, items);
        QCOMPARE(titlesOf(both.items()).last(), QDir(dir.path()).dirName());
        QCOMPARE(both.items().first().icon, PathIconKind::volume);

        PathControl onlyItems(std::nullopt, items);
        QCOMPARE(onlyItems.items(), items);
        QVERIFY(onlyItems.sizeHint().width() > 60);

        PathControl neither(std::nullopt, std::nullopt);
        QVERIFY(neither.items().isEmpty());
        QVERIFY(neither.sizeHint().width() < 10);

        FilePathControl file(url);
        QCOMPARE(file.items(), pathComponentsOf(url));
        QVERIFY(file.isClickable());
        QVERIFY(file.hasClickCallback());
        FilePathControl none(std::nullopt);
        QVERIFY(none.items().isEmpty());
        QVERIFY(!none.isClickable());

        // Shown at its ideal width, the pop-up style shows the last item only.
        PathControl popUp(std::nullopt, items, PathControl::Style::popUp);
        QVERIFY(popUp.sizeHint().width() < onlyItems.sizeHint().width());
        QCOMPARE(popUp.sizeHint().height(), 22);
    }

    // Press, right-click, double-click and drag do nothing and reach no
    // parent; no context menu; the control is not greyed out.
    void inert()
    {
        Recorder parent;
        auto *layout = new QHBoxLayout(&parent);
        auto *control = new FilePathControl(QUrl::fromLocalFile(QDir::tempPath()));
        layout->addWidget(control);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        QVERIFY(control->isEnabled());

        const QPoint inside(control->width() / 2, control->height() / 2);
        QTest::mouseClick(control, Qt::LeftButton, {}, inside);
        QTest::mouseDClick(control, Qt::LeftButton, {}, inside);
        QTest::mouseClick(control, Qt::RightButton, {}, inside);
        QTest::mousePress(control, Qt::LeftButton, {}, QPoint(2, 2));
        QTest::mouseMove(control, inside);
        QTest::mouseMove(control, QPoint(control->width() - 2, 4));
        QTest::mouseRelease(control, Qt::LeftButton, {}, QPoint(control->width() - 2, 4));
        QContextMenuEvent keyboardMenu(QContextMenuEvent::Keyboard, inside, control->mapToGlobal(inside));
        QApplication::sendEvent(control, &keyboardMenu);

        QCOMPARE(parent.presses, 0);
        QCOMPARE(parent.releases, 0);
        QCOMPARE(parent.moves, 0);
        QCOMPARE(parent.menus, 0);
        QVERIFY(!QApplication::activePopupWidget());
        QVERIFY(!control->hasFocus());
    }

    // Tab goes from the field before the control to the field after it.
    void neverTakesFocus()
    {
        QWidget window;
        auto *layout = new QHBoxLayout(&window);
        auto *before = new QLineEdit;
        auto *control = new PlaceholderPathControl(QStringLiteral("A/B/c.mp4 [tags:red]"));
        auto *after = new QLineEdit;
        layout->addWidget(before);
        layout->addWidget(control);
        layout->addWidget(after);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        before->setFocus();
        QTest::keyClick(before, Qt::Key_Tab);
        QVERIFY(after->hasFocus());
        QTest::keyClick(after, Qt::Key_Backtab);
        QVERIFY(before->hasFocus());
        QCOMPARE(control->pathControl()->focusPolicy(), Qt::NoFocus);
    }

    // All tags once on the first showing, again on each change of the text,
    // never for the same text or a second showing.
    void tagsSignalledOnShowAndChange()
    {
        PlaceholderPathControl control(QStringLiteral("Family/Trip/clip.mp4 [tags:red,blue]"));
        QSignalSpy tags(&control, &PlaceholderPathControl::tagsChanged);
        QCOMPARE(tags.size(), 0);
        control.show();
        QVERIFY(QTest::qWaitForWindowExposed(&control));
        QCOMPARE(tags.size(), 1);
        QCOMPARE(tags.last().first().toStringList(), (QStringList{"red", "blue"}));

        control.hide();
        control.show();
        control.setPathString(control.pathString());
        QCOMPARE(tags.size(), 1);

        // A folder: the tags are handed back, but no dots are drawn.
        control.setPathString(QStringLiteral("Family/Trip [tags:green]"));
        QCOMPARE(tags.size(), 2);
        QCOMPARE(tags.last().first().toStringList(), QStringList{"green"});
        QVERIFY(control.visibleTags().isEmpty());

        control.setPathString(QString());
        QCOMPARE(tags.size(), 3);
        QCOMPARE(tags.last().first().toStringList(), QStringList{});
        QVERIFY(control.pathControl()->items().isEmpty());
    }

    // The clip's icon on the last item, then a red and a blue dot; saved as
    // pictures with and without dots, and a real folder's path.
    void pictures()
    {
        QWidget page;
        page.setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(&page);
        auto *withDots = new PlaceholderPathControl(QStringLiteral("Family/Birthday 2024/party.mp4 [tags:red,blue]"));
        auto *withoutDots = new PlaceholderPathControl(QStringLiteral("Work/Clients/Acme/intro.mp4"));
        layout->addWidget(withDots);
        layout->addWidget(withoutDots);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));

        QCOMPARE(withDots->pathControl()->items().last().icon, PathIconKind::movieFile);
        const TagDotsView *dots = withDots->findChild<TagDotsView *>();
        QVERIFY(dots && dots->isVisible());
        QCOMPARE(dots->size(), QSize(24, 10));
        QVERIFY(dots->x() >= withDots->pathControl()->geometry().right());
        const QImage image = withDots->grab().toImage();
        const QPoint first = dots->geometry().topLeft() + QPoint(5, 5);
        const QPoint second = first + QPoint(14, 0);
        QVERIFY2(distance(image.pixelColor(first), Theme::color(ThemeColor::red)) < 40,
                 qPrintable(image.pixelColor(first).name()));
        QVERIFY2(distance(image.pixelColor(second), Theme::color(ThemeColor::blue)) < 40,
                 qPrintable(image.pixelColor(second).name()));
        QVERIFY(!withoutDots->findChild<TagDotsView *>()->isVisible());

        TestSupport::saveScreenshot(withDots, QStringLiteral("placeholderpathcontrol-dots"));
        TestSupport::saveScreenshot(withoutDots, QStringLiteral("placeholderpathcontrol-plain"));

        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("Sorted")));
        FilePathControl file(QUrl::fromLocalFile(dir.filePath("Sorted")));
        file.resize(file.sizeHint());
        file.show();
        QVERIFY(QTest::qWaitForWindowExposed(&file));
        TestSupport::saveScreenshot(&file, QStringLiteral("filepathcontrol-folder"));

        // Narrower than ideal: the leading titles give way, the row stays one line.
        file.resize(file.sizeHint().width() / 2, 22);
        TestSupport::saveScreenshot(&file, QStringLiteral("filepathcontrol-narrow"));

        PathControl popUp(std::nullopt, withDots->pathControl()->items(), PathControl::Style::popUp);
        popUp.resize(popUp.sizeHint());
        popUp.show();
        QVERIFY(QTest::qWaitForWindowExposed(&popUp));
        TestSupport::saveScreenshot(&popUp, QStringLiteral("pathcontrol-popup"));
    }
};

QTEST_MAIN(TestPathControls)
#include "test_pathcontrols.moc"
