/*
 * Gives each error kind its fixed English text, followed by the payload except for
 * bufferCreationFailed.
 */
#include "media/AudioExtraction.h"

QString AudioLoaderError::errorDescription() const
{
    switch (m_kind) {
    case Kind::unsupportedFileFormat:
        return QStringLiteral("Unsupported file format: ") + m_payload;
    case Kind::noAudioTrack:
        return QStringLiteral("No audio track found in video file: ") + m_payload;
    case Kind::failedToCreateAssetReader:
        return QStringLiteral("Failed to create asset reader: ") + m_payload;
    case Kind::readFailed:
        return QStringLiteral("Failed to read audio: ") + m_payload;
    case Kind::bufferCreationFailed:
        return QStringLiteral("Failed to create audio buffer");
    }
    // Reached only by a value outside the enum; without a default case, compilers can warn about
    // an unhandled kind.
    return QString();
}
