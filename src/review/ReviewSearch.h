#pragma once

#include "categorization/CategorizationOperation.h"
#include "review/ColumnVisibility.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>

// The review table's search: a row matches when every typed word occurs in
// the text of its shown columns, case ignored.

// "none" without a duration (or with one that is not finite); whole seconds (cut toward zero) as m:ss below an
// hour, h:mm:ss from an hour on (75.9 gives 1:15, 3725 gives 1:02:05).
QString formatDuration(std::optional<double> seconds);

// The date in the locale's medium style (its own order, abbreviated month, no
// weekday) followed by the locale's short time: "Jan 5, 2024 3:04 PM" in en_US.
QString mediumDateTimeText(const QDateTime &date, const QLocale &locale = QLocale());

// The folder that holds the file at `url` (its path without the last component).
QString sourceFolderPath(const QUrl &url);

// The lower-cased search words: split at blanks, each trimmed, empty ones dropped.
QStringList searchWords(const QString &searchText);

// The searchable text of one row: the text of every shown column in table
// order, each followed by a blank. The tags are `tagEdit` when given; name and
// folder edits are not part of it. Not lower-cased.
QString reviewRowText(const CategorizationOperation &operation, const ColumnVisibility &visibility,
                      const std::optional<QStringList> &tagEdit, const QLocale &locale = QLocale());

// True when every word occurs in the lower-cased row text (no words: true).
bool rowMatchesWords(const QString &rowText, const QStringList &words);
