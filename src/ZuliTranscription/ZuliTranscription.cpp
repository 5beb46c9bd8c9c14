/*
 * Turns a clip into text, either the voice notes addressed to the agent or the whole narration.
 * Timed word runs from the speech pass decide where the audio is cut; the text of a cut comes from
 * the on-device model, or from words already heard when that engine takes no prompt. For voice
 * notes, name hits of the general pass, the dictation pass and the command grammar are merged into
 * windows, and doubtful hits must be confirmed first. Times are seconds on the clip's clock, so
 * results from a cut are shifted by its start before they are compared with others.
 */
#include "ZuliTranscription/ZuliTranscription.h"

#include "ZuliTranscription/AudioConverter.h"
#include "ZuliTranscription/ZuliUtilities.h"
#include "foundation/Async.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ZuliTranscription {

namespace {

// Where the on-device model's files lie below the model root.
constexpr char modelPublisherFolder[] = "cmusphinx";
constexpr char modelRepositoryFolder[] = "pocketsphinx-models";

// A voice note runs at most this long from the start of the name.
constexpr double agentWindowLength = 30.0;
// Seconds, handed to groupIntoBoundedRegions as the bound for one dictation region.
constexpr double maxDictationRegionLength = 60.0;
// Seconds of gap, handed to groupIntoRegions when the full audio is divided for the model.
constexpr double fullAudioRegionGap = 3.0;
// Pieces this short or shorter are lengthened before the model sees them.
constexpr double paddingThreshold = 2.01;
constexpr double paddedLength = 2.1;
// Takes over for pieces between 2.0 and 2.01 s: one of 2.005 s lacks only 0.095 s to the padded
// length and gets 0.1 s.
constexpr double minimumPadding = 0.1;
// Where the grammar listens again from a place the name was heard: from a
// little before it, for as long as a command takes; the command it hears
// must begin near that place. Places closer together are heard once.
constexpr double nameSpotLeadIn = 0.15;
constexpr double nameSpotListenLength = 4.5;
// Applies in both directions and strictly: a place at 10.0 s accepts a command whose name begins
// at 9.5 or 10.5, not one at 11.0.
constexpr double nameSpotTolerance = 0.8;
// Measured between the starts of listening, after the lead-in is taken off, not between the names
// themselves.
constexpr double nameSpotSpacing = 0.3;

// The audio from start to end for the model to decode on its own, followed by
// `margin` seconds of the clip's own audio where it has them, else of silence.
AudioPCMBuffer cutForModel(const AudioPCMBuffer &audio, double start, double end, double margin)
{
    // A negative margin counts as none, so the cut is not shortened by it.
    const double wantedEnd = end + std::max(margin, 0.0);
    if (wantedEnd <= audio.duration())
        return ZuliUtilities::extractSegment(audio, start, wantedEnd);
    // The clip ends before the margin does, so the cut takes what is left of it. An end that is
    // already past the clip, or not a number, goes to extractSegment unchanged instead of being
    // hidden here.
    AudioPCMBuffer cut = ZuliUtilities::extractSegment(audio, start, std::max(end, audio.duration()));
    // Counted in frames, so that the cut ends where the wanted end would lie in the clip.
    const double rate = audio.format().sampleRate;
    // At 16 kHz, a 10 s clip cut from 8 s to 9.75 s with a margin of 0.5 s wants to end at 10.25
    // s, frame 164000. The cut holds 32000 frames from frame 128000 on, which leaves 4000 frames,
    // or 0.25 s, to be filled with silence.
    const double missingFrames = std::trunc(rate * wantedEnd) - double(cut.frameLength()) - std::trunc(rate * start);
    // The extra half frame keeps the length from coming out one frame short when seconds are
    // truncated back to frames.
    if (missingFrames >= 1)
        cut = ZuliUtilities::padWithSilence(cut, (missingFrames + 0.5) / rate);
    return cut;
}

OnDeviceModelCapabilities modelCapabilities(const ZuliEngines &engines)
{
    // Without a factory the defaults say that a prompt is taken, so callers still go the model's
    // way, and transcribeWithOnDeviceModel ends that with an error.
    return engines.onDeviceModel ? engines.onDeviceModel->capabilities() : OnDeviceModelCapabilities();
}

bool overlaps(const SegmentData &a, const SegmentData &b)
{
    // Strict on both sides: runs of 1.0 to 1.5 s and 1.5 to 2.0 s only touch and do not overlap.
    return a.startTime < b.endTime && b.startTime < a.endTime;
}

// Adds runs of another pass where the words heard so far leave a gap: the
// general transcriber's reading stands, the other pass fills in.
void fillIn(QList<SegmentData> &heard, const QList<SegmentData> &other)
{
    // A run added here joins `heard` at once, so a later run of the same pass that overlaps it is
    // left out too. Runs go to the end of the list, which is therefore no longer in time order;
    // heardText sorts it.
    for (const SegmentData &run : other) {
        if (std::none_of(heard.cbegin(), heard.cend(), [&run](const SegmentData &word) { return overlaps(word, run); }))
            heard.append(run);
    }
}

// The words heard whose middle lies within (start, end), in time order, as one text.
QString heardText(QList<SegmentData> heard, double start, double end)
{
    // The list is a copy, so sorting leaves the caller's order alone. Words with equal starts keep
    // the order in which they were added.
    std::stable_sort(heard.begin(), heard.end(),
                     [](const SegmentData &a, const SegmentData &b) { return a.startTime < b.startTime; });
    QStringList words;
    for (const SegmentData &word : heard) {
        // The middle decides for a word lying across an edge, so that it falls to one side only.
        // For a cut starting at 5.0 s, a word from 4.8 to 5.4 s (middle 5.1) belongs to it, and
        // one from 4.6 to 5.2 s (middle 4.9) does not.
        const double middle = (word.startTime + word.endTime) / 2;
        const QString text = word.text.trimmed();
        // Blank runs are dropped, since they would leave double spaces in the joined text.
        if (middle > start && middle < end && !text.isEmpty())
            words.append(text);
    }
    return words.join(QLatin1Char(' '));
}

QList<SegmentData> collectRuns(const QList<RecognizedRun> &runs, bool withConfidence)
{
    QList<SegmentData> segments;
    for (const RecognizedRun &run : runs) {
        // Everything later works by comparing times, so a run that maps to no audio cannot be
        // placed and is left out.
        if (!run.timeRange)
            continue;
        // When the pass was not asked for confidence, a value the engine delivers anyway is
        // discarded.
        segments.append(
            {run.text, run.timeRange->start, run.timeRange->end, withConfidence ? run.confidence : std::nullopt});
    }
    return segments;
}

// The final results of one pass as segments: the best transcription's timed runs,
// and one list per alternative that has any.
SpeechAnalyzerResult collectResults(const QList<RecognizerResult> &results, bool withConfidence)
{
    SpeechAnalyzerResult collected;
    for (const RecognizerResult &result : results) {
        if (!result.isFinal)
            continue;
        // The best readings of successive results run on in one list, so a name search can reach
        // across the border between two results.
        collected.primarySegments.append(collectRuns(result.text, withConfidence));
        for (const QList<RecognizedRun> &alternative : result.alternatives) {
            // Each alternative stays a list of its own; joined together, words of two different
            // readings could look like one spoken sequence.
            QList<SegmentData> segments = collectRuns(alternative, withConfidence);
            if (!segments.isEmpty())
                collected.alternativeSegments.append(std::move(segments));
        }
    }
    return collected;
}

// The arguments are taken by value because the coroutine's frame must own them while it is
// suspended. The times in the result count from the start of `audio`.
QCoro::Task<SpeechAnalyzerResult> runSpeechPass(std::shared_ptr<SpeechPassEngine> engine, AudioPCMBuffer audio,
                                                SpeechPassRequest request)
{
    std::optional<AudioFormat> format;
    if (engine)
        format = engine->bestAvailableAudioFormat(request);
    // A missing engine and an engine that can take no format for this request end in the same
    // error.
    if (!format)
        throw ZuliTranscriptionError::speechAnalyzerFailed(QStringLiteral("Could not determine optimal audio format"));
    // Audio already in the wanted format is passed on without conversion.
    AudioPCMBuffer input = audio.format() == *format ? audio : convertAudioBuffer(audio, *format);
    // Read now, because the next statement moves the request away.
    const bool withConfidence = request.reportConfidence;
    QList<RecognizerResult> results = co_await engine->analyze(std::move(input), std::move(request));
    co_return collectResults(results, withConfidence);
}

// The buffer at the on-device engine's sample rate (same representation and channels).
AudioPCMBuffer resampleForModel(const AudioPCMBuffer &buffer)
{
    AudioFormat target = buffer.format();
    // Only the rate changes, so modelSamples can still meet float or 16-bit data, in one channel
    // or several.
    target.sampleRate = onDeviceSampleRate;
    if (target.channelCount < 1)
        throw ZuliTranscriptionError::transcriptionFailed(
            QStringLiteral("Failed to create target audio format for resampling"));
    auto converter = AudioConverter::make(buffer.format(), target);
    if (!converter)
        throw ZuliTranscriptionError::transcriptionFailed(
            QStringLiteral("Failed to create audio converter for resampling"));
    // Frames scale with the ratio of the rates: 64000 frames at 32 kHz give room for 32000 at 16
    // kHz. A part frame is cut off.
    const double capacity =
        std::trunc(double(buffer.frameLength()) * (onDeviceSampleRate / buffer.format().sampleRate));
    std::optional<AudioPCMBuffer> output;
    // The range is checked before the cast, since converting a double outside the range of quint32
    // is undefined. A source rate of zero gives an infinite or undefined capacity, fails this test
    // and ends in the error below.
    if (capacity >= 0 && capacity <= double(std::numeric_limits<quint32>::max()))
        output = AudioPCMBuffer::make(target, quint32(capacity));
    if (!output)
        throw ZuliTranscriptionError::transcriptionFailed(
            QStringLiteral("Failed to create output buffer for resampling"));
    // A returned string means failure, even an empty one, which gets a stand-by text so that the
    // message still says something.
    if (auto error = converter->convert(buffer, *output))
        throw ZuliTranscriptionError::transcriptionFailed(
            QStringLiteral("Audio conversion failed: ")
            + (error->isEmpty() ? QStringLiteral("Unknown error") : *error));
    return std::move(*output);
}

// The first sample block as floats in [-1, 1].
QList<float> modelSamples(const AudioPCMBuffer &buffer)
{
    const quint32 length = buffer.frameLength();
    // Only the first channel is read, and float samples are taken over as they are, without
    // scaling or clipping.
    if (const float *data = buffer.floatChannelData(0))
        return QList<float>(data, data + length);
    // A buffer with neither float nor 16-bit data falls through to the end and gives an empty
    // list.
    QList<float> samples;
    if (const qint16 *data = buffer.int16ChannelData(0)) {
        samples.reserve(length);
        // The largest positive sample, 32767, becomes exactly 1.0.
        for (quint32 i = 0; i < length; ++i)
            samples.append(float(data[i] / 32767.0));
    }
    return samples;
}

// The pattern goes in unescaped: literal text has to be escaped by the caller, and an alternation
// needs its own group, or each word boundary would bind to just one of its branches. Unicode
// properties make accented letters count as parts of words.
QRegularExpression caseInsensitiveWholeWord(const QString &pattern)
{
    return QRegularExpression(QStringLiteral("\\b") + pattern + QStringLiteral("\\b"),
                              QRegularExpression::CaseInsensitiveOption
                                  | QRegularExpression::UseUnicodePropertiesOption);
}

// Whether a re-transcribed window holds the agent's name or a known mis-hearing of it.
bool confirmsAgentName(const QString &text)
{
    const QString lowered = text.toLower();
    if (caseInsensitiveWholeWord(ZuliUtilities::agentNameSearchText()).match(lowered).hasMatch())
        return true;
    // These are plain words and not patterns, hence the escaping.
    for (const QString &word : ZuliUtilities::misheardAgentNames) {
        if (caseInsensitiveWholeWord(QRegularExpression::escape(word)).match(lowered).hasMatch())
            return true;
    }
    return false;
}

AgentSegment agentWindow(const Span &span, double audioDuration)
{
    // A name starting at 50 s opens a window up to 80 s in a 90 s clip, but only up to 70 s in a
    // 70 s clip.
    return {span.start, span.end, std::min(audioDuration, span.start + agentWindowLength)};
}

// Whether (start, end) covers at least one frame. Non-finite times count as a
// stretch, so that the cut rejects them.
bool coversFrames(const AudioPCMBuffer &audio, double start, double end)
{
    if (!std::isfinite(start) || !std::isfinite(end))
        return true;
    const double rate = audio.format().sampleRate;
    // Compared in whole frames, as a stretch can have a positive length and still hold none: at 16
    // kHz, 1.0 to 1.00005 s runs from frame 16000 to 16000.8, and both truncate to 16000. An end
    // before the start gives false as well.
    return std::trunc(rate * end) > std::trunc(rate * start);
}

// Moves times counted from the start of a cut onto the clip's clock: 1.5 s in a region that starts
// at 60 s becomes 61.5 s.
void shiftTimes(QList<SegmentData> &segments, double offset)
{
    for (SegmentData &segment : segments) {
        segment.startTime += offset;
        segment.endTime += offset;
    }
}

// Only the text changes; each run keeps its times, so a name found after the replacement still
// points at the audio it came from.
void normalizeNames(QList<SegmentData> &segments)
{
    const QString replacement = QString::fromLatin1(ZuliUtilities::agentName);
    for (SegmentData &segment : segments)
        segment.text = ZuliUtilities::replaceWholeWords(ZuliUtilities::misheardAgentNames, replacement, segment.text);
}

// Adds the name and candidate hits of one pass's result. With `nameOnly`, the
// name counts only where the pass's best reading holds the name itself: its
// mis-hearings, sure or doubtful, and the alternative readings give no hits.
void collectHits(SpeechAnalyzerResult result, double audioDuration, QList<AgentSegment> &nameHits,
                 QList<AgentSegment> &candidateHits, bool nameOnly = false)
{
    // `result` is the function's own copy, so rewriting names here does not reach the caller's
    // pass, which is used again for regions and text.
    if (!nameOnly) {
        normalizeNames(result.primarySegments);
        for (QList<SegmentData> &alternative : result.alternativeSegments)
            normalizeNames(alternative);
    }

    for (const Span &span : ZuliUtilities::findAgentName(result.primarySegments))
        nameHits.append(agentWindow(span, audioDuration));
    // In this mode `candidateHits` stays as it was.
    if (nameOnly)
        return;
    // A name in any alternative reading counts as fully as one in the best reading.
    for (const QList<SegmentData> &alternative : result.alternativeSegments) {
        for (const Span &span : ZuliUtilities::findAgentName(alternative))
            nameHits.append(agentWindow(span, audioDuration));
    }

    // Doubtful word sequences go to a separate list; transcribeAgentSegments counts one only after
    // confirmsAgentName accepts the text of a window around it.
    candidateHits.append(ZuliUtilities::agentSegmentsForWordSequences(ZuliUtilities::misheardAgentNameSequences,
                                                                      result.primarySegments, audioDuration));
    for (const QList<SegmentData> &alternative : result.alternativeSegments) {
        for (const Span &span :
             ZuliUtilities::findWordSequences(ZuliUtilities::misheardAgentNameSequences, alternative))
            candidateHits.append(agentWindow(span, audioDuration));
    }
}

QList<Span> spansOf(const QList<SegmentData> &segments)
{
    QList<Span> spans;
    spans.reserve(segments.size());
    for (const SegmentData &segment : segments)
        spans.append({segment.startTime, segment.endTime});
    return spans;
}

QString trimmedHorizontally(const QString &text)
{
    // Tabs and Unicode space separators, the no-break space among them, are trimmed; line breaks
    // are not. For text made only of such characters `begin` meets `end` and the result is empty.
    auto horizontal = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && horizontal(text.at(begin)))
        ++begin;
    while (end > begin && horizontal(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

// Gives "<root>/models/cmusphinx/pocketsphinx-models/<model name>/". The existence check, the
// engine configuration and the modelNotFound error share this one path.
QString modelFolderPath(const QString &modelRoot)
{
    return modelRoot + QStringLiteral("/models/") + QLatin1String(modelPublisherFolder) + QLatin1Char('/')
        + QLatin1String(modelRepositoryFolder) + QLatin1Char('/') + QLatin1String(onDeviceModelName) + QLatin1Char('/');
}

QString languageForLocale(const QString &localeIdentifier)
{
    // "en-US" gives "en" and "fil-PH" gives "fil", with the letters' case kept. Anything else
    // falls back to "en", such as an empty string, "english" or the underscore form "de_DE".
    static const QRegularExpression pattern(QStringLiteral("^([a-zA-Z]{2,3})(-.*)?$"));
    const QRegularExpressionMatch match = pattern.match(localeIdentifier);
    if (match.hasMatch())
        return match.captured(1);
    return QStringLiteral("en");
}

DecodingOptions decodingOptions(const QString &language, QList<int> promptTokens)
{
    DecodingOptions options;
    options.task = DecodingTask::transcribe;
    options.language = language;
    // Must be read before the tokens are moved in the next line. Without tokens there is no prompt
    // to prefill; the settings not named here keep the defaults of the struct.
    options.usePrefillPrompt = !promptTokens.isEmpty();
    options.promptTokens = std::move(promptTokens);
    return options;
}

QCoro::Task<SpeechAnalyzerResult> transcribeWithSpeechAnalyzer(ZuliEngines engines, AudioPCMBuffer audio,
                                                               QString locale)
{
    // Confidence is asked for in this pass only; the dictation and command requests leave it out.
    SpeechPassRequest request{SpeechPassKind::transcriber, locale, true, {}};
    co_return co_await runSpeechPass(engines.speech, std::move(audio), std::move(request));
}

// Times in the result count from the start of `audio`, so a caller handing over a cut has to shift
// them to the clip's clock.
QCoro::Task<SpeechAnalyzerResult> transcribeWithDictation(ZuliEngines engines, AudioPCMBuffer audio, QString locale,
                                                          QStringList contextualStrings)
{
    SpeechPassRequest request{SpeechPassKind::dictation, locale, false, contextualStrings};
    co_return co_await runSpeechPass(engines.speech, std::move(audio), std::move(request));
}

// A failure to set up the conversion is reported as an invalid buffer, a failure while converting
// as a failed transcription.
AudioPCMBuffer convertAudioBuffer(const AudioPCMBuffer &buffer, const AudioFormat &targetFormat)
{
    auto converter = AudioConverter::make(buffer.format(), targetFormat);
    if (!converter)
        throw ZuliTranscriptionError::audioBufferInvalid(QStringLiteral("Failed to create audio converter"));
    // Frames are counted per channel, so a different channel count in the target does not change
    // the capacity.
    const double capacity =
        std::trunc(targetFormat.sampleRate / buffer.format().sampleRate * double(buffer.frameLength()));
    std::optional<AudioPCMBuffer> output;
    if (capacity >= 0 && capacity <= double(std::numeric_limits<quint32>::max()))
        output = AudioPCMBuffer::make(targetFormat, quint32(capacity));
    if (!output)
        throw ZuliTranscriptionError::audioBufferInvalid(
            QStringLiteral("Failed to create output buffer for conversion"));
    // As in resampleForModel, any returned string is a failure, and an empty one is replaced.
    if (auto error = converter->convert(buffer, *output))
        throw ZuliTranscriptionError::transcriptionFailed(error->isEmpty() ? QStringLiteral("Unknown conversion error")
                                                                           : *error);
    return std::move(*output);
}

// The folder, the sample rate and the duration are dealt with before an engine is created, so a
// request that cannot succeed does not load a model first. Each call creates its own engine and
// tokenizer.
QCoro::Task<QString> transcribeWithOnDeviceModel(ZuliEngines engines, QString modelRoot, AudioPCMBuffer audio,
                                                 QString locale, QString prompt)
{
    const QString modelFolder = modelFolderPath(modelRoot);
    // Looked for on the worker pool: the caller may be the GUI thread.
    auto look = [modelFolder]() { return QFileInfo::exists(modelFolder); };
    if (!co_await runInBackground(std::move(look)))
        throw ZuliTranscriptionError::modelNotFound(modelFolder);

    // Done before the duration is measured, so that the limit applies to the audio the model
    // really receives.
    if (audio.format().sampleRate != onDeviceSampleRate)
        audio = resampleForModel(audio);

    const double duration = audio.duration();
    // Audio of exactly the minimum length passes. transcribeSegment lengthens short pieces
    // beforehand; a direct caller gets this error.
    if (duration < onDeviceMinimumDuration) {
        throw ZuliTranscriptionError::audioBufferInvalid(
            QStringLiteral("Audio duration (") + QString::asprintf("%.2f", duration)
            + QStringLiteral("s) is less than minimum required 2.0 seconds for ") + QLatin1String(kOnDeviceEngineName));
    }

    OnDeviceEngineConfiguration configuration;
    configuration.modelName = QString::fromLatin1(onDeviceModelName);
    configuration.modelFolder = modelFolder;
    // The tokenizer is looked up from the model root, not from the model's own folder;
    // loadTokenizer below is given the same place.
    configuration.tokenizerFolder = QUrl::fromLocalFile(modelRoot);
    configuration.download = false;
    configuration.verbose = true;
    configuration.logLevel = EngineLogLevel::info;

    std::shared_ptr<OnDeviceModelEngine> engine;
    bool created = false;
    // A missing factory, an exception from create and a null engine all leave `created` false and
    // end in the same error below.
    if (engines.onDeviceModel) {
        try {
            engine = co_await engines.onDeviceModel->create(std::move(configuration));
            created = engine != nullptr;
        } catch (...) {
            created = false;
        }
    }
    if (!created)
        throw ZuliTranscriptionError::onDeviceEngineInitializationFailed();

    const QString variant = engine->modelVariant();
    std::shared_ptr<ModelTokenizer> tokenizer = co_await engine->loadTokenizer(variant, QUrl::fromLocalFile(modelRoot));

    QList<float> samples = modelSamples(audio);
    const QString language = languageForLocale(locale);

    QList<int> promptTokens;
    // Without a tokenizer the decoding still runs, with an empty prompt.
    if (tokenizer) {
        const int firstSpecial = tokenizer->firstSpecialTokenId();
        for (int token : tokenizer->encode(prompt)) {
            // Special tokens would act as control codes in a prompt, and the engine expects ids of
            // text only. With a first special id of 1000, the ids 12, 1000, 57 become 12, 57.
            if (token < firstSpecial)
                promptTokens.append(token);
        }
    }

    DecodingOptions options = decodingOptions(language, std::move(promptTokens));
    const QList<ModelTranscriptionResult> results = co_await engine->transcribe(std::move(samples), std::move(options));
    QStringList texts;
    for (const ModelTranscriptionResult &result : results)
        texts.append(result.text);
    // The pieces keep the engine's order; no results give an empty string and not an error.
    co_return texts.join(QLatin1Char(' '));
}

QCoro::Task<QString> transcribeSegment(ZuliEngines engines, QString modelRoot, AudioPCMBuffer audio, QString locale,
                                       QString prompt)
{
    const double duration = audio.duration();
    // Keeps short cuts above the minimum duration that transcribeWithOnDeviceModel enforces: a 1.5
    // s piece gets 0.6 s of silence and becomes 2.1 s long. The silence goes in before resampling,
    // at the rate of the cut.
    if (duration <= paddingThreshold)
        audio = ZuliUtilities::padWithSilence(audio, std::max(paddedLength - duration, minimumPadding));
    co_return co_await transcribeWithOnDeviceModel(std::move(engines), std::move(modelRoot), std::move(audio),
                                                   std::move(locale), std::move(prompt));
}

namespace {

// Commands in the order they were said.
bool saidEarlier(const HeardCommand &a, const HeardCommand &b)
{
    return a.nameStart < b.nameStart;
}

} // namespace

QCoro::Task<QList<HeardCommand>> detectCommands(ZuliEngines engines, AudioPCMBuffer audio, QString locale,
                                                QStringList folders)
{
    QList<HeardCommand> commands;
    // With no folders, no engine or an engine that hears no commands there is nothing to listen
    // for, which is an empty answer and not an error.
    if (folders.isEmpty() || !engines.speech || !engines.speech->hearsCommands())
        co_return commands;
    SpeechPassRequest request{SpeechPassKind::command, locale, false, folders};
    std::optional<AudioFormat> format = engines.speech->bestAvailableAudioFormat(request);
    if (!format)
        throw ZuliTranscriptionError::speechAnalyzerFailed(QStringLiteral("Could not determine optimal audio format"));
    AudioPCMBuffer input = audio.format() == *format ? audio : convertAudioBuffer(audio, *format);
    const QList<RecognizerResult> results = co_await engines.speech->analyze(std::move(input), std::move(request));
    const QString name = QString::fromLatin1(ZuliUtilities::agentName);
    for (const RecognizerResult &result : results) {
        // The index comes from the engine and is checked before use. Passing the check also proves
        // that the result has at least one run, which last() below relies on.
        if (result.folderRun < 0 || result.folderRun >= result.text.size())
            continue;
        qsizetype named = -1;
        // The name must be a run of its own, with a time, and come before the folder; the first
        // such run is taken.
        for (qsizetype i = 0; i < result.folderRun && named < 0; ++i) {
            if (result.text.at(i).text.compare(name, Qt::CaseInsensitive) == 0 && result.text.at(i).timeRange)
                named = i;
        }
        // The command ends where its last run ends, so that run needs a time too.
        if (named < 0 || !result.text.last().timeRange)
            continue;
        HeardCommand command;
        command.nameStart = result.text.at(named).timeRange->start;
        command.nameEnd = result.text.at(named).timeRange->end;
        command.end = result.text.last().timeRange->end;
        command.folder = result.text.at(result.folderRun).text;
        QStringList words;
        // The text starts after the name and includes the folder: the runs "Zuli", "save", "to",
        // "Recipes" give "save to Recipes". Runs without a time are kept here, since only their
        // words matter.
        for (qsizetype i = named + 1; i < result.text.size(); ++i)
            words.append(result.text.at(i).text);
        command.text = words.join(QLatin1Char(' '));
        command.heardThroughNoise = result.heardThroughNoise;
        commands.append(std::move(command));
    }
    std::stable_sort(commands.begin(), commands.end(), saidEarlier);
    co_return commands;
}

namespace {

// Under another voice the segmenter hears one long stretch of speech, and a
// command inside it never opens a segment of its own. The grammar listens
// again from each place a pass heard the name that no command covers, for a
// command that begins there.
QCoro::Task<QList<HeardCommand>> commandsAtNameSpots(ZuliEngines engines, AudioPCMBuffer audio, QString locale,
                                                     QStringList folders, QList<AgentSegment> spots,
                                                     QList<HeardCommand> known)
{
    // In time order, a single remembered start is enough to tell whether a place lies too close to
    // the one before it.
    std::sort(spots.begin(), spots.end(),
              [](const AgentSegment &a, const AgentSegment &b) { return a.agentNameStartTime < b.agentNameStartTime; });
    const double audioDuration = audio.duration();
    QList<HeardCommand> found;
    // Minus infinity, so that a first place at the very beginning of the clip passes the spacing
    // test.
    double lastStart = -std::numeric_limits<double>::infinity();
    for (const AgentSegment &spot : std::as_const(spots)) {
        const double start = std::max(0.0, spot.agentNameStartTime - nameSpotLeadIn);
        // Names at 12.0 and 12.2 s give starts of 11.85 and 12.05 s; the second lies less than 0.3
        // s after the first and is skipped.
        if (start < lastStart + nameSpotSpacing)
            continue;
        auto covers = [&spot](const HeardCommand &command) {
            return spot.agentNameStartTime < command.end && command.nameStart < spot.agentNameEndTime;
        };
        // `found` is searched as well, so a name inside a command discovered a moment ago is not
        // listened to again.
        if (std::any_of(known.cbegin(), known.cend(), covers) || std::any_of(found.cbegin(), found.cend(), covers))
            continue;
        // Set only for places that get this far: one already covered by a command does not block
        // its neighbours.
        lastStart = start;
        const double end = std::min(audioDuration, start + nameSpotListenLength);
        if (!coversFrames(audio, start, end))
            continue;
        QList<HeardCommand> heard =
            co_await detectCommands(engines, ZuliUtilities::extractSegment(audio, start, end), locale, folders);
        // The grammar's times count from the start of the cut and must be shifted before they are
        // compared with the place or stored.
        for (HeardCommand &command : heard) {
            command.nameStart += start;
            command.nameEnd += start;
            command.end += start;
            // At most one command is taken per place, the earliest near enough. A later one within
            // the same listening time is left to a place of its own.
            if (std::abs(command.nameStart - spot.agentNameStartTime) < nameSpotTolerance) {
                found.append(std::move(command));
                break;
            }
        }
    }
    co_return found;
}

} // namespace

QCoro::Task<QList<TranscriptionResult>> transcribeAgentSegments(ZuliEngines engines, QString modelRoot,
                                                                AudioPCMBuffer audio, QString locale,
                                                                QString agentPrompt, QString termsPrompt,
                                                                QStringList vocabulary, QStringList folders)
{
    // The engines, audio and locale are copied here because the call below still needs them and
    // moves them on.
    SpeechAnalyzerResult firstPass = co_await transcribeWithSpeechAnalyzer(engines, audio, locale);
    co_return co_await transcribeAgentSegments(std::move(engines), std::move(modelRoot), std::move(audio),
                                               std::move(locale), std::move(agentPrompt), std::move(termsPrompt),
                                               std::move(vocabulary), std::move(firstPass), std::move(folders));
}

// `firstPass` must come from this same audio, as its times are used to cut it. The order of the
// steps matters: name hits are gathered first, then commands, then doubtful hits are settled, and
// only then are the hits merged into notes.
QCoro::Task<QList<TranscriptionResult>> transcribeAgentSegments(ZuliEngines engines, QString modelRoot,
                                                                AudioPCMBuffer audio, QString locale,
                                                                QString agentPrompt, QString termsPrompt,
                                                                QStringList vocabulary, SpeechAnalyzerResult firstPass,
                                                                QStringList folders)
{
    const double audioDuration = audio.duration();
    const OnDeviceModelCapabilities capabilities = modelCapabilities(engines);
    const double margin = capabilities.trailingMargin;

    const QList<Span> wordSpans = spansOf(firstPass.primarySegments);
    // Where the grammar listens for commands, the free passes make notes only
    // where both hear the name itself at the same place: the general search
    // in its best reading and the spotter. Either alone says the name now and
    // then in speech that never holds it (on synthetic voices it cannot make
    // out, with full confidence).
    const bool grammarListens = !folders.isEmpty() && engines.speech && engines.speech->hearsCommands();
    // Takes the dictation hits while the grammar listens; they must agree with the general pass
    // before they count as names.
    QList<AgentSegment> spotted;

    QList<AgentSegment> nameHits;
    QList<AgentSegment> candidateHits;
    // What the passes heard, for an engine that would only decode it again.
    QList<SegmentData> heard = firstPass.primarySegments;
    // Only this copy is rewritten; collectHits does its own normalising where the mis-hearings may
    // count.
    normalizeNames(heard);

    // Dictation pass over each region of speech. A region is cut no further than
    // the audio's end: a word reported a little past it must not cost the clip
    // its voice notes.
    for (const Span &region : ZuliUtilities::groupIntoBoundedRegions(wordSpans, maxDictationRegionLength)) {
        const double regionEnd = std::min(region.end, audioDuration);
        if (!coversFrames(audio, region.start, regionEnd))
            continue;
        AudioPCMBuffer regionAudio = ZuliUtilities::extractSegment(audio, region.start, regionEnd);
        SpeechAnalyzerResult dictation =
            co_await transcribeWithDictation(engines, std::move(regionAudio), locale, vocabulary);
        // Has to come before fillIn and collectHits, which compare these times with those of the
        // whole clip.
        shiftTimes(dictation.primarySegments, region.start);
        for (QList<SegmentData> &alternative : dictation.alternativeSegments)
            shiftTimes(alternative, region.start);
        // Only an engine that takes no prompt has its text built from `heard`, so the gaps are
        // filled for that case alone.
        if (!capabilities.takesPrompt) {
            QList<SegmentData> dictated = dictation.primarySegments;
            normalizeNames(dictated);
            fillIn(heard, dictated);
        }
        collectHits(std::move(dictation), audioDuration, grammarListens ? spotted : nameHits, candidateHits,
                    grammarListens);
    }
    if (grammarListens) {
        QList<AgentSegment> searched;
        // Name-only, so the general pass counts just where its best reading holds the name.
        collectHits(firstPass, audioDuration, searched, candidateHits, true);
        // A shared stretch of time is needed: 4.0 to 4.4 s agrees with 4.3 to 4.7 s, but not with
        // 4.4 to 4.8 s.
        auto agree = [](const AgentSegment &a, const AgentSegment &b) {
            return a.agentNameStartTime < b.agentNameEndTime && b.agentNameStartTime < a.agentNameEndTime;
        };
        for (const AgentSegment &hit : std::as_const(searched)) {
            for (const AgentSegment &spot : std::as_const(spotted)) {
                // Both hits are kept, and one that agrees with several partners is added several
                // times; mergeAgentSegments runs over the list before notes are made of it.
                if (agree(hit, spot)) {
                    nameHits.append(hit);
                    nameHits.append(spot);
                }
            }
        }
    } else {
        collectHits(firstPass, audioDuration, nameHits, candidateHits);
    }

    // Commands the grammar heard are names heard.
    QList<HeardCommand> commands = co_await detectCommands(engines, audio, locale, folders);
    if (grammarListens) {
        // Dictation hits without a partner are included. They make no note by themselves, but the
        // grammar may still hear a command there.
        QList<AgentSegment> spots = nameHits;
        spots += spotted;
        commands += co_await commandsAtNameSpots(engines, audio, locale, folders, std::move(spots), commands);
        // Sorted again, because the commands found at name spots were added at the end and a
        // note's text joins its commands in list order.
        std::stable_sort(commands.begin(), commands.end(), saidEarlier);
    }
    // Where the free passes heard the name themselves.
    QList<AgentSegment> freeHits = nameHits;
    // Comes after `freeHits` was copied, so that a command's own name does not pass for a hearing
    // by the free passes.
    for (const HeardCommand &command : commands)
        nameHits.append(agentWindow({command.nameStart, command.nameEnd}, audioDuration));
    auto withinCommand = [&commands](double start, double end) {
        return std::any_of(commands.cbegin(), commands.cend(), [start, end](const HeardCommand &command) {
            return start < command.end && command.nameStart < end;
        });
    };

    // Doubtful hearings count once the model, prompted with the name, hears
    // it; one inside a command the grammar heard is settled already.
    QList<Span> triedWindows;
    for (const AgentSegment &candidate : candidateHits) {
        if (withinCommand(candidate.agentNameStartTime, candidate.agentNameEndTime))
            continue;
        // Starts at most 2 s before the candidate; the word end looked up from 0.5 s before it can
        // only move the start later. For a candidate at 20.0 to 20.5 s the start is 18.0 s or
        // later, and the end is looked up from 30.5 s.
        const double windowStart =
            std::max(candidate.agentNameStartTime - 2.0,
                     ZuliUtilities::latestSpanEnd(wordSpans, candidate.agentNameStartTime - 0.5));
        const double windowEnd =
            ZuliUtilities::latestSpanEnd(wordSpans, std::min(candidate.agentNameEndTime + 10.0, audioDuration));
        const Span window{windowStart, windowEnd};
        // Several readings can lead to the same window. It is examined once, and the first
        // candidate stands for the others.
        if (triedWindows.contains(window))
            continue;
        triedWindows.append(window);
        if (!coversFrames(audio, windowStart, windowEnd))
            continue;
        QString text;
        // The agent prompt steers the model towards the name here; the notes themselves are
        // decoded with the terms prompt.
        if (capabilities.takesPrompt) {
            AudioPCMBuffer windowAudio = cutForModel(audio, windowStart, windowEnd, margin);
            text = co_await transcribeSegment(engines, modelRoot, std::move(windowAudio), locale, agentPrompt);
        } else {
            text = heardText(heard, windowStart, windowEnd);
        }
        // A confirmed candidate also counts as heard by the free passes, which matters below when
        // a command was heard only through noise.
        if (confirmsAgentName(text)) {
            nameHits.append(candidate);
            freeHits.append(candidate);
        }
    }

    QList<TranscriptionResult> results;
    for (const AgentSegment &segment : ZuliUtilities::mergeAgentSegments(nameHits)) {
        // The window's end is only a limit; the note's end is looked up among the words of the
        // general pass.
        double noteEnd = std::min(ZuliUtilities::latestSpanEnd(wordSpans, segment.endTime), audioDuration);
        // The commands of the note; it holds each of them whole.
        QList<HeardCommand> noteCommands;
        for (const HeardCommand &command : commands) {
            // A command belongs to the note in whose window its name begins.
            if (command.nameStart >= segment.agentNameStartTime && command.nameStart < segment.endTime) {
                noteCommands.append(command);
                // The general pass may have missed the command's last words. If its words end at
                // 12.0 s and the command at 13.2 s, the note ends at 13.2 s, unless the window or
                // the clip ends sooner.
                noteEnd = std::max(noteEnd, std::min({command.end, segment.endTime, audioDuration}));
            }
        }
        // A name with nothing after it makes no note. Written as a negation so that an end that is
        // not a number is dropped too.
        if (!(noteEnd > segment.agentNameEndTime) || !coversFrames(audio, segment.agentNameEndTime, noteEnd))
            continue;
        // Commands heard only once the noise was taken out yield to a folder
        // that the free passes heard named, where they heard the name
        // themselves.
        const bool throughNoiseOnly = !noteCommands.isEmpty()
            && std::all_of(noteCommands.cbegin(), noteCommands.cend(),
                           [](const HeardCommand &command) { return command.heardThroughNoise; });
        // Any free hit that overlaps the merged window counts, not only one at the window's own
        // name.
        const bool freelyHeard = std::any_of(freeHits.cbegin(), freeHits.cend(), [&](const AgentSegment &hit) {
            return hit.agentNameStartTime < segment.endTime && segment.agentNameStartTime < hit.agentNameEndTime;
        });
        // With a command heard in the plain audio the note is not decoded at all, and `text` stays
        // empty until the command texts are joined below.
        const bool readFreely = noteCommands.isEmpty() || (throughNoiseOnly && freelyHeard);
        QString text;
        // The cut starts where the name ends, so the name is not part of the note's text.
        if (readFreely && capabilities.takesPrompt) {
            AudioPCMBuffer noteAudio = cutForModel(audio, segment.agentNameEndTime, noteEnd, margin);
            text = co_await transcribeSegment(engines, modelRoot, std::move(noteAudio), locale, termsPrompt);
        } else if (readFreely) {
            text = heardText(heard, segment.agentNameEndTime, noteEnd);
        }
        // With commands present, the free text wins only if it holds one of the folders as a whole
        // word. With a folder "Travel", the reading "put this in travel" stands; "put this away"
        // gives way to the command the grammar heard.
        const bool freeReadingStands =
            noteCommands.isEmpty()
            || (readFreely && std::any_of(folders.cbegin(), folders.cend(), [&text](const QString &folder) {
                    return text.contains(caseInsensitiveWholeWord(QRegularExpression::escape(folder)));
                }));
        if (!freeReadingStands) {
            // The commands as the grammar heard them, and nothing else: what
            // the free pass makes of the rest of the note is often another
            // talker or narration it misheard, and would name folders the
            // user never chose.
            QStringList texts;
            for (const HeardCommand &command : std::as_const(noteCommands)) {
                if (!command.text.isEmpty())
                    texts.append(command.text);
            }
            text = texts.join(QLatin1Char(' '));
        }
        // The start reported is the end of the name, the same point from which the text was taken.
        results.append({std::move(text), segment.agentNameEndTime, noteEnd});
    }
    co_return results;
}

QString regionPrompt(const QStringList &vocabulary, const QStringList &existingTags, const QStringList &existingFolders)
{
    QStringList terms;
    QSet<QString> seen;
    // The order sets the order in the prompt: folders first, then tags, then vocabulary. A term
    // found in several lists keeps its first place.
    for (const QStringList *list : {&existingFolders, &existingTags, &vocabulary}) {
        for (const QString &term : *list) {
            // Terms are compared exactly as given, before trimming and with regard to case, so
            // "Travel" and "travel" are both listed.
            if (seen.contains(term))
                continue;
            seen.insert(term);
            terms.append(trimmedHorizontally(term));
        }
    }
    return QStringLiteral(
               "What follows is a content creator narrating their video. They might use the following terms: ")
        + terms.join(QStringLiteral(", "))
        + QStringLiteral(". They might address an AI agent by saying 'Hi Zuli' or just 'Zuli'.\n\n");
}

QCoro::Task<QString> transcribeFullAudio(ZuliEngines engines, QString modelRoot, AudioPCMBuffer audio, QString locale,
                                         QStringList vocabulary, QStringList existingTags, QStringList existingFolders)
{
    // The engines, audio and locale are copied for the first pass, since the call below moves them
    // on.
    SpeechAnalyzerResult firstPass = co_await transcribeWithSpeechAnalyzer(engines, audio, locale);
    co_return co_await transcribeFullAudio(std::move(engines), std::move(modelRoot), std::move(audio),
                                           std::move(locale), std::move(vocabulary), std::move(existingTags),
                                           std::move(existingFolders), std::move(firstPass));
}

// `firstPass` must belong to this same audio: its words decide which parts reach the model, and
// stretches where it heard nothing are not transcribed.
QCoro::Task<QString> transcribeFullAudio(ZuliEngines engines, QString modelRoot, AudioPCMBuffer audio, QString locale,
                                         QStringList vocabulary, QStringList existingTags, QStringList existingFolders,
                                         SpeechAnalyzerResult firstPass)
{
    const QList<Span> regions = ZuliUtilities::groupIntoRegions(spansOf(firstPass.primarySegments), fullAudioRegionGap);
    QStringList texts;
    const double audioDuration = audio.duration();
    // Each region is followed by this much extra audio, so that its last word can be decoded.
    const double margin = modelCapabilities(engines).trailingMargin;
    for (const Span &region : regions) {
        // As for the voice notes, a run reported past the audio's end is cut at the end.
        const double regionEnd = std::min(region.end, audioDuration);
        if (!coversFrames(audio, region.start, regionEnd))
            continue;
        AudioPCMBuffer regionAudio = cutForModel(audio, region.start, regionEnd, margin);
        const QString prompt = regionPrompt(vocabulary, existingTags, existingFolders);
        // Regions are decoded one after another, each with a freshly created engine, and their
        // texts keep the order of the regions. An error in one ends the whole call.
        texts.append(co_await transcribeSegment(engines, modelRoot, std::move(regionAudio), locale, prompt));
    }
    // A blank line separates the regions; with no speech found the result is an empty string.
    co_return texts.join(QStringLiteral("\n\n"));
}

} // namespace ZuliTranscription
