// The two confirmation dialogs on their own: keys, the title's placeholder,
// the order of action and closing, Escape and Return, and a language switch
// while a dialog shows.

#include "ScreenshotSupport.h"
#include "SettingsFixture.h"

#include "ui/settings/SettingsDialogs.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

using TestSupport::SettingsFixture;

namespace {

// Records each action and whether the dialog was still open when it ran.
struct Answers
{
    // Turns null by itself once the dialog is deleted, so record() can test it without touching
    // freed memory and answers() can use it to see that the dialog is gone.
    QPointer<QDialog> dialog;
    QStringList calls;

    // The returned function captures this, so the Answers object must outlive every call the
    // dialog may make to it. The state is read when the action runs, not when record() is called:
    // "confirm" run while the dialog is visible adds "confirm:open", and run after it was hidden
    // or deleted adds "confirm:closed".
    std::function<void()> record(const QString &name)
    {
        return [this, name] { calls << name + (dialog && dialog->isVisible() ? ":open" : ":closed"); };
    }
};

// Any kind other than "reset" gives the locale dialog. The caller must not delete the result,
// since it deletes itself once closed.
SettingsConfirmationDialog *makeDialog(const QString &kind, Answers &answers, SettingsFixture &f)
{
    SettingsConfirmationDialog *dialog = nullptr;
    if (kind == QLatin1String("reset"))
        dialog = new ResetSettingsDialog(answers.record("confirm"), answers.record("cancel"), *f.localization);
    else
        dialog = new LocaleChangeDialog(QStringLiteral("Deutsch"), answers.record("confirm"), answers.record("cancel"),
                                        *f.localization);
    // Works only because the dialog comes from new; the tests that build dialogs on the stack
    // don't go through here.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The callbacks had to be passed to the constructor before this pointer existed. That is fine
    // as they look it up only when called, but without this line every call would be recorded as
    // ":closed".
    answers.dialog = dialog;
    return dialog;
}

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data. Every test builds its own fixture, so no language or setting carries over from one
// to the next.
class TestSettingsDialogs : public QObject
{
    Q_OBJECT

private slots:
    // clang-format off
    void answers_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("call");

        // Two kinds with six ways each make twelve rows. The "how" texts must match the
        // comparisons in answers() exactly, because an unknown one falls into its last branch and
        // is run as "return on cancel".
        for (const char *kind : {"reset", "locale"}) {
            QTest::addRow("%s cancel button", kind) << kind << "cancel button" << "cancel";
            QTest::addRow("%s escape", kind) << kind << "escape" << "cancel";
            QTest::addRow("%s close button", kind) << kind << "close" << "cancel";
            QTest::addRow("%s confirm button", kind) << kind << "confirm button" << "confirm";
            QTest::addRow("%s return", kind) << kind << "return" << "confirm";
            // Return on the focused Cancel button still confirms: only the
            // confirming button takes Return.
            QTest::addRow("%s return on cancel", kind) << kind << "return on cancel" << "confirm";
        }
    }
    // clang-format on

    // Each way of answering runs exactly one action, while the dialog still
    // shows, and then closes it.
    void answers()
    {
        QFETCH(QString, kind);
        QFETCH(QString, how);
        QFETCH(QString, call);
        SettingsFixture f;
        Answers answers;
        SettingsConfirmationDialog *dialog = makeDialog(kind, answers, f);
        dialog->open();
        // The clicks and the ":open" check both need a window that is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(dialog));

        if (how == QLatin1String("cancel button"))
            QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        else if (how == QLatin1String("confirm button"))
            QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        else if (how == QLatin1String("escape"))
            QTest::keyClick(dialog, Qt::Key_Escape);
        else if (how == QLatin1String("close"))
            dialog->close();
        else if (how == QLatin1String("return"))
            QTest::keyClick(dialog, Qt::Key_Return);
        else {
            // The key goes to the button itself, not to the dialog as in the "return" case, so the
            // button gets the first chance to take it.
            dialog->cancelButton()->setFocus();
            QTest::keyClick(dialog->cancelButton(), Qt::Key_Return);
        }
        // Comparing the whole list catches a missing action, a second one and the wrong one alike.
        // For the escape row it must be exactly "cancel:open".
        QCOMPARE(answers.calls, QStringList{call + ":open"});
        // Deletion after a close waits for the event loop, so this polls instead of checking once.
        QTRY_VERIFY(!answers.dialog);
    }

    // clang-format off
    void localeTitle_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");

        QTest::newRow("twice") << "{locale_name}? Really {locale_name}?" << "Deutsch" << "Deutsch? Really Deutsch?";
        QTest::newRow("absent") << "Change language?" << "Deutsch" << "Change language?";
        // An empty name leaves the spaces on both sides of the placeholder, hence two in a row.
        QTest::newRow("empty name") << "Switch to {locale_name} now" << "" << "Switch to  now";
        QTest::newRow("other case") << "{Locale_Name} {locale_name}" << "fr" << "{Locale_Name} fr";
    }
    // clang-format on

    // The name goes into the title only, everywhere it is written exactly so.
    void localeTitle()
    {
        QFETCH(QString, title);
        QFETCH(QString, name);
        QFETCH(QString, shown);
        // The body holds the same placeholder on purpose, to show that it is left alone there.
        SettingsFixture f({{"en-US",
                            {{"settings.locale_change.reset_dialog.title", title},
                             {"settings.locale_change.reset_dialog.body", "Body keeps {locale_name}."}}}});
        LocaleChangeDialog dialog(name, {}, {}, *f.localization);
        QCOMPARE(dialog.titleLabel()->text(), shown);
        QCOMPARE(dialog.bodyLabel()->text(), QStringLiteral("Body keeps {locale_name}."));
        // With QLabel's default format, a name that looks like markup could be rendered as rich
        // text instead of shown as written.
        QCOMPARE(dialog.titleLabel()->textFormat(), Qt::PlainText);
    }

    // Without a table every text is its key; a switch of language while a
    // dialog shows redraws it, placeholder filled again.
    void keysAndLanguageSwitch()
    {
        // Neither language has the reset dialog's body or cancel button, so those two show their
        // keys below.
        SettingsFixture f({{"en-US",
                            {{"settings.reset_to_defaults.message_box.title", "Reset settings?"},
                             {"settings.reset_to_defaults.message_box.reset_button", "Reset"},
                             {"settings.locale_change.reset_dialog.title", "Use {locale_name}?"},
                             {"settings.locale_change.reset_dialog.apply_button", "Apply"}}},
                           {"de-DE",
                            {{"settings.reset_to_defaults.message_box.title", "Einstellungen zur\u00fccksetzen?"},
                             {"settings.reset_to_defaults.message_box.reset_button", "Zur\u00fccksetzen"},
                             {"settings.locale_change.reset_dialog.title", "{locale_name} verwenden?"},
                             {"settings.locale_change.reset_dialog.apply_button", "Anwenden"}}}});
        ResetSettingsDialog reset({}, {}, *f.localization);
        LocaleChangeDialog locale(QStringLiteral("Deutsch"), {}, {}, *f.localization);
        reset.open();
        locale.open();
        QCOMPARE(reset.titleLabel()->text(), QStringLiteral("Reset settings?"));
        QCOMPARE(reset.bodyLabel()->text(), QStringLiteral("settings.reset_to_defaults.message_box.body"));
        QCOMPARE(reset.cancelButton()->text(), QStringLiteral("settings.reset_to_defaults.message_box.cancel_button"));
        QCOMPARE(locale.titleLabel()->text(), QStringLiteral("Use Deutsch?"));

        // The new texts are checked with no wait in between, so the dialogs must redraw before
        // setLocale() returns.
        f.localization->setLocale(QStringLiteral("de-DE"));
        QCOMPARE(reset.titleLabel()->text(), QStringLiteral("Einstellungen zur\u00fccksetzen?"));
        QCOMPARE(reset.confirmButton()->text(), QStringLiteral("Zur\u00fccksetzen"));
        QCOMPARE(locale.titleLabel()->text(), QStringLiteral("Deutsch verwenden?"));
        QCOMPARE(locale.confirmButton()->text(), QStringLiteral("Anwenden"));
        // The widths must hold although the German texts differ in length.
        QCOMPARE(reset.width(), ResetSettingsDialog::kWidth);
        QCOMPARE(locale.width(), LocaleChangeDialog::kWidth);
    }

    // What a user sees, in the application's own texts: fixed widths, the
    // red Reset button, the whole body shown.
    void pictures()
    {
        SettingsFixture f(SettingsFixture::applicationTexts());
        ResetSettingsDialog reset({}, {}, *f.localization);
        reset.open();
        QVERIFY(QTest::qWaitForWindowExposed(&reset));
        // A plain number here, unlike the constant used in keysAndLanguageSwitch(), so changing
        // the constant alone makes this test fail.
        QCOMPARE(reset.width(), 400);
        // A label lower than its wrapped text needs at this width would cut off the last lines.
        QVERIFY(reset.bodyLabel()->height() >= reset.bodyLabel()->heightForWidth(reset.bodyLabel()->width()));
        // In a QDialog, Return presses the default button, so this flag must be on the confirming
        // button and not on Cancel.
        QVERIFY(reset.confirmButton()->isDefault());
        QVERIFY(!reset.cancelButton()->isDefault());
        QVERIFY(reset.confirmButton()->width() >= 120);
        QVERIFY(reset.cancelButton()->width() >= 80);
        TestSupport::saveScreenshot(&reset, QStringLiteral("settings-reset-dialog"));

        LocaleChangeDialog locale(QStringLiteral("Deutsch (Deutschland)"), {}, {}, *f.localization);
        locale.open();
        QVERIFY(QTest::qWaitForWindowExposed(&locale));
        QCOMPARE(locale.width(), 450);
        // Only the name is looked for, so the wording around it can change without breaking the
        // test.
        QVERIFY(locale.titleLabel()->text().contains(QStringLiteral("Deutsch (Deutschland)")));
        TestSupport::saveScreenshot(&locale, QStringLiteral("settings-locale-dialog"));
    }
};

// Supplies main() with an application object, which widgets need. The include after it is required
// because a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(TestSettingsDialogs)
#include "test_settingsdialogs.moc"
