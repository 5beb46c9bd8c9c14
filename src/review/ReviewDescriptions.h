#pragma once

// Texts of the review sheet's values for its log lines.

#include "foundation/FlowRecords.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace ReviewText {

// The 36-character form in upper case.
QString uuidText(const QUuid &id);
QString uuidText(const std::optional<QUuid> &id); // "nil" when none
// "[ID: \"name\", ...]", "[:]" when empty.
QString editMapText(const QHash<QUuid, QString> &map);
QString editMapText(const QHash<QUuid, QStringList> &map);
// "review", "transcribing(currentVideoIndex: 1, ...)", "nil" when none.
QString flowStateText(const std::optional<CategorizationFlowState> &state);

} // namespace ReviewText
