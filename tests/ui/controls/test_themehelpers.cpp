// The shared look every view library applies: text by meaning, the two button
// faces, the bar background and the busy indicator.

#include "ScreenshotSupport.h"

#include "ui/controls/Spinner.h"
#include "ui/controls/Theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

namespace {

QPalette darkPalette()
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x24, 0x24, 0x24));
    dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::Highlight, QColor(0x35, 0x84, 0xe4));
    return dark;
}

// Pixels of `image` that are not the window's colour.
int inkedPixels(const QImage &image, const QColor &window)
{
    int inked = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) != window)
                ++inked;
    return inked;
}

} // namespace

class TestThemeHelpers : public QObject
{
    Q_OBJECT

private slots:
    // A role replaces the one before it: a label that goes from secondary back
    // to primary is fully opaque again, and red never inherits the secondary
    // transparency. Children and button captions take the role.
    void textRoles()
    {
        QWidget window;
        auto *label = new QLabel(QStringLiteral("ann@example.test"), &window);
        const QPalette base = window.palette();

        Theme::applyTextRole(label, ThemeColor::secondaryText);
        QCOMPARE(label->palette().color(QPalette::WindowText), Theme::color(ThemeColor::secondaryText, base));
        QVERIFY(label->palette().color(QPalette::WindowText).alphaF() < 1);

        Theme::applyTextRole(label, ThemeColor::primaryText);
        QCOMPARE(label->palette().color(QPalette::WindowText), base.color(QPalette::WindowText));
        QCOMPARE(label->palette().color(QPalette::WindowText).alphaF(), 1.0f);

        Theme::applyTextRole(label, ThemeColor::secondaryText);
        Theme::applyTextRole(label, ThemeColor::red);
        QCOMPARE(label->palette().color(QPalette::WindowText), Theme::color(ThemeColor::red, base));

        auto *button = new QPushButton(QStringLiteral("Clear Queue"), &window);
        Theme::applyTextRole(button, ThemeColor::red);
        QCOMPARE(button->palette().color(QPalette::ButtonText), Theme::color(ThemeColor::red, base));

        auto *box = new QWidget(&window);
        auto *inner = new QLabel(QStringLiteral("caption"), box);
        Theme::applyTextRole(box, ThemeColor::secondaryText);
        QCOMPARE(inner->palette().color(QPalette::WindowText), Theme::color(ThemeColor::secondaryText, base));
    }

    // clang-format off
    void buttonFaces_data()
    {
        QTest::addColumn<Theme::ButtonRole>("role");
        QTest::addColumn<ThemeColor>("face");
        QTest::addColumn<bool>("dark");
        QTest::newRow("prominent") << Theme::ButtonRole::prominent << ThemeColor::accent << false;
        QTest::newRow("destructive") << Theme::ButtonRole::destructive << ThemeColor::red << false;
        QTest::newRow("prominent, dark") << Theme::ButtonRole::prominent << ThemeColor::accent << true;
        QTest::newRow("destructive, dark") << Theme::ButtonRole::destructive << ThemeColor::red << true;
    }
    // clang-format on

    // White on the accent or on red, in the palette the button is drawn in.
    void buttonFaces()
    {
        QFETCH(Theme::ButtonRole, role);
        QFETCH(ThemeColor, face);
        QFETCH(bool, dark);
        QWidget window;
        if (dark)
            window.setPalette(darkPalette());
        auto *button = new QPushButton(QStringLiteral("Organize"), &window);
        Theme::styleButton(button, role);
        QCOMPARE(button->palette().color(QPalette::Button), Theme::color(face, window.palette()));
        QCOMPARE(button->palette().color(QPalette::ButtonText), QColor(Qt::white));

        // The face is drawn (the style shades it, the hue stays).
        window.resize(160, 60);
        button->setGeometry(20, 15, 120, 30);
        const QImage picture = button->grab().toImage();
        const QColor middle = picture.pixelColor(8, picture.height() / 2);
        const QColor expected = Theme::color(face, window.palette());
        const int hueGap = qAbs(middle.hsvHue() - expected.hsvHue());
        QVERIFY2(std::min(hueGap, 360 - hueGap) < 12 && middle.hsvSaturation() > 60,
                 qPrintable(middle.name() + QStringLiteral(" vs ") + expected.name()));
    }

    // A shade of the window, darker than it but close, on light and dark alike.
    void barBackground()
    {
        for (const QPalette &palette : {QApplication::palette(), darkPalette()}) {
            const QColor window = palette.color(QPalette::Window);
            const QColor bar = Theme::color(ThemeColor::barBackground, palette);
            QVERIFY(bar != window);
            QCOMPARE(bar.alphaF(), 1.0f);
            QVERIFY(qAbs(bar.lightness() - window.lightness()) <= 12);
        }
        QWidget bar;
        Theme::applyBackgroundRole(&bar, ThemeColor::barBackground);
        Theme::applyBackgroundRole(&bar, ThemeColor::barBackground); // a second time shades no further
        QVERIFY(bar.autoFillBackground());
        bar.resize(40, 20);
        QCOMPARE(bar.grab().toImage().pixelColor(20, 10).name(),
                 Theme::color(ThemeColor::barBackground, QApplication::palette()).name());
    }

    // The indicator turns only while shown, draws the spinner in its ink, and
    // stops with its window.
    void busyIndicator()
    {
        QWidget window;
        auto *row = new QHBoxLayout(&window);
        auto *busy = new BusyIndicator(16, &window);
        row->addWidget(busy);
        QCOMPARE(busy->size(), QSize(16, 16));
        QCOMPARE(busy->accessibleName(), QStringLiteral("busy"));
        QVERIFY(!busy->isSpinning());

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(busy->isSpinning());
        const QImage first = busy->grab().toImage();
        QVERIFY(inkedPixels(first, window.palette().color(QPalette::Window)) > 10);
        QTRY_VERIFY(busy->grab().toImage() != first);
        TestSupport::saveScreenshot(&window, QStringLiteral("busy-indicator"));

        busy->hide();
        QVERIFY(!busy->isSpinning());
        busy->show();
        QVERIFY(busy->isSpinning());
        window.hide();
        QVERIFY(!busy->isSpinning());
    }

    // The clock goes round the spokes and keeps its phase when stopped.
    void spinnerClock()
    {
        SpinnerClock clock;
        QSignalSpy advanced(&clock, &SpinnerClock::advanced);
        clock.setRunning(true);
        clock.setRunning(true); // a second start does not restart the step
        QTRY_VERIFY(advanced.count() >= Spinner::kSteps + 1);
        clock.setRunning(false);
        QCOMPARE(clock.phase(), int(advanced.count() % Spinner::kSteps));
        const int stoppedAt = int(advanced.count());
        QTest::qWait(3 * Spinner::kStepMs); // a stopped clock advances no more
        QCOMPARE(int(advanced.count()), stoppedAt);
    }
};

QTEST_MAIN(TestThemeHelpers)
#include "test_themehelpers.moc"
