#include "foundation/UserDefaults.h"

#include "foundation/AppInfo.h"
#include "foundation/SerialExecutor.h"

#include <QCoreApplication>
#include <QHash>
#include <QSettings>

#include <mutex>
#include <optional>

namespace UserDefaults {

namespace {

// The values of one file, as read once and changed since by this process.
struct Values
{
    QString path;
    QHash<QString, QVariant> values;
};

std::mutex &valuesMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The values of the current file (read when the file differs from the one
// held: a test process may point the folder elsewhere). Called with the
// mutex held.
Values &valuesOf(const QString &path)
{
    static Values held;
    if (held.path != path || held.path.isEmpty()) {
        held.path = path;
        held.values.clear();
        QSettings settings(path, QSettings::IniFormat);
        for (const QString &key : settings.allKeys())
            held.values.insert(key, settings.value(key));
    }
    return held;
}

// The writer: one thread, so the file sees the writes in call order. Made
// once and kept for the life of the process; at quit it is waited for.
SerialExecutor &writer()
{
    static SerialExecutor *executor = [] {
        auto *made = new SerialExecutor(QStringLiteral("io.quillmoor.Quillmoor.UserDefaults"));
        if (QCoreApplication *app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { waitForWrites(); });
        return made;
    }();
    return *executor;
}

void write(const QString &path, const QString &key, const std::optional<QVariant> &value)
{
    writer().post([path, key, value] {
        QSettings settings(path, QSettings::IniFormat);
        if (value)
            settings.setValue(key, *value);
        else
            settings.remove(key);
        settings.sync();
    });
}

} // namespace

QString filePath()
{
    return AppInfo::configDir() + QStringLiteral("/Quillmoor.conf");
}

QVariant value(const QString &key, const QVariant &fallback)
{
    const QString path = filePath();
    std::lock_guard lock(valuesMutex());
    return valuesOf(path).values.value(key, fallback);
}

void setValue(const QString &key, const QVariant &value)
{
    const QString path = filePath();
    {
        std::lock_guard lock(valuesMutex());
        QHash<QString, QVariant> &values = valuesOf(path).values;
        // A write locks the file and flushes it to disk (the language is
        // recorded at every start): a value already stored as given is left
        // as it is.
        if (const auto stored = values.constFind(key); stored != values.cend()) {
            QVariant converted = *stored;
            if (value.isValid() && converted.convert(value.metaType()) && converted == value)
                return;
        }
        values.insert(key, value);
    }
    write(path, key, value);
}

void remove(const QString &key)
{
    const QString path = filePath();
    {
        std::lock_guard lock(valuesMutex());
        valuesOf(path).values.remove(key);
    }
    write(path, key, std::nullopt);
}

void waitForWrites()
{
    writer().waitForIdle();
}

} // namespace UserDefaults
