#pragma once

// Small generated media clips for tests: speech from the flite voice placed at
// given times, tones, silence, several or no audio tracks, rotation, HEVC with
// HLG colour tags, container metadata. Each clip is made with the ffmpeg
// command (bit-exact flags, tiny picture) and takes a fraction of a second.
// Every function throws std::runtime_error when a tool fails.
#include <QList>
#include <QPair>
#include <QString>

namespace MediaClips {

struct SpokenSentence
{
    QString text;
    double startSeconds = 0;
};

// Where a sentence ended up: its start and the length of its speech.
struct SpokenSegment
{
    QString text;
    double startSeconds = 0;
    double durationSeconds = 0;
};

struct AudioTrack
{
    // Speech placed at its times over silence; with no sentences and no tones
    // the track is silent.
    QList<SpokenSentence> sentences;
    // Sine tones: one frequency for every channel, or one per channel.
    QList<double> toneHz;
    int sampleRate = 44100;
    int channels = 1;
};

struct ClipSpec
{
    // Lengthened to hold the last sentence and half a second after it.
    double durationSeconds = 2;
    bool video = true;
    int width = 64;
    int height = 36;
    int fps = 10;
    // Display rotation stored in the container (90, 180, 270).
    int rotationDegrees = 0;
    // HEVC 10-bit with BT.2020 primaries and the HLG transfer function
    // (otherwise H.264 without colour tags).
    bool hevcHlg = false;
    // H.264 tagged BT.709 in the container, as phones record: headers that
    // state every fact of the clip.
    bool bt709Tags = false;
    // A moving test pattern in place of a flat colour, so that frames cost
    // what camera frames cost to decode.
    bool testPattern = false;
    // Headers before the media data (mp4, mov), as streaming-ready files have them.
    bool fastStart = false;
    // In track order; empty: no audio track.
    QList<AudioTrack> audioTracks;
    // Container metadata in this order. In .mov files the keys are written as
    // QuickTime metadata keys (e.g. "com.apple.quicktime.make").
    QList<QPair<QString, QString>> metadata;
    // flite voice: rms, slt, awb, kal16 (16 kHz) or kal (8 kHz).
    QString voice = QStringLiteral("rms");
};

// Makes a clip at `path`; the container follows the extension (mp4, mov,
// mkv, m4a). Returns the speech segments of every track, in track order.
QList<SpokenSegment> makeClip(const QString &path, const ClipSpec &spec);

// A clip with one mono audio track of speech at the given times.
QList<SpokenSegment> makeSpokenClip(const QString &path, const QList<SpokenSentence> &sentences,
                                    ClipSpec spec = ClipSpec());

// Copies the first `keepFraction` of the bytes of `source` to `target`, as a
// damaged, truncated file.
void makeTruncatedCopy(const QString &source, const QString &target, double keepFraction);

// The standard clips, generated once per build into a shared folder
// (QUILLMOOR_MEDIA_CLIPS_DIR, else <build>/test-media) and reused:
//   speech_with_notes.mp4    "Zuli, put this clip in travel." near the start, another note near the end
//   speech_without_name.mp4  two sentences without the agent's name
//   silence.mp4              video with a silent audio track
//   no_audio.mp4             video only
//   audio_only.m4a           a 440 Hz tone, no video
//   two_audio_tracks.mp4     first track 440 Hz, second 1000 Hz
//   stereo_48k.mp4           3 s stereo at 48 kHz
//   rotated.mp4              64×36 picture shown rotated by 90 degrees
//   hevc_hlg.mov             HEVC with BT.2020 / HLG tags
//   quicktime_tags.mov       QuickTime make, model, software and location keys
//   plain_tags.mkv           plain model, make and author tags (model first)
//   damaged.mp4              the first half of the bytes of an mp4
QString standardClip(const QString &name);
QString standardClipsDir();
// Generates every missing or outdated standard clip into `dir`.
void ensureStandardClips(const QString &dir);

// The sentences of speech_with_notes.mp4 as placed.
QList<SpokenSentence> standardVoiceNoteSentences();

} // namespace MediaClips
