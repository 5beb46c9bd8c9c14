// The debug tab (debug-tools builds) over a real settings store: its
// pickers, the saves, the canned-reply editors, the tester flag from the real
// Secret Service, the update-testing hook, and the reset with its two sheets.

#include "ScreenshotSupport.h"
#include "SettingsFixture.h"
#include "fakes/FailingSecrets.h"

#include "backend/KeychainService.h"
#include "backend/QuillmoorAPIClient.h"
#include "backend/QuillmoorAuthManager.h"
#include "foundation/AppInfo.h"
#include "foundation/Errors.h"
#include "foundation/QAManager.h"
#include "settingswindow/UpdateTesting.h"
#include "ui/controls/PickerWithHelpTextView.h"
#include "ui/controls/SheetQueue.h"
#include "ui/settings/DebugView.h"
#include "ui/settings/ResetAppDataDialogs.h"
#include "ui/settings/SettingsView.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <algorithm>

using TestSupport::SettingsFixture;

namespace {

// Runs the debug tab against a real settings store and a keychain service whose name holds the
// process id, which keeps runs in parallel apart. Tests of the view build a Tab, which wires the
// store, a sign-in manager, a tester list and a scratch reset environment into a DebugView and
// counts saves and quits. They then work the controls and compare settings, counters and sheets.
// Stored sign-ins outlive a Tab, so the service is emptied after each test function. The reset
// dialogs are also driven alone, with plain counters as their handlers.
const QString kService =
    AppInfo::identifier() + QStringLiteral(".test-debug-") + QString::number(QCoreApplication::applicationPid());

// A debug tab in its own window, with the explicit saves counted, a sign-in
// manager of its own service and a given tester list.
struct Tab
{
    SettingsFixture f;
    QTemporaryDir scratch;
    QuillmoorAPIClient client;
    // Takes a pointer to client, so client has to stay declared above it: members are built in
    // this order and destroyed in reverse.
    QuillmoorAuthManager auth{&client, std::make_shared<KeychainService>(), kService};
    QAManager qa;
    int saves = 0;
    int quits = 0;
    bool lineWrittenBeforeQuit = false;
    // Declared last so that it is destroyed first, while the settings, sign-in manager and tester
    // list it was given pointers to still exist.
    std::unique_ptr<DebugView> view;

    explicit Tab(QSet<QString> testers = {}, std::function<void(DebugViewOptions &)> adjust = {})
        : qa(std::move(testers))
    {
        DebugViewOptions options;
        options.auth = &auth;
        options.qa = &qa;
        options.store = f.store;
        // A scratch home without the application's folders: nothing to erase there.
        options.resetEnvironment.locations.home = scratch.path();
        options.resetEnvironment.locations.stateDir = scratch.filePath(QStringLiteral("state/quillmoor"));
        options.resetEnvironment.locations.dataDir = scratch.filePath(QStringLiteral("data/quillmoor"));
        options.resetEnvironment.locations.configDir = scratch.filePath(QStringLiteral("config/quillmoor"));
        options.resetEnvironment.locations.cacheDir = scratch.filePath(QStringLiteral("cache/quillmoor"));
        options.resetEnvironment.locations.defaultsFile = scratch.filePath(QStringLiteral("config/quillmoor/q.conf"));
        options.resetEnvironment.locations.identifier = AppInfo::identifier();
        // The same service the sign-in manager above uses, so both work on this run's own items.
        options.resetEnvironment.locations.secretService = kService;
        // Replaces leaving the application, so the test process lives on to check the result. The
        // log is examined inside the callback because a look after it returned could not prove
        // that the line came before the quit.
        options.quit = [this] {
            ++quits;
            // In the file by now, once for every quit; other lines (the tab's
            // keychain read) may land after it.
            const QList<LogEntry> entries = TestSupport::sharedLogEntries();
            // quits is already raised here: at the first quit it is 1, so exactly one success line
            // must exist. None yet, or two, gives false.
            lineWrittenBeforeQuit =
                std::count_if(entries.begin(), entries.end(),
                              [](const LogEntry &entry) {
                                  return entry.message
                                      == QStringLiteral("AppDataResetter: Reset successful, quitting app");
                              })
                == quits;
        };
        // Runs after the defaults are set and before the view is built, so a test can replace any
        // option and the view sees only the final values.
        if (adjust)
            adjust(options);
        SettingsWindowContext context{f.settings(), f.manager.get(), f.localization.get(), &f.center,
                                      [this] { ++saves; }};
        view = std::make_unique<DebugView>(SettingsPaneContext{context, {}, nullptr}, options);
        view->resize(820, 760);
        view->show();
    }
};

} // namespace

class TestDebugView : public QObject
{
    Q_OBJECT

private slots:
    // Runs after every data row too, even a failed one. Without it the sign-in stored for the last
    // testerFlag row would still be there when testerFlagFollowsSignIn expects "false".
    void cleanup() { KeychainService().removeAll(kService); }

    // clang-format off
    void pickers_data()
    {
        QTest::addColumn<QString>("key");
        // In display order, with the default first: a fresh store must show that one selected.
        QTest::addColumn<QStringList>("titles");

        QTest::newRow("request") << "categorizeVoiceNotesAPIPolicy"
                                 << QStringList{"Use Quillmoor API (default)", "Simulate response (auto-generate)",
                                                "Simulate response (static)", "Simulate AI timeout"};
        QTest::newRow("transcription") << "transcriptionPolicy"
                                       << QStringList{"Use PocketSphinx (default)", "Simulate response (auto-generate)",
                                                      "Simulate response (static)"};
        QTest::newRow("prepare") << "prepareCategorizationOperationsPolicy"
                                 << QStringList{"Normal code path (default)", "Throw API Error (500)",
                                                "Throw NSError (code 12345)", "No access to source file"};
        QTest::newRow("apply pending") << "applyPendingCategorizationPolicy"
                                       << QStringList{"Normal code path (default)", "Throw NSError (code 12345)"};
        QTest::newRow("apply operations")
            << "applyCategorizationOperationsPolicy"
            << QStringList{"Normal code path (default)", "Simulate single copy error",
                           "Simulate single transcription error", "Simulate single tag error",
                           "Throw NSError (code 12345)", "Throw Bookmark Resolution Failed"};
        QTest::newRow("about update") << "aboutUpdateProcessPolicy"
                                      << QStringList{"Software is up to date (default)", "Update available",
                                                     "Update check failed"};
    }
    // clang-format on

    // Every case in order with its title; the first has no description, the
    // others have one. Opening the tab saves nothing.
    void pickers()
    {
        QFETCH(QString, key);
        QFETCH(QStringList, titles);
        Tab tab;
        PickerWithHelpTextView *picker = tab.view->picker(key);
        QVERIFY(picker);
        QStringList shown;
        for (const PickerOption &option : picker->options())
            shown << option.label;
        QCOMPARE(shown, titles);
        // A mismatch in the comparison above returns from the test, so the list is known to be
        // non-empty when first() is called.
        QVERIFY(!picker->options().first().helpText);
        for (qsizetype i = 1; i < picker->options().size(); ++i)
            QVERIFY(picker->options().at(i).helpText && !picker->options().at(i).helpText->isEmpty());
        QCOMPARE(picker->selectedLabel(), titles.first());
        // Filling the pickers from the store must not count as a change by the user.
        QCOMPARE(tab.saves, 0);
    }

    // A new case, an editor keystroke and a change made elsewhere save once
    // each; the editors show only under the static simulations and keep
    // their text while hidden.
    void savesAndEditors()
    {
        Tab tab;
        QVERIFY(QTest::qWaitForWindowExposed(tab.view.get()));
        DebugView &view = *tab.view;
        Settings *s = tab.f.settings();
        // Both policies start on their defaults, which are not static simulations, so neither
        // editor block may show.
        QVERIFY(!view.transcriptionResponseBlock()->isVisible());
        QVERIFY(!view.categorizationResponseBlock()->isVisible());
        QCOMPARE(view.sectionTitles(),
                 (QStringList{"App Data", "Update Testing", "About - Update Process", "Build Information",
                              "Transcription", "Categorize Voicenotes API", "Categorization Process"}));

        view.picker("transcriptionPolicy")
            ->setSelection(QVariant::fromValue(TranscriptionPolicyEnum::SimulateResponseStatic));
        QCOMPARE(s->transcriptionPolicy(), TranscriptionPolicyEnum::SimulateResponseStatic);
        // The counter runs on through the test: 1 after this pick, 3 after two keystrokes, 4 after
        // picking the engine again, 5 after the change made in the store.
        QCOMPARE(tab.saves, 1);
        QVERIFY(view.transcriptionResponseBlock()->isVisible());
        QCOMPARE(view.transcriptionResponseEditor()->toPlainText(), s->transcriptionStaticResponse());

        view.transcriptionResponseEditor()->setFocus();
        // Puts the typed letters behind the existing reply, which the endsWith check below depends
        // on.
        view.transcriptionResponseEditor()->moveCursor(QTextCursor::End);
        QTest::keyClicks(view.transcriptionResponseEditor(), QStringLiteral("xy"));
        // One save for "x" and one for "y", on top of the earlier one; keystrokes are not gathered
        // into a single save.
        QCOMPARE(tab.saves, 3);
        // Kept to show that hiding the editor does not clear or reset the stored reply.
        const QString typed = s->transcriptionStaticResponse();
        QVERIFY(typed.endsWith(QStringLiteral("xy"))); // stored as typed, not parsed

        view.picker("transcriptionPolicy")
            ->setSelection(QVariant::fromValue(TranscriptionPolicyEnum::UseOnDeviceEngine));
        QVERIFY(!view.transcriptionResponseBlock()->isVisible());
        QCOMPARE(s->transcriptionStaticResponse(), typed);
        QCOMPARE(tab.saves, 4);

        // Goes past the picker and straight to the store. The picker has to follow, and its own
        // update must not save a second time, which would make the total 6.
        s->setCategorizeVoiceNotesAPIPolicy(CategorizeVoicenotesAPIPolicyEnum::SimulateResponseStatic);
        QCOMPARE(tab.saves, 5);
        QCOMPARE(view.picker("categorizeVoiceNotesAPIPolicy")->selectedLabel(),
                 QStringLiteral("Simulate response (static)"));
        QVERIFY(view.categorizationResponseBlock()->isVisible());
        // A setting this tab does not show, so the total has to stay at 5.
        s->setTopicsDiscussed(QStringLiteral("unwatched"));
        QCOMPARE(tab.saves, 5);

        // Brings the transcription editor back so that the screenshot shows both reply editors.
        view.picker("transcriptionPolicy")
            ->setSelection(QVariant::fromValue(TranscriptionPolicyEnum::SimulateResponseStatic));
        // Showing the block only posts its layout request; delivering it now gives the block its
        // final geometry before the picture is taken.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        TestSupport::saveScreenshot(&view, QStringLiteral("settings-debug"));
    }

    // clang-format off
    void testerFlag_data()
    {
        QTest::addColumn<QStringList>("testers");
        QTest::addColumn<QString>("stored"); // empty: nothing stored
        QTest::addColumn<bool>("flag");

        QTest::newRow("nothing stored") << QStringList{"ann@example.test"} << QString() << false;
        // An empty tester list flags nobody, even with a sign-in stored.
        QTest::newRow("empty list") << QStringList{} << "ann@example.test" << false;
        // Addresses are compared exactly: "Ann" in the list does not match the stored "ann".
        QTest::newRow("letter case differs") << QStringList{"Ann@example.test"} << "ann@example.test" << false;
        QTest::newRow("listed, signed out") << QStringList{"bo@example.test", "ann@example.test"} << "ann@example.test"
                                            << true;
    }
    // clang-format on

    // "QA User:" from the e-mail of the stored sign-in, signed in or not.
    void testerFlag()
    {
        QFETCH(QStringList, testers);
        QFETCH(QString, stored);
        QFETCH(bool, flag);
        QuillmoorAPIClient client;
        // A second manager on the same service plays an earlier session. It must finish writing
        // before the Tab is built, so that the tab's opening check finds the item.
        QuillmoorAuthManager writer(&client, std::make_shared<KeychainService>(), kService);
        if (!stored.isEmpty())
            TestSupport::await(writer.storeKeychainTokenData(QStringLiteral("refresh-x"), stored));
        Tab tab(QSet<QString>(testers.begin(), testers.end()));
        // Storing the item signs nobody in, so a true flag below can only come from the stored
        // e-mail.
        QVERIFY(!tab.auth.isAuthenticated());
        QTRY_COMPARE(tab.view->model()->isQAUser(), flag);
        QTRY_COMPARE(tab.view->qaUserValue()->text(), flag ? QStringLiteral("true") : QStringLiteral("false"));
    }

    // A sign-in while the tab shows updates the flag without reopening it.
    void testerFlagFollowsSignIn()
    {
        Tab tab({QStringLiteral("ann@example.test")});
        QTest::qWait(100); // the opening check (nothing stored) leaves "false"
        QCOMPARE(tab.view->qaUserValue()->text(), QStringLiteral("false"));
        // Goes through the tab's own manager, the one the view was given, so the view can notice
        // the sign-in.
        TestSupport::await(tab.auth.handleLoginSuccess(TokenData{"access-x", "refresh-x", "ann@example.test", {}}));
        QVERIFY(tab.auth.isAuthenticated());
        QTRY_COMPARE(tab.view->qaUserValue()->text(), QStringLiteral("true"));
        QTRY_COMPARE(tab.view->qaUserValue()->text(), QStringLiteral("true"));
    }

    // The two buttons hand false and true to the update manager's hook, and
    // build facts are shown.
    void updateButtonsAndBuildFacts()
    {
        QList<bool> forced;
        UpdateTesting::setSimulateUpgradeDialog([&](bool f) { forced << f; });
        Tab tab;
        tab.view->upgradeButton()->click();
        tab.view->forcedUpgradeButton()->click();
        QCOMPARE(forced, (QList<bool>{false, true}));
        // An empty function removes the hook, which holds a reference to the local list and must
        // not outlive it. With no hook set, the call below reports false.
        UpdateTesting::setSimulateUpgradeDialog({});
        QVERIFY(!UpdateTesting::simulateUpgradeDialog(true));
        // The configuration this test was built with (Debug: "true", "Debug";
        // Release: "false", "Release").
#ifdef NDEBUG
        QCOMPARE(tab.view->buildValue("DEBUG Preprocessor:")->text(), QStringLiteral("false"));
#else
        QCOMPARE(tab.view->buildValue("DEBUG Preprocessor:")->text(), QStringLiteral("true"));
#endif
        // The macro has to expand to a string literal. It may be empty when no build type was set,
        // and the view then shows "None".
        const QString buildType = QStringLiteral(QUILLMOOR_TEST_BUILD_TYPE);
        QCOMPARE(tab.view->buildValue("Build Configuration:")->text(),
                 buildType.isEmpty() ? QStringLiteral("None") : buildType);
        QCOMPARE(tab.view->buildValue("API Endpoint:")->text(), apiBaseURL());
        QVERIFY(!tab.view->buildValue("Update Feed URL:")->text().isEmpty());
    }

    // A reset that reports two errors shows exactly those, and the
    // application runs on; a clean one writes its line, then quits.
    void resetFlows()
    {
        {
            Tab tab({}, [](DebugViewOptions &options) {
                // First of two planned failures: the keychain step. The cache folder made next
                // supplies the second, since removing an entry there throws a permission error.
                // The other folders do not exist and add nothing.
                options.resetEnvironment.secrets = std::make_shared<FailingSecrets>();
                QDir().mkpath(options.resetEnvironment.locations.cacheDir);
                TestSupport::writeFile(options.resetEnvironment.locations.cacheDir + "/thumb.png", "x");
                options.resetEnvironment.removeEntry = [](const AppDataEntry &entry) {
                    throw PlatformError::fromErrno(EACCES, entry.path);
                };
            });
            QVERIFY(QTest::qWaitForWindowExposed(tab.view.get()));
            tab.view->resetAppDataButton()->click();
            // The cast gives null for no sheet and for a sheet of another type, so the wait ends
            // only once the confirmation itself is up.
            QTRY_VERIFY(qobject_cast<ResetAppDataDialog *>(tab.view->sheets()->current()));
            qobject_cast<ResetAppDataDialog *>(tab.view->sheets()->current())->resetButton()->click();
            // The confirmation may still be the current sheet right after the click; the cast
            // keeps waiting until the error sheet has taken its place.
            QTRY_VERIFY(qobject_cast<ResetAppDataErrorDialog *>(tab.view->sheets()->current()));
            auto *errors = qobject_cast<ResetAppDataErrorDialog *>(tab.view->sheets()->current());
            // One from the keychain and one from the caches, reported in that order as the two
            // line checks show.
            QCOMPARE(errors->errors().size(), 2);
            QCOMPARE(errors->errorLines().size(), 2);
            QVERIFY(errors->errorLines().at(0)->text().startsWith("\u2022 Failed to delete keychain items: status 2"));
            QVERIFY(errors->errorLines().at(1)->text().startsWith("\u2022 Failed to clear caches: "));
            QCOMPARE(tab.quits, 0);
            QVERIFY(QTest::qWaitForWindowExposed(errors));
            TestSupport::saveScreenshot(errors, QStringLiteral("settings-reset-app-data-errors"));
            QTest::keyClick(errors, Qt::Key_Return);
            QTRY_VERIFY(!tab.view->sheets()->current());
            // The model's flag has to fall together with the sheet, or the two would disagree
            // about whether the errors are still open.
            QVERIFY(!tab.view->model()->showingResetErrorDialog());
        }
        {
            // A new tab with the default environment: its scratch folders were never created, so
            // the reset meets no error and goes on to quit.
            Tab tab;
            tab.view->resetAppDataButton()->click();
            QTRY_VERIFY(qobject_cast<ResetAppDataDialog *>(tab.view->sheets()->current()));
            QTest::keyClick(tab.view->sheets()->current(), Qt::Key_Return);
            QTRY_COMPARE(tab.quits, 1);
            QVERIFY(tab.lineWrittenBeforeQuit);
            QVERIFY(!tab.view->sheets()->current());
        }
    }

    // Escape cancels and Return resets on the confirmation; OK and Return
    // close the error list; many errors scroll while the note and OK stay.
    void dialogs()
    {
        // Shared by both confirmation dialogs, so the later checks compare running totals.
        int resets = 0;
        int cancels = 0;
        // On the heap because it deletes itself on close; a dialog on the stack would be destroyed
        // twice.
        auto *escape = new ResetAppDataDialog([&] { ++resets; }, [&] { ++cancels; });
        escape->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<QDialog> guard(escape);
        escape->open();
        QVERIFY(QTest::qWaitForWindowExposed(escape));
        TestSupport::saveScreenshot(escape, QStringLiteral("settings-reset-app-data"));
        QCOMPARE(escape->width(), ResetAppDataDialog::kWidth);
        QTest::keyClick(escape, Qt::Key_Escape);
        QCOMPARE(cancels, 1);
        QCOMPARE(resets, 0);
        // Deletion on close is deferred to the event loop, so the pointer clears only after events
        // have been processed.
        QTRY_VERIFY(!guard);

        ResetAppDataDialog confirm([&] { ++resets; }, [&] { ++cancels; });
        confirm.open();
        QTest::keyClick(&confirm, Qt::Key_Return);
        QCOMPARE(resets, 1);
        // Still the one from Escape: Return calls the reset handler and leaves the cancel handler
        // alone.
        QCOMPARE(cancels, 1);
        QVERIFY(!confirm.isVisible());

        QStringList many;
        // Enough lines to exceed the list's maximum height, so that it has to scroll.
        for (int i = 1; i <= 30; ++i)
            many << QStringLiteral("Failed to remove item %1: Permission denied").arg(i);
        ResetAppDataErrorDialog list(many);
        list.open();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QCOMPARE(list.width(), ResetAppDataErrorDialog::kWidth);
        QVERIFY(list.errorList()->height() <= ResetAppDataErrorDialog::kListMaxHeight);
        // A scroll bar's maximum is above zero only when the content is taller than the area
        // showing it.
        QVERIFY(list.errorList()->verticalScrollBar()->maximum() > 0);
        QCOMPARE(list.errorLines().size(), 30);
        // Index 4 is the fifth message, "Failed to remove item 5: Permission denied", shown
        // unchanged behind a bullet.
        QCOMPARE(list.errorLines().at(4)->text(), "\u2022 " + many.at(4));
        // The casts give both pointers one common type, which the braced list needs.
        for (QWidget *w : {static_cast<QWidget *>(list.note()), static_cast<QWidget *>(list.okButton())}) {
            QVERIFY(w->isVisible());
            // Maps the widget's corner into the dialog's coordinates and demands that the whole
            // widget fits, since isVisible stays true for one pushed beyond the edge.
            QVERIFY(list.rect().contains(QRect(w->mapTo(&list, QPoint(0, 0)), w->size())));
        }
        TestSupport::saveScreenshot(&list, QStringLiteral("settings-reset-app-data-many-errors"));
        list.okButton()->click();
        QVERIFY(!list.isVisible());

        // Without any errors the dialog still opens with its note and no lines.
        ResetAppDataErrorDialog none({});
        none.open();
        QVERIFY(none.errorLines().isEmpty());
        QVERIFY(none.note()->isVisible());
        QTest::keyClick(&none, Qt::Key_Return);
        QVERIFY(!none.isVisible());
        // The same object is opened again, so closing with Return must leave it usable; Escape
        // then has to close it as well.
        none.open();
        QTest::keyClick(&none, Qt::Key_Escape);
        QVERIFY(!none.isVisible());
    }
};

QTEST_MAIN(TestDebugView)
#include "test_debugview.moc"
