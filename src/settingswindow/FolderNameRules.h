#pragma once

// The test a name for the unsorted subfolder must pass before the settings
// take it. Only the characters that break a path or the quoting of the
// copy's names are refused here; the copy step checks the whole path again.

#include <QString>

#include <optional>

// The message key of the first test `name` fails, in this order: empty;
// a slash or backslash; a straight quotation mark, apostrophe or grave
// accent; a colon; exactly "." or "..". Nothing when it passes. Only the ASCII
// characters count: "..." and typographic quotes pass. The name is tested as
// given (callers trim it first).
std::optional<QString> folderNameFailureKey(const QString &name);

bool isValidFolderName(const QString &name);

// `text` without white space and line breaks at either end.
QString trimmedFolderName(const QString &text);
