#pragma once

// What lies under the pointer in the review table: the cell and the part of
// it (a copyable text, a picker, one voice note's line, ...).

#include <QMetaType>

// What lies under the pointer in the table.
enum class ReviewHitKind {
    none,
    copyText,      // a copyable text's frame
    revealPath,    // the source folder's frame
    openLink,      // the source file's link (the whole cell)
    nameCell,      // the target name in display form (the whole padded cell)
    folderControl, // the closed folder picker
    tagsButton,    // the tag picker's button
    voicenoteLine, // one voice note's line (`line` says which)
    preview,       // the clip's poster
};

struct ReviewHit
{
    int row = -1;
    int section = -1;
    ReviewHitKind kind = ReviewHitKind::none;
    int line = -1;

    bool isCell(int r, int s) const { return row == r && section == s; }
    bool operator==(const ReviewHit &) const = default;
};

Q_DECLARE_METATYPE(ReviewHit)
