/*
 * Runs LocalizationManager against small locale folders built in a temporary directory, and at the
 * end against the shipped English table. The tests cover how an identifier is resolved to a
 * folder, how the published identifier, the loaded table and the stored AppLocale value move
 * together or apart, and how texts are looked up and filled. The managers share one
 * NotificationCenter, whose localeChanged posts are counted for the whole run. Tests of the free
 * lookup functions must install a manager as resolver first.
 */
#include "TestSupport.h"

#include "foundation/Localization.h"
#include "foundation/LocalizationManager.h"
#include "foundation/LogEntry.h"
#include "foundation/NotificationCenter.h"
#include "foundation/SettingsStore.h"
#include "foundation/UserDefaults.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A locales root with a string table for each given identifier; "common.ok"
// reads "<identifier> OK".
QString makeRoot(const QTemporaryDir &dir, const QString &name, const QStringList &identifiers)
{
    // A name used again refers to the same folder, and files already there are not removed. Each
    // name must therefore stand for one fixed set of identifiers.
    const QString root = dir.filePath(name);
    // Creates the root itself, so that an empty identifier list still gives a folder that exists.
    QDir().mkpath(root);
    for (const QString &id : identifiers) {
        // Both %1 marks take the identifier: de-DE gives "common.ok" the text "de-DE OK" and adds
        // the key "only.de-DE". A looked-up text thus tells which table answered.
        TestSupport::writeFile(root + QLatin1Char('/') + id + QStringLiteral("/strings.json"),
                               QStringLiteral("{\"common.ok\": \"%1 OK\", \"only.%1\": \"x\"}").arg(id).toUtf8());
    }
    return root;
}

// English, Portuguese and Chinese appear with two regions each, so the language alone does not
// settle a match. There is no nb-NO, fil-PH or it-IT, which the fallback rows rely on.
const QStringList kFixtureLocales = {"de-DE", "en-GB", "en-US", "fr-FR", "no-NO",
                                     "pt-BR", "pt-PT", "tl-PH", "zh-CN", "zh-TW"};

} // namespace

class TestLocalizationManager : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    NotificationCenter m_center;
    // Never reset between tests, so a test reads the count first and compares with that value plus
    // the expected posts.
    int m_localeChanged = 0;

private slots:
    // Qt Test calls this once before the other tests, and a failure here skips them. The directory
    // and the observer are thus in place when the first manager is built.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_center.addObserver(QStringLiteral("localeChanged"), this,
                             [this](const Notification &) { ++m_localeChanged; });
        QCOMPARE(LocalizationManager::supportedLocaleIdentifiers().size(), 50);
    }

    // clang-format off
    void resolution_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("expected");
        QTest::newRow("listed") << "de-DE" << "de-DE";
        // There is no Austrian folder, so the language part decides and de-AT ends at de-DE.
        QTest::newRow("other region") << "de-AT" << "de-DE";
        QTest::newRow("language only") << "de" << "de-DE";
        // The result is en-GB although en-US is the general fallback: a match on the language goes
        // to the first English entry.
        QTest::newRow("no region match: first in list") << "en-AU" << "en-GB";
        QTest::newRow("region match") << "en-US" << "en-US";
        QTest::newRow("pt-PT") << "pt-PT" << "pt-PT";
        QTest::newRow("pt") << "pt" << "pt-BR";
        // The language alone cannot tell zh-TW from zh-CN, and no fixture identifier has a script
        // part. The rest of the identifier has to be taken into account without demanding an exact
        // match.
        QTest::newRow("script and region") << "zh-Hant-TW" << "zh-TW";
        QTest::newRow("script and region CN") << "zh-Hans-CN" << "zh-CN";
        QTest::newRow("underscore") << "en_US" << "en-US";
        QTest::newRow("upper-case language") << "EN-us" << "en-US";
        // Language codes are compared as written. nb does not reach the no-NO folder, and fil in
        // the next row does not reach tl-PH; both end at the English fallback.
        QTest::newRow("nb is not no") << "nb-NO" << "en-US";
        QTest::newRow("fil is not tl") << "fil-PH" << "en-US";
        QTest::newRow("unknown") << "xx-YY" << "en-US";
        QTest::newRow("empty") << "" << "en-US";
        QTest::newRow("listed without folder") << "it-IT" << "en-US";
    }
    // clang-format on

    void resolution()
    {
        QFETCH(QString, identifier);
        QFETCH(QString, expected);
        // Each row gets a new manager over the same folder, so no row depends on the language
        // state another one left.
        LocalizationManager manager(makeRoot(m_dir, QStringLiteral("full"), kFixtureLocales), &m_center);
        QCOMPARE(manager.resolveSupportedLocale(identifier), expected);
    }

    void resolutionWithoutEnglish()
    {
        LocalizationManager manager(makeRoot(m_dir, QStringLiteral("noEnglish"), {"fr-FR", "de-DE"}), &m_center);
        // Without an English folder the fallback is de-DE, although fr-FR was passed first: the
        // order in which the folders were created does not count.
        QCOMPARE(manager.resolveSupportedLocale(QStringLiteral("nb-NO")), QStringLiteral("de-DE"));
        QCOMPARE(manager.resolveSupportedLocale(QStringLiteral("fr-CA")), QStringLiteral("fr-FR"));
        LocalizationManager empty(makeRoot(m_dir, QStringLiteral("none"), {}), &m_center);
        // With no folder at all the answer is still en-US, so a resolved identifier does not prove
        // that a table for it exists.
        QCOMPARE(empty.resolveSupportedLocale(QStringLiteral("de-DE")), QStringLiteral("en-US"));
    }

    void startsWithEnglish()
    {
        const int before = m_localeChanged;
        LocalizationManager manager(makeRoot(m_dir, QStringLiteral("full"), kFixtureLocales), &m_center);
        QCOMPARE(manager.currentLocaleIdentifier(), QStringLiteral("en-US"));
        QCOMPARE(manager.loadedBundleIdentifier(), std::optional<QString>(QStringLiteral("en-US")));
        QCOMPARE(manager.localizedString(QStringLiteral("common.ok")), QStringLiteral("en-US OK"));
        // A key without an entry is answered with the key itself. Later tests use this to detect
        // missing entries.
        QCOMPARE(manager.localizedString(QStringLiteral("missing.key")), QStringLiteral("missing.key"));
        QCOMPARE(UserDefaults::value(QStringLiteral("AppLocale")).toString(), QStringLiteral("en-US"));
        // Constructing the manager already posts localeChanged, exactly once. Tests that count
        // later posts must read the counter after construction.
        QCOMPARE(m_localeChanged, before + 1);
    }

    void assigningAnotherLanguageSnapsBack()
    {
        LocalizationManager manager(makeRoot(m_dir, QStringLiteral("full"), kFixtureLocales), &m_center);
        // The spies are attached after construction, so they do not see the signals of the
        // start-up.
        QSignalSpy identifiers(&manager, &LocalizationManager::currentLocaleIdentifierChanged);
        QSignalSpy announced(&manager, &LocalizationManager::changed);
        const int before = m_localeChanged;
        manager.setCurrentLocaleIdentifier(QStringLiteral("fr-FR"));
        QCOMPARE(manager.currentLocaleIdentifier(), QStringLiteral("en-US"));
        QCOMPARE(manager.loadedBundleIdentifier(), std::optional<QString>(QStringLiteral("en-US")));
        QCOMPARE(UserDefaults::value(QStringLiteral("AppLocale")).toString(), QStringLiteral("en-US"));
        // The identifier signal fires twice, first with fr-FR and then with en-US, while changed
        // and localeChanged come once. A listener to the identifier signal must therefore expect a
        // passing value that does not last.
        QCOMPARE(identifiers.size(), 2);
        QCOMPARE(identifiers.at(0).at(0).toString(), QStringLiteral("fr-FR"));
        QCOMPARE(identifiers.at(1).at(0).toString(), QStringLiteral("en-US"));
        QCOMPARE(announced.size(), 1);
        QCOMPARE(m_localeChanged, before + 1);
    }

    void setLocaleResolvesAndRecords()
    {
        LocalizationManager manager(makeRoot(m_dir, QStringLiteral("full"), kFixtureLocales), &m_center);
        // A resolved language other than English is loaded and recorded; the
        // published identifier ends as "en-US".
        manager.setLocale(QStringLiteral("de-AT"));
        // The stored value reads en-US after de-AT but de-DE after the second call, which also
        // leaves the German texts loaded. The published identifier is en-US both times, so it does
        // not tell which table is in use.
        QCOMPARE(UserDefaults::value(QStringLiteral("AppLocale")).toString(), QStringLiteral("en-US"));
        QCOMPARE(manager.currentLocaleIdentifier(), QStringLiteral("en-US"));
        manager.setLocale(QStringLiteral("de-DE"));
        QCOMPARE(UserDefaults::value(QStringLiteral("AppLocale")).toString(), QStringLiteral("de-DE"));
        QCOMPARE(manager.localizedString(QStringLiteral("common.ok")), QStringLiteral("de-DE OK"));
        QCOMPARE(manager.currentLocaleIdentifier(), QStringLiteral("en-US"));
    }

    void noEnglishFolderEndsTheLoop()
    {
        const QString root = makeRoot(m_dir, QStringLiteral("noEnglish"), {"fr-FR", "de-DE"});
        const int before = m_localeChanged;
        LocalizationManager manager(root, &m_center);
        QCOMPARE(manager.currentLocaleIdentifier(), QStringLiteral("en-US"));
        // The published identifier stays en-US while the fallback table de-DE is loaded and
        // recorded. The snap back to English must stop here even though the two never become
        // equal.
        QCOMPARE(manager.loadedBundleIdentifier(), std::optional<QString>(QStringLiteral("de-DE")));
        QCOMPARE(UserDefaults::value(QStringLiteral("AppLocale")).toString(), QStringLiteral("de-DE"));
        // The count covers the constructor alone: falling back to another table adds no second
        // post.
        QCOMPARE(m_localeChanged, before + 1);
        manager.setCurrentLocaleIdentifier(QStringLiteral("fr-FR"));
        QCOMPARE(manager.currentLocaleIdentifier(), QStringLiteral("en-US"));
        // An fr-FR folder exists, yet assigning French ends with the German texts: the identifier
        // returns to en-US, which resolves to de-DE here.
        QCOMPARE(manager.localizedString(QStringLiteral("common.ok")), QStringLiteral("de-DE OK"));
    }

    // clang-format off
    void lookupInAnotherLanguage_data()
    {
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QString>("expected");
        QTest::newRow("French folder") << kFixtureLocales << "fr-FR OK";
        // Shows the order of the fallback: the requested language, then en-US and not the German
        // table that also exists, and in the next row the bare key.
        QTest::newRow("no French folder") << QStringList{"en-US", "de-DE"} << "en-US OK";
        QTest::newRow("no folder at all") << QStringList{} << "common.ok";
    }
    // clang-format on

    void lookupInAnotherLanguage()
    {
        QFETCH(QStringList, folders);
        QFETCH(QString, expected);
        // The root is named after the row, with the spaces removed, so folders written for one row
        // cannot answer for another.
        LocalizationManager manager(
            makeRoot(m_dir, QString::fromLatin1(QTest::currentDataTag()).remove(QLatin1Char(' ')), folders), &m_center);
        QCOMPARE(manager.localizedString(QStringLiteral("common.ok"), QStringLiteral("fr-FR")), expected);
        // Asking for a text in another language must leave the current language alone.
        QCOMPARE(manager.currentLocaleIdentifier(), QStringLiteral("en-US"));
    }

    // The folders are listed and each table read once: with the files gone
    // (a window's lookup or a language change reads none), the language
    // still changes back and both languages still answer.
    void tablesAreReadOnce()
    {
        const QString root = makeRoot(m_dir, QStringLiteral("readOnce"), {"en-US", "fr-FR"});
        LocalizationManager manager(root, &m_center);
        // Asks for French while the files still exist, so a table that is read on first use is
        // already held when the folder goes.
        QCOMPARE(manager.localizedString(QStringLiteral("common.ok"), QStringLiteral("fr-FR")),
                 QStringLiteral("fr-FR OK"));
        // Checked, because files left behind would let the rest of the test pass without proving
        // that the tables are kept.
        QVERIFY(QDir(root).removeRecursively());
        manager.setCurrentLocaleIdentifier(QStringLiteral("fr-FR"));
        QCOMPARE(manager.loadedBundleIdentifier(), std::optional<QString>(QStringLiteral("en-US")));
        QCOMPARE(manager.localizedString(QStringLiteral("common.ok")), QStringLiteral("en-US OK"));
        // fr-CA has to be resolved to fr-FR first, so the list of folders must be remembered too,
        // not just the tables.
        QCOMPARE(manager.localizedString(QStringLiteral("common.ok"), QStringLiteral("fr-CA")),
                 QStringLiteral("fr-FR OK"));
        QVERIFY(manager.hasBundle(QStringLiteral("fr-FR")));
    }

    void unreadableTableGivesKeys()
    {
        const QString root = m_dir.filePath(QStringLiteral("broken"));
        TestSupport::writeFile(root + QStringLiteral("/en-US/strings.json"), "{not json");
        LocalizationManager manager(root, &m_center);
        // The expected value is an optional that holds an empty string, not an empty optional.
        // Testing it for a value alone would not show that the table failed to load.
        QCOMPARE(manager.loadedBundleIdentifier(), std::optional<QString>(QString()));
        QCOMPARE(manager.localizedString(QStringLiteral("common.ok")), QStringLiteral("common.ok"));
    }

    void installedResolverServesFreeLookup()
    {
        // Expects that no resolver is installed at this point, so a test that runs earlier must
        // not leave one behind.
        QCOMPARE(localizedString(QStringLiteral("common.ok")), QStringLiteral("common.ok"));
        {
            LocalizationManager manager(makeRoot(m_dir, QStringLiteral("full"), kFixtureLocales), &m_center);
            manager.installAsResolver();
            QCOMPARE(localizedString(QStringLiteral("common.ok")), QStringLiteral("en-US OK"));
        }
        // The manager has gone out of scope, and the lookup must answer with the key again. If its
        // destruction left the resolver installed, the free function would call into a dead
        // object.
        QCOMPARE(localizedString(QStringLiteral("common.ok")), QStringLiteral("common.ok"));
    }

    // clang-format off
    void placeholders_data()
    {
        // Holds further entries for the string table as a JSON object; "{}" means that there are
        // none.
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("text");
        QTest::addColumn<Placeholders>("values");
        QTest::addColumn<QString>("filled");
        QTest::newRow("agent's name without an entry") << "{}" << "Ask {agent-name}, {agent-name}!" << Placeholders{}
                                                        << "Ask Zuli, Zuli!";
        // The text for {agent-name} is itself looked up under the key "Zuli". The row above fits
        // the same rule, since a missing key is answered with itself.
        QTest::newRow("agent's name from its own entry") << "{\"Zuli\": \"Zouli\"}" << "Ask {agent-name}"
                                                          << Placeholders{} << "Ask Zouli";
        // A value given by the caller takes precedence over the built-in one for the same
        // placeholder.
        QTest::newRow("a value naming the agent wins") << "{}" << "Ask {agent-name}"
                                                        << Placeholders{{"{agent-name}", "Ann"}} << "Ask Ann";
        // A file name from the disk may hold braces: it is never filled again.
        QTest::newRow("values are not searched again")
            << "{}" << "{source} -> {target} ({source})"
            << Placeholders{{"{source}", "{target}{agent-name}.mp4"}, {"{target}", "Trips/a.mp4"}}
            << "{target}{agent-name}.mp4 -> Trips/a.mp4 ({target}{agent-name}.mp4)";
        // A placeholder without a value stays as it is, and so does one without a closing brace,
        // even when its name is known.
        QTest::newRow("unknown and broken placeholders stay") << "{}" << "{unknown} {sour {agent-name"
                                                               << Placeholders{{"{source}", "x"}}
                                                               << "{unknown} {sour {agent-name";
    }
    // clang-format on

    // One fill for every text: the manager's, the free one through the
    // installed lookup, and a key's text filled in one call agree.
    void placeholders()
    {
        QFETCH(QString, table);
        QFETCH(QString, text);
        QFETCH(Placeholders, values);
        QFETCH(QString, filled);
        const QString root = m_dir.filePath(QStringLiteral("placeholders-") + QTest::currentDataTag());
        // Splices the row's entries into one object. For {"Zuli": "Zouli"}, mid(1) drops the
        // opening brace and the result is {"sentence": "...", "Zuli": "Zouli"}; for "{}" a closing
        // brace is enough. The text is not escaped, so a row must not contain quotes or
        // backslashes.
        TestSupport::writeFile(root + QStringLiteral("/en-US/strings.json"),
                               QStringLiteral("{\"sentence\": \"%1\"%2")
                                   .arg(text, table == QLatin1String("{}") ? QStringLiteral("}") : ", " + table.mid(1))
                                   .toUtf8());
        LocalizationManager manager(root, &m_center);
        QCOMPARE(manager.fillPlaceholders(text, values), filled);
        QCOMPARE(manager.localizedText(QStringLiteral("sentence"), values), filled);
        // Has to come before the two free functions below, which take no manager and reach this
        // one through the installed resolver.
        manager.installAsResolver();
        QCOMPARE(fillPlaceholders(text, values), filled);
        QCOMPARE(localizedString(QStringLiteral("sentence"), values), filled);
    }

    // The shipped English table answers the keys the foundation and backend use.
    void shippedEnglishTable()
    {
        LocalizationManager manager(LocalizationManager::defaultLocalesRoot(), &m_center);
        manager.installAsResolver();
        QCOMPARE(manager.loadedBundleIdentifier(), std::optional<QString>(QStringLiteral("en-US")));
        // displayName is given no manager, so its text depends on the resolver installed above.
        QCOMPARE(displayName(LogSeverity::warn), QStringLiteral("Warning"));
        const QStringList keys = {"common.ok",
                                  "error.cannot_start_processing.title",
                                  "error.preparation_failed.title",
                                  "logs.severity.debug",
                                  "logs.severity.error",
                                  "logs.severity.info",
                                  "logs.severity.warn",
                                  "migration.read_only.message",
                                  "migration.read_only.title",
                                  "migration.reset.title",
                                  "settings.damaged_record.message",
                                  "settings.damaged_record.not_kept_message",
                                  "settings.damaged_record.title",
                                  "settings.default_tags_csv",
                                  "settings.files_and_folders.invalid_folder_selection",
                                  "settings.files_and_folders.no_folder_selected",
                                  "settings.files_and_folders.unsorted_subfolder.default",
                                  "settings.transcription.topics_discussed.default",
                                  "settings.transcription.terms_commonly_used.default"};
        // A text equal to its key means that the entry is missing, because a failed lookup returns
        // the key. The message names the key, since the loop shares one check.
        for (const QString &key : keys)
            QVERIFY2(manager.localizedString(key) != key, qPrintable(key));
        QCOMPARE(manager.localizedString(QStringLiteral("settings.default_tags_csv")),
                 QStringLiteral("Red, Yellow, Green"));
        // The start-up alert of a store that cannot be written says why.
        QVERIFY(settingsStoreReadOnlyMessage(QStringLiteral("database is locked"))
                    .contains(QStringLiteral("(database is locked)")));
    }
};

QTEST_GUILESS_MAIN(TestLocalizationManager)
#include "test_localizationmanager.moc"
