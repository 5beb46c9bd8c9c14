/*
 * Drives the transcription functions against scripted engines, so no real model or recognizer
 * decides the results. A test sets what the scripted speech engine or model factory will answer,
 * awaits one transcription call, then reads back the calls those engines recorded along with the
 * returned text, segments or error. The first half covers the on-device model: configuration,
 * prompt, language, order of checks, resampling and lengthening of short clips. The last two tests
 * cover the speech and dictation passes. The engines are replaced before each test, so recorded
 * calls and scripted failures don't carry over, while the model folder is shared by the whole run.
 */
#include "ScriptedEngines.h"
#include "TestSupport.h"

#include <QTest>

#include <cmath>

using namespace ZuliTranscription;
using TestSupport::await;

namespace {

// Runs the task to its end and hands back the error by value, so a test can look at its case and
// its text. The task's result type doesn't matter because a result is discarded. An exception of
// another type is not caught here and reaches the test framework.
template<typename T>
ZuliTranscriptionError errorOf(QCoro::Task<T> &&task)
{
    try {
        await(std::move(task));
    } catch (const ZuliTranscriptionError &error) {
        return error;
    }
    // Reached only when the task finished without throwing. It stands outside the try block, so
    // the handler above can't take it for the expected error.
    throw std::runtime_error("expected a ZuliTranscriptionError");
}

} // namespace

class TestOnDeviceModel : public QObject
{
    Q_OBJECT

    Scripted::ModelRoot m_root;
    // Held here as well as inside m_engines: the tests script and inspect the same objects that
    // the code under test calls.
    std::shared_ptr<Scripted::SpeechEngine> m_speech;
    std::shared_ptr<Scripted::ModelFactory> m_model;
    ZuliEngines m_engines;

private slots:
    // Qt Test calls this before each test function and again before each data row, so creations
    // starts at 0 and calls.last() can't come from an earlier row.
    void init()
    {
        m_speech = std::make_shared<Scripted::SpeechEngine>();
        m_model = std::make_shared<Scripted::ModelFactory>();
        m_engines = {m_speech, m_model};
    }

    void engineIsCreatedAndDrivenAsConfigured()
    {
        // The second piece begins with a space of its own. Joined with one more space it gives
        // two, which shows that the pieces are not trimmed.
        m_model->reply = [](const Scripted::ModelCall &) {
            return QStringList{QStringLiteral("hello"), QStringLiteral(" world")};
        };
        // The locale has a region and the prompt has a special token in its middle, so this one
        // call also shows "de-CH" reduced to "de" and the words on both sides of the token
        // surviving.
        const QString text =
            await(transcribeWithOnDeviceModel(m_engines, m_root.path, Scripted::clip(2.0), QStringLiteral("de-CH"),
                                              QStringLiteral("The speaker <|startofprev|> may say Zuli")));
        QCOMPARE(text, QStringLiteral("hello  world")); // joined with one space, nothing trimmed
        QCOMPARE(m_model->creations, 1);
        QCOMPARE(m_model->calls.size(), 1);
        const Scripted::ModelCall &call = m_model->calls.first();

        QCOMPARE(call.configuration.modelName, QStringLiteral("openai_whisper-small"));
        QCOMPARE(call.configuration.modelFolder, modelFolderPath(m_root.path));
        // The comparison above uses the same helper as the code under test and would still hold if
        // the helper changed. These two checks pin the start and end of the path independently.
        QVERIFY(call.configuration.modelFolder.startsWith(m_root.path + QStringLiteral("/models/")));
        QVERIFY(call.configuration.modelFolder.endsWith(QStringLiteral("/openai_whisper-small/")));
        QCOMPARE(call.configuration.tokenizerFolder, QUrl::fromLocalFile(m_root.path));
        QCOMPARE(call.configuration.download, false);
        QCOMPARE(call.configuration.verbose, true);
        QCOMPARE(call.configuration.logLevel, EngineLogLevel::info);
        QCOMPARE(call.tokenizerVariant, QStringLiteral("test-variant"));
        QCOMPARE(call.tokenizerFolder, QUrl::fromLocalFile(m_root.path));

        QCOMPARE(call.samples.size(), 32000); // exactly 2.0 s is accepted
        QCOMPARE(call.start(), 0.0);
        // Special tokens are dropped from the prompt, the text tokens kept in order.
        QCOMPARE(call.prompt, QStringLiteral("The speaker may say Zuli"));
        const DecodingOptions &o = call.options;
        QCOMPARE(o.task, DecodingTask::transcribe);
        QCOMPARE(o.language, QStringLiteral("de"));
        QCOMPARE(o.temperature, 0.0);
        QCOMPARE(o.temperatureIncrementOnFallback, 0.2);
        QCOMPARE(o.temperatureFallbackCount, 5);
        QCOMPARE(o.sampleLength, 224);
        QCOMPARE(o.topK, 5);
        // On because text tokens remained in the prompt; promptWithoutTextTokensTurnsPrefillOff
        // covers the opposite case.
        QCOMPARE(o.usePrefillPrompt, true);
        QCOMPARE(o.usePrefillCache, true);
        QVERIFY(!o.detectLanguage);
        QCOMPARE(o.skipSpecialTokens, false);
        QCOMPARE(o.withoutTimestamps, false);
        QCOMPARE(o.wordTimestamps, false);
        QVERIFY(!o.maxInitialTimestamp && !o.maxWindowSeek && o.clipTimestamps.isEmpty());
        QCOMPARE(o.windowClipTime, 1.0);
        QVERIFY(!o.prefixTokens && !o.suppressTokens);
        QCOMPARE(o.suppressBlank, false);
        // The expected value is wrapped in std::optional because QCOMPARE wants both sides to have
        // the same type.
        QCOMPARE(o.compressionRatioThreshold, std::optional<double>(2.4));
        QCOMPARE(o.logProbThreshold, std::optional<double>(-1.0));
        QCOMPARE(o.firstTokenLogProbThreshold, std::optional<double>(-1.5));
        QCOMPARE(o.noSpeechThreshold, std::optional<double>(0.6));
        QVERIFY(!o.concurrentWorkerCount && !o.chunkingStrategy);
        QCOMPARE(o.verbose, false);
    }

    void promptWithoutTextTokensTurnsPrefillOff()
    {
        m_model->reply = [](const Scripted::ModelCall &) { return QStringList{}; };
        // The first prompt is empty. The second does hold tokens, but both are special, so after
        // filtering it is just as empty.
        for (const QString &prompt : {QString(), QStringLiteral("<|a|> <|b|>")}) {
            // Without this, first() in the second round would still return the call of the first
            // round.
            m_model->calls.clear();
            QCOMPARE(await(transcribeWithOnDeviceModel(m_engines, m_root.path, Scripted::clip(3.0),
                                                       QStringLiteral("en-US"), prompt)),
                     QString()); // no results give the empty text
            QVERIFY(m_model->calls.first().options.promptTokens.isEmpty());
            QCOMPARE(m_model->calls.first().options.usePrefillPrompt, false);
        }
    }

    // clang-format off
    void languageFromLocale_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("language");
        QTest::newRow("en-US") << "en-US" << "en";
        // A leading part of three letters is accepted, and a locale without any hyphen is taken
        // whole.
        QTest::newRow("three letters") << "fra" << "fra";
        QTest::newRow("script and region") << "zh-Hans-CN" << "zh";
        QTest::newRow("case kept") << "EN-gb" << "EN";
        // Only the hyphen separates. "fr_FR" stays one piece of five characters, which is no
        // language code, so the result is the fallback "en" and not "fr".
        QTest::newRow("underscore") << "fr_FR" << "en";
        QTest::newRow("four letters") << "engl" << "en";
        QTest::newRow("empty") << "" << "en";
    }
    // clang-format on

    void languageFromLocale()
    {
        QFETCH(QString, locale);
        QFETCH(QString, language);
        QCOMPARE(languageForLocale(locale), language);
    }

    // Several steps set up more than one problem at once, so the error that comes out tells which
    // check runs first. The order is model folder, audio length, engine creation, tokenizer.
    void checksInOrder()
    {
        // A missing model folder comes before any audio problem.
        Scripted::ModelRoot empty;
        QDir(empty.path + QStringLiteral("models")).removeRecursively();
        // The half-second clip is too short as well, yet the missing folder is what gets reported.
        ZuliTranscriptionError error = errorOf(
            transcribeWithOnDeviceModel(m_engines, empty.path, Scripted::clip(0.5), QStringLiteral("en"), QString()));
        QCOMPARE(error.errorCase(), ZuliTranscriptionError::Case::modelNotFound);
        QCOMPARE(error.errorDescription(), QStringLiteral("Model not found at path: ") + modelFolderPath(empty.path));

        // Too short: the duration is shown with two decimals; no engine is created.
        m_model->failCreate = true;
        // The limit is applied to the unrounded duration: 1.999 s is refused although two decimals
        // print it as 2.00. Creation is already set to fail, so getting the length error shows
        // that the length is checked first.
        error = errorOf(transcribeWithOnDeviceModel(m_engines, m_root.path, Scripted::clip(1.999), QStringLiteral("en"),
                                                    QString()));
        QCOMPARE(error.errorDescription(),
                 QStringLiteral("Invalid audio buffer: Audio duration (2.00s) is less than minimum required 2.0 "
                                "seconds for PocketSphinx"));
        QCOMPARE(m_model->creations, 0);

        // Engine creation failure drops the engine's own error.
        error = errorOf(
            transcribeWithOnDeviceModel(m_engines, m_root.path, Scripted::clip(2.5), QStringLiteral("en"), QString()));
        // Creation is still set to fail, and at 2.5 s the clip now passes the length check, so the
        // failure surfaces.
        QCOMPARE(error.errorCase(), ZuliTranscriptionError::Case::onDeviceEngineInitializationFailed);
        // A null factory is reported with the same case as a factory that fails.
        error = errorOf(transcribeWithOnDeviceModel({m_speech, nullptr}, m_root.path, Scripted::clip(2.5),
                                                    QStringLiteral("en"), QString()));
        QCOMPARE(error.errorCase(), ZuliTranscriptionError::Case::onDeviceEngineInitializationFailed);

        // A tokenizer error passes through unchanged.
        m_model->failCreate = false;
        m_model->failTokenizer = true;
        // errorOf can't be used here: it returns only ZuliTranscriptionError, while this is the
        // tokenizer's own error, recognized by its message.
        try {
            await(transcribeWithOnDeviceModel(m_engines, m_root.path, Scripted::clip(2.5), QStringLiteral("en"),
                                              QString()));
            QFAIL("no error");
        } catch (const std::runtime_error &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("tokenizer missing"));
        }
        // The tokenizer is loaded before the engine is asked to transcribe, so its failure leaves
        // no recorded call.
        QVERIFY(m_model->calls.isEmpty());
    }

    void otherRatesAreResampledAndOnlyTheFirstChannelIsUsed()
    {
        // 2.5 s of 48 kHz stereo: a 440 Hz tone on the left, silence on the right.
        AudioPCMBuffer stereo = *AudioPCMBuffer::make({AudioCommonFormat::float32, 48000, 2, false}, 120000);
        stereo.setFrameLength(120000);
        for (int i = 0; i < 120000; ++i)
            stereo.floatChannelData(0)[i] = float(0.5 * std::sin(2 * M_PI * 440.0 * i / 48000.0));
        await(transcribeWithOnDeviceModel(m_engines, m_root.path, stereo, QStringLiteral("en"), QString()));
        const QList<float> &samples = m_model->calls.first().samples;
        // 120000 frames at 48 kHz are 2.5 s, or 40000 samples at 16 kHz. The converter may lose up
        // to 100 samples but may not add any.
        QVERIFY2(samples.size() >= 39900 && samples.size() <= 40000, qPrintable(QString::number(samples.size())));
        // The left channel's tone arrives at 16 kHz: compare a stretch in the middle.
        double energy = 0, error = 0;
        // Sample i at 16 kHz is the same moment as frame 3i at 48 kHz, so the tone can be computed
        // directly. The ends are left out, where a resampling filter lacks neighbours.
        for (int i = 10000; i < 30000; ++i) {
            const double expected = 0.5 * std::sin(2 * M_PI * 440.0 * i / 16000.0);
            energy += expected * expected;
            const double d = samples[i] - expected;
            error += d * d;
        }
        // The 1 % bound is tight enough to catch real mistakes. Mixing in the silent channel would
        // halve the amplitude and give an error of 25 %; a shift of a single sample turns the tone
        // by about 0.17 rad and gives about 3 %.
        QVERIFY2(error < energy * 0.01, qPrintable(QStringLiteral("%1 / %2").arg(error).arg(energy)));

        // Too short after resampling.
        AudioPCMBuffer shortOne = *AudioPCMBuffer::make({AudioCommonFormat::float32, 44100, 1, false}, 44100);
        shortOne.setFrameLength(44100);
        const ZuliTranscriptionError tooShort =
            errorOf(transcribeWithOnDeviceModel(m_engines, m_root.path, shortOne, QStringLiteral("en"), QString()));
        QVERIFY(tooShort.errorDescription().contains(QStringLiteral("Audio duration (1.00s)")));

        // Three seconds long, so length is not the obstacle. At 8 kHz the buffer needs a
        // converter, and none can be made for this sample format.
        AudioPCMBuffer other = *AudioPCMBuffer::make({AudioCommonFormat::other, 8000, 1, false}, 24000);
        other.setFrameLength(24000);
        QCOMPARE(errorOf(transcribeWithOnDeviceModel(m_engines, m_root.path, other, QStringLiteral("en"), QString()))
                     .errorDescription(),
                 QStringLiteral("Transcription failed: Failed to create audio converter for resampling"));
    }

    // These buffers are already at 16 kHz, so they skip the resampling and show only how samples
    // are read from each format.
    void sampleRepresentations()
    {
        AudioPCMBuffer ints = *AudioPCMBuffer::make({AudioCommonFormat::int16, 16000, 1, false}, 32000);
        ints.setFrameLength(32000);
        // Full scale is 32767, not 32768. Dividing by 32768 would give about 0.99997, which lies
        // outside the tolerance QCOMPARE allows for floats.
        ints.int16ChannelData(0)[0] = 32767;
        ints.int16ChannelData(0)[1] = -32767;
        await(transcribeWithOnDeviceModel(m_engines, m_root.path, ints, QStringLiteral("en"), QString()));
        QCOMPARE(m_model->calls.last().samples.size(), 32000);
        QCOMPARE(m_model->calls.last().samples[0], 1.0f);
        QCOMPARE(m_model->calls.last().samples[1], -1.0f);

        AudioPCMBuffer other = *AudioPCMBuffer::make({AudioCommonFormat::other, 16000, 1, false}, 32000);
        other.setFrameLength(32000);
        await(transcribeWithOnDeviceModel(m_engines, m_root.path, other, QStringLiteral("en"), QString()));
        // The same format failed above at 8 kHz; here, with no conversion needed, the model is
        // called with no samples. The previous call had 32000, so an empty list can only come from
        // a new call.
        QVERIFY(m_model->calls.last().samples.isEmpty());
    }

    // clang-format off
    void shortPiecesAreLengthened_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<int>("samples");
        // 1.2 s is 19200 samples; 14400 more (0.9 s) make 33600, which is 2.1 s.
        QTest::newRow("1.2 s to 2.1 s") << 1.2 << 33600;
        QTest::newRow("1.5 s gets 0.6 s") << 1.5 << 33600;
        // At least 0.1 s is added: 32080 + 1600 = 33680. Filling up to 2.1 s would have stopped at
        // 33600.
        QTest::newRow("2.005 s gets 0.1 s") << 2.005 << 33680;
        QTest::newRow("2.01 s gets 0.1 s") << 2.01 << 33760;
        QTest::newRow("2.02 s as it is") << 2.02 << 32320;
    }
    // clang-format on

    void shortPiecesAreLengthened()
    {
        QFETCH(double, seconds);
        QFETCH(int, samples);
        // transcribeWithOnDeviceModel refuses clips under 2 s, so the 1.2 s and 1.5 s rows succeed
        // only because the piece is lengthened first.
        await(transcribeSegment(m_engines, m_root.path, Scripted::clip(seconds), QStringLiteral("en"),
                                QStringLiteral("p")));
        const Scripted::ModelCall &call = m_model->calls.last();
        QCOMPARE(call.samples.size(), samples);
        // The piece's own length, rounded to whole samples, and not the lengthened one: for the
        // first row 1.2, although 2.1 s of samples were passed.
        QCOMPARE(call.audio(), double(std::llround(seconds * 16000)) / 16000.0);
        QCOMPARE(call.prompt, QStringLiteral("p"));
    }

    // Feeds both passes results that mix usable and unusable parts. What survives must be final
    // and must carry a time range; order and leading spaces are kept.
    void speechPassesCollectFinalTimedRuns()
    {
        RecognizerResult volatileResult = Scripted::result({{QStringLiteral("draft"), 0, 1}});
        volatileResult.isFinal = false;
        RecognizerResult final =
            Scripted::result({{QStringLiteral(" hello"), 0, 0.5}, {QStringLiteral("there"), 0.5, 1.0}},
                             {{{QStringLiteral("hullo"), 0, 0.5}}, {}});
        // Placed between two timed runs, so dropping it must not disturb its neighbours. Its
        // confidence doesn't save it without a time range.
        final.text.insert(1, RecognizedRun{QStringLiteral("untimed"), std::nullopt, 0.3});
        // Once its only run is dropped this alternative is empty, and it vanishes from the list
        // just like the empty one passed to Scripted::result above.
        final.alternatives.append(QList<RecognizedRun>{{QStringLiteral("untimed"), std::nullopt, std::nullopt}});
        // No primary text at all, yet its alternative is still collected, after those of the
        // earlier result.
        RecognizerResult second = Scripted::result({}, {{{QStringLiteral("alt"), 2, 3}}});
        m_speech->firstPass = {volatileResult, final, second};

        const SpeechAnalyzerResult general =
            await(transcribeWithSpeechAnalyzer(m_engines, Scripted::clip(3.0), QStringLiteral("en-GB")));
        QCOMPARE(
            general.primarySegments,
            (QList<SegmentData>{{QStringLiteral(" hello"), 0, 0.5, 0.9}, {QStringLiteral("there"), 0.5, 1.0, 0.9}}));
        QCOMPARE(general.alternativeSegments,
                 (QList<QList<SegmentData>>{{{QStringLiteral("hullo"), 0, 0.5, 0.9}},
                                            {{QStringLiteral("alt"), 2, 3, 0.9}}}));
        QCOMPARE(m_speech->calls.last().request.kind, SpeechPassKind::transcriber);
        QCOMPARE(m_speech->calls.last().request.localeIdentifier, QStringLiteral("en-GB"));
        QCOMPARE(m_speech->calls.last().request.reportConfidence, true);

        // Captures the local result by reference, so the script must not be called after this
        // function ends; it is cleared below.
        m_speech->dictation = [&](double, double) { return QList<RecognizerResult>{final}; };
        const SpeechAnalyzerResult dictated =
            await(transcribeWithDictation(m_engines, Scripted::clip(3.0), QStringLiteral("en"), {}));
        // The same runs gave 0.9 in the general pass. Dictation doesn't request confidence and
        // leaves it unset even though the runs carry one.
        QCOMPARE(dictated.primarySegments,
                 (QList<SegmentData>{{QStringLiteral(" hello"), 0, 0.5, std::nullopt},
                                     {QStringLiteral("there"), 0.5, 1.0, std::nullopt}}));
        QCOMPARE(dictated.alternativeSegments,
                 (QList<QList<SegmentData>>{{{QStringLiteral("hullo"), 0, 0.5, std::nullopt}}}));
        QCOMPARE(m_speech->calls.last().request.kind, SpeechPassKind::dictation);
        QCOMPARE(m_speech->calls.last().request.reportConfidence, false);

        m_speech->dictation = nullptr;
        QCOMPARE(await(transcribeWithDictation(m_engines, Scripted::clip(3.0), QStringLiteral("en"),
                                               {QStringLiteral("Zuli")}))
                     .primarySegments.size(),
                 0);
        QCOMPARE(m_speech->calls.last().request.contextualStrings, QStringList{QStringLiteral("Zuli")});
    }

    // The engine names the format it prefers, and the clip is brought to it before the engine sees
    // it. Both failures at the end must stop the pass before that point.
    void speechPassAudioFormat()
    {
        // Already in the wanted format: passed as it is.
        await(transcribeWithSpeechAnalyzer(m_engines, Scripted::clip(1.0), QStringLiteral("en")));
        QCOMPARE(m_speech->calls.last().frames, 16000u);

        // Another format is converted first.
        m_speech->preferredFormat = AudioFormat{AudioCommonFormat::int16, 8000, 1, false};
        await(transcribeWithSpeechAnalyzer(m_engines, Scripted::clip(1.0), QStringLiteral("en")));
        QCOMPARE(m_speech->calls.last().format, *m_speech->preferredFormat);
        // One second stays one second: 16000 frames at 16 kHz become 8000 at 8 kHz.
        QCOMPARE(m_speech->calls.last().frames, 8000u);

        // A conversion that cannot be made ends the pass before the engine runs.
        m_speech->preferredFormat = AudioFormat{AudioCommonFormat::other, 8000, 1, false};
        // Calls from the successful passes are already recorded, so the failures are checked
        // against this count and not against zero.
        const int calls = int(m_speech->calls.size());
        QCOMPARE(errorOf(transcribeWithSpeechAnalyzer(m_engines, Scripted::clip(1.0), QStringLiteral("en")))
                     .errorDescription(),
                 QStringLiteral("Invalid audio buffer: Failed to create audio converter"));
        QCOMPARE(int(m_speech->calls.size()), calls);

        // With no preferred format there is nothing to convert to, which is a different error from
        // a conversion that can't be made.
        m_speech->preferredFormat.reset();
        QCOMPARE(errorOf(transcribeWithDictation(m_engines, Scripted::clip(1.0), QStringLiteral("xx"), {}))
                     .errorDescription(),
                 QStringLiteral("SpeechAnalyzer failed: Could not determine optimal audio format"));
        QCOMPARE(int(m_speech->calls.size()), calls);
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc file has to be
// included below because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestOnDeviceModel)
#include "test_ondevicemodel.moc"
