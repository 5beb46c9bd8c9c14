/*
 * Builds the text shown for an error: a fixed phrase plus the payload, or the engine's name for
 * the initialization case.
 */
#include "ZuliTranscription/ZuliTranscriptionError.h"

QString ZuliTranscriptionError::errorDescription() const
{
    switch (m_case) {
    case Case::audioBufferInvalid:
        return QStringLiteral("Invalid audio buffer: ") + m_payload;
    case Case::speechAnalyzerFailed:
        return QStringLiteral("SpeechAnalyzer failed: ") + m_payload;
    case Case::transcriptionFailed:
        return QStringLiteral("Transcription failed: ") + m_payload;
    case Case::modelNotFound:
        return QStringLiteral("Model not found at path: ") + m_payload;
    case Case::onDeviceEngineInitializationFailed:
        return QStringLiteral("Failed to initialize ") + QLatin1String(kOnDeviceEngineName);
    }
    // Each enum value returns above; this satisfies the compiler for a value outside the enum.
    return QString();
}
