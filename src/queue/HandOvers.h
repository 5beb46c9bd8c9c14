#pragma once

// What the review sheet hands the queue when the user leaves the preview or
// applies the review, and what it gets back. Values only: the queue keeps
// no copy of the sheet's edits, and the sheet routes on the outcome alone.

#include <QHash>
#include <QString>
#include <QStringList>
#include <QUuid>

// The preview's folder choices by preview operation id. An entry with an
// empty list takes away a folder the operation came with.
struct PreviewEdits
{
    QHash<QUuid, QStringList> relativePaths;
};

// The review's edits by operation id; each replaces the finalized value.
struct ReviewEdits
{
    QHash<QUuid, QString> fileNames;
    QHash<QUuid, QStringList> relativePaths;
    QHash<QUuid, QStringList> tags;
};

// How a submission of the preview ended (a failure is thrown instead).
struct SubmitOutcome
{
    enum class Kind {
        // Another submission or direct copy was running; nothing changed.
        ignored,
        // The flow it belonged to was dismissed or stopped meanwhile.
        dropped,
        // The agent answered: the flow is in review.
        review,
        // Every clip was placed already and the preview was copied.
        copied,
    };
    Kind kind = Kind::ignored;
    // The copy's error texts (copied only); the flow shows them.
    QStringList errors;

    bool operator==(const SubmitOutcome &) const = default;
};

// How an apply of the review ended (a failure is thrown instead).
struct ApplyOutcome
{
    enum class Kind {
        // Another apply was running; nothing changed.
        ignored,
        // The copies ran; with errors the flow shows them.
        copied,
    };
    Kind kind = Kind::ignored;
    QStringList errors;

    bool operator==(const ApplyOutcome &) const = default;
};
