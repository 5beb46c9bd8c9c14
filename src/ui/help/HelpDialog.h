#pragma once

// The application's help: a sheet of 800 × 800 with the header "Quillmoor
// Help" and its close button over a scroll area that shows "Loading..." until
// SettingsManager publishes settings, then the illustrated tutorial. The
// tutorial's settings links open a second sheet over the help with the
// settings view at the tab the link names and a "done" button; the help
// stays open under it.
//
// Whoever shows the help builds it with makeHelpDialog, open()s it and
// deletes it once finished (the main window's sheet presenter does exactly
// that). Everything it shows goes with it: the tutorial's clips, its
// playback manager and a settings sheet still open.

#include "settingswindow/SettingsTab.h"
#include "settingswindow/SettingsWindowContext.h"

#include <QDialog>
#include <QPointer>
#include <QSize>

#include <optional>

class QAbstractButton;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class RichTextView;
class Settings;
class SettingsView;

class HelpDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr QSize kSize{800, 800};
    static constexpr QSize kSettingsSheetSize{800, 800};
    static constexpr int kPadding = 16;
    static constexpr qreal kTitleSize = 17; // the desktop's second title size

    // The managers come from `context` (the shared ones when null); its
    // `settings` is ignored: the help follows the manager's current settings.
    explicit HelpDialog(SettingsWindowContext context, QWidget *parent = nullptr);
    ~HelpDialog() override;

    bool isLoading() const;
    // The tutorial once settings are published, else null.
    RichTextView *tutorial() const;
    QScrollArea *scrollArea() const { return m_scroll; }
    QAbstractButton *closeButton() const { return m_close; }

    // The tutorial text for the current language and settings.
    QString buildTutorialMarkdown() const;

    // What a settings link does: a new sheet at the page's tab, each time.
    void openSettingsSheet(std::optional<QString> page);
    // The settings sheet while one is open, else null.
    QDialog *settingsSheet() const { return m_settingsSheet; }
    // Its settings view (null while no settings are published).
    SettingsView *settingsSheetView() const;
    QPushButton *settingsSheetDoneButton() const;

private:
    void rebuildContent();
    void refreshMarkdown();
    QWidget *makeLoadingView();

    SettingsWindowContext m_context;
    QScrollArea *m_scroll = nullptr;
    QAbstractButton *m_close = nullptr;
    QPointer<QWidget> m_content;
    QPointer<RichTextView> m_tutorial;
    QPointer<Settings> m_shownSettings;
    QPointer<QDialog> m_settingsSheet;
};

// The help sheet over `parent` (window-modal, object name "helpSheet"), not
// yet opened, with the managers of `context`: the main window's help button
// and the Help menu present it.
HelpDialog *makeHelpDialog(SettingsWindowContext context, QWidget *parent);
