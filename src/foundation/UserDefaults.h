#pragma once

#include <QString>
#include <QVariant>

// The application's small key-value preferences ("AppLocale", the update
// prompt times, ...): one INI file in AppInfo::configDir(). The file is read
// once (at the first use, during start-up) and the values are then kept in
// memory: a read never touches the disk, and a write changes the value at
// once and reaches the file on a writer thread of its own, in call order.
// Writes still on their way at quit are finished before the process ends.
namespace UserDefaults {

QString filePath();
QVariant value(const QString &key, const QVariant &fallback = QVariant());
void setValue(const QString &key, const QVariant &value);
void remove(const QString &key);
// Blocks until every write asked so far is in the file (tests, quit).
void waitForWrites();

} // namespace UserDefaults
