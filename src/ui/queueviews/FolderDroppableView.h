#pragma once

// The drop zone of the main window: a rounded, dashed area that takes dropped
// files and folders, opens a folder chooser when clicked and when the
// "organizeFolder" command asks for one. It hands everything to the
// application's intake (AppEngine::intake()), which it does not own: the
// intake and the per-video worker outlive every view.
//
// For the keyboard and assistive technology the zone is a button named by its
// text: it takes the focus (drawn in the palette's highlight), Enter, Return
// and Space press it, and its accessible "press" action opens the chooser.
// The chooser is asked without a nested event loop, so whoever pressed gets
// control back at once; while one is open, a second press opens no other.

#include "foundation/UserPrompts.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class LocalizationManager;
class QMimeData;
class VideoIntake;

class FolderDroppableView : public QWidget
{
    Q_OBJECT
public:
    // `intake` must outlive the view (the application's, from AppEngine). The
    // texts are those of `localization`, redrawn when it changes language.
    FolderDroppableView(VideoIntake *intake, LocalizationManager &localization, QWidget *parent = nullptr);
    ~FolderDroppableView() override;

    VideoIntake &intake() { return *m_intake; }
    bool isDropTargeted() const { return m_isDropTargeted; }

    // Asks for the folder through `prompts` (not owned) instead of dialogs
    // over this view (tests).
    void setPrompts(UserPrompts *prompts) { m_prompts = prompts; }

    // Each URL of the drop is handled on its own, after this returns. Always true.
    bool handleDrop(const QMimeData *data);
    // Opens the chooser and returns at once; a chosen folder is scanned.
    void chooseSourceFolder();
    bool isChoosingFolder() const { return m_choosing; }
    // The zone's text, which is also its accessible name.
    QString text() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // The caption and the accessible texts in the current language.
    void retranslate();
    void setDropTargeted(bool targeted);
    void onFolderRequested();
    QCoro::Task<void> askForFolder();

    // Its texts, by key (the key itself once the manager is gone).
    QString localized(const QString &key) const;

    VideoIntake *m_intake;
    QPointer<LocalizationManager> m_localization;
    std::unique_ptr<UserPrompts> m_ownPrompts;
    UserPrompts *m_prompts;
    bool m_isDropTargeted = false;
    bool m_pressed = false;
    bool m_choosing = false;
};
