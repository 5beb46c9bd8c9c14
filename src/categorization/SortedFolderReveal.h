#pragma once

#include <QByteArray>
#include <QUrl>
#include <qcoro/qcorofwd.h>

#include <memory>

// Shows a folder, or a file in its folder, to the user in the desktop's file
// manager.
class FolderRevealer
{
public:
    virtual ~FolderRevealer() = default;
    virtual void revealFolder(const QUrl &folder) = 0;
    // Shows the file selected in a window of its folder. By default the
    // folder that holds it is opened.
    virtual void revealFile(const QUrl &file);
};

// Opens the folder through the desktop (QDesktopServices on a local-file URL).
// A file is shown selected through the file manager's D-Bus interface
// (org.freedesktop.FileManager1.ShowItems); without a file manager that
// answers, its folder is opened.
class DesktopFolderRevealer : public FolderRevealer
{
public:
    void revealFolder(const QUrl &folder) override;
    void revealFile(const QUrl &file) override;
};

// Shows the sorted folder (given by its bookmark) in a file-manager window,
// holding access to it while asking. Failures are only logged. Runs on the GUI
// thread; `revealer` defaults to the desktop's.
QCoro::Task<void> openSortedFolder(QByteArray bookmark, std::shared_ptr<FolderRevealer> revealer = nullptr);
