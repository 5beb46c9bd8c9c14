// The localized label, menu command and path sentence over a locales folder
// of two languages (offscreen).

#include "ScreenshotSupport.h"
#include "TestSupport.h"

#include "foundation/LocalizationManager.h"
#include "foundation/NotificationCenter.h"
#include "ui/controls/LocalizedViews.h"
#include "ui/controls/PlaceholderPathControl.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

namespace {

using Replacements = QList<QPair<QString, QString>>;

// Writes one flat table of key and text to <root>/<locale>/strings.json, the layout in which the
// manager under test finds its languages.
void writeTable(const QString &root, const QString &locale, const QVariantMap &texts)
{
    TestSupport::writeFile(root + QLatin1Char('/') + locale + QStringLiteral("/strings.json"),
                           QJsonDocument(QJsonObject::fromVariantMap(texts)).toJson());
}

// A locales folder with an English and a German table, and a manager over it.
struct Locales
{
    // The order of the members matters: they are destroyed from the last to the first, so the
    // manager goes while its folder and notification center still exist.
    QTemporaryDir dir;
    NotificationCenter center;
    std::unique_ptr<LocalizationManager> manager;

    // The arguments add to or replace the standard texts. The German table leaves out "menu.quit"
    // and "markup" on purpose of the tests that look at a key missing in one language.
    explicit Locales(const QVariantMap &english = {}, const QVariantMap &german = {})
    {
        QVariantMap en{{"greeting", "Hello"},
                       {"menu.about", "About Quillmoor"},
                       {"menu.settings", "Settings\u2026"},
                       {"menu.quit", "Save & Quit"},
                       {"markup", "<b>x</b>"}};
        // Inserting a map overwrites equal keys, so a test's own text wins over the standard one.
        en.insert(english);
        QVariantMap de{
            {"greeting", "Hallo"}, {"menu.about", "\u00dcber Quillmoor"}, {"menu.settings", "Einstellungen\u2026"}};
        de.insert(german);
        writeTable(dir.path(), QStringLiteral("en-US"), en);
        writeTable(dir.path(), QStringLiteral("de-DE"), de);
        // Built after both tables are on disk, so it finds them from its first lookup on.
        manager = std::make_unique<LocalizationManager>(dir.path(), &center);
    }
};

// Each row of a path sentence: a label's text, or "path:" and the control's text.
QStringList describeRows(const LocalizedPathText &view)
{
    QStringList rows;
    // The cast yields null for another class, which tells labels and path controls apart. A widget
    // of neither kind becomes "?", so an unexpected row makes the comparison fail and is not
    // skipped.
    for (QWidget *row : view.rows()) {
        if (auto *label = qobject_cast<QLabel *>(row))
            rows << label->text();
        else if (auto *path = qobject_cast<PlaceholderPathControl *>(row))
            rows << QStringLiteral("path:") + path->pathString();
        else
            rows << QStringLiteral("?");
    }
    return rows;
}

} // namespace

// Each test builds its own folder and manager, so a change of language in one does not reach the
// next.
class TestLocalizedViews : public QObject
{
    Q_OBJECT

private slots:
    // The text of the key, the key itself when the table or the whole folder
    // lacks it, verbatim, and again after a reload in another language.
    void localizedText()
    {
        Locales locales;
        LocalizedText greeting(QStringLiteral("greeting"), *locales.manager);
        LocalizedText missing(QStringLiteral("no.such.key"), *locales.manager);
        LocalizedText markup(QStringLiteral("markup"), *locales.manager);
        QCOMPARE(greeting.text(), QStringLiteral("Hello"));
        QCOMPARE(missing.text(), QStringLiteral("no.such.key"));
        QCOMPARE(markup.text(), QStringLiteral("<b>x</b>"));
        // With Qt's default automatic format "<b>x</b>" would be taken for rich text and drawn as
        // a bold x; plain text shows the tags as written.
        QCOMPARE(markup.textFormat(), Qt::PlainText);

        // The labels are read right after this call with no event loop in between, so the change
        // has to reach them synchronously.
        locales.manager->setLocale(QStringLiteral("de-DE"));
        QCOMPARE(greeting.text(), QStringLiteral("Hallo"));
        // There is no fallback to the English text: a key missing in the current language shows as
        // the key itself.
        QCOMPARE(markup.text(), QStringLiteral("markup")); // the German table lacks it

        QTemporaryDir empty;
        // A folder without any table behaves like a table without the key.
        LocalizationManager none(empty.path(), &locales.center);
        LocalizedText noTable(QStringLiteral("greeting"), none);
        QCOMPARE(noTable.text(), QStringLiteral("greeting"));
    }

    // Commands in a menu take the new language with their manager; the
    // identity follows the manager's language; "&" is no mnemonic.
    void menuButtons()
    {
        Locales locales;
        QMenu menu;
        int abouts = 0;
        // The counter is captured by reference and shows at the end that the command still runs
        // its handler after the language has changed.
        auto *about = new LocalizedMenuAction(
            QStringLiteral("menu.about"), [&] { ++abouts; }, *locales.manager, &menu);
        // An empty handler is allowed; of this command the text alone is checked.
        auto *settings =
            new LocalizedMenuAction(QStringLiteral("menu.settings"), {}, *locales.manager, &menu);
        auto *quit = new LocalizedMenuAction(QStringLiteral("menu.quit"), {}, *locales.manager, &menu);
        auto *missing =
            new LocalizedMenuAction(QStringLiteral("menu.missing"), {}, *locales.manager, &menu);
        menu.addActions({about, settings, quit, missing});
        QCOMPARE(about->text(), QStringLiteral("About Quillmoor"));
        // The identity is the key, an underscore and the manager's language.
        QCOMPARE(about->identity(), QStringLiteral("menu.about_en-US"));
        QCOMPARE(missing->text(), QStringLiteral("menu.missing"));

        menu.popup(QPoint(20, 20));
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        TestSupport::saveScreenshot(&menu, QStringLiteral("localizedmenubutton-menu"));
        // The menu shows the ampersand and underlines nothing.
        QCOMPARE(quit->text(), QStringLiteral("Save && Quit"));
        // iconText() is derived from the text by removing mnemonic markers, so "&&" comes back as
        // a single "&", which is what the user reads. An ampersand that was not doubled would be
        // lost here.
        QCOMPARE(QAction(quit->text()).iconText(), QStringLiteral("Save & Quit"));

        locales.manager->setLocale(QStringLiteral("de-DE"));
        // Read through the open menu, which shows that the existing action was changed in place
        // and not replaced.
        QCOMPARE(menu.actions().first()->text(), QStringLiteral("\u00dcber Quillmoor"));
        QCOMPARE(settings->text(), QStringLiteral("Einstellungen\u2026"));
        // The German table has no such entry, so the key takes the place of the English text and
        // no ampersand is left to double.
        QCOMPARE(quit->text(), QStringLiteral("menu.quit"));
        QCOMPARE(about->identity(), QStringLiteral("menu.about_en-US")); // the language is held at en-US
        TestSupport::saveScreenshot(&menu, QStringLiteral("localizedmenubutton-menu-reloaded"));

        about->trigger();
        QCOMPARE(abouts, 1);
        menu.close();
    }

    // clang-format off
    void pathText_data()
    {
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<Replacements>("replacements");
        QTest::addColumn<QStringList>("rows");

        // The part in backticks that starts with "path " and contains a slash becomes a path
        // control, and the text around it becomes labels. With Ann and Paris filled in, this gives
        // label, path, label; the spaces next to the segment and the tag suffix are kept.
        QTest::newRow("path between two parts")
            << "Clips of {who} go to `path Family/{place}/clip.mp4 [tags:red]` tonight."
            << Replacements{{"{who}", "Ann"}, {"{place}", "Paris"}}
            << QStringList{"Clips of Ann go to ", "path:Family/Paris/clip.mp4 [tags:red]", " tonight."};
        // The value for {who} is itself the text "{place}". Since {place} has no entry, it stays
        // as written both in the label and in the path.
        QTest::newRow("placeholder without entry stays")
            << "{who} files to `path Family/{place}`" << Replacements{{"{who}", "{place}"}}
            << QStringList{"{place} files to ", "path:Family/{place}"};
        // Without a slash the segment is not a path, and the sentence stays one label with its
        // backticks.
        QTest::newRow("no slash: one label") << "Clips go to `path Family`." << Replacements{}
                                             << QStringList{"Clips go to `path Family`."};
        // A segment at either end of the sentence leaves no empty label beside it: two rows here,
        // not three.
        QTest::newRow("segment at the start") << "`path A/B` is where they go." << Replacements{}
                                              << QStringList{"path:A/B", " is where they go."};
        QTest::newRow("segment at the end") << "They go to `path A/B`" << Replacements{}
                                            << QStringList{"They go to ", "path:A/B"};
        // Neither tags nor entities are interpreted. The slash of the closing tag is enough to
        // make the segment a path.
        QTest::newRow("markup verbatim") << "<b>x</b> `path <i>/b</i>` &amp;" << Replacements{}
                                         << QStringList{"<b>x</b> ", "path:<i>/b</i>", " &amp;"};
    }
    // clang-format on

    void pathText()
    {
        QFETCH(QString, sentence);
        QFETCH(Replacements, replacements);
        QFETCH(QStringList, rows);

        // The sentence goes into the English table, so the view gets it by its key as it would in
        // the application.
        Locales locales({{"sentence", sentence}});
        LocalizedPathText view(QStringLiteral("sentence"), replacements, *locales.manager);
        QCOMPARE(describeRows(view), rows);
        for (QWidget *row : view.rows()) {
            // Labels must be plain text for the markup row to hold; any other row is a path
            // control, limited to a height of 22.
            if (auto *label = qobject_cast<QLabel *>(row))
                QCOMPARE(label->textFormat(), Qt::PlainText);
            else
                QCOMPARE(row->maximumHeight(), 22);
        }
    }

    // New placeholder values redraw the sentence (a name typed elsewhere).
    void pathTextReplacementsChange()
    {
        Locales locales({{"sentence", "Clips go to `path {folder}/{sub}`"}});
        LocalizedPathText view(QStringLiteral("sentence"), {{"{folder}", "Clips"}, {"{sub}", "Later"}},
                               *locales.manager);
        // The extra parentheses keep the commas of the braced list from being read as further
        // macro arguments.
        QCOMPARE(describeRows(view), (QStringList{"Clips go to ", "path:Clips/Later"}));
        // Both pairs are passed again although one value differs, and the rows are compared at
        // once, so the rebuild may not wait for the event loop.
        view.setReplacements({{"{folder}", "Clips"}, {"{sub}", "Some day"}});
        QCOMPARE(describeRows(view), (QStringList{"Clips go to ", "path:Clips/Some day"}));
    }

    // A missing key is the key; a reload rebuilds the rows; saved as a picture.
    void pathTextFollowsLanguage()
    {
        Locales locales({{"sentence",
                          "Your clip is filed as `path Family/Birthday 2024/party.mp4 [tags:red,blue]` "
                          "in the sorted folder."}},
                        {{"sentence", "Dein Clip liegt unter `path Familie/Geburtstag/party.mp4`."}});
        QWidget page;
        page.setAutoFillBackground(true);
        // A fixed width keeps the saved picture equally wide whatever the length of the sentence.
        page.setFixedWidth(460);
        auto *stack = new QVBoxLayout(&page);
        // Created without a parent; adding it to the page's layout makes the page its owner, so it
        // is not deleted by hand.
        auto *view = new LocalizedPathText(QStringLiteral("sentence"), {}, *locales.manager);
        stack->addWidget(view);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        TestSupport::saveScreenshot(&page, QStringLiteral("localizedpathtext"));

        locales.manager->setLocale(QStringLiteral("de-DE"));
        // The rows are read again from the view, since pointers taken before the reload may belong
        // to rows that were replaced. The full stop after the segment is a row of its own.
        QCOMPARE(describeRows(*view),
                 (QStringList{"Dein Clip liegt unter ", "path:Familie/Geburtstag/party.mp4", "."}));

        // The key contains no path segment, so the fallback text is a single label.
        LocalizedPathText missing(QStringLiteral("no.such.sentence"), {}, *locales.manager);
        QCOMPARE(describeRows(missing), QStringList{"no.such.sentence"});
    }
};

QTEST_MAIN(TestLocalizedViews)
#include "test_localizedviews.moc"
