#pragma once

// Generated clips for judging the voice-note search: commands to the agent
// spoken by every flite voice in several phrasings, between other speech,
// some under background noise; clips of speech without the agent's name; and
// one minute of sparse and one of continuous speech for the decoding speed.
// Made with flite and ffmpeg the first time they are asked for, then reused
// until the recipe changes. Nothing of it is kept in the repository.

#include <QList>
#include <QString>
#include <QStringList>

namespace VoicenoteCorpus {

enum class Kind {
    // One command to the agent between other speech.
    command,
    // Speech without the agent's name.
    withoutName,
    // A minute of narration with pauses between sentences, two commands.
    sparseMinute,
    // A minute of narration without pauses, two commands.
    continuousMinute,
};

struct Clip
{
    QString path;
    Kind kind = Kind::command;
    QString voice;
    // About 20 dB of background noise under the speech.
    bool noisy = false;
    // Where the command lies in the clip: "start", "middle" or "end".
    QString position;
    // The command as spoken, and the folder word it names.
    QString command;
    QString folderWord;
    double commandStart = 0;
    double commandEnd = 0;
    double durationSeconds = 0;
};

// The folder words the commands name: the sorted folder's subfolders.
QStringList folderWords();

// The corpus in `dir` (made or remade there when missing or outdated). Throws
// std::runtime_error when flite or ffmpeg fails.
QList<Clip> ensure(const QString &dir, int parallelJobs = 3);

} // namespace VoicenoteCorpus
