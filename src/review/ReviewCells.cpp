/*
 * Builds, for one table cell at a time, a description of what to paint, without touching any
 * widget. reviewCellLook picks the rule by column and hands most columns to small builders that
 * fix the shared style of plain, placeholder, copyable and numeric text. Folder, name and tags
 * prefer the pending edit in the inputs over the operation's own value. No state is kept between
 * calls, so equal arguments give equal looks, and the localized texts must already be in the
 * inputs.
 */
#include "review/ReviewCells.h"

#include "foundation/Localization.h"
#include "review/ReviewSearch.h"

#include <QSet>

#include <cmath>

namespace {

using Column = ColumnVisibility::Column;

ReviewCellLook plain(const QString &text)
{
    ReviewCellLook look;
    look.text = text;
    return look;
}

ReviewCellLook placeholder(const QString &text, const QString &tooltip = QString())
{
    ReviewCellLook look;
    look.text = text;
    look.tooltip = tooltip;
    look.italic = true;
    look.color = ThemeColor::secondaryText;
    return look;
}

ReviewCellLook copyable(const QString &text, const QString &tooltip = QString())
{
    ReviewCellLook look;
    look.kind = ReviewCellKind::copyableText;
    look.text = text;
    look.copyText = text;
    look.tooltip = tooltip;
    return look;
}

// The value goes through "%.1f" after widening to double, so a frame rate of 23.976 reads "24.0".
// The equal-width digits are set for a missing value too.
template<typename Number>
ReviewCellLook decimal(const std::optional<Number> &value)
{
    ReviewCellLook look =
        plain(value ? QString::asprintf("%.1f", double(*value)) : QString::fromLatin1(kNotAvailableText));
    look.monospacedDigits = true;
    return look;
}

ReviewCellLook integer(const std::optional<qint64> &value)
{
    ReviewCellLook look = plain(value ? QString::number(*value) : QString::fromLatin1(kNotAvailableText));
    look.monospacedDigits = true;
    return look;
}

// Only an absent value becomes "N/A"; a string that is present but empty is shown empty.
ReviewCellLook stored(const std::optional<QString> &value)
{
    return plain(value.value_or(QString::fromLatin1(kNotAvailableText)));
}

// Whole seconds of a voice note's time, 0 for a value that cannot be one.
qint64 wholeSeconds(double seconds)
{
    // NaN compares false with everything, so the range test alone would let it through to the
    // integer conversion, which is undefined for it.
    if (!std::isfinite(seconds) || seconds <= 0)
        return 0;
    // Beyond any clip's length; keeps the conversion defined.
    return qint64(std::trunc(std::min(seconds, 1e12)));
}

} // namespace

ReviewCellLook confidenceLook(float folderConfidence)
{
    // In single precision, as the value is stored: 0.9 is then exactly 90.
    const float percentF = folderConfidence * 100.0f;
    // Text, tooltip and colour all start from this unrounded value. 0.699 is shown as "70%" but is
    // still red, and the tooltip's "69.9%" explains why.
    const double percent = double(percentF);
    // Must come before the colour choice: NaN would fail both "less than" tests and be painted
    // like a high confidence.
    if (!std::isfinite(percent))
        return plain(QString::fromLatin1(kNotAvailableText));
    ReviewCellLook look;
    look.text = QString::asprintf("%.0f%%", percent);
    look.tooltip = QString::asprintf("Confidence: %.1f%%", percent);
    look.color = percent < 70 ? ThemeColor::red : percent < 90 ? ThemeColor::orange : ThemeColor::primaryText;
    look.weight = percent < 90 ? CellFontWeight::semibold : CellFontWeight::regular;
    look.monospacedDigits = true;
    return look;
}

QString agentFolderText(const QString &localizedAskAgent)
{
    return fillPlaceholders(localizedAskAgent);
}

QString folderDisplayText(const QStringList &relativePath, bool showAskZuliOption, const QString &agentText)
{
    if (!relativePath.isEmpty())
        return relativePath.join(QStringLiteral(" / "));
    return showAskZuliOption ? agentText : QString::fromLatin1(kSelectFolderText);
}

// Selected [b, x, a, b] with available [a, b, c] gives [a, b, x]: the first pass walks the
// configured list and the second appends what it does not know. Tags are compared as exact text,
// so a difference in case makes two tags.
QStringList canonicalTagOrder(const QStringList &selected, const QStringList &available)
{
    QStringList ordered;
    QSet<QString> seen;
    // Both lists may hold duplicates, so each pass goes through this filter; the set answers
    // "already taken" while the list keeps the order.
    const auto take = [&ordered, &seen](const QString &tag) {
        if (!seen.contains(tag)) {
            seen.insert(tag);
            ordered.append(tag);
        }
    };
    for (const QString &tag : available)
        if (selected.contains(tag))
            take(tag);
    for (const QString &tag : selected)
        if (!available.contains(tag))
            take(tag);
    return ordered;
}

QString tagPickerTitle(const QStringList &selected, const QStringList &available, const QString &noTagsText)
{
    // Emptiness is judged on the ordered result, which is empty exactly when nothing is selected;
    // configured tags that are not selected add nothing.
    const QStringList ordered = canonicalTagOrder(selected, available);
    return ordered.isEmpty() ? noTagsText : ordered.join(QStringLiteral(", "));
}

QString voicenoteLabelText(const VoicenoteData &note)
{
    // A start of 125.7 s is cut to 125 and gives "[2:05] ". Minutes are a plain division by 60, so
    // 3725 s gives "[62:05] ", unlike voicenoteFormatTime.
    const qint64 s = wholeSeconds(note.startSeconds);
    return QString::asprintf("[%lld:%02lld] ", s / 60, s % 60) + note.transcription;
}

QString voicenoteFormatTime(double seconds)
{
    const qint64 s = wholeSeconds(seconds);
    // The hour test uses the cut seconds, so 3599.9 still reads "59:59", while 3725 reads
    // "1:02:05".
    if (s < 3600)
        return QString::asprintf("%lld:%02lld", (s % 3600) / 60, s % 60);
    return QString::asprintf("%lld:%02lld:%02lld", s / 3600, (s % 3600) / 60, s % 60);
}

QString voicenoteTooltip(const VoicenoteData &note)
{
    return QStringLiteral("Click to play audio segment (") + voicenoteFormatTime(note.durationSeconds)
        + QLatin1Char(')');
}

// The switch has no default, so a compiler that checks enum switches can point out a column added
// without a rule. Returning from each case keeps the looks apart; a value that matches no case
// ends in the empty plain text at the bottom.
ReviewCellLook reviewCellLook(Column column, const CategorizationOperation &op, const ReviewCellInputs &in)
{
    switch (column) {
    case Column::creationDate: {
        const QString date = mediumDateTimeText(op.createDate, in.locale);
        return copyable(date, date);
    }
    case Column::sourcePath: {
        ReviewCellLook look;
        look.kind = ReviewCellKind::clickablePath;
        // Text, copied text and tooltip are one string, so what is copied is the folder path on
        // display, not the path of the file itself.
        look.text = sourceFolderPath(op.sourceURL);
        look.copyText = look.text;
        look.tooltip = look.text;
        return look;
    }
    case Column::preview: {
        // The text stays empty; the kind alone tells the table that a poster belongs here.
        ReviewCellLook look;
        look.kind = ReviewCellKind::preview;
        return look;
    }
    case Column::voicenote: {
        if (op.voicenotes.isEmpty())
            return placeholder(in.noVoicenoteText);
        ReviewCellLook look;
        look.kind = ReviewCellKind::voicenotes;
        // Lines follow the order of op.voicenotes, and joining them leaves no trailing break that
        // would look like one more note.
        QStringList lines;
        for (const VoicenoteData &note : op.voicenotes)
            lines.append(voicenoteLabelText(note));
        look.text = lines.join(QLatin1Char('\n'));
        return look;
    }
    case Column::transcription:
        if (op.transcription.isEmpty())
            return placeholder(in.noTranscriptionText, in.noTranscriptionText);
        return copyable(op.transcription, op.transcription);
    case Column::duration: {
        const QString text = formatDuration(op.duration);
        // The optional is tested before it is read. A missing or non-finite duration keeps the
        // text from formatDuration but takes the placeholder style, without equal-width digits.
        if (!op.duration || !std::isfinite(*op.duration))
            return placeholder(text, text);
        ReviewCellLook look = plain(text);
        look.tooltip = text;
        look.monospacedDigits = true;
        return look;
    }
    case Column::frameRate:
        return decimal(op.frameRate);
    case Column::bitRate:
        return decimal(op.bitRate);
    case Column::fileSize:
        return decimal(op.fileSizeMB);
    case Column::width:
        return integer(op.width);
    case Column::height:
        return integer(op.height);
    case Column::aspectRatio:
        return stored(op.aspectRatio);
    case Column::resolution:
        return stored(op.resolution);
    case Column::videoCodec:
        return stored(op.videoCodec);
    case Column::audioCodec:
        return stored(op.audioCodec);
    case Column::fileFormat:
        return stored(op.fileFormat);
    case Column::camera:
        return stored(op.camera);
    case Column::author:
        return stored(op.author);
    case Column::audioSampleRate:
        return stored(op.audioSampleRate);
    case Column::audioChannels:
        return stored(op.audioChannels);
    case Column::colorSpace:
        return stored(op.colorSpace);
    case Column::hdrFormat:
        return stored(op.hdrFormat);
    case Column::software:
        return stored(op.software);
    case Column::gpsLocation:
        return copyable(op.gpsLocation.value_or(QString::fromLatin1(kNotAvailableText)));
    case Column::targetFolder: {
        // An edit that holds an empty path still counts as an edit: value_or falls back to the
        // operation's path only when there is no edit, so clearing the folder shows the agent or
        // "(Select folder)" text.
        ReviewCellLook look;
        look.kind = ReviewCellKind::targetFolder;
        // No tooltip: the picker's button shows the whole path.
        look.text =
            folderDisplayText(in.relativePathEdit.value_or(op.relativePath), in.showAskZuliOption, in.agentText);
        return look;
    }
    case Column::targetName: {
        ReviewCellLook look;
        look.kind = ReviewCellKind::targetName;
        // The edit replaces only the base name; the extension comes from the operation. An edit
        // "trip" with extension "mp4" shows "trip.mp4".
        look.text = in.fileNameEdit.value_or(op.fileName) + QLatin1Char('.') + op.ext;
        look.tooltip = look.text;
        return look;
    }
    case Column::tags: {
        // An edit replaces the whole list rather than adding to it, so an empty edit means no tags
        // and leads to the noTagsText title.
        const QStringList current = in.tagEdit.value_or(op.tags);
        ReviewCellLook look;
        look.kind = ReviewCellKind::tags;
        look.text = tagPickerTitle(current, in.availableTags, in.noTagsText);
        // The tags as they stand, in their own order; none without tags.
        look.tooltip = current.join(QStringLiteral(", "));
        return look;
    }
    case Column::confidence:
        return confidenceLook(op.folderConfidence);
    case Column::sourceFile: {
        ReviewCellLook look;
        look.kind = ReviewCellKind::sourceFileLink;
        look.text = op.sourceURL.fileName();
        look.tooltip = look.text;
        look.color = ThemeColor::link;
        look.underlined = true;
        return look;
    }
    }
    return plain(QString());
}
