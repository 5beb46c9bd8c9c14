/*
 * Builds the text by which a review row is searched and tests it against the typed words.
 * reviewRowText joins the pieces of the shown columns, taking dates, durations and folders from
 * the formatting helpers here; searchWords prepares the query; rowMatchesWords brings the two
 * together through containsAllWords. Case is ignored only because both sides are lower-cased, the
 * words in searchWords and the row text in rowMatchesWords. Nothing is kept between calls.
 */
#include "review/ReviewSearch.h"

#include "foundation/LogActor.h"

#include <QFileInfo>

#include <cmath>

QString formatDuration(std::optional<double> seconds)
{
    // A duration that is not a number (or not finite) reads as none too.
    if (!seconds || !std::isfinite(*seconds))
        return QStringLiteral("none");
    // The cut comes before the choice of form, so 3599.9 is 3599 and reads 59:59, not 1:00:00.
    const qint64 total = qint64(std::trunc(*seconds));
    if (total < 3600)
        return QString::asprintf("%lld:%02lld", total / 60, total % 60);
    return QString::asprintf("%lld:%02lld:%02lld", total / 3600, (total % 3600) / 60, total % 60);
}

namespace {

// The locale's long date pattern without its weekday and with the month
// abbreviated ("dddd, MMMM d, yyyy" gives "MMM d, yyyy"). Quoted literals
// are kept as they are.
QString mediumDatePattern(const QLocale &locale)
{
    const QString pattern = locale.dateFormat(QLocale::LongFormat);
    QString out;
    // Stays set from a weekday until the next letter or quoted literal, so a separator of several
    // characters such as ", " is dropped whole although each character is a run of its own.
    bool skipSeparator = false;
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern[i];
        if (c == u'\'') {
            const qsizetype end = pattern.indexOf(u'\'', i + 1);
            // An unclosed quote takes the rest of the pattern, so the loop still ends.
            const qsizetype stop = end < 0 ? pattern.size() : end + 1;
            out += pattern.mid(i, stop - i);
            i = stop;
            skipSeparator = false;
            continue;
        }
        qsizetype run = 1;
        while (i + run < pattern.size() && pattern[i + run] == c)
            ++run;
        // Three or more d's name the weekday; d and dd are the day of the month and must stay.
        if (c == u'd' && run >= 3) {
            // The weekday with the separator after it; a weekday at the end
            // takes the separator before it instead.
            skipSeparator = true;
            i += run;
            if (i >= pattern.size()) {
                // "d MMMM yyyy, dddd" has "d MMM yyyy, " in `out` here and is cut back to "d MMM
                // yyyy". A closing quote stops the cut, which keeps literals whole.
                while (!out.isEmpty() && !out.back().isLetter() && out.back() != u'\'')
                    out.chop(1);
            }
            continue;
        }
        if (skipSeparator && !c.isLetter()) {
            i += run;
            continue;
        }
        skipSeparator = false;
        // Only the full month name is shortened; M, MM and MMM pass through unchanged.
        if (c == u'M' && run >= 4)
            out += QStringLiteral("MMM");
        else
            out += pattern.mid(i, run);
        i += run;
    }
    return out.trimmed();
}

} // namespace

QString mediumDateTimeText(const QDateTime &date, const QLocale &locale)
{
    if (!date.isValid())
        return QString();
    // Converted before the date and time are taken apart, since the local day can differ from the
    // stored one near midnight.
    const QDateTime local = date.toLocalTime();
    return locale.toString(local.date(), mediumDatePattern(locale)) + QLatin1Char(' ')
        + locale.toString(local.time(), QLocale::ShortFormat);
}

QStringList searchWords(const QString &searchText)
{
    QStringList words;
    for (const QString &piece : searchText.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The split knows only the blank character, so tabs and line breaks at a piece's ends are
        // removed here. One inside a piece stays part of the word.
        const QString word = piece.trimmed();
        if (!word.isEmpty())
            words.append(word);
    }
    return words;
}

QString sourceFolderPath(const QUrl &url)
{
    if (url.isLocalFile())
        return QFileInfo(url.toLocalFile()).path();
    return url.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash).path();
}

namespace {

QString textOf(const std::optional<QString> &value)
{
    return value.value_or(QString());
}

} // namespace

QString reviewRowText(const CategorizationOperation &op, const ColumnVisibility &v,
                      const std::optional<QStringList> &tagEdit, const QLocale &locale)
{
    QString row;
    // A shown but empty piece still adds its blank. As a search word holds no blank, it cannot
    // match across two pieces.
    const auto add = [&row](bool shown, const QString &piece) {
        if (shown)
            row += piece + QLatin1Char(' ');
    };
    // A number's piece carries its unit; an absent number adds nothing at all.
    const auto addNumber = [&row](bool shown, const auto &value, const char *format) {
        // The formats end in a blank of their own, so no separator is added. The cast to double is
        // what %f needs, whatever number type the field has.
        if (shown && value)
            row += QString::asprintf(format, double(*value));
    };
    const auto addInteger = [&row](bool shown, const std::optional<qint64> &value) {
        // Only an absent value is left out; a present 0 is added as "0 ".
        if (shown && value)
            row += QString::number(*value) + QLatin1Char(' ');
    };

    add(v.showCreationDate, mediumDateTimeText(op.createDate, locale));
    add(v.showSourcePath, sourceFolderPath(op.sourceURL));
    if (v.showVoicenote) {
        QStringList notes;
        for (const VoicenoteData &note : op.voicenotes)
            notes.append(note.transcription);
        add(true, notes.join(QLatin1Char(' ')));
    }
    add(v.showTranscription, op.transcription);
    // A clip without a duration adds "none", so that word finds it while the column is shown.
    add(v.showDuration, formatDuration(op.duration));
    add(v.showTargetFolder, op.relativePath.join(QLatin1Char('/')));
    add(v.showTargetName, op.fileName + QLatin1Char('.') + op.ext);
    // An edit that holds an empty list still replaces the operation's tags, and the row then has
    // none to match.
    add(v.showTags, tagEdit.value_or(op.tags).join(QLatin1Char(' ')));
    // The confidence is a fraction: 0.87 reads "87%".
    add(v.showConfidence, QString::asprintf("%.0f%%", double(op.folderConfidence) * 100));
    add(v.showSourceFile, op.sourceURL.fileName());
    addNumber(v.showFrameRate, op.frameRate, "%.1f fps ");
    addNumber(v.showBitRate, op.bitRate, "%.1f Mbps ");
    add(v.showAspectRatio, textOf(op.aspectRatio));
    add(v.showResolution, textOf(op.resolution));
    addInteger(v.showWidth, op.width);
    addInteger(v.showHeight, op.height);
    add(v.showVideoCodec, textOf(op.videoCodec));
    add(v.showAudioCodec, textOf(op.audioCodec));
    add(v.showFileFormat, textOf(op.fileFormat));
    add(v.showCamera, textOf(op.camera));
    add(v.showAuthor, textOf(op.author));
    addNumber(v.showFileSize, op.fileSizeMB, "%.1f MB ");
    add(v.showAudioSampleRate, textOf(op.audioSampleRate));
    add(v.showAudioChannels, textOf(op.audioChannels));
    add(v.showColorSpace, textOf(op.colorSpace));
    add(v.showHDRFormat, textOf(op.hdrFormat));
    add(v.showGPSLocation, textOf(op.gpsLocation));
    add(v.showSoftware, textOf(op.software));
    return row;
}

bool rowMatchesWords(const QString &rowText, const QStringList &words)
{
    return containsAllWords(words, rowText.toLower());
}
