#pragma once

// What each cell of the review table shows: its text, tooltip and look, as
// pure functions of the operation and the few sheet values a cell reads, so
// the rules are tested without a screen and the table only paints them.

#include "categorization/CategorizationOperation.h"
#include "controls/ThemeColor.h"
#include "review/ColumnVisibility.h"

#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>

// How a cell behaves under the pointer; the text kinds only show text.
enum class ReviewCellKind {
    plainText,
    copyableText,   // a click copies `copyText`
    clickablePath,  // a click reveals the source file and copies `copyText`
    sourceFileLink, // a click opens the source file
    preview,        // the clip's poster
    voicenotes,     // one line per voice note
    targetFolder,   // the folder picker
    targetName,     // the name editor
    tags,           // the tag picker
};

enum class CellFontWeight { regular, semibold };

struct ReviewCellLook
{
    ReviewCellKind kind = ReviewCellKind::plainText;
    QString text;
    // Empty: no tooltip.
    QString tooltip;
    // What a click copies (copyable text and path cells).
    QString copyText;
    bool italic = false;
    ThemeColor color = ThemeColor::primaryText;
    CellFontWeight weight = CellFontWeight::regular;
    // Figures in columns: digits of equal width.
    bool monospacedDigits = false;
    bool underlined = false;

    bool operator==(const ReviewCellLook &) const = default;
};

// The sheet's values that a row's cells read besides the operation.
struct ReviewCellInputs
{
    std::optional<QString> fileNameEdit;
    std::optional<QStringList> relativePathEdit;
    std::optional<QStringList> tagEdit;
    // The configured tags (Settings.tags), for the tag button's order.
    QStringList availableTags;
    // The sheet shows the preview: an empty folder reads as the agent's choice.
    bool showAskZuliOption = false;
    // Localized texts, looked up once per table rather than per cell.
    QString noTranscriptionText;
    QString noVoicenoteText;
    QString agentText;
    QString noTagsText = QStringLiteral("(No tags)");
    QLocale locale;
};

// The texts the table shows for a missing value.
inline constexpr char kNotAvailableText[] = "N/A";
inline constexpr char kSelectFolderText[] = "(Select folder)";

ReviewCellLook reviewCellLook(ColumnVisibility::Column column, const CategorizationOperation &operation,
                              const ReviewCellInputs &inputs);

// The confidence cell: percent = confidence × 100, red below 70, orange below
// 90, semibold below 90 (decided on the unrounded percent).
ReviewCellLook confidenceLook(float folderConfidence);

// The closed folder control's text: the path joined with " / "; an empty path
// is the agent's choice in the preview, else "(Select folder)".
QString folderDisplayText(const QStringList &relativePath, bool showAskZuliOption, const QString &agentText);
// The agent text: "folder_picker.ask_agent" with every "{agent-name}" filled in.
QString agentFolderText(const QString &localizedAskAgent);

// The tags in their canonical order: configured tags first in configured
// order, then the others in their own order, each text once.
QStringList canonicalTagOrder(const QStringList &selected, const QStringList &available);
// The tag button's title: the canonical order joined with ", ", or "(No tags)".
QString tagPickerTitle(const QStringList &selected, const QStringList &available, const QString &noTagsText);

// A voice note's line: "[m:ss] text" with the start cut to whole seconds and
// the minutes not wrapped at the hour ([62:05]). A start that is negative or
// not finite counts as 0 s.
QString voicenoteLabelText(const VoicenoteData &note);
// "m:ss" below an hour, "h:mm:ss" from an hour on; negative or not finite: 0.
QString voicenoteFormatTime(double seconds);
// "Click to play audio segment (m:ss)" of the note's duration.
QString voicenoteTooltip(const VoicenoteData &note);

// "Copied to clipboard": the toast of every copy in the table.
inline constexpr char kCopiedToastText[] = "Copied to clipboard";
