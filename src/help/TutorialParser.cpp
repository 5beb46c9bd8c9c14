/*
 * Cuts the tutorial text into sections by repeated search. In each round every kind of pattern
 * offers a candidate from the remaining text, the earliest one wins, the text before it becomes
 * Markdown, and the search goes on behind it. Candidates are not kept between rounds, since their
 * positions count from the start of the shortened text.
 */
#include "help/TutorialParser.h"

#include "categorization/PathBlocks.h"
#include "help/TutorialTrace.h"

#include <QRegularExpression>

#include <optional>

namespace {

using Kind = TutorialSection::Kind;

// The best candidate of one round: where it lies and the section it makes.
struct Match
{
    // Counted from the start of the remaining text of this round, not of the whole document.
    qsizetype start = 0;
    qsizetype length = 0;
    TutorialSection section;
};

const QRegularExpression &commandBlockPattern()
{
    // Captures the clip placeholder with its braces, the command between backticks, and the path
    // after the word path. The parts must be separated by exactly one empty line, or the block is
    // not recognised as a whole and its pieces are matched singly.
    static const QRegularExpression pattern(
        QStringLiteral("(\\{clip-of-[^}]+-mp4\\})\\n\\n`([^`]+)`\\n\\n=>\\n\\n`path\\s+([^`]+)`"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

const QRegularExpression &arrowPattern()
{
    // Each side is one non-empty line, and the match begins at the start of the upper one, so text
    // in front on that line belongs to the connection.
    static const QRegularExpression pattern(QStringLiteral("([^\\n]+)\\n\\n=>\\n\\n([^\\n]+)"));
    return pattern;
}

// Only a candidate that starts strictly earlier replaces the best one.
void consider(std::optional<Match> &best, Match candidate)
{
    // The strict comparison makes the order of the passes in parseSections the tie-break; with
    // "less or equal" the last pass would win instead.
    if (!best || candidate.start < best->start)
        best = std::move(candidate);
}

TutorialSection makeSection(Kind kind)
{
    TutorialSection section;
    section.kind = kind;
    return section;
}

// Spaces, tabs and line breaks at both ends.
QString trimmedLine(const QString &line)
{
    return line.trimmed();
}

QString trimBlanksAndTabs(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && (text[begin] == u' ' || text[begin] == u'\t'))
        ++begin;
    while (end > begin && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.mid(begin, end - begin);
}

// Used for the trace output only.
QString kindName(Kind kind)
{
    switch (kind) {
    case Kind::gif:
        return QStringLiteral("gif");
    case Kind::video:
        return QStringLiteral("video");
    case Kind::path:
        return QStringLiteral("path");
    case Kind::arrowConnection:
        return QStringLiteral("arrowConnection");
    case Kind::videoWithCommandResult:
        return QStringLiteral("videoWithCommandResult");
    case Kind::pathsCodeBlock:
        return QStringLiteral("pathsCodeBlock");
    case Kind::markdown:
        return QStringLiteral("markdown");
    }
    return QString();
}

} // namespace

bool TutorialSection::sameAs(const TutorialSection &other) const
{
    // Every field but the id takes part, so a new field must be added here too. Parsing the same
    // text twice gives equal sections under different ids.
    return kind == other.kind && name == other.name && path == other.path && line1 == other.line1
        && line2 == other.line2 && videoName == other.videoName && command == other.command && lines == other.lines
        && content == other.content;
}

const QList<TutorialPlaceholder> &tutorialPlaceholders()
{
    static const QList<TutorialPlaceholder> table{
        {QStringLiteral("{clapboard-gif}"), Kind::gif, QStringLiteral("lady-with-clapperboard")},
        {QStringLiteral("{drag-and-drop-gif}"), Kind::gif, QStringLiteral("lady-with-clapperboard")},
        {QStringLiteral("{open-organized-folders-gif}"), Kind::gif, QStringLiteral("lady-with-clapperboard")},
        {QStringLiteral("{clip-of-venue-mp4}"), Kind::video, QStringLiteral("clip-of-venue")},
        {QStringLiteral("{clip-of-drink-mp4}"), Kind::video, QStringLiteral("clip-of-drink")},
        {QStringLiteral("{clip-of-dancing-mp4}"), Kind::video, QStringLiteral("clip-of-dancing")},
        {QStringLiteral("{clip-of-city-mp4}"), Kind::video, QStringLiteral("clip-of-city")},
        {QStringLiteral("{clip-of-drag-and-drop-to-quillmoor-mp4}"), Kind::video,
         QStringLiteral("clip-of-drag-and-drop-to-quillmoor")},
    };
    return table;
}

QString inlinePathOf(const QString &item)
{
    // The order matters: the word path is at the front only once the backticks are gone, and its
    // removal leaves the blank that the final trim takes. "`path Movies/Trips`" becomes "path
    // Movies/Trips", then " Movies/Trips", then "Movies/Trips".
    QString path = item;
    while (path.startsWith(u'`'))
        path.remove(0, 1);
    while (path.endsWith(u'`'))
        path.chop(1);
    if (path.startsWith(QLatin1String("path")))
        path.remove(0, 4);
    return trimBlanksAndTabs(path);
}

QList<TutorialSection> parseSections(const QString &markdown)
{
    QList<TutorialSection> result;
    QString remaining = markdown;
    // An empty text gives an empty list, and a match that reaches the end of the text leaves no
    // empty Markdown section after it.
    while (!remaining.isEmpty()) {
        std::optional<Match> best;

        // Folder trees.
        const QList<HelpPaths::PathBlock> blocks = HelpPaths::extractPathBlocks(remaining);
        if (!blocks.isEmpty()) {
            TutorialSection section = makeSection(Kind::pathsCodeBlock);
            // One block is enough per round, as the text behind the winner is searched again.
            section.lines = blocks.first().lines;
            consider(best, Match{blocks.first().start, blocks.first().length, section});
        }

        // Spoken-command blocks.
        if (const QRegularExpressionMatch m = commandBlockPattern().match(remaining); m.hasMatch()) {
            TutorialSection section = makeSection(Kind::videoWithCommandResult);
            // Strips the braces and the ending: "{clip-of-city-mp4}" becomes "clip-of-city".
            section.videoName = m.captured(1).remove(u'{').remove(QStringLiteral("-mp4}"));
            section.command = m.captured(2);
            section.path = m.captured(3);
            // Must come before the placeholders: a block opening with "{clip-of-city-mp4}" also
            // matches that placeholder at the same start, and would otherwise be cut down to a
            // plain video. The arrow inside the block starts later and so loses anyway.
            consider(best, Match{m.capturedStart(), m.capturedLength(), section});
        }

        // Placeholders, in table order.
        for (const TutorialPlaceholder &placeholder : tutorialPlaceholders()) {
            // Finds the first occurrence only; repeats get their turn in later rounds.
            const qsizetype at = remaining.indexOf(placeholder.placeholder);
            if (at < 0)
                continue;
            TutorialSection section = makeSection(placeholder.kind);
            section.name = placeholder.name;
            consider(best, Match{at, placeholder.placeholder.size(), section});
        }

        // Arrow connections.
        if (const QRegularExpressionMatch m = arrowPattern().match(remaining); m.hasMatch()) {
            TutorialSection section = makeSection(Kind::arrowConnection);
            section.line1 = trimmedLine(m.captured(1));
            section.line2 = trimmedLine(m.captured(2));
            consider(best, Match{m.capturedStart(), m.capturedLength(), section});
        }

        // Inline paths.
        if (const QRegularExpressionMatch m = HelpPaths::inlinePathRegex().match(remaining); m.hasMatch()) {
            TutorialSection section = makeSection(Kind::path);
            // The whole match is passed on, since inlinePathOf takes off the backticks and the
            // word itself.
            section.path = inlinePathOf(m.captured(0));
            consider(best, Match{m.capturedStart(), m.capturedLength(), section});
        }

        // Nothing special is left, so the rest becomes one Markdown section and the loop ends.
        if (!best) {
            TutorialSection rest = makeSection(Kind::markdown);
            rest.content = remaining;
            rest.id = QUuid::createUuid();
            result.append(rest);
            break;
        }
        // A match at the very start has no text before it, and no empty section is added. "Hi
        // {clip-of-city-mp4} there" matches at 3 with length 18, giving "Hi ", the video, and "
        // there" from position 21 in the next round.
        if (best->start > 0) {
            TutorialSection before = makeSection(Kind::markdown);
            before.content = remaining.left(best->start);
            before.id = QUuid::createUuid();
            result.append(before);
        }
        best->section.id = QUuid::createUuid();
        qCDebug(lcTutorialTrace).noquote() << "DEBUG: matched" << kindName(best->section.kind) << "at" << best->start;
        result.append(best->section);
        // This is what moves the loop forward, so a candidate must never have both start and
        // length 0.
        remaining = remaining.mid(best->start + best->length);
    }
    for (const TutorialSection &section : std::as_const(result))
        qCDebug(lcTutorialTrace).noquote() << "DEBUG: section" << kindName(section.kind) << section.id.toString();
    return result;
}
