#include "review/VoicenoteDisplayCell.h"

#include "foundation/LogActor.h"
#include "media/PlayVoicenoteAudioManager.h"
#include "review/ReviewCells.h"
#include "review/ReviewDescriptions.h"

#include <qcoro/qcorotask.h>

QString VoicenoteDisplayCell::labelText(const VoicenoteData &note)
{
    return voicenoteLabelText(note);
}

QString VoicenoteDisplayCell::formatTime(double seconds)
{
    return voicenoteFormatTime(seconds);
}

QString VoicenoteDisplayCell::tooltip(const VoicenoteData &note)
{
    return voicenoteTooltip(note);
}

QCoro::Task<void> VoicenoteDisplayCell::playOrStop(QPointer<PlayVoicenoteAudioManager> manager, QUrl source,
                                                   VoicenoteData note)
{
    globalLog().logMessage(QStringList{QStringLiteral("Voicenote clicked"),
                                       QStringLiteral("voicenote.id=") + ReviewText::uuidText(note.id)
                                           + QStringLiteral(", voicenote.transcription='") + note.transcription
                                           + QLatin1Char('\'')});
    auto written = globalLog().barrier();
    co_await written;
    if (!manager)
        co_return;
    // Decided now, after the wait: the note may have stopped meanwhile.
    if (manager->isPlayingVoicenote(note.id)) {
        auto stopping = manager->stopVoicenote();
        co_await stopping;
    } else {
        auto playing = manager->playVoicenote(source, note.startSeconds, note.durationSeconds, note.id);
        co_await playing;
    }
}
