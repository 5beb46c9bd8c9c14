#include "foundation/UserDefaults.h"

#include "foundation/AppInfo.h"

#include <QSettings>

namespace UserDefaults {

QString filePath()
{
    return AppInfo::configDir() + QStringLiteral("/Quillmoor.conf");
}

QVariant value(const QString &key, const QVariant &fallback)
{
    QSettings settings(filePath(), QSettings::IniFormat);
    return settings.value(key, fallback);
}

void setValue(const QString &key, const QVariant &value)
{
    QSettings settings(filePath(), QSettings::IniFormat);
    // A write locks the file and flushes it to disk (the language is recorded
    // at every start): a value already stored as given is left as it is.
    if (settings.contains(key)) {
        QVariant stored = settings.value(key);
        if (value.isValid() && stored.convert(value.metaType()) && stored == value)
            return;
    }
    settings.setValue(key, value);
    settings.sync();
}

void remove(const QString &key)
{
    QSettings settings(filePath(), QSettings::IniFormat);
    settings.remove(key);
    settings.sync();
}

} // namespace UserDefaults
