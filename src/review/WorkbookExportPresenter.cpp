#include "review/WorkbookExportPresenter.h"

#include <qcoro/qcorotask.h>

namespace {

class StandInPresenter final : public WorkbookExportPresenter
{
public:
    QCoro::Task<std::optional<QUrl>> chooseSaveLocation(SaveFileRequest) override { co_return std::nullopt; }
    void showAlert(ExportAlert) override {}
};

WorkbookExportPresenter *g_installed = nullptr;

} // namespace

WorkbookExportPresenter &WorkbookExportPresenter::shared()
{
    static StandInPresenter standIn;
    return g_installed ? *g_installed : standIn;
}

void WorkbookExportPresenter::install(WorkbookExportPresenter *presenter)
{
    g_installed = presenter;
}
