#pragma once

// The rules of the transcription tab: its texts and the saves it asks for.
// While the model lives (as long as the tab is shown) every change of the
// commonly used terms or of the whole-video switch, by anyone, is followed by
// an explicit save; the settings object itself stores the document 0.3 s
// after the last change.

#include "settingswindow/SettingsWindowContext.h"

#include <QObject>

class Settings;

class TranscriptionModel : public QObject
{
    Q_OBJECT
public:
    explicit TranscriptionModel(SettingsWindowContext context, QObject *parent = nullptr);

    const SettingsWindowContext &context() const { return m_context; }
    Settings *settings() const;

    // The help under the terms editor, with the agent's name filled in.
    QString termsHelpText() const;

private:
    SettingsWindowContext m_context;
};
