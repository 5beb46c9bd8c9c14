#pragma once

// Folder structures written in the help texts: fenced "paths" blocks (one
// folder per line, nesting by indentation) and inline path code spans.

#include "foundation/FlowRecords.h"

#include <QList>
#include <QString>
#include <QStringList>

class QRegularExpression;

namespace HelpPaths {

// Folder trees are the shared folder-tree record; `id` is the path from the
// top of its block, names joined by "/".
using FolderNode = ::FolderNode;

// One fenced paths block: where the whole block (fences included) lies in the
// document, in UTF-16 code units, and its content lines.
struct PathBlock
{
    qsizetype start = 0;
    qsizetype length = 0;
    QStringList lines;
};

// Every paths block of `document`, in document order.
QList<PathBlock> extractPathBlocks(const QString &document);

// The pattern of an inline path (a code span that begins with the word
// path); a match is the whole span, backticks included. Compiled once.
const QRegularExpression &inlinePathRegex();

// Two spaces or half a tab per level, counted from the start of the line.
int indentationLevel(const QString &line);

// The top-level folders of a block's lines, in line order.
QList<FolderNode> buildFolderTree(const QStringList &lines);

} // namespace HelpPaths
