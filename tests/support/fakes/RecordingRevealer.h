#pragma once

// Records what would have been revealed instead of opening a file manager.

#include "categorization/SortedFolderReveal.h"

#include <QList>
#include <QUrl>

struct RecordingRevealer : FolderRevealer
{
    QList<QUrl> folders;
    QList<QUrl> files;
    void revealFolder(const QUrl &folder) override { folders.append(folder); }
    void revealFile(const QUrl &file) override { files.append(file); }
};
