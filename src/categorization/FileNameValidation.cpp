/*
 * Cleans a typed file name and then checks it, returning either the name to use or the reason for
 * refusal. Cleaning comes first, so the checks and the returned name concern the cleaned text and
 * not what was typed. The error object builds its message from its kind and, for invalidName, the
 * refused name.
 */
#include "categorization/FileNameValidation.h"

#include <QList>
#include <QTextBoundaryFinder>

#include <array>

namespace {

constexpr char16_t kForbidden[] = u":<>\"/\\|?*";

const std::array<const char *, 22> kReservedNames = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4",
                                                     "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3",
                                                     "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};

// Removes every user-perceived character that begins with a C0 control.
QString withoutControlCharacters(const QString &text)
{
    QString out;
    out.reserve(text.size());
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        // Only the first code unit of each cluster is tested. A carriage return and line feed form
        // one cluster, so both go together.
        if (text.at(start).unicode() >= 0x20)
            out += QStringView(text).mid(start, end - start);
        start = end;
    }
    return out;
}

// Tabs and the space separators (not line breaks).
bool isHorizontalSpace(char32_t c)
{
    return c == U'\t' || QChar::category(c) == QChar::Separator_Space;
}

QString trimmedHorizontally(const QString &text)
{
    // Code points are needed because the category of a character stored as a surrogate pair cannot
    // be told from one half.
    const QList<uint> ucs = text.toUcs4();
    qsizetype begin = 0;
    qsizetype end = ucs.size();
    while (begin < end && isHorizontalSpace(ucs[begin]))
        ++begin;
    while (end > begin && isHorizontalSpace(ucs[end - 1]))
        --end;
    if (begin == 0 && end == ucs.size())
        return text;
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(ucs.constData()) + begin, end - begin);
}

} // namespace

QString FileNameValidationError::message() const
{
    switch (m_kind) {
    case Kind::empty:
        return QStringLiteral("You must specify a file name.");
    case Kind::invalidName:
        return QLatin1Char('\'') + m_name + QStringLiteral("' is not a valid name.");
    case Kind::invalidCharacters:
        return QStringLiteral("The following characters are not allowed in a file name: ")
            + QString::fromUtf16(kForbidden);
    case Kind::tooLong:
        return QStringLiteral("The file name is too long.");
    }
    return QString();
}

std::variant<QString, FileNameValidationError> validateFileName(const QString &proposedName)
{
    // Controls go first so that blanks behind them are trimmed too: a line feed, a space and "a"
    // become "a".
    const QString cleaned = trimmedHorizontally(withoutControlCharacters(proposedName));
    if (cleaned.isEmpty())
        return FileNameValidationError::empty();
    if (cleaned == QLatin1String(".") || cleaned == QLatin1String(".."))
        return FileNameValidationError::invalidName(cleaned);
    // The view ends at the terminating NUL, so that is not searched for as a forbidden character.
    for (const char16_t c : std::u16string_view(kForbidden)) {
        if (cleaned.contains(QChar(c)))
            return FileNameValidationError::invalidCharacters();
    }
    // The whole name is compared without regard to case: "con" is refused, "con.txt" is not.
    const QString upper = cleaned.toUpper();
    for (const char *reserved : kReservedNames) {
        if (upper == QLatin1String(reserved))
            return FileNameValidationError::invalidName(cleaned);
    }
    // Measured after composing, since that is the form returned: 100 times "é" is 200 bytes and
    // passes, 101 times is too long. The decomposed form would take 3 bytes per letter instead of
    // 2.
    const QString composed = cleaned.normalized(QString::NormalizationForm_C);
    if (composed.toUtf8().size() > kMaxFileNameBytes)
        return FileNameValidationError::tooLong();
    return composed;
}
