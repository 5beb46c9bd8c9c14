/*
 * Ties an explicit save to two change signals of the settings, with connections made once at
 * construction.
 */
#include "settingswindow/TranscriptionModel.h"

#include "foundation/Settings.h"

TranscriptionModel::TranscriptionModel(SettingsWindowContext context, QObject *parent)
    : QObject(parent)
    , m_context(std::move(context))
{
    if (Settings *s = settings()) {
        const auto save = [this] { m_context.save(); };
        // Passing this as the context object ends the connection with the model, so the lambda's
        // captured pointer never outlives it.
        connect(s, &Settings::termsCommonlyUsedChanged, this, save);
        connect(s, &Settings::createTranscriptionFileChanged, this, save);
    }
}

Settings *TranscriptionModel::settings() const
{
    return m_context.settings;
}

QString TranscriptionModel::termsHelpText() const
{
    return m_context.text(QStringLiteral("settings.transcription.terms_commonly_used.help"));
}
