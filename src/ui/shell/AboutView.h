#pragma once

#include "shell/AboutModel.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class QAbstractButton;
class QLabel;
class QPushButton;
class QStackedWidget;
class LocalizationManager;
class UpdateManager;

// The window "about": the application's icon, name and version, the manual
// update check and its progress, the restart into a downloaded version, and
// the maker's name with a link to the maker's site. All update work is the
// update manager's; the window shows its manual-check state and calls it.
class AboutView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 350;
    static constexpr int kIconSize = 80;

    // Follows `manager`, with texts from `localization`. The version and build
    // default to the build's own (AppInfo); empty ones show as "1.0" and "1".
    AboutView(UpdateManager &manager, LocalizationManager &localization, QString shortVersion = QString(),
              QString build = QString(), QWidget *parent = nullptr);
    ~AboutView() override;

    // The maker's site (the build setting QUILLMOOR_MAKER_URL).
    static QString makerURL();

    AboutModel::Section currentSection() const { return m_section; }
    // The widget of the section on screen.
    QWidget *sectionWidget() const;
    QString versionText() const;
    QPushButton *okButton() const { return m_ok; }
    QLabel *makerLink() const { return m_maker; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void retranslate();
    void follow();
    QString text(const char *key) const;

    QPointer<UpdateManager> m_manager;
    LocalizationManager &m_localization;
    AboutModel::Section m_section = AboutModel::Section::checkLink;
    QLabel *m_version;
    QStackedWidget *m_sections;
    QLabel *m_maker;
    QPushButton *m_ok;
    // The texts of the sections, in Section order where they have one.
    QAbstractButton *m_checkLink = nullptr;
    QLabel *m_checkingText = nullptr;
    QLabel *m_upToDateText = nullptr;
    QLabel *m_downloadingText = nullptr;
    QPushButton *m_restartButton = nullptr;
    QLabel *m_failedText = nullptr;
    QAbstractButton *m_tryAgainLink = nullptr;
    QLabel *m_packageManagedText = nullptr;
};
