// The settings view over a real settings store: the sidebar and its panes,
// the reset with its confirmation, the language-change sheet, one sheet at a
// time.

#include "ScreenshotSupport.h"
#include "SettingsFixture.h"

#include "foundation/Bookmark.h"
#include "foundation/NotificationNames.h"
#include "foundation/SettingsData.h"
#include "ui/controls/SheetQueue.h"
#include "ui/settings/DebugView.h"
#include "ui/settings/FilesAndFoldersView.h"
#include "ui/settings/LogsView.h"
#include "ui/settings/SettingsDialogs.h"
#include "ui/settings/SettingsPanes.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/TranscriptionView.h"

#include <QApplication>
#include <QJsonArray>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>

using TestSupport::SettingsFixture;

namespace {

// Bundles the fixture's own objects by pointer, so the fixture has to outlive the view. The tests
// therefore declare the fixture first: locals are destroyed in reverse order, and the view goes
// before the settings, manager and center it was given.
SettingsWindowContext contextOf(SettingsFixture &f)
{
    return SettingsWindowContext{f.settings(), f.manager.get(), f.localization.get(), &f.center, {}};
}

// The names of the notifications of interest, in the order they came.
struct Posted
{
    // Repeats are kept, so a test can count a name as well as check which one came last.
    QStringList names;

    // Records only the two names listed below. An empty list therefore means that neither of them
    // was posted, not that the center was silent. Build it after the set-up, or the set-up's own
    // notifications may be recorded too.
    explicit Posted(NotificationCenter &center, QObject *context)
    {
        for (const char *name : {"localeChanged", "settingsReset"})
            center.addObserver(QString::fromLatin1(name), context, [this](const Notification &n) { names << n.name; });
    }
};

// Runs the layouts a new pane asked for, before a picture is taken.
void settle()
{
    // A null receiver means every object's pending events, but only those of the layout type, so
    // timers and delayed saves stay untouched. The rounds are repeated because laying out one
    // widget can ask for another layout.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

// Null both when no sheet is showing and when the current one is of another type. That lets the
// QTRY macros poll it until the wanted sheet has its turn.
template<typename Dialog>
Dialog *currentSheet(SettingsView &view)
{
    return qobject_cast<Dialog *>(view.sheets()->current());
}

} // namespace

// Each test builds its own fixture and view, but the SettingsPanes factories are shared by the
// whole process. A test that registers one has to put an empty one back at its end, since the
// factories here may capture that test's locals and later tests expect none.
class TestSettingsView : public QObject
{
    Q_OBJECT

private slots:
    // Four rows in order with their keys and icons, the first selected; the
    // sizes; choosing rows builds a new pane each time, so the files tab's
    // on-show repair runs again when it comes back.
    void sidebar()
    {
        SettingsFixture f;
        SettingsView view(SettingsTab::filesAndFolders, contextOf(f));
        view.resize(990, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        QListWidget *rows = view.sidebar();
        QCOMPARE(rows->count(), 4);
        // With this fixture the views show the text keys themselves, so keys are what is compared.
        // Only pictures() loads the application's real texts.
        const QStringList keys{"settings.files_and_folders.tab_title", "settings.transcription.tab_title",
                               "settings.logs.tab_title", "settings.account.tab_title"};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(rows->item(i)->text(), keys.at(i));
            QVERIFY(!rows->item(i)->icon().isNull());
        }
        QCOMPARE(rows->currentRow(), 0);
        QCOMPARE(rows->selectedItems().size(), 1);
        QVERIFY(qobject_cast<FilesAndFoldersView *>(view.detailPane()));
        QCOMPARE(view.paneTitle()->text(), keys.at(0));
        QCOMPARE(view.resetButton()->text(), QStringLiteral("settings.reset_to_defaults"));
        QVERIFY(view.minimumWidth() >= 800 && view.minimumHeight() >= 500);
        QVERIFY(view.findChild<QWidget *>(QStringLiteral("settingsSidebar"))->width() >= 200);
        QCOMPARE(view.findChild<QLabel *>(QStringLiteral("settingsTitle"))->text(), QStringLiteral("settings_title"));

        // A QPointer turns null when its widget is deleted, which is how the test can see that the
        // pane was really destroyed and not just hidden.
        QPointer<QWidget> files = view.detailPane();
        // The click goes to the viewport because that is the widget of a list that receives mouse
        // events, and visualItemRect() is in the viewport's coordinates.
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualItemRect(rows->item(1)).center());
        QCOMPARE(view.selectedTab(), SettingsTab::transcription);
        QVERIFY(qobject_cast<TranscriptionView *>(view.detailPane()));
        QTRY_VERIFY(!files); // the old pane is gone

        // Set while the transcription pane is showing, so only the files pane built by the next
        // click can repair it: "a:b" goes in, and the default's key is read back below. A files
        // pane that was kept and not repaired would leave "a:b".
        f.settings()->setUnsortedSubfolder(QStringLiteral("a:b"));
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualItemRect(rows->item(0)).center());
        QVERIFY(qobject_cast<FilesAndFoldersView *>(view.detailPane()));
        QCOMPARE(f.settings()->unsortedSubfolder(),
                 QStringLiteral("settings.files_and_folders.unsorted_subfolder.default"));

        // The other direction from the clicks above: choosing a tab in code has to move the
        // sidebar's row along with it.
        view.selectTab(SettingsTab::logs);
        QCOMPARE(rows->currentRow(), 2);
        QVERIFY(qobject_cast<LogsView *>(view.detailPane()));
        // This pane's title has its own key, different from its row's "settings.logs.tab_title",
        // so the title cannot be taken from the row's text in every case.
        QCOMPARE(view.paneTitle()->text(), QStringLiteral("logs.title"));
        // The account pane comes from its library's factory: none here.
        view.selectTab(SettingsTab::account);
        QCOMPARE(view.detailPane()->objectName(), QStringLiteral("emptyPane"));
    }

    // Opened on debug no row is selected, the title is fixed; a registered
    // factory builds the pane; once another row is chosen debug is gone.
    void debugTab()
    {
        SettingsFixture f;
        int built = 0;
        // The factory holds references to built and f, so it must be unregistered before this test
        // returns.
        SettingsPanes::registerPane(SettingsTab::debug, [&](const SettingsPaneContext &context, QWidget *parent) {
            ++built;
            auto *pane = new QLabel(QStringLiteral("debug pane"), parent);
            pane->setObjectName(QStringLiteral("debugPane"));
            // On failure QCOMPARE expands to a return without a value, which a lambda returning a
            // widget cannot contain. The inner lambda returns nothing, so the macro compiles
            // there; a failure is still recorded, though the factory goes on.
            [&] { QCOMPARE(context.window.settings.data(), f.settings()); }();
            return pane;
        });
        {
            // The inner scope destroys this view before the factory is replaced and before a
            // second view is opened on the same tab.
            SettingsView view(SettingsTab::debug, contextOf(f));
            view.show();
            QVERIFY(QTest::qWaitForWindowExposed(&view));
            QCOMPARE(view.sidebar()->selectedItems().size(), 0);
            // -1 is Qt's value for no current row. Checking the selection alone would miss a row
            // that is current but not highlighted.
            QCOMPARE(view.sidebar()->currentRow(), -1);
            QCOMPARE(view.paneTitle()->text(), QStringLiteral("Debug"));
            QCOMPARE(view.detailPane()->objectName(), QStringLiteral("debugPane"));
            QCOMPARE(built, 1);
            // Row 3 is the last of the four, the account tab. The count staying at 1 shows that
            // leaving debug does not build its pane again.
            view.sidebar()->setCurrentRow(3);
            QCOMPARE(view.selectedTab(), SettingsTab::account);
            QCOMPARE(built, 1);
        }
        // An empty function takes the registration back. With the debug tools built in, the tab
        // then falls back on its own DebugView, as checked next.
        SettingsPanes::registerPane(SettingsTab::debug, {});
#ifdef QUILLMOOR_DEBUG_TOOLS
        // Built with the debug tools, the tab has its own pane.
        SettingsView own(SettingsTab::debug, contextOf(f));
        QVERIFY(qobject_cast<DebugView *>(own.detailPane()));
#endif
    }

    // Confirming the reset puts every listed setting back, stored; keeps the
    // language, the help flags, the debug policies and the canned replies;
    // "localeChanged" comes before the one "settingsReset".
    void resetConfirmed()
    {
        SettingsFixture f;
        Settings *s = f.settings();
        // Lets a save left over from opening the store finish, so that the changes below start
        // from a settled state.
        QTRY_VERIFY(!s->hasPendingSave());
        const QString clips = f.dir.filePath(QStringLiteral("Clips"));
        QDir().mkpath(clips);
        s->setSortedFolder(Bookmark::create(QUrl::fromLocalFile(clips)));
        // The values set for the resettable settings all differ from the defaults compared at the
        // end. A setting the reset forgot would therefore still show its old value, for example
        // "Later" in place of the default's key.
        s->setUnsortedSubfolder(QStringLiteral("Later"));
        s->setNoVoicenotePolicy(NoVoicenotePolicyEnum::CopyToUnsortedSubfolder);
        s->setCreateTranscriptionFile(true);
        s->setRenameSortedFiles(false);
        s->setFilenameTemplate(FilenameTemplateEnum::F);
        s->setTopicsDiscussed(QStringLiteral("Birds"));
        s->setTermsCommonlyUsed(QStringLiteral("heron"));
        s->setTagsListCSV(QStringLiteral("Blue"));
        s->setCategorizeVideoSummaryTableColumnsJSON(QStringLiteral("[\"fileName\"]"));
        // The two help flags and the four policies that follow get recognisable values for the
        // opposite reason: they must come through the reset unchanged.
        s->setShowQuickStartHelpButton(false);
        s->setShowOnboardingWizardOnLogin(false);
        s->setTranscriptionPolicy(TranscriptionPolicyEnum::SimulateResponseStatic);
        s->setCategorizeVoiceNotesAPIPolicy(CategorizeVoicenotesAPIPolicyEnum::SimulateAITimeout);
        s->setApplyCategorizationOperationsPolicy(ApplyCategorizationOperationsPolicyEnum::ThrowNSError);
        s->setAboutUpdateProcessPolicy(AboutUpdateProcessPolicyEnum::UpdateAvailable);
        s->setTranscriptionStaticResponse(QStringLiteral("[]"));
        // Written at once, so the old values are in the store before the reset and the document
        // read back later can only hold the defaults if the reset was saved too.
        f.manager->save();

        SettingsView view(SettingsTab::transcription, contextOf(f));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        Posted posted(f.center, this);
        QTest::mouseClick(view.resetButton(), Qt::LeftButton);
        QVERIFY(view.showingResetDialog());
        // The flag is set by the click itself, but the sheet comes through the queue and may
        // appear a little later, hence the polling.
        QTRY_VERIFY(currentSheet<ResetSettingsDialog>(view));
        ResetSettingsDialog *dialog = currentSheet<ResetSettingsDialog>(view);
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        // The reset waits for the next turn of the event loop; the sheet is closing.
        QCOMPARE(s->termsCommonlyUsed(), QStringLiteral("heron"));
        // These two checks must stay ahead of any waiting macro. Once the event loop runs, the
        // reset takes place and the closing dialog may be deleted, which would leave this pointer
        // dangling.
        QVERIFY(!dialog->isVisible());
        QVERIFY(!view.showingResetDialog());
        QTRY_COMPARE(posted.names.count(QStringLiteral("settingsReset")), 1);
        QVERIFY(posted.names.count(QStringLiteral("localeChanged")) >= 1);
        // Together with the count of exactly one above, being last proves the order: every
        // "localeChanged" recorded so far came earlier. The wait above also guarantees that the
        // list is not empty here.
        QCOMPARE(posted.names.last(), QStringLiteral("settingsReset"));

        const QString key = QStringLiteral("settings.files_and_folders.unsorted_subfolder.default");
        QCOMPARE(s->unsortedSubfolder(), key);
        // The reset's changes are saved after a delay; reading the document sooner could still
        // find the old values.
        QTRY_VERIFY(!s->hasPendingSave());
        const QJsonObject doc = f.storedDocument();
        const SettingsData stored = SettingsData::decode(QJsonDocument(doc).toJson());
        // Compared by the folder each bookmark resolves to, not by the bookmarks' own bytes.
        QCOMPARE(Bookmark::resolve(*stored.sortedFolderBookmark).url.toLocalFile(),
                 Bookmark::resolve(*defaultSortedFolderBookmark()).url.toLocalFile());
        QCOMPARE(stored.unsortedSubfolder, key);
        QCOMPARE(stored.noVoicenotePolicy, NoVoicenotePolicyEnum::ReusePrecedingCategorization);
        QCOMPARE(stored.createTranscriptionFile, false);
        QCOMPARE(stored.renameSortedFiles, true);
        QCOMPARE(stored.filenameTemplate, FilenameTemplateEnum::YYMMDD_HHMMSS_F);
        QCOMPARE(stored.transcriptionLocaleIdentifier, QStringLiteral("en-US"));
        QCOMPARE(stored.topicsDiscussed, QStringLiteral("settings.transcription.topics_discussed.default"));
        QCOMPARE(stored.termsCommonlyUsed, QStringLiteral("settings.transcription.terms_commonly_used.default"));
        // The default list is the bare key here. It has no comma, so splitting it gives a single
        // tag.
        QCOMPARE(stored.tags, QStringList{QStringLiteral("settings.default_tags_csv")});
        QCOMPARE(stored.categorizeVideoSummaryTableColumns, SettingsData::defaultSummaryTableColumns());
        // Untouched.
        QCOMPARE(stored.userLocaleIdentifier, QStringLiteral("en-US"));
        QCOMPARE(stored.showQuickStartHelpButton, false);
        QCOMPARE(stored.showOnboardingWizardOnLogin, false);
        QCOMPARE(stored.transcriptionPolicy, TranscriptionPolicyEnum::SimulateResponseStatic);
        QCOMPARE(stored.categorizeVoiceNotesAPIPolicy, CategorizeVoicenotesAPIPolicyEnum::SimulateAITimeout);
        QCOMPARE(stored.applyCategorizationOperationsPolicy, ApplyCategorizationOperationsPolicyEnum::ThrowNSError);
        QCOMPARE(stored.aboutUpdateProcessPolicy, AboutUpdateProcessPolicyEnum::UpdateAvailable);
        QCOMPARE(stored.prepareCategorizationOperationsPolicy,
                 PrepareCategorizationOperationsPolicyEnum::NormalCodePath);
        QVERIFY(stored.transcriptionStaticResponse.isEmpty());
    }

    // clang-format off
    void resetCancelled_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("cancel button") << false;
        QTest::newRow("escape") << true;
    }
    // clang-format on

    // Cancel and Escape change nothing, store nothing and post nothing.
    void resetCancelled()
    {
        QFETCH(bool, escape);
        SettingsFixture f;
        f.settings()->setTermsCommonlyUsed(QStringLiteral("heron"));
        f.manager->save();
        // Taken after the explicit save, so it already contains "heron" and any later write that
        // changes something shows up as a difference.
        const QJsonObject before = f.storedDocument();
        SettingsView view(SettingsTab::filesAndFolders, contextOf(f));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        Posted posted(f.center, this);
        view.resetButton()->click();
        QTRY_VERIFY(currentSheet<ResetSettingsDialog>(view));
        ResetSettingsDialog *dialog = currentSheet<ResetSettingsDialog>(view);
        // The key goes to the dialog itself, where QDialog turns Escape into a rejection, so this
        // takes a different path from the button's click.
        if (escape)
            QTest::keyClick(dialog, Qt::Key_Escape);
        else
            dialog->cancelButton()->click();
        QVERIFY(!view.showingResetDialog());
        // The flag clears within the call, while the queue lets go of the sheet later.
        QTRY_VERIFY(!view.sheets()->current());
        // That something does not happen can only be shown by giving it time. The wait has to stay
        // longer than the settings' save delay, or the checks below would pass too early.
        QTest::qWait(400); // past the delayed save
        QVERIFY(posted.names.isEmpty());
        QCOMPARE(f.settings()->termsCommonlyUsed(), QStringLiteral("heron"));
        QVERIFY(!f.settings()->hasPendingSave());
        QCOMPARE(f.storedDocument(), before);
    }

    // clang-format off
    void localeSheet_data()
    {
        QTest::addColumn<bool>("apply");
        QTest::newRow("apply") << true;
        QTest::newRow("cancel") << false;
    }
    // clang-format on

    // A requested language change shows its sheet; Apply confirms it once,
    // Cancel drops it and posts "localeChanged"; either way the sheet and
    // the manager's flag clear.
    void localeSheet()
    {
        QFETCH(bool, apply);
        SettingsFixture f;
        SettingsView view(SettingsTab::filesAndFolders, contextOf(f));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // A marker that tells the two outcomes apart: Apply replaces it with the default's key,
        // Cancel leaves it as it is.
        f.settings()->setUnsortedSubfolder(QStringLiteral("Later"));
        Posted posted(f.center, this);
        QSignalSpy pendingChanges(f.manager.get(), &SettingsManager::pendingLocaleChangeChanged);

        f.manager->requestLocaleChange(QStringLiteral("de-DE"));
        QTRY_VERIFY(currentSheet<LocaleChangeDialog>(view));
        LocaleChangeDialog *dialog = currentSheet<LocaleChangeDialog>(view);
        // Has to be read before either button is clicked, because both clear the pending change
        // and the optional would then be empty.
        QCOMPARE(dialog->localeName(), f.manager->pendingLocaleChange()->displayName);
        QCOMPARE(pendingChanges.count(), 1);
        if (apply)
            dialog->confirmButton()->click();
        else
            dialog->cancelButton()->click();
        QVERIFY(!f.manager->pendingLocaleChange());
        QVERIFY(!f.manager->showingLocaleChangeDialog());
        // One signal for the request and one for the clearing, so two in all. Checked without
        // waiting: the click clears the change before it returns.
        QCOMPARE(pendingChanges.count(), 2);
        QTRY_VERIFY(!view.sheets()->current());
        if (apply) {
            // The confirmation took the new language's default subfolder name.
            QCOMPARE(f.settings()->unsortedSubfolder(),
                     QStringLiteral("settings.files_and_folders.unsorted_subfolder.default"));
            QVERIFY(posted.names.contains(QStringLiteral("localeChanged")));
        } else {
            QCOMPARE(f.settings()->unsortedSubfolder(), QStringLiteral("Later"));
            // The exact list, not just contains(): cancelling posts once and resets nothing. Apply
            // is only required to have posted the name at least once.
            QCOMPARE(posted.names, QStringList{QStringLiteral("localeChanged")});
        }
    }

    // A language change asked for while the reset sheet shows waits for it;
    // with nothing pending the sheet is empty and goes when the flag clears.
    void oneSheetAtATime()
    {
        SettingsFixture f;
        SettingsView view(SettingsTab::filesAndFolders, contextOf(f));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.setShowingResetDialog(true);
        QTRY_VERIFY(currentSheet<ResetSettingsDialog>(view));
        // Sets the pending change and the manager's flag while the reset sheet holds the turn, so
        // the request has to be remembered by the queue.
        f.manager->requestLocaleChange(QStringLiteral("fr-FR"));
        QTest::qWait(50); // the locale sheet waits its turn
        QVERIFY(currentSheet<ResetSettingsDialog>(view));
        QVERIFY(view.sheets()->isWaiting(QString::fromLatin1(SettingsView::kLocaleSheet)));

        // Closing the first sheet is what gives the waiting one its turn; the request is not made
        // again.
        currentSheet<ResetSettingsDialog>(view)->cancelButton()->click();
        QTRY_VERIFY(currentSheet<LocaleChangeDialog>(view));
        QVERIFY(!view.showingResetDialog());

        // Cleared elsewhere: the sheet goes without its actions running.
        f.manager->setShowingLocaleChangeDialog(false);
        QTRY_VERIFY(!view.sheets()->current());
        QVERIFY(f.manager->pendingLocaleChange()); // Cancel did not run

        // The order matters. The French change is still pending from above, so it has to be
        // dropped before the flag is raised, or the sheet would have a language to show and would
        // not be the empty one.
        f.manager->setPendingLocaleChange(std::nullopt);
        f.manager->setShowingLocaleChangeDialog(true);
        QTRY_VERIFY(view.sheets()->current());
        QCOMPARE(view.sheets()->current()->objectName(), QStringLiteral("emptyLocaleSheet"));
        f.manager->setShowingLocaleChangeDialog(false);
        QTRY_VERIFY(!view.sheets()->current());
    }

    // The login sheet comes from its factory when an account pane asks,
    // closes its flag when it finishes, and is dropped without a factory.
    void loginSheet()
    {
        SettingsFixture f;
        SettingsView view(SettingsTab::account, contextOf(f));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // No login factory is registered yet, so the request is refused and the flag is already
        // false again on the next line.
        view.setShowingLogin(true);
        QVERIFY(!view.showingLogin());

        std::function<void()> askForLogin;
        SettingsPanes::registerPane(SettingsTab::account, [&](const SettingsPaneContext &context, QWidget *parent) {
            // Keeps the callback the view hands to its panes, so the test can ask for the login as
            // an account pane would, from outside the factory.
            askForLogin = context.showLogin;
            return new QWidget(parent);
        });
        SettingsPanes::registerLoginSheet([](QWidget *window, const SettingsWindowContext &) {
            auto *sheet = new QDialog(window);
            sheet->setObjectName(QStringLiteral("loginSheet"));
            return sheet;
        });
        // The view was opened on the account tab before the factory existed. Leaving and coming
        // back makes it build the pane anew, this time through the factory, which fills
        // askForLogin.
        view.selectTab(SettingsTab::logs);
        view.selectTab(SettingsTab::account);
        QVERIFY(askForLogin);
        askForLogin();
        QVERIFY(view.showingLogin());
        QTRY_VERIFY(view.sheets()->current());
        QCOMPARE(view.sheets()->current()->objectName(), QStringLiteral("loginSheet"));
        // Finishing the sheet clears the flag within the call and leaves the account tab selected.
        view.sheets()->current()->accept();
        QVERIFY(!view.showingLogin());
        QCOMPARE(view.selectedTab(), SettingsTab::account);

        // A second request proves that a finished sheet does not block the next one. This time the
        // flag is cleared from the view's side and the sheet has to follow it.
        askForLogin();
        QTRY_VERIFY(view.sheets()->current());
        view.setShowingLogin(false);
        QTRY_VERIFY(!view.sheets()->current());
        // Both factories are taken back. The pane's factory refers to the local askForLogin, which
        // ends with this test.
        SettingsPanes::registerPane(SettingsTab::account, {});
        SettingsPanes::registerLoginSheet({});
    }

    // What a user sees of the window, in the application's own texts.
    void pictures()
    {
        SettingsFixture f(SettingsFixture::applicationTexts());
        f.settings()->setNoVoicenotePolicy(NoVoicenotePolicyEnum::CopyToUnsortedSubfolder);
        f.settings()->setUnsortedSubfolder(QStringLiteral("Unsorted"));
        f.settings()->setTermsCommonlyUsed(QStringLiteral("okay, um, Lisbon, GoPro, Maya"));
        SettingsView view(SettingsTab::filesAndFolders, contextOf(f));
        view.resize(990, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Exposure alone does not mean that the pane's layouts have run, so they are finished
        // before the window is captured.
        settle();
        TestSupport::saveScreenshot(&view, QStringLiteral("settings-view-files-and-folders"));
        view.selectTab(SettingsTab::transcription);
        settle();
        TestSupport::saveScreenshot(&view, QStringLiteral("settings-view-transcription"));
        view.setShowingResetDialog(true);
        QTRY_VERIFY(currentSheet<ResetSettingsDialog>(view));
        // The sheet is a window of its own and is waited for separately from the view.
        QVERIFY(QTest::qWaitForWindowExposed(view.sheets()->current()));
        TestSupport::saveScreenshot(view.sheets()->current(), QStringLiteral("settings-view-reset-sheet"));
        currentSheet<ResetSettingsDialog>(view)->cancelButton()->click();
    }
};

// Supplies main() with a QApplication and runs the private slots as tests. The moc file is
// included after it because a class with Q_OBJECT declared in a .cpp needs its meta-object code in
// the same unit.
QTEST_MAIN(TestSettingsView)
#include "test_settingsview.moc"
