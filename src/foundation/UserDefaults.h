#pragma once

#include <QString>
#include <QVariant>

// The application's small key-value preferences ("AppLocale", the update
// prompt times, ...): one INI file in AppInfo::configDir().
namespace UserDefaults {

QString filePath();
QVariant value(const QString &key, const QVariant &fallback = QVariant());
void setValue(const QString &key, const QVariant &value);
void remove(const QString &key);

} // namespace UserDefaults
