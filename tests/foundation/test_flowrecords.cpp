/*
 * Checks small flow value types through Qt Test: equality, payload access, JSON decoding and use
 * as set elements. Helper functions build fixed sample values, so a test can change one field and
 * show that this field takes part in the comparison. The flowStateEquality and voicenoteDecoding
 * tests run once per row of their _data partner, with QFETCH reading the columns by name. The
 * tests share no state and can run in any order.
 */
#include "TestSupport.h"

#include "foundation/FlowRecords.h"

#include <QJsonDocument>
#include <QSet>
#include <QTest>

#include <cmath>
#include <limits>

using State = CategorizationFlowState;
using OptState = std::optional<CategorizationFlowState>;
// QTest::addColumn and QFETCH pass column values through the Qt meta-type system, so the optional
// type is registered here. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(OptState)

namespace {

// The numbers and the file name are the same in each call, so two calls with the same stage must
// compare equal. A test that wants another difference changes a field of the result.
TranscriptionProgress progress(TranscriptionStage stage = TranscriptionStage::extractingAudio)
{
    return {2, 5, QStringLiteral("clip.mov"), stage};
}

ApplyProgress applying(QString target = QStringLiteral("/sorted/a/x.mov"))
{
    return {1, 3, QStringLiteral("/in/x.mov"), std::move(target)};
}

// Text that is not valid JSON yields an empty object here, not an error. A typo in a test literal
// would therefore look like a missing key to the decoder.
QJsonObject parse(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

// Builds work > 2024 > q1, three levels deep, so that comparisons have to descend to a grandchild.
// With the flag set the root gets a second child, 2025; the first branch is the same either way.
FolderNode tree(bool withSecondChild)
{
    FolderNode root{QStringLiteral("work"), QStringLiteral("work"), {}};
    root.children.append({QStringLiteral("work/2024"),
                          QStringLiteral("2024"),
                          {{QStringLiteral("work/2024/q1"), QStringLiteral("q1"), {}}}});
    if (withSecondChild)
        root.children.append({QStringLiteral("work/2025"), QStringLiteral("2025"), {}});
    return root;
}

} // namespace

class TestFlowRecords : public QObject
{
    Q_OBJECT

private slots:
    // clang-format off
    void flowStateEquality_data()
    {
        // Row values are matched to the columns by order and exact type. That is why the states
        // are wrapped in OptState below instead of being streamed as plain State values.
        QTest::addColumn<OptState>("a");
        QTest::addColumn<OptState>("b");
        QTest::addColumn<bool>("equal");

        QTest::newRow("same transcribing") << OptState(State::transcribing(progress())) << OptState(State::transcribing(progress())) << true;
        QTest::newRow("stage differs")
            << OptState(State::transcribing(progress(TranscriptionStage::extractingAudio)))
            << OptState(State::transcribing(progress(TranscriptionStage::extractingActionWords))) << false;
        TranscriptionProgress renamed = progress();
        // Differs from the "clip.mov" of progress() in one capital letter, so the names have to be
        // compared case-sensitively.
        renamed.currentVideoName = QStringLiteral("Clip.mov");
        QTest::newRow("name differs in case") << OptState(State::transcribing(progress())) << OptState(State::transcribing(renamed)) << false;
        TranscriptionProgress next = progress();
        next.currentVideoIndex = 3;
        QTest::newRow("index differs") << OptState(State::transcribing(progress())) << OptState(State::transcribing(next)) << false;
        QTest::newRow("same applying") << OptState(State::applying(applying())) << OptState(State::applying(applying())) << true;
        QTest::newRow("target path differs")
            << OptState(State::applying(applying())) << OptState(State::applying(applying(QStringLiteral("/sorted/a/x_1.mov")))) << false;
        QTest::newRow("errors same") << OptState(State::showingErrors({QStringLiteral("a"), QStringLiteral("b")}))
                                     << OptState(State::showingErrors({QStringLiteral("a"), QStringLiteral("b")})) << true;
        // The same two messages in another order count as a different state: the list is compared
        // as a sequence, not as a set.
        QTest::newRow("errors reordered") << OptState(State::showingErrors({QStringLiteral("a"), QStringLiteral("b")}))
                                          << OptState(State::showingErrors({QStringLiteral("b"), QStringLiteral("a")})) << false;
        QTest::newRow("errors both empty") << OptState(State::showingErrors({})) << OptState(State::showingErrors({})) << true;
        QTest::newRow("preview twice") << OptState(State::preview()) << OptState(State::preview()) << true;
        QTest::newRow("preview vs review") << OptState(State::preview()) << OptState(State::review()) << false;
        // An empty error list must not make showingErrors equal to another case, so the kind has
        // to take part in the comparison as well as the payload.
        QTest::newRow("categorizing vs empty errors") << OptState(State::categorizing()) << OptState(State::showingErrors({})) << false;
        // An empty std::optional differs from one that holds a value and equals another empty one.
        // These rows keep "no flow" apart from a flow in its preview state.
        QTest::newRow("absent vs preview") << OptState() << OptState(State::preview()) << false;
        QTest::newRow("absent vs transcribing") << OptState() << OptState(State::transcribing(progress())) << false;
        QTest::newRow("absent vs absent") << OptState() << OptState() << true;
    }
    // clang-format on

    void flowStateEquality()
    {
        QFETCH(OptState, a);
        QFETCH(OptState, b);
        QFETCH(bool, equal);
        QCOMPARE(a == b, equal);
        // Compared in both directions so that an operator that treats its two sides differently is
        // caught.
        QCOMPARE(b == a, equal);
    }

    void flowStatePayloads()
    {
        const State s = State::applying(applying());
        QCOMPARE(s.kind(), State::Case::applying);
        // QVERIFY leaves the function on failure, so the dereference in the next check is not
        // reached without a payload.
        QVERIFY(s.applyProgress());
        QCOMPARE(s.applyProgress()->targetPath, QStringLiteral("/sorted/a/x.mov"));
        QVERIFY(!s.transcriptionProgress());
        QCOMPARE(State::review().kind(), State::Case::review);
        QVERIFY(!State::review().errors());
    }

    void voicenoteEqualityAndCoding()
    {
        // Both times are exact in binary (1.25 and 3.5), so the round trip through text can be
        // compared for strict equality without rounding concerns.
        const VoicenoteData note{QUuid::createUuid(), QStringLiteral("Zuli, put this in work"), 1.25, 3.5};
        VoicenoteData otherId = note;
        otherId.id = QUuid::createUuid();
        QVERIFY(note != otherId);

        // Round trip through text.
        const QByteArray text = QJsonDocument(note.toJson()).toJson();
        const auto back = VoicenoteData::fromJson(QJsonDocument::fromJson(text).object());
        QVERIFY(back);
        QCOMPARE(*back, note);
        // QJsonObject returns its keys sorted, hence the alphabetical list. Comparing the whole
        // list also fails when a key is added, so a change to the stored form shows up here.
        QCOMPARE(note.toJson().keys(),
                 (QStringList{QStringLiteral("durationSeconds"), QStringLiteral("id"), QStringLiteral("startSeconds"),
                              QStringLiteral("transcription")}));

        VoicenoteData nan = note;
        nan.startSeconds = std::numeric_limits<double>::quiet_NaN();
        // NaN is unequal to itself, and the note has to follow that rule. A shortcut in operator==
        // that returns true for the same object would break this check.
        QVERIFY(!(nan == nan));
    }

    // clang-format off
    void voicenoteDecoding_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        QTest::newRow("complete") << QByteArray(R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","transcription":"x","startSeconds":1,"durationSeconds":2.5})") << true;
        QTest::newRow("extra key") << QByteArray(R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","transcription":"x","startSeconds":1,"durationSeconds":2.5,"extra":true})") << true;
        QTest::newRow("no duration") << QByteArray(R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","transcription":"x","startSeconds":1})") << false;
        // A number in quotes is rejected, not converted: "1" is no substitute for 1.
        QTest::newRow("time as text") << QByteArray(R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","transcription":"x","startSeconds":"1","durationSeconds":2})") << false;
        QTest::newRow("id not a uuid") << QByteArray(R"({"id":"not-a-uuid","transcription":"x","startSeconds":1,"durationSeconds":2})") << false;
        // QUuid itself accepts the form with braces, so the decoder has to be stricter than a
        // plain QUuid conversion.
        QTest::newRow("id in braces") << QByteArray(R"({"id":"{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}","transcription":"x","startSeconds":1,"durationSeconds":2})") << false;
    }
    // clang-format on

    void voicenoteDecoding()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        const auto note = VoicenoteData::fromJson(QJsonDocument::fromJson(json).object());
        // Runs before the id check, so a row that wrongly fails to decode is reported here instead
        // of skipping that check unnoticed.
        QCOMPARE(bool(note), decodes);
        if (note)
            QCOMPARE(note->id, QUuid(QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F")));
    }

    void wavDuration()
    {
        const auto d = WavDurationData::fromJson(parse(R"({"wavDuration":12.5,"other":1})"));
        QVERIFY(d);
        QCOMPARE(d->wavDuration, 12.5);
        // A missing key and a number given as text both yield no value, while the unrelated key
        // "other" above is ignored.
        QVERIFY(!WavDurationData::fromJson(parse(R"({"duration":12.5})")));
        QVERIFY(!WavDurationData::fromJson(parse(R"({"wavDuration":"12.5"})")));
        QCOMPARE(*WavDurationData::fromJson(WavDurationData{3.25}.toJson()), WavDurationData{3.25});
    }

    void folderNodeEqualityAndHash()
    {
        // Each call builds a new tree, so equality and hash have to depend on the content, not on
        // shared storage.
        QCOMPARE(tree(true), tree(true));
        QCOMPARE(qHash(tree(true)), qHash(tree(true)));
        QVERIFY(tree(true) != tree(false));
        FolderNode renamed = tree(true);
        // Changes the grandchild's name from "q1" to "Q1" and leaves its first field alone, so a
        // comparison that stops at the children or at that field would miss it.
        renamed.children[0].children[0].name = QStringLiteral("Q1");
        QVERIFY(renamed != tree(true));
        // Usable as a set element.
        const QSet<FolderNode> set{tree(true), tree(true), tree(false)};
        // Three trees go in and two of them are equal, which leaves two. This needs qHash and
        // operator== to agree.
        QCOMPARE(set.size(), 2);
    }

    void manualUpdateCheckState()
    {
        using M = ManualUpdateCheckStateEnum;
        QCOMPARE(M(), M(M::Case::idle));
        QVERIFY(M::error(QStringLiteral("a")) != M::error(QStringLiteral("b")));
        QCOMPARE(M::error(QStringLiteral("a")), M::error(QStringLiteral("a")));
        // An error with an empty message is still an error and must not collapse into idle.
        QVERIFY(M::error(QString()) != M(M::Case::idle));
        QVERIFY(M(M::Case::checking) != M(M::Case::downloading));
        QCOMPARE(M::error(QStringLiteral("net")).errorMessage(), QStringLiteral("net"));
    }
};

QTEST_GUILESS_MAIN(TestFlowRecords)
#include "test_flowrecords.moc"
