/*
 * Pins down the stored form of the settings: how a document is written as JSON, what decoding
 * tolerates, and which values a new document gets. Decoding fails on two levels: text that is no
 * JSON object throws, while a bad or missing key inside an object takes its fallback. Two sorts of
 * defaults are kept apart: the fixed English fallbacks for gaps in a stored document, and
 * defaults(), which asks the installed language table and makes a sorted folder on disk. Several
 * tests spoil one part of a custom document and compare the whole result.
 */
#include "TestSupport.h"

#include "foundation/Bookmark.h"
#include "foundation/Localization.h"
#include "foundation/LocalizationManager.h"
#include "foundation/NotificationCenter.h"
#include "foundation/SettingsData.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

// A document with every key away from its default.
SettingsData customDocument()
{
    // A key left at its fallback here would hide a wrong reset, since both values would compare
    // equal. A new key therefore needs a differing value here, and an entry in fieldCopies()
    // before a row can spoil it.
    SettingsData d;
    // Whole seconds in UTC, because the encoded date keeps nothing finer and the round trips below
    // compare for equality.
    d.metadata = Metadata{77, QStringLiteral("2.3.4"), 1, QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9), Qt::UTC)};
    d.userLocaleIdentifier = QStringLiteral("de-DE");
    d.showQuickStartHelpButton = false;
    d.showOnboardingWizardOnLogin = false;
    d.unsortedSubfolder = QStringLiteral("Unsortiert");
    d.noVoicenotePolicy = NoVoicenotePolicyEnum::CopyToUnsortedSubfolder;
    // The literal is split because b is a hexadecimal digit and would be read as part of the
    // escape before it. The length is given because the data starts with a zero byte, at which a
    // plain C string would end: 2 bytes, 8 letters and 1 byte make 11.
    d.sortedFolderBookmark = QByteArray("\x00\x01"
                                        "bookmark"
                                        "\xff",
                                        11);
    d.createTranscriptionFile = true;
    d.renameSortedFiles = false;
    // Differs from the fallback YYMMDD_HHMMSS_F in letter case alone, so it would be lost if case
    // names were matched loosely.
    d.filenameTemplate = FilenameTemplateEnum::YYMMDD_hhmmss_F;
    d.transcriptionLocaleIdentifier = QStringLiteral("fr-FR");
    d.topicsDiscussed = QStringLiteral("Hiking\nand \"climbing\"");
    d.termsCommonlyUsed = QStringLiteral("Zuli, Grüezi");
    // The null string comes back from JSON as an empty one, and QString treats the two as equal.
    // It also shows that an empty tag survives storage.
    d.tags = {QStringLiteral("Blue"), QString(), QStringLiteral("Ünïcode")};
    d.categorizeVoiceNotesAPIPolicy = CategorizeVoicenotesAPIPolicyEnum::SimulateAITimeout;
    d.categorizeVoiceNotesStaticResponse = {{{QStringLiteral("a")}, QStringLiteral("x/y"), QStringLiteral("n"), 0.25}};
    d.transcriptionPolicy = TranscriptionPolicyEnum::SimulateResponseStatic;
    d.transcriptionStaticResponse = {{QStringLiteral("s"), QStringLiteral("e")}};
    d.prepareCategorizationOperationsPolicy = PrepareCategorizationOperationsPolicyEnum::NoAccessSourceFile;
    d.applyPendingCategorizationPolicy = ApplyPendingCategorizationPolicyEnum::ThrowNSError;
    d.applyCategorizationOperationsPolicy = ApplyCategorizationOperationsPolicyEnum::ThrowBookmarkResolutionFailed;
    d.aboutUpdateProcessPolicy = AboutUpdateProcessPolicyEnum::UpdateCheckFailed;
    d.categorizeVideoSummaryTableColumns = {QStringLiteral("showTags")};
    return d;
}

using FieldCopy = std::function<void(SettingsData &, const SettingsData &)>;
// Pairs the name of a member, as text, with a function that copies this member. The text also
// serves as the JSON key, so the macro suits members spelled exactly like their key.
#define FIELD(name)                                                                                                    \
    {                                                                                                                  \
        QStringLiteral(#name), [](SettingsData &to, const SettingsData &from) { to.name = from.name; }                 \
    }
// Lets a test replace one member chosen by its JSON key. Metadata is left out, as it has a test of
// its own. For a key not listed here, value() returns an empty std::function, and calling that
// throws std::bad_function_call.
const QHash<QString, FieldCopy> &fieldCopies()
{
    static const QHash<QString, FieldCopy> copies = {
        FIELD(userLocaleIdentifier),
        FIELD(showQuickStartHelpButton),
        FIELD(showOnboardingWizardOnLogin),
        FIELD(unsortedSubfolder),
        FIELD(noVoicenotePolicy),
        FIELD(sortedFolderBookmark),
        FIELD(createTranscriptionFile),
        FIELD(renameSortedFiles),
        FIELD(filenameTemplate),
        FIELD(transcriptionLocaleIdentifier),
        FIELD(topicsDiscussed),
        FIELD(termsCommonlyUsed),
        FIELD(tags),
        FIELD(categorizeVoiceNotesAPIPolicy),
        FIELD(categorizeVoiceNotesStaticResponse),
        FIELD(transcriptionPolicy),
        FIELD(transcriptionStaticResponse),
        FIELD(prepareCategorizationOperationsPolicy),
        FIELD(applyPendingCategorizationPolicy),
        FIELD(applyCategorizationOperationsPolicy),
        FIELD(aboutUpdateProcessPolicy),
        FIELD(categorizeVideoSummaryTableColumns),
    };
    return copies;
}
#undef FIELD

// Tells newly made metadata from stored metadata. The minute of tolerance covers the time between
// decoding and this check, while the 2024 date of the custom document falls far outside it.
bool isFreshMetadata(const Metadata &m)
{
    const Metadata expected = Metadata::makeNew();
    return m.build == expected.build && m.version == expected.version && m.schemaVersion == 1
        && qAbs(m.lastUpdated.secsTo(QDateTime::currentDateTimeUtc())) < 60;
}

// Points the user's videos folder at `path` for the calling test.
void setVideosFolder(const QTemporaryDir &dir, const QString &path)
{
    // The path is the same for a given dir, so a later call replaces the folder set by an earlier
    // one. The variable is seen by the whole process, hence also by the tests that follow.
    const QString config = dir.filePath(QStringLiteral("xdgconfig"));
    TestSupport::writeFile(config + QStringLiteral("/user-dirs.dirs"),
                           QStringLiteral("XDG_VIDEOS_DIR=\"%1\"\n").arg(path).toUtf8());
    qputenv("XDG_CONFIG_HOME", config.toUtf8());
}

} // namespace

// Qt Test runs the functions in the order of their declaration. That matters towards the end,
// where one test installs a language table and the next removes it, and where the sorted folder is
// made on disk.
class TestSettingsData : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Handed to a LocalizationManager by address, so it lives as long as the test object.
    NotificationCenter m_center;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // defaults() makes a folder on disk, so the videos folder has to lead into the temporary
        // directory before a test calls it.
        setVideosFolder(m_dir, m_dir.filePath(QStringLiteral("Videos")));
    }

    // An empty object is a valid document, unlike empty text. The texts are English although no
    // test has installed a resolver yet, so they are fixed values and not taken from a language
    // table. The sorted folder stays unset, where defaults() would make one.
    void emptyObjectGivesEveryFallback()
    {
        const SettingsData d = SettingsData::decode("{}");
        QVERIFY(isFreshMetadata(d.metadata));
        QCOMPARE(d.userLocaleIdentifier, QStringLiteral("en-US"));
        QCOMPARE(d.transcriptionLocaleIdentifier, QStringLiteral("en-US"));
        QVERIFY(d.showQuickStartHelpButton);
        QVERIFY(d.showOnboardingWizardOnLogin);
        QCOMPARE(d.unsortedSubfolder, QStringLiteral("Unsorted"));
        QCOMPARE(d.noVoicenotePolicy, NoVoicenotePolicyEnum::ReusePrecedingCategorization);
        QVERIFY(!d.sortedFolderBookmark);
        QVERIFY(!d.createTranscriptionFile);
        QVERIFY(d.renameSortedFiles);
        QCOMPARE(d.filenameTemplate, FilenameTemplateEnum::YYMMDD_HHMMSS_F);
        QCOMPARE(d.topicsDiscussed, QStringLiteral("Daily activities"));
        QCOMPARE(d.termsCommonlyUsed, QStringLiteral("okay, um"));
        QCOMPARE(d.tags, (QStringList{"Red", "Yellow", "Green"}));
        QCOMPARE(d.categorizeVoiceNotesAPIPolicy, CategorizeVoicenotesAPIPolicyEnum::UseQuillmoorAPI);
        QCOMPARE(d.categorizeVoiceNotesStaticResponse,
                 (QList<CategorizationStub>{{{}, "personal", "Grocery reminder", 0.95},
                                            {{"Red", "Yellow"}, "work", "Meeting: Q3 results with John", 0.85},
                                            {{"Green"}, "random", "Interesting AI podcast", 0.5}}));
        QCOMPARE(d.transcriptionPolicy, TranscriptionPolicyEnum::UseOnDeviceEngine);
        QCOMPARE(d.transcriptionStaticResponse,
                 (QList<TranscriptionStub>{{"I'm at the party, drinking a cocktail!", ""},
                                           {"", ""},
                                           {"", "Trash this video"},
                                           {"Just taking a walk around the city", ""}}));
        QCOMPARE(d.prepareCategorizationOperationsPolicy, PrepareCategorizationOperationsPolicyEnum::NormalCodePath);
        QCOMPARE(d.applyPendingCategorizationPolicy, ApplyPendingCategorizationPolicyEnum::NormalCodePath);
        QCOMPARE(d.applyCategorizationOperationsPolicy, ApplyCategorizationOperationsPolicyEnum::NormalCodePath);
        QCOMPARE(d.aboutUpdateProcessPolicy, AboutUpdateProcessPolicyEnum::SoftwareIsUpToDate);
        QCOMPARE(d.categorizeVideoSummaryTableColumns,
                 (QStringList{"showSourceFile", "showTargetFolder", "showTargetName", "showTags", "showConfidence"}));
    }

    // clang-format off
    void notAnObjectFails_data()
    {
        // The array row is well-formed JSON and still fails, because the top level has to be an
        // object.
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not json") << QByteArray("settings");
        QTest::newRow("array") << QByteArray("[]");
        QTest::newRow("truncated") << QByteArray("{\"tags\": [");
    }
    // clang-format on

    void notAnObjectFails()
    {
        QFETCH(QByteArray, text);
        QVERIFY_THROWS_EXCEPTION(SettingsDecodingError, SettingsData::decode(text));
    }

    // One bad key takes its fallback; every other key keeps its stored value.
    // clang-format off
    void oneBadKeyChangesOnlyThatKey_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("bad"); // JSON of the bad value; empty: the key is removed

        // An enum value is stored under its case name and matched to the letter. Part of a name,
        // another letter case and a number all lead to the fallback.
        QTest::newRow("template not a case") << "filenameTemplate" << QByteArray("\"YYMMDD\"");
        QTest::newRow("template other letter case") << "filenameTemplate" << QByteArray("\"yymmdd_f\"");
        QTest::newRow("template a number") << "filenameTemplate" << QByteArray("2");
        QTest::newRow("policy missing") << "transcriptionPolicy" << QByteArray();
        QTest::newRow("policy null") << "aboutUpdateProcessPolicy" << QByteArray("null");
        // Types are not converted: "false" in quotes is no flag, 0 is not taken for false, and 5
        // is not taken for a text.
        QTest::newRow("flag as text") << "renameSortedFiles" << QByteArray("\"false\"");
        QTest::newRow("flag as number") << "showQuickStartHelpButton" << QByteArray("0");
        QTest::newRow("text as number") << "unsortedSubfolder" << QByteArray("5");
        QTest::newRow("locale missing") << "userLocaleIdentifier" << QByteArray();
        // One bad element spoils the list: the valid "a" isn't kept either, and the tags fall back
        // to Red, Yellow and Green. The canned replies below follow the same rule when a record
        // lacks a member.
        QTest::newRow("tags with a number") << "tags" << QByteArray("[\"a\", 1]");
        QTest::newRow("tags as text") << "tags" << QByteArray("\"a,b\"");
        QTest::newRow("reply without confidence")
            << "categorizeVoiceNotesStaticResponse" << QByteArray(R"([{"tags":[],"folder":"f","proposed_name":"n"}])");
        QTest::newRow("pair without end") << "transcriptionStaticResponse" << QByteArray(R"([{"start":"s"}])");
        QTest::newRow("columns not texts") << "categorizeVideoSummaryTableColumns" << QByteArray("[true]");
        QTest::newRow("bookmark a number") << "sortedFolderBookmark" << QByteArray("42");
        QTest::newRow("bookmark not base64") << "sortedFolderBookmark" << QByteArray("\"not base64!\"");
        // With its padding, "AAE=" would stand for the bytes 0 and 1. Without it the text is
        // refused, so a bookmark written by other means has to be padded Base64.
        QTest::newRow("bookmark without padding") << "sortedFolderBookmark" << QByteArray("\"AAE\"");
        QTest::newRow("bookmark null") << "sortedFolderBookmark" << QByteArray("null");
        QTest::newRow("bookmark missing") << "sortedFolderBookmark" << QByteArray();
    }
    // clang-format on

    void oneBadKeyChangesOnlyThatKey()
    {
        QFETCH(QString, key);
        QFETCH(QByteArray, bad);
        const SettingsData original = customDocument();
        QJsonObject o = QJsonDocument::fromJson(original.encode()).object();
        // A bare value is wrapped in an array before parsing, since QJsonDocument accepts an
        // object or an array at the top level: the cell 2 is parsed as [2], and its element 0 is
        // inserted.
        if (bad.isEmpty())
            o.remove(key);
        else
            o.insert(key, QJsonDocument::fromJson("[" + bad + "]").array().at(0));

        const SettingsData decoded = SettingsData::decode(QJsonDocument(o).toJson());
        SettingsData expected = original;
        // Builds the expected result from the original by taking this one member from a
        // SettingsData{}, whose initial member values are the fallbacks. The comparison then
        // covers the spoiled key and its neighbours together.
        fieldCopies().value(key)(expected, SettingsData{});
        QCOMPARE(decoded, expected);
    }

    // clang-format off
    void badMetadataGivesANewRecord_data()
    {
        // Metadata is kept whole or not at all. One bad member, say a fractional build, and the
        // stored version and date go too, replaced by those of a new record.
        QTest::addColumn<QString>("member");
        QTest::addColumn<QByteArray>("bad");
        QTest::newRow("no schema version") << "schemaVersion" << QByteArray();
        // The stored build has to be a whole JSON number, so neither "77" in quotes nor 1.5 will
        // do. Metadata::make(), tested further down, is the reverse: it takes the build as text
        // and refuses a number.
        QTest::newRow("build as text") << "build" << QByteArray("\"77\"");
        QTest::newRow("build fractional") << "build" << QByteArray("1.5");
        // A time without a zone doesn't name a definite moment, so it is refused even though date
        // and time are well formed.
        QTest::newRow("date without zone") << "lastUpdated" << QByteArray("\"2024-03-05T14:07:09\"");
        QTest::newRow("date as number") << "lastUpdated" << QByteArray("731000000");
        QTest::newRow("version missing") << "version" << QByteArray();
    }
    // clang-format on

    void badMetadataGivesANewRecord()
    {
        QFETCH(QString, member);
        QFETCH(QByteArray, bad);
        const SettingsData original = customDocument();
        QJsonObject o = QJsonDocument::fromJson(original.encode()).object();
        QJsonObject meta = o.value(QStringLiteral("metadata")).toObject();
        if (bad.isEmpty())
            meta.remove(member);
        else
            meta.insert(member, QJsonDocument::fromJson("[" + bad + "]").array().at(0));
        o.insert(QStringLiteral("metadata"), meta);

        SettingsData decoded = SettingsData::decode(QJsonDocument(o).toJson());
        QVERIFY(isFreshMetadata(decoded.metadata));
        // The new metadata has been checked by now. Putting the original back lets one comparison
        // show that the rest of the document came through unchanged.
        decoded.metadata = original.metadata;
        QCOMPARE(decoded, original);
    }

    // A key the decoder doesn't know, here one holding an object, neither makes decoding throw nor
    // disturbs the other values.
    void unknownKeysAreIgnored()
    {
        QJsonObject o = QJsonDocument::fromJson(customDocument().encode()).object();
        o.insert(QStringLiteral("someFutureKey"), QJsonObject{{QStringLiteral("x"), 1}});
        QCOMPARE(SettingsData::decode(QJsonDocument(o).toJson()), customDocument());
    }

    void encodeDecodeRoundTrip()
    {
        SettingsData d = customDocument();
        // The fraction is cut off, not rounded: 14:07:09.870 is written as 14:07:09Z, not
        // 14:07:10Z. That is why d gets the shorter time before it is compared with the decoded
        // document.
        d.metadata.lastUpdated = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9, 870), Qt::UTC);
        const QByteArray text = d.encode();
        const SettingsData back = SettingsData::decode(text);
        d.metadata.lastUpdated = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9), Qt::UTC);
        QCOMPARE(back, d);
        QVERIFY(text.contains("\"lastUpdated\": \"2024-03-05T14:07:09Z\""));
        // The 11 bytes become 16 characters of standard Base64, with a slash from the usual
        // alphabet and one padding sign. The decoder insists on that padding.
        QVERIFY(text.contains("\"sortedFolderBookmark\": \"AAFib29rbWFya/8=\""));
        QVERIFY(text.contains("\n    \"tags\""));

        // Keys in ascending order, every key written.
        QStringList order;
        // Top-level keys are indented by four blanks and nested ones by more, so the pattern skips
        // the members of metadata and of the canned replies. MultilineOption lets the anchor match
        // at the start of each line and not just at the start of the text.
        const QRegularExpression topKey(QStringLiteral("^    \"([A-Za-z]+)\":"), QRegularExpression::MultilineOption);
        for (auto it = topKey.globalMatch(QString::fromUtf8(text)); it.hasNext();)
            order << it.next().captured(1);
        // The complete list is compared, so a new key has to be entered here at its sorted place.
        QCOMPARE(order,
                 (QStringList{"aboutUpdateProcessPolicy",
                              "applyCategorizationOperationsPolicy",
                              "applyPendingCategorizationPolicy",
                              "categorizeVideoSummaryTableColumns",
                              "categorizeVoiceNotesAPIPolicy",
                              "categorizeVoiceNotesStaticResponse",
                              "createTranscriptionFile",
                              "filenameTemplate",
                              "metadata",
                              "noVoicenotePolicy",
                              "prepareCategorizationOperationsPolicy",
                              "renameSortedFiles",
                              "showOnboardingWizardOnLogin",
                              "showQuickStartHelpButton",
                              "sortedFolderBookmark",
                              "tags",
                              "termsCommonlyUsed",
                              "topicsDiscussed",
                              "transcriptionLocaleIdentifier",
                              "transcriptionPolicy",
                              "transcriptionStaticResponse",
                              "unsortedSubfolder",
                              "userLocaleIdentifier"}));

        // Without a sorted folder the key is left out, and stays absent.
        d.sortedFolderBookmark.reset();
        // An unset bookmark is written as no key at all, not as null. Decoding takes both for
        // unset, as the bookmark rows of the bad-key test show.
        const QByteArray without = d.encode();
        QVERIFY(!without.contains("sortedFolderBookmark"));
        QCOMPARE(SettingsData::decode(without), d);
    }

    // clang-format off
    void metadataOfTheBuild_data()
    {
        // The build has to be a text holding an integer, with an optional sign and no blanks: "+7"
        // gives 7, while "1.2", " 12" and the number 12 give 0. The version has to be a text but
        // its form isn't checked, so "1" is kept, and 5 or a missing value gives 0.0.0.
        QTest::addColumn<QVariant>("build");
        QTest::addColumn<QVariant>("version");
        QTest::addColumn<qint64>("expectedBuild");
        QTest::addColumn<QString>("expectedVersion");
        QTest::newRow("plain") << QVariant("42") << QVariant("1.2.3") << qint64(42) << "1.2.3";
        QTest::newRow("signed") << QVariant("+7") << QVariant("1") << qint64(7) << "1";
        QTest::newRow("negative") << QVariant("-3") << QVariant() << qint64(-3) << "0.0.0";
        QTest::newRow("not an integer") << QVariant("1.2") << QVariant(5) << qint64(0) << "0.0.0";
        QTest::newRow("blank around") << QVariant(" 12") << QVariant("2") << qint64(0) << "2";
        QTest::newRow("not text") << QVariant(12) << QVariant("2") << qint64(0) << "2";
        QTest::newRow("missing") << QVariant() << QVariant("2") << qint64(0) << "2";
    }
    // clang-format on

    void metadataOfTheBuild()
    {
        QFETCH(QVariant, build);
        QFETCH(QVariant, version);
        QFETCH(qint64, expectedBuild);
        QFETCH(QString, expectedVersion);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const Metadata m = Metadata::make(build, version, now);
        QCOMPARE(m.build, expectedBuild);
        QCOMPARE(m.version, expectedVersion);
        QCOMPARE(m.schemaVersion, qint64(1));
        // The given time is kept in full here; its milliseconds are lost when a document is
        // encoded.
        QCOMPARE(m.lastUpdated, now);
    }

    void defaultDocumentUsesTheLanguageTable()
    {
        const QString root = m_dir.filePath(QStringLiteral("locales"));
        // These texts differ from the fixed English fallbacks, so a match below shows that the
        // table was used.
        TestSupport::writeFile(root + QStringLiteral("/en-US/strings.json"), R"({
            "settings.files_and_folders.unsorted_subfolder.default": "Loose ends",
            "settings.transcription.topics_discussed.default": "Sailing",
            "settings.transcription.terms_commonly_used.default": "jib, tack",
            "settings.default_tags_csv": " Red, ,Blue,,Green\n"
        })");
        LocalizationManager manager(root, &m_center);
        // Replaces the resolver for the whole process, while the manager itself ends with this
        // function. The next test therefore starts by setting an empty resolver.
        manager.installAsResolver();
        const SettingsData d = SettingsData::defaults();
        QCOMPARE(d.unsortedSubfolder, QStringLiteral("Loose ends"));
        QCOMPARE(d.topicsDiscussed, QStringLiteral("Sailing"));
        QCOMPARE(d.termsCommonlyUsed, QStringLiteral("jib, tack"));
        // The empty piece between two commas is dropped, the lone blank between commas becomes an
        // empty tag, and the blank before Red and the line break after Green are trimmed away.
        QCOMPARE(d.tags, (QStringList{"Red", "", "Blue", "Green"}));
        QVERIFY(isFreshMetadata(d.metadata));
        QCOMPARE(d.filenameTemplate, FilenameTemplateEnum::YYMMDD_HHMMSS_F);
        QCOMPARE(d.categorizeVoiceNotesStaticResponse, SettingsData::defaultCategorizationStubs());
    }

    void defaultDocumentWithoutLanguageTable()
    {
        // Undoes the installation made by the test before. With no resolver a lookup returns the
        // key itself, which the checks below expect as the text.
        setLocalizedStringResolver({});
        const SettingsData d = SettingsData::defaults();
        QCOMPARE(d.unsortedSubfolder, QStringLiteral("settings.files_and_folders.unsorted_subfolder.default"));
        QCOMPARE(d.topicsDiscussed, QStringLiteral("settings.transcription.topics_discussed.default"));
        QCOMPARE(d.termsCommonlyUsed, QStringLiteral("settings.transcription.terms_commonly_used.default"));
        // The key contains no comma, so the tag rule turns it into a single tag.
        QCOMPARE(d.tags, QStringList{"settings.default_tags_csv"});
    }

    void defaultSortedFolder()
    {
        const QString videos = m_dir.filePath(QStringLiteral("Videos"));
        const SettingsData d = SettingsData::defaults();
        QVERIFY(d.sortedFolderBookmark);
        // The bookmark is resolved and its path compared, so the check doesn't depend on how its
        // bytes are laid out.
        QCOMPARE(Bookmark::resolve(*d.sortedFolderBookmark).url.toLocalFile(), videos + QStringLiteral("/Quillmoor"));
        // Building the default document has made the folder on disk as well, inside the videos
        // folder chosen in initTestCase().
        QVERIFY(QFileInfo(videos + QStringLiteral("/Quillmoor")).isDir());
        // An existing folder is no failure.
        QVERIFY(defaultSortedFolderBookmark());
    }

    void defaultSortedFolderThatCannotBeMade()
    {
        // A regular file stands where the videos folder is expected, and no folder can be made
        // inside a file.
        const QString blocker = m_dir.filePath(QStringLiteral("a-file"));
        TestSupport::writeFile(blocker, "x");
        setVideosFolder(m_dir, blocker);
        const int mark = TestSupport::sharedLogCount();
        QVERIFY(!defaultSortedFolderBookmark());
        QVERIFY(!SettingsData::defaults().sortedFolderBookmark);
        // Neither call may log. The failure shows in the missing bookmark alone, and defaults()
        // still returns a document.
        QCOMPARE(TestSupport::sharedLogCount(), mark);
        // The variable would outlast this test, so it is pointed back at the folder the other
        // tests rely on.
        setVideosFolder(m_dir, m_dir.filePath(QStringLiteral("Videos")));
    }
};

// Runs the tests with a QCoreApplication and no window system, as nothing here needs one.
QTEST_GUILESS_MAIN(TestSettingsData)
#include "test_settingsdata.moc"
