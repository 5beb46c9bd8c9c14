#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <functional>

// The one lookup of interface texts by dotted key. The localization manager
// installs its resolver at start; until then a key resolves to itself.
QString localizedString(const QString &key);
void setLocalizedStringResolver(std::function<QString(const QString &)> resolver);

// The agent's name. It is also its own key in the string tables, so a
// language may write it otherwise; without an entry the name stays as it is.
inline constexpr char kAgentName[] = "Zuli";

// Placeholders with their braces ("{count}") and the text each stands for.
using Placeholders = QList<QPair<QString, QString>>;

// The text with every placeholder of `values` replaced in one pass (text put
// in for one placeholder is never searched for another; unknown placeholders
// stay as written). "{agent-name}" is the agent's name as the current lookup
// gives it, unless `values` name it.
QString fillPlaceholders(const QString &text, const Placeholders &values = {});
// The same with the agent's name given.
QString fillPlaceholders(const QString &text, const Placeholders &values, const QString &agentName);
// The text of `key`, its placeholders filled.
QString localizedString(const QString &key, const Placeholders &values);
