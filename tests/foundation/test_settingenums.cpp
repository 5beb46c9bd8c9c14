/*
 * Pins the exact raw texts and order of the setting enums, the file names built from a template, a
 * date and a name, and the strict decoding of stub records from JSON. The enum checks share one
 * helper that walks allCases, and the name checks rely on that same order to pair templates with
 * expected texts. The time zone is process-wide state: it is set to UTC+9 before the first case,
 * and a case that changes it has to set it back.
 */
#include "TestSupport.h"

#include "foundation/SettingEnums.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QTest>

#include <ctime>

namespace {

// POSIX zone strings need no zone database: JST-9 is UTC+9 all year.
void setZone(const char *tz)
{
    // The variable alone is not enough: tzset makes the C library read it again. POSIX offsets
    // count what is added to local time to reach UTC, hence the minus sign for a zone east of it.
    qputenv("TZ", tz);
    ::tzset();
}

QDateTime utc(int day, int hour, int minute, int second)
{
    return QDateTime(QDate(2024, 3, day), QTime(hour, minute, second), Qt::UTC);
}

// Takes each value to its raw text and back, both directly and through JSON, then compares the
// whole list so that a reordered, added or missing case fails.
template<typename E>
void checkRawValues(const QStringList &expected)
{
    QStringList raw;
    for (E e : allCases<E>()) {
        raw << rawValue(e);
        QCOMPARE(settingEnumFromRaw<E>(rawValue(e)), std::optional<E>(e));
        QCOMPARE(settingEnumFromJson<E>(QJsonValue(rawValue(e))), std::optional<E>(e));
        // Holds only for raw values with at least one capital letter; one written all in lower
        // case would be found and fail here.
        QVERIFY(!settingEnumFromRaw<E>(rawValue(e).toLower()));
        // Upper-casing alone would leave "F" unchanged and valid, so the extra letter makes the
        // text unknown in every case.
        QVERIFY(!settingEnumFromRaw<E>(rawValue(e).toUpper() + QLatin1Char('x')));
    }
    QCOMPARE(raw, expected);
}

} // namespace

class TestSettingEnums : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { setZone("JST-9"); }
    void cleanupTestCase() { setZone("UTC0"); }

    void rawValuesInOrder()
    {
        // The first two differ only in the case of the time part, 24-hour against 12-hour, so a
        // lookup that ignored case would mix them up.
        checkRawValues<FilenameTemplateEnum>({"YYMMDD_HHMMSS_F", "YYMMDD_hhmmss_F", "YYMMDD_F", "F"});
        checkRawValues<NoVoicenotePolicyEnum>({"ReusePrecedingCategorization", "CopyToUnsortedSubfolder"});
        checkRawValues<CategorizeVoicenotesAPIPolicyEnum>(
            {"UseQuillmoorAPI", "SimulateResponseAutoGen", "SimulateResponseStatic", "SimulateAITimeout"});
        checkRawValues<TranscriptionPolicyEnum>(
            {"UseOnDeviceEngine", "SimulateResponseAutoGen", "SimulateResponseStatic"});
        checkRawValues<PrepareCategorizationOperationsPolicyEnum>(
            {"NormalCodePath", "ThrowAPIError", "ThrowNSError", "NoAccessSourceFile"});
        checkRawValues<ApplyPendingCategorizationPolicyEnum>({"NormalCodePath", "ThrowNSError"});
        checkRawValues<ApplyCategorizationOperationsPolicyEnum>(
            {"NormalCodePath", "SimulateSingleCopyError", "SimulateSingleTranscriptionError", "SimulateSingleTagError",
             "ThrowNSError", "ThrowBookmarkResolutionFailed"});
        checkRawValues<AboutUpdateProcessPolicyEnum>({"SoftwareIsUpToDate", "UpdateAvailable", "UpdateCheckFailed"});
    }

    void enumFromNonString()
    {
        // A number is not taken as an index, so 0 does not give the first case.
        QVERIFY(!settingEnumFromJson<FilenameTemplateEnum>(QJsonValue(0)));
        QVERIFY(!settingEnumFromJson<FilenameTemplateEnum>(QJsonValue()));
        QVERIFY(!settingEnumFromRaw<FilenameTemplateEnum>(QString()));
    }

    // clang-format off
    void formattedNames_data()
    {
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("expected"); // the four templates in order

        // Local times in UTC+9.
        QTest::newRow("00:30") << utc(4, 15, 30, 0) << QStringLiteral("Beach walk")
                               << QStringList{"2024-03-05_00 30 00_Beach walk", "2024-03-05_12 30 00 AM_Beach walk",
                                              "2024-03-05_Beach walk", "Beach walk"};
        // 03:30 UTC is 12:30 local, which must read PM.
        QTest::newRow("12:30") << utc(5, 3, 30, 5) << QStringLiteral("Beach walk")
                               << QStringList{"2024-03-05_12 30 05_Beach walk", "2024-03-05_12 30 05 PM_Beach walk",
                                              "2024-03-05_Beach walk", "Beach walk"};
        // The 24-hour form pads the hour to 09, the 12-hour form leaves it as 9.
        QTest::newRow("09:15") << utc(5, 0, 15, 9) << QStringLiteral("Beach walk")
                               << QStringList{"2024-03-05_09 15 09_Beach walk", "2024-03-05_9 15 09 AM_Beach walk",
                                              "2024-03-05_Beach walk", "Beach walk"};
        QTest::newRow("14:07:09") << utc(5, 5, 7, 9) << QStringLiteral("Beach walk")
                                  << QStringList{"2024-03-05_14 07 09_Beach walk", "2024-03-05_2 07 09 PM_Beach walk",
                                                 "2024-03-05_Beach walk", "Beach walk"};
        // The separator stays even when no name follows it.
        QTest::newRow("empty name") << utc(5, 5, 7, 9) << QString()
                                    << QStringList{"2024-03-05_14 07 09_", "2024-03-05_2 07 09 PM_", "2024-03-05_", ""};
        // Formatting does not replace characters that file systems may reject; a caller gets them
        // back as given.
        QTest::newRow("name kept as is") << utc(5, 5, 7, 9) << QStringLiteral("a/b: c?")
                                         << QStringList{"2024-03-05_14 07 09_a/b: c?", "2024-03-05_2 07 09 PM_a/b: c?",
                                                        "2024-03-05_a/b: c?", "a/b: c?"};
    }
    // clang-format on

    void formattedNames()
    {
        QFETCH(QDateTime, date);
        QFETCH(QString, name);
        QFETCH(QStringList, expected);
        QStringList actual;
        // Results are collected in allCases order, which has to match the order of the expected
        // list.
        for (FilenameTemplateEnum t : allCases<FilenameTemplateEnum>())
            actual << formattedName(t, date, name);
        QCOMPARE(actual, expected);
    }

    void formattedNameFollowsTheSystemZone()
    {
        // One instant, 00:15:09 UTC, is formatted under two zones in turn, so the zone must be
        // looked up on each call and not kept from the first.
        const QDateTime instant = utc(5, 0, 15, 9);
        setZone("UTC0");
        const QString inUtc = formattedName(FilenameTemplateEnum::YYMMDD_hhmmss_F, instant, QStringLiteral("x"));
        // Also puts back the zone that initTestCase set for the other cases.
        setZone("JST-9");
        const QString inTokyo = formattedName(FilenameTemplateEnum::YYMMDD_hhmmss_F, instant, QStringLiteral("x"));
        QCOMPARE(inUtc, QStringLiteral("2024-03-05_12 15 09 AM_x"));
        QCOMPARE(inTokyo, QStringLiteral("2024-03-05_9 15 09 AM_x"));
    }

    // clang-format off
    void stubCoding_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        // The unknown key "x" is ignored. Each row below changes one thing in this object, and
        // that alone must make decoding fail.
        QTest::newRow("complete") << QByteArray(R"({"tags":["Red"],"folder":"work","proposed_name":"Q3","folder_confidence":0.85,"x":1})") << true;
        QTest::newRow("no confidence") << QByteArray(R"({"tags":["Red"],"folder":"work","proposed_name":"Q3"})") << false;
        QTest::newRow("confidence as text") << QByteArray(R"({"tags":["Red"],"folder":"work","proposed_name":"Q3","folder_confidence":"0.85"})") << false;
        QTest::newRow("camel-case key") << QByteArray(R"({"tags":["Red"],"folder":"work","proposedName":"Q3","folder_confidence":0.85})") << false;
        // One element of the wrong type rejects the whole object; it is not just left out of the
        // tags.
        QTest::newRow("tag not text") << QByteArray(R"({"tags":[1],"folder":"work","proposed_name":"Q3","folder_confidence":0.85})") << false;
    }
    // clang-format on

    void stubCoding()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        const auto stub = CategorizationStub::fromJson(QJsonDocument::fromJson(json).object());
        QCOMPARE(bool(stub), decodes);
        if (stub) {
            QCOMPARE(*stub,
                     (CategorizationStub{{QStringLiteral("Red")}, QStringLiteral("work"), QStringLiteral("Q3"), 0.85}));
            // Encoding and decoding again must give an equal record.
            QCOMPARE(CategorizationStub::fromJson(stub->toJson()), stub);
        }
    }

    void stubLists()
    {
        // Empty strings are valid values: only a missing key or a wrong type fails an element.
        const auto pairs = listFromJson<TranscriptionStub>(
            QJsonDocument::fromJson(R"([{"start":"","end":""},{"start":"hi","end":"bye"}])").array());
        QVERIFY(pairs);
        QCOMPARE(*pairs,
                 (QList<TranscriptionStub>{{QString(), QString()}, {QStringLiteral("hi"), QStringLiteral("bye")}}));
        // One bad element fails the whole list.
        QVERIFY(!listFromJson<TranscriptionStub>(
            QJsonDocument::fromJson(R"([{"start":"","end":""},{"start":"hi"}])").array()));
        // A string that contains list text is not parsed as a list.
        QVERIFY(!listFromJson<TranscriptionStub>(QJsonValue(QStringLiteral("[]"))));
    }
};

QTEST_GUILESS_MAIN(TestSettingEnums)
#include "test_settingenums.moc"
