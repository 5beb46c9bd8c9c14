/*
 * Swaps the window's single content widget between a loading placeholder and the settings view.
 * Showing the window with the placeholder up queues a load; the manager's change signal then leads
 * back to the rebuild, which puts the settings view in its place. The same path runs in reverse if
 * the current settings go away.
 */
#include "ui/shell/SettingsWindowView.h"

#include "foundation/LocalizationManager.h"
#include "foundation/Settings.h"
#include "foundation/SettingsManager.h"
#include "foundation/SettingsStore.h"
#include "settingswindow/SettingsTab.h"
#include "shell/AppServices.h"
#include "shell/QuillmoorApp.h"
#include "ui/controls/Spinner.h"
#include "ui/settings/SettingsView.h"
#include "ui/shell/SettingsContent.h"

#include <QLabel>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

SettingsWindowView::SettingsWindowView(std::shared_ptr<SettingsModelContainer> container, AppServices &services,
                                       QString tab, QWidget *parent)
    : QWidget(parent)
    , m_container(std::move(container))
    , m_services(services)
    , m_tab(std::move(tab))
{
    setObjectName(QString::fromLatin1(WindowId::settings));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(&this->manager(), &SettingsManager::currentSettingsChanged, this, &SettingsWindowView::rebuild);
    connect(&m_services.localization, &LocalizationManager::changed, this, [this] {
        retitle();
        // The placeholder's texts are set when it is built, so a new language needs a new one.
        if (m_showingPlaceholder)
            rebuild();
    });
    // Closed from the keyboard as a window is; sheets over it answer their own keys.
    for (const QKeySequence &key : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        auto *shortcut = new QShortcut(key, this);
        connect(shortcut, &QShortcut::activated, this, &QWidget::close);
    }
    retitle();
    rebuild();
}

SettingsWindowView::~SettingsWindowView() = default;

SettingsManager &SettingsWindowView::manager() const
{
    return m_services.settings;
}

void SettingsWindowView::retitle()
{
    // The window's own name; the menu command that opens it carries the ellipsis.
    setWindowTitle(m_services.localization.localizedString(QStringLiteral("settings_title")));
}

void SettingsWindowView::rebuild()
{
    Settings *settings = manager().currentSettings();
    // The guarded pointer turns null when its settings object dies, so a new object at the same
    // address still causes a rebuild.
    if (settings && m_content && !m_showingPlaceholder && m_shownSettings == settings)
        return;
    // Read before the delete below, which clears the guarded content pointer.
    const bool wasShowingSettings = m_content && !m_showingPlaceholder;
    m_shownSettings = settings;
    delete m_content;
    QWidget *content = nullptr;
    if (settings) {
        content = makeSettingsContent(settings, m_services, m_tab, this);
        setMinimumSize(kSettingsMinimumSize);
        // The placeholder's fixed size also set the maximum to 300 x 200; unless that is lifted,
        // the resize below could not reach 990 x 600.
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        // A size the user chose stays when the settings object is replaced.
        if (!wasShowingSettings)
            resize(kSettingsSize);
    } else {
        content = new QWidget(this);
        auto *column = new QVBoxLayout(content);
        column->addStretch(1);
        auto *spinner = new BusyIndicator(int(Spinner::kDiameter), content);
        spinner->setAccessibleName(m_services.localization.localizedString(QStringLiteral("loading_settings")));
        auto *label = new QLabel(m_services.localization.localizedString(QStringLiteral("loading_settings")), content);
        label->setObjectName(QStringLiteral("loadingLabel"));
        label->setAlignment(Qt::AlignCenter);
        column->addWidget(spinner, 0, Qt::AlignHCenter);
        column->addWidget(label, 0, Qt::AlignHCenter);
        column->addStretch(1);
        setFixedSize(kPlaceholderSize);
    }
    // Has to be set before the load check below, which reads it. During construction the window is
    // not yet visible, so the show event makes that check instead.
    m_showingPlaceholder = settings == nullptr;
    m_content = content;
    layout()->addWidget(content);
    if (isVisible())
        loadIfNeeded();
}

SettingsView *SettingsWindowView::settingsView() const
{
    return qobject_cast<SettingsView *>(m_content.data());
}

void SettingsWindowView::showTab(const QString &tab)
{
    // Kept even when the view is up, since the next rebuild opens this tab.
    m_tab = tab;
    if (SettingsView *view = settingsView())
        view->selectTab(SettingsTabs::fromRawValue(tab).value_or(SettingsTab::filesAndFolders));
}

void SettingsWindowView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Centres once, and not on shows from the window system such as a restore, so a window the
    // user moved stays put. At 990 x 600 with the screen centre at (960, 540), the corner goes to
    // (465, 240).
    if (!m_centred && !event->spontaneous()) {
        m_centred = true;
        if (QScreen *screen = this->screen())
            move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    }
    loadIfNeeded();
}

void SettingsWindowView::loadIfNeeded()
{
    if (!m_showingPlaceholder || manager().currentSettings())
        return;
    // After the window is on screen, so the placeholder shows while loading.
    QTimer::singleShot(0, this, [this] {
        // Checked again because settings may have arrived since the call was queued, for example
        // through an earlier queued load.
        if (manager().currentSettings())
            return;
        // The store is handed over before loading; without a container the manager keeps the
        // context it has.
        if (m_container)
            manager().setModelContext(m_container);
        manager().loadSettings();
    });
}
