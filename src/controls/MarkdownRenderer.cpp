/*
 * Parses Markdown with cmark-gfm, renders it to HTML, then patches by pattern what QTextBrowser
 * would not show. toHtml holds the parser, the tree and the rendered text in owners that free them
 * on return. escapeMarkdown works at the other end, on plain values before they are put into a
 * Markdown text.
 */
#include "controls/MarkdownRenderer.h"

#include <QRegularExpression>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <cstdlib>
#include <memory>
#include <mutex>

namespace {

struct ParserFree
{
    void operator()(cmark_parser *parser) const { cmark_parser_free(parser); }
};
struct NodeFree
{
    void operator()(cmark_node *node) const { cmark_node_free(node); }
};
// The rendered text comes from the C allocator, so it must go back through free, not delete.
struct CharsFree
{
    void operator()(char *text) const { std::free(text); }
};

// Safe mode is cmark's default: without CMARK_OPT_UNSAFE raw HTML becomes a
// comment and dangerous link schemes an empty target.
constexpr int kOptions = CMARK_OPT_DEFAULT;

QString adaptForTextBrowser(QString html)
{
    // A task list shows its boxes instead of bullets.
    static const QRegularExpression taskList(QStringLiteral("<ul>(\\s*<li>\\s*(?:<p>)?<input type=\"checkbox\")"));
    // Must run before the boxes are replaced, since it knows a task list by its first item's
    // checkbox. \1 puts the matched item start back, so only the <ul> tag changes.
    html.replace(taskList, QStringLiteral("<ul style=\"list-style-type: none\">\\1"));
    static const QRegularExpression checked(QStringLiteral("<input type=\"checkbox\" checked=\"\" disabled=\"\" />"));
    static const QRegularExpression unchecked(QStringLiteral("<input type=\"checkbox\" disabled=\"\" />"));
    html.replace(checked, QStringLiteral("\u2611"));
    html.replace(unchecked, QStringLiteral("\u2610"));
    html.replace(QLatin1String("<del>"), QLatin1String("<s>"));
    html.replace(QLatin1String("</del>"), QLatin1String("</s>"));
    return html;
}

} // namespace

QString MarkdownRenderer::toHtml(const QString &markdown)
{
    static std::once_flag registered;
    // The lookups below find an extension only once it is registered; call_once makes concurrent
    // first callers wait for that.
    std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });

    std::unique_ptr<cmark_parser, ParserFree> parser(cmark_parser_new(kOptions));
    for (const char *name : {"table", "tasklist", "strikethrough", "autolink"}) {
        if (cmark_syntax_extension *extension = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser.get(), extension);
    }
    const QByteArray source = markdown.toUtf8();
    cmark_parser_feed(parser.get(), source.constData(), size_t(source.size()));
    std::unique_ptr<cmark_node, NodeFree> document(cmark_parser_finish(parser.get()));
    // The extension list belongs to the parser, which therefore has to live until rendering is
    // done.
    std::unique_ptr<char, CharsFree> html(
        cmark_render_html(document.get(), kOptions, cmark_parser_get_syntax_extensions(parser.get())));
    return adaptForTextBrowser(QString::fromUtf8(html.get()));
}

QString escapeMarkdown(const QString &text)
{
    QString out;
    // Room for the worst case, where each character gains a backslash; "a_b" becomes "a\_b".
    out.reserve(text.size() * 2);
    for (QChar c : text) {
        const char16_t u = c.unicode();
        const bool punctuation = (u >= 0x21 && u <= 0x2f) || (u >= 0x3a && u <= 0x40) || (u >= 0x5b && u <= 0x60)
            || (u >= 0x7b && u <= 0x7e);
        if (punctuation)
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}
