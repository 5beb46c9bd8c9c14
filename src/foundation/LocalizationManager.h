#pragma once

#include "foundation/Localization.h"

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

class NotificationCenter;

// The owner of the interface language: the current identifier and the string
// table of its language folder, from which interface texts are taken by
// dotted key. Language folders live under one root, one folder per supported
// identifier ("<root>/en-US/strings.json", a JSON object of key -> text).
// The interface language is held at "en-US"; lookups in another language
// work through the two-argument localizedString.
class LocalizationManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString currentLocaleIdentifier READ currentLocaleIdentifier WRITE setCurrentLocaleIdentifier NOTIFY
                   currentLocaleIdentifierChanged)

public:
    static constexpr const char *kFixedLocale = "en-US";
    static constexpr const char *kAppLocaleKey = "AppLocale";
    static constexpr const char *kLocaleChangedNotification = "localeChanged";
    static constexpr const char *kStringTableName = "strings.json";

    // The 50 identifiers with a language folder, in the order the resolution
    // takes its first match from.
    static const QStringList &supportedLocaleIdentifiers();
    // AppInfo::resourcesDir() + "/locales".
    static QString defaultLocalesRoot();

    // The process-wide manager over the default root; creating it installs its
    // lookup as the resolver of ::localizedString.
    static LocalizationManager &shared();

    // A manager over the language folders under `localesRoot`, posting on
    // `center` (the default centre when none). It lists the folders and loads
    // "en-US" and the system language's table at once (made at start-up, so
    // the windows read no table later).
    explicit LocalizationManager(QString localesRoot = defaultLocalesRoot(), NotificationCenter *center = nullptr,
                                 QObject *parent = nullptr);
    ~LocalizationManager() override;

    // Makes this manager's one-argument lookup the one behind ::localizedString,
    // until another is installed or this manager is destroyed.
    void installAsResolver();

    QString currentLocaleIdentifier() const { return m_currentLocaleIdentifier; }
    // Any identifier but "en-US" is set back to "en-US" at once.
    void setCurrentLocaleIdentifier(const QString &identifier);

    void setLocale(const QString &identifier);
    // The text of `key` in the loaded table; the key itself when the table
    // lacks it or nothing is loaded.
    QString localizedString(const QString &key) const;
    // The text of `key` in the language `locale` resolves to, whatever the
    // current language; the key itself when no language folder can be loaded.
    QString localizedString(const QString &key, const QString &locale) const;
    QString resolveSupportedLocale(const QString &identifier) const;

    // The agent's name: its own entry of the loaded table, else kAgentName.
    QString agentName() const;
    // `text` with `values` filled in one pass and "{agent-name}" by agentName()
    // (see ::fillPlaceholders). The one way placeholders are filled.
    QString fillPlaceholders(const QString &text, const Placeholders &values = {}) const;
    // The text of `key`, its placeholders filled.
    QString localizedText(const QString &key, const Placeholders &values = {}) const;

    // Lists the language folders again and forgets the tables read so far,
    // to be read again at their next use (on the calling thread); the
    // current language keeps its table until the next setLocale. For a
    // caller that has changed the folders.
    void reloadTables();

    bool hasBundle(const QString &identifier) const;
    // The identifier whose table is loaded; empty while the fallback (empty)
    // table is in use; nothing before the first load.
    std::optional<QString> loadedBundleIdentifier() const;
    QString localesRoot() const { return m_root; }

signals:
    void currentLocaleIdentifierChanged(const QString &identifier);
    // Sent at the end of every setLocale, before "localeChanged" is posted.
    void changed();

private:
    struct Bundle
    {
        QString identifier; // empty for the fallback table
        QHash<QString, QString> table;
    };

    // The table of a language folder, read at its first use and kept.
    std::optional<Bundle> loadBundle(const QString &identifier) const;
    static std::optional<Bundle> readBundle(const QString &root, const QString &identifier);
    void listFolders();
    void onCurrentLocaleIdentifierChanged();

    QString m_root;
    // The language folders under the root, listed once at construction.
    QSet<QString> m_folders;
    // Every table asked for so far (none: it could not be read). Lookups in
    // another language may come from any thread.
    mutable QMutex m_tablesMutex;
    mutable QHash<QString, std::optional<Bundle>> m_tables;
    NotificationCenter *m_center;
    QString m_currentLocaleIdentifier = QString::fromLatin1(kFixedLocale);
    std::optional<Bundle> m_bundle;
};

// The desktop's own lookup, for the few texts that follow the system's
// language rather than the one chosen in the application (window titles such
// as "Quillmoor", "OK"): the table of the system language's folder (the
// nearest supported one), else `key` as written.
QString standardLocalizedString(const QString &key, LocalizationManager *manager = nullptr);
// The system language as an identifier ("de-DE", "en-US").
QString systemLocaleIdentifier();
