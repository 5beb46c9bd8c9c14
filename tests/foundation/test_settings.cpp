/*
 * Exercises the live settings object over a record held in memory: what it takes from the record,
 * what it writes back, which changes it logs and signals, and when its delayed saves run. Settings
 * gets the shared record, a callback that counts saves here, and a source of localized texts. The
 * tests compare the record's JSON and the lines added to the shared log since a mark. Building a
 * Settings schedules a save of its own, so tests that count later saves either let it happen first
 * or let their changes join it. The environment variable and the text resolver hold for the whole
 * process.
 */
#include "TestSupport.h"

#include "foundation/Bookmark.h"
#include "foundation/LocalizationManager.h"
#include "foundation/LogActor.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Settings.h"
#include "foundation/SettingsData.h"
#include "foundation/SettingsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// Sends the lookup of the user's videos folder to a folder of the test's choice. By the XDG
// convention that folder is named in user-dirs.dirs under XDG_CONFIG_HOME, so both the file and
// the variable are needed.
void setVideosFolder(const QTemporaryDir &dir, const QString &path)
{
    const QString config = dir.filePath(QStringLiteral("xdgconfig"));
    TestSupport::writeFile(config + QStringLiteral("/user-dirs.dirs"),
                           QStringLiteral("XDG_VIDEOS_DIR=\"%1\"\n").arg(path).toUtf8());
    qputenv("XDG_CONFIG_HOME", config.toUtf8());
}

// Reads the record's text as it stands now. Text that is no JSON object gives an empty object, so
// a check on a key then sees an empty value rather than a parse error.
QJsonObject stored(const SettingsModel &model)
{
    return QJsonDocument::fromJson(model.settingsJSON().toUtf8()).object();
}

// Messages of the shared log written since `mark`, without the lines of other parts.
QStringList settingsLines(int mark)
{
    // The match is case-sensitive: "Settings: Saving settings to database" is kept for its prefix,
    // not for the lower-case word. Where a test compares the whole list, a surplus line fails it
    // just as a lacking one does.
    QStringList out;
    for (const QString &line : TestSupport::sharedLogMessagesSince(mark))
        if (line.contains(QStringLiteral("Settings")))
            out << line;
    return out;
}

// A live settings object over its own record, counting its saves.
struct Fixture
{
    // Members are destroyed in reverse order, so settings goes first. It may still save from its
    // destructor, and then the callback needs the counter and the save needs the record.
    std::shared_ptr<SettingsModel> model;
    int saves = 0;
    std::unique_ptr<Settings> settings;

    // A null json picks the default-constructed record; an empty but non-null string would be
    // passed on as the record's text. The callback holds the address of this fixture, so a Fixture
    // must stay where it was built.
    Fixture(LocalizationManager *localization, const QString &json = QString())
        : model(json.isNull() ? std::make_shared<SettingsModel>()
                              : std::make_shared<SettingsModel>(QStringLiteral("Settings"), json))
    {
        // The callback does nothing but count. The new text reaches the record without its help,
        // which is why stored() can be checked after a save.
        settings = std::make_unique<Settings>(
            model, [this] { ++saves; }, localization);
    }

    // Lets the save that every construction schedules happen.
    void settle() { QTRY_COMPARE_WITH_TIMEOUT(saves, 1, 2000); }
};

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared ahead of the managers, which are given its address, so that it is destroyed after
    // them.
    NotificationCenter m_center;
    std::unique_ptr<LocalizationManager> m_localization; // the shipped en-US texts
    std::unique_ptr<LocalizationManager> m_noBundle;     // no language folder at all
    std::unique_ptr<LocalizationManager> m_german;       // en-US and de-DE folders

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Has to come before the first Settings: a default document makes its sorted folder inside
        // the videos folder, which would otherwise be the real one of whoever runs the tests.
        setVideosFolder(m_dir, m_dir.filePath(QStringLiteral("Videos")));
        m_localization = std::make_unique<LocalizationManager>(LocalizationManager::defaultLocalesRoot(), &m_center);
        m_localization->installAsResolver(); // the default document's texts
        QDir().mkpath(m_dir.filePath(QStringLiteral("empty-locales")));
        // Neither this manager nor the German one is installed as resolver. They reach a Settings
        // through its constructor alone, so a test can tell their texts from those of the default
        // document.
        m_noBundle = std::make_unique<LocalizationManager>(m_dir.filePath(QStringLiteral("empty-locales")), &m_center);
        const QString german = m_dir.filePath(QStringLiteral("german-locales"));
        TestSupport::writeFile(german + QStringLiteral("/en-US/strings.json"),
                               R"({"settings.files_and_folders.unsorted_subfolder.default": "Unsorted",
                                   "settings.default_tags_csv": "Red, Yellow, Green"})");
        TestSupport::writeFile(german + QStringLiteral("/de-DE/strings.json"),
                               R"({"settings.files_and_folders.unsorted_subfolder.default": "Unsortiert",
                                   "settings.default_tags_csv": "Rot, Gelb, Grün"})");
        m_german = std::make_unique<LocalizationManager>(german, &m_center);
    }

    // The stored locales are already replaced by en-US when the constructor returns, and the
    // columns, absent from this record, have their default. The record itself catches up with the
    // scheduled save.
    void constructionSchedulesOneSaveThatRewritesTheRecord()
    {
        const int mark = TestSupport::sharedLogCount();
        Fixture f(m_localization.get(), QStringLiteral(R"({"userLocaleIdentifier": "fr-FR",
            "transcriptionLocaleIdentifier": "de-DE", "tags": ["Red", "Yellow", "Green"], "topicsDiscussed": "Cats"})"));
        QCOMPARE(f.settings->userLocaleIdentifier(), QStringLiteral("en-US"));
        QCOMPARE(f.settings->transcriptionLocaleIdentifier(), QStringLiteral("en-US"));
        QCOMPARE(f.settings->tagsListCSV(), QStringLiteral("Red, Yellow, Green"));
        QCOMPARE(f.settings->categorizeVideoSummaryTableColumnsJSON(), Settings::defaultColumnsJSON());
        // The event loop has had no turn yet, so at this point the save can be scheduled but not
        // done.
        QVERIFY(f.settings->hasPendingSave());
        QCOMPARE(f.saves, 0);
        f.settle();

        const QJsonObject doc = stored(*f.model);
        QCOMPARE(doc.value(QStringLiteral("userLocaleIdentifier")).toString(), QStringLiteral("en-US"));
        QCOMPARE(doc.value(QStringLiteral("transcriptionLocaleIdentifier")).toString(), QStringLiteral("en-US"));
        QCOMPARE(doc.value(QStringLiteral("topicsDiscussed")).toString(), QStringLiteral("Cats"));
        QCOMPARE(doc.value(QStringLiteral("tags")).toArray(), QJsonArray({"Red", "Yellow", "Green"}));
        // Replacing the two locales leaves no line, while filling in the columns does, without
        // showing the values.
        QCOMPARE(settingsLines(mark),
                 QStringList({QStringLiteral("Settings: categorizeVideoSummaryTableColumnsJSON changed"),
                              QStringLiteral("Settings: Saving settings to database")}));
    }

    // Text that can't be parsed doesn't stop the construction. The object takes the full default
    // document, sorted folder included, whereas a readable record that merely lacks the folder key
    // leaves the folder unset, as descriptionAndDisplayName() shows.
    void unreadableRecordGivesDefaultsWrittenOverIt()
    {
        const int mark = TestSupport::sharedLogCount();
        Fixture f(m_localization.get(), QStringLiteral("this is not JSON"));
        QCOMPARE(f.settings->topicsDiscussed(), QStringLiteral("Daily activities"));
        QCOMPARE(f.settings->tagsListCSV(), QStringLiteral("Red, Yellow, Green"));
        QVERIFY(f.settings->sortedFolder().has_value());
        f.settle();
        QCOMPARE(stored(*f.model).value(QStringLiteral("termsCommonlyUsed")).toString(), QStringLiteral("okay, um"));
        const QStringList lines = settingsLines(mark);
        QVERIFY(!lines.isEmpty());
        // The fixed beginning and end are compared and the error text between them is left open.
        QVERIFY2(lines.first().startsWith(QStringLiteral("Settings: Failed to load settings JSON - "))
                     && lines.first().endsWith(QStringLiteral(". Using defaults.")),
                 qPrintable(lines.first()));
    }

    // Each setter logs its own line on the spot, in call order, while the save is put off and
    // shared by all three changes.
    void changesWithinTheDelayGiveOneLineEachAndOneSave()
    {
        Fixture f(m_localization.get());
        // settle() waits for a count of exactly 1, so it belongs before the first change. The mark
        // is taken after it to keep the lines of the construction out of the list below.
        f.settle();
        const int mark = TestSupport::sharedLogCount();
        // Change lines never carry the context prefix.
        globalLog().pushContext(QStringLiteral("clip.mov, currentIndex=1"));
        QElapsedTimer clock;
        f.settings->setUnsortedSubfolder(QStringLiteral("Inbox"));
        f.settings->setCreateTranscriptionFile(true);
        f.settings->setFilenameTemplate(FilenameTemplateEnum::F);
        // Started after the last setter, so it measures how long the save waited after the final
        // change.
        clock.start();
        // Popped before the event loop runs again. The save line is thus written outside the
        // context and is expected without a prefix in any case.
        globalLog().popContext();
        QCOMPARE(f.saves, 1);

        QTRY_COMPARE_WITH_TIMEOUT(f.saves, 2, 2000);
        QVERIFY2(clock.elapsed() >= 290, qPrintable(QString::number(clock.elapsed())));
        QTest::qWait(400); // no third save follows
        QCOMPARE(f.saves, 2);

        // Texts and flags are quoted alike, and an enum value appears under its case name.
        QCOMPARE(settingsLines(mark),
                 QStringList({QStringLiteral("Settings: unsortedSubfolder changed from 'Unsorted' to 'Inbox'"),
                              QStringLiteral("Settings: createTranscriptionFile changed from 'false' to 'true'"),
                              QStringLiteral("Settings: filenameTemplate changed from 'YYMMDD_HHMMSS_F' to 'F'"),
                              QStringLiteral("Settings: Saving settings to database")}));
        const QJsonObject doc = stored(*f.model);
        QCOMPARE(doc.value(QStringLiteral("unsortedSubfolder")).toString(), QStringLiteral("Inbox"));
        QCOMPARE(doc.value(QStringLiteral("createTranscriptionFile")).toBool(), true);
        QCOMPARE(doc.value(QStringLiteral("filenameTemplate")).toString(), QStringLiteral("F"));
    }

    // A setter given an equal value must do nothing: no signal, no log line, no pending save. For
    // texts, equal means canonically equivalent, so a decomposed é does not replace a composed
    // one.
    void equalWritesAreSilent()
    {
        Fixture f(m_localization.get());
        f.settle();
        Settings &s = *f.settings;
        // Stores é as the single code point U+00E9 and waits for that save, so the spies and the
        // mark below start from an object at rest.
        s.setTopicsDiscussed(QStringLiteral("Caf\u00e9"));
        QTRY_COMPARE_WITH_TIMEOUT(f.saves, 2, 2000);
        const int mark = TestSupport::sharedLogCount();

        QSignalSpy topics(&s, &Settings::topicsDiscussedChanged);
        QSignalSpy flag(&s, &Settings::renameSortedFilesChanged);
        QSignalSpy choice(&s, &Settings::transcriptionPolicyChanged);
        QSignalSpy folder(&s, &Settings::sortedFolderChanged);
        QSignalSpy columns(&s, &Settings::categorizeVideoSummaryTableColumnsJSONChanged);
        QSignalSpy locale(&s, &Settings::userLocaleIdentifierChanged);
        s.setTopicsDiscussed(QStringLiteral("Cafe\u0301")); // canonically the same text
        s.setRenameSortedFiles(s.renameSortedFiles());
        s.setTranscriptionPolicy(s.transcriptionPolicy());
        s.setSortedFolder(s.sortedFolder());
        s.setCategorizeVideoSummaryTableColumnsJSON(s.categorizeVideoSummaryTableColumnsJSON());
        s.setUserLocaleIdentifier(QStringLiteral("en-US"));
        // Asked before the loop runs again, so a save wrongly scheduled by one of the setters
        // would still be pending here.
        QVERIFY(!s.hasPendingSave());
        for (QSignalSpy *spy : {&topics, &flag, &choice, &folder, &columns, &locale})
            QCOMPARE(spy->count(), 0);
        QTest::qWait(350); // no save follows the unchanged values
        QCOMPARE(f.saves, 2);
        QCOMPARE(settingsLines(mark), QStringList());
    }

    // clang-format off
    void localesStayPinnedAtEnUS_data()
    {
        QTest::addColumn<QString>("property");
        QTest::newRow("interface") << "userLocaleIdentifier";
        QTest::newRow("transcription") << "transcriptionLocaleIdentifier";
    }
    // clang-format on

    void localesStayPinnedAtEnUS()
    {
        QFETCH(QString, property);
        Fixture f(m_localization.get());
        f.settle();
        const int mark = TestSupport::sharedLogCount();
        // Looked up by name so that one body serves both rows, with the notify signal taken from
        // the property itself.
        const QMetaProperty meta = f.settings->metaObject()->property(
            f.settings->metaObject()->indexOfProperty(property.toLatin1().constData()));
        // The string form of QSignalSpy expects what SIGNAL() builds, which is the signature with
        // the digit 2 in front. methodSignature() returns it without the digit.
        QSignalSpy notified(f.settings.get(), QByteArray("2" + meta.notifySignal().methodSignature()).constData());
        QVERIFY(notified.isValid());
        // True because the property exists and accepts a text; it doesn't mean that the value
        // stays.
        QVERIFY(f.settings->setProperty(property.toLatin1().constData(), QStringLiteral("de-DE")));
        // Counted before the event loop runs, so both signals come from within the setter call:
        // the value turns to de-DE and then back to en-US.
        const int notifications = int(notified.count());
        QCOMPARE(f.settings->property(property.toLatin1().constData()).toString(), QStringLiteral("en-US"));
        QCOMPARE(notifications, 2);
        QTRY_COMPARE_WITH_TIMEOUT(f.saves, 2, 2000);
        // The way back is the one change logged, with de-DE as the old value. A save follows even
        // though the value ends where it began.
        QCOMPARE(settingsLines(mark),
                 QStringList({QStringLiteral("Settings: %1 changed from 'de-DE' to 'en-US'").arg(property),
                              QStringLiteral("Settings: Saving settings to database")}));
        QCOMPARE(stored(*f.model).value(property).toString(), QStringLiteral("en-US"));
    }

    // clang-format off
    void tagRule_data()
    {
        // The rows fix an order of steps: trim the whole text, split it at commas, drop empty
        // pieces, then trim the pieces left. In "Red, ,Green" the middle piece is a blank when the
        // text is split, so it survives and is trimmed to an empty tag, while ",Red,,Green," loses
        // its empty pieces. Without the first trim, the row of blanks would give one empty tag
        // instead of none.
        QTest::addColumn<QString>("csv");
        QTest::addColumn<QStringList>("tags");
        QTest::newRow("empty") << "" << QStringList();
        QTest::newRow("blanks only") << " \n\t " << QStringList();
        QTest::newRow("trimmed") << "  Red ,\nYellow\n, Green " << QStringList({"Red", "Yellow", "Green"});
        QTest::newRow("stray commas") << ",Red,,Green," << QStringList({"Red", "Green"});
        QTest::newRow("blank piece stays empty") << "Red, ,Green" << QStringList({"Red", "", "Green"});
        QTest::newRow("order and duplicates") << "b,a,b" << QStringList({"b", "a", "b"});
    }
    // clang-format on

    void tagRule()
    {
        QFETCH(QString, csv);
        QFETCH(QStringList, tags);
        Fixture f(m_localization.get());
        f.settings->setTagsListCSV(csv);
        QCOMPARE(f.settings->tags(), tags);
        // Writes at once, so the record can be read without waiting for the delayed save.
        f.settings->save();
        QCOMPARE(stored(*f.model).value(QStringLiteral("tags")).toArray(), QJsonArray::fromStringList(tags));
    }

    // The object holds the canned replies as text, the saved record holds them as lists. A text
    // that doesn't decode stays in the object as entered but is saved as an empty list.
    void cannedRepliesKeepTheirKeyOrderAndInvalidTextSavesEmpty()
    {
        Fixture f(m_localization.get());
        const QString text = f.settings->categorizeVoiceNotesStaticResponse();
        // The quotes are part of the search text, so "folder" can't match within
        // "folder_confidence". The order checked below isn't alphabetical, while QJsonObject sorts
        // its keys, so building the text through QJsonObject would break it.
        const qsizetype tags = text.indexOf(QStringLiteral("\"tags\""));
        const qsizetype folder = text.indexOf(QStringLiteral("\"folder\""));
        const qsizetype name = text.indexOf(QStringLiteral("\"proposed_name\""));
        const qsizetype confidence = text.indexOf(QStringLiteral("\"folder_confidence\""));
        // Testing the first position against -1 is enough: a later key that is missing would give
        // -1 and break the chain.
        QVERIFY2(tags >= 0 && tags < folder && folder < name && name < confidence, qPrintable(text));
        QVERIFY(text.contains(QLatin1Char('\n')));
        const QString pairs = f.settings->transcriptionStaticResponse();
        QVERIFY(pairs.indexOf(QStringLiteral("\"start\"")) < pairs.indexOf(QStringLiteral("\"end\"")));

        // The texts decode again into the same records.
        f.settings->save();
        QCOMPARE(SettingsData::decode(f.model->settingsJSON().toUtf8()).categorizeVoiceNotesStaticResponse,
                 SettingsData::defaultCategorizationStubs());
        QCOMPARE(SettingsData::decode(f.model->settingsJSON().toUtf8()).transcriptionStaticResponse,
                 SettingsData::defaultTranscriptionStubs());

        // Well-formed JSON, but its record lacks tags, name and confidence, so it can't be decoded
        // into a reply.
        f.settings->setCategorizeVoiceNotesStaticResponse(QStringLiteral("[{\"folder\": \"x\"}]"));
        f.settings->setTranscriptionStaticResponse(QStringLiteral("not json"));
        // Having no value is not saved as an empty list; the record gets the default columns.
        f.settings->setCategorizeVideoSummaryTableColumnsJSON(std::nullopt);
        f.settings->save();
        const SettingsData saved = SettingsData::decode(f.model->settingsJSON().toUtf8());
        QVERIFY(saved.categorizeVoiceNotesStaticResponse.isEmpty());
        QVERIFY(saved.transcriptionStaticResponse.isEmpty());
        QCOMPARE(saved.categorizeVideoSummaryTableColumns, SettingsData::defaultSummaryTableColumns());
        QCOMPARE(f.settings->transcriptionStaticResponse(), QStringLiteral("not json"));
        // The compact form without blanks: names of 14, 16, 14, 8 and 14 letters make 66, and 10
        // quotes, 4 commas and 2 brackets bring it to 82.
        QCOMPARE(Settings::defaultColumnsJSON().size(), 82);

        // A rebuilt object shows the empty lists.
        Settings rebuilt(
            f.model, [] {}, m_localization.get());
        QCOMPARE(QJsonDocument::fromJson(rebuilt.transcriptionStaticResponse().toUtf8()).array(), QJsonArray());
    }

    // Of the policies set here, noVoicenotePolicy does go back to its default, while the
    // transcription and update policies stay, as does the quick-start flag. The texts come from
    // the object's own manager: without a language table a key is returned as itself, which sets a
    // reset text apart from the "Unsorted" of the installed resolver.
    void resetLeavesPoliciesAndCannedTextsAlone()
    {
        Fixture f(m_noBundle.get());
        Settings &s = *f.settings;
        s.setSortedFolder(std::nullopt);
        s.setUnsortedSubfolder(QStringLiteral("Misc"));
        s.setNoVoicenotePolicy(NoVoicenotePolicyEnum::CopyToUnsortedSubfolder);
        s.setRenameSortedFiles(false);
        s.setTopicsDiscussed(QStringLiteral("x"));
        s.setShowQuickStartHelpButton(false);
        s.setTranscriptionPolicy(TranscriptionPolicyEnum::SimulateResponseStatic);
        s.setAboutUpdateProcessPolicy(AboutUpdateProcessPolicyEnum::UpdateCheckFailed);
        s.setCategorizeVoiceNotesStaticResponse(QStringLiteral("[]"));
        s.setCategorizeVideoSummaryTableColumnsJSON(QStringLiteral("[\"showTags\"]"));
        // There was no settle() before the setters, so their save joins the one from the
        // construction and the count reaches 1, not 2.
        QTRY_COMPARE_WITH_TIMEOUT(f.saves, 1, 2000);

        const int mark = TestSupport::sharedLogCount();
        s.resetToDefaults();
        QVERIFY(s.sortedFolder().has_value());
        QCOMPARE(s.unsortedSubfolder(), QStringLiteral("settings.files_and_folders.unsorted_subfolder.default"));
        QCOMPARE(s.topicsDiscussed(), QStringLiteral("settings.transcription.topics_discussed.default"));
        QCOMPARE(s.termsCommonlyUsed(), QStringLiteral("settings.transcription.terms_commonly_used.default"));
        // The key stands in for the tag list and holds no comma, so it counts as one tag.
        QCOMPARE(s.tagsListCSV(), QStringLiteral("settings.default_tags_csv"));
        QCOMPARE(s.noVoicenotePolicy(), NoVoicenotePolicyEnum::ReusePrecedingCategorization);
        QCOMPARE(s.renameSortedFiles(), true);
        QCOMPARE(s.categorizeVideoSummaryTableColumnsJSON(), Settings::defaultColumnsJSON());
        QCOMPARE(s.showQuickStartHelpButton(), false);
        QCOMPARE(s.transcriptionPolicy(), TranscriptionPolicyEnum::SimulateResponseStatic);
        QCOMPARE(s.aboutUpdateProcessPolicy(), AboutUpdateProcessPolicyEnum::UpdateCheckFailed);
        QCOMPARE(s.categorizeVoiceNotesStaticResponse(), QStringLiteral("[]"));
        QTRY_COMPARE_WITH_TIMEOUT(f.saves, 2, 2000);
        QTest::qWait(350); // no further save follows
        QCOMPARE(f.saves, 2);
        const QStringList lines = settingsLines(mark);
        // The reset changes several values at once and still ends in a single save.
        QCOMPARE(lines.filter(QStringLiteral("Saving settings")).size(), 1);
        QVERIFY(lines.contains(QStringLiteral("Settings: sortedFolder changed")));
        QVERIFY(!lines.filter(QStringLiteral("transcriptionPolicy")).size());
    }

    void localizedDefaultsUseTheGivenLocales()
    {
        Fixture f(m_german.get());
        // The first locale governs the subfolder name, the second the tags. With no first locale
        // the name stays English although a German one exists.
        f.settings->applyLocalizedDefaults(std::nullopt, QStringLiteral("de-DE"));
        QCOMPARE(f.settings->unsortedSubfolder(), QStringLiteral("Unsorted"));
        QCOMPARE(f.settings->tagsListCSV(), QStringLiteral("Rot, Gelb, Grün"));
        // Neither locale has a folder of its own here: de-AT is served by de-DE, and en-GB by
        // en-US.
        f.settings->applyLocalizedDefaults(QStringLiteral("de-AT"), QStringLiteral("en-GB"));
        QCOMPARE(f.settings->unsortedSubfolder(), QStringLiteral("Unsortiert"));
        QCOMPARE(f.settings->tagsListCSV(), QStringLiteral("Red, Yellow, Green"));
    }

    void descriptionAndDisplayName()
    {
        Fixture f(m_localization.get(), QStringLiteral(R"({"unsortedSubfolder": "Later", "tags": ["A", "B"]})"));
        Settings &s = *f.settings;
        QVERIFY(!s.sortedFolder());
        // Compared as a whole, so order, indentation and quoting are fixed: texts stand in quotes,
        // flags and enum values don't. The columns, the update policy and the canned replies are
        // not part of the description.
        QCOMPARE(s.description(),
                 QStringLiteral(
                     "Settings{\n  userLocaleIdentifier: 'en-US',\n  unsortedSubfolder: 'Later',\n"
                     "  noVoicenotePolicy: ReusePrecedingCategorization,\n  sortedFolder: [not-set],\n"
                     "  createTranscriptionFile: false,\n  renameSortedFiles: true,\n"
                     "  filenameTemplate: YYMMDD_HHMMSS_F,\n  transcriptionLocaleIdentifier: 'en-US',\n"
                     "  topicsDiscussed: 'Daily activities',\n  termsCommonlyUsed: 'okay, um',\n"
                     "  tagsListCSV: 'A, B',\n  showQuickStartHelpButton: true,\n"
                     "  categorizeVoiceNotesAPIPolicy: UseQuillmoorAPI,\n  transcriptionPolicy: UseOnDeviceEngine,\n"
                     "  prepareCategorizationOperationsPolicy: NormalCodePath,\n"
                     "  applyPendingCategorizationPolicy: NormalCodePath,\n"
                     "  applyCategorizationOperationsPolicy: NormalCodePath\n}"));
        QCOMPARE(s.sortedFolderDisplayName(), QStringLiteral("No folder selected"));

        const QString folder = m_dir.filePath(QStringLiteral("Sorted Clips"));
        // The folder has to exist because description() resolves the bookmark and would otherwise
        // report an error instead of the path.
        QVERIFY(QDir().mkpath(folder));
        s.setSortedFolder(Bookmark::create(QUrl::fromLocalFile(folder)));
        QVERIFY(s.description().contains(QStringLiteral(",\n  sortedFolder: '") + folder + QStringLiteral("',\n")));
        QCOMPARE(s.sortedFolderDisplayName(), QStringLiteral("Sorted Clips"));

        // The name is read from the bookmark alone, never from the disk: a
        // folder gone since still shows its name (the description, which
        // resolves, tells the error).
        QVERIFY(QDir(folder).removeRecursively());
        QVERIFY(s.description().contains(QStringLiteral(",\n  sortedFolder: [bookmark-error: ")));
        QCOMPARE(s.sortedFolderDisplayName(), QStringLiteral("Sorted Clips"));

        // Three kinds of unusable bytes: no JSON, a version other than 1, and an empty path. None
        // of them yields a name, so the display text differs from that of a folder that is merely
        // gone.
        for (const QByteArray &notABookmark : {QByteArray("no bookmark"), QByteArray(R"({"version":2,"path":"/x"})"),
                                               QByteArray(R"({"version":1,"path":""})")}) {
            s.setSortedFolder(notABookmark);
            QVERIFY(s.description().contains(QStringLiteral(",\n  sortedFolder: [bookmark-error: ")));
            QCOMPARE(s.sortedFolderDisplayName(), QStringLiteral("Invalid folder selection"));
        }
    }

    // clang-format off
    void quotation_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expected");
        QTest::newRow("en-US") << "en-US" << QStringLiteral("\u201cZuli\u201d");
        QTest::newRow("de-DE") << "de-DE" << QStringLiteral("\u201eZuli\u201c");
        QTest::newRow("fr-FR") << "fr-FR" << QStringLiteral("\u00abZuli\u00bb");
    }
    // clang-format on

    void quotation()
    {
        QFETCH(QString, locale);
        QFETCH(QString, expected);
        // French puts a no-break space inside the guillemets, U+00A0 or the narrow U+202F
        // depending on the locale data. Removing both keeps the result independent of that choice.
        QCOMPARE(quotedForLocale(locale, QStringLiteral("Zuli")).remove(QChar(0x00a0)).remove(QChar(0x202f)), expected);
    }

    // No event loop runs between the change and the check, so the second save has to come from the
    // destructor. The fixture shares ownership of the record, which can therefore still be read
    // afterwards.
    void destroyingWithASavePendingSavesAtOnce()
    {
        Fixture f(m_localization.get());
        f.settle();
        f.settings->setTermsCommonlyUsed(QStringLiteral("Zuli, tripod"));
        f.settings.reset();
        QCOMPARE(f.saves, 2);
        QCOMPARE(stored(*f.model).value(QStringLiteral("termsCommonlyUsed")).toString(),
                 QStringLiteral("Zuli, tripod"));
    }

    // Last: runs the application's event loop to its end.
    void aPendingSaveSurvivesQuitting()
    {
        Fixture f(m_localization.get());
        f.settle();
        f.settings->setTopicsDiscussed(QStringLiteral("Hiking"));
        // Tells a handler that never ran from one that ran and found no further save.
        int savesWhenQuitting = -1;
        // Direct slots run in the order they were connected. This one is connected after the
        // Settings was built, so a save made by an earlier slot is already counted when it runs.
        const QMetaObject::Connection watch =
            connect(qApp, &QCoreApplication::aboutToQuit, this, [&] { savesWhenQuitting = f.saves; });
        // Quits on an early pass of the loop, well before the save delay is over, so the delay
        // alone can't have brought the save.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QCoreApplication::exec();
        // The lambda refers to locals of this function, so the connection must end before they do.
        disconnect(watch);
        QCOMPARE(f.saves, 2);
        QCOMPARE(savesWhenQuitting, 2);
        QVERIFY(!f.settings->hasPendingSave());
        QCOMPARE(stored(*f.model).value(QStringLiteral("topicsDiscussed")).toString(), QStringLiteral("Hiking"));
    }
};

// Provides the QCoreApplication that the save delay, the waits and qApp need, without a window
// system. The moc file is included below because a Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
