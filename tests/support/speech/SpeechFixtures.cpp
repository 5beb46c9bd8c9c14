/*
 * Makes audio for speech tests by running outside programs. Both speak functions write a WAV into
 * a temporary folder and have ffmpeg convert it to 16 kHz mono floats; silence makes samples of
 * the same form directly, and writeWav stores them as 16-bit PCM. A program that is missing, fails
 * or hangs ends in an exception from run.
 */
#include "SpeechFixtures.h"

#include "ZuliTranscription/PocketSphinxEngines.h"
#include "foundation/AppInfo.h"

#include <QDataStream>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace SpeechFixtures {

namespace {

// Arguments go as a list without a shell, so spoken text needs no quoting. waitForFinished is
// false both when the program cannot start and when it is still running after 60 seconds.
QByteArray run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw std::runtime_error(
            (program + QStringLiteral(" failed: ") + QString::fromUtf8(process.readAllStandardError())).toStdString());
    return process.readAllStandardOutput();
}

// The samples of a WAV file, as 16 kHz mono floats.
QList<float> samplesOf(const QString &wav)
{
    const QByteArray raw =
        run(QStringLiteral("ffmpeg"),
            {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-i"),
             wav, QStringLiteral("-f"), QStringLiteral("f32le"), QStringLiteral("-ac"), QStringLiteral("1"),
             QStringLiteral("-ar"), QStringLiteral("16000"), QStringLiteral("-")});
    // Four bytes make one sample, so 64000 bytes of output are 16000 samples, one second.
    QList<float> samples(raw.size() / qsizetype(sizeof(float)));
    std::memcpy(samples.data(), raw.constData(), size_t(samples.size()) * sizeof(float));
    return samples;
}

} // namespace

QList<float> speak(const QString &text, const QString &voice)
{
    // The folder is deleted when the function returns, by which time the samples are in memory.
    QTemporaryDir scratch;
    const QString wav = scratch.filePath(QStringLiteral("speech.wav"));
    run(QStringLiteral("flite"),
        {QStringLiteral("-voice"), voice, QStringLiteral("-t"), text, QStringLiteral("-o"), wav});
    return samplesOf(wav);
}

QList<float> speakWithEspeak(const QString &text, const QString &voice, int wordsPerMinute, int pitch)
{
    QTemporaryDir scratch;
    const QString wav = scratch.filePath(QStringLiteral("speech.wav"));
    run(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), voice, QStringLiteral("-s"), QString::number(wordsPerMinute),
                                      QStringLiteral("-p"), QString::number(pitch), QStringLiteral("-w"), wav, text});
    return samplesOf(wav);
}

QList<float> silence(double seconds)
{
    return QList<float>(qsizetype(std::llround(seconds * 16000.0)), 0.0f);
}

void writeWav(const QString &path, const QList<float> &samples)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write " + path.toStdString());
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);
    // For 16000 samples dataBytes is 32000; the RIFF size is then 32036, the whole 32044-byte file
    // less its first 8 bytes.
    const quint32 dataBytes = quint32(samples.size() * 2);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + dataBytes);
    out.writeRawData("WAVEfmt ", 8);
    // The fmt chunk: 16 bytes long, PCM, one channel, 16000 samples and 32000 bytes a second, 2
    // bytes a frame, 16 bits a sample.
    out << quint32(16) << quint16(1) << quint16(1) << quint32(16000) << quint32(32000) << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << dataBytes;
    for (qint16 sample : PocketSphinxEngines::toInt16(samples))
        out << sample;
}

QString installedModelRoot()
{
    return AppInfo::resourcesDir() + QStringLiteral("/data/") + QLatin1String(PocketSphinxEngines::modelStoreFolder)
        + QLatin1Char('/');
}

} // namespace SpeechFixtures
