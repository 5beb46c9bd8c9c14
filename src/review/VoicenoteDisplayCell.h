#pragma once

// The rules of the review table's voice-note cell, without widgets: the line
// shown for a note, its tooltip, and the click that plays the note's stretch
// of the clip or stops it. The cell has no playback of its own: the sheet's
// one PlayVoicenoteAudioManager plays, so one note plays at a time in the
// whole table, and the cell's marks follow the manager's NOTIFY signals.

#include "foundation/FlowRecords.h"

#include <QPointer>
#include <QString>
#include <QUrl>
#include <qcoro/qcorofwd.h>

class PlayVoicenoteAudioManager;

namespace VoicenoteDisplayCell {

// "[m:ss] text" (see voicenoteLabelText).
QString labelText(const VoicenoteData &note);
// "m:ss" or "h:mm:ss" (see voicenoteFormatTime).
QString formatTime(double seconds);
// "Click to play audio segment (m:ss)" of the note's duration.
QString tooltip(const VoicenoteData &note);

// The click on a note: writes "Voicenote clicked, ..." and waits for it to
// reach the log, then stops the note when it is the one playing, else plays
// it (the manager stops whatever played before). Nothing happens once the
// manager is gone.
QCoro::Task<void> playOrStop(QPointer<PlayVoicenoteAudioManager> manager, QUrl source, VoicenoteData note);

} // namespace VoicenoteDisplayCell
