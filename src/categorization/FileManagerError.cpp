/*
 * Supplies the error text for work on the sorted folder, the checks on names and paths, and the
 * test for a name that is already taken. The name checks build on each other: isValidPathComponent
 * is the base, isValidNewName adds the rules for new names, and validateRelativePath applies those
 * to each component and throws at the first failure.
 */
#include "categorization/FileManagerError.h"

#include "foundation/FileIOActor.h"

#include <cerrno>

namespace {

// Counted in UTF-8 bytes, not characters: 127 times "é" is 254 bytes and fits, 128 times is 256
// and does not.
constexpr qsizetype kMaxNameBytes = 255;

} // namespace

QString FileManagerError::errorDescription() const
{
    const char *prefix = "";
    switch (m_kind) {
    case Kind::bookmarkResolutionFailed:
        prefix = "Bookmark resolution failed: ";
        break;
    case Kind::directoryCreationFailed:
        prefix = "Directory creation failed: ";
        break;
    case Kind::textFileCreationFailed:
        prefix = "Text file creation failed: ";
        break;
    case Kind::fileCopyFailed:
        prefix = "File copy failed: ";
        break;
    case Kind::invalidPath:
        prefix = "Invalid path: ";
        break;
    case Kind::fileAccessFailed:
        prefix = "File access failed: ";
        break;
    }
    return QString::fromLatin1(prefix) + m_payload;
}

bool isValidPathComponent(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        switch (c.unicode()) {
        case u'/':
        case u'\\':
        case u':':
        case u'"':
        case u'\'':
        case u'`':
        case u'\0':
            return false;
        default:
            break;
        }
    }
    return true;
}

// A name typed as "e" plus a combining accent is refused, not converted, because it differs from
// its composed form. Callers that want to accept it must normalize first.
bool isValidNewName(const QString &name)
{
    return isValidPathComponent(name) && !name.startsWith(QLatin1Char('.'))
        && name == name.normalized(QString::NormalizationForm_C) && name.toUtf8().size() <= kMaxNameBytes;
}

QString listNotation(const QStringList &items)
{
    QString out = QStringLiteral("[");
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += QStringLiteral(", ");
        out += QLatin1Char('"');
        // Walks code points, so a character outside the basic plane is appended whole and not as
        // two surrogate halves.
        for (const char32_t c : items[i].toUcs4()) {
            switch (c) {
            case U'"':
                out += QStringLiteral("\\\"");
                break;
            case U'\\':
                out += QStringLiteral("\\\\");
                break;
            case U'\n':
                out += QStringLiteral("\\n");
                break;
            case U'\r':
                out += QStringLiteral("\\r");
                break;
            case U'\t':
                out += QStringLiteral("\\t");
                break;
            case U'\0':
                out += QStringLiteral("\\0");
                break;
            default:
                if (c < 0x20 || c == 0x7f)
                    out += QStringLiteral("\\u{") + QString::number(uint(c), 16) + QLatin1Char('}');
                else
                    out += QString::fromUcs4(&c, 1);
            }
        }
        out += QLatin1Char('"');
    }
    out += QLatin1Char(']');
    return out;
}

void validateRelativePath(const QStringList &components)
{
    if (components.isEmpty())
        throw FileManagerError::invalidPath(QStringLiteral("Empty relative path array"));
    // The message names the rejected component and also shows the whole list, so the bad part can
    // be placed in its path.
    for (const QString &component : components) {
        if (!isValidNewName(component))
            throw FileManagerError::invalidPath(QStringLiteral("Invalid or unsafe path component: '") + component
                                                + QStringLiteral("' in path: ") + listNotation(components));
    }
}

bool isValidFileExtension(const QString &ext)
{
    // Extensions of several parts such as "tar.gz" are refused because of the inner dot.
    return !ext.isEmpty() && !ext.contains(QLatin1Char('.')) && isValidPathComponent(ext);
}

// The error number can arrive in either of two unrelated types. A FileIOError counts only when its
// kind is operationFailed; any other exception gives false.
bool isFileExistsError(const std::exception &error)
{
    if (auto *platform = dynamic_cast<const PlatformError *>(&error))
        return platform->isPosix(EEXIST);
    if (auto *io = dynamic_cast<const FileIOError *>(&error))
        return io->kind() == FileIOError::Kind::operationFailed && io->errnoValue() == EEXIST;
    return false;
}

// The stored exception can be inspected only by throwing it again. Null is tested first because
// rethrowing a null pointer is undefined, and exceptions not derived from std::exception give
// false.
bool isFileExistsError(std::exception_ptr error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return isFileExistsError(e);
    } catch (...) {
        return false;
    }
}
