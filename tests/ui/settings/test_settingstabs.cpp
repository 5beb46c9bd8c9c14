// The files-and-folders and transcription tabs over a real settings store:
// committing the subfolder name by Return, Tab and a click, the alert's
// cycle, what shows when, and the saves each tab asks for.

#include "ScreenshotSupport.h"
#include "SettingsFixture.h"

#include "foundation/Bookmark.h"
#include "settingswindow/SettingsReset.h"
#include "ui/controls/LocalizedViews.h"
#include "ui/controls/PathControl.h"
#include "ui/controls/PickerWithHelpTextView.h"
#include "ui/controls/PlaceholderPathControl.h"
#include "ui/settings/FilesAndFoldersView.h"
#include "ui/settings/TranscriptionView.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

using TestSupport::SettingsFixture;

namespace {

// The invalid-name alert as Qt shows it (the view's own prompts).
QMessageBox *alertOf(const FilesAndFoldersView &view)
{
    return qobject_cast<QMessageBox *>(view.invalidFolderAlert());
}

const QString kEmpty = QStringLiteral("settings.files_and_folders.validation.empty_folder_name");
const QString kSlash = QStringLiteral("settings.files_and_folders.validation.invalid_characters_slash");
const QString kQuotes = QStringLiteral("settings.files_and_folders.validation.invalid_characters_quotes");
const QString kColon = QStringLiteral("settings.files_and_folders.validation.invalid_characters_colon");
const QString kDots = QStringLiteral("settings.files_and_folders.validation.invalid_dot_folders");

// A tab shown in its own active window, with the explicit saves counted.
template<typename View>
struct ShownTab
{
    int saves = 0;
    std::unique_ptr<View> view;

    ShownTab(SettingsFixture &f, bool countOnly = true)
    {
        SettingsWindowContext context{f.settings(), f.manager.get(), f.localization.get(), &f.center, {}};
        if (countOnly)
            context.saveOverride = [this] { ++saves; };
        view = std::make_unique<View>(context);
        view->resize(760, 560);
        view->show();
        view->activateWindow();
    }

    bool ready() { return QTest::qWaitForWindowActive(view.get()); }
};

// Replaces the field's text by typing, as a user would.
void typeName(QLineEdit *field, const QString &name)
{
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    for (QChar c : name) {
        // QTest types Latin-1 only; other characters go as their text.
        if (c.unicode() < 0x80) {
            QTest::keyClick(field, c.toLatin1());
        } else {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(field, &press);
        }
    }
}

// Runs the layouts a hide or show asked for, before a picture is taken.
void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

// A click on the box itself (a check box's text may end long before its width).
void clickCheckBox(QCheckBox *box)
{
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}

void commit(FilesAndFoldersView &view, const QString &how)
{
    QLineEdit *field = view.subfolderField();
    if (how == QLatin1String("return"))
        QTest::keyClick(field, Qt::Key_Return);
    else if (how == QLatin1String("tab"))
        QTest::keyClick(field, Qt::Key_Tab);
    else
        QTest::mouseClick(view.browseButton(), Qt::LeftButton); // a click elsewhere in the window
}

} // namespace

class TestSettingsTabs : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // A failed case must not leave its alert over the next one.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox *>(w))
                delete w;
    }

    // clang-format off
    void commitSubfolder_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("failure"); // empty: accepted
        QTest::addColumn<QString>("stored");

        const QList<std::tuple<const char *, QString, QString, QString>> names{
            {"empty", QString(), kEmpty, QString()},
            {"blanks", QStringLiteral("   "), kEmpty, QStringLiteral("   ")},
            {"slash", QStringLiteral("a/b"), kSlash, QStringLiteral("a/b")},
            {"quote", QStringLiteral("it's"), kQuotes, QStringLiteral("it's")},
            {"colon", QStringLiteral("10:30"), kColon, QStringLiteral("10:30")},
            {"dots", QStringLiteral(" .. "), kDots, QStringLiteral(" .. ")},
            {"slash and colon", QStringLiteral("a:b/c"), kSlash, QStringLiteral("a:b/c")},
            {"three dots", QStringLiteral("..."), QString(), QStringLiteral("...")},
            {"typographic quotes", QStringLiteral("\u201cLater\u201d"), QString(), QStringLiteral("\u201cLater\u201d")},
            {"trimmed", QStringLiteral("  Later  "), QString(), QStringLiteral("Later")},
        };
        for (const char *how : {"return", "tab", "click"})
            for (const auto &[row, typed, failure, stored] : names)
                QTest::addRow("%s by %s", row, how) << typed << how << failure << stored;
    }
    // clang-format on

    // Return, Tab and a click elsewhere commit alike: a good name is stored
    // trimmed and saved once; a bad one stays as typed with the red border
    // and one alert with its text; an empty one logs one debug line.
    void commitSubfolder()
    {
        QFETCH(QString, typed);
        QFETCH(QString, how);
        QFETCH(QString, failure);
        QFETCH(QString, stored);
        SettingsFixture f;
        f.settings()->setNoVoicenotePolicy(NoVoicenotePolicyEnum::CopyToUnsortedSubfolder);
        ShownTab<FilesAndFoldersView> tab(f);
        QVERIFY(tab.ready());
        FilesAndFoldersView &view = *tab.view;
        QSignalSpy alerts(view.model(), &FilesAndFoldersModel::showInvalidFolderAlertChanged);

        typeName(view.subfolderField(), typed);
        QCOMPARE(f.settings()->unsortedSubfolder(), typed); // every keystroke is in the settings
        const int mark = TestSupport::sharedLogCount();
        commit(view, how);

        QCOMPARE(f.settings()->unsortedSubfolder(), stored);
        if (failure.isEmpty()) {
            QCOMPARE(tab.saves, 1);
            QVERIFY(!view.invalidFolderAlert());
            QVERIFY(!view.model()->hasValidationError());
            QCOMPARE(view.subfolderField()->text(), stored);
            return;
        }
        QCOMPARE(tab.saves, 0);
        QTRY_VERIFY(view.invalidFolderAlert());
        QCOMPARE(alertOf(view)->text(), QStringLiteral("settings.files_and_folders.invalid_folder_name"));
        QCOMPARE(alertOf(view)->informativeText(), failure);
        QVERIFY(view.model()->hasValidationError());
        QCOMPARE(alerts.count(), 1);
        const QStringList lines =
            TestSupport::sharedLogMessagesSince(mark).filter(QStringLiteral("Validation failed: empty folder name"));
        QCOMPARE(lines.size(), failure == kEmpty ? 1 : 0);
        alertOf(view)->buttons().first()->click();
        QTRY_VERIFY(!view.invalidFolderAlert());
    }

    // A name that comes without typing (a paste, an assistive tool) is in
    // the settings as it comes, and commits as a typed one does.
    void subfolderWithoutKeys()
    {
        SettingsFixture f;
        f.settings()->setNoVoicenotePolicy(NoVoicenotePolicyEnum::CopyToUnsortedSubfolder);
        ShownTab<FilesAndFoldersView> tab(f);
        QVERIFY(tab.ready());
        QLineEdit *field = tab.view->subfolderField();
        field->setFocus(Qt::OtherFocusReason);
        field->selectAll();
        QApplication::clipboard()->setText(QStringLiteral("  Later  "));
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(f.settings()->unsortedSubfolder(), QStringLiteral("  Later  "));
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(f.settings()->unsortedSubfolder(), QStringLiteral("Later"));

        QAccessibleInterface *a11y = QAccessible::queryAccessibleInterface(field);
        QVERIFY(a11y && a11y->editableTextInterface());
        a11y->editableTextInterface()->replaceText(0, field->text().size(), QStringLiteral("Someday"));
        QCOMPARE(f.settings()->unsortedSubfolder(), QStringLiteral("Someday"));
    }

    // OK clears the border and hands the field the focus back with the text
    // kept; leaving it again brings the alert once more, and only once.
    void alertCycle()
    {
        SettingsFixture f(SettingsFixture::applicationTexts());
        f.settings()->setNoVoicenotePolicy(NoVoicenotePolicyEnum::CopyToUnsortedSubfolder);
        ShownTab<FilesAndFoldersView> tab(f);
        QVERIFY(tab.ready());
        FilesAndFoldersView &view = *tab.view;
        int opened = 0;
        connect(view.model(), &FilesAndFoldersModel::showInvalidFolderAlertChanged, this,
                [&] { opened += view.model()->showInvalidFolderAlert() ? 1 : 0; });

        typeName(view.subfolderField(), QStringLiteral("Clips: later"));
        QTest::keyClick(view.subfolderField(), Qt::Key_Tab);
        QTRY_VERIFY(view.invalidFolderAlert());
        QVERIFY(QTest::qWaitForWindowExposed(view.invalidFolderAlert()));
        TestSupport::saveScreenshot(alertOf(view), QStringLiteral("settings-invalid-folder-alert"));
        TestSupport::saveScreenshot(view.window(), QStringLiteral("settings-files-and-folders-invalid-name"));
        QCOMPARE(alertOf(view)->informativeText(), f.localization->localizedString(kColon));
        QTest::qWait(50); // the alert opens once
        QCOMPARE(opened, 1);

        QMessageBox *alert = alertOf(view);
        QTest::mouseClick(alert->buttons().first(), Qt::LeftButton);
        QTRY_VERIFY(!view.invalidFolderAlert());
        QVERIFY(!view.model()->hasValidationError());
        QCOMPARE(view.window()->focusWidget(), view.subfolderField());
        QCOMPARE(view.subfolderField()->text(), QStringLiteral("Clips: later"));
        view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        QTRY_VERIFY(view.subfolderField()->hasFocus());
        QCOMPARE(opened, 1);

        QTest::keyClick(view.subfolderField(), Qt::Key_Tab);
        QTRY_VERIFY(view.invalidFolderAlert());
        QTest::qWait(100); // and once more only
        QCOMPARE(opened, 2);
        alertOf(view)->buttons().first()->click();
        QTRY_VERIFY(!view.invalidFolderAlert());
        QCOMPARE(opened, 2);
        QCOMPARE(f.settings()->unsortedSubfolder(), QStringLiteral("Clips: later"));
    }

    // Renaming off hides the template row, keeping the template; the
    // subfolder field shows only for the subfolder policy, whose label
    // follows the typed name.
    void whatShowsWhen()
    {
        SettingsFixture f(SettingsFixture::applicationTexts());
        f.settings()->setFilenameTemplate(FilenameTemplateEnum::YYMMDD_F);
        ShownTab<FilesAndFoldersView> tab(f);
        QVERIFY(tab.ready());
        FilesAndFoldersView &view = *tab.view;
        QVERIFY(view.templateRow()->isVisible());
        QVERIFY(!view.subfolderRow()->isVisible());
        settle();
        TestSupport::saveScreenshot(view.window(), QStringLiteral("settings-files-and-folders-renaming-on"));

        clickCheckBox(view.renameToggle());
        QVERIFY(!f.settings()->renameSortedFiles());
        QVERIFY(!view.templateRow()->isVisible());
        QCOMPARE(f.settings()->filenameTemplate(), FilenameTemplateEnum::YYMMDD_F);
        QCOMPARE(tab.saves, 0); // renaming is saved by the settings' own delay only

        view.policyPicker()->setSelection(QVariant::fromValue(NoVoicenotePolicyEnum::CopyToUnsortedSubfolder));
        QCOMPARE(f.settings()->noVoicenotePolicy(), NoVoicenotePolicyEnum::CopyToUnsortedSubfolder);
        QVERIFY(view.subfolderRow()->isVisible());
        QCOMPARE(tab.saves, 1);
        settle();
        TestSupport::saveScreenshot(view.window(), QStringLiteral("settings-files-and-folders-renaming-off"));

        typeName(view.subfolderField(), QStringLiteral("Later"));
        QVERIFY(view.policyPicker()->selectedLabel().contains(QStringLiteral("\"Later\"")));
        // The sentence, then the path of the subfolder as typed.
        const QList<QWidget *> help = view.subfolderHelp()->rows();
        QCOMPARE(help.size(), 2);
        QVERIFY(qobject_cast<QLabel *>(help.at(0))->text().startsWith(QStringLiteral("Clips without a voice note")));
        auto *path = qobject_cast<PlaceholderPathControl *>(help.at(1));
        QVERIFY(path);
        QVERIFY2(path->pathString().endsWith(QStringLiteral("/Later")), qPrintable(path->pathString()));

        clickCheckBox(view.renameToggle());
        QVERIFY(view.templateRow()->isVisible());
        QCOMPARE(view.templatePicker()->selection().value<FilenameTemplateEnum>(), FilenameTemplateEnum::YYMMDD_F);

        view.policyPicker()->setSelection(QVariant::fromValue(NoVoicenotePolicyEnum::ReusePrecedingCategorization));
        QVERIFY(!view.subfolderRow()->isVisible());
        QCOMPARE(f.settings()->unsortedSubfolder(), QStringLiteral("Later"));
    }

    // The sorted-folder row: a path control for a real folder, the texts for
    // none and for one that went away; a new choice redraws it and saves.
    void sortedFolderRow()
    {
        SettingsFixture f;
        const QString clips = f.dir.filePath(QStringLiteral("Sorted/Clips"));
        QDir().mkpath(clips);
        f.settings()->setSortedFolder(Bookmark::create(QUrl::fromLocalFile(clips)));
        ShownTab<FilesAndFoldersView> tab(f);
        QVERIFY(tab.ready());
        FilesAndFoldersView &view = *tab.view;
        auto *path = qobject_cast<FilePathControl *>(view.sortedFolderDisplay());
        QVERIFY(path);
        QCOMPARE(path->url(), std::optional<QUrl>(QUrl::fromLocalFile(clips)));
        QCOMPARE(path->height(), 22);

        f.settings()->setSortedFolder(std::nullopt);
        auto *none = qobject_cast<QLabel *>(view.sortedFolderDisplay());
        QVERIFY(none);
        QCOMPARE(none->text(), QStringLiteral("settings.files_and_folders.no_folder_selected"));
        QCOMPARE(tab.saves, 1);

        const QString gone = f.dir.filePath(QStringLiteral("Gone"));
        QDir().mkpath(gone);
        const QByteArray bookmark = Bookmark::create(QUrl::fromLocalFile(gone));
        QDir(gone).removeRecursively();
        f.settings()->setSortedFolder(bookmark);
        // Told once the check on the worker pool has answered.
        QTRY_VERIFY(qobject_cast<QLabel *>(view.sortedFolderDisplay()));
        auto *invalid = qobject_cast<QLabel *>(view.sortedFolderDisplay());
        QCOMPARE(invalid->text(), QStringLiteral("settings.files_and_folders.invalid_folder_selection"));
        QCOMPARE(tab.saves, 2);
    }

    // Three quick keystrokes: three explicit saves and one store write 0.3 s
    // after the last; the toggle on and off: two saves, value as before.
    void transcriptionSaves()
    {
        SettingsFixture f;
        Settings *s = f.settings();
        s->setTermsCommonlyUsed(QStringLiteral("okay"));
        f.manager->save();
        QTRY_VERIFY(!s->hasPendingSave());
        ShownTab<TranscriptionView> tab(f);
        QVERIFY(tab.ready());
        TranscriptionView &view = *tab.view;
        QCOMPARE(view.termsEditor()->toPlainText(), QStringLiteral("okay"));
        int writes = 0;
        s->setOnSaved([&] { ++writes; });
        // The save delay's timer, run out by the test.
        QPointer<QTimer> delay;
        s->setSaveTimerFactory([&delay] {
            delay = new QTimer;
            return delay.data();
        });

        view.termsEditor()->setFocus();
        view.termsEditor()->moveCursor(QTextCursor::End);
        QTest::keyClicks(view.termsEditor(), QStringLiteral(" um"));
        QCOMPARE(s->termsCommonlyUsed(), QStringLiteral("okay um"));
        QCOMPARE(tab.saves, 3);
        // One delay, started again by each keystroke: nothing written before it runs out.
        QVERIFY(delay && delay->isActive() && delay->isSingleShot());
        QCOMPARE(delay->intervalAsDuration(), Settings::kSaveDelay);
        QCOMPARE(writes, 0);
        QCOMPARE(f.storedDocument().value(QStringLiteral("termsCommonlyUsed")).toString(), QStringLiteral("okay"));
        delay->start(0);
        QTRY_COMPARE(writes, 1);
        QVERIFY(!s->hasPendingSave());
        QCOMPARE(f.storedDocument().value(QStringLiteral("termsCommonlyUsed")).toString(), QStringLiteral("okay um"));

        // Clearing stores an empty text, nothing said about it.
        view.termsEditor()->selectAll();
        QTest::keyClick(view.termsEditor(), Qt::Key_Backspace);
        QCOMPARE(s->termsCommonlyUsed(), QString());
        QCOMPARE(tab.saves, 4);

        const bool before = s->createTranscriptionFile();
        clickCheckBox(view.transcriptionFileToggle());
        clickCheckBox(view.transcriptionFileToggle());
        QCOMPARE(s->createTranscriptionFile(), before);
        QCOMPARE(tab.saves, 6);
        s->setOnSaved({});
    }

    // The agent's name in every place of the help; without a table, the key.
    // A reset while the tab shows updates editor and toggle at once.
    void transcriptionTexts()
    {
        {
            SettingsFixture f;
            ShownTab<TranscriptionView> tab(f);
            QCOMPARE(tab.view->termsHelp()->text(), QStringLiteral("settings.transcription.terms_commonly_used.help"));
        }
        SettingsFixture f(
            {{"en-US",
              {{"settings.transcription.terms_commonly_used.help", "{agent-name} hears; tell {agent-name}."},
               {"settings.transcription.terms_commonly_used.default", "okay, um"}}}});
        ShownTab<TranscriptionView> tab(f, false);
        QVERIFY(tab.ready());
        TranscriptionView &view = *tab.view;
        QCOMPARE(view.termsHelp()->text(), QStringLiteral("Zuli hears; tell Zuli."));

        view.termsEditor()->setFocus();
        view.termsEditor()->selectAll();
        QTest::keyClicks(view.termsEditor(), QStringLiteral("drone"));
        QTest::keyClick(view.termsEditor(), Qt::Key_Return);
        QTest::keyClicks(view.termsEditor(), QStringLiteral("gimbal"));
        clickCheckBox(view.transcriptionFileToggle());
        QVERIFY(f.settings()->createTranscriptionFile());
        QCOMPARE(f.settings()->termsCommonlyUsed(), QStringLiteral("drone\ngimbal"));
        TestSupport::saveScreenshot(view.window(), QStringLiteral("settings-transcription"));

        resetSettingsToDefaults(*f.settings(), *f.manager, f.center);
        QCOMPARE(view.termsEditor()->toPlainText(), QStringLiteral("okay, um"));
        QVERIFY(!view.transcriptionFileToggle()->isChecked());
    }
};

QTEST_MAIN(TestSettingsTabs)
#include "test_settingstabs.moc"
