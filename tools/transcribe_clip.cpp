// Developer tool: runs the voice-note search (and, with --full, the whole-clip
// transcription) on video files and prints the result as JSON, one object per
// clip. Sign-in is not asked for; everything else is the application's own
// pipeline: audio extraction, the PocketSphinx passes, the agent-name search,
// and the prompts the application builds from the same folders, tags and
// terms (printed beside the notes), so it shows what the application would hear.
// One recognizer serves every clip, as in a batch.
//
//   quillmoor-transcribe [--full] [--locale en-US] [--terms "a, b"]
//                        [--folders Travel,Work] [--tags family] [--model-root DIR] clip...

#include "foundation/Async.h"
#include "foundation/LogActor.h"
#include "media/VideoTranscriptionManager.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace {

QStringList listOption(const QCommandLineParser &parser, const QString &name)
{
    QStringList items;
    for (const QString &item : parser.value(name).split(QLatin1Char(','), Qt::SkipEmptyParts))
        items.append(item.trimmed());
    return items;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Prints the voice notes (and optionally the full transcript) of video clips as JSON."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("full"), QStringLiteral("Also transcribe the whole clip.")});
    parser.addOption({QStringLiteral("locale"), QStringLiteral("Transcription locale."), QStringLiteral("id"),
                      QStringLiteral("en-US")});
    parser.addOption(
        {QStringLiteral("terms"), QStringLiteral("Commonly used terms, comma-separated."), QStringLiteral("text")});
    parser.addOption(
        {QStringLiteral("folders"), QStringLiteral("Existing folder names, comma-separated."), QStringLiteral("list")});
    parser.addOption(
        {QStringLiteral("tags"), QStringLiteral("Existing tags, comma-separated."), QStringLiteral("list")});
    parser.addOption({QStringLiteral("model-root"), QStringLiteral("Speech model root in place of the installed one."),
                      QStringLiteral("dir")});
    parser.addPositionalArgument(QStringLiteral("clip"), QStringLiteral("Video files."), QStringLiteral("clip..."));
    parser.process(app);
    if (parser.positionalArguments().isEmpty())
        parser.showHelp(2);

    VideoTranscriptionManager::Options options;
    options.isAuthenticated = []() -> QCoro::Task<bool> { co_return true; };
    if (parser.isSet(QStringLiteral("model-root")))
        options.modelRoot = parser.value(QStringLiteral("model-root"));
    VideoTranscriptionManager manager(options);

    const QString locale = parser.value(QStringLiteral("locale"));
    const QString terms = parser.value(QStringLiteral("terms"));
    const QStringList folders = listOption(parser, QStringLiteral("folders"));
    const QStringList tags = listOption(parser, QStringLiteral("tags"));
    const QStringList hintWords = VideoTranscriptionManager::voicenoteHintWords(tags, folders, terms);

    try {
        blockingWait(manager.setupOnDeviceEngine());
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", qPrintable(describeError(error)));
        return 1;
    }

    int status = 0;
    for (const QString &clip : parser.positionalArguments()) {
        if (!QFileInfo(clip).isFile()) {
            std::fprintf(stderr, "not a file: %s\n", qPrintable(clip));
            status = 1;
            continue;
        }
        const QUrl url = QUrl::fromLocalFile(QFileInfo(clip).absoluteFilePath());
        // As the application does: with the transcript wanted, one reading of the clip serves both.
        const bool full = parser.isSet(QStringLiteral("full"));
        std::shared_ptr<ClipReading> reading = full ? std::make_shared<ClipReading>() : nullptr;
        QJsonArray notes;
        for (const VoicenoteData &note :
             blockingWait(manager.extractVoicenotes(url, locale, QString(), terms, folders, tags, reading)))
            notes.append(note.toJson());
        QJsonObject result{{QStringLiteral("file"), url.toLocalFile()},
                           {QStringLiteral("termsPrompt"), VideoTranscriptionManager::termsPrompt(hintWords)},
                           {QStringLiteral("voicenotes"), notes}};
        if (full)
            result.insert(
                QStringLiteral("transcription"),
                blockingWait(manager.obtainFullTranscription(url, locale, QString(), terms, folders, tags, reading)));
        std::printf("%s\n", QJsonDocument(result).toJson(QJsonDocument::Indented).constData());
        std::fflush(stdout);
    }
    blockingWait(globalLog().barrier());
    return status;
}
