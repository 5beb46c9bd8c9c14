// The restart prompt, the About window and the update sheets of the main
// window (offscreen), over an update manager whose state comes from real
// checks and the updater's events.

#include "ScreenshotSupport.h"
#include "TestAppServices.h"
#include "TestSupport.h"

#include "controls/Links.h"
#include "shell/MainWindowState.h"
#include "shell/UpdateManager.h"
#include "ui/foundationviews/QtUserPrompts.h"
#include "ui/shell/AboutView.h"
#include "ui/shell/SheetPresenter.h"
#include "ui/shell/UpgradePromptDialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using Case = ManualUpdateCheckStateEnum::Case;
using Section = AboutModel::Section;

// Declares the section enum to Qt's meta-type system so that aboutSections can carry it as a typed
// test-data column. The macro has to stand at global scope, outside the anonymous namespace below.
Q_DECLARE_METATYPE(AboutModel::Section)

namespace {

// Both version strings get the same value, and every other field keeps its default. The tests hand
// such items straight to the manager's event methods, so no feed has to describe them.
UpdateItem item(const QString &version)
{
    UpdateItem i;
    i.displayVersionString = version;
    i.versionString = version;
    return i;
}

// A feed server that accepts connections and never answers: a check stays
// "checking" for as long as the test needs.
class SilentFeed
{
public:
    // The loop empties the whole queue on each signal, because several connections can be pending
    // at once. The sockets are kept so that hangUp can drop them; nothing is ever read from them
    // or written to them.
    SilentFeed()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                m_sockets.append(socket);
        });
        // No port is given, so the system picks a free one and test runs side by side do not
        // collide. url() depends on this call having been made, since it asks the server for that
        // port.
        m_server.listen(QHostAddress::LocalHost);
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/feed.xml").arg(m_server.serverPort())); }
    // Drops every connection: a waiting check ends.
    void hangUp()
    {
        // The server stops listening first, so no new connection can arrive while the old ones are
        // dropped. After this, url() no longer names a usable port.
        m_server.close();
        // The exchange leaves the member list empty before the first delete, so it never holds a
        // dangling pointer and a second call finds nothing to do. Deleting a socket closes its
        // connection, which is what the waiting client notices.
        for (QTcpSocket *socket : std::exchange(m_sockets, {}))
            delete socket;
    }

private:
    QTcpServer m_server;
    // Plain pointers that own nothing: a socket from nextPendingConnection is a child of the
    // server, so any still open when the server is destroyed goes with it.
    QList<QTcpSocket *> m_sockets;
};

// An update manager with scratch user defaults and an updater whose checks
// wait on the silent feed.
struct Updates
{
    // The order of these members matters. The manager is declared last and so destroyed first,
    // while the scratch directory, the feed and the counter that its callbacks use still exist.
    QTemporaryDir dir;
    SilentFeed feed;
    int restarts = 0;
    std::unique_ptr<UpdateManager> manager;

    Updates()
    {
        UpdateManagerCollaborators c;
        // Read once the feed is already listening, then captured by value, so the factory does not
        // reach back into this object.
        const QUrl url = feed.url();
        c.makeUpdater = [url] {
            UpdaterConfiguration configuration;
            configuration.feedURL = url;
            configuration.publicKey = QByteArray(32, 'k');
            configuration.installedBuild = QStringLiteral("1.0.0");
            return std::make_unique<Updater>(configuration);
        };
        const QString path = dir.filePath(QStringLiteral("Quillmoor.conf"));
        // Settings are opened afresh on each read and write, against a file in the temporary
        // directory. The user's real settings stay untouched, and every Updates object starts with
        // no stored values.
        c.readDefault = [path](const QString &key) { return QSettings(path, QSettings::IniFormat).value(key); };
        c.writeDefault = [path](const QString &key, const QVariant &value) {
            QSettings settings(path, QSettings::IniFormat);
            settings.setValue(key, value);
        };
        // Counts the request instead of starting a process, so a test can check that a restart was
        // asked for. The callback captures this, so the object must stay where it was built.
        c.relaunch = [this](const RelaunchRequest &) {
            ++restarts;
            return false;
        };
        manager = std::make_unique<UpdateManager>(std::move(c));
    }

    // A check still waiting on the feed ends before its updater goes.
    ~Updates()
    {
        // Hanging up has to come before the wait. The feed never answers, so a check still in
        // progress would otherwise have nothing to end it and the wait would run towards its limit
        // of ten seconds.
        feed.hangUp();
        // The wait runs the event loop, which lets the updater see the dropped connection. A
        // timeout only prints a warning and teardown goes on.
        if (!QTest::qWaitFor([this] { return !manager->updater()->isChecking(); }, 10'000))
            qWarning("an update check still waits on the feed");
    }

    // Dereferences without a check, so it needs a manager that has already made its updater.
    Updater &updater() { return *manager->updater(); }

    // Brings the manual check into `state` the way the updater's events do.
    void bringTo(const QString &state)
    {
        if (state == QLatin1String("idle"))
            return;
        // Every state but idle begins with a real manual check, which then hangs on the silent
        // feed; the later states are laid over it by calling the event methods directly. A failure
        // here leaves only this helper, so the calling test runs on, though it is already marked
        // as failed. A name that matches no branch stays in the checking state.
        QVERIFY(manager->checkForUpdatesManually());
        if (state == QLatin1String("checking"))
            return;
        if (state == QLatin1String("upToDate")) {
            manager->didNotFindUpdate(updater(), UpdateError::noUpdate());
        } else if (state == QLatin1String("downloading")) {
            manager->didFindValidUpdate(updater(), item(QStringLiteral("2.0")));
        } else if (state == QLatin1String("readyToInstall")) {
            // The events follow the order of a real update: found, downloaded, extracted, then
            // ready to install on quit. The install handler is empty, so nothing is installed.
            manager->didFindValidUpdate(updater(), item(QStringLiteral("2.0")));
            manager->didDownloadUpdate(updater(), item(QStringLiteral("2.0")));
            manager->didExtractUpdate(updater(), item(QStringLiteral("2.0")));
            manager->willInstallUpdateOnQuit(updater(), item(QStringLiteral("2.0")), [] {});
            // Lowers the restart prompt's flag, so that what remains is the ready state which the
            // About window shows as its restart button.
            manager->setShowUpgradeDialog(false);
        } else if (state == QLatin1String("error")) {
            // The marker in the message is what aboutSections later searches for, to prove that
            // the raw failure text does not reach the window.
            manager->didAbortUpdate(
                updater(),
                UpdateError(UpdateError::signatureInvalid, QStringLiteral("SECRET-FAILURE-TEXT signature mismatch")));
        } else if (state == QLatin1String("packageManaged")) {
            manager->didFindPackageManagedUpdate(updater(), item(QStringLiteral("2.0")));
        }
    }
};

// Every text the window shows, its title included.
QStringList textsOf(QWidget *window)
{
    // The search goes through all descendants and ignores visibility, so text in hidden labels and
    // buttons, in tooltips and in accessible names is collected too. That makes it stricter than
    // looking at the screen.
    QStringList texts{window->windowTitle()};
    for (QLabel *label : window->findChildren<QLabel *>())
        texts << label->text() << label->toolTip() << label->accessibleName();
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>())
        texts << button->text() << button->toolTip() << button->accessibleName();
    return texts;
}

// Maps the child's top-left corner into the window's coordinates and asks whether its whole
// rectangle fits. Edges may touch: in a window 600 wide, a child at x 500 may be 100 wide but not
// 101. The child must be a descendant of the window, as mapTo requires.
bool isInside(QWidget *child, QWidget *window)
{
    const QRect area(child->mapTo(window, QPoint(0, 0)), child->size());
    return window->rect().contains(area);
}

} // namespace

// Drives the three kinds of update view against a manager put into known states. A slot whose name
// ends in _data supplies the rows for the slot of the same name, which runs once per row. Tests
// that need a manager build their own Updates, so no check or setting carries over; the texts
// object is shared. Views are expected to follow the manager through its events, and user actions
// are checked by the state they leave in it.
class TestUpdateViews : public QObject
{
    Q_OBJECT

    LocalizationManager m_texts;

private slots:
    // --- the restart prompt

    // clang-format off
    void restartPrompt_data()
    {
        QTest::addColumn<bool>("forced");
        QTest::newRow("unforced") << false;
        QTest::newRow("forced") << true;
    }
    // clang-format on
    void restartPrompt()
    {
        QFETCH(bool, forced);
        QWidget parent;
        parent.resize(600, 400);
        parent.show();
        int now = 0, later = 0;
        // The two callbacks only count, which separates what the prompt reports from what it does
        // to itself.
        auto *prompt = new UpgradePromptDialog(
            forced, [&now] { ++now; }, [&later] { ++later; }, &parent);
        // open() returns at once, unlike exec(), so the test can go on to send keys and inspect
        // the dialog.
        prompt->open();
        QVERIFY(QTest::qWaitForWindowExposed(prompt));
        TestSupport::saveScreenshot(prompt, QStringLiteral("upgrade-prompt-") + (forced ? "forced" : "unforced"));
        QCOMPARE(prompt->width(), UpgradePromptDialog::kWidth);
        QCOMPARE(prompt->messageLabel()->text(),
                 forced ? QStringLiteral("A new version of Quillmoor has been installed. Please restart to continue.")
                        : QStringLiteral("A new version of Quillmoor has been installed."));
        // A forced prompt has no later button at all: the accessor returns null, and only one push
        // button exists in the dialog.
        QCOMPARE(prompt->restartLaterButton() != nullptr, !forced);
        QCOMPARE(prompt->findChildren<QPushButton *>().size(), forced ? 1 : 2);
        QVERIFY(isInside(prompt->restartNowButton(), prompt));

        // Escape stands for "later" when that choice exists and does nothing when forced. At the
        // end of the key presses the counts are now 1 and later 1 unforced, or now 1 and later 0
        // forced.
        QTest::keyClick(prompt, Qt::Key_Escape);
        QCOMPARE(later, forced ? 0 : 1);
        QVERIFY(prompt->isVisible()); // the presenter closes it, not the key
        QTest::keyClick(prompt, Qt::Key_Return);
        QCOMPARE(now, 1);
        QCOMPARE(later, forced ? 0 : 1);

        // The window's own close: refused while forced; otherwise it only closes.
        prompt->close();
        // Closing hides the unforced prompt and leaves the forced one up. reject() is tried as
        // well because it is a separate way out of a QDialog. The unchanged counts below show that
        // neither route is taken for a choice of button.
        QCOMPARE(prompt->isVisible(), forced);
        prompt->reject();
        QCOMPARE(prompt->isVisible(), forced);
        QCOMPARE(now, 1);
        QCOMPARE(later, forced ? 0 : 1);
        // Closing has only hidden the dialog, so it is deleted here, ahead of its parent.
        delete prompt;
    }

    void aLongMessageWrapsWithinTheWidth()
    {
        UpgradePromptDialog prompt(
            true, [] {}, [] {});
        // The text is set before the dialog is shown, so the first layout already has to cope with
        // six sentences.
        prompt.messageLabel()->setText(
            QString(QStringLiteral("A new version of Quillmoor has been installed. ")).repeated(6));
        prompt.show();
        QVERIFY(QTest::qWaitForWindowExposed(&prompt));
        QCOMPARE(prompt.width(), UpgradePromptDialog::kWidth);
        QVERIFY(isInside(prompt.messageLabel(), &prompt));
        // Proves that the text wrapped: with a line height of 16 the label must be taller than 64,
        // so it takes more than four lines. Together with the fixed width above, this means the
        // dialog grows downwards and not sideways.
        QVERIFY(prompt.messageLabel()->height() > 4 * prompt.messageLabel()->fontMetrics().height());
        QVERIFY(isInside(prompt.restartNowButton(), &prompt));
        TestSupport::saveScreenshot(&prompt, QStringLiteral("upgrade-prompt-long-message"));
    }

    // --- the main window's sheets

    // The prompt opens while showUpgradeDialog holds; it waits behind another
    // sheet and is never dropped; its buttons reach the manager.
    void thePromptOverTheMainWindow()
    {
        // The manager's owner is declared first and the presenter last, so the presenter is
        // destroyed before the window, state and services it was given.
        Updates updates;
        UpdateManager &manager = *updates.manager;
        QMainWindow window;
        window.resize(700, 500);
        window.show();
        MainWindowState state;
        QtUserPrompts dialogs; // the notice's own look
        TestAppServices app({.updates = &manager, .prompts = &dialogs});
        SheetPresenter presenter(&window, &state, app.services());
        QStringList shown;
        // Connected before any event is sent, because the first sheet is expected synchronously:
        // the comparison after the event does not wait. The list records the sheets in the order
        // they appear.
        connect(&presenter, &SheetPresenter::presented, this,
                [&shown](const QString &s, QDialog *) { shown.append(s); });

        // The notice of a package-managed release is on screen first.
        manager.didFindPackageManagedUpdate(updates.updater(), item(QStringLiteral("2.0")));
        QCOMPARE(shown, QStringList{MainSheet::packageManagedNotice});
        // The cast holds because the real prompts object was passed in above, and it builds the
        // notice as a message box.
        auto *notice = qobject_cast<QMessageBox *>(presenter.currentModal());
        QVERIFY(notice);
        QVERIFY(QTest::qWaitForWindowExposed(notice));
        QCOMPARE(notice->text(), QStringLiteral("A new version of Quillmoor is available"));
        QVERIFY(notice->informativeText().startsWith(QStringLiteral("Quillmoor 2.0 is available.")));
        TestSupport::saveScreenshot(notice, QStringLiteral("update-package-managed-notice"));

        // The argument says whether the prompt is forced. The notice is still open, so the prompt
        // has to queue and not replace it.
        manager.simulateUpgradeDialog(false);
        QCOMPARE(presenter.sheets().waiting(), QStringList{MainSheet::upgradePrompt});
        notice->buttons().first()->click();
        // The next sheet follows only once the event loop has run, hence the retrying comparison.
        QTRY_COMPARE(shown, (QStringList{MainSheet::packageManagedNotice, MainSheet::upgradePrompt}));
        QVERIFY(!manager.isPackageManagedNoticeDue());
        auto *prompt = qobject_cast<UpgradePromptDialog *>(presenter.currentModal());
        QVERIFY(prompt);
        QVERIFY(!prompt->isForced());

        // "Restart Later": snoozed, and the sheet goes.
        prompt->restartLaterButton()->click();
        // The flag drops and the snooze time is set within the click itself, while the sheet goes
        // away later through the event loop.
        QVERIFY(!manager.showUpgradeDialog());
        QVERIFY(manager.nextPromptTime().has_value());
        QTRY_VERIFY(!presenter.currentModal());

        // Forced: neither the window's close nor Escape puts it away.
        manager.simulateUpgradeDialog(true);
        QTRY_COMPARE(shown.size(), 3);
        prompt = qobject_cast<UpgradePromptDialog *>(presenter.currentModal());
        QVERIFY(prompt && prompt->isForced());
        QVERIFY(QTest::qWaitForWindowExposed(prompt));
        prompt->close();
        QTest::keyClick(prompt, Qt::Key_Escape);
        // A close could be deferred, so checking at once might pass too early. The pause gives it
        // time to happen before the prompt is found still in place.
        QTest::qWait(50); // neither puts it away
        QCOMPARE(presenter.currentModal(), prompt);
        QVERIFY(manager.showUpgradeDialog());
        // "Restart Now" closes it and restarts (the relaunch is captured).
        QTest::keyClick(prompt, Qt::Key_Return);
        QVERIFY(!manager.showUpgradeDialog());
        QTRY_VERIFY(!presenter.currentModal());
        // The restart is retried for because it may come after the sheet has closed. The count of
        // 1 is also the baseline for the unforced close below.
        QTRY_COMPARE(updates.restarts, 1);

        // Unforced, the window's close clears the flag and chooses nothing.
        manager.simulateUpgradeDialog(false);
        QTRY_COMPARE(shown.size(), 4);
        prompt = qobject_cast<UpgradePromptDialog *>(presenter.currentModal());
        QVERIFY(prompt);
        // Taken just before the close, because the earlier "Restart Later" already set a time.
        // Comparing with it shows that closing writes no new snooze, which an emptiness check
        // could not show.
        const std::optional<QDateTime> snooze = manager.nextPromptTime();
        prompt->close();
        QTRY_VERIFY(!presenter.currentModal());
        QVERIFY(!manager.showUpgradeDialog());
        QCOMPARE(manager.nextPromptTime(), snooze);
        QTest::qWait(50); // no restart follows
        QCOMPARE(updates.restarts, 1);
        // Shown once per version.
        manager.didFindPackageManagedUpdate(updates.updater(), item(QStringLiteral("2.0")));
        QTest::qWait(50); // not shown again
        QCOMPARE(shown.count(MainSheet::packageManagedNotice), 1);
    }

    // --- the About window

    // clang-format off
    void aboutSections_data()
    {
        // Each row pairs a state name understood by bringTo with the section the view must choose
        // and one text that must be visible there.
        QTest::addColumn<QString>("state");
        QTest::addColumn<Section>("section");
        QTest::addColumn<QString>("shows");
        QTest::newRow("idle") << QStringLiteral("idle") << Section::checkLink << QStringLiteral("Check for Updates");
        QTest::newRow("checking") << QStringLiteral("checking") << Section::checking
                                  << QStringLiteral("Checking for updates…");
        QTest::newRow("upToDate") << QStringLiteral("upToDate") << Section::upToDate
                                  << QStringLiteral("Quillmoor is up to date");
        QTest::newRow("downloading") << QStringLiteral("downloading") << Section::downloading
                                     << QStringLiteral("Downloading update…");
        QTest::newRow("readyToInstall") << QStringLiteral("readyToInstall") << Section::restartButton
                                        << QStringLiteral("Restart to Update");
        QTest::newRow("error") << QStringLiteral("error") << Section::failed << QStringLiteral("Could not check for updates");
        QTest::newRow("packageManaged") << QStringLiteral("packageManaged") << Section::packageManaged
                                        << QStringLiteral("Version 2.0 is available. Install it with your package manager.");
    }
    // clang-format on
    void aboutSections()
    {
        QFETCH(QString, state);
        QFETCH(Section, section);
        QFETCH(QString, shows);
        Updates updates;
        // The view is built while the manager is still idle and the state changes afterwards, so
        // the test also covers the view following those changes.
        AboutView about(*updates.manager, m_texts, QStringLiteral("0.1.0"), QStringLiteral("7"));
        updates.bringTo(state);
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        QCOMPARE(about.objectName(), QStringLiteral("about"));
        QCOMPARE(about.width(), AboutView::kWidth);
        QCOMPARE(about.currentSection(), section);
        QCOMPARE(about.versionText(), QStringLiteral("Version 0.1.0 (Build 7)"));
        // Visibility is asked relative to the window, which leaves out widgets that belong to
        // sections not on show. textsOf, used further down, deliberately includes those.
        const QStringList visible = [&about] {
            QStringList texts;
            for (QLabel *label : about.findChildren<QLabel *>())
                if (label->isVisibleTo(&about))
                    texts << label->text();
            for (QAbstractButton *button : about.findChildren<QAbstractButton *>())
                if (button->isVisibleTo(&about))
                    texts << button->text();
            return texts;
        }();
        // The list lookup matches a whole entry, not part of one, so the label or button must
        // carry exactly the expected text. On failure all visible texts are printed.
        QVERIFY2(visible.contains(shows), qPrintable(visible.join(QLatin1String(" | "))));
        if (section == Section::failed)
            QVERIFY(visible.contains(QStringLiteral("Try Again")));
        // The failure's own text is nowhere in the window.
        for (const QString &text : textsOf(&about))
            QVERIFY2(!text.contains(QLatin1String("SECRET-FAILURE-TEXT")), qPrintable(text));
        // Checks every visible descendant in each state, so a section whose text is too long for
        // the fixed width shows up as a widget sticking out.
        for (QWidget *child : about.findChildren<QWidget *>())
            if (child->isVisibleTo(&about))
                QVERIFY2(isInside(child, &about), qPrintable(child->objectName()));
        TestSupport::saveScreenshot(&about, QStringLiteral("about-") + state);
    }

    // The section's action reaches the manager.
    void aboutActions()
    {
        Updates updates;
        UpdateManager &manager = *updates.manager;
        AboutView about(manager, m_texts);
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        // The section widget is fetched again after each change of state, since a different
        // section is then on show. In the idle state its first button is the one that starts a
        // check.
        auto *check = about.sectionWidget()->findChild<QAbstractButton *>();
        QVERIFY(check);
        check->click();
        QCOMPARE(manager.manualCheckState(), ManualUpdateCheckStateEnum(Case::checking));
        QCOMPARE(about.currentSection(), Section::checking);
        // The event is delivered by hand; the feed itself is still silent, so the failure does not
        // depend on any network timing.
        manager.didAbortUpdate(updates.updater(), UpdateError(UpdateError::feedUnavailable, QStringLiteral("gone")));
        QCOMPARE(about.currentSection(), Section::failed);
        // "Try Again" checks again.
        QAbstractButton *tryAgain = nullptr;
        // The button is picked by its text, so the order of buttons within the failed section does
        // not matter.
        for (QAbstractButton *button : about.sectionWidget()->findChildren<QAbstractButton *>())
            if (button->text() == QLatin1String("Try Again"))
                tryAgain = button;
        QVERIFY(tryAgain);
        tryAgain->click();
        QCOMPARE(about.currentSection(), Section::checking);

        // The restart button restarts (the relaunch is captured).
        manager.simulateUpgradeDialog(false);
        manager.willInstallUpdateOnQuit(updates.updater(), item(QStringLiteral("2.0")), [] {});
        QCOMPARE(about.currentSection(), Section::restartButton);
        auto *restart = about.sectionWidget()->findChild<QPushButton *>();
        QVERIFY(restart);
        restart->click();
        QVERIFY(!manager.showUpgradeDialog());

        // The maker's link leaves through the application's link opener.
        QList<QUrl> opened;
        // The opener is global and this one refers to a local list. It is therefore reset right
        // after the signal, before the list goes out of scope, or later links would write to a
        // dead object.
        setExternalLinkOpener([&opened](const QUrl &url) { opened.append(url); });
        // Emits the label's signal directly, so the test does not depend on where the link text is
        // drawn.
        emit about.makerLink()->linkActivated(AboutView::makerURL());
        setExternalLinkOpener({});
        QCOMPARE(opened, QList<QUrl>{QUrl(AboutView::makerURL())});
        QVERIFY(about.makerLink()->text().contains(QStringLiteral(">Quillmoor</a>")));
    }

    void aboutVersionFallback()
    {
        Updates updates;
        AboutView about(*updates.manager, m_texts, QStringLiteral(""), QStringLiteral(""));
        QCOMPARE(about.versionText(), QStringLiteral("Version 1.0 (Build 1)"));
        // The two parts fall back separately: the given version 2.1 is kept, while the missing
        // build becomes 1.
        QCOMPARE(AboutModel::versionLine(QStringLiteral("2.1"), QString()), QStringLiteral("Version 2.1 (Build 1)"));
    }

    // clang-format off
    void aboutClosing_data()
    {
        // The keeps column tells whether the state survives the window; it holds for downloading
        // alone.
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("keeps");
        QTest::newRow("checking") << QStringLiteral("checking") << false;
        QTest::newRow("upToDate") << QStringLiteral("upToDate") << false;
        QTest::newRow("downloading") << QStringLiteral("downloading") << true;
        QTest::newRow("readyToInstall") << QStringLiteral("readyToInstall") << false;
        QTest::newRow("error") << QStringLiteral("error") << false;
    }
    // clang-format on
    // Closing returns the check to idle, except while downloading; Return
    // is the OK button.
    void aboutClosing()
    {
        QFETCH(QString, state);
        QFETCH(bool, keeps);
        Updates updates;
        auto *about = new AboutView(*updates.manager, m_texts);
        // The window deletes itself on close, so it has to live on the heap. The guarded pointer
        // below turns null at that moment and is how the test learns of it; the plain pointer must
        // not be used afterwards.
        about->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<AboutView> open(about);
        updates.bringTo(state);
        // Captured after bringTo, so the downloading row can be compared with the exact state it
        // had before the window closed.
        const ManualUpdateCheckStateEnum before = updates.manager->manualCheckState();
        about->show();
        QVERIFY(QTest::qWaitForWindowExposed(about));
        about->activateWindow();
        // The window must be active before the key is sent, and activation arrives through the
        // event loop.
        QTRY_COMPARE(QApplication::activeWindow(), about);
        QTest::keyClick(about, Qt::Key_Return);
        QTRY_VERIFY(!open);
        // For downloading the state must equal the earlier one and the check still count as in
        // progress. The other rows must be back at idle with no check running.
        QCOMPARE(updates.manager->manualCheckState(), keeps ? before : ManualUpdateCheckStateEnum(Case::idle));
        QCOMPARE(updates.manager->isManualCheckInProgress(), keeps);
        // Closing must also leave no delayed reset pending, which matters most for the upToDate
        // row.
        QVERIFY(!updates.manager->isUpToDateResetScheduled());
    }
};

// Supplies main() with an application object and runs the slots. The generated moc source is
// included after it because a class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_MAIN(TestUpdateViews)
#include "test_updateviews.moc"
