#pragma once

#include <QString>

#include <functional>

// The one lookup of interface texts by dotted key. The localization manager
// installs its resolver at start; until then a key resolves to itself.
QString localizedString(const QString &key);
void setLocalizedStringResolver(std::function<QString(const QString &)> resolver);
