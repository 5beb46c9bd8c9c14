#pragma once

// A small window-modal sheet for an error explained in Markdown: a warning
// symbol, the title, the message and an OK button. The message's link
// "quillmoor://open-sorted-folder" reveals the sorted folder so the user can
// fix the cause at once; web and mail links open in the desktop's programs;
// following a link never closes the sheet.
//
// Open it with open(). OK, Esc and the title bar's close button all dismiss
// it and call `onDismiss` once, so the presenter's state never stays set
// behind a closed sheet. Return does nothing (OK is no default button).
// Closing hides the sheet; the presenter deletes it (WA_DeleteOnClose will do).

#include "controls/Links.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class LocalizationManager;
class MarkdownView;
class QLabel;
class QPushButton;
class Settings;

class MarkdownErrorDialog : public QDialog
{
    Q_OBJECT
public:
    // `title` is shown as given (the presenter localized it); `message` is
    // Markdown; `settings` (may be null) holds the sorted folder's bookmark.
    // The OK title comes from `manager`.
    MarkdownErrorDialog(QString title, QString message, Settings *settings, std::function<void()> onDismiss,
                        LocalizationManager &manager, QWidget *parent = nullptr);

    // What an activated link of the message does: the folder link reveals the
    // sorted folder when the settings hold one, any other goes to
    // openExternalLink.
    MarkdownLinkOutcome handleMarkdownLink(const QString &href);
    // Replaces how the folder is revealed (tests); given the bookmark.
    void setOpenFolderAction(std::function<void(QByteArray)> action) { m_openFolder = std::move(action); }

    QLabel *titleLabel() const { return m_title; }
    MarkdownView *messageView() const { return m_message; }
    QPushButton *okButton() const { return m_ok; }

    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void fitHeight();

    QPointer<Settings> m_settings;
    std::function<void()> m_onDismiss;
    std::function<void(QByteArray)> m_openFolder;
    bool m_dismissed = false;
    QLabel *m_title;
    MarkdownView *m_message;
    QPushButton *m_ok;
};
