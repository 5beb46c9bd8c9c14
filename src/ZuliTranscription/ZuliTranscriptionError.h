#pragma once

#include "foundation/Errors.h"

// Name of the on-device speech engine, as shown in the module's messages.
inline constexpr char kOnDeviceEngineName[] = "PocketSphinx";

// The transcription module's error: a case with a fixed text followed by its payload.
class ZuliTranscriptionError : public QuillmoorError
{
public:
    enum class Case {
        audioBufferInvalid,
        speechAnalyzerFailed,
        transcriptionFailed,
        modelNotFound,
        onDeviceEngineInitializationFailed
    };

    static ZuliTranscriptionError audioBufferInvalid(QString message)
    {
        return {Case::audioBufferInvalid, std::move(message)};
    }
    static ZuliTranscriptionError speechAnalyzerFailed(QString message)
    {
        return {Case::speechAnalyzerFailed, std::move(message)};
    }
    static ZuliTranscriptionError transcriptionFailed(QString message)
    {
        return {Case::transcriptionFailed, std::move(message)};
    }
    static ZuliTranscriptionError modelNotFound(QString path) { return {Case::modelNotFound, std::move(path)}; }
    static ZuliTranscriptionError onDeviceEngineInitializationFailed()
    {
        return {Case::onDeviceEngineInitializationFailed, QString()};
    }

    Case errorCase() const { return m_case; }
    // The message or path the case carries (empty for the engine initialization case).
    QString payload() const { return m_payload; }
    QString errorDescription() const override;

private:
    ZuliTranscriptionError(Case c, QString payload) : m_case(c), m_payload(std::move(payload)) {}

    Case m_case;
    QString m_payload;
};
