#pragma once

// The commonly-used-terms page: an editor over the setting that transcription
// takes as its vocabulary. Every change is in the store at once, so the
// terms survive however the wizard is left; showing the page saves nothing.

#include "ui/onboarding/OnboardingServices.h"

#include <QPointer>
#include <QWidget>

class QTextEdit;
class Settings;

class OnboardingPage4View : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kLineSpacing = 5;
    static constexpr int kMinimumEditorHeight = 60;

    OnboardingPage4View(Settings *settings, OnboardingServices services, QWidget *parent = nullptr);

    QTextEdit *editor() const { return m_editor; }

private:
    void editorChanged();
    void settingChanged();

    QPointer<Settings> m_settings;
    OnboardingServices m_services;
    QTextEdit *m_editor;
};
