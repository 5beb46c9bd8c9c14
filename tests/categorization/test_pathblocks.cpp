/*
 * Checks how fenced "paths" blocks and inline path spans are found in a text, and how the indented
 * lines of a block become a tree of folders. The lines that extractPathBlocks returns are the
 * input of buildFolderTree; blockToTree runs the two in a row, while the other tests take one step
 * at a time. Trees are compared as one string made by shape, so an expected tree fits in a table
 * row. The tests share no state and can run in any order.
 */
#include "categorization/PathBlocks.h"

#include <QRegularExpression>
#include <QTest>

using HelpPaths::FolderNode;

namespace {

// A compact picture of a tree: "id(child,child)" per node, siblings by ",".
QString shape(const QList<FolderNode> &nodes)
{
    QStringList parts;
    for (const FolderNode &n : nodes) {
        QString part = n.id;
        // The id is the whole path and the name its last part: "A/B" must go with "B". A mismatch
        // is written into the string, so the caller's comparison fails and shows the node.
        if (n.name != n.id.section(u'/', -1))
            part += QStringLiteral("<name mismatch>");
        if (!n.children.isEmpty())
            part += u'(' + shape(n.children) + u')';
        parts << part;
    }
    return parts.join(u',');
}

} // namespace

// A slot with a _data companion runs once per row, and QFETCH reads the row's columns by name.
class TestPathBlocks : public QObject
{
    Q_OBJECT

private slots:
    void extractsBlocksInOrderWithTheirRanges()
    {
        const QString doc = QStringLiteral("Intro\n```paths\nMovies\n  Trips\n```\ntext `path A/B` more\n"
                                           "```cpp\nint x = 1;\n```\n```paths  \nHome\r\nWork\n\n  Desk\n```\nend");
        const auto blocks = HelpPaths::extractPathBlocks(doc);
        QCOMPARE(blocks.size(), 2);
        // The leading blanks must survive, since the tree builder reads the nesting from them.
        QCOMPARE(blocks[0].lines, (QStringList{QStringLiteral("Movies"), QStringLiteral("  Trips")}));
        // The range covers both fences but not the line break after the closing one.
        QCOMPARE(doc.mid(blocks[0].start, blocks[0].length), QStringLiteral("```paths\nMovies\n  Trips\n```"));
        // CR LF is one break; an empty line stays (the tree builder skips it).
        QCOMPARE(blocks[1].lines,
                 (QStringList{QStringLiteral("Home"), QStringLiteral("Work"), QString(), QStringLiteral("  Desk")}));
        QVERIFY(doc.mid(blocks[1].start, blocks[1].length).startsWith(QLatin1String("```paths  \nHome")));
        QVERIFY(doc.mid(blocks[1].start, blocks[1].length).endsWith(QLatin1String("Desk\n```")));

        QVERIFY(HelpPaths::extractPathBlocks(QStringLiteral("no blocks\n```\nA\n```")).isEmpty());
        // The block is the whole text here: the first fence needs no line before it and the
        // closing one no line break after it.
        const auto single = HelpPaths::extractPathBlocks(QStringLiteral("```paths\nA\n```"));
        QCOMPARE(single.size(), 1);
        QCOMPARE(single[0].lines, QStringList{QStringLiteral("A")});
        QCOMPARE(single[0].start, 0);
    }

    // clang-format off
    void inlinePathPattern_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("match");
        QTest::newRow("span") << QStringLiteral("see `path Movies/Trips 2024` here") << QStringLiteral("`path Movies/Trips 2024`");
        QTest::newRow("tab after word") << QStringLiteral("`path\tA`") << QStringLiteral("`path\tA`");
        QTest::newRow("nothing after the blank") << QStringLiteral("`path `") << QString();
        QTest::newRow("no blank") << QStringLiteral("`pathA/B`") << QString();
        QTest::newRow("other code") << QStringLiteral("`let path = 1`") << QString();
    }
    // clang-format on

    void inlinePathPattern()
    {
        QFETCH(QString, text);
        QFETCH(QString, match);
        const auto m = HelpPaths::inlinePathRegex().match(text);
        QCOMPARE(m.hasMatch() ? m.captured(0) : QString(), match);
        // The same address twice shows that the pattern is one shared object and not built anew on
        // each call.
        QCOMPARE(&HelpPaths::inlinePathRegex(), &HelpPaths::inlinePathRegex());
    }

    // clang-format off
    void indentation_data()
    {
        // Two blanks make one level and an odd blank is dropped, so three give 3 / 2 = 1; a tab
        // gives two levels.
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("level");
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("none") << QStringLiteral("A") << 0;
        QTest::newRow("one space") << QStringLiteral(" A") << 0;
        QTest::newRow("two spaces") << QStringLiteral("  A") << 1;
        QTest::newRow("three spaces") << QStringLiteral("   A") << 1;
        QTest::newRow("tab") << QStringLiteral("\tA") << 2;
        QTest::newRow("space tab") << QStringLiteral(" \tA") << 2;
        QTest::newRow("stops at text") << QStringLiteral("  A  B") << 1;
        QTest::newRow("blank only") << QStringLiteral("      ") << 3;
    }
    // clang-format on

    void indentation()
    {
        QFETCH(QString, line);
        QFETCH(int, level);
        QCOMPARE(HelpPaths::indentationLevel(line), level);
    }

    // clang-format off
    void folderTrees_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("tree");
        QTest::newRow("nesting and return")
            << QStringList{"A", "  B", "    C", "  D", "E"} << QStringLiteral("A(A/B(A/B/C),A/D),E");
        // The levels are 0 and 3: the skipped ones get no filler nodes.
        QTest::newRow("deep jump is still a child") << QStringList{"A", "      B"} << QStringLiteral("A(A/B)");
        QTest::newRow("blank lines ignored")
            << QStringList{"A", "", "   ", "  B", "\t"} << QStringLiteral("A(A/B)");
        QTest::newRow("tab is two levels") << QStringList{"A", "\tB"} << QStringLiteral("A(A/B)");
        QTest::newRow("tab under two spaces") << QStringList{"A", "  B", "\tC"} << QStringLiteral("A(A/B(A/B/C))");
        // Levels 0, 1, 3, 2: D is not deeper than C, which ends C, but it is deeper than B and
        // becomes B's second child.
        QTest::newRow("back to a middle ancestor")
            << QStringList{"A", "  B", "      C", "    D"} << QStringLiteral("A(A/B(A/B/C,A/B/D))");
        // Levels 2 and 0: the first line is a root in spite of its indentation, and B is a second
        // root, not a parent put in later.
        QTest::newRow("indented first line, then less")
            << QStringList{"    A", "B"} << QStringLiteral("A,B");
        QTest::newRow("names trimmed") << QStringList{"A \t", "  B  "} << QStringLiteral("A(A/B)");
        QTest::newRow("nothing") << QStringList{} << QString();
    }
    // clang-format on

    void folderTrees()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, tree);
        QCOMPARE(shape(HelpPaths::buildFolderTree(lines)), tree);
    }

    // The builder does not merge equal siblings. Their ids come from the path alone, so both nodes
    // are equal and count as one key in a hash.
    void duplicateSiblingsShareAnId()
    {
        const auto nodes = HelpPaths::buildFolderTree({"A", "  X", "  X"});
        QCOMPARE(nodes.size(), 1);
        QCOMPARE(nodes[0].children.size(), 2);
        QCOMPARE(nodes[0].children[0].id, QStringLiteral("A/X"));
        QCOMPARE(nodes[0].children[1].id, QStringLiteral("A/X"));
        QCOMPARE(nodes[0].children[0], nodes[0].children[1]);
        QCOMPARE(qHash(nodes[0].children[0]), qHash(nodes[0].children[1]));
    }

    void blockToTree()
    {
        const auto blocks =
            HelpPaths::extractPathBlocks(QStringLiteral("```paths\nSorted\n  Family\n    2024\n  Work\n```"));
        QCOMPARE(blocks.size(), 1);
        const auto tree = HelpPaths::buildFolderTree(blocks[0].lines);
        QCOMPARE(shape(tree), QStringLiteral("Sorted(Sorted/Family(Sorted/Family/2024),Sorted/Work)"));
        QCOMPARE(tree[0].children[0].children[0].name, QStringLiteral("2024"));
    }
};

// The guiless main needs no display, and the moc file is included because the Q_OBJECT class is
// defined in a source file.
QTEST_GUILESS_MAIN(TestPathBlocks)
#include "test_pathblocks.moc"
