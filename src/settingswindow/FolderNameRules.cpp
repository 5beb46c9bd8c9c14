/*
 * Runs a name through a fixed chain of tests and returns the message key of the first failure, so
 * a user sees one reason at a time. The yes-or-no form calls the same chain, which keeps the two
 * from disagreeing.
 */
#include "settingswindow/FolderNameRules.h"

namespace {

bool containsAny(const QString &name, QStringView characters)
{
    for (QChar c : characters)
        if (name.contains(c))
            return true;
    return false;
}

} // namespace

std::optional<QString> folderNameFailureKey(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("settings.files_and_folders.validation.empty_folder_name");
    // The literal holds two characters, a slash and a backslash. "a/b:c" stops here and is never
    // reported for its colon.
    if (containsAny(name, u"/\\"))
        return QStringLiteral("settings.files_and_folders.validation.invalid_characters_slash");
    if (containsAny(name, u"\"'`"))
        return QStringLiteral("settings.files_and_folders.validation.invalid_characters_quotes");
    if (name.contains(QLatin1Char(':')))
        return QStringLiteral("settings.files_and_folders.validation.invalid_characters_colon");
    // Compares the whole name, so ".hidden" and "a..b" pass.
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("settings.files_and_folders.validation.invalid_dot_folders");
    return std::nullopt;
}

bool isValidFolderName(const QString &name)
{
    return !folderNameFailureKey(name).has_value();
}

QString trimmedFolderName(const QString &text)
{
    // QString::trimmed takes every Unicode space and the line breaks.
    return text.trimmed();
}
