// The onboarding wizard as a window (offscreen): its buttons and checklist
// on every page, Finish and every way of leaving, over a real settings store
// and a real sorted folder.

#include "OnboardingTestSupport.h"
#include "ScreenshotSupport.h"

#include "ui/controls/Theme.h"
#include "ui/onboarding/OnboardingChecklistView.h"
#include "ui/onboarding/OnboardingPage3View.h"
#include "ui/onboarding/OnboardingWizardDialog.h"

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "ui/controls/LocalizedViews.h"

using namespace OnboardingTest;

namespace {

// Drives a real wizard dialog with simulated clicks and keys, then compares its buttons, checklist
// and current page, and the settings left behind, with what is expected. Each test builds its own
// Store first and the wizard after it, because servicesOf hands the wizard raw pointers into that
// Store. Tests move between pages through click, which insists that a button is visible and
// enabled, so they wait first wherever the folder scan decides whether Next is enabled.
// buttonsShown condenses the visible buttons into one string that a single comparison can check.
OnboardingServices servicesOf(Store &store, std::shared_ptr<const OutputFolderUtilsProtocol> scanner = nullptr)
{
    OnboardingServices services;
    // Both pointers are borrowed, so the Store must outlive every wizard built from these
    // services.
    services.settingsManager = store.manager.get();
    services.localization = &store.texts;
    services.folderScanner = std::move(scanner);
    return services;
}

// Which of Exit, Back, Next and Finish show, as letters ("EBN").
QString buttonsShown(OnboardingWizardDialog &wizard)
{
    QString shown;
    // The order here fixes the order of the letters, so expected strings must follow it: Back and
    // Finish together give "BF", not "FB".
    const std::pair<OnboardingButton, QChar> letters[] = {{OnboardingButton::exit, u'E'},
                                                          {OnboardingButton::back, u'B'},
                                                          {OnboardingButton::next, u'N'},
                                                          {OnboardingButton::finish, u'F'}};
    // isVisibleTo asks whether the button would show once the wizard does, so the answer does not
    // depend on the wizard being on screen.
    for (const auto &[button, letter] : letters)
        if (wizard.button(button)->isVisibleTo(&wizard))
            shown += letter;
    return shown;
}

// A failed check returns from this helper only: the test is marked as failed, but the calling code
// runs on without the click.
void click(QAbstractButton *button)
{
    QVERIFY(button->isVisible());
    QVERIFY(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
}

} // namespace

// Each private slot runs as a test, except leavingChangesNothing_data, which supplies the rows for
// the slot it is named after. The tests share no members.
class TestOnboardingWizardDialog : public QObject
{
    Q_OBJECT

private slots:
    // Every page: its buttons, the close button, the checklist ticks, a picture.
    void everyPage()
    {
        Store store;
        // At least two subfolders are needed, or Next would stay disabled on page 3 and the walk
        // would stop there.
        store.useSortedFolder({QStringLiteral("Family"), QStringLiteral("Work"), QStringLiteral("Work/Clients")});
        store.settings->setTermsCommonlyUsed(QStringLiteral("Quillmoor, Zuli, Dolomites"));
        OnboardingWizardDialog wizard(store.settings, {}, 5, nullptr, servicesOf(store));
        QCOMPARE(wizard.size(), QSize(800, 450));
        QCOMPARE(wizard.windowModality(), Qt::WindowModal);
        wizard.open();
        QVERIFY(QTest::qWaitForWindowExposed(&wizard));
        QVERIFY(wizard.isPresented());

        // Pages count from 1 and the list from 0, so page 5 reads expected[4], "BF": the last page
        // has neither Exit nor Next.
        const QStringList expected = {"EN", "EBN", "EBN", "EBN", "BF"};
        for (int page = 1; page <= 5; ++page) {
            QCOMPARE(wizard.model().currentPage(), page);
            QCOMPARE(buttonsShown(wizard), expected[page - 1]);
            QVERIFY(wizard.closeButton()->isVisible());
            const QList<OnboardingChecklistItem> items = wizard.checklist()->items();
            for (int k = 1; k <= 4; ++k) {
                // Item k is ticked once page k lies behind: on page 3 items 1 and 2 are ticked, 3
                // and 4 are not, and on page 5 all four are.
                QCOMPARE(items[k - 1].isCompleted, page > k);
                const QColor text = wizard.checklist()->textLabel(k - 1)->palette().color(QPalette::WindowText);
                QCOMPARE(text, Theme::color(page > k ? ThemeColor::primaryText : ThemeColor::secondaryText));
            }
            // The folder list arrives after the page does. Waiting for it puts the list in the
            // picture and lets the click on Next below find the button enabled.
            if (page == 3) {
                auto *subfolders = qobject_cast<OnboardingPage3View *>(wizard.page());
                QVERIFY(subfolders);
                QTRY_VERIFY(subfolders->showsFolderList());
            }
            QTest::qWait(20); // the layout settles before the picture
            TestSupport::saveScreenshot(&wizard, QStringLiteral("onboarding-wizard-page%1").arg(page));
            if (page < 5)
                click(wizard.button(OnboardingButton::next));
        }
        // And back again to page 1.
        for (int page = 5; page > 1; --page)
            click(wizard.button(OnboardingButton::back));
        QCOMPARE(wizard.model().currentPage(), 1);
        QCOMPARE(buttonsShown(wizard), QStringLiteral("EN"));
    }

    // Next on page 3 stays disabled while the sorted folder has fewer than
    // two subfolders; Back and Exit still work.
    void nextWaitsForTwoSubfolders()
    {
        Store store;
        store.useSortedFolder({QStringLiteral("Only")});
        OnboardingWizardDialog wizard(store.settings, {}, 5, nullptr, servicesOf(store));
        wizard.open();
        QVERIFY(QTest::qWaitForWindowExposed(&wizard));
        click(wizard.button(OnboardingButton::next));
        click(wizard.button(OnboardingButton::next));
        QPushButton *next = wizard.button(OnboardingButton::next);
        // Polled, because the button may be disabled only after the page has appeared.
        QTRY_VERIFY(!next->isEnabled());
        QVERIFY(next->isVisible());
        // A plain mouseClick, since click() would fail on a disabled button; the page must still
        // be 3 afterwards.
        QTest::mouseClick(next, Qt::LeftButton);
        QCOMPARE(wizard.model().currentPage(), 3);
        click(wizard.button(OnboardingButton::back));
        QCOMPARE(wizard.model().currentPage(), 2);
        // The flag keeps its last value away from page 3 and is checked again there.
        QVERIFY(wizard.button(OnboardingButton::next)->isEnabled());
        click(wizard.button(OnboardingButton::next));
        // Checked at once, without polling: coming back to page 3 must not leave Next enabled even
        // for a moment.
        QVERIFY(!wizard.button(OnboardingButton::next)->isEnabled());
        click(wizard.button(OnboardingButton::exit));
        QVERIFY(!wizard.isPresented());
    }

    // Finish: the flag off with its log line, the store holding it when
    // onFinish runs (the sheet still open then), then the sheet closes.
    void finish()
    {
        Store store;
        store.useSortedFolder({QStringLiteral("A"), QStringLiteral("B")});
        // Starts empty, so a callback that never ran can be told from one that read false.
        std::optional<bool> storedFlag;
        bool presentedDuringFinish = false;
        // The callback is created before the wizard exists and reaches it through this pointer. It
        // dereferences it unchecked, so the pointer must be set before Finish can be clicked.
        OnboardingWizardDialog *shown = nullptr;
        OnboardingWizardDialog wizard(
            store.settings,
            [&] {
                storedFlag = store.stored().showOnboardingWizardOnLogin;
                presentedDuringFinish = shown->isPresented();
            },
            5, nullptr, servicesOf(store));
        shown = &wizard;
        QSignalSpy finished(&wizard, &QDialog::finished);
        wizard.open();
        QVERIFY(QTest::qWaitForWindowExposed(&wizard));
        for (int page = 1; page < 5; ++page) {
            // Matters on page 3, where Next depends on the folder's subfolders.
            QTRY_VERIFY(wizard.button(OnboardingButton::next)->isEnabled());
            click(wizard.button(OnboardingButton::next));
        }
        // Taken just before the click, so that earlier log lines cannot satisfy the check below.
        const int mark = TestSupport::sharedLogCount();
        click(wizard.button(OnboardingButton::finish));
        QCOMPARE(storedFlag, std::optional<bool>(false));
        QVERIFY(presentedDuringFinish);
        QVERIFY(!wizard.isPresented());
        QCOMPARE(finished.size(), 1);
        QVERIFY(!store.settings->showOnboardingWizardOnLogin());
        QVERIFY(TestSupport::sharedLogMessagesSince(mark).contains(
            QStringLiteral("Settings: showOnboardingWizardOnLogin changed from 'true' to 'false'")));
    }

    // clang-format off
    void leavingChangesNothing_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("how");
        // Stops at 4 because page 5 shows no Exit button.
        for (int page = 1; page <= 4; ++page)
            QTest::addRow("Exit on page %d", page) << page << QStringLiteral("exit");
        QTest::newRow("close button on page 2") << 2 << QStringLiteral("close");
        QTest::newRow("close button on page 5") << 5 << QStringLiteral("close");
        QTest::newRow("Escape on page 5") << 5 << QStringLiteral("escape");
    }
    // clang-format on

    // Exit, the close button and Escape close the sheet and leave the flag
    // and the store as they were; the next wizard starts on page 1, nothing ticked.
    void leavingChangesNothing()
    {
        QFETCH(int, page);
        QFETCH(QString, how);
        Store store;
        store.useSortedFolder({QStringLiteral("A"), QStringLiteral("B")});
        int finishes = 0;
        {
            // The inner block destroys the wizard before the checks below, so they also cover
            // anything its destruction does.
            OnboardingWizardDialog wizard(
                store.settings, [&] { ++finishes; }, 5, nullptr, servicesOf(store));
            wizard.open();
            QVERIFY(QTest::qWaitForWindowExposed(&wizard));
            while (wizard.model().currentPage() < page) {
                QTRY_VERIFY(wizard.button(OnboardingButton::next)->isEnabled());
                click(wizard.button(OnboardingButton::next));
            }
            // Any text other than "exit" or "close" ends in the Escape branch, so a misspelt row
            // would silently test Escape.
            if (how == QStringLiteral("exit"))
                click(wizard.button(OnboardingButton::exit));
            else if (how == QStringLiteral("close"))
                click(wizard.closeButton());
            else
                QTest::keyClick(&wizard, Qt::Key_Escape);
            QVERIFY(!wizard.isPresented());
        }
        QCOMPARE(finishes, 0);
        QVERIFY(store.settings->showOnboardingWizardOnLogin());
        // With no save pending, the stored value read next is not about to be overwritten by a
        // delayed write.
        QVERIFY(!store.settings->hasPendingSave());
        QVERIFY(store.stored().showOnboardingWizardOnLogin);

        // Uses the same settings as the wizard just left, which shows that progress is not carried
        // over through them.
        OnboardingWizardDialog again(store.settings, {}, 5, nullptr, servicesOf(store));
        QCOMPARE(again.model().currentPage(), 1);
        for (const OnboardingChecklistItem &item : again.checklist()->items())
            QVERIFY(!item.isCompleted);
    }

    // Return is no shortcut for Next or Finish.
    void returnDoesNothing()
    {
        Store store;
        OnboardingWizardDialog wizard(store.settings, {}, 5, nullptr, servicesOf(store));
        wizard.open();
        QVERIFY(QTest::qWaitForWindowExposed(&wizard));
        // QDialog by default lets Return press a default or auto-default push button, so the
        // wizard's buttons have to stay out of that.
        QTest::keyClick(&wizard, Qt::Key_Return);
        QCOMPARE(wizard.model().currentPage(), 1);
        QVERIFY(wizard.isPresented());
    }

    // Without a language bundle every label shows its key.
    void keysWithoutBundle()
    {
        Store store;
        // The empty folder holds no string tables, so lookups have only the key to return.
        QTemporaryDir empty;
        NotificationCenter center;
        LocalizationManager noTexts(empty.path(), &center);
        OnboardingServices services = servicesOf(store);
        // Replaces the Store's texts before the wizard is built; the labels are checked without
        // ever opening it, so they must be set on construction.
        services.localization = &noTexts;
        OnboardingWizardDialog wizard(store.settings, {}, 5, nullptr, services);
        QCOMPARE(wizard.button(OnboardingButton::next)->text(), QStringLiteral("onboarding.next_button"));
        QCOMPARE(wizard.checklist()->textLabel(0)->text(), QStringLiteral("onboarding.checklist.befriend_zuli"));
        QCOMPARE(wizard.windowTitle(), QStringLiteral("onboarding.title"));
    }
};

// Creates the application object and runs the slots. The .moc include that follows is needed
// because the Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(TestOnboardingWizardDialog)
#include "test_onboardingwizarddialog.moc"
