/*
 * Checks the steps that turn per-clip answers into final folders and file names: merging answers
 * with hand-made choices, finalizing the resulting operations, and the small helpers for names,
 * paths and placeholders. Small builders make clips, answers and operations, and describing
 * functions flatten results into strings, so that a failed comparison shows readable text. The
 * table-driven tests get their rows from the slot with the same name plus _data. Merge tests also
 * read the shared log, taking its length first and looking just at what was added after that mark.
 */
#include "CategorizationTestSupport.h"

#include "categorization/CategorizationApply.h"
#include "categorization/CategorizationFinalize.h"
#include "categorization/CategorizationMerge.h"
#include "categorization/CategorizationOperation.h"

#include <QTest>
#include <QTimeZone>

#include <cmath>
#include <limits>

// Lets lists of this type travel through the QTest data columns, which store values by Qt
// metatype. The macro has to stand at global scope, outside the anonymous namespace below.
Q_DECLARE_METATYPE(VoicenoteCategorization)

namespace {

QUrl clipUrl(const QString &name)
{
    return QUrl::fromLocalFile(QStringLiteral("/clips/") + name);
}

// Each call draws a fresh id, so two notes with the same text are still different notes.
VoicenoteData note(const QString &text)
{
    return VoicenoteData{QUuid::createUuid(), text, 1.0, 2.0};
}

// Passing 0 for notes gives a clip without voice notes, the case in which the merge takes no
// answer and uses the unsorted subfolder.
VideoVoicenotes video(const QString &name, int notes)
{
    VideoVoicenotes v;
    v.url = clipUrl(name);
    // The number fills %1 first and cannot bring in a new marker, so the name lands in %2: the
    // first note of v3.mov reads "note 0 of v3.mov".
    for (int i = 0; i < notes; ++i)
        v.voicenotes.append(note(QStringLiteral("note %1 of %2").arg(i).arg(name)));
    return v;
}

// The parameter order differs from the field order of the struct, which puts tags first and the
// name last. Without an explicit list an answer carries the single tag Red, so a lost tag shows up
// in the comparison.
VoicenoteCategorization answer(const QString &folder, const QString &name, float confidence,
                               QStringList tags = {QStringLiteral("Red")})
{
    return VoicenoteCategorization{std::move(tags), folder, confidence, name};
}

// Builds an operation as it would stand before finalizing. The fixed date and the afternoon time
// 14:07:09 let the template tests expect exact text, including the 12-hour form.
CategorizationOperation operation(const QString &source, int notes, QStringList path, float confidence,
                                  QStringList tags = {})
{
    CategorizationOperation op = CategorizationOperation::preview(
        clipUrl(source), QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)), {}, QString(), 12.5, std::nullopt);
    for (int i = 0; i < notes; ++i)
        op.voicenotes.append(note(QStringLiteral("n")));
    // A fresh preview has an empty path and a confidence of -1, so folder, confidence and tags are
    // set afterwards.
    op.relativePath = std::move(path);
    op.folderConfidence = confidence;
    op.tags = std::move(tags);
    return op;
}

// What the test compares of one merged answer.
QString describe(const VoicenoteCategorization &c)
{
    // QString::number keeps six significant digits, which hides float noise: 0.85f prints as 0.85
    // and 1.0f as 1. An answer without tags ends in a bare bar, as in "Work/2024|v0|1|".
    return c.folder + QLatin1Char('|') + c.proposedName + QLatin1Char('|') + QString::number(c.folderConfidence)
        + QLatin1Char('|') + c.tags.join(QLatin1Char(','));
}

QStringList describeAll(const QList<VoicenoteCategorization> &list)
{
    QStringList out;
    for (const auto &c : list)
        out << describe(c);
    return out;
}

// Gives one string per operation, in list order: path Inbox, Later with confidence 1 becomes
// "Inbox/Later@1".
QStringList pathsAndConfidences(const QList<CategorizationOperation> &ops)
{
    QStringList out;
    for (const auto &op : ops)
        out << op.relativePath.join(QLatin1Char('/')) + QLatin1Char('@') + QString::number(op.folderConfidence);
    return out;
}

} // namespace

// QTest runs the private slots as tests, apart from the _data slots, which just fill the table for
// their partner. The slots share no members; each builds its own input.
class TestOperations : public QObject
{
    Q_OBJECT

private slots:
    void equalityIsFieldWise()
    {
        VideoFileMetadata metadata;
        metadata.width = 64;
        metadata.videoCodec = QStringLiteral("H.264");
        // The current time does no harm here, because the operations compared below are copies
        // that carry the same stored time.
        const CategorizationOperation a =
            CategorizationOperation::preview(clipUrl(QStringLiteral("trip.mov")), QDateTime::currentDateTime(),
                                             {note(QStringLiteral("x"))}, QStringLiteral("text"), 3.0, metadata);
        CategorizationOperation copy = a;
        QVERIFY(copy == a);
        QCOMPARE(a.fileName, QStringLiteral("trip"));
        QCOMPARE(a.ext, QStringLiteral("mov"));
        // -1 marks an operation that has not been given a folder yet, and stays distinct from 0,
        // the confidence the merge gives when an answer is missing.
        QCOMPARE(a.folderConfidence, -1.0f);
        QVERIFY(a.relativePath.isEmpty() && a.tags.isEmpty());
        // Width comes over from the metadata, while the height that was never set stays empty
        // instead of turning into 0.
        QCOMPARE(a.width, std::optional<qint64>(64));
        QVERIFY(!a.height);

        // Built again from the same clip: a new identity.
        CategorizationOperation again = a;
        // The id takes part in equality, so changing it alone is enough to make two otherwise
        // identical operations differ.
        again.id = QUuid::createUuid();
        QVERIFY(!(again == a));

        CategorizationOperation nan = a;
        // NaN is unequal to itself, so even an exact copy must compare unequal. This pins a plain
        // float comparison; a shortcut by id or by raw bytes would fail here.
        nan.folderConfidence = std::numeric_limits<float>::quiet_NaN();
        const CategorizationOperation nanCopy = nan;
        QVERIFY(!(nan == nanCopy));

        CategorizationOperation bare = a;
        // Setting empty metadata clears the optional fields. Two empty values are equal, but an
        // empty width and a width of 0 are not, as the next check shows.
        bare.setMetadata(VideoFileMetadata{});
        QVERIFY(bare == CategorizationOperation(bare));
        CategorizationOperation zeroWidth = bare;
        zeroWidth.width = 0;
        QVERIFY(!(zeroWidth == bare));

        // Canonically equivalent texts are equal.
        CategorizationOperation composed = a;
        // One spelling has a single code point for the accented letter, the other a plain e
        // followed by a combining accent. A bare QString comparison sees different code units, so
        // the operator has to treat both forms as one text, in the name and in each tag.
        composed.fileName = QStringLiteral("Caf\u00e9");
        CategorizationOperation decomposed = a;
        decomposed.fileName = QStringLiteral("Cafe\u0301");
        QVERIFY(composed == decomposed);
        decomposed.tags = {QStringLiteral("Cafe\u0301")};
        composed.tags = {QStringLiteral("Caf\u00e9")};
        QVERIFY(composed == decomposed);
        composed.tags.append(QStringLiteral("x"));
        QVERIFY(!(composed == decomposed));
    }

    void namesAndPaths()
    {
        // The split is at the last dot: clip.final.mov gives clip.final and mov. Without a dot the
        // whole name is the base and the extension is empty.
        QCOMPARE(baseNameOf(clipUrl(QStringLiteral("clip.final.mov"))), QStringLiteral("clip.final"));
        QCOMPARE(extensionOf(clipUrl(QStringLiteral("clip.final.mov"))), QStringLiteral("mov"));
        QCOMPARE(baseNameOf(clipUrl(QStringLiteral("README"))), QStringLiteral("README"));
        QCOMPARE(extensionOf(clipUrl(QStringLiteral("README"))), QString());
        // Empty parts from doubled or trailing slashes are dropped, so no folder level without a
        // name can arise; an empty path gives an empty list.
        QCOMPARE(splitRelativePath(QStringLiteral("a//b/")), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        QCOMPARE(splitRelativePath(QStringLiteral("Work/Clients")),
                 (QStringList{QStringLiteral("Work"), QStringLiteral("Clients")}));
        QVERIFY(splitRelativePath(QString()).isEmpty());
    }

    // clang-format off
    void merge_data()
    {
        QTest::addColumn<QList<VoicenoteCategorization>>("answers");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("problems");

        // These two lines are the same in each row, since clip 0 is placed by hand and clip 2 has
        // no notes. Neither takes an answer; both get confidence 1, no tags and their own base
        // name.
        const QString manual = QStringLiteral("Work/2024|v0|1|");
        const QString unsorted = QStringLiteral("Inbox/Later|v2|1|");
        const auto a = answer(QStringLiteral("Travel"), QStringLiteral("A"), 0.85f);
        const auto b = answer(QStringLiteral("Home"), QStringLiteral("B"), 0.5f, {});
        const auto c = answer(QStringLiteral("Other"), QStringLiteral("C"), 0.1f);
        // Answers are handed out in order to the clips that need one: a goes to clip 1 and b to
        // clip 3, skipping clips 0 and 2.
        QTest::newRow("one answer each")
            << QList{a, b} << QStringList{manual, describe(a), unsorted, describe(b)} << QStringList{};
        // Clip 3 finds no second answer and falls back to the unsorted subfolder with confidence
        // 0, which tells it apart from clip 2, sorted there on purpose with confidence 1. The
        // index in the message counts answers, not clips.
        QTest::newRow("too few answers")
            << QList{a} << QStringList{manual, describe(a), unsorted, QStringLiteral("Inbox/Later|v3|0|")}
            << QStringList{QStringLiteral("[mergeCategorizationResults] Video 3: API returned fewer results than "
                                          "expected (expected index 1)")};
        // The answer position moves on only when an answer is taken, so both clips report index 0.
        QTest::newRow("no answers at all")
            << QList<VoicenoteCategorization>{}
            << QStringList{manual, QStringLiteral("Inbox/Later|v1|0|"), unsorted, QStringLiteral("Inbox/Later|v3|0|")}
            << QStringList{QStringLiteral("[mergeCategorizationResults] Video 1: API returned fewer results than "
                                          "expected (expected index 0)"),
                           QStringLiteral("[mergeCategorizationResults] Video 3: API returned fewer results than "
                                          "expected (expected index 0)")};
        // The surplus answer c changes nothing in the result and leads to one warning with both
        // counts, 3 given and 2 used.
        QTest::newRow("too many answers")
            << QList{a, b, c} << QStringList{manual, describe(a), unsorted, describe(b)}
            << QStringList{QStringLiteral("[mergeCategorizationResults] API returned 3 results but only 2 were consumed")};
    }
    // clang-format on

    void merge()
    {
        QFETCH(QList<VoicenoteCategorization>, answers);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, problems);

        // 0: placed by hand (with voice notes), 1: notes, 2: none, 3: notes.
        const QList<VideoVoicenotes> videos{video(QStringLiteral("v0.mov"), 2), video(QStringLiteral("v1.mp4"), 1),
                                            video(QStringLiteral("v2.mov"), 0), video(QStringLiteral("v3.mov"), 3)};
        // Index 7 lies outside the batch of four. It is logged with the other selections but
        // places no clip.
        const ManualSelections manual{{0, {QStringLiteral("Work"), QStringLiteral("2024")}},
                                      {7, {QStringLiteral("Nowhere")}}};
        // The log is shared by the whole test program, so its length is noted first and older
        // entries are skipped below.
        const int mark = TestSupport::sharedLogCount();
        // The same selections go to clipsForAgent and to the merge. Both have to agree on which
        // clips expect an answer, or answers would slide onto the wrong clips.
        const auto merged = mergeCategorizationResults(answers, clipsForAgent(videos, manual), 4, manual, videos,
                                                       QStringLiteral("Inbox/Later"));
        QCOMPARE(describeAll(merged), expected);

        QStringList logged;
        // Warnings and worse must match the expected list exactly, in order. The lower levels are
        // checked further down by looking for single lines.
        for (const LogEntry &entry : TestSupport::sharedLogEntries().mid(mark))
            if (entry.severity >= LogSeverity::warn)
                logged << entry.message;
        QCOMPARE(logged, problems);
        const QStringList all = TestSupport::sharedLogMessagesSince(mark);
        QVERIFY(all.contains(QStringLiteral("[PREVIEW-DEBUG]   index 7 -> Nowhere")));
        QVERIFY(all.contains(QStringLiteral("[PREVIEW-DEBUG]   [2] v2.mov hasVoicenotes=false")));
        QVERIFY(all.contains(QStringLiteral("[mergeCategorizationResults] Video 0: Manual selection -> Work/2024")));
        QVERIFY(all.contains(QStringLiteral("[PREVIEW-DEBUG]   merged[0] folder=Work/2024, name=v0, conf=1.0")));
    }

    void mergeTrailAndBounds()
    {
        const QList<VideoVoicenotes> videos{video(QStringLiteral("a.mov"), 1), video(QStringLiteral("b.mov"), 0)};
        int mark = TestSupport::sharedLogCount();
        // More clips asked for than the batch holds: only the batch is merged.
        auto merged = mergeCategorizationResults({answer(QStringLiteral("T"), QStringLiteral("N"), 0.85f)},
                                                 clipsForAgent(videos, {}), 5, {}, videos, QStringLiteral("U"));
        QCOMPARE(describeAll(merged), (QStringList{QStringLiteral("T|N|0.85|Red"), QStringLiteral("U|b|1|")}));
        // Pins the whole trail, wording and order included, so a change to one log line must be
        // made here too. The input line shows the requested count of 5 although two clips are
        // merged, and the headings appear even when nothing follows them. Confidence 1 is logged
        // as 1.0, unlike the "1" from describe.
        QCOMPARE(
            TestSupport::sharedLogMessagesSince(mark),
            (QStringList{
                QStringLiteral("[PREVIEW-DEBUG] === mergeCategorizationResults START ==="),
                QStringLiteral("[PREVIEW-DEBUG] Input: apiResults.count=1, videoCount=5, manualSelections.count=0, "
                               "unsortedSubfolder='U'"),
                QStringLiteral("[PREVIEW-DEBUG] Manual selections by index:"),
                QStringLiteral("[PREVIEW-DEBUG] Video voicenotes (files):"),
                QStringLiteral("[PREVIEW-DEBUG]   [0] a.mov hasVoicenotes=true"),
                QStringLiteral("[PREVIEW-DEBUG]   [1] b.mov hasVoicenotes=false"),
                QStringLiteral("[PREVIEW-DEBUG] API results:"),
                QStringLiteral("[PREVIEW-DEBUG]   API[0] folder=T, name=N"),
                QStringLiteral("[mergeCategorizationResults] Video 0: AI result -> T"),
                QStringLiteral("[mergeCategorizationResults] Video 1: No voicenotes -> U"),
                QStringLiteral("[PREVIEW-DEBUG] === mergeCategorizationResults RESULT ==="),
                QStringLiteral("[PREVIEW-DEBUG]   merged[0] folder=T, name=N, conf=0.85"),
                QStringLiteral("[PREVIEW-DEBUG]   merged[1] folder=U, name=b, conf=1.0"),
            }));

        // A shorter count merges only the first clips; answers left over are reported.
        mark = TestSupport::sharedLogCount();
        // With a count of 0 no clip is visited, so the one answer stays unused and must be
        // reported.
        merged = mergeCategorizationResults({answer(QStringLiteral("T"), QStringLiteral("N"), 0.5f)},
                                            clipsForAgent(videos, {}), 0, {}, videos, QStringLiteral("U"));
        QVERIFY(merged.isEmpty());
        QVERIFY(TestSupport::sharedLogMessagesSince(mark).contains(
            QStringLiteral("[mergeCategorizationResults] API returned 1 results but only 0 were consumed")));

        ManualSelectionList list{{3, {QStringLiteral("c")}}, {0, {QStringLiteral("a")}}, {1, {QStringLiteral("b")}}};
        // Sorts in place by clip index: 3, 0, 1 becomes 0, 1, 3.
        sortManualSelectionsByIndex(list);
        QCOMPARE(list.at(0).first, 0);
        QCOMPARE(list.at(1).first, 1);
        QCOMPARE(list.at(2).first, 3);
    }

    void finalizeNames()
    {
        // An empty list must come back empty, even under the policy that looks at a preceding
        // clip.
        QVERIFY(finalizeCategorizationOperations({}, NoVoicenotePolicyEnum::ReusePrecedingCategorization,
                                                 QStringLiteral("U"), true, FilenameTemplateEnum::F)
                    .isEmpty());

        // The name Trip differs from the clip's own base name, so the checks can tell whether the
        // proposed or the original name was used.
        CategorizationOperation trip = operation(QStringLiteral("clip.final.mov"), 1, {QStringLiteral("T")}, 0.5f);
        trip.fileName = QStringLiteral("Trip");
        CategorizationOperation bare = operation(QStringLiteral("README"), 1, {QStringLiteral("T")}, 0.5f);
        const QList<CategorizationOperation> raw{trip, bare};
        // Each call starts again from raw, so the prefix of one template cannot leak into the next
        // check.
        const auto names = [&](bool rename, FilenameTemplateEnum t) {
            QStringList out;
            for (const auto &op : finalizeCategorizationOperations(raw, NoVoicenotePolicyEnum::CopyToUnsortedSubfolder,
                                                                   QStringLiteral("U"), rename, t))
                out << op.fileName;
            return out;
        };
        QCOMPARE(names(true, FilenameTemplateEnum::F), (QStringList{QStringLiteral("Trip"), QStringLiteral("README")}));
        QCOMPARE(names(true, FilenameTemplateEnum::YYMMDD_F),
                 (QStringList{QStringLiteral("2024-03-05_Trip"), QStringLiteral("2024-03-05_README")}));
        // The hour has no leading zero while minutes and seconds do, and spaces stand where colons
        // would: 14:07:09 becomes "2 07 09 PM".
        QCOMPARE(names(true, FilenameTemplateEnum::YYMMDD_hhmmss_F).first(),
                 QStringLiteral("2024-03-05_2 07 09 PM_Trip"));
        // With renaming off, the template is ignored and the name goes back to the base name of
        // the source, so Trip turns into clip.final again.
        QCOMPARE(names(false, FilenameTemplateEnum::YYMMDD_F),
                 (QStringList{QStringLiteral("clip.final"), QStringLiteral("README")}));

        // Finalizing twice dates the name twice: callers keep the raw list.
        const auto once = finalizeCategorizationOperations(raw, NoVoicenotePolicyEnum::CopyToUnsortedSubfolder,
                                                           QStringLiteral("U"), true, FilenameTemplateEnum::YYMMDD_F);
        const auto twice = finalizeCategorizationOperations(once, NoVoicenotePolicyEnum::CopyToUnsortedSubfolder,
                                                            QStringLiteral("U"), true, FilenameTemplateEnum::YYMMDD_F);
        QCOMPARE(twice.first().fileName, QStringLiteral("2024-03-05_2024-03-05_Trip"));
        // Finalizing keeps the id, so a finalized operation can still be matched to its raw one.
        QCOMPARE(once.first().id, trip.id);
    }

    // clang-format off
    void finalizeFolders_data()
    {
        // The policy travels as an int and is cast back to the enum in finalizeFolders.
        QTest::addColumn<int>("policy");
        QTest::addColumn<QString>("unsorted");
        QTest::addColumn<QStringList>("expected");
        // A (notes, Work, 0.8), B (none), C (none), D (notes, Home, 0.6), E (none).
        QTest::newRow("reuse preceding")
            << int(NoVoicenotePolicyEnum::ReusePrecedingCategorization) << QStringLiteral("Unsorted")
            << QStringList{QStringLiteral("Work@0.8"), QStringLiteral("Work@0.8"), QStringLiteral("Work@0.8"),
                           QStringLiteral("Home@0.6"), QStringLiteral("Home@0.6")};
        // The doubled and trailing slashes must vanish, leaving Inbox and Later. Clips without
        // notes get confidence 1 here, whereas reuse copies the confidence of the clip before: B
        // and C take 0.8 from A, and E takes 0.6 from D.
        QTest::newRow("unsorted subfolder, split at /")
            << int(NoVoicenotePolicyEnum::CopyToUnsortedSubfolder) << QStringLiteral("Inbox//Later/")
            << QStringList{QStringLiteral("Work@0.8"), QStringLiteral("Inbox/Later@1"), QStringLiteral("Inbox/Later@1"),
                           QStringLiteral("Home@0.6"), QStringLiteral("Inbox/Later@1")};
    }
    // clang-format on

    void finalizeFolders()
    {
        QFETCH(int, policy);
        QFETCH(QString, unsorted);
        QFETCH(QStringList, expected);
        const QList<CategorizationOperation> raw{
            operation(QStringLiteral("a.mov"), 1, {QStringLiteral("Work")}, 0.8f, {QStringLiteral("Red")}),
            operation(QStringLiteral("b.mov"), 0, {QStringLiteral("Unsorted")}, 1.0f, {QStringLiteral("Blue")}),
            operation(QStringLiteral("c.mov"), 0, {QStringLiteral("Unsorted")}, 1.0f),
            operation(QStringLiteral("d.mov"), 2, {QStringLiteral("Home")}, 0.6f),
            operation(QStringLiteral("e.mov"), 0, {QStringLiteral("Unsorted")}, 1.0f),
        };
        const auto out = finalizeCategorizationOperations(raw, NoVoicenotePolicyEnum(policy), unsorted, false,
                                                          FilenameTemplateEnum::F);
        QCOMPARE(pathsAndConfidences(out), expected);
        // Only name, folder and confidence change.
        for (qsizetype i = 0; i < raw.size(); ++i) {
            // Puts the three fields that may change back to their raw values and compares the rest
            // at once through field-wise equality. A change to the id, tags, notes or date would
            // show up here.
            CategorizationOperation back = out[i];
            back.fileName = raw[i].fileName;
            back.relativePath = raw[i].relativePath;
            back.folderConfidence = raw[i].folderConfidence;
            QVERIFY(back == raw[i]);
        }
        // Under the reuse policy clip B takes over folder Work from A, but not A's tag Red.
        QCOMPARE(out[1].tags, QStringList{QStringLiteral("Blue")});
    }

    void finalizeKeepsManualChoices()
    {
        // Clip 0 has no notes and keeps what it came with; clip 2 was placed
        // by hand and keeps that folder even though it has no voice notes.
        const QList<CategorizationOperation> raw{
            operation(QStringLiteral("first.mov"), 0, {QStringLiteral("Unsorted")}, 1.0f),
            operation(QStringLiteral("a.mov"), 1, {QStringLiteral("Travel")}, 0.4f),
            operation(QStringLiteral("manual.mov"), 0, {QStringLiteral("Family"), QStringLiteral("Holidays")}, 1.0f),
            operation(QStringLiteral("after.mov"), 0, {QStringLiteral("Unsorted")}, 1.0f),
            operation(QStringLiteral("manualnotes.mov"), 1, {QStringLiteral("Work")}, 0.3f),
        };
        // Indexes 2 and 4 exist in the list of five and become ids; index 9 points past the end
        // and is dropped.
        const ManualSelections manual{{2, {QStringLiteral("Family"), QStringLiteral("Holidays")}},
                                      {4, {QStringLiteral("Work")}},
                                      {9, {QStringLiteral("gone")}}};
        const QSet<QUuid> ids = manualChoiceIds(raw, manual);
        QCOMPARE(ids, (QSet<QUuid>{raw[2].id, raw[4].id}));

        for (const auto policy :
             {NoVoicenotePolicyEnum::ReusePrecedingCategorization, NoVoicenotePolicyEnum::CopyToUnsortedSubfolder}) {
            const auto out = finalizeCategorizationOperations(raw, policy, QStringLiteral("Unsorted"), false,
                                                              FilenameTemplateEnum::F, ids);
            QCOMPARE(out[2].relativePath, (QStringList{QStringLiteral("Family"), QStringLiteral("Holidays")}));
            QCOMPARE(out[2].folderConfidence, 1.0f);
            QCOMPARE(out[4].relativePath, QStringList{QStringLiteral("Work")});
            // The raw confidence was 0.3. A choice made by hand counts as certain, so finalizing
            // raises it to 1 under both policies.
            QCOMPARE(out[4].folderConfidence, 1.0f);
            if (policy == NoVoicenotePolicyEnum::ReusePrecedingCategorization) {
                // A clip placed by hand also serves as the preceding one: clip 3 takes
                // Family/Holidays from clip 2, not Travel from clip 1. Clip 0 has nothing before
                // it and keeps Unsorted.
                QCOMPARE(pathsAndConfidences(out).mid(0, 4),
                         (QStringList{QStringLiteral("Unsorted@1"), QStringLiteral("Travel@0.4"),
                                      QStringLiteral("Family/Holidays@1"), QStringLiteral("Family/Holidays@1")}));
            }
        }
        // Without the ids the plain rule holds.
        const auto plain = finalizeCategorizationOperations(raw, NoVoicenotePolicyEnum::ReusePrecedingCategorization,
                                                            QStringLiteral("Unsorted"), false, FilenameTemplateEnum::F);
        // Clip 2 has no notes, so without its id it is treated like its neighbours and loses its
        // folder to Travel from clip 1.
        QCOMPARE(plain[2].relativePath, QStringList{QStringLiteral("Travel")});
    }

    void placeholdersAreFilledInOnePass()
    {
        // The values themselves contain placeholders. Replacing one key after another would expand
        // the {target} inside the source path.
        const QList<QPair<QString, QString>> values{
            {QStringLiteral("{source}"), QStringLiteral("/in/{target}{error}.mov")},
            {QStringLiteral("{target}"), QStringLiteral("T/x.mov")},
            {QStringLiteral("{error}"), QStringLiteral("disk {source} full")}};
        // Inserted text is not scanned again, and a key that occurs twice, like {source}, is
        // filled both times.
        QCOMPARE(fillPlaceholders(QStringLiteral("{source} -> {target}: {error} ({source})"), values),
                 QStringLiteral("/in/{target}{error}.mov -> T/x.mov: disk {source} full (/in/{target}{error}.mov)"));
        // Unknown keys and an opening brace that is never closed stay in the text as they are.
        QCOMPARE(fillPlaceholders(QStringLiteral("{unknown} {sour"), values), QStringLiteral("{unknown} {sour"));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc include that follows is
// required because a class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestOperations)
#include "test_operations.moc"
