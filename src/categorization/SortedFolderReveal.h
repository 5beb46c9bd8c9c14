#pragma once

#include <QByteArray>
#include <QUrl>
#include <qcoro/qcorofwd.h>

#include <memory>

// Shows a folder to the user in the desktop's file manager.
class FolderRevealer
{
public:
    virtual ~FolderRevealer() = default;
    virtual void revealFolder(const QUrl &folder) = 0;
};

// Opens the folder through the desktop (QDesktopServices on a local-file URL).
class DesktopFolderRevealer : public FolderRevealer
{
public:
    void revealFolder(const QUrl &folder) override;
};

// Shows the sorted folder (given by its bookmark) in a file-manager window,
// holding access to it while asking. Failures are only logged. Runs on the GUI
// thread; `revealer` defaults to the desktop's.
QCoro::Task<void> openSortedFolder(QByteArray bookmark, std::shared_ptr<FolderRevealer> revealer = nullptr);
