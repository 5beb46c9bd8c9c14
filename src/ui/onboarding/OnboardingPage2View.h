#pragma once

// The sorted-folder page: what the sorted folder is for, the folder chosen now
// (or a text saying there is none) and a Browse button that lets the user
// choose another. It follows the setting, so a new choice shows at once.

#include "ui/onboarding/OnboardingServices.h"

#include <QPointer>
#include <QUrl>
#include <qcoro/qcorofwd.h>

#include <QWidget>
#include <optional>

class FilePathControl;
class LocalizedText;
class QHBoxLayout;
class QPushButton;
class Settings;

class OnboardingPage2View : public QWidget
{
    Q_OBJECT
public:
    OnboardingPage2View(Settings *settings, OnboardingServices services, QWidget *parent = nullptr);

    // The folder on show, or null while the no-folder text shows.
    FilePathControl *folderControl() const { return m_folderControl; }
    LocalizedText *noFolderText() const { return m_noFolder; }
    QPushButton *browseButton() const { return m_browse; }

private:
    void showFolder();
    void showFolder(const std::optional<QUrl> &folder);
    QCoro::Task<void> checkFolder(QByteArray bookmark);
    void browse();

    QPointer<Settings> m_settings;
    OnboardingServices m_services;
    QHBoxLayout *m_folderRow;
    FilePathControl *m_folderControl = nullptr;
    LocalizedText *m_noFolder = nullptr;
    QPushButton *m_browse;
    quint64 m_folderCheck = 0;
};
