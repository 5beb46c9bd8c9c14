#pragma once

// One localized sentence with the sorted folder's name as a link: how many
// videos a run organized, and where videos will be copied.

#include "queue/CompletionSentence.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class LocalizationManager;
class QHBoxLayout;
class QLabel;
class QPushButton;
class SettingsManager;
#include "foundation/Settings.h"

// The shared layout: prefix, folder icon and link, suffix.
class ClickableSentenceView : public QWidget
{
    Q_OBJECT
public:
    QString prefixText() const;
    QString linkText() const;
    QString suffixText() const;
    bool hasLink() const;
    QPushButton *linkButton() const { return m_link; }

    // What a press on the link does (default: reveal the sorted folder).
    void setOpenFolderAction(std::function<void(QByteArray)> action) { m_openFolder = std::move(action); }

    // As wide as the sentence with the whole folder name.
    QSize sizeHint() const override;

protected:
    ClickableSentenceView(Settings *settings, bool caption, QWidget *parent);
    void show(const LinkedSentence &sentence);
    void resizeEvent(QResizeEvent *event) override;
    Settings *settings() const { return m_settings; }
    void setSettingsObject(Settings *settings) { m_settings = settings; }
    QHBoxLayout *row() const { return m_row; }

private:
    void openFolder();
    // A folder name too long for the width the sentence is given is shortened
    // in its middle (the whole name in its tooltip), so the sentence never
    // runs past its sides.
    void fitLink();

    QPointer<Settings> m_settings;
    bool m_hadSettings;
    bool m_caption;
    QHBoxLayout *m_row;
    QLabel *m_prefix;
    QLabel *m_icon;
    QPushButton *m_link;
    QLabel *m_suffix;
    QString m_fullLink;
    int m_fullLinkWidth = 0;
    std::function<void(QByteArray)> m_openFolder;
};

class ClickableCompletionTextView : public ClickableSentenceView
{
    Q_OBJECT
public:
    ClickableCompletionTextView(qint64 videoCount, qint64 totalAttempted, qint64 errorCount, Settings *settings,
                                QWidget *parent = nullptr);

    void refresh();

private:
    qint64 m_videoCount;
    qint64 m_totalAttempted;
    qint64 m_errorCount;
};

// Follows its settings: a new sorted folder, and (when it shows the settings
// manager's current settings) a settings object the manager replaces; and the
// interface language of its localization manager.
class ClickableFolderTextView : public ClickableSentenceView
{
    Q_OBJECT
public:
    // Shows these settings (none: "Unknown folder"), in the language of
    // `localization`.
    ClickableFolderTextView(Settings *settings, LocalizationManager &localization, QWidget *parent = nullptr);
    // Shows the manager's current settings, whichever object that is.
    ClickableFolderTextView(SettingsManager &manager, LocalizationManager &localization, QWidget *parent = nullptr);

    QPushButton *changeButton() const { return m_change; }
    // What the change button does (default: the folder chooser of the
    // settings manager it follows; nothing without one).
    void setChangeAction(std::function<void()> action) { m_changeAction = std::move(action); }
    // Shows `settings` from now on.
    void setSettings(Settings *settings);
    // Rebuilt on a change of language and on the changes above too.
    void refresh();

private:
    ClickableFolderTextView(Settings *settings, SettingsManager *manager, LocalizationManager &localization,
                            QWidget *parent);

    QPointer<LocalizationManager> m_localization;
    QPushButton *m_change;
    std::function<void()> m_changeAction;
    QMetaObject::Connection m_folderConnection;
    QMetaObject::Connection m_goneConnection;
};
