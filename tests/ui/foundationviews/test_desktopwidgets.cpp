/*
 * Tests the widget-backed window list, the tray item and the Qt prompts against real top-level
 * widgets and dialogs. The task-based prompt tests start a request, poll the application's
 * top-level widgets until the dialog is up, act on it as a user would and then await the answer;
 * awaiting first would wait for a dialog that nobody closes. The prompts that hand over a sheet
 * are driven differently: the test opens the sheet itself and collects the answer from a callback.
 * Files the slots need, such as the icon, the settings store and the chosen folder, go into one
 * shared temporary directory, while windows and managers are local to their slot.
 */
#include "GuiThreadFileCheck.h"
#include "ScreenshotSupport.h"
#include "TestSupport.h"

#include "foundation/Bookmark.h"
#include "foundation/IdleDetector.h"
#include "foundation/LocalizationManager.h"
#include "foundation/NotificationCenter.h"
#include "foundation/ProcessingStateManager.h"
#include "foundation/Settings.h"
#include "foundation/SettingsManager.h"
#include "foundation/SettingsStore.h"
#include "foundation/StatusBarManager.h"
#include "ui/controls/ConfirmationSheet.h"
#include "ui/foundationviews/DesktopWidgets.h"
#include "ui/foundationviews/QtUserPrompts.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <algorithm>
#include <qcoro/qcorotask.h>

namespace {

// Looks a file dialog up by type, so it also finds one raised deep inside another class, such as
// the settings manager. The visibility test skips a dialog that is closed but still waits for its
// deletion. Null means none is up yet, which callers use to poll with QTRY_VERIFY.
QFileDialog *openFileDialog()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<QFileDialog *>(w); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

// A sheet with a parent is still a window of its own, so it is listed among the top-level widgets
// like an unparented one.
ConfirmationSheet *openSheet()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *sheet = qobject_cast<ConfirmationSheet *>(w); sheet && sheet->isVisible())
            return sheet;
    return nullptr;
}

QMessageBox *openMessageBox()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
            return box;
    return nullptr;
}

// The characters a label shows, whether it was given plain or rich text.
QString shownText(const QLabel *label)
{
    // AutoText is the default format of a QLabel, so the format alone does not tell how the text
    // is drawn; Qt::mightBeRichText makes the guess for that case.
    const bool rich = label->textFormat() == Qt::RichText
        || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    if (!rich)
        return label->text();
    QTextDocument document;
    // The document resolves tags and entities: "&lt;c&gt;" comes back as "<c>", while a real tag
    // disappears from the result.
    document.setHtml(label->text());
    return document.toPlainText();
}

// True when one of the box's labels shows `text` exactly as written.
bool showsAsWritten(const QMessageBox *box, const QString &text)
{
    const QList<QLabel *> labels = box->findChildren<QLabel *>();
    // The box spreads its texts over several labels, so one exact match is enough. The comparison
    // covers the whole string: a tag taken as markup makes it fail.
    return std::any_of(labels.begin(), labels.end(), [&](const QLabel *label) { return shownText(label) == text; });
}

} // namespace

// One instance runs all the slots, so files written below m_dir stay there for later slots; a new
// slot needs file names of its own.
class TestDesktopWidgets : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    // When initTestCase fails, Qt Test runs none of the test functions, so the slots use m_dir
    // without checking it again.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Window ids are the object names of the top-level widgets. One pair of windows goes through
    // listing, activation and the idle rule, so each step relies on the state the one before it
    // left.
    void windowsAreTheTopLevelWidgets()
    {
        QWidget main;
        main.setObjectName(QStringLiteral("main"));
        QWidget settings;
        settings.setObjectName(QStringLiteral("settings"));
        main.showMinimized();
        settings.show();
        // The minimized state can arrive through the event loop, and the list below is taken once,
        // so the test waits here first.
        QTRY_VERIFY(main.isMinimized());

        WidgetAppWindows windows;
        QList<AppWindowInfo> list = windows.windows();
        const auto find = [&](const QString &id) {
            for (const AppWindowInfo &w : list)
                if (w.identifier == id)
                    return w;
            return AppWindowInfo{QStringLiteral("<missing>")};
        };
        QVERIFY(find(QStringLiteral("main")).isMinimized);
        QVERIFY(find(QStringLiteral("settings")).isVisible);
        QVERIFY(!find(QStringLiteral("settings")).isMinimized);

        // The status item's click: the minimized main window comes back.
        NotificationCenter center;
        // No status bar is passed: openQuillmoor is called directly and has just the window list
        // to work with.
        StatusBarManager manager(nullptr, &windows);
        manager.openQuillmoor();
        QTRY_VERIFY(!main.isMinimized());
        QVERIFY(main.isVisible());
        // No widget carries this id and no factory is registered for it, so there is nothing to
        // bring forward.
        QVERIFY(!windows.activateWindow(QStringLiteral("about")));

        // The idle rule sees the open settings window.
        ProcessingStateManager state(&center);
        // The queue provider yields null, which leaves the windows and the processing state to
        // decide whether the application is idle.
        IdleDetector detector(
            &state, [] { return static_cast<const VideoQueueStatus *>(nullptr); }, &windows, &center);
        QVERIFY(!detector.isAppIdle());
        settings.hide();
        // Posted after the hide and on the center the detector was given, so that whatever is
        // worked out on this notification sees the settings window closed. The main window is
        // still open, which does not stop the application from being idle.
        center.post(QStringLiteral("processingStateChanged"));
        QVERIFY(detector.isAppIdle());
    }

    // Closing by id closes every window of that id as the user would (one
    // that deletes itself on close goes), and nothing when none is open.
    void closeWindowById()
    {
        WidgetAppWindows windows;
        QVERIFY(!windows.closeWindow(QStringLiteral("settings")));
        auto *settings = new QWidget;
        settings->setObjectName(QStringLiteral("settings"));
        settings->setAttribute(Qt::WA_DeleteOnClose);
        // WA_DeleteOnClose deletes through the event loop, so the widget outlives the closeWindow
        // call. The guarded pointer turns null when it is really gone.
        QPointer<QWidget> guard(settings);
        QWidget main;
        main.setObjectName(QStringLiteral("main"));
        settings->show();
        main.show();
        QVERIFY(windows.closeWindow(QStringLiteral("settings")));
        // On its way out it is no longer open: not closed twice, and opening
        // the id makes a new window instead of fronting the closing one.
        QVERIFY(!windows.closeWindow(QStringLiteral("settings")));
        QWidget *reopened = nullptr;
        // The factory sets no object name, yet the new window is found by its id below: the id is
        // attached by the window list, not by the factory.
        windows.registerWindow(QStringLiteral("settings"), [&reopened] {
            reopened = new QWidget;
            reopened->setAttribute(Qt::WA_DeleteOnClose);
            return reopened;
        });
        QVERIFY(windows.openWindow(QStringLiteral("settings")));
        // The guard may still point at the closing window here, so a non-null result alone would
        // not prove that a new one was made.
        QVERIFY(reopened && reopened != guard);
        QCOMPARE(WidgetAppWindows::findWindow(QStringLiteral("settings")), reopened);
        // Waiting runs the event loop, which carries out the deferred deletion of the first
        // window.
        QTRY_VERIFY(!guard);
        QVERIFY(main.isVisible());
        QVERIFY(windows.closeWindow(QStringLiteral("settings")));
        QVERIFY(!windows.closeWindow(QStringLiteral("settings")));
    }

    void noTrayOffscreen()
    {
        // The precondition of this slot: the offscreen platform has no tray, so making an item has
        // to fail.
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
        TrayStatusBar bar;
        QVERIFY(!bar.makeStatusItem());
        // The log is shared by the whole process; counting from this mark leaves out what earlier
        // slots wrote.
        const int mark = TestSupport::sharedLogCount();
        StatusBarManager manager(&bar);
        manager.setupStatusItem();
        QVERIFY(!manager.statusItem());
        // A missing tray is reported once and leaves the manager without an item.
        QCOMPARE(TestSupport::sharedLogMessagesSince(mark).filter(QStringLiteral("no status item")).size(), 1);
    }

    void trayItemImageAndClick()
    {
        TrayStatusItem item;
        // An unknown name returns false and leaves the icon null.
        QVERIFY(!item.setImage(QStringLiteral("NoSuchImage")));
        QVERIFY(item.trayIcon()->icon().isNull());

        const QString resources = m_dir.filePath(QStringLiteral("resources"));
        QVERIFY(QDir().mkpath(resources + QStringLiteral("/icons")));
        // The application's images are SVGs.
        TestSupport::writeFile(resources + QStringLiteral("/icons/AppIcon.svg"),
                               R"(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64">)"
                               R"(<rect width="64" height="64" fill="blue"/></svg>)");
        const QByteArray previous = qgetenv("QUILLMOOR_RESOURCES_DIR");
        qputenv("QUILLMOOR_RESOURCES_DIR", resources.toUtf8());
        // The result is kept and the environment put back before it is checked: a failing QVERIFY
        // leaves the slot at once, and later slots would then look for resources in this
        // directory.
        const bool shown = item.setImage(QStringLiteral("AppIcon"));
        qputenv("QUILLMOOR_RESOURCES_DIR", previous);
        QVERIFY(shown);
        QVERIFY(!item.trayIcon()->icon().isNull());
        // The picture is 64 by 64, but the icon offers 18 by 18 first, so it was drawn at tray
        // size. With no sizes at all, value(0) gives an invalid QSize and the comparison fails
        // cleanly.
        QCOMPARE(item.trayIcon()->icon().availableSizes().value(0), QSize(18, 18));

        int clicks = 0;
        item.setAction([&] { ++clicks; });
        // The signals are emitted by hand because there is no tray to click. A context-menu
        // request leaves the count at 0, a plain click raises it to 1.
        emit item.trayIcon()->activated(QSystemTrayIcon::Context);
        QCOMPARE(clicks, 0);
        emit item.trayIcon()->activated(QSystemTrayIcon::Trigger);
        QCOMPARE(clicks, 1);
    }

    // The Qt prompts: the folder dialog answers and cancels (also through the
    // settings manager), the save dialog proposes its name, a confirmation is
    // answered by its buttons and Escape, an alert shows its message as written.
    void promptsAnswerAndCancel()
    {
        const QString chosen = m_dir.filePath(QStringLiteral("Sorted"));
        QVERIFY(QDir().mkpath(chosen));
        QtUserPrompts prompts;

        auto cancelled = prompts.chooseFolder(FolderRequest{});
        QFileDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = openFileDialog()) != nullptr);
        QCOMPARE(dialog->fileMode(), QFileDialog::Directory);
        QVERIFY(dialog->testOption(QFileDialog::ShowDirsOnly));
        // The default request lets the user create folders; the next one passes false as its third
        // field and gets a read-only dialog.
        QVERIFY(!dialog->testOption(QFileDialog::ReadOnly));
        dialog->reject();
        // Cancelling answers with an empty optional, not with an empty URL.
        QCOMPARE(TestSupport::await(std::move(cancelled)), std::nullopt);

        FolderRequest source{QStringLiteral("Select Folder"), QStringLiteral("A folder with videos"), false,
                             QStringLiteral("sourceFolderDialog")};
        auto answered = prompts.chooseFolder(source);
        QTRY_VERIFY((dialog = openFileDialog()) != nullptr);
        QCOMPARE(dialog->objectName(), source.objectName);
        QCOMPARE(dialog->windowTitle(), source.title);
        QCOMPARE(dialog->toolTip(), source.message);
        QVERIFY(dialog->testOption(QFileDialog::ReadOnly)); // no new folders
        dialog->selectUrl(QUrl::fromLocalFile(chosen));
        // QFileDialog makes accept() protected, while it is public in QDialog. The call is
        // virtual, so the cast still ends in the file dialog's own accept.
        static_cast<QDialog *>(dialog)->accept();
        QCOMPARE(TestSupport::await(std::move(answered)), std::optional<QUrl>(QUrl::fromLocalFile(chosen)));

        // Through the settings manager: the chosen folder becomes the sorted folder.
        const QString store = m_dir.filePath(QStringLiteral("settings.store"));
        std::shared_ptr<SettingsModelContainer> context = [&store] {
            // The exemption ends with the lambda, so the manager's work below runs without it.
            GuiThreadFileCheck::Allowed own; // the test's own store
            return SettingsModelContainer::open(store);
        }();
        NotificationCenter center;
        SettingsManager manager(nullptr, &center, &prompts);
        manager.setModelContext(context);
        manager.loadSettings();
        QVERIFY(manager.currentSettings());
        auto choosing = manager.chooseSortedFolder();
        QTRY_VERIFY((dialog = openFileDialog()) != nullptr);
        dialog->selectUrl(QUrl::fromLocalFile(chosen));
        static_cast<QDialog *>(dialog)->accept(); // the dialog's own accept, as its Choose button
        TestSupport::await(std::move(choosing));
        // The setting holds a bookmark rather than a path, so it is resolved before the
        // comparison.
        QCOMPARE(Bookmark::resolve(*manager.currentSettings()->sortedFolder()).url.toLocalFile(), chosen);

        // The save dialog: its name proposed, its type filtered, its suffix added.
        QWidget window;
        window.show();
        // Prompts built with a window make it the parent of their dialogs, which are then modal to
        // that window alone.
        QtUserPrompts anchored(&window);
        const SaveFileRequest save{QStringLiteral("Export Logs"),
                                   QStringLiteral("Quillmoor_Logs.zip"),
                                   QStringLiteral("zip"),
                                   QStringLiteral("ZIP archive"),
                                   m_dir.path(),
                                   QStringLiteral("logsSavePanel")};
        auto saving = anchored.chooseSaveFile(save);
        QTRY_VERIFY((dialog = openFileDialog()) != nullptr);
        QCOMPARE(dialog->parentWidget(), &window);
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
        // The filter joins the request's description and suffix: "ZIP archive" and "zip" give "ZIP
        // archive (*.zip)".
        QCOMPARE(dialog->nameFilters(), QStringList{QStringLiteral("ZIP archive (*.zip)")});
        QCOMPARE(dialog->defaultSuffix(), QStringLiteral("zip"));
        // Nothing is typed: the start directory and the proposed name alone make up the answer.
        // The file does not exist yet, so no question about overwriting comes up.
        static_cast<QDialog *>(dialog)->accept();
        QCOMPARE(TestSupport::await(std::move(saving)),
                 std::optional<QUrl>(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("Quillmoor_Logs.zip")))));

        // A confirmation: the sheet with its role-styled button; Return
        // confirms, Escape cancels; a sheet that goes away counts as cancel.
        const Confirmation question{PromptStyle::warning,
                                    QStringLiteral("Clear the queue?"),
                                    QStringLiteral("All <2> videos are removed."),
                                    QStringLiteral("Clear"),
                                    QStringLiteral("Cancel"),
                                    true,
                                    QStringLiteral("clearConfirmation")};
        // The 0 stands for no key: that round deletes the sheet instead. The expected answers are
        // true, false and false.
        for (const int key : {int(Qt::Key_Return), int(Qt::Key_Escape), 0}) {
            auto asking = anchored.confirm(question);
            ConfirmationSheet *sheet = nullptr;
            QTRY_VERIFY((sheet = openSheet()) != nullptr);
            QCOMPARE(sheet->objectName(), question.objectName);
            QCOMPARE(sheet->parentWidget(), &window);
            QCOMPARE(sheet->titleLabel()->text(), question.title);
            // The message contains "<2>", which has to reach the user as written and not be taken
            // for a tag.
            QCOMPARE(shownText(sheet->bodyLabel()), question.message);
            QCOMPARE(sheet->cancelButton()->text(), question.cancelButton);
            QCOMPARE(sheet->confirmButton()->text(), question.confirmButton);
            QVERIFY(sheet->confirmButton()->isDefault());
            if (key == Qt::Key_Return)
                TestSupport::saveScreenshot(sheet, QStringLiteral("prompts-confirmation"));
            if (key)
                QTest::keyClick(sheet, Qt::Key(key));
            else
                delete sheet;
            // The deleted sheet has to finish the task as well; otherwise this await would have
            // nothing to wait for.
            QCOMPARE(TestSupport::await(std::move(asking)), key == Qt::Key_Return);
        }

        // An alert ends when it is closed; its one button is "OK" unless named.
        bool closed = false;
        // The flag is set after the co_await, so it tells whether the alert has ended. The
        // pointers are parameters because those are copied into the coroutine's frame; captures
        // would stay in the lambda object and depend on its lifetime.
        auto showing = [](QtUserPrompts *p, bool *done) -> QCoro::Task<void> {
            QCoro::Task<void> alerting =
                p->alert(Alert{PromptStyle::informational, QStringLiteral("Logs Exported"),
                               QStringLiteral("Saved to ~/a&b <c>.zip"), QString(), QString()});
            co_await std::move(alerting);
            *done = true;
        };
        QCoro::Task<void> alerting = showing(&anchored, &closed);
        QMessageBox *box = nullptr;
        QTRY_VERIFY((box = openMessageBox()) != nullptr);
        QVERIFY(showsAsWritten(box, QStringLiteral("Saved to ~/a&b <c>.zip")));
        // The alert names neither its button nor a destructive one, which leaves a single button
        // with the default text.
        QCOMPARE(box->buttons().size(), 1);
        QCOMPARE(box->buttons().first()->text(), QStringLiteral("OK"));
        QVERIFY(!closed);
        // With a single button, QMessageBox takes Escape as that button.
        QTest::keyClick(box, Qt::Key_Escape);
        TestSupport::await(std::move(alerting));
        QVERIFY(closed);
    }

    void errorAlertShowsPlainTextAndClearsTheMessage()
    {
        LocalizationManager texts;
        QtUserPrompts prompts;
        // Valid HTML on purpose: taken as rich text it would show "clip.mov could not be read"
        // without its tags, and the check for the text as written would fail.
        std::optional<QString> message = QStringLiteral("<b>clip.mov</b> could not be read");
        const OptionalTextBinding binding{[&] { return message; }, [&](std::optional<QString> v) { message = v; }};
        // The alert is returned to the caller, so it need not be searched for among the top-level
        // widgets.
        auto *box = qobject_cast<QMessageBox *>(
            openErrorAlert(prompts, nullptr, texts, QStringLiteral("error.preparation_failed.title"), binding));
        QVERIFY(box);
        QPointer<QMessageBox> guard(box);
        QCOMPARE(box->text(), QStringLiteral("Preparation Failed"));
        QVERIFY(showsAsWritten(box, *message));
        QCOMPARE(box->buttons().size(), 1);
        QCOMPARE(box->buttons().first()->text(), QStringLiteral("OK"));
        TestSupport::saveScreenshot(box, QStringLiteral("error_alert"));

        QTest::mouseClick(box->buttons().first(), Qt::LeftButton);
        // The message is cleared within the click itself, before the event loop gets to delete the
        // box.
        QVERIFY(!message);
        QTRY_VERIFY(!guard);

        // Closed any other way, the message is cleared too; none set, no alert.
        message = QStringLiteral("again");
        QDialog *again =
            openErrorAlert(prompts, nullptr, texts, QStringLiteral("error.cannot_start_processing.title"), binding);
        QVERIFY(again);
        // Closes the alert without any button; the message has to be cleared here too, or the same
        // error would still be set.
        again->reject();
        QVERIFY(!message);
        // The message is empty by now, so null is returned and no dialog is made.
        QVERIFY(!openErrorAlert(prompts, nullptr, texts, QStringLiteral("error.cannot_start_processing.title"), binding));
    }

    // A question handed over as a sheet answers once, as it closes: by its
    // buttons, or as withdrawn when the window closes it (done() from code).
    // clang-format off
    void sheetAnswers_data()
    {
        // "closing" picks the branch that closes the sheet in sheetAnswers, and "answer" is the
        // word its callback is expected to log.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("closing");
        QTest::addColumn<QString>("answer");
        QTest::newRow("alert: its button") << "alert" << "button" << "button";
        // Escape counts as the ordinary button, even though this alert also has a destructive one.
        QTest::newRow("alert: Escape") << "alert" << "escape" << "button";
        QTest::newRow("alert: the destructive button") << "alert" << "destructive" << "destructive";
        QTest::newRow("alert: withdrawn") << "alert" << "withdraw" << "withdrawn";
        QTest::newRow("confirmation: confirmed") << "confirmation" << "button" << "true";
        QTest::newRow("confirmation: Escape") << "confirmation" << "escape" << "false";
        // A confirmation answers with a bool, so being withdrawn and being cancelled look the same
        // to the asker; an alert keeps the two apart.
        QTest::newRow("confirmation: withdrawn") << "confirmation" << "withdraw" << "false";
        QTest::newRow("folder: chosen") << "folder" << "button" << "chosen";
        QTest::newRow("folder: withdrawn") << "folder" << "withdraw" << "none";
    }
    // clang-format on
    void sheetAnswers()
    {
        QFETCH(QString, kind);
        QFETCH(QString, closing);
        QFETCH(QString, answer);
        QTemporaryDir folder;
        QWidget window;
        window.show();
        QtUserPrompts prompts;
        // A list rather than a single value, so that a callback that runs twice shows up as a
        // second entry.
        QStringList answers;
        QDialog *sheet = nullptr;
        if (kind == QLatin1String("alert")) {
            sheet = prompts.alertSheet(&window,
                                       Alert{PromptStyle::critical, QStringLiteral("Title"), QStringLiteral("Message"),
                                             QStringLiteral("Continue"), QStringLiteral("alertSheet"),
                                             QStringLiteral("Quit")},
                                       [&](AlertAnswer a) {
                                           answers << (a == AlertAnswer::button        ? QStringLiteral("button")
                                                       : a == AlertAnswer::destructive ? QStringLiteral("destructive")
                                                                                       : QStringLiteral("withdrawn"));
                                       });
        } else if (kind == QLatin1String("confirmation")) {
            sheet = prompts.confirmationSheet(
                &window,
                Confirmation{PromptStyle::warning, QStringLiteral("Title"), QStringLiteral("Message"),
                             QStringLiteral("Clear"), QStringLiteral("Cancel"), true, QStringLiteral("confirmSheet")},
                [&](bool confirmed) { answers << (confirmed ? QStringLiteral("true") : QStringLiteral("false")); });
        } else {
            sheet = prompts.folderSheet(&window, FolderRequest{QStringLiteral("Choose"), QString(), true, QString()},
                                        [&](std::optional<QUrl> url) {
                                            // An unexpected folder is logged by its path, so a
                                            // failure shows what was chosen instead.
                                            answers << (url ? (url->toLocalFile() == folder.path()
                                                                   ? QStringLiteral("chosen")
                                                                   : url->toLocalFile())
                                                            : QStringLiteral("none"));
                                        });
        }
        QVERIFY(sheet);
        QVERIFY(!sheet->isVisible()); // the asker opens it
        QPointer<QDialog> guard(sheet);
        sheet->open();
        QTRY_VERIFY(sheet->isVisible());
        if (closing == QLatin1String("withdraw")) {
            // Closes the sheet past its buttons and key handling. An alert has to tell this from
            // Escape: here it answers "withdrawn", there "button".
            sheet->done(QDialog::Rejected);
        } else if (closing == QLatin1String("escape")) {
            QTest::keyClick(sheet, Qt::Key_Escape);
        } else if (auto *box = qobject_cast<QMessageBox *>(sheet)) {
            QCOMPARE(box->buttons().size(), 2);
            // Return goes to the ordinary button, so the destructive one takes a deliberate click.
            QCOMPARE(box->defaultButton()->text(), QStringLiteral("Continue"));
            // The button is found by its caption: "Quit" for the destructive row, "Continue"
            // otherwise.
            for (QAbstractButton *button : box->buttons())
                if (button->text() == (closing == QLatin1String("destructive") ? QStringLiteral("Quit")
                                                                                : QStringLiteral("Continue")))
                    button->click();
        } else if (auto *confirmation = qobject_cast<ConfirmationSheet *>(sheet)) {
            confirmation->confirmButton()->click();
        } else if (auto *dialog = qobject_cast<QFileDialog *>(sheet)) {
            // The folder is both the directory shown and the selection, so accepting answers with
            // the folder itself.
            dialog->setDirectory(folder.path());
            dialog->selectFile(folder.path());
            // Invoking by name goes through the meta-object, which does not apply C++ access
            // rules, and so reaches the protected accept().
            QMetaObject::invokeMethod(dialog, "accept");
        }
        // Polled, since the answer may arrive through the event loop after the sheet has closed.
        QTRY_COMPARE(answers, QStringList{answer});
        QTRY_VERIFY(!guard); // deleted once closed
    }
};

// Supplies main() with the application object the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file rather than in a header.
QTEST_MAIN(TestDesktopWidgets)
#include "test_desktopwidgets.moc"
