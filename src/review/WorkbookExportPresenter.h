#pragma once

// The desktop pieces the review sheet's workbook export needs: a save panel
// and an alert. The widget implementation lives with the review views and is
// installed at start; until then (and headless) a stand-in cancels every
// choice and shows nothing.

#include <QString>
#include <QUrl>
#include <qcoro/qcorofwd.h>

#include <optional>

struct SaveFileRequest
{
    QString title;
    QString proposedFileName;
    // Without the dot ("xlsx").
    QString fileExtension;

    bool operator==(const SaveFileRequest &) const = default;
};

struct ExportAlert
{
    enum class Style { informational, warning };

    QString message;
    QString informativeText;
    Style style = Style::informational;

    bool operator==(const ExportAlert &) const = default;
};

class WorkbookExportPresenter
{
public:
    virtual ~WorkbookExportPresenter() = default;
    // The file the user chose; nothing when the panel was cancelled.
    virtual QCoro::Task<std::optional<QUrl>> chooseSaveLocation(SaveFileRequest request) = 0;
    // Shows the alert; returns without waiting for it to be closed.
    virtual void showAlert(ExportAlert alert) = 0;

    static WorkbookExportPresenter &shared();
    // Installs the process-wide implementation (not owned; nullptr for the stand-in).
    static void install(WorkbookExportPresenter *presenter);
};
