#pragma once

// Markdown (GitHub's dialect: tables, task lists, strikethrough, bare links)
// turned into the HTML subset QTextBrowser shows. Raw HTML in the source is
// dropped and "javascript:"-like link targets are emptied, so a text can
// never smuggle markup or script into a view.

#include <QString>

namespace MarkdownRenderer {

// Task items become "☐"/"☑" (QTextBrowser shows no checkboxes) and struck
// text uses <s> (it does not style <del>).
QString toHtml(const QString &markdown);

} // namespace MarkdownRenderer

// `text` with every ASCII punctuation character backslash-escaped, so a value
// inserted into a Markdown text (a folder name, an error description) shows as
// written and cannot form a link, emphasis or a list.
QString escapeMarkdown(const QString &text);
