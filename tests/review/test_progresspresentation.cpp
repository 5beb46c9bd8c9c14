// What the progress panel shows for each flow state.

#include "TestSupport.h"

#include "foundation/LocalizationManager.h"
#include "foundation/NotificationCenter.h"
#include "review/ProgressPresentation.h"

#include <QTemporaryDir>
#include <QTest>

// Compares the progress panel's texts and numbers with a table of flow states. A state and a text
// lookup go into progressPresentation(), which returns a plain value, so most checks need no queue
// or window. The table test uses a small lookup with visible placeholders, and two further tests
// use a LocalizationManager, one on an empty directory and one with the shared texts. The metatype
// lets a flow state be a table column.
Q_DECLARE_METATYPE(CategorizationFlowState)

namespace {

// Texts with their placeholders, as a language table has them.
QString texts(const QString &key)
{
    // The texts are short and distinct, so a wrong key shows up in the result. The agent's name
    // occurs twice in one of them to make sure that each occurrence is replaced.
    static const QHash<QString, QString> table{
        {QStringLiteral("progress.transcribing_title"), QStringLiteral("Transcribing")},
        {QStringLiteral("progress.categorizing_title"), QStringLiteral("{agent-name} is thinking ({agent-name})")},
        {QStringLiteral("copy_videos_progress.title"), QStringLiteral("Copying")},
        {QStringLiteral("copy_videos_progress.copying_format"), QStringLiteral("{source} -> {target}")},
        {QStringLiteral("copy_videos_progress.preparing"), QStringLiteral("Preparing")},
        {QStringLiteral("processing.stage.initializing_transcription_system"),
         QStringLiteral("Init {file} {progress}")},
        {QStringLiteral("processing.stage.extracting_audio"), QStringLiteral("Audio {file} {progress}")},
        {QStringLiteral("processing.stage.extracting_command_words"), QStringLiteral("Words {file} {progress}")},
        {QStringLiteral("processing.stage.transcribing_entire_video"), QStringLiteral("Whole {file} {progress}")},
    };
    // An unknown key comes back as itself, so it would be visible in a failed comparison.
    return table.value(key, key);
}

CategorizationFlowState transcribing(qint64 index, qint64 total, TranscriptionStage stage,
                                     const QString &name = QStringLiteral("clip.mp4"))
{
    return CategorizationFlowState::transcribing(TranscriptionProgress{index, total, name, stage});
}

// Source and target are empty by default, which gives the "Preparing" detail.
CategorizationFlowState applying(qint64 index, qint64 total, const QString &source = QString(),
                                 const QString &target = QString())
{
    return CategorizationFlowState::applying(ApplyProgress{index, total, source, target});
}

} // namespace

// The presentation table pins the arithmetic and the filling of placeholders; the other two tests
// cover how the panel's keys fit real lookups.
class TestProgressPresentation : public QObject
{
    Q_OBJECT

private slots:
    // clang-format off
    void presentation_data()
    {
        QTest::addColumn<CategorizationFlowState>("state");
        QTest::addColumn<QString>("title");
        QTest::addColumn<double>("fraction");
        QTest::addColumn<QString>("percent");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("accessibleName");
        // A null string in this column means that the value is not checked, so a row that cares
        // has to spell it out.
        QTest::addColumn<QString>("accessibleValue");

        using Stage = TranscriptionStage;
        const QString t = QStringLiteral("Transcription progress");
        const QString a = QStringLiteral("Apply progress");
        // The index counts from 1. The transcription rows fit (index - 1 + share) / total, with a
        // share of 0 for initializing, so the first of four videos starts at 0%.
        QTest::newRow("video 1 of 4 initializing")
            << transcribing(1, 4, Stage::initializingTranscriptionSystem) << "Transcribing" << 0.0 << "0%" << "1 / 4"
            << "Init clip.mp4 1/4" << t << "0%";
        // With a share of 0.8 for the whole video, (2 + 0.8) / 4 = 0.7. The file name contains a
        // placeholder itself, which must appear as typed and not be filled in.
        QTest::newRow("video 3 of 4 whole video")
            << transcribing(3, 4, Stage::transcribingEntireVideo, QStringLiteral("{progress}.mp4")) << "Transcribing"
            << 0.7 << "70%" << "3 / 4" << "Whole {progress}.mp4 3/4" << t << QString();
        // Extracting audio has a share of 0.2: (1 + 0.2) / 4 = 0.3.
        QTest::newRow("video 2 of 4 audio") << transcribing(2, 4, Stage::extractingAudio) << "Transcribing" << 0.3
                                            << "30%" << "2 / 4" << "Audio clip.mp4 2/4" << t << QString();
        // Command words have a share of 0.4: (1 + 0.4) / 4 = 0.35.
        QTest::newRow("video 2 of 4 command words")
            << transcribing(2, 4, Stage::extractingActionWords) << "Transcribing" << 0.35 << "35%" << "2 / 4"
            << "Words clip.mp4 2/4" << t << QString();
        // (5 + 0.8) / 4 = 1.45, and neither the percentage nor the count is cut back to the total.
        QTest::newRow("video past the total, not clamped")
            << transcribing(6, 4, Stage::transcribingEntireVideo) << "Transcribing" << 1.45 << "145%" << "6 / 4"
            << "Whole clip.mp4 6/4" << t << QString();
        // A total of 0 must not be divided by. The fraction is 0 and the count disappears, but the
        // detail still shows 1/0.
        QTest::newRow("transcribing a total of 0") << transcribing(1, 0, Stage::extractingAudio) << "Transcribing"
                                                   << 0.0 << "0%" << QString() << "Audio clip.mp4 1/0" << t << "0%";
        QTest::newRow("applying a total of 0")
            << applying(0, 0) << "Copying" << 0.0 << "0%" << QString() << "Preparing" << a << "0%";
        // Unlike transcribing, applying is limited to its total, so 5 of 4 reads 4 / 4 and 100%.
        QTest::newRow("applying 5 of 4")
            << applying(5, 4, QStringLiteral("/in/a.mp4"), QStringLiteral("Work/a.mp4")) << "Copying" << 1.0 << "100%"
            << "4 / 4" << "/in/a.mp4 -> Work/a.mp4" << a << "100%";
        // Here the index itself is the numerator: 1 / 4 = 0.25 for the first file, not 0.
        QTest::newRow("applying, first file") << applying(1, 4) << "Copying" << 0.25 << "25%" << "1 / 4"
                                              << "Preparing" << a << "25%";
        // One of the two paths is enough to leave "Preparing". The empty source stays blank, and
        // the {source} inside the target is not filled in.
        QTest::newRow("applying, only a target")
            << applying(2, 4, QString(), QStringLiteral("Work/{source}.mp4")) << "Copying" << 0.5 << "50%" << "2 / 4"
            << " -> Work/{source}.mp4" << a << "50%";
        // 199 / 200 is 99.5%. The visible text rounds it to 100%, while the accessible value is
        // cut down to 99%.
        QTest::newRow("applying 199 of 200")
            << applying(199, 200) << "Copying" << 0.995 << "100%" << "199 / 200" << "Preparing" << a << "99%";
        // Categorizing has no measurable progress, so its percentage, count and detail are empty.
        QTest::newRow("categorizing") << CategorizationFlowState::categorizing() << "Zuli is thinking (Zuli)" << 0.0
                                      << QString() << QString() << QString() << "Categorization in progress"
                                      << QString();
        // States without progress share one neutral result: no title, 0% and the general
        // accessible name.
        for (const auto &[name, state] :
             {std::pair{"preview", CategorizationFlowState::preview()}, {"review", CategorizationFlowState::review()},
              {"showing errors", CategorizationFlowState::showingErrors({QStringLiteral("x")})}})
            QTest::newRow(name) << state << QString() << 0.0 << "0%" << QString() << QString() << "Progress" << "0%";
    }
    // clang-format on

    void presentation()
    {
        QFETCH(CategorizationFlowState, state);
        QFETCH(QString, title);
        QFETCH(double, fraction);
        QFETCH(QString, percent);
        QFETCH(QString, count);
        QFETCH(QString, detail);
        QFETCH(QString, accessibleName);
        QFETCH(QString, accessibleValue);

        const ProgressPresentation p = progressPresentation(state, texts);
        QCOMPARE(p.title, title);
        // The fractions come from floating-point arithmetic, so they are compared with a
        // tolerance. A failure prints 17 digits, enough to tell two doubles apart.
        QVERIFY2(qAbs(p.fraction - fraction) < 1e-9, qPrintable(QString::number(p.fraction, 'g', 17)));
        QCOMPARE(p.percentText, percent);
        QCOMPARE(p.countText, count);
        QCOMPARE(p.detailText, detail);
        QCOMPARE(p.accessibleName, accessibleName);
        // Tests for null and not for empty, so a row could still demand an empty value by giving
        // "".
        if (!accessibleValue.isNull())
            QCOMPARE(p.accessibleValue, accessibleValue);
        // The flag is derived from the state's kind for every row, so no other state in the table
        // may show an indeterminate bar.
        QCOMPARE(p.indeterminate, state.kind() == CategorizationFlowState::Case::categorizing);
    }

    // Without a language table the keys themselves are shown.
    void withoutLanguageTable()
    {
        // The directory holds no language files, so each lookup falls back to its key. The
        // directory and the center are declared first and outlive the manager that receives them.
        QTemporaryDir empty;
        NotificationCenter center;
        LocalizationManager localization(empty.path(), &center);
        const auto lookup = [&localization](const QString &key) { return localization.localizedString(key); };

        ProgressPresentation p =
            progressPresentation(transcribing(2, 3, TranscriptionStage::extractingActionWords), lookup);
        QCOMPARE(p.title, QStringLiteral("progress.transcribing_title"));
        // The key contains no placeholder, so filling it changes nothing and neither the file name
        // nor 2/3 is appended.
        QCOMPARE(p.detailText, QStringLiteral("processing.stage.extracting_command_words"));
        p = progressPresentation(CategorizationFlowState::categorizing(), lookup);
        QCOMPARE(p.title, QStringLiteral("progress.categorizing_title"));
        p = progressPresentation(applying(1, 2, QStringLiteral("a"), QStringLiteral("b")), lookup);
        QCOMPARE(p.detailText, QStringLiteral("copy_videos_progress.copying_format"));
    }

    // The application's own table fills every placeholder the panel relies on.
    void englishTextsCarryTheirPlaceholders()
    {
        LocalizationManager &shared = LocalizationManager::shared();
        const auto lookup = [&shared](const QString &key) { return shared.localizedString(key); };
        const ProgressPresentation p = progressPresentation(
            transcribing(3, 4, TranscriptionStage::transcribingEntireVideo, QStringLiteral("beach.mp4")), lookup);
        // The filled text is searched for its values instead of being compared whole, so its
        // wording can change without breaking the test.
        QVERIFY2(p.detailText.contains(QStringLiteral("beach.mp4")) && p.detailText.contains(QStringLiteral("3/4")),
                 qPrintable(p.detailText));
        // Looks at the raw text of each listed stage, because a missing placeholder would drop the
        // file name or the count without an error. A new stage has to be added to this list to be
        // covered.
        for (TranscriptionStage stage :
             {TranscriptionStage::initializingTranscriptionSystem, TranscriptionStage::extractingAudio,
              TranscriptionStage::extractingActionWords, TranscriptionStage::transcribingEntireVideo}) {
            const QString text = shared.localizedString(stageDetailKey(stage));
            QVERIFY2(text.contains(QStringLiteral("{file}")) && text.contains(QStringLiteral("{progress}")),
                     qPrintable(text));
        }
        // Two different paths show that source and target both reach the text.
        const ProgressPresentation copying =
            progressPresentation(applying(1, 2, QStringLiteral("/in/a.mp4"), QStringLiteral("Work/a.mp4")), lookup);
        QVERIFY(copying.detailText.contains(QStringLiteral("/in/a.mp4")));
        QVERIFY(copying.detailText.contains(QStringLiteral("Work/a.mp4")));
        QVERIFY(progressPresentation(CategorizationFlowState::categorizing(), lookup)
                    .title.contains(QStringLiteral("Zuli")));
    }
};

// A presentation is plain data, so the test runs without a GUI application. The moc output again
// comes after the class.
QTEST_GUILESS_MAIN(TestProgressPresentation)
#include "test_progresspresentation.moc"
