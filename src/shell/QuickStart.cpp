#include "shell/QuickStart.h"

#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QThreadPool>

#include <atomic>

// GIO names a struct member "signals", which Qt defines as a keyword.
#undef signals
#include <gio/gio.h>

HexColour colourFromHex(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    const auto isAlphanumeric = [](QChar c) { return c.isLetterOrNumber(); };
    while (begin < end && !isAlphanumeric(text.at(begin)))
        ++begin;
    while (end > begin && !isAlphanumeric(text.at(end - 1)))
        --end;
    const QString trimmed = text.mid(begin, end - begin);

    quint64 value = 0;
    for (const QChar c : trimmed) {
        const int digit = c.unicode() < 128 ? QChar(c).digitValue() : -1;
        int hex = -1;
        if (digit >= 0 && digit <= 9)
            hex = digit;
        else if (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
            hex = c.unicode() - 'a' + 10;
        else if (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
            hex = c.unicode() - 'A' + 10;
        if (hex < 0)
            break;
        value = (value << 4) | quint64(hex);
        value &= 0xFFFFFFFFFFFFFFFFull;
    }

    HexColour colour;
    switch (trimmed.size()) {
    case 3:
        colour.red = int((value >> 8) & 0xF) * 17;
        colour.green = int((value >> 4) & 0xF) * 17;
        colour.blue = int(value & 0xF) * 17;
        break;
    case 6:
        colour.red = int((value >> 16) & 0xFF);
        colour.green = int((value >> 8) & 0xFF);
        colour.blue = int(value & 0xFF);
        break;
    case 8:
        colour.alpha = int((value >> 24) & 0xFF);
        colour.red = int((value >> 16) & 0xFF);
        colour.green = int((value >> 8) & 0xFF);
        colour.blue = int(value & 0xFF);
        break;
    default:
        break;
    }
    return colour;
}

namespace QuickStartPulse {

QList<Step> steps()
{
    return {{0, 1.15}, {kStepMs, 1.0}, {2 * kStepMs, 1.15}, {3 * kStepMs, 1.0}};
}

} // namespace QuickStartPulse

namespace {

// KDE: an animation speed factor of 0 turns animations off. Blocking.
bool kdeTurnsAnimationsOff()
{
    const QString kdeGlobals =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/kdeglobals");
    if (!QFile::exists(kdeGlobals))
        return false;
    QSettings kde(kdeGlobals, QSettings::IniFormat);
    bool ok = false;
    const double factor = kde.value(QStringLiteral("KDE/AnimationDurationFactor")).toDouble(&ok);
    return ok && factor == 0.0;
}

class DesktopMotionPreference final : public MotionPreference
{
public:
    DesktopMotionPreference() { refreshKde(); }

    bool reduceMotion() const override
    {
        // KDE's file is read on the worker pool, never on the asking (GUI)
        // thread: the answer is the last reading's, and each question starts
        // another, so a changed setting holds from the next pulse series.
        refreshKde();
        if (m_kde->reduced.load())
            return true;
        // GNOME and its relatives: the interface schema's animation switch,
        // read only where the schema is installed (GIO aborts otherwise).
        if (GSettingsSchemaSource *source = g_settings_schema_source_get_default()) {
            if (GSettingsSchema *schema =
                    g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE)) {
                bool reduced = false;
                if (g_settings_schema_has_key(schema, "enable-animations")) {
                    GSettings *settings = g_settings_new_full(schema, nullptr, nullptr);
                    reduced = !g_settings_get_boolean(settings, "enable-animations");
                    g_object_unref(settings);
                }
                g_settings_schema_unref(schema);
                return reduced;
            }
        }
        return false;
    }

private:
    struct KdeReading
    {
        std::atomic<bool> reduced{false};
        std::atomic<bool> reading{false};
    };

    void refreshKde() const
    {
        bool idle = false;
        if (!m_kde->reading.compare_exchange_strong(idle, true))
            return;
        QThreadPool::globalInstance()->start([kde = m_kde] {
            kde->reduced = kdeTurnsAnimationsOff();
            kde->reading = false;
        });
    }

    // Shared with a reading still running when the preference goes.
    std::shared_ptr<KdeReading> m_kde = std::make_shared<KdeReading>();
};

} // namespace

std::shared_ptr<MotionPreference> MotionPreference::desktop()
{
    static const std::shared_ptr<MotionPreference> preference = std::make_shared<DesktopMotionPreference>();
    return preference;
}
