/*
 * Finds folder structures in help texts and turns indented lines into folder trees.
 * extractPathBlocks cuts out the fenced blocks with their positions and lines; buildFolderTree
 * takes such lines and nests them by the level indentationLevel gives. The tree is first built
 * from NodeBuilder objects, which can still grow, and then copied into FolderNode values.
 */
#include "categorization/PathBlocks.h"

#include <QHash>
#include <QRegularExpression>

#include <memory>
#include <utility>
#include <vector>

namespace HelpPaths {

namespace {

// The lazy capture ends at the first line break followed by a fence; a greedy one would run on to
// the last such fence in the document.
const QString kPathsBlockPattern = QStringLiteral("```paths\\s*\\n([\\s\\S]*?)\\n```");
const QString kInlinePathPattern = QStringLiteral("`path\\s+[^`]+`");

// Unicode-aware classes, so \s means what it means in the help texts' editor.
constexpr auto kPatternOptions = QRegularExpression::UseUnicodePropertiesOption;

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

// Splits at every line break; a CR LF pair is one break. Empty lines stay.
QStringList splitLines(const QString &text)
{
    QStringList lines;
    qsizetype begin = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isLineBreak(text[i]))
            continue;
        lines << text.mid(begin, i - begin);
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        begin = i + 1;
    }
    lines << text.mid(begin);
    return lines;
}

// Mutable node used while a tree is being built.
struct NodeBuilder
{
    QString name;
    QString id;
    // Held by pointer so that a node keeps its address when this vector grows: the stack in
    // buildFolderTree points at nodes.
    std::vector<std::unique_ptr<NodeBuilder>> children;

    // Returns the children, not the node itself, so the nameless root of a build does not appear
    // in the result.
    QList<FolderNode> makeFolderNode() const
    {
        QList<FolderNode> out;
        out.reserve(qsizetype(children.size()));
        for (const auto &child : children)
            out.append(FolderNode{child->id, child->name, child->makeFolderNode()});
        return out;
    }
};

QString trimBlanksAndTabs(const QString &line)
{
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && (line[begin] == u' ' || line[begin] == u'\t'))
        ++begin;
    while (end > begin && (line[end - 1] == u' ' || line[end - 1] == u'\t'))
        --end;
    return line.mid(begin, end - begin);
}

} // namespace

QList<PathBlock> extractPathBlocks(const QString &document)
{
    static const QRegularExpression pattern(kPathsBlockPattern, kPatternOptions);
    QList<PathBlock> blocks;
    if (!pattern.isValid())
        return blocks;
    auto it = pattern.globalMatch(document);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        if (match.capturedStart(0) < 0 || match.capturedStart(1) < 0)
            continue;
        // With CR LF line ends the capture keeps a last CR, which splitLines turns into a final
        // empty line; buildFolderTree skips blank lines.
        blocks.append(PathBlock{match.capturedStart(0), match.capturedLength(0), splitLines(match.captured(1))});
    }
    return blocks;
}

const QRegularExpression &inlinePathRegex()
{
    static const QRegularExpression regex(kInlinePathPattern, kPatternOptions);
    return regex;
}

int indentationLevel(const QString &line)
{
    int width = 0;
    for (const QChar c : line) {
        if (c == u' ')
            width += 1;
        else if (c == u'\t')
            width += 4;
        else
            break;
    }
    // Odd widths round down: three spaces give level 1, one tab gives level 2.
    return width / 2;
}

QList<FolderNode> buildFolderTree(const QStringList &lines)
{
    NodeBuilder root;
    // Holds the open ancestors, deepest last; the root at level -1 is never popped. The lines
    // "Work", "  Clients", "Home" give the ids Work, Work/Clients and Home, since Home at level 0
    // pops both others. A line indented several levels at once still becomes a direct child of the
    // line above it.
    std::vector<std::pair<int, NodeBuilder *>> stack{{-1, &root}};
    for (const QString &line : lines) {
        const QString name = trimBlanksAndTabs(line);
        if (name.isEmpty())
            continue;
        const int level = indentationLevel(line);
        while (stack.size() > 1 && stack.back().first >= level)
            stack.pop_back();
        NodeBuilder *parent = stack.back().second;
        auto node = std::make_unique<NodeBuilder>();
        node->name = name;
        node->id = parent->id.isEmpty() ? name : parent->id + u'/' + name;
        NodeBuilder *raw = node.get();
        parent->children.push_back(std::move(node));
        stack.emplace_back(level, raw);
    }
    return root.makeFolderNode();
}

} // namespace HelpPaths
