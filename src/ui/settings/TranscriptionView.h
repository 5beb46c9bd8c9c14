#pragma once

// The transcription tab: the commonly used terms (extra vocabulary for every
// transcription) and the switch for a transcript of each whole video. Both
// controls write the settings as the user types or clicks; the rules are
// TranscriptionModel's.

#include "settingswindow/TranscriptionModel.h"

#include <QWidget>

class LocalizedText;
class QCheckBox;
class QLabel;
class QTextEdit;

class TranscriptionView : public QWidget
{
    Q_OBJECT
public:
    explicit TranscriptionView(SettingsWindowContext context, QWidget *parent = nullptr);

    TranscriptionModel *model() const { return m_model; }
    QTextEdit *termsEditor() const { return m_terms; }
    QLabel *termsHelp() const { return m_termsHelp; }
    QCheckBox *transcriptionFileToggle() const { return m_createFile; }

private:
    void refreshTexts();
    void refreshFromSettings();

    TranscriptionModel *m_model;
    QTextEdit *m_terms = nullptr;
    QLabel *m_termsHelp = nullptr;
    QCheckBox *m_createFile = nullptr;
};
