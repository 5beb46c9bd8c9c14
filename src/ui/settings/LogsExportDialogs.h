#pragma once

// The logs export's save panel and alerts as dialogs over a view: a
// window-modal save panel proposing the archive's name, and alerts whose
// texts are plain text. Nothing blocks in exec().

#include "settingswindow/LogsPageModel.h"

#include <QPointer>
#include <QWidget>

class DialogLogsExportPrompts final : public LogsExportPrompts
{
public:
    explicit DialogLogsExportPrompts(QWidget *anchor);

    QCoro::Task<std::optional<QString>> chooseDestination(QString title, QString proposedName) override;
    void showSuccess(QString title, QString message, QString button) override;
    void showError(QString title, QString message, QString button) override;

private:
    QPointer<QWidget> m_anchor;
};
