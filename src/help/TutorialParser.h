#pragma once

// The tutorial's own format inside its Markdown: placeholders for animations
// and clips, spoken-command blocks, arrow connections, inline paths and
// folder-tree blocks, recognised anywhere in the text. parseSections cuts a
// text into the sections the help draws, in text order; everything that is
// none of these stays Markdown, as written.

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

struct TutorialSection
{
    enum class Kind {
        gif,                    // name: the animation's resource name
        video,                  // name: the clip's resource name
        path,                   // path: a path expression for a path control
        arrowConnection,        // line1, line2 (trimmed)
        videoWithCommandResult, // videoName, command, path
        pathsCodeBlock,         // lines of a folder tree
        markdown,               // content
    };

    QUuid id;
    Kind kind = Kind::markdown;
    QString name;
    QString path;
    QString line1;
    QString line2;
    QString videoName;
    QString command;
    QStringList lines;
    QString content;

    // The same section, whatever its id.
    bool sameAs(const TutorialSection &other) const;
};

struct TutorialPlaceholder
{
    QString placeholder;
    TutorialSection::Kind kind; // gif or video
    QString name;
};

// The eight placeholders, in the order they are searched.
const QList<TutorialPlaceholder> &tutorialPlaceholders();

// The sections of `markdown`, each with a new id. At equal starts the earlier
// pass wins: folder tree, spoken command, placeholders in table order, arrow,
// inline path.
QList<TutorialSection> parseSections(const QString &markdown);

// The path of an inline path item (`path Movies/Trips` gives Movies/Trips):
// the backticks and the word path removed, then blanks and tabs trimmed.
QString inlinePathOf(const QString &item);
