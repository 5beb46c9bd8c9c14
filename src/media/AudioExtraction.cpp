/*
 * Runs the blocking extractAudioSamples through runInBackground, sending its progress lines to the
 * global log when the caller gave no log.
 */
#include "media/AudioExtraction.h"

#include "foundation/Async.h"
#include "foundation/LogActor.h"

QCoro::Task<AudioPCMBuffer> extractAudioFromVideo(QUrl url, AudioReadLog log)
{
    if (!log)
        log = [](const QStringList &parts) { globalLog().logMessage(parts); };
    auto work = [path = url.toLocalFile(), log = std::move(log)] { return extractAudioSamples(path, log); };
    co_return co_await runInBackground(std::move(work));
}
