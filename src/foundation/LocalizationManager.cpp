/*
 * Loads string tables from one folder per locale and answers key lookups from them. A requested
 * identifier is first resolved to a supported locale that has a folder; its table is then read
 * once and cached, and setLocale makes it the current one in m_bundle. The published identifier is
 * always steered back to the fixed locale, while lookups that name a locale use the cache and
 * leave the current table alone. Installing a manager makes the global localizedString use its
 * current table.
 */
#include "foundation/LocalizationManager.h"

#include "foundation/AppInfo.h"
#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>

namespace {

const QRegularExpression &languagePattern()
{
    // Takes two or three letters, alone or followed by a hyphen: "de-AT" gives "de", but "de_AT"
    // does not match, so identifiers need hyphens by the time they get here.
    static const QRegularExpression re(QStringLiteral("^([a-zA-Z]{2,3})(?:-.*)?$"));
    return re;
}

std::optional<QString> languageCode(const QString &identifier)
{
    const QRegularExpressionMatch m = languagePattern().match(identifier);
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1);
}

// The region subtag of an identifier ("zh-Hant-TW" -> "TW", "de-AT" -> "AT"),
// or nothing when it names none ("de", "zh-Hant").
std::optional<QString> regionCode(const QString &identifier)
{
    static const QRegularExpression separators(QStringLiteral("[-_]"));
    const QStringList parts = identifier.split(separators);
    qsizetype i = 1;
    auto isAlpha = [](const QString &s) {
        for (QChar c : s)
            if (!(c.isLetter() && c.unicode() < 128))
                return false;
        return true;
    };
    auto isDigits = [](const QString &s) {
        for (QChar c : s)
            if (!(c >= QLatin1Char('0') && c <= QLatin1Char('9')))
                return false;
        return true;
    };
    // A four-letter part after the language is a script and is stepped over: in "zh-Hant-TW" the
    // region is then read from "TW".
    if (i < parts.size() && parts[i].size() == 4 && isAlpha(parts[i]))
        ++i; // script
    if (i < parts.size()) {
        const QString &p = parts[i];
        // Two letters or three digits, as in "es-419". Upper case lets "de-at" match a region
        // written "AT".
        if ((p.size() == 2 && isAlpha(p)) || (p.size() == 3 && isDigits(p)))
            return p.toUpper();
    }
    return std::nullopt;
}

} // namespace

const QStringList &LocalizationManager::supportedLocaleIdentifiers()
{
    // The order matters: resolveSupportedLocale takes the first entry of a language when no region
    // decides, so "pt" becomes "pt-BR" if that folder exists.
    static const QStringList ids = {
        QStringLiteral("af-ZA"), QStringLiteral("ar-SA"), QStringLiteral("bn-BD"), QStringLiteral("ca-ES"),
        QStringLiteral("cs-CZ"), QStringLiteral("cy-GB"), QStringLiteral("da-DK"), QStringLiteral("de-DE"),
        QStringLiteral("el-GR"), QStringLiteral("en-GB"), QStringLiteral("en-US"), QStringLiteral("es-ES"),
        QStringLiteral("et-EE"), QStringLiteral("fa-IR"), QStringLiteral("fi-FI"), QStringLiteral("fr-FR"),
        QStringLiteral("gu-IN"), QStringLiteral("he-IL"), QStringLiteral("hi-IN"), QStringLiteral("hu-HU"),
        QStringLiteral("id-ID"), QStringLiteral("it-IT"), QStringLiteral("ja-JP"), QStringLiteral("kn-IN"),
        QStringLiteral("ko-KR"), QStringLiteral("lt-LT"), QStringLiteral("lv-LV"), QStringLiteral("ms-MY"),
        QStringLiteral("nl-NL"), QStringLiteral("no-NO"), QStringLiteral("pa-IN"), QStringLiteral("pl-PL"),
        QStringLiteral("pt-BR"), QStringLiteral("pt-PT"), QStringLiteral("ro-RO"), QStringLiteral("ru-RU"),
        QStringLiteral("sk-SK"), QStringLiteral("sl-SI"), QStringLiteral("sv-SE"), QStringLiteral("sw-KE"),
        QStringLiteral("ta-IN"), QStringLiteral("te-IN"), QStringLiteral("th-TH"), QStringLiteral("tl-PH"),
        QStringLiteral("tr-TR"), QStringLiteral("uk-UA"), QStringLiteral("ur-PK"), QStringLiteral("vi-VN"),
        QStringLiteral("zh-CN"), QStringLiteral("zh-TW"),
    };
    return ids;
}

QString LocalizationManager::defaultLocalesRoot()
{
    return AppInfo::resourcesDir() + QStringLiteral("/locales");
}

LocalizationManager &LocalizationManager::shared()
{
    static LocalizationManager *instance = [] {
        auto *m = new LocalizationManager();
        m->installAsResolver();
        return m;
    }();
    return *instance;
}

LocalizationManager::LocalizationManager(QString localesRoot, NotificationCenter *center, QObject *parent)
    : QObject(parent)
    , m_root(QDir::cleanPath(localesRoot))
    , m_center(center ? center : &NotificationCenter::defaultCenter())
{
    // Has to come first: hasBundle looks only at this list, and without it no locale could be
    // resolved or loaded.
    listFolders();
    setLocale(QString::fromLatin1(kFixedLocale));
    // The table behind standardLocalizedString (window titles, "OK").
    const QString system = systemLocaleIdentifier();
    // The result is dropped on purpose: the call puts the table, or the failure to read it, into
    // the cache for later lookups.
    loadBundle(supportedLocaleIdentifiers().contains(system) && hasBundle(system) ? system
                                                                                  : resolveSupportedLocale(system));
}

namespace {
// The manager whose lookup ::localizedString uses, if any.
LocalizationManager *installedManager = nullptr;
} // namespace

LocalizationManager::~LocalizationManager()
{
    // The resolver captures `this`, so it must not outlive the manager. When another manager has
    // been installed since, its resolver is left in place.
    if (installedManager == this) {
        installedManager = nullptr;
        setLocalizedStringResolver({});
    }
}

void LocalizationManager::installAsResolver()
{
    installedManager = this;
    setLocalizedStringResolver([this](const QString &key) { return localizedString(key); });
}

void LocalizationManager::setCurrentLocaleIdentifier(const QString &identifier)
{
    if (m_currentLocaleIdentifier != identifier) {
        m_currentLocaleIdentifier = identifier;
        emit currentLocaleIdentifierChanged(identifier);
    }
    // Runs even when the identifier is unchanged, so setting the same one again still goes through
    // setLocale.
    onCurrentLocaleIdentifierChanged();
}

void LocalizationManager::onCurrentLocaleIdentifierChanged()
{
    const QString fixed = QString::fromLatin1(kFixedLocale);
    // Any other identifier is replaced by the fixed one, which comes back here and takes the first
    // branch. Setting "de-DE" thus emits the change signal for "de-DE", then for the fixed locale,
    // and only then loads a table.
    if (m_currentLocaleIdentifier == fixed)
        setLocale(fixed);
    else
        setCurrentLocaleIdentifier(fixed);
}

void LocalizationManager::setLocale(const QString &identifier)
{
    const QString fixed = QString::fromLatin1(kFixedLocale);
    const QString taken = supportedLocaleIdentifiers().contains(identifier) && hasBundle(identifier)
        ? identifier
        : resolveSupportedLocale(identifier);
    // Stores the resolved locale rather than the one asked for, and does so before it is known
    // whether its table can be read.
    UserDefaults::setValue(QString::fromLatin1(kAppLocaleKey), taken);

    if (std::optional<Bundle> bundle = loadBundle(taken)) {
        m_bundle = std::move(bundle);
        // Publishing another identifier than "en-US" would only have it set
        // back and this language loaded again. When we are loading "en-US"
        // itself (its folder is missing), that is a loop: keep the loaded table.
        const bool wouldLoop = taken != fixed && identifier == fixed;
        if (taken != identifier && !wouldLoop)
            setCurrentLocaleIdentifier(taken);
    } else {
        // With an empty table each key resolves to itself, and texts of the previous language do
        // not linger.
        m_bundle = Bundle{};
    }

    // Announced after m_bundle is replaced, so listeners that fetch their texts again get the new
    // table.
    emit changed();
    m_center->post(QString::fromLatin1(kLocaleChangedNotification));
}

QString LocalizationManager::localizedString(const QString &key) const
{
    if (!m_bundle)
        return key;
    return m_bundle->table.value(key, key);
}

QString LocalizationManager::localizedString(const QString &key, const QString &locale) const
{
    const QString taken =
        supportedLocaleIdentifiers().contains(locale) && hasBundle(locale) ? locale : resolveSupportedLocale(locale);
    // Neither m_bundle nor the stored setting changes, and repeated calls are served from the
    // cache.
    const std::optional<Bundle> bundle = loadBundle(taken);
    if (!bundle)
        return key;
    return bundle->table.value(key, key);
}

QString LocalizationManager::resolveSupportedLocale(const QString &identifier) const
{
    const QStringList &supported = supportedLocaleIdentifiers();
    if (supported.contains(identifier) && hasBundle(identifier))
        return identifier;

    // Same language next, with the region deciding between several: "zh-Hant-TW" collects "zh-CN"
    // and "zh-TW" and picks "zh-TW". "de-AT" finds no "AT" and gets the first collected, "de-DE".
    // Only locales with a folder take part.
    if (const std::optional<QString> code = languageCode(identifier)) {
        QStringList collected;
        for (const QString &candidate : supported) {
            if (languageCode(candidate) == code && hasBundle(candidate))
                collected.append(candidate);
        }
        if (!collected.isEmpty()) {
            if (const std::optional<QString> region = regionCode(identifier)) {
                for (const QString &candidate : collected)
                    if (regionCode(candidate) == region)
                        return candidate;
            }
            return collected.first();
        }
    }

    // No match by language: the fixed locale, then the first supported one with a folder.
    const QString fixed = QString::fromLatin1(kFixedLocale);
    if (hasBundle(fixed))
        return fixed;
    for (const QString &candidate : supported)
        if (hasBundle(candidate))
            return candidate;
    // Returned even though it has no folder; loadBundle then yields nothing and callers fall back
    // to the key.
    return fixed;
}

void LocalizationManager::listFolders()
{
    // A snapshot of the disk: folders added or removed later go unnoticed until reloadTables. A
    // missing root gives an empty list.
    m_folders.clear();
    for (const QString &folder : QDir(m_root).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        m_folders.insert(folder);
}

void LocalizationManager::reloadTables()
{
    listFolders();
    QMutexLocker lock(&m_tablesMutex);
    // Drops remembered failures too, so a table that could not be read is tried again. The current
    // table in m_bundle stays until the next setLocale.
    m_tables.clear();
}

bool LocalizationManager::hasBundle(const QString &identifier) const
{
    // Tells only that the folder was listed; its table may still be missing or unreadable.
    return !identifier.isEmpty() && m_folders.contains(identifier);
}

std::optional<QString> LocalizationManager::loadedBundleIdentifier() const
{
    if (!m_bundle)
        return std::nullopt;
    return m_bundle->identifier;
}

std::optional<LocalizationManager::Bundle> LocalizationManager::loadBundle(const QString &identifier) const
{
    if (!hasBundle(identifier))
        return std::nullopt;
    // Held while the file is read as well, so two threads asking for the same locale do not both
    // read it.
    QMutexLocker lock(&m_tablesMutex);
    if (const auto known = m_tables.constFind(identifier); known != m_tables.cend())
        return *known;
    std::optional<Bundle> read = readBundle(m_root, identifier);
    // A failed read is cached like a table, which spares opening a bad file at every lookup.
    m_tables.insert(identifier, read);
    return read;
}

std::optional<LocalizationManager::Bundle> LocalizationManager::readBundle(const QString &root,
                                                                           const QString &identifier)
{
    QFile file(root + QLatin1Char('/') + identifier + QLatin1Char('/') + QLatin1String(kStringTableName));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    // Covers text that is not valid JSON as well as a root that is an array.
    if (!doc.isObject())
        return std::nullopt;
    Bundle bundle;
    bundle.identifier = identifier;
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // Other values, nested objects included, are skipped, so their keys resolve to themselves.
        if (it.value().isString())
            bundle.table.insert(it.key(), it.value().toString());
    }
    return bundle;
}

QString systemLocaleIdentifier()
{
    QString name = QLocale::system().name();
    // QLocale writes "de_AT", while the supported list and languagePattern use hyphens.
    name.replace(QLatin1Char('_'), QLatin1Char('-'));
    return name;
}

QString standardLocalizedString(const QString &key, LocalizationManager *manager)
{
    LocalizationManager &m = manager ? *manager : LocalizationManager::shared();
    // Follows the system's language, whatever table the manager currently has loaded.
    return m.localizedString(key, systemLocaleIdentifier());
}

QString LocalizationManager::agentName() const
{
    return localizedString(QString::fromLatin1(kAgentName));
}

QString LocalizationManager::fillPlaceholders(const QString &text, const Placeholders &values) const
{
    // Takes the agent's name from this manager's own table; the free function with two arguments
    // would ask the installed resolver, which may belong to another manager.
    return ::fillPlaceholders(text, values, text.contains(QLatin1String("{agent-name}")) ? agentName() : QString());
}

QString LocalizationManager::localizedText(const QString &key, const Placeholders &values) const
{
    return fillPlaceholders(localizedString(key), values);
}
