// Every window and sheet as assistive technology meets it (offscreen, Qt's
// accessibility interfaces in process): the main window with its menus, the
// review sheet in preview and in review, each settings tab, each onboarding
// page, the sign-in sheet, the help window and the About window. The walk
// fails on any control a person could use that has no name to be called by,
// or (while enabled) no action to use it with, and on a list or table
// without a name.

#include "ReviewTableFixture.h"
#include "ScreenshotSupport.h"
#include "SettingsFixture.h"
#include "StandInBackend.h"
#include "TestAppServices.h"
#include "TestSupport.h"
#include "VideoQueueManagerTestAccess.h"
#include "fakes/FixedMotion.h"

#include "backend/APIConfig.h"
#include "backend/KeychainService.h"
#include "backend/QuillmoorAPIClient.h"
#include "backend/QuillmoorAuthManager.h"
#include "foundation/AppInfo.h"
#include "foundation/Bookmark.h"
#include "foundation/LocalizationManager.h"
#include "foundation/NotificationCenter.h"
#include "foundation/ProcessingStateManager.h"
#include "foundation/Settings.h"
#include "foundation/SettingsManager.h"
#include "foundation/SettingsStore.h"
#include "queue/VideoIntake.h"
#include "queue/VideoQueueManager.h"
#include "settingswindow/SettingsTab.h"
#include "shell/MenuCommands.h"
#include "shell/QuickStart.h"
#include "shell/UpdateManager.h"
#include "ui/account/AccountViews.h"
#include "ui/account/QuillmoorLoginDialog.h"
#include "ui/help/HelpDialog.h"
#include "ui/onboarding/OnboardingPage1View.h"
#include "ui/onboarding/OnboardingWizardDialog.h"
#include "ui/queueviews/FolderDroppableView.h"
#include "ui/review/CategorizeVideosSummaryDialog.h"
#include "ui/settings/SettingsView.h"
#include "ui/shell/AboutView.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/MainWindowView.h"
#include "ui/shell/QueueReviewWindow.h"
#include "ui/shell/SettingsWindowView.h"
#include "ui/shell/TargetFolderNotWritableDialog.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace ReviewTableTest;

namespace {

// Roles a person operates: each needs a name and, while enabled, an action.
bool isControl(QAccessible::Role role)
{
    // A role left out of this list is held to no action rule, and to the name rule only if
    // isCollection() takes it. Its children are walked all the same.
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::Link:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::PageTab:
    case QAccessible::MenuItem:
        return true;
    default:
        return false;
    }
}

// Roles that hold items a person moves through: each needs a name.
bool isCollection(QAccessible::Role role)
{
    // The collection itself is meant, not its contents: a row or cell inside is checked only if
    // its own role is one that isControl() lists. No action is asked of a collection.
    return role == QAccessible::List || role == QAccessible::Table || role == QAccessible::Tree;
}

// Builds the text that lets a maintainer find the control: class, object name, nearest named
// ancestor and role. A push button could read "QPushButton#send in footer [role 0x2b]".
QString describe(QAccessibleInterface *iface)
{
    // Parts such as the cells of a table have no QObject of their own, so object() can be null
    // here. Such a part is reported as "(item)" with its role, without an ancestor.
    QObject *object = iface->object();
    QString where = object ? QString::fromLatin1(object->metaObject()->className()) : QStringLiteral("(item)");
    if (object && !object->objectName().isEmpty())
        where += QLatin1Char('#') + object->objectName();
    // Qt's internal containers often have no object name, so the search climbs until it meets one
    // that has. With a null object the loop does not run.
    for (QObject *up = object ? object->parent() : nullptr; up; up = up->parent()) {
        if (!up->objectName().isEmpty()) {
            where += QStringLiteral(" in ") + up->objectName();
            break;
        }
    }
    // Hexadecimal, because QAccessible::Role is documented that way: Button is 43 in decimal and
    // 0x2b in its table.
    return where + QStringLiteral(" [role 0x") + QString::number(int(iface->role()), 16) + QLatin1Char(']');
}

// Goes through the tree depth first and appends to `problems` instead of stopping, so one run
// lists what is wrong in the whole window. A parent's line comes before those of its children.
void walk(QAccessibleInterface *iface, QStringList &problems, int depth = 0)
{
    // child() may return null for an index it cannot serve. The depth limit ends the recursion
    // should an interface lead back to one of its ancestors; anything nested deeper than 60 levels
    // is not checked.
    if (!iface || !iface->isValid() || depth > 60)
        return;
    const QAccessible::State state = iface->state();
    // The whole subtree is skipped, not just this item. A page, tab or panel must therefore be on
    // screen when the walk runs, which is why the tests below open each one first and wait for it.
    if (state.invisible)
        return;
    const QAccessible::Role role = iface->role();
    // Text shown read-only is read, not operated.
    const bool readOnlyText = role == QAccessible::EditableText && state.readOnly;
    // A read-only text falls through to the collection test, which does not list its role either,
    // so it needs neither name nor action.
    if (isControl(role) && !readOnlyText) {
        // A name made of spaces counts as none, since a screen reader has nothing to say for it.
        if (iface->text(QAccessible::Name).trimmed().isEmpty())
            problems << describe(iface) + QStringLiteral(": no name");
        // A drop-down called by its value alone says what is chosen, not what
        // it chooses: it needs a label tied to it.
        if (role == QAccessible::ComboBox && iface->text(QAccessible::Name) == iface->text(QAccessible::Value)
            && iface->relations(QAccessible::Label).isEmpty())
            problems << describe(iface) + QStringLiteral(": named by its value");
        // The interface is null for an element that offers no actions at all; an empty list of
        // action names is treated the same way. A disabled control may lack both but still needs
        // its name.
        QAccessibleActionInterface *actions = iface->actionInterface();
        if (!state.disabled && (!actions || actions->actionNames().isEmpty()))
            problems << describe(iface) + QStringLiteral(" \"") + iface->text(QAccessible::Name)
                    + QStringLiteral("\": no action");
    } else if (isCollection(role) && iface->text(QAccessible::Name).trimmed().isEmpty()) {
        problems << describe(iface) + QStringLiteral(": no name");
    }
    // Children are visited even when the item itself had a problem or is of an unchecked role,
    // because controls sit below plain containers.
    for (int i = 0; i < iface->childCount(); ++i)
        walk(iface->child(i), problems, depth + 1);
}

// The problems of `window`'s tree, one line each.
QStringList problemsOf(QWidget *window)
{
    // Pending show, layout and model events are delivered first; until then a control just shown
    // could still count as invisible and be passed over.
    QCoreApplication::processEvents();
    QStringList problems;
    // A sheet is announced by its title.
    if (qobject_cast<QDialog *>(window) && window->windowTitle().trimmed().isEmpty())
        problems << QString::fromLatin1(window->metaObject()->className()) + QStringLiteral(": no title");
    // Qt creates the interface on request, so no assistive technology has to be running.
    walk(QAccessible::queryAccessibleInterface(window), problems);
    // Controls of one class under the same named ancestor can give identical lines. The number of
    // lines is thus not the number of controls at fault.
    problems.removeDuplicates();
    return problems;
}

// A macro and not a function, because QVERIFY2 returns from the function it stands in: inside a
// helper it would leave the helper and the test would go on. `label` must be a string literal, as
// QStringLiteral works on literals only; the tests that make their label at run time call
// problemsOf() themselves.
#define VERIFY_TREE(window, label)                                                                                     \
    do {                                                                                                               \
        const QStringList found = problemsOf(window);                                                                  \
        QVERIFY2(found.isEmpty(),                                                                                      \
                 qPrintable(QStringLiteral(label) + QStringLiteral(":\n  ") + found.join(QStringLiteral("\n  "))));    \
    } while (false)

} // namespace

// The tests share one scratch folder and one backend, but each builds its own services on the
// stack. Members declared earlier are destroyed later, so a service must be declared before
// whatever keeps a pointer to it.
class TestAccessibleTree : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Started once in initTestCase() and alive until the test object goes, so its address stays
    // good for every test.
    StandInBackend m_backend;

private slots:
    // Runs once before the tests, so both environment variables are in place before the first
    // client or settings object is built.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_backend.start();
        // The backend has to be started before this line, since its address is read here.
        qputenv(BackendConfig::kOriginEnvironmentVariable, m_backend.baseURL().toUtf8());
        // Code that looks up the home folder through HOME lands in the scratch folder instead of
        // the home of whoever runs the tests.
        qputenv("HOME", m_dir.filePath(QStringLiteral("home")).toUtf8());
        installAccountViews();
    }

    // Qt Test calls this after each test function and after each data row, also when a check has
    // failed and the function returned before closing its windows.
    void cleanup()
    {
        // topLevelWidgets() returns a list of its own, so closing windows does not disturb the
        // loop. A window with WA_DeleteOnClose is deleted later, not inside close().
        for (QWidget *widget : QApplication::topLevelWidgets())
            widget->close();
        QTest::qWait(10); // the closed windows' deferred deletions run
    }

    // The main window with clips waiting and a finished batch, and its menus.
    void mainWindow()
    {
        // Declared first because the managers and the queue below hold its address; it is
        // destroyed after them.
        NotificationCenter center;
        SettingsManager manager{nullptr, &center};
        auto store = std::shared_ptr<SettingsModelContainer>(
            createSettingsModelContainer(m_dir.filePath(QStringLiteral("main/default.store"))).container);
        // The store is attached before loadSettings(), which has nothing to load from otherwise.
        manager.setModelContext(store);
        manager.loadSettings();
        QVERIFY(manager.currentSettings());
        ProcessingStateManager processing{&center};
        VideoQueueCollaborators collaborators;
        collaborators.center = &center;
        collaborators.processingState = &processing;
        // Asked at the moment of use, so the queue gets the settings as they are then and not a
        // copy from now. The captured manager outlives the queue, being declared before it.
        collaborators.currentSettings = [&manager] { return manager.currentSettings(); };
        // Every folder counts as writable for the queue, so the sheet about a folder that cannot
        // be written is opened by hand further down.
        collaborators.isWritable = [](const QUrl &) { return true; };
        VideoQueueManager queue(collaborators);
        VideoIntake intake(&queue, &center);
        QuillmoorAPIClient client;
        // The identifier ends in the process id, so two runs at the same time do not share one:
        // process 4321 gets the suffix ".test-a11y-4321".
        QuillmoorAuthManager auth(&client, std::make_shared<KeychainService>(),
                                  AppInfo::identifier() + QStringLiteral(".test-a11y-")
                                      + QString::number(QCoreApplication::applicationPid()));

        // Holds the addresses of the objects above and so comes after them.
        TestAppServices app({.settings = &manager,
                             .queue = &queue,
                             .processing = &processing,
                             .auth = &auth,
                             .client = &client,
                             .center = &center});
        AppServices &services = app.services();
        MainWindowViewCollaborators c;
        c.modelContext = store;
        c.motion = std::make_shared<FixedMotion>();
        MainWindowView view(new FolderDroppableView(&intake, services.localization), services, c);
        // The file has to exist before the queue is given its URL, and the await lets the adding
        // finish before the window is walked.
        TestSupport::writeFile(m_dir.filePath(QStringLiteral("main/clips/a.mp4")), "clip");
        TestSupport::await(queue.addVideos({QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("main/clips/a.mp4")))}));
        // Reported to the processing manager directly; no batch has to run for the view to show a
        // finished one.
        processing.completeProcessing(3, 4, 1);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        VERIFY_TREE(&view, "main window");

        // Its sheets: the clips waiting, and the sorted folder that cannot be written.
        auto *queued = new QueueReviewWindow(queue, services.localization, services.prompts, &view);
        // close() below then also deletes the sheet, after which the pointer must not be used. If
        // a check returns earlier, the parent `view` deletes it.
        queued->setAttribute(Qt::WA_DeleteOnClose);
        // open() returns at once, where exec() would block the test in its own event loop.
        queued->open();
        QVERIFY(QTest::qWaitForWindowExposed(queued));
        VERIFY_TREE(queued, "queue review");
        queued->close();
        // On the stack although it has a parent: it is destroyed before `view` and leaves the
        // parent's list of children, so it is not deleted twice.
        TargetFolderNotWritableDialog notWritable(
            services.localization, [] {}, [] {}, &view);
        notWritable.open();
        QVERIFY(QTest::qWaitForWindowExposed(&notWritable));
        VERIFY_TREE(&notWritable, "sorted folder not writable");
        notWritable.close();

        MenuCommandsCollaborators commandParts;
        commandParts.authManager = &auth;
        MenuCommands commands(std::move(commandParts));
        MainWindow window(&commands, services.localization);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        VERIFY_TREE(&window, "main window menus");
    }

    // clang-format off
    void reviewSheet_data()
    {
        // The mode decides both the state planted in the queue and the list of operations handed
        // over, so each row is a full run of reviewSheet().
        QTest::addColumn<bool>("preview");
        QTest::newRow("preview") << true;
        QTest::newRow("review") << false;
    }
    // clang-format on

    // The sheet with its advanced settings open: search, columns, table,
    // pickers, fields and buttons.
    void reviewSheet()
    {
        QFETCH(bool, preview);
        ReviewTest::SheetFixture f;
        f.settings.setUnsortedSubfolder(QStringLiteral("Unsorted"));
        // So the unsorted-subfolder field shows too.
        f.settings.setNoVoicenotePolicy(NoVoicenotePolicyEnum::CopyToUnsortedSubfolder);
        const QList<CategorizationOperation> ops = realisticOperations();
        // State and operations are planted directly, with no categorization run. The two must
        // match: the preview state goes with the preview operations, the other state with the
        // categorization operations.
        VideoQueueManagerTestAccess::setCategorizationFlowState(
            *f.queue, preview ? CategorizationFlowState::preview() : CategorizationFlowState::review());
        if (preview)
            VideoQueueManagerTestAccess::setPendingPreviewOperations(*f.queue, ops);
        else
            VideoQueueManagerTestAccess::setPendingCategorizationOperations(*f.queue, ops);
        QWidget parent;
        parent.resize(1000, 700);
        parent.show();
        const SummaryViewMode mode = preview ? SummaryViewMode::preview : SummaryViewMode::review;
        // On the heap with a parent, so a check that returns early still leaves the sheet to be
        // deleted by `parent`, which goes before the fixture `f`.
        auto *sheet = new CategorizeVideosSummaryDialog(f.inputs(mode, ops), &parent);
        sheet->open();
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        QVERIFY(!sheet->windowTitle().isEmpty());
        sheet->summary()->setShowAdvancedSettings(true);
        // Polls, because the panel need not be visible right after the switch. Walking sooner
        // would skip its fields as invisible.
        QTRY_VERIFY(sheet->findChild<QWidget *>(QStringLiteral("advancedSettingsPanel"))->isVisible());
        // The walk does not ask a dialog for its name, as the role is in neither list, so the
        // sheet's own name is compared here.
        QCOMPARE(QAccessible::queryAccessibleInterface(sheet)->text(QAccessible::Name), sheet->windowTitle());
        VERIFY_TREE(sheet, "review sheet");
        delete sheet;
    }

    // The settings window on each of its tabs, the debug tab included.
    void settingsTabs()
    {
        // A store file of its own, apart from the one mainWindow() uses, so neither test sees the
        // settings of the other.
        auto store = std::shared_ptr<SettingsModelContainer>(
            createSettingsModelContainer(m_dir.filePath(QStringLiteral("settings/default.store"))).container);
        SettingsManager manager;
        manager.setModelContext(store);
        manager.loadSettings();
        TestAppServices app({.settings = &manager});
        SettingsWindowView window(store, app.services());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.settingsView());
        // U+2026 is the ellipsis: it suits a menu item that opens a window but not the window's
        // title.
        QVERIFY(!window.windowTitle().contains(QChar(0x2026)));
        // The tabs are listed by hand, so a new tab has to be added here to be walked. The first
        // tab with problems ends the test.
        for (const SettingsTab tab : {SettingsTab::filesAndFolders, SettingsTab::transcription, SettingsTab::logs,
                                      SettingsTab::account, SettingsTab::debug}) {
            window.settingsView()->selectTab(tab);
            QTest::qWait(20); // the tab's content settles before the walk
            const QStringList found = problemsOf(&window);
            QVERIFY2(
                found.isEmpty(),
                qPrintable(SettingsTabs::rawValue(tab) + QStringLiteral(":\n  ") + found.join(QStringLiteral("\n  "))));
        }
    }

    // Every page of the onboarding wizard; the illustration is a described picture.
    void onboardingPages()
    {
        TestSupport::SettingsFixture f(TestSupport::SettingsFixture::applicationTexts());
        const QString sorted = f.dir.filePath(QStringLiteral("Sorted"));
        for (const char *sub : {"Family", "Work"})
            QVERIFY(QDir().mkpath(sorted + QLatin1Char('/') + QLatin1String(sub)));
        // The bookmark is made after mkpath() has created the folder it points to.
        f.settings()->setSortedFolder(Bookmark::create(QUrl::fromLocalFile(sorted)));
        OnboardingServices services;
        services.settingsManager = f.manager.get();
        services.localization = f.localization.get();
        OnboardingWizardDialog wizard(f.settings(), {}, 5, nullptr, services);
        wizard.open();
        QVERIFY(QTest::qWaitForWindowExposed(&wizard));
        QVERIFY(!wizard.windowTitle().isEmpty());

        // The cast gives null if the wizard opens on another page, so it is checked before use.
        // The illustration is tested by hand because the walk does not look at the Graphic role.
        auto *welcome = qobject_cast<OnboardingPage1View *>(wizard.page());
        QVERIFY(welcome);
        QAccessibleInterface *picture = QAccessible::queryAccessibleInterface(welcome->illustration());
        QCOMPARE(picture->role(), QAccessible::Graphic);
        QVERIFY(!picture->text(QAccessible::Name).isEmpty());
        // The name is required either way; the description is compared only when there is an
        // illustration.
        if (welcome->hasIllustration())
            QCOMPARE(picture->text(QAccessible::Description), welcome->bubbleText());

        for (int page = 1; page <= 5; ++page) {
            // The model may reach the next page some time after the click, so the page number is
            // awaited before the tree is read.
            QTRY_COMPARE(wizard.model().currentPage(), page);
            const QStringList found = problemsOf(&wizard);
            QVERIFY2(found.isEmpty(),
                     qPrintable(QStringLiteral("page %1:\n  ").arg(page) + found.join(QStringLiteral("\n  "))));
            // Five pages take four clicks; a click on the last page would go beyond what is tested
            // here.
            if (page < 5) {
                QAbstractButton *next = wizard.button(OnboardingButton::next);
                // click() does nothing on a disabled button, and the loop would then wait for a
                // page that does not come.
                QTRY_VERIFY(next->isEnabled());
                next->click();
            }
        }
    }

    // The sign-in sheet, and with its verification panel and error row shown.
    void signIn()
    {
        QuillmoorAPIClient client;
        QuillmoorAuthManager auth(&client, std::make_shared<KeychainService>(),
                                  AppInfo::identifier() + QStringLiteral(".test-a11y-login-")
                                      + QString::number(QCoreApplication::applicationPid()));
        LocalizationManager texts;
        LoginViewInputs inputs;
        inputs.login.client = &client;
        inputs.login.auth = &auth;
        inputs.login.localization = &texts;
        // The sheet is told that Google sign-in is configured, whatever is set up on the machine
        // running the test.
        inputs.login.googleConfigured = [] { return true; };
        inputs.login.apiBase = m_backend.baseURL();
        QuillmoorLoginDialog view(inputs);
        view.open();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(!view.windowTitle().isEmpty());
        VERIFY_TREE(&view, "sign-in");
        // Walked a second time because a change of state can alter names and actions, and a walk
        // sees only the present state.
        view.model()->setPasswordVisible(true);
        VERIFY_TREE(&view, "sign-in, password shown");
    }

    // The help window with the whole tutorial.
    void help()
    {
        TestSupport::SettingsFixture f(TestSupport::SettingsFixture::applicationTexts());
        HelpDialog view(SettingsWindowContext{nullptr, f.manager.get(), f.localization.get(), &f.center, {}});
        view.open();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Until loading ends, the walk would see only what the window shows meanwhile.
        QTRY_VERIFY(!view.isLoading());
        QVERIFY(!view.windowTitle().isEmpty());
        VERIFY_TREE(&view, "help");
    }

    // Default services are enough here, and the version and build are fixed texts, so the window
    // does not depend on the program's real version.
    void about()
    {
        TestAppServices app;
        AboutView view(app.services().updates, app.services().localization, QStringLiteral("1.2.0"),
                       QStringLiteral("42"));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(!view.windowTitle().contains(QChar(0x2026)));
        VERIFY_TREE(&view, "About");
    }
};

// Widgets need a full QApplication, which this macro creates before running the tests.
QTEST_MAIN(TestAccessibleTree)
#include "test_accessibletree.moc"
