#pragma once

// A live settings object on a real settings store in a temporary folder, with
// a localization manager and notification centre of its own. Without tables
// the interface texts are their keys; a table per language can be given.

#include "TestSupport.h"

#include "foundation/UserPrompts.h"

#include "foundation/LocalizationManager.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Settings.h"
#include "foundation/SettingsManager.h"
#include "foundation/SettingsStore.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTemporaryDir>
#include <QVariantMap>

#include <memory>

namespace TestSupport {

struct SettingsFixture
{
    QTemporaryDir dir;
    NotificationCenter center;
    std::unique_ptr<LocalizationManager> localization;
    std::shared_ptr<SettingsModelContainer> store;
    std::unique_ptr<SettingsManager> manager;

    // `tables` maps a language ("en-US", "de-DE") to its texts.
    explicit SettingsFixture(const QMap<QString, QVariantMap> &tables = {}, UserPrompts *prompts = nullptr)
    {
        const QString root = dir.filePath(QStringLiteral("locales"));
        QDir().mkpath(root);
        for (auto it = tables.begin(); it != tables.end(); ++it)
            writeFile(root + QLatin1Char('/') + it.key() + QStringLiteral("/strings.json"),
                      QJsonDocument(QJsonObject::fromVariantMap(it.value())).toJson());
        localization = std::make_unique<LocalizationManager>(root, &center);
        // The default document of a new record takes its texts from here too.
        localization->installAsResolver();
        store = SettingsModelContainer::open(storePath());
        manager = std::make_unique<SettingsManager>(localization.get(), &center, prompts);
        manager->setModelContext(store);
        manager->loadSettings();
    }

    ~SettingsFixture()
    {
        // Pending saves reach the store while it is still open.
        manager.reset();
    }

    // The application's own English texts, for pictures a user would see.
    static QMap<QString, QVariantMap> applicationTexts()
    {
        const QByteArray json =
            readFile(qEnvironmentVariable("QUILLMOOR_RESOURCES_DIR") + QStringLiteral("/locales/en-US/strings.json"));
        return {{QStringLiteral("en-US"), QJsonDocument::fromJson(json).object().toVariantMap()}};
    }

    QString storePath() const { return dir.filePath(QStringLiteral("default.store")); }
    Settings *settings() const { return manager->currentSettings(); }

    // The record as stored on disk, read through a second connection.
    QJsonObject storedDocument() const
    {
        auto second = SettingsModelContainer::open(storePath());
        const auto records = second->fetchAll();
        if (records.size() != 1)
            return {};
        return QJsonDocument::fromJson(records.first()->settingsJSON().toUtf8()).object();
    }
};

} // namespace TestSupport
