// Every symbol is drawn even on a desktop without any icon theme, and the
// theme's colours follow the palette.

#include "GuiThreadFileCheck.h"
#include "ScreenshotSupport.h"

#include "ui/controls/SymbolIcons.h"
#include "ui/controls/Theme.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>

namespace {

// Pixels drawn (not transparent) and whether all of them have the colour.
struct Coverage
{
    int drawn = 0;
    bool allOfColour = true;
};

Coverage coverageOf(const QPixmap &pixmap, const QColor &colour)
{
    Coverage coverage;
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() < 128)
                continue;
            ++coverage.drawn;
            // Edge pixels carry rounding from premultiplied alpha.
            if (qAbs(pixel.red() - colour.red()) > 4 || qAbs(pixel.green() - colour.green()) > 4
                || qAbs(pixel.blue() - colour.blue()) > 4)
                coverage.allOfColour = false;
        }
    }
    return coverage;
}

QPalette darkPalette()
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x24, 0x24, 0x24));
    dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::Highlight, QColor(0x35, 0x84, 0xe4));
    dark.setColor(QPalette::Link, QColor(0, 0, 0xff));
    return dark;
}

QPalette lightPalette()
{
    QPalette light;
    light.setColor(QPalette::Window, QColor(0xf6, 0xf5, 0xf4));
    light.setColor(QPalette::WindowText, QColor(0x11, 0x11, 0x11));
    light.setColor(QPalette::Base, Qt::white);
    light.setColor(QPalette::Highlight, QColor(0xe0, 0x1b, 0x24));
    light.setColor(QPalette::Link, QColor(0x1a, 0x5f, 0xb4));
    return light;
}

} // namespace

class TestSymbolIcons : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A desktop with no icon theme at all: only the bundled pictures remain.
        QIcon::setThemeSearchPaths({});
        QIcon::setFallbackSearchPaths({});
        QIcon::setThemeName(QStringLiteral("quillmoor-test-no-theme"));
        QIcon::setFallbackThemeName(QStringLiteral("quillmoor-test-no-theme"));
    }

    // clang-format off
    void everySymbolDraws_data()
    {
        QTest::addColumn<QString>("symbol");
        for (const QString &name : SymbolIcons::symbolNames())
            QTest::newRow(qPrintable(name)) << name;
    }
    // clang-format on

    // A monochrome symbol is drawn wholly in its tint; the pictures of path
    // items keep their own colours. Both cover a fair part of their square.
    void everySymbolDraws()
    {
        QFETCH(QString, symbol);
        const QColor tint(0xf5, 0x79, 0x00);
        const QPixmap pixmap = SymbolIcons::pixmap(symbol, 32, tint);
        QCOMPARE(pixmap.size(), QSize(32, 32));
        const Coverage coverage = coverageOf(pixmap, tint);
        QVERIFY2(coverage.drawn > 32 * 32 / 20, qPrintable(QString::number(coverage.drawn)));
        QCOMPARE(coverage.allOfColour, SymbolIcons::isMonochrome(symbol));
    }

    void pathItemsAndUnknownNames()
    {
        for (PathIconKind kind :
             {PathIconKind::folder, PathIconKind::movieFile, PathIconKind::file, PathIconKind::volume}) {
            const QIcon icon = SymbolIcons::icon(kind);
            QVERIFY(!icon.isNull());
            QVERIFY(coverageOf(icon.pixmap(16, 16), Qt::black).drawn > 16 * 16 / 10);
        }
        QVERIFY(SymbolIcons::icon(PathIconKind::none).isNull());
        QVERIFY(SymbolIcons::icon(QStringLiteral("no.such.symbol")).isNull());
        QVERIFY(SymbolIcons::pixmap(QStringLiteral("no.such.symbol"), 16).isNull());

        // A sheet of every symbol, tinted and not, to look at.
        const QStringList names = SymbolIcons::symbolNames();
        QImage sheet(int(names.size()) * 40 + 8, 88, QImage::Format_ARGB32);
        sheet.fill(Qt::white);
        QPainter painter(&sheet);
        for (qsizetype i = 0; i < names.size(); ++i) {
            painter.drawPixmap(int(8 + i * 40), 8, SymbolIcons::pixmap(names[i], 32, QColor(0x1c, 0x71, 0xd8)));
            painter.drawPixmap(int(8 + i * 40), 48, SymbolIcons::pixmap(names[i], 16));
        }
        painter.end();
        QVERIFY(sheet.save(TestSupport::screenshotPath(QStringLiteral("symbolicons-bundled"))));
    }

    // A view paints its symbols again and again: the bundled picture's file
    // is looked for once, not at every pixmap (a hung disk would hold every
    // repaint). Qt's own reads that the project sets off are followed here.
    void bundledPicturesAreLookedForOnce()
    {
        const QString symbol = QStringLiteral("sparkles"); // no theme counterpart
        {
            GuiThreadFileCheck::Allowed firstLook;
            QVERIFY(!SymbolIcons::pixmap(symbol, 24).isNull());
        }
        const int before = GuiThreadFileCheck::faultCount();
        GuiThreadFileCheck::setFollowsQtCore(true);
        const QPixmap again = SymbolIcons::pixmap(symbol, 24, QColor(Qt::red));
        GuiThreadFileCheck::setFollowsQtCore(false);
        QVERIFY(!again.isNull());
        QCOMPARE(GuiThreadFileCheck::faultCount(), before);
    }

    // Hues turn lighter on a dark window; the roles follow the palette.
    void themeFollowsPalette()
    {
        const QPalette light = lightPalette();
        const QPalette dark = darkPalette();
        QVERIFY(!Theme::isDark(light));
        QVERIFY(Theme::isDark(dark));
        for (ThemeColor hue : {ThemeColor::red, ThemeColor::orange, ThemeColor::green, ThemeColor::blue}) {
            QVERIFY(Theme::color(hue, dark).lightness() > Theme::color(hue, light).lightness());
        }
        QCOMPARE(Theme::color(ThemeColor::success, light), Theme::color(ThemeColor::green, light));
        QCOMPARE(Theme::color(ThemeColor::accent, light), QColor(0xe0, 0x1b, 0x24));
        QCOMPARE(Theme::color(ThemeColor::controlBackground, dark), QColor(0x1e, 0x1e, 0x1e));
        QCOMPARE(Theme::color(ThemeColor::link, light), QColor(0x1a, 0x5f, 0xb4));
        // A dark window's pure-blue link would be unreadable.
        QVERIFY(Theme::color(ThemeColor::link, dark).lightness() > 110);
        const QColor secondary = Theme::color(ThemeColor::secondaryText, dark);
        QCOMPARE(secondary.rgb(), QColor(0xee, 0xee, 0xee).rgb());
        QVERIFY(secondary.alphaF() < 1);

        QFont base = QApplication::font();
        base.setPointSizeF(10);
        QCOMPARE(Theme::font(Theme::TextStyle::body, base), base);
        QVERIFY(Theme::font(Theme::TextStyle::headline, base).bold());
        QVERIFY(Theme::font(Theme::TextStyle::caption, base).pointSizeF() < 10);
        QCOMPARE(Theme::systemFont(26, base).pointSizeF(), 20.0);
        QCOMPARE(Theme::font(Theme::TextStyle::monospaced, base).pointSizeF(), 10.0);
    }
};

QTEST_MAIN(TestSymbolIcons)
#include "test_symbolicons.moc"
