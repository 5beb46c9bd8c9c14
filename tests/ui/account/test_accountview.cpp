// The account tab and its deletion dialog over real HTTP against the
// stand-in backend, with the Secret Service of the test session.

#include "AuthTestFixture.h"
#include "ScreenshotSupport.h"
#include "SettingsFixture.h"
#include "fakes/RecordingWindows.h"

#include "foundation/DesktopServices.h"
#include "foundation/NotificationNames.h"
#include "ui/account/AccountView.h"
#include "ui/account/AccountViews.h"
#include "ui/account/AccountWidgets.h"
#include "ui/account/QuillmoorLoginDialog.h"
#include "ui/controls/SheetQueue.h"
#include "ui/settings/SettingsView.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

using AuthTest::kEmail;
using TestSupport::SettingsFixture;

namespace {

// The backend's path constants become QString here, so a reply queued for a path and the requests
// later counted for it use the same text.
QString pingPath()
{
    return QString::fromLatin1(StandInBackend::kAuthPingPath);
}

QString deletePath()
{
    return QString::fromLatin1(StandInBackend::kDeleteAccountPath);
}

} // namespace

class TestAccountView : public QObject
{
    Q_OBJECT

    AuthTest::Fixture f;
    // Loaded with the application's own texts, since failedDeletion() compares the error against
    // its English wording.
    SettingsFixture settings{SettingsFixture::applicationTexts()};
    RecordingWindows windows;
    // Raised by the callback that tab() passes in; init() sets it back to 0, so a case can compare
    // it with an exact count.
    int loginRequests = 0;

    // The view is shown at once because isVisible() on its buttons and notes is true only inside a
    // shown window. The cases here pass no queue and reach the deletion dialog through
    // view->sheets().
    std::unique_ptr<AccountView> tab(SheetQueue *sheets = nullptr)
    {
        SettingsPaneContext context{
            SettingsWindowContext{
                settings.settings(), settings.manager.get(), settings.localization.get(), &settings.center, {}},
            [this] { ++loginRequests; }, sheets};
        AccountInputs inputs{f.client.get(), f.auth.get(), settings.localization.get(), &settings.center, &windows};
        auto view = std::make_unique<AccountView>(context, inputs);
        view->resize(700, 420);
        view->show();
        return view;
    }

    // Returns null if the e-mail or a sheet does not appear within 5 seconds each, or if the sheet
    // is of another type, so callers must check the pointer before using it. The e-mail is awaited
    // first because it is filled in after the view opens, and the dialog's text names it.
    DeleteAccountDialog *openDeleteDialog(AccountView &view)
    {
        if (!QTest::qWaitFor([&] { return !view.emailLabel()->text().isEmpty(); }, 5000))
            return nullptr;
        view.deleteButton()->click();
        if (!QTest::qWaitFor([&] { return view.sheets()->current() != nullptr; }, 5000))
            return nullptr;
        return qobject_cast<DeleteAccountDialog *>(view.sheets()->current());
    }

    // The match is a case-sensitive substring. That is why callers pass "ccount deletion": it
    // finds both "Starting account deletion..." and "Account deletion failed".
    QStringList linesSince(int mark, const QString &part)
    {
        return TestSupport::sharedLogMessagesSince(mark).filter(part);
    }

private slots:
    void initTestCase() { f.start(); }
    // Requests still under way (a check started by a closing tab) finish
    // before the next case replaces the client.
    void cleanup() { QTest::qWait(300); }
    void init()
    {
        f.reset();
        windows.closed.clear();
        loginRequests = 0;
    }
    void cleanupTestCase()
    {
        // This runs after the last case, when the shared log already holds what the cases wrote.
        f.verifyLogsHoldNoSecrets();
        f.keychain->removeAll(f.service);
    }

    // Signed out: "failed" without a request, the note and the login button.
    void signedOut()
    {
        auto view = tab();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        QTRY_COMPARE(view->model()->connectionStatus(), AccountModel::ConnectionStatus::failed);
        // Something that must not happen cannot be polled for, so a fixed pause gives a late ping
        // time to arrive before the requests are read.
        QTest::qWait(200); // no ping goes out
        QVERIFY(f.backend.requests(QStringLiteral("GET"), pingPath()).isEmpty());
        // Signed out, the model says failed, yet there is no indicator at all; the cross is only
        // for a ping that was sent and refused.
        QVERIFY(!view->statusIndicator());
        QVERIFY(view->notSignedInNote()->isVisible());
        QVERIFY(view->loginButton()->isVisible());
        QVERIFY(!view->logoutButton()->isVisible());
        QVERIFY(!view->deleteButton()->isVisible());
        QCOMPARE(view->serverLabel()->text(), f.backend.baseURL());
        TestSupport::saveScreenshot(view.get(), QStringLiteral("account-signed-out"));
        view->loginButton()->click();
        QCOMPARE(loginRequests, 1);
    }

    // Signed in: the spinner until the ping answers, then the check; a
    // refused ping gives the cross and exactly one line of the tab's own.
    void connectionCheck()
    {
        f.signIn();
        // Queued before the tab exists, because opening the tab sends the ping. The last argument
        // holds the answer back, so that the checking state can be seen before it turns to
        // success.
        f.backend.enqueueReply(QStringLiteral("GET"), pingPath(),
                               StandInBackend::Reply::json(200, {{"ok", true}}, 800));
        {
            auto view = tab();
            QVERIFY(QTest::qWaitForWindowExposed(view.get()));
            QTRY_COMPARE(view->emailLabel()->text(), kEmail);
            QCOMPARE(view->model()->connectionStatus(), AccountModel::ConnectionStatus::checking);
            QCOMPARE(view->statusIndicator()->objectName(), QStringLiteral("statusChecking"));
            TestSupport::saveScreenshot(view.get(), QStringLiteral("account-checking"));
            QTRY_COMPARE_WITH_TIMEOUT(view->model()->connectionStatus(), AccountModel::ConnectionStatus::success,
                                      10000);
            QCOMPARE(view->statusIndicator()->objectName(), QStringLiteral("statusSuccess"));
            QVERIFY(!view->notSignedInNote()->isVisible());
            QVERIFY(view->logoutButton()->isVisible() && view->deleteButton()->isVisible());
            TestSupport::saveScreenshot(view.get(), QStringLiteral("account-success"));
        }
        // The first tab was destroyed at the end of the block above, so this 401 goes to the ping
        // of the tab opened next.
        f.backend.enqueueReply(QStringLiteral("GET"), pingPath(), StandInBackend::Reply::json(401, {{"detail", "no"}}));
        // Taken before the tab opens, so that the line its ping writes falls after the mark.
        const int mark = TestSupport::sharedLogCount();
        auto view = tab();
        QTRY_COMPARE_WITH_TIMEOUT(view->model()->connectionStatus(), AccountModel::ConnectionStatus::failed, 10000);
        QCOMPARE(view->statusIndicator()->objectName(), QStringLiteral("statusFailed"));
        // Comparing the whole list also proves that the line appears only once. The text is "Not
        // authenticated", not the "no" from the reply's body.
        QCOMPARE(linesSince(mark, QStringLiteral("Auth ping failed: ")),
                 QStringList{QStringLiteral("Auth ping failed: Not authenticated")});
        QCOMPARE(TestSupport::sharedLogEntries().last().severity, LogSeverity::debug);
        TestSupport::saveScreenshot(view.get(), QStringLiteral("account-failed"));
    }

    // Signing out asks for the login sheet and empties the e-mail; signing in
    // again there updates the e-mail and checks the connection at once.
    void logoutAndBack()
    {
        f.signIn();
        auto view = tab();
        // The opening ping must be over before signing out, or it could blur the count of pings
        // taken further down.
        QTRY_COMPARE_WITH_TIMEOUT(view->model()->connectionStatus(), AccountModel::ConnectionStatus::success, 10000);
        view->logoutButton()->click();
        QTRY_COMPARE(loginRequests, 1);
        QVERIFY(!f.auth->isAuthenticated());
        QTRY_VERIFY(view->emailLabel()->text().isEmpty());
        QVERIFY(view->notSignedInNote()->isVisible());
        QVERIFY(view->loginButton()->isVisible());
        QCOMPARE(f.storedItemCount(), 0);

        // A baseline for the check below: if one ping has gone out so far, exactly two are
        // expected after signing in again.
        const int pings = int(f.backend.requests(QStringLiteral("GET"), pingPath()).size());
        // This signs in behind the open tab's back; the view has to notice the change itself,
        // without being reopened.
        f.signIn();
        QTRY_COMPARE(view->emailLabel()->text(), kEmail);
        QTRY_COMPARE_WITH_TIMEOUT(view->model()->connectionStatus(), AccountModel::ConnectionStatus::success, 10000);
        QCOMPARE(f.backend.requests(QStringLiteral("GET"), pingPath()).size(), pings + 1);
        QCOMPARE(view->statusIndicator()->objectName(), QStringLiteral("statusSuccess"));
    }

    // Cancel and Escape close the dialog; nothing is sent or logged.
    void cancelDeletion()
    {
        f.signIn();
        auto view = tab();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        // One mark covers both rounds, the one ended by the Cancel button and the one ended by
        // Escape.
        const int mark = TestSupport::sharedLogCount();
        DeleteAccountDialog *dialog = openDeleteDialog(*view);
        QVERIFY(dialog);
        QVERIFY(dialog->bodyLabel()->text().contains(kEmail));
        // isHidden() asks about the label's own state, so the check holds even before the dialog
        // is exposed.
        QVERIFY(dialog->errorLabel()->isHidden());
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        TestSupport::saveScreenshot(dialog, QStringLiteral("account-delete-dialog"));
        dialog->cancelButton()->click();
        QTRY_VERIFY(!view->sheets()->current());
        QVERIFY(!view->model()->showingDeleteAccountDialog());
        // Opening the dialog a second time also shows that cancelling left the queue and the model
        // ready for another one.
        dialog = openDeleteDialog(*view);
        QVERIFY(dialog);
        QTest::keyClick(dialog, Qt::Key_Escape);
        QTRY_VERIFY(!view->sheets()->current());
        QTest::qWait(200); // no deletion goes out
        QVERIFY(f.backend.requests(QStringLiteral("DELETE"), deletePath()).isEmpty());
        QVERIFY(linesSince(mark, QStringLiteral("ccount deletion")).isEmpty());
        QVERIFY(f.auth->isAuthenticated());
    }

    // A refused deletion: one info and one error line, the error in the
    // dialog, which stays; still signed in, the item kept.
    void failedDeletion()
    {
        f.signIn();
        auto view = tab();
        DeleteAccountDialog *dialog = openDeleteDialog(*view);
        QVERIFY(dialog);
        f.backend.enqueueReply(QStringLiteral("DELETE"), deletePath(),
                               StandInBackend::Reply::json(500, {{"detail", "database on fire"}}));
        // Taken with the dialog already open, so only lines from the deletion itself are looked
        // at.
        const int mark = TestSupport::sharedLogCount();
        // Return confirms here, while deletion() clicks the button, so both ways in are covered.
        QTest::keyClick(dialog, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->errorLabel()->isHidden(), 10000);
        QVERIFY(dialog->errorLabel()->text().startsWith(QStringLiteral("The account could not be deleted:")));
        QCOMPARE(view->sheets()->current(), dialog);
        const QList<LogEntry> entries = TestSupport::sharedLogEntries().mid(mark);
        QList<LogEntry> tabLines;
        // The tab's own lines (the client writes a debug line of its own).
        for (const LogEntry &entry : entries)
            if (entry.message.contains(QStringLiteral("ccount deletion")) && entry.severity != LogSeverity::debug)
                tabLines << entry;
        // QCOMPARE leaves the case when it fails, so at(0) and at(1) below are reached only with
        // two lines present.
        QCOMPARE(tabLines.size(), 2);
        QCOMPARE(tabLines.at(0).message, QStringLiteral("Starting account deletion..."));
        QCOMPARE(tabLines.at(0).severity, LogSeverity::info);
        QCOMPARE(tabLines.at(1).severity, LogSeverity::error);
        QVERIFY(tabLines.at(1).message.contains(QStringLiteral("Account deletion failed")));
        QVERIFY(f.auth->isAuthenticated());
        QCOMPARE(f.storedItemCount(), 1);
        QVERIFY(windows.closed.isEmpty());
        QTest::qWait(50); // the layout settles before the picture
        TestSupport::saveScreenshot(dialog, QStringLiteral("account-delete-dialog-error"));
        dialog->cancelButton()->click();
    }

    // A deletion that succeeds: four info lines in order, the dialog and the
    // settings window close, "showLogin" once (the main window answers it
    // with its login sheet).
    void deletion()
    {
        f.signIn();
        int showLogin = 0;
        settings.center.addObserver(QString::fromLatin1(NotificationName::showLogin), this,
                                    [&](const Notification &) { ++showLogin; });
        auto view = tab();
        DeleteAccountDialog *dialog = openDeleteDialog(*view);
        QVERIFY(dialog);
        // A QPointer turns null when its object is destroyed, so the wait below proves that the
        // dialog is gone and not merely hidden. The plain pointer must not be used after the
        // confirming click.
        QPointer<DeleteAccountDialog> guard(dialog);
        const int mark = TestSupport::sharedLogCount();
        dialog->confirmButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(showLogin, 1, 10000);
        QTRY_VERIFY(!guard);
        QCOMPARE(windows.closed, QStringList{QStringLiteral("settings")});
        QVERIFY(!f.auth->isAuthenticated());
        QCOMPARE(f.storedItemCount(), 0);
        QCOMPARE(f.backend.requests(QStringLiteral("DELETE"), deletePath()).size(), 1);
        // Info lines are gathered whatever their text, so an unexpected one from anywhere fails
        // the comparison, as does a wrong order.
        QStringList info;
        for (const LogEntry &entry : TestSupport::sharedLogEntries().mid(mark))
            if (entry.severity == LogSeverity::info)
                info << entry.message;
        // The extra parentheses keep the commas inside the braces from being read as further macro
        // arguments.
        QCOMPARE(info,
                 (QStringList{"Starting account deletion...", "Server account deleted successfully",
                              "Local logout completed", "Account deletion flow completed"}));
    }

    // Registered with the settings window: its account pane, and its login
    // sheet when the pane's button asks.
    void settingsWindowWiring()
    {
        // The registration has to come before the window is built, so that its account tab finds a
        // pane to show.
        installAccountViews();
        SettingsView window(
            SettingsTab::account,
            SettingsWindowContext{
                settings.settings(), settings.manager.get(), settings.localization.get(), &settings.center, {}});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *pane = qobject_cast<AccountView *>(window.detailPane());
        QVERIFY(pane);
        QTRY_VERIFY(pane->loginButton()->isVisible());
        pane->loginButton()->click();
        // The flag is set within the click itself, whereas the sheet may come up later and is
        // therefore waited for.
        QVERIFY(window.showingLogin());
        QTRY_VERIFY(qobject_cast<QuillmoorLoginDialog *>(window.sheets()->current()));
        QTest::keyClick(window.sheets()->current(), Qt::Key_Escape);
        QTRY_VERIFY(!window.showingLogin());
        // Registration is made through static calls and outlives the window, so empty entries
        // replace the account pane and the login sheet at the end.
        SettingsPanes::registerPane(SettingsTab::account, {});
        SettingsPanes::registerLoginSheet({});
    }
};

// The class with Q_OBJECT is defined in this source file, so its generated moc code has to be
// included after it; without that the test does not link.
QTEST_MAIN(TestAccountView)
#include "test_accountview.moc"
