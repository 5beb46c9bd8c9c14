#pragma once

#include "review/WorkbookExportPresenter.h"

#include <QPointer>
#include <QWidget>

// The workbook export's save panel and alerts as Qt dialogs, window-modal
// over `parent` (the active window when none).
class DialogWorkbookExportPresenter final : public WorkbookExportPresenter
{
public:
    explicit DialogWorkbookExportPresenter(QWidget *parent = nullptr) : m_parent(parent) {}

    QCoro::Task<std::optional<QUrl>> chooseSaveLocation(SaveFileRequest request) override;
    void showAlert(ExportAlert alert) override;

private:
    QWidget *parentWidget() const;

    QPointer<QWidget> m_parent;
};

// Installs the review sheet's dialog-based desktop pieces as the process-wide ones.
void installReviewWidgets();
