#pragma once

// Generated clips for judging the voice-note search: commands to the agent
// spoken by three speech synthesizers (flite, espeak-ng and festival) in
// several voices, speaking rates and pitches and in several phrasings, between
// other speech, clean, under steady noise at 20 dB and at 10 dB below the
// speech and with another person talking in the background; clips of speech
// without the agent's name; and one minute of sparse and one of continuous
// speech for the decoding speed. Made with the synthesizers and ffmpeg the
// first time they are asked for, then reused until the recipe changes.
// Nothing of it is kept in the repository.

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

// What lies under the speech.
enum class Noise {
    clean,
    // Steady pink noise 20 dB below the speech.
    steady20,
    // The same 10 dB below the speech.
    steady10,
    // Another voice reading other sentences, 20 dB below the speech.
    talker20,
};
QString noiseName(Noise noise);

struct Clip
{
    QString path;
    Kind kind = Kind::command;
    // "flite", "espeak-ng" or "festival".
    QString synthesizer;
    // The synthesizer's voice with its rate and pitch, e.g. "espeak-ng/en-us+f3/s170/p65".
    QString voice;
    Noise noise = Noise::clean;
    // Everything the clip's main voice says, in order.
    QString spoken;
    // Where the command lies in the clip: "start", "middle" or "end".
    QString position;
    // What a clip without the name holds that could pass for a command:
    // "narration" (everyday speech, some of it naming folder words), "near-miss
    // name" (a name that sounds close to the agent's, then words of a command)
    // or "folder words" (a command to a person, naming folder words).
    QString nearMiss;
    // The command as spoken, and the folder word it names.
    QString command;
    QString folderWord;
    double commandStart = 0;
    double commandEnd = 0;
    double durationSeconds = 0;
};

// The folder names the commands name: the sorted folder's subfolders, as a
// user names them (some of two words, two place names no dictionary holds).
QStringList folderWords();

// The corpus in `dir` (made or remade there when missing or outdated). Throws
// std::runtime_error when flite or ffmpeg fails.
QList<Clip> ensure(const QString &dir, int parallelJobs = 3);

} // namespace VoicenoteCorpus
