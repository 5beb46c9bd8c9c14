/*
 * Checks the helpers that turn timed words and audio buffers into agent commands: grouping spans
 * into speech regions, finding the agent's name or words misheard for it, merging the resulting
 * segments, cutting and padding PCM audio, and writing seconds as text. The slots share no state,
 * so they can run in any order. Table-driven slots take their rows from the partner whose name
 * ends in _data. Calls that must fail go through invalidMessage(), which turns the outcome into
 * text so that one comparison covers the throw, the error case and the wording.
 */
#include "TestSupport.h"

#include "ZuliTranscription/ZuliTranscriptionError.h"
#include "ZuliTranscription/ZuliUtilities.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace ZuliUtilities;

// QTest::addColumn and QFETCH carry these lists as meta types in the tables of groupIntoRegions
// and merge.
Q_DECLARE_METATYPE(QList<Span>)
Q_DECLARE_METATYPE(QList<AgentSegment>)

namespace {

// The optional fourth field stays empty, so the searches below are tested on text and times alone.
SegmentData seg(const QString &text, double start, double end)
{
    return {text, start, end, std::nullopt};
}

// Maps each outcome of the call to a different text: the description for audioBufferInvalid, a
// "wrong case: " prefix for another case of the same error type, "no error" for a normal return. A
// mismatch in QCOMPARE therefore shows what happened. Exceptions of other types are not caught
// here.
QString invalidMessage(const std::function<void()> &work)
{
    try {
        work();
    } catch (const ZuliTranscriptionError &error) {
        if (error.errorCase() == ZuliTranscriptionError::Case::audioBufferInvalid)
            return error.errorDescription();
        return QStringLiteral("wrong case: ") + error.errorDescription();
    }
    return QStringLiteral("no error");
}

} // namespace

class TestZuliUtilities : public QObject
{
    Q_OBJECT

private slots:
    void recordsAndErrorTexts()
    {
        // The two spellings differ in length, 4 against 5 UTF-16 units, so a plain QString
        // comparison would call them unequal.
        const SegmentData a{QStringLiteral("caf\u00e9"), 1.0, 2.0, std::nullopt};
        QVERIFY(a == (SegmentData{QStringLiteral("cafe\u0301"), 1.0, 2.0, std::nullopt})); // canonical equivalence
        // An absent fourth value differs from a present one, even when the other three fields
        // agree.
        QVERIFY(!(a == (SegmentData{a.text, 1.0, 2.0, 0.5})));
        QVERIFY((SegmentData{a.text, 1.0, 2.0, 0.5}) == (SegmentData{a.text, 1.0, 2.0, 0.5}));
        // NaN never equals itself, so the times must be compared as doubles; a comparison of bytes
        // would call this record equal to itself.
        const SegmentData nan{a.text, std::nan(""), 2.0, std::nullopt};
        QVERIFY(!(nan == nan));

        QCOMPARE(ZuliTranscriptionError::audioBufferInvalid(QStringLiteral("x")).errorDescription(),
                 QStringLiteral("Invalid audio buffer: x"));
        QCOMPARE(ZuliTranscriptionError::speechAnalyzerFailed(QStringLiteral("x")).errorDescription(),
                 QStringLiteral("SpeechAnalyzer failed: x"));
        QCOMPARE(ZuliTranscriptionError::transcriptionFailed(QStringLiteral("x")).errorDescription(),
                 QStringLiteral("Transcription failed: x"));
        QCOMPARE(ZuliTranscriptionError::modelNotFound(QStringLiteral("/m/models/x/")).errorDescription(),
                 QStringLiteral("Model not found at path: /m/models/x/"));
        QCOMPARE(ZuliTranscriptionError::onDeviceEngineInitializationFailed().errorDescription(),
                 QStringLiteral("Failed to initialize PocketSphinx"));
        // what() has to carry the same text as errorDescription(), encoded as UTF-8, for code that
        // catches only std::exception.
        QCOMPARE(QString::fromUtf8(ZuliTranscriptionError::transcriptionFailed(QStringLiteral("y")).what()),
                 QStringLiteral("Transcription failed: y"));
    }

    void tables()
    {
        QCOMPARE(misheardAgentNames.size(), 3);
        QVERIFY(misheardAgentNames.contains(QStringLiteral("Julie")));
        for (const QString &w : misheardAgentNames)
            QVERIFY(w.at(0).isUpper());
        QCOMPARE(misheardAgentNameSequences.size(), 6);
        // The two-word sequence stands first, and the loop below starts at 1 because the remaining
        // entries are single words.
        QCOMPARE(misheardAgentNameSequences.first().size(), 2);
        for (qsizetype i = 1; i < misheardAgentNameSequences.size(); ++i)
            QCOMPARE(misheardAgentNameSequences[i].size(), 1);
    }

    // clang-format off
    void groupIntoRegions_data()
    {
        QTest::addColumn<QList<Span>>("spans");
        QTest::addColumn<double>("gap");
        QTest::addColumn<QList<Span>>("regions");
        QTest::addColumn<double>("longest");
        QTest::newRow("empty") << QList<Span>{} << 3.0 << QList<Span>{} << 0.0;
        // The pause from 1 to 4 is 3.0 and splits; the one from 5 to 5.5 is 0.5 and joins. That
        // leaves 0 to 1 and 4 to 6, the longer being 2.0.
        QTest::newRow("short pause joins") << QList<Span>{{0, 1}, {4, 5}, {5.5, 6}} << 3.0 << QList<Span>{{0, 1}, {4, 6}} << 2.0;
        // A pause splits when it is equal to the gap or longer: 4 - 1 = 3.0.
        QTest::newRow("pause of exactly the gap splits") << QList<Span>{{0, 1}, {4, 5}} << 3.0 << QList<Span>{{0, 1}, {4, 5}} << 1.0;
        QTest::newRow("2.9 s pause joins") << QList<Span>{{1, 4}, {6.9, 7}} << 3.0 << QList<Span>{{1, 7}} << 6.0;
        // A region takes the end of its last span, not the largest end: after {0, 10} and {2, 3}
        // it ends at 3, and the longest length is 3 rather than 10.
        QTest::newRow("region ends at the span before the pause")
            << QList<Span>{{0, 10}, {2, 3}, {20, 21}} << 3.0 << QList<Span>{{0, 3}, {20, 21}} << 3.0;
        // The pause is 4 - 5 = -1, below even the smallest positive gap.
        QTest::newRow("overlap never splits") << QList<Span>{{0, 5}, {4, 6}} << 0.001 << QList<Span>{{0, 6}} << 6.0;
        // The region is handed back as it came, but its length of -1 is raised to 0.
        QTest::newRow("reversed single span is 0 long") << QList<Span>{{3, 2}} << 3.0 << QList<Span>{{3, 2}} << 0.0;
    }
    // clang-format on

    void groupIntoRegions()
    {
        QFETCH(QList<Span>, spans);
        QFETCH(double, gap);
        QFETCH(QList<Span>, regions);
        QFETCH(double, longest);
        // Qualified because this slot has the same name and hides the namespace's function inside
        // the class.
        QCOMPARE(ZuliUtilities::groupIntoRegions(spans, gap), regions);
        QCOMPARE(longestRegionLength(spans, gap), longest);
    }

    void boundedRegions()
    {
        // Twenty-five spans of 1 s, from 0 to 97 s, with a pause of exactly 3.0 s between
        // neighbours.
        QList<Span> spans;
        for (int t = 0; t <= 96; t += 4)
            spans.append({double(t), double(t + 1)});
        const QList<Span> regions = groupIntoBoundedRegions(spans, 60.0);
        QCOMPARE(regions, spans); // 10.0 and 5.0 give one 97 s region; 3.0 splits at every pause

        // A single span cannot be divided, so the limit is a target and not a guarantee: callers
        // may get a region longer than 60 s.
        QCOMPARE(groupIntoBoundedRegions({{0, 90}}, 60.0), (QList<Span>{{0, 90}}));
        // Only the fallback 0.001 separates words 0.005 s apart.
        QCOMPARE(groupIntoBoundedRegions({{0, 50}, {50.005, 100}}, 60.0), (QList<Span>{{0, 50}, {50.005, 100}}));
        // No pause of 0.001 s or more: one region, longer than the limit.
        QCOMPARE(groupIntoBoundedRegions({{0, 35}, {35, 70}}, 60.0), (QList<Span>{{0, 70}}));
        QVERIFY(groupIntoBoundedRegions({}, 60.0).isEmpty());
    }

    void latestEnd()
    {
        const QList<Span> spans{{1, 2}, {3, 4}};
        // Only an end strictly below the limit counts. The end at 4 is not below 4.0, so 2 is the
        // answer; at 4.01 it is let in.
        QCOMPARE(latestSpanEnd(spans, 4.0), 2.0);
        QCOMPARE(latestSpanEnd(spans, 4.01), 4.0);
        // With no end below the limit, the limit itself comes back, raised to 0 when it is
        // negative.
        QCOMPARE(latestSpanEnd(spans, 0.5), 0.5);
        QCOMPARE(latestSpanEnd(spans, -1.0), 0.0);
        QCOMPARE(latestSpanEnd({{3, 9}, {1, 5}}, 6.0), 5.0); // not sorted
    }

    // clang-format off
    void findAgentName_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("hits");
        QTest::newRow("alone") << "Zuli" << 1;
        QTest::newRow("after a word") << "hey zuli" << 1;
        QTest::newRow("comma") << " Zuli, put it" << 1;
        QTest::newRow("possessive") << "zuli's" << 1;
        // A digit does not extend the name. A regular expression's \b would, since it counts
        // digits as word characters.
        QTest::newRow("digit") << "zuli2" << 1;
        QTest::newRow("hyphen") << "-zuli-" << 1;
        QTest::newRow("capitals") << "ZULI" << 1;
        QTest::newRow("letter before") << "azuli" << 0;
        QTest::newRow("letter after") << "zulia" << 0;
        // The letter test must go beyond ASCII, or the accented letter would pass for a word
        // boundary.
        QTest::newRow("accented letter after") << "zuli\u00e9" << 0;
        // Each occurrence gives its own span, though both carry the times of the one segment.
        QTest::newRow("twice") << "zuli zuli" << 2;
        // Both halves of the first word touch a letter of the other, so just the last one counts.
        QTest::newRow("inside a word then alone") << "zulizuli zuli" << 1;
        QTest::newRow("empty") << "" << 0;
    }
    // clang-format on

    void findAgentName()
    {
        QFETCH(QString, text);
        QFETCH(int, hits);
        // The leading segment has other times, which shows that a span takes those of the segment
        // that holds the name.
        const QList<Span> spans =
            ZuliUtilities::findAgentName({seg(QStringLiteral("other"), 0, 1), seg(text, 2.0, 2.5)});
        // Builds a list of as many equal spans as there are hits; 0 hits gives an empty list.
        QCOMPARE(spans, QList<Span>(hits, Span{2.0, 2.5}));
    }

    void wordSequences()
    {
        // At 1 s both {"zoo", "lee"} and the later {"Zoo"} fit, yet one span is expected for that
        // start, the two-word one. The search then goes on with the next segment, not behind the
        // match, so "Lee," is found again by itself. Results follow the segments, not the order of
        // this list.
        const QList<QStringList> sequences{
            {QStringLiteral("lee")}, {QStringLiteral("zoo"), QStringLiteral("lee")}, {QStringLiteral("Zoo")}};
        const QList<SegmentData> segments{seg(QStringLiteral("at the"), 0, 1), seg(QStringLiteral(" Zoo"), 1, 1.4),
                                          seg(QStringLiteral("Lee,"), 1.4, 1.8), seg(QStringLiteral("zoology"), 2, 3)};
        // Two words first at 1 s; then "lee" alone at 1.4 s; "zoology" is no whole word.
        QCOMPARE(findWordSequences(sequences, segments), (QList<Span>{{1, 1.8}, {1.4, 1.8}}));
        // A sequence longer than what is left is skipped.
        QCOMPARE(findWordSequences({{QStringLiteral("lee"), QStringLiteral("x")}}, segments), QList<Span>{});

        // The third value is 30 s after the start, capped at the duration passed in: 1 + 30 = 31
        // and 1.4 + 30 = 31.4 both exceed 20.
        QCOMPARE(agentSegmentsForWordSequences(sequences, segments, 20.0),
                 (QList<AgentSegment>{{1, 1.8, 20.0}, {1.4, 1.8, 20.0}}));
        QCOMPARE(agentSegmentsForWordSequences(sequences, segments, 100.0),
                 (QList<AgentSegment>{{1, 1.8, 31.0}, {1.4, 1.8, 31.4}}));
    }

    void replaceWords()
    {
        const QStringList words{QStringLiteral("Julie"), QStringLiteral("a.b")};
        // Case is ignored and an apostrophe ends a word, so "julie's" keeps its ending, while
        // "julienne" goes on with a letter and stays.
        QCOMPARE(replaceWholeWords(words, QStringLiteral("Zuli"), QStringLiteral("hey JULIE, julie's julienne")),
                 QStringLiteral("hey Zuli, Zuli's julienne"));
        // Escaped: the dot matches only itself.
        QCOMPARE(replaceWholeWords(words, QStringLiteral("Zuli"), QStringLiteral("a.b axb")),
                 QStringLiteral("Zuli axb"));
    }

    // clang-format off
    void merge_data()
    {
        QTest::addColumn<QList<AgentSegment>>("in");
        QTest::addColumn<QList<AgentSegment>>("out");
        // 35 lies before the first segment's end of 40, so the two join: start and name end come
        // from the first, the end from the second.
        QTest::newRow("overlap") << QList<AgentSegment>{{10, 11, 40}, {35, 36, 65}} << QList<AgentSegment>{{10, 11, 65}};
        QTest::newRow("touching joins") << QList<AgentSegment>{{10, 11, 40}, {40, 41, 70}} << QList<AgentSegment>{{10, 11, 70}};
        QTest::newRow("apart") << QList<AgentSegment>{{10, 11, 40}, {41, 42, 71}} << QList<AgentSegment>{{10, 11, 40}, {41, 42, 71}};
        // Sorted by start, the two segments at 10 join with the smaller name end, 10.4, and reach
        // to 40; the one at 35 then extends them to 65.
        QTest::newRow("unsorted, earlier name end wins")
            << QList<AgentSegment>{{35, 35.2, 65}, {10, 11, 40}, {10, 10.4, 30}} << QList<AgentSegment>{{10, 10.4, 65}};
        QTest::newRow("empty") << QList<AgentSegment>{} << QList<AgentSegment>{};
    }
    // clang-format on

    void merge()
    {
        QFETCH(QList<AgentSegment>, in);
        QFETCH(QList<AgentSegment>, out);
        QCOMPARE(mergeAgentSegments(in), out);
    }

    void extract()
    {
        // Each sample holds its own index, so a value in a cut tells which frame it came from. At
        // 16 kHz the buffer lasts 2 s.
        QList<float> samples(32000);
        for (int i = 0; i < samples.size(); ++i)
            samples[i] = float(i);
        const AudioPCMBuffer buffer = AudioPCMBuffer::fromMonoFloat(samples);
        // Frames 0.5 * 16000 = 8000 up to, but not including, 16000: the last sample is 15999.
        const AudioPCMBuffer cut = extractSegment(buffer, 0.5, 1.0);
        QCOMPARE(cut.frameLength(), 8000u);
        QCOMPARE(cut.format(), buffer.format());
        QCOMPARE(cut.floatChannelData(0)[0], 8000.0f);
        QCOMPARE(cut.floatChannelData(0)[7999], 15999.0f);
        QCOMPARE(buffer.frameLength(), 32000u);
        QCOMPARE(extractSegment(buffer, 0.0, 2.0).frameLength(), 32000u); // up to the very end

        // An empty range is refused just like a reversed one, and the message repeats both times
        // as given.
        QCOMPARE(invalidMessage([&] { extractSegment(buffer, 1.0, 1.0); }),
                 QStringLiteral("Invalid audio buffer: Invalid segment range: startTime=1.0, endTime=1.0"));
        QCOMPARE(invalidMessage([&] { extractSegment(buffer, -0.5, 1.25); }),
                 QStringLiteral("Invalid audio buffer: Invalid segment range: startTime=-0.5, endTime=1.25"));
        QCOMPARE(invalidMessage([&] { extractSegment(buffer, 1.0, 2.001); }),
                 QStringLiteral("Invalid audio buffer: Invalid segment range: startTime=1.0, endTime=2.001"));
        QCOMPARE(invalidMessage([&] { extractSegment(buffer, 1.5, 1.0); }),
                 QStringLiteral("Invalid audio buffer: Invalid segment range: startTime=1.5, endTime=1.0"));
        // Comparisons with NaN are false, so a check that only looks for bad values would let it
        // through.
        QCOMPARE(invalidMessage([&] { extractSegment(buffer, std::nan(""), 1.0); }),
                 QStringLiteral("Invalid audio buffer: Invalid segment range: startTime=nan, endTime=1.0"));
        QCOMPARE(invalidMessage([&] { extractSegment(buffer, 0.0, std::numeric_limits<double>::infinity()); }),
                 QStringLiteral("Invalid audio buffer: Invalid segment range: startTime=0.0, endTime=inf"));
        // Far outside every integer type: the range must be judged before the time is converted to
        // a frame number.
        QCOMPARE(invalidMessage([&] { extractSegment(buffer, -1e300, 1.0); }),
                 QStringLiteral("Invalid audio buffer: Invalid segment range: startTime=-1e+300, endTime=1.0"));

        // The range itself is valid here, 1 s out of 2 s, which leaves the sample format as the
        // reason to refuse.
        AudioPCMBuffer odd = *AudioPCMBuffer::make({AudioCommonFormat::other, 16000, 1, false}, 32000);
        odd.setFrameLength(32000);
        QCOMPARE(invalidMessage([&] { extractSegment(odd, 0.0, 1.0); }),
                 QStringLiteral("Invalid audio buffer: Unsupported audio format for segment extraction"));

        AudioPCMBuffer ints = *AudioPCMBuffer::make({AudioCommonFormat::int16, 16000, 2, false}, 16000);
        ints.setFrameLength(16000);
        // Frame 4000 is 0.25 s, the start of the cut, so the mark must land at index 0 of the
        // second channel and must not show up in the first.
        ints.int16ChannelData(1)[4000] = 77;
        const AudioPCMBuffer intCut = extractSegment(ints, 0.25, 0.5);
        QCOMPARE(intCut.frameLength(), 4000u);
        QCOMPARE(intCut.int16ChannelData(1)[0], qint16(77));
        QCOMPARE(intCut.int16ChannelData(0)[0], qint16(0));
    }

    void pad()
    {
        QList<float> samples(24000, 0.25f);
        // 0.6 s at 16 kHz adds 9600 frames: 24000 + 9600 = 33600.
        const AudioPCMBuffer padded = padWithSilence(AudioPCMBuffer::fromMonoFloat(samples), 0.6);
        QCOMPARE(padded.frameLength(), 33600u);
        const float *data = padded.floatChannelData(0);
        QCOMPARE(data[23999], 0.25f);
        for (int i = 24000; i < 33600; ++i)
            QCOMPARE(data[i], 0.0f);

        AudioPCMBuffer stereo = *AudioPCMBuffer::make({AudioCommonFormat::int16, 16000, 2, false}, 8000);
        stereo.setFrameLength(8000);
        // Different values per channel would reveal swapped or mixed channels; 0.1 s then adds
        // 1600 frames to 8000.
        std::fill_n(stereo.int16ChannelData(0), 8000, qint16(5));
        std::fill_n(stereo.int16ChannelData(1), 8000, qint16(-5));
        const AudioPCMBuffer paddedStereo = padWithSilence(stereo, 0.1);
        QCOMPARE(paddedStereo.frameLength(), 9600u);
        QCOMPARE(paddedStereo.int16ChannelData(1)[7999], qint16(-5));
        QCOMPARE(paddedStereo.int16ChannelData(0)[8000], qint16(0));
        QCOMPARE(paddedStereo.int16ChannelData(1)[9599], qint16(0));

        // No samples and no silence would make a buffer of zero frames, which counts as a failure
        // rather than an empty result.
        QCOMPARE(invalidMessage([] { padWithSilence(AudioPCMBuffer::fromMonoFloat({}), 0.0); }),
                 QStringLiteral("Invalid audio buffer: Failed to create padded audio buffer"));
        QCOMPARE(invalidMessage([] { padWithSilence(AudioPCMBuffer::fromMonoFloat({1.0f}), std::nan("")); }),
                 QStringLiteral("Invalid audio buffer: Failed to create padded audio buffer"));
        AudioPCMBuffer odd = *AudioPCMBuffer::make({AudioCommonFormat::other, 16000, 1, false}, 10);
        QCOMPARE(invalidMessage([&] { padWithSilence(odd, 0.1); }),
                 QStringLiteral("Invalid audio buffer: Unsupported audio format for silence padding"));
    }

    void secondsText()
    {
        // Whole numbers keep one decimal, and other values get the fewest digits that read back as
        // the same double, which is why 0.1 + 0.2 shows all of its 17.
        QCOMPARE(formatSeconds(2.0), QStringLiteral("2.0"));
        QCOMPARE(formatSeconds(1.25), QStringLiteral("1.25"));
        QCOMPARE(formatSeconds(0.1 + 0.2), QStringLiteral("0.30000000000000004"));
        QCOMPARE(formatSeconds(120.0), QStringLiteral("120.0"));
        QCOMPARE(formatSeconds(0.0), QStringLiteral("0.0"));
    }
};

// No slot needs a window, so the test runs without a display.
QTEST_GUILESS_MAIN(TestZuliUtilities)
#include "test_zuliutilities.moc"
