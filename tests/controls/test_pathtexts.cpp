// Template paths, real paths and path sentences turned into what the path
// controls show.

#include "TestSupport.h"

#include "controls/LocalizedPath.h"
#include "controls/PathComponents.h"
#include "foundation/Localization.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Icons = QList<PathIconKind>;

// Takes one field out of the items so that a whole list is compared at once; order and length are
// checked along with the titles.
QStringList titlesOf(const QList<PathComponent> &items)
{
    QStringList titles;
    for (const PathComponent &item : items)
        titles << item.title;
    return titles;
}

Icons iconsOf(const QList<PathComponent> &items)
{
    Icons icons;
    for (const PathComponent &item : items)
        icons << item.icon;
    return icons;
}

// One letter keeps the rows below short: {F, F, M} reads as two folders followed by a clip.
constexpr PathIconKind F = PathIconKind::folder;
constexpr PathIconKind M = PathIconKind::movieFile;

} // namespace

// Covers two ways to a row of path items, parsing a template string by its text alone and
// splitting a file URL, and then the splitting and filling of sentences that contain a path. Many
// data rows vary one detail of an ordinary case, so a failing row names the rule that changed.
// Several slots share their name with the free function they test, which is why those calls are
// written with a leading ::; without it the slot itself would be found.
class TestPathTexts : public QObject
{
    Q_OBJECT

private slots:
    // clang-format off
    void parsePlaceholderPath_data()
    {
        QTest::addColumn<QString>("pathString");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<Icons>("icons");
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<QStringList>("visibleTags");

        // The suffix does not become part of the last title, which is party.mp4, so its extension
        // can be recognised. The slashes give two folders and a clip.
        QTest::newRow("clip with red and blue")
            << "Family/Birthday/party.mp4 [tags:red,blue]" << QStringList{"Family", "Birthday", "party.mp4"}
            << Icons{F, F, M} << QStringList{"red", "blue"} << QStringList{"red", "blue"};
        QTest::newRow("folder keeps tags, shows no dots")
            << "Family/Birthday [tags:red,blue]" << QStringList{"Family", "Birthday"} << Icons{F, F}
            << QStringList{"red", "blue"} << QStringList{};
        QTest::newRow("no suffix") << "Work/Clients/intro.mp4" << QStringList{"Work", "Clients", "intro.mp4"}
                                   << Icons{F, F, M} << QStringList{} << QStringList{};
        QTest::newRow("singular tag") << "a/b.mp4 [tag:green]" << QStringList{"a", "b.mp4"} << Icons{F, M}
                                      << QStringList{"green"} << QStringList{"green"};
        // The suffix has to end the string. With a space behind it, it stays part of the last
        // title; the title then no longer ends in .mp4 and gets a folder icon.
        QTest::newRow("space after suffix") << "a/b.mp4 [tags:red] " << QStringList{"a", "b.mp4 [tags:red]"}
                                            << Icons{F, F} << QStringList{} << QStringList{};
        QTest::newRow("capitalised word") << "a/b.mp4 [Tags:red]" << QStringList{"a", "b.mp4 [Tags:red]"}
                                          << Icons{F, F} << QStringList{} << QStringList{};
        QTest::newRow("space before colon") << "a/b.mp4 [tags :red]" << QStringList{"a", "b.mp4 [tags :red]"}
                                            << Icons{F, F} << QStringList{} << QStringList{};
        QTest::newRow("empty piece dropped") << "x.mp4 [tags:red,,green,]" << QStringList{"x.mp4"} << Icons{M}
                                             << QStringList{"red", "green"} << QStringList{"red", "green"};
        // Empty pieces are dropped before trimming. The piece between the commas here is a space,
        // so it is kept and then trimmed to an empty tag, unlike the empty pieces in the row
        // above.
        QTest::newRow("blank piece kept empty") << "x.mp4 [tags:red, ,green]" << QStringList{"x.mp4"} << Icons{M}
                                                << QStringList{"red", "", "green"} << QStringList{"red", "", "green"};
        QTest::newRow("pieces and path trimmed") << "v.mp4 \t [tags: Red ,\tblue ]" << QStringList{"v.mp4"}
                                                 << Icons{M} << QStringList{"Red", "blue"} << QStringList{"Red", "blue"};
        QTest::newRow("upper-case extension") << "clips/x.MP4 [tags:blue]" << QStringList{"clips", "x.MP4"}
                                              << Icons{F, M} << QStringList{"blue"} << QStringList{"blue"};
        // Taken with the row above: .MP4 counts as a clip, .Mp4 does not, so the extension is not
        // compared without regard to case.
        QTest::newRow("mixed-case extension") << "clips/x.Mp4 [tags:blue]" << QStringList{"clips", "x.Mp4"}
                                              << Icons{F, F} << QStringList{"blue"} << QStringList{};
        QTest::newRow("clip name in the middle") << "a.mp4/b [tags:red]" << QStringList{"a.mp4", "b"} << Icons{F, F}
                                                 << QStringList{"red"} << QStringList{};
        QTest::newRow("leading, trailing, doubled slashes")
            << "/a//b/" << QStringList{"a", "b"} << Icons{F, F} << QStringList{} << QStringList{};
        QTest::newRow("spaces around slashes") << " a / b c /\td " << QStringList{"a", "b c", "d"} << Icons{F, F, F}
                                               << QStringList{} << QStringList{};
        // Same order as for tags: doubled slashes leave empty components, which are dropped, while
        // a component of one space is kept and trimmed to an empty title.
        QTest::newRow("blank component kept") << "a/ /b" << QStringList{"a", "", "b"} << Icons{F, F, F}
                                              << QStringList{} << QStringList{};
        // Trimming removes spaces and tabs; a line break stays in the title.
        QTest::newRow("line break is no space") << "a/b\n" << QStringList{"a", "b\n"} << Icons{F, F} << QStringList{}
                                                << QStringList{};
        // The tags are still read with no path before them, but with no last item there is no clip
        // to show them on.
        QTest::newRow("suffix only") << "[tags:red]" << QStringList{} << Icons{} << QStringList{"red"}
                                     << QStringList{};
        QTest::newRow("empty") << "" << QStringList{} << Icons{} << QStringList{} << QStringList{};
    }
    // clang-format on

    void parsePlaceholderPath()
    {
        QFETCH(QString, pathString);
        QFETCH(QStringList, titles);
        QFETCH(Icons, icons);
        QFETCH(QStringList, tags);
        QFETCH(QStringList, visibleTags);

        const ParsedPlaceholderPath parsed = ::parsePlaceholderPath(pathString);
        QCOMPARE(titlesOf(parsed.items), titles);
        QCOMPARE(iconsOf(parsed.items), icons);
        QCOMPARE(parsed.tags, tags);
        QCOMPARE(parsed.visibleTags, visibleTags);
    }

    // clang-format off
    void tagColor_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<ThemeColor>("colour");
        QTest::newRow("red") << "red" << ThemeColor::red;
        QTest::newRow("Red") << "Red" << ThemeColor::red;
        QTest::newRow("GREEN") << "GREEN" << ThemeColor::green;
        QTest::newRow("blue") << "blue" << ThemeColor::blue;
        QTest::newRow("yellow") << "yellow" << ThemeColor::gray;
        QTest::newRow("purple") << "purple" << ThemeColor::gray;
        QTest::newRow("empty") << "" << ThemeColor::gray;
        // Case is ignored but spaces are not. Tags from parsePlaceholderPath() have been trimmed
        // already, so they match.
        QTest::newRow("untrimmed") << " red" << ThemeColor::gray;
    }
    // clang-format on

    void tagColor()
    {
        QFETCH(QString, name);
        QFETCH(ThemeColor, colour);
        QCOMPARE(::tagColor(name), colour);
    }

    // A real path, root first; the last item by its name's extension.
    void itemsOfRealPaths()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("Sorted/Family")));
        TestSupport::writeFile(dir.filePath("Sorted/Family/party.mp4"), "not really a clip");
        TestSupport::writeFile(dir.filePath("Sorted/notes.txt"), "notes");

        // The temporary directory's place differs between machines, so the leading titles are
        // taken from its own path.
        const QStringList base = QDir(dir.path()).absolutePath().split(QLatin1Char('/'), Qt::SkipEmptyParts);
        const QList<PathComponent> folder = pathComponentsOf(QUrl::fromLocalFile(dir.filePath("Sorted/Family")));
        QCOMPARE(titlesOf(folder), (QStringList{"/"} + base + QStringList{"Sorted", "Family"}));
        QCOMPARE(folder.first().icon, PathIconKind::volume);
        // Starts at 1 because item 0 is the root, which has the volume icon.
        for (qsizetype i = 1; i < folder.size(); ++i)
            QCOMPARE(folder[i].icon, PathIconKind::folder);

        QCOMPARE(pathComponentsOf(QUrl::fromLocalFile(dir.filePath("Sorted/Family/party.mp4"))).last().icon,
                 PathIconKind::movieFile);
        QCOMPARE(pathComponentsOf(QUrl::fromLocalFile(dir.filePath("Sorted/notes.txt"))).last().icon,
                 PathIconKind::file);
        QCOMPARE(pathComponentsOf(QUrl::fromLocalFile(dir.filePath("gone"))).last().icon, PathIconKind::folder);
        // The picture comes from the name alone: items that are not there are
        // drawn by their extension, and a dotted folder name of no known type
        // stays a folder.
        QCOMPARE(pathComponentsOf(QUrl::fromLocalFile(QStringLiteral("/nowhere/holiday.mkv"))).last().icon,
                 PathIconKind::movieFile);
        QCOMPARE(pathComponentsOf(QUrl::fromLocalFile(QStringLiteral("/nowhere/report.pdf"))).last().icon,
                 PathIconKind::file);
        QCOMPARE(pathComponentsOf(QUrl::fromLocalFile(QStringLiteral("/nowhere/Trip.2024"))).last().icon,
                 PathIconKind::folder);
        // The root alone gives one item; an empty URL gives none, so callers have to expect an
        // empty list.
        QCOMPARE(titlesOf(pathComponentsOf(QUrl::fromLocalFile(QStringLiteral("/")))), QStringList{"/"});
        QVERIFY(pathComponentsOf(QUrl()).isEmpty());

        // The folder up to an item: the root, a middle folder, past the end.
        const QUrl url = QUrl::fromLocalFile(QStringLiteral("/srv/media/Sorted"));
        // Index 0 is the root, then srv, media and Sorted at 1 to 3. Item 2 therefore gives
        // /srv/media and item 3 the URL itself; 4 and -1 lie outside and give no value.
        QCOMPARE(folderOfPathItem(url, 0), QUrl::fromLocalFile(QStringLiteral("/")));
        QCOMPARE(folderOfPathItem(url, 2), QUrl::fromLocalFile(QStringLiteral("/srv/media")));
        QCOMPARE(folderOfPathItem(url, 3), url);
        QCOMPARE(folderOfPathItem(url, 4), std::nullopt);
        QCOMPARE(folderOfPathItem(url, -1), std::nullopt);
    }

    // clang-format off
    void splitLocalizedPath_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("path"); // "-" for none
        QTest::addColumn<QString>("after");

        QTest::newRow("between two parts") << "Clips go to `path Family/Trips` when sorted."
                                           << "Clips go to " << "Family/Trips" << " when sorted.";
        // Without a slash the quoted part does not count as a path, and the text stays whole in
        // the before part, back quotes included.
        QTest::newRow("no slash") << "See `path Family` here." << "See `path Family` here." << "-" << "";
        QTest::newRow("no quote") << "Plain words/with a slash" << "Plain words/with a slash" << "-" << "";
        QTest::newRow("at the start") << "`path A/B.mp4 [tags:red]` is filed." << "" << "A/B.mp4 [tags:red]"
                                      << " is filed.";
        QTest::newRow("at the end") << "Filed as `path A/B`" << "Filed as " << "A/B" << "";
        QTest::newRow("only the first") << "`path A/B` or `path C/D`" << "" << "A/B" << " or `path C/D`";
        QTest::newRow("word path needs space") << "`pathA/B`" << "`pathA/B`" << "-" << "";
        // White space after the word path and before the closing quote is trimmed; the spaces
        // around the inner slash stay.
        QTest::newRow("tab and spaces") << "x `path\t A / B ` y" << "x " << "A / B" << " y";
        QTest::newRow("empty") << "" << "" << "-" << "";
    }
    // clang-format on

    void splitLocalizedPath()
    {
        QFETCH(QString, text);
        QFETCH(QString, before);
        QFETCH(QString, path);
        QFETCH(QString, after);

        const LocalizedPathParts parts = ::splitLocalizedPath(text);
        QCOMPARE(parts.before, before);
        // The data column is a plain string, so "-" marks a missing path, which an empty string
        // could be confused with.
        QCOMPARE(parts.path.value_or(QStringLiteral("-")), path);
        QCOMPARE(parts.after, after);
    }

    // One pass: a value holding another placeholder is not filled again;
    // a placeholder without an entry stays, braces included.
    void fillPlaceholders()
    {
        // {a} becomes {b}, and that {b} is left alone because the text put in is not searched
        // again. Replacing one placeholder after the other would give "x and x, x; {c}" instead.
        QCOMPARE(::fillPlaceholders(
                     QStringLiteral("{a} and {b}, {a}; {c}"),
                     {{QStringLiteral("{a}"), QStringLiteral("{b}")}, {QStringLiteral("{b}"), QStringLiteral("x")}}),
                 QStringLiteral("{b} and x, {b}; {c}"));
        // Names are matched by case: {a} is filled with 1, while {A} has no entry and stays.
        QCOMPARE(::fillPlaceholders(QStringLiteral("{A}{a}"), {{QStringLiteral("{a}"), QStringLiteral("1")}}),
                 QStringLiteral("{A}1"));
    }
};

QTEST_GUILESS_MAIN(TestPathTexts)
#include "test_pathtexts.moc"
