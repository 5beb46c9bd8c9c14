/*
 * Builds the settings content as a splitter, with the tab list on one side and a toolbar over a
 * replaceable pane on the other. m_selectedTab is the one record of the choice: selectTab()
 * changes it first, then brings the row, the pane and the texts into line with it. The reset and
 * login sheets are not opened directly: a setter stores a flag and emits its signal, the sheet
 * declared for that flag reads it back, and closing the sheet clears it. Callbacks that may run
 * after the view has gone hold QPointers and test them first.
 */
#include "ui/settings/SettingsView.h"

#include "foundation/LocalizationManager.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Settings.h"
#include "foundation/SettingsManager.h"
#include "settingswindow/SettingsReset.h"
#include "ui/controls/LocalizedViews.h"
#include "ui/controls/SheetQueue.h"
#include "ui/controls/SymbolIcons.h"
#include "ui/controls/Theme.h"
#include "ui/settings/DebugView.h"
#include "ui/settings/FilesAndFoldersView.h"
#include "ui/settings/LogsView.h"
#include "ui/settings/SettingsDialogs.h"
#include "ui/settings/SettingsForm.h"
#include "ui/settings/SettingsPanes.h"
#include "ui/settings/TranscriptionView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kSidebarPadding = 12;
constexpr int kToolbarPadding = 10;
constexpr int kSidebarIconSize = 18;
constexpr int kLocaleSheetEmptyWidth = 300;
constexpr int kLocaleSheetEmptyHeight = 120;

// In the accent colour, and in the selection's text colour on a selected row.
QIcon sidebarIcon(SettingsTab tab, const QPalette &palette)
{
    const QString symbol = SettingsTabs::iconName(tab);
    QIcon icon(SymbolIcons::pixmap(symbol, kSidebarIconSize, Theme::color(ThemeColor::accent, palette)));
    icon.addPixmap(SymbolIcons::pixmap(symbol, kSidebarIconSize, palette.color(QPalette::HighlightedText)),
                   QIcon::Selected);
    return icon;
}

// A hairline in the separator colour.
class Rule : public QWidget
{
public:
    explicit Rule(QWidget *parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    // The colour is looked up at each paint, so the line follows a palette change without being
    // told.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Theme::color(ThemeColor::separator, palette()));
    }
};

} // namespace

// The sheet queue is made in the initialiser list because both makePane() and declareSheets(),
// called further down, need it.
SettingsView::SettingsView(SettingsTab initialTab, SettingsWindowContext context, QWidget *parent)
    : QWidget(parent)
    , m_context(std::move(context))
    , m_selectedTab(initialTab)
    , m_sheets(new SheetQueue(this))
{
    setObjectName(QStringLiteral("settingsView"));
    setMinimumSize(kMinimumSize);

    auto *splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(QStringLiteral("settingsSplitter"));
    // Dragging the handle stops at a side's minimum width instead of hiding that side.
    splitter->setChildrenCollapsible(false);
    splitter->addWidget(buildSidebar());

    auto *detail = new QWidget(splitter);
    detail->setObjectName(QStringLiteral("settingsDetail"));
    auto *detailColumn = new QVBoxLayout(detail);
    detailColumn->setContentsMargins(0, 0, 0, 0);
    detailColumn->setSpacing(0);
    auto *toolbar = new QWidget(detail);
    toolbar->setObjectName(QStringLiteral("settingsToolbar"));
    auto *toolbarRow = new QHBoxLayout(toolbar);
    toolbarRow->setContentsMargins(kToolbarPadding * 2, kToolbarPadding, kToolbarPadding * 2, kToolbarPadding);
    m_paneTitle = styledLabel(QString(), Theme::TextStyle::headline, ThemeColor::primaryText, toolbar);
    m_paneTitle->setObjectName(QStringLiteral("paneTitle"));
    m_paneTitle->setFont(Theme::systemFont(16, font()));
    m_paneTitle->setWordWrap(false);
    toolbarRow->addWidget(m_paneTitle, 0, Qt::AlignVCenter);
    toolbarRow->addStretch(1);
    m_reset = new QPushButton(toolbar);
    m_reset->setObjectName(QStringLiteral("resetToDefaultsButton"));
    // Inside a QDialog a push button is an auto-default one, and Enter in a field could then press
    // it; a host may be such a dialog.
    m_reset->setAutoDefault(false);
    // Tab reaches the button, but a click leaves the focus where it was in the pane.
    m_reset->setFocusPolicy(Qt::TabFocus);
    Theme::applyTextRole(m_reset, ThemeColor::red);
    // The click only raises the flag. Settings are touched in startReset(), which the confirmation
    // calls.
    connect(m_reset, &QPushButton::clicked, this, [this] { setShowingResetDialog(true); });
    toolbarRow->addWidget(m_reset, 0, Qt::AlignVCenter);
    detailColumn->addWidget(toolbar);
    detailColumn->addWidget(new Rule(detail));
    m_detail = new QVBoxLayout();
    m_detail->setContentsMargins(0, 0, 0, 0);
    // This also gives m_detail its parent widget. showPane() asks the layout for that widget to
    // parent each pane, so it must not run before this line.
    detailColumn->addLayout(m_detail, 1);
    splitter->addWidget(detail);
    // When the window widens, the sidebar keeps its width and the detail side takes the rest.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    // At the minimum width of 800 this asks for 220 (200 + 20) and 580 (800 - 200 - 20); at
    // another width the splitter adjusts the two to fit.
    splitter->setSizes({kSidebarMinimumWidth + 20, kMinimumSize.width() - kSidebarMinimumWidth - 20});

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter);

    connect(&m_context.texts(), &LocalizationManager::changed, this, &SettingsView::retranslate);
    declareSheets();

    // The list, the title, the button and the detail column must all exist by now. The connection
    // above covers later language changes only, so the first texts are set here.
    retranslate();
    syncSidebarSelection();
    showPane();
    // Once this view is in its window: a sheet asked for already opens over it.
    QTimer::singleShot(0, m_sheets, [sheets = m_sheets] { sheets->evaluate(); });
}

SettingsView::~SettingsView() = default;

QWidget *SettingsView::buildSidebar()
{
    auto *sidebar = new QWidget(this);
    sidebar->setObjectName(QStringLiteral("settingsSidebar"));
    sidebar->setMinimumWidth(kSidebarMinimumWidth);
    auto *column = new QVBoxLayout(sidebar);
    column->setContentsMargins(kSidebarPadding, kSidebarPadding, kSidebarPadding, kSidebarPadding);
    column->setSpacing(kSidebarPadding);
    auto *heading = styledText(QStringLiteral("settings_title"), Theme::TextStyle::headline, ThemeColor::primaryText,
                               &m_context.texts(), sidebar);
    heading->setObjectName(QStringLiteral("settingsTitle"));
    heading->setFont(Theme::systemFont(16, font()));
    column->addWidget(heading);

    m_sidebar = new QListWidget(sidebar);
    m_sidebar->setObjectName(QStringLiteral("settingsTabs"));
    m_sidebar->setFrameShape(QFrame::NoFrame);
    m_sidebar->setIconSize(QSize(kSidebarIconSize, kSidebarIconSize));
    m_sidebar->setSelectionMode(QAbstractItemView::SingleSelection);
    m_sidebar->setSpacing(2);
    // A list fills its background with the Base colour; giving it the Window colour makes it blend
    // into the sidebar around it.
    QPalette listPalette = m_sidebar->palette();
    listPalette.setColor(QPalette::Base, listPalette.color(QPalette::Window));
    m_sidebar->setPalette(listPalette);
    // Rows are added in the order of SettingsTabs::sidebar(), and syncSidebarSelection() uses an
    // index in that list as the row number, so the two must stay in step. The texts are left empty
    // for retranslate() to fill.
    for (SettingsTab tab : SettingsTabs::sidebar()) {
        auto *item = new QListWidgetItem(sidebarIcon(tab, palette()), QString(), m_sidebar);
        // The item carries its own tab, which the selection handler and retranslate() read back
        // instead of working it out from the row.
        item->setData(Qt::UserRole, QVariant::fromValue(tab));
    }
    // The selection, not the current row: a list taking the focus makes its
    // first row current without selecting it, and that is no choice.
    connect(m_sidebar, &QListWidget::itemSelectionChanged, this, [this] {
        const QList<QListWidgetItem *> chosen = m_sidebar->selectedItems();
        // An emptied selection is ignored: the tab on show stays as it is.
        if (chosen.size() == 1)
            selectTab(chosen.first()->data(Qt::UserRole).value<SettingsTab>());
    });
    column->addWidget(m_sidebar, 1);
    return sidebar;
}

// The new tab is stored before the three calls because each of them reads m_selectedTab. The
// signal goes last, so a listener already finds the new pane and title in place. The early return
// also keeps a pane and its unsaved view state when its own tab is chosen again.
void SettingsView::selectTab(SettingsTab tab)
{
    if (tab == m_selectedTab)
        return;
    m_selectedTab = tab;
    syncSidebarSelection();
    showPane();
    retranslate();
    emit selectedTabChanged(tab);
}

void SettingsView::syncSidebarSelection()
{
    // indexOf() gives -1 for a tab the sidebar does not list, which leads to the branch without a
    // selection.
    const int row = int(SettingsTabs::sidebar().indexOf(m_selectedTab));
    // Without the blocker, a selection made from code would come back through the list's handler
    // as if the user had made it.
    const QSignalBlocker quiet(m_sidebar);
    if (row < 0) {
        m_sidebar->clearSelection();
        // Marks the current row as chosen (none), so focus does not pick one.
        m_sidebar->setCurrentIndex(QModelIndex());
    } else {
        // In single-selection mode making a row current also selects it, so no separate selection
        // call is needed.
        m_sidebar->setCurrentRow(row);
    }
}

void SettingsView::showPane()
{
    if (m_pane) {
        // Later in this event the old pane may still be finishing a commit
        // (its field losing the focus to the sidebar): let it go once idle.
        QWidget *old = m_pane;
        // Taken out of the layout and hidden at once, so the old pane takes no space beside the
        // new one while it waits to be deleted.
        m_detail->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    QWidget *parent = m_detail->parentWidget();
    // makePane() ends in a plain QWidget when nothing else fits, so the result can be used without
    // a null check.
    m_pane = makePane(m_selectedTab, parent);
    // A pane that set its own object name keeps it. One without a name, be it the blank fallback
    // or a factory's, is called "emptyPane".
    m_pane->setObjectName(m_pane->objectName().isEmpty() ? QStringLiteral("emptyPane") : m_pane->objectName());
    m_detail->addWidget(m_pane, 1);
    // A child added to a window already on screen starts hidden; during construction this only
    // marks the pane to appear along with its parent.
    m_pane->show();
}

QWidget *SettingsView::makePane(SettingsTab tab, QWidget *parent)
{
    // A pane may keep a copy of the login callback, so the callback holds a guarded pointer and
    // does nothing once the view is gone. The context itself is a local of this call: a factory
    // has to copy what it wants to keep.
    QPointer<SettingsView> self(this);
    const SettingsPaneContext paneContext{m_context,
                                          [self] {
                                              if (self)
                                                  self->setShowingLogin(true);
                                          },
                                          m_sheets};
    // A registered factory wins: the account pane, or a test's stand-in.
    if (const SettingsPaneFactory factory = SettingsPanes::pane(tab)) {
        // A factory that returns null is passed over, and the tab falls through to the built-in
        // pane below.
        if (QWidget *pane = factory(paneContext, parent))
            return pane;
    }
    switch (tab) {
    case SettingsTab::filesAndFolders:
        return new FilesAndFoldersView(m_context, parent);
    case SettingsTab::transcription:
        return new TranscriptionView(m_context, parent);
    case SettingsTab::logs:
        return new LogsView(m_context, {}, parent);
    case SettingsTab::debug:
#ifdef QUILLMOOR_DEBUG_TOOLS
        return new DebugView(paneContext, {}, parent);
#else
        // With the debug tools compiled out, the tab is still a valid choice and gets the blank
        // widget at the end.
        break;
#endif
    case SettingsTab::account:
        // The account tab has no built-in pane, so without a factory it too ends as the blank
        // widget.
        break;
    }
    return new QWidget(parent);
}

// Runs at construction, after a tab change and on a language change. It sets every text afresh
// from its key, so repeated calls do no harm. The pane's own texts are not handled here.
void SettingsView::retranslate()
{
    for (int row = 0; row < m_sidebar->count(); ++row) {
        QListWidgetItem *item = m_sidebar->item(row);
        item->setText(SettingsTabs::title(item->data(Qt::UserRole).value<SettingsTab>(), &m_context.texts()));
    }
    // The logs pane is titled by its own key; the others by their tab's.
    m_paneTitle->setText(m_selectedTab == SettingsTab::logs ? m_context.text(QStringLiteral("logs.title"))
                                                            : SettingsTabs::title(m_selectedTab, &m_context.texts()));
    m_reset->setText(m_context.text(QStringLiteral("settings.reset_to_defaults")));
    // The list of tabs is called by the sidebar's title.
    m_sidebar->setAccessibleName(m_context.text(QStringLiteral("settings_title")));
}

// The flag is stored before the signal so that listeners read the new value. Setting the same
// value again emits nothing, so a second click while the sheet is pending has no effect.
void SettingsView::setShowingResetDialog(bool showing)
{
    if (m_showingResetDialog == showing)
        return;
    m_showingResetDialog = showing;
    emit showingResetDialogChanged(showing);
}

void SettingsView::startReset()
{
    // The reset runs once the dialog has begun to close, tied to the settings
    // object rather than this view: closing the window does not cancel it.
    QPointer<Settings> settings = m_context.settings;
    if (!settings)
        return;
    // Fetched now, while the view surely exists: the timer below may fire after it has been
    // destroyed, so the lambda captures nothing of the view.
    SettingsManager *manager = &m_context.manager();
    NotificationCenter *center = &m_context.notifications();
    QPointer<SettingsManager> managerGuard(manager);
    // With the settings object as the timer's context, Qt drops the call if that object is
    // destroyed first; the manager has no such tie and is tested through its guard.
    QTimer::singleShot(0, settings, [settings, manager, managerGuard, center] {
        if (settings && managerGuard)
            resetSettingsToDefaults(*settings, *manager, *center);
    });
}

// The factory is looked up at each request, so one registered after the view was built still
// counts. A refused request leaves the flag false and emits nothing; clearing the flag is never
// refused.
void SettingsView::setShowingLogin(bool showing)
{
    if (m_showingLogin == showing)
        return;
    // Without a login sheet there is nothing to show.
    if (showing && !SettingsPanes::loginSheet())
        return;
    m_showingLogin = showing;
    emit showingLoginChanged(showing);
}

// Each declaration gives the sheet's name, a test of its flag, a maker, a handler that clears the
// flag after closing, and the signal that announces a change of the flag.
void SettingsView::declareSheets()
{
    QPointer<SettingsView> self(this);
    SettingsManager &manager = m_context.manager();
    QPointer<SettingsManager> managerGuard(&manager);

    m_sheets->add({QString::fromLatin1(kResetSheet),
                   [self] { return self && self->m_showingResetDialog; },
                   [self](QWidget *window) -> QDialog * {
                       if (!self)
                           return nullptr;
                       return new ResetSettingsDialog(
                           [self] {
                               if (self)
                                   self->startReset();
                           },
                           [] {}, self->m_context.texts(), window);
                   },
                   [self](bool) {
                       if (self)
                           self->setShowingResetDialog(false);
                   },
                   {sheetTrigger(this, &SettingsView::showingResetDialogChanged)}});

    m_sheets->add({QString::fromLatin1(kLoginSheet),
                   [self] { return self && self->m_showingLogin; },
                   [self](QWidget *window) -> QDialog * {
                       // Fetched again when the sheet is made, because the registration may have
                       // been removed since the flag was raised; the maker then returns null.
                       const SettingsLoginSheetFactory factory = SettingsPanes::loginSheet();
                       return factory && self ? factory(window, self->m_context) : nullptr;
                   },
                   [self](bool) {
                       if (self)
                           self->setShowingLogin(false);
                   },
                   {sheetTrigger(this, &SettingsView::showingLoginChanged)}});

    // This flag lives in SettingsManager, not in the view, so the test, the closing handler and
    // the trigger all go to the manager.
    m_sheets->add({QString::fromLatin1(kLocaleSheet),
                   [managerGuard] { return managerGuard && managerGuard->showingLocaleChangeDialog(); },
                   [self, managerGuard](QWidget *window) -> QDialog * {
                       if (!self || !managerGuard)
                           return nullptr;
                       // The pending change is held in a local copy, so the name shown does not
                       // depend on the manager's state while the dialog is being built.
                       const std::optional<PendingLocaleChange> pending = managerGuard->pendingLocaleChange();
                       if (!pending) {
                           // Nothing to confirm: an empty sheet that goes when the flag clears.
                           auto *empty = new QDialog(window);
                           empty->setObjectName(QStringLiteral("emptyLocaleSheet"));
                           empty->setFixedSize(kLocaleSheetEmptyWidth, kLocaleSheetEmptyHeight);
                           return empty;
                       }
                       return new LocaleChangeDialog(
                           pending->displayName,
                           [managerGuard] {
                               if (managerGuard)
                                   managerGuard->confirmLocaleChange();
                           },
                           [managerGuard] {
                               if (managerGuard)
                                   managerGuard->cancelLocaleChange();
                           },
                           self->m_context.texts(), window);
                   },
                   [managerGuard](bool) {
                       // The result is not looked at: the dialog's two callbacks have already told
                       // the manager to confirm or cancel.
                       if (managerGuard)
                           managerGuard->setShowingLocaleChangeDialog(false);
                   },
                   {sheetTrigger(&manager, &SettingsManager::showingLocaleChangeDialogChanged)}});
}
