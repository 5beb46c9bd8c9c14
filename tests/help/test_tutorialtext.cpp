// The tutorial's text: the parser's sections as a table of texts, the
// assembled Markdown and its placeholders, the shipped English text's forms,
// and where each link of the tutorial goes.

#include "TestSupport.h"

#include "controls/Links.h"
#include "foundation/LocalizationManager.h"
#include "help/TutorialLinks.h"
#include "help/TutorialParser.h"
#include "help/TutorialText.h"

#include <QSet>
#include <QTest>

using Kind = TutorialSection::Kind;

namespace {

// The builders from here on set just the fields their kind uses. The rest keep their defaults, so
// a parsed section with a stray value in another field can be told from the expected one.
TutorialSection markdown(const QString &content)
{
    TutorialSection s;
    s.kind = Kind::markdown;
    s.content = content;
    return s;
}

TutorialSection named(Kind kind, const QString &name)
{
    TutorialSection s;
    s.kind = kind;
    s.name = name;
    return s;
}

// The three animation placeholders used in the rows below all lead to this one name, so a section
// does not tell which of them it came from.
TutorialSection gif()
{
    return named(Kind::gif, QStringLiteral("lady-with-clapperboard"));
}

// The name is the placeholder without its braces and without the "-mp4" ending.
TutorialSection video(const QString &name)
{
    return named(Kind::video, name);
}

TutorialSection path(const QString &p)
{
    TutorialSection s;
    s.kind = Kind::path;
    s.path = p;
    return s;
}

// Both lines are kept as written apart from trimming, backticks included, unlike the command and
// path of a demo.
TutorialSection arrow(const QString &line1, const QString &line2)
{
    TutorialSection s;
    s.kind = Kind::arrowConnection;
    s.line1 = line1;
    s.line2 = line2;
    return s;
}

// The clip goes into videoName, not into name, which keeps a demo apart from a clip standing on
// its own.
TutorialSection demo(const QString &videoName, const QString &command, const QString &p)
{
    TutorialSection s;
    s.kind = Kind::videoWithCommandResult;
    s.videoName = videoName;
    s.command = command;
    s.path = p;
    return s;
}

TutorialSection tree(const QStringList &lines)
{
    TutorialSection s;
    s.kind = Kind::pathsCodeBlock;
    s.lines = lines;
    return s;
}

// Text for the failure message. The id is left out because it differs at every parse and would
// make equal sections look different.
QString describe(const QList<TutorialSection> &sections)
{
    QStringList out;
    for (const TutorialSection &s : sections) {
        // The strings go in through one arg() call, which replaces in a single pass; chained calls
        // would also replace a "%1" that happens to stand in a section's text.
        out << QStringLiteral("%1[%2|%3|%4|%5|%6|%7|%8|%9]")
                   .arg(int(s.kind))
                   .arg(s.name, s.path, s.line1, s.line2, s.videoName, s.command, s.lines.join(u'\u00B6'), s.content);
    }
    return out.join(QStringLiteral("\n"));
}

} // namespace

// Lets the list travel through a test data column. The macro specialises a global Qt template, so
// it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(QList<TutorialSection>)

class TestTutorialText : public QObject
{
    Q_OBJECT

private slots:
    // clang-format off
    void parseSections_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<TutorialSection>>("expected");

        // Empty text gives no section at all, not one empty Markdown section.
        QTest::newRow("empty") << QString() << QList<TutorialSection>{};
        // An arrow counts only on a line of its own between empty lines; inside a sentence it is
        // plain text.
        QTest::newRow("no items: one section, untrimmed")
            << "  Plain *text*\n\nwith => an arrow-less line \n" << QList<TutorialSection>{markdown("  Plain *text*\n\nwith => an arrow-less line \n")};
        QTest::newRow("Intro, animation, Outro")
            << "Intro {clapboard-gif} Outro" << QList<TutorialSection>{markdown("Intro "), gif(), markdown(" Outro")};
        QTest::newRow("an item at the start") << "{clapboard-gif}Text" << QList<TutorialSection>{gif(), markdown("Text")};
        // No empty Markdown section is put between neighbouring items, but a single newline there,
        // as in the next row, is kept as one.
        QTest::newRow("two items in a row")
            << "{drag-and-drop-gif}{clip-of-city-mp4}" << QList<TutorialSection>{gif(), video("clip-of-city")};
        QTest::newRow("a newline between two items")
            << "{open-organized-folders-gif}\n{clip-of-drag-and-drop-to-quillmoor-mp4}"
            << QList<TutorialSection>{gif(), markdown("\n"), video("clip-of-drag-and-drop-to-quillmoor")};
        // The block swallows the clip, the command, the arrow, the path and the empty lines
        // between them. The newlines before and after it stay with the surrounding text.
        QTest::newRow("a command block: one demo, no clip of its own")
            << "Look:\n{clip-of-venue-mp4}\n\n`Zuli, put it with the party`\n\n=>\n\n`path Movies/Party/venue.mp4[tags:red]`\nEnd"
            << QList<TutorialSection>{markdown("Look:\n"),
                                      demo("clip-of-venue", "Zuli, put it with the party", "Movies/Party/venue.mp4[tags:red]"),
                                      markdown("\nEnd")};
        // A block is recognised by its form, so a clip name that is no known placeholder still
        // makes a demo.
        QTest::newRow("a command block of a clip outside the table")
            << "{clip-of-foo-mp4}\n\n`say it`\n\n=>\n\n`path A/b.mp4`"
            << QList<TutorialSection>{demo("clip-of-foo", "say it", "A/b.mp4")};
        // The parts are then matched one by one: the clip alone, the text between, and the last
        // lines as a plain arrow that keeps its backticks.
        QTest::newRow("a blank on an empty line breaks the block")
            << "{clip-of-venue-mp4}\n \n`say it`\n\n=>\n\n`path A/b.mp4`"
            << QList<TutorialSection>{video("clip-of-venue"), markdown("\n \n"), arrow("`say it`", "`path A/b.mp4`")};
        QTest::newRow("an inline path")
            << "Go to `path Movies/Trips` now" << QList<TutorialSection>{markdown("Go to "), path("Movies/Trips"), markdown(" now")};
        QTest::newRow("several blanks after the word path")
            << "`path    Movies/Trips`" << QList<TutorialSection>{path("Movies/Trips")};
        QTest::newRow("a placeholder in another case stays text")
            << "{Clapboard-gif}" << QList<TutorialSection>{markdown("{Clapboard-gif}")};
        // Indentation is kept too, since it carries the tree's levels. The newlines next to the
        // fences belong to the fences and add no empty lines.
        QTest::newRow("a folder tree keeps its blank lines")
            << "Tree:\n```paths\nMovies\n\n  Trips\n```\nafter"
            << QList<TutorialSection>{markdown("Tree:\n"), tree({"Movies", "", "  Trips"}), markdown("\nafter")};
        QTest::newRow("arrow lines are trimmed")
            << "  Say \"trash it\"  \n\n=>\n\n\tThe trash folder \t"
            << QList<TutorialSection>{arrow("Say \"trash it\"", "The trash folder")};
        // Both could begin at the first character. Once the placeholder is taken, the arrow has no
        // first line left and stays text.
        QTest::newRow("tie: a placeholder beats an arrow that starts with it")
            << "{clapboard-gif}\n\n=>\n\nafter"
            << QList<TutorialSection>{gif(), markdown("\n\n=>\n\nafter")};
        // Here the arrow wins and takes both paths whole; the other way round, the first path
        // would be cut out and the arrow lost.
        QTest::newRow("tie: an arrow beats an inline path at its start")
            << "`path A/x`\n\n=>\n\n`path B/y`" << QList<TutorialSection>{arrow("`path A/x`", "`path B/y`")};
        // What lies within the fences is kept as raw lines and is not parsed again.
        QTest::newRow("tie: a folder tree beats what lies inside it")
            << "```paths\n{clapboard-gif}\n`path A`\n```"
            << QList<TutorialSection>{tree({"{clapboard-gif}", "`path A`"})};
    }
    // clang-format on

    void parseSections()
    {
        QFETCH(QString, text);
        QFETCH(QList<TutorialSection>, expected);
        // The leading :: is needed because this slot has the same name and hides the free
        // function.
        const QList<TutorialSection> sections = ::parseSections(text);
        // A difference in length settles the result at once and keeps the loop from reading past
        // the end of the shorter list.
        bool same = sections.size() == expected.size();
        for (qsizetype i = 0; same && i < sections.size(); ++i)
            same = sections[i].sameAs(expected[i]);
        QVERIFY2(same,
                 qPrintable(QStringLiteral("got:\n%1\nexpected:\n%2").arg(describe(sections), describe(expected))));
        // A new id for every section, at every parse.
        QSet<QUuid> ids;
        // Ids of both parses go into one set, where a repeated id would collapse: three sections
        // must leave six entries.
        for (const TutorialSection &s : sections)
            ids.insert(s.id);
        for (const TutorialSection &s : ::parseSections(text))
            ids.insert(s.id);
        QCOMPARE(ids.size(), 2 * sections.size());
        QVERIFY(!ids.contains(QUuid()));
    }

    void assembledMarkdown()
    {
        const QString tutorial = QStringLiteral("{trash} {party} {red} {cocktail} {city} {agent-name} | "
                                                "{sorted-folder-name} | {clapboard-icon}{clapboard-icon} | "
                                                "{clip_of_venue.audio} | {clip_of_city.audio} | {clip-of-venue-mp4}");
        // The two audio texts hold placeholders of their own, to show which of them are filled in
        // inside a narration text.
        const QHash<QString, QString> table{
            {QStringLiteral("tutorial.markdown_text"), tutorial},
            {QStringLiteral("tutorial.clip_of_venue.audio"), QStringLiteral("{agent-name}, tag it {red}")},
            {QStringLiteral("tutorial.clip_of_city.audio"), QStringLiteral("{agent-name} in the {city}")},
        };
        // No translations of the keywords or the agent's name: their keys show.
        const TutorialText::Lookup lookup = [&table](const QString &key) { return table.value(key, key); };
        // {agent-name} becomes Zuli although the table has no entry for it, while a missing
        // keyword shows its key.
        const QString text = TutorialText::buildTutorialMarkdown(lookup);
        const QString marker = TutorialText::kSortedFolderMarker;
        // {city} is replaced in the tutorial's own text but stays as it is inside the city
        // narration, so a narration must not go in before a replacement that would catch it. The
        // mp4 placeholder is left for the parser.
        QCOMPARE(text,
                 QStringLiteral("tutorial.keyword.trash tutorial.keyword.party tutorial.keyword.red "
                                "tutorial.keyword.cocktail tutorial.keyword.city Zuli | ")
                     + marker
                     + QStringLiteral(" | \U0001F3AC\U0001F3AC | Zuli, tag it tutorial.keyword.red | "
                                      "Zuli in the {city} | {clip-of-venue-mp4}"));
        QCOMPARE(TutorialText::clipAudioText(QStringLiteral("tutorial.clip_of_city.audio"), lookup),
                 QStringLiteral("Zuli in the {city}"));
        // The marker stands in for the folder until its real text is known; what follows it is
        // kept.
        QCOMPARE(TutorialText::revealSortedFolder(marker + QStringLiteral("/Trips"), QStringLiteral("[x](y)")),
                 QStringLiteral("[x](y)/Trips"));
        // Nothing to look the text up in: the key itself.
        QCOMPARE(TutorialText::buildTutorialMarkdown([](const QString &key) { return key; }),
                 QStringLiteral("tutorial.markdown_text"));
    }

    void theEnglishTutorialUsesEveryForm()
    {
        LocalizationManager localization;
        const QString text = TutorialText::buildTutorialMarkdown(
            [&localization](const QString &key) { return localization.localizedString(key); });
        QVERIFY(!text.contains(QLatin1Char('{') + QStringLiteral("agent-name}")));
        QVERIFY(!text.contains(QStringLiteral(".audio}")));
        QVERIFY(!text.contains(QStringLiteral("{clapboard-icon}")));
        QVERIFY(text.contains(TutorialText::kSortedFolderMarker));
        // These must match what handleTutorialLink accepts to the letter, and the two page names
        // must be ones settingsTabForPage knows: an unknown name would quietly open the files tab.
        for (const char *link : {"quillmoor://settings?page=logs", "quillmoor://settings?page=transcription",
                                 "quillmoor://help", "quillmoor://open-sorted-folder"})
            QVERIFY2(text.contains(QLatin1String(link)), link);

        QHash<int, int> kinds;
        QStringList demoClips;
        QStringList placeholders;
        bool taggedPath = false;
        for (const TutorialSection &s : ::parseSections(text)) {
            ++kinds[int(s.kind)];
            if (s.kind == Kind::videoWithCommandResult) {
                demoClips << s.videoName;
                taggedPath = taggedPath || s.path.endsWith(QStringLiteral("[tags:red]"));
                // A brace here would mean that a placeholder was left unfilled in the command
                // shown to the user.
                QVERIFY2(!s.command.contains(u'{'), qPrintable(s.command));
            }
            // Clips inside a demo are not collected here, so the count of the drag-and-drop clip
            // below is of clips standing alone.
            if (s.kind == Kind::gif || s.kind == Kind::video)
                placeholders << s.name;
            if (s.kind == Kind::pathsCodeBlock)
                QVERIFY(s.lines.first().contains(TutorialText::kSortedFolderMarker));
        }
        // Sorted because the order of the demos in the text is free; comparing the whole list also
        // catches a clip used twice.
        demoClips.sort();
        QCOMPARE(demoClips, (QStringList{"clip-of-city", "clip-of-dancing", "clip-of-drink", "clip-of-venue"}));
        QVERIFY(taggedPath);
        QCOMPARE(kinds.value(int(Kind::gif)), 3);
        QCOMPARE(placeholders.count(QStringLiteral("clip-of-drag-and-drop-to-quillmoor")), 1);
        QVERIFY(kinds.value(int(Kind::arrowConnection)) >= 1);
        QVERIFY(kinds.value(int(Kind::path)) >= 1);
        QCOMPARE(kinds.value(int(Kind::pathsCodeBlock)), 1);
        // Every one of the eight placeholders is in the text.
        const QString raw = localization.localizedString(QStringLiteral("tutorial.markdown_text"));
        // Looked up in the raw text, because parsing turns the placeholders into names and several
        // of them into the same one.
        for (const TutorialPlaceholder &p : tutorialPlaceholders())
            QVERIFY2(raw.contains(p.placeholder), qPrintable(p.placeholder));
    }

    // clang-format off
    void settingsTabForPage_data()
    {
        QTest::addColumn<QString>("page"); // "-": no page
        QTest::addColumn<SettingsTab>("tab");
        QTest::newRow("no page") << "-" << SettingsTab::filesAndFolders;
        // Present but empty is a case of its own, apart from no page, though both end at the same
        // tab.
        QTest::newRow("an empty page") << "" << SettingsTab::filesAndFolders;
        QTest::newRow("Logs") << "Logs" << SettingsTab::logs;
        QTest::newRow("logs") << "logs" << SettingsTab::logs;
        QTest::newRow("transcription") << "transcription" << SettingsTab::transcription;
        QTest::newRow("TRANSCRIPTION") << "TRANSCRIPTION" << SettingsTab::transcription;
        QTest::newRow("files-and-folders") << "files-and-folders" << SettingsTab::filesAndFolders;
        QTest::newRow("FilesAndFolders") << "FilesAndFolders" << SettingsTab::filesAndFolders;
        // The fallback for a name that is not known, the same tab as for no page.
        QTest::newRow("an unknown name") << "sharing" << SettingsTab::filesAndFolders;
        QTest::newRow("account is never reached") << "account" << SettingsTab::filesAndFolders;
        QTest::newRow("debug is never reached") << "debug" << SettingsTab::filesAndFolders;
        // Decoded, "lo%67s" would be "logs" and open that tab.
        QTest::newRow("an encoded name is not decoded") << "lo%67s" << SettingsTab::filesAndFolders;
    }
    // clang-format on

    void settingsTabForPage()
    {
        QFETCH(QString, page);
        QFETCH(SettingsTab, tab);
        // A string column cannot hold "absent", so "-" stands for it and becomes nullopt here.
        const std::optional<QString> given = page == QLatin1String("-") ? std::nullopt : std::optional<QString>(page);
        QCOMPARE(::settingsTabForPage(given), tab);
    }

    // clang-format off
    void links_data()
    {
        QTest::addColumn<QString>("href");
        QTest::addColumn<bool>("withBookmark");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("page"); // "-": no settings call; "(none)": called without a page
        QTest::addColumn<bool>("opened");

        QTest::newRow("settings") << "quillmoor://settings" << false << int(TutorialLinkOutcome::settings) << "(none)" << false;
        // The page goes to the callback with its capital; ignoring case is left to
        // settingsTabForPage.
        QTest::newRow("settings at a page, as written")
            << "quillmoor://settings?page=Logs" << false << int(TutorialLinkOutcome::settings) << "Logs" << false;
        // An empty value arrives as an empty string, whereas a link without the query arrives as
        // no page.
        QTest::newRow("an empty page") << "quillmoor://settings?page=" << false << int(TutorialLinkOutcome::settings) << ""
                                       << false;
        QTest::newRow("an encoded page is not decoded")
            << "quillmoor://settings?page=files%2Dand%2Dfolders" << false << int(TutorialLinkOutcome::settings)
            << "files%2Dand%2Dfolders" << false;
        // The outcome is still help, so the link does not fall through to the external opener.
        QTest::newRow("help without a callback is consumed")
            << "quillmoor://help" << false << int(TutorialLinkOutcome::help) << "-" << false;
        QTest::newRow("the sorted folder without a bookmark")
            << "quillmoor://open-sorted-folder" << false << int(TutorialLinkOutcome::noSortedFolder) << "-" << false;
        QTest::newRow("the sorted folder with one")
            << "quillmoor://open-sorted-folder" << true << int(TutorialLinkOutcome::revealedSortedFolder) << "-" << false;
        // The match is exact, and a near miss within the program's own scheme is refused rather
        // than passed on to the desktop.
        QTest::newRow("settings with a slash") << "quillmoor://settings/" << false << int(TutorialLinkOutcome::refused) << "-"
                                               << false;
        QTest::newRow("a file") << "file:///etc/passwd" << false << int(TutorialLinkOutcome::refused) << "-" << false;
        QTest::newRow("a script") << "javascript:alert(1)" << false << int(TutorialLinkOutcome::refused) << "-" << false;
        QTest::newRow("a web page") << "https://example.org/help" << false << int(TutorialLinkOutcome::openedExternally) << "-"
                                    << true;
    }
    // clang-format on

    void links()
    {
        QFETCH(QString, href);
        QFETCH(bool, withBookmark);
        QFETCH(int, outcome);
        QFETCH(QString, page);
        QFETCH(bool, opened);
        QList<QUrl> openedUrls;
        // The opener is set for the whole program, not for one handlers object. It collects URLs
        // here instead of opening them, and holds a reference to this row's list, so it must not
        // outlast it.
        setExternalLinkOpener([&openedUrls](const QUrl &url) { openedUrls << url; });
        QStringList pages;
        QList<QByteArray> revealed;
        TutorialLinkHandlers handlers;
        handlers.onSettingsLinkTapped = [&pages](std::optional<QString> p) {
            pages << p.value_or(QStringLiteral("(none)"));
        };
        if (withBookmark)
            handlers.sortedFolder = QByteArray("bookmark");
        // Set in every row, so the row without a bookmark shows that the handler is then not
        // called.
        handlers.openFolder = [&revealed](QByteArray bookmark) { revealed << bookmark; };

        QCOMPARE(int(handleTutorialLink(href, handlers)), outcome);
        // Comparing whole lists also checks the number of calls: one for a settings link, none for
        // the others.
        QCOMPARE(pages, page == QLatin1String("-") ? QStringList() : QStringList{page});
        QCOMPARE(openedUrls.size(), opened ? 1 : 0);
        QCOMPARE(revealed, withBookmark ? QList<QByteArray>{"bookmark"} : QList<QByteArray>{});
        setExternalLinkOpener({});

        // The help link reaches its callback when there is one.
        int helps = 0;
        // Set only now, so that the table's help row above runs without a callback.
        handlers.onHelpLinkTapped = [&helps] { ++helps; };
        handleTutorialLink(QStringLiteral("quillmoor://help"), handlers);
        QCOMPARE(helps, 1);
    }
};

QTEST_GUILESS_MAIN(TestTutorialText)
#include "test_tutorialtext.moc"
