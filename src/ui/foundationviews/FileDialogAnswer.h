#pragma once

#include <QUrl>
#include <qcoro/qcorotask.h>

#include <optional>

class QFileDialog;

// Opens `dialog` (set up by the caller, not yet shown) and answers with the
// first URL chosen; nothing when it is cancelled or goes away unanswered
// (the application quits). The dialog is deleted once it has answered.
QCoro::Task<std::optional<QUrl>> askFileDialog(QFileDialog *dialog);
