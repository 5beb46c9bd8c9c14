// Markdown to the HTML a QTextBrowser shows, escaping of inserted values, and
// which links may leave the application.

#include "TestSupport.h"

#include "controls/Links.h"
#include "controls/MarkdownRenderer.h"

#include <QTest>
#include <QTextDocument>

// Feeds Markdown, inserted values and link targets through the application's text functions and
// checks what comes out. render() and escapedValuesShowAsWritten() look at the HTML that
// MarkdownRenderer::toHtml() makes, externalLinks() at which targets openExternalLink() passes on.
// Each of these test functions reads its cases from the _data function of the same name, one run
// per row. The link opener is state shared by the runs, so cleanup() takes it away again after
// each one.
class TestMarkdown : public QObject
{
    Q_OBJECT

private slots:
    // The opener set in externalLinks() captures a local list by reference, so it must not stay
    // installed once that function has returned.
    void cleanup() { setExternalLinkOpener(nullptr); }

    // clang-format off
    void render_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");

        QTest::newRow("list") << "- one\n- two\n\n1. first" << QStringList{"<ul>", "<li>one</li>", "<ol>", "<li>first</li>"}
                              << QStringList{};
        QTest::newRow("table") << "| a | b |\n|---|:-:|\n| 1 | 2 |"
                               << QStringList{"<table>", "<th>a</th>", "<td>1</td>", "<td align=\"center\">2</td>"}
                               << QStringList{"|"};
        // The check boxes become the characters U+2610 and U+2611, because Qt's rich text has no
        // form inputs to show them with.
        QTest::newRow("task list") << "- [ ] to do\n- [x] done" << QStringList{"\u2610 to do", "\u2611 done", "<ul style=\"list-style-type: none\">"}
                                   << QStringList{"<input", "[ ]", "[x]"};
        QTest::newRow("strikethrough") << "~~gone~~ and ~this~" << QStringList{"<s>gone</s>", "<s>this</s>"}
                                       << QStringList{"<del>", "~"};
        QTest::newRow("bare link") << "see https://example.org/help now"
                                   << QStringList{"<a href=\"https://example.org/help\">"} << QStringList{};
        QTest::newRow("our link kept as written") << "[open](quillmoor://open-sorted-folder)"
                                                  << QStringList{"<a href=\"quillmoor://open-sorted-folder\">open</a>"}
                                                  << QStringList{};
        QTest::newRow("raw html dropped") << "<b>bold</b> <script>alert(1)</script>\n\n<div onclick=\"x()\">d</div>"
                                          << QStringList{"bold"} << QStringList{"<b>", "<script", "<div", "onclick"};
        // The searched text "avascript" lacks its first letter so that it matches both spellings
        // of the scheme. The link text remains with an empty target.
        QTest::newRow("javascript target emptied") << "[x](javascript:alert(1)) [y](JavaScript:alert(2))"
                                                   << QStringList{"<a href=\"\">x</a>", "<a href=\"\">y</a>"}
                                                   << QStringList{"alert", "avascript"};
        // Covers an inline code span and, after the blank line, a block indented by four spaces.
        QTest::newRow("code escaped") << "`<b>` and\n\n    <i>" << QStringList{"&lt;b&gt;", "&lt;i&gt;"}
                                      << QStringList{"<b>", "<i>"};
    }
    // clang-format on

    void render()
    {
        QFETCH(QString, markdown);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        const QString html = MarkdownRenderer::toHtml(markdown);
        for (const QString &part : present)
            QVERIFY2(html.contains(part), qPrintable(part + QStringLiteral(" missing from ") + html));
        for (const QString &part : absent)
            QVERIFY2(!html.contains(part), qPrintable(part + QStringLiteral(" found in ") + html));
    }

    // An inserted value shows exactly as written and forms no markup.
    // clang-format off
    void escapedValuesShowAsWritten_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("link") << "[click](quillmoor://open-sorted-folder)";
        QTest::newRow("emphasis") << "*bold* _it_ ~~x~~ `code`";
        QTest::newRow("list and heading") << "1. # not a heading";
        QTest::newRow("html") << "<b>x</b> &amp; <https://example.org>";
        QTest::newRow("backslashes") << "C:\\Users\\me\\* [x]";
        QTest::newRow("bare url") << "www.example.org";
        QTest::newRow("unicode") << "Fête d’été – 2024!";
    }
    // clang-format on

    void escapedValuesShowAsWritten()
    {
        QFETCH(QString, value);
        const QString html = MarkdownRenderer::toHtml(QStringLiteral("Folder: ") + escapeMarkdown(value));
        QVERIFY2(!html.contains(QLatin1String("<a ")) && !html.contains(QLatin1String("<em>"))
                     && !html.contains(QLatin1String("<code>")) && !html.contains(QLatin1String("<s>")),
                 qPrintable(html));
        QTextDocument document;
        // Loading the HTML turns entities back into characters, so the comparison is on what a
        // reader sees. The checks above are needed as well, since plain text no longer tells a
        // link from ordinary words.
        document.setHtml(html);
        QCOMPARE(document.toPlainText().trimmed(), QStringLiteral("Folder: ") + value);
    }

    // clang-format off
    void externalLinks_data()
    {
        QTest::addColumn<QString>("href");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << "https://example.org/help?a=1#b" << true;
        QTest::newRow("http") << "http://example.org" << true;
        QTest::newRow("upper-case scheme") << "HTTPS://example.org" << true;
        QTest::newRow("mailto") << "mailto:help@example.org" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("smb") << "smb://server/share" << false;
        QTest::newRow("other program") << "steam://run/10" << false;
        QTest::newRow("our own") << "quillmoor://open-sorted-folder" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("relative") << "folder/file.txt" << false;
        // The scheme alone is not enough for a web link: without a host it is refused. The mailto
        // row has no host either and is still opened.
        QTest::newRow("https without host") << "https:///path" << false;
        QTest::newRow("empty") << "" << false;
    }
    // clang-format on

    void externalLinks()
    {
        QFETCH(QString, href);
        QFETCH(bool, opened);
        QList<QUrl> handedOn;
        // Replaces the real opener, so that no browser starts and each URL handed on is recorded.
        setExternalLinkOpener([&](const QUrl &url) { handedOn << url; });
        const int mark = TestSupport::sharedLogCount();

        QCOMPARE(openExternalLink(href), opened);
        QCOMPARE(handedOn.size(), opened ? 1 : 0);
        const QStringList log = TestSupport::sharedLogMessagesSince(mark);
        // Opened and logged exclude each other: a refused target is logged as written, an opened
        // one is not reported as refused.
        QCOMPARE(log.contains(QStringLiteral("Refused to open link: ") + href), !opened);
    }
};

// QTextDocument needs fonts, so this test runs with a GUI application rather than a guiless one.
QTEST_MAIN(TestMarkdown)
#include "test_markdown.moc"
