// The picker with a help line per option (offscreen): the button, the open
// list, choosing, and pictures of both settings it serves.

#include "ScreenshotSupport.h"

#include "ui/controls/PickerWithHelpTextView.h"
#include "ui/controls/Theme.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

namespace {

// A plain two-way choice: a policy other than ReusePrecedingCategorization gets the subfolder
// text, so a third policy would need its own branch here and in policyHelp.
QString policyLabel(NoVoicenotePolicyEnum policy)
{
    return policy == NoVoicenotePolicyEnum::ReusePrecedingCategorization
        ? QStringLiteral("Use the previous video's folder")
        : QStringLiteral("Copy to the unsorted subfolder");
}

// Optional because the picker accepts options without a help line; both policies do have a
// sentence, long enough to fill the wide list in policyPictures.
std::optional<QString> policyHelp(NoVoicenotePolicyEnum policy)
{
    if (policy == NoVoicenotePolicyEnum::ReusePrecedingCategorization)
        return QStringLiteral("A video without a voice note goes into the same folder as the video before it, so "
                              "you only need to speak once for a series of clips filmed at the same place.");
    return QStringLiteral("A video without a voice note goes into the unsorted subfolder, where you can file it "
                          "by hand later.");
}

// There is no default branch, so compilers that check enum switches can point out a new template
// that has no label. A value outside the listed cases falls through to a null string.
QString templateLabel(FilenameTemplateEnum value)
{
    switch (value) {
    case FilenameTemplateEnum::YYMMDD_HHMMSS_F:
        return QStringLiteral("Date, time (24 h) and name");
    case FilenameTemplateEnum::YYMMDD_hhmmss_F:
        return QStringLiteral("Date, time (12 h) and name");
    case FilenameTemplateEnum::YYMMDD_F:
        return QStringLiteral("Date and name");
    case FilenameTemplateEnum::F:
        return QStringLiteral("Name only");
    }
    return {};
}

// The samples show one moment in each format, so the rows can be compared: 18:30:05 on 240612
// reads 183005 in the 24 h form and 063005PM in the 12 h form.
std::optional<QString> templateExample(FilenameTemplateEnum value)
{
    switch (value) {
    case FilenameTemplateEnum::YYMMDD_HHMMSS_F:
        return QStringLiteral("240612_183005_Birthday cake.mp4");
    case FilenameTemplateEnum::YYMMDD_hhmmss_F:
        return QStringLiteral("240612_063005PM_Birthday cake.mp4");
    case FilenameTemplateEnum::YYMMDD_F:
        return QStringLiteral("240612_Birthday cake.mp4");
    case FilenameTemplateEnum::F:
        return std::nullopt; // the name says it all
    }
    // An empty optional, not an empty string: it means no help line.
    return {};
}

// The rows in child order, which the tests index as option order; empty while there is no popover.
// The popover owns the rows, so fetch them again after the list has been reopened.
QList<PickerRow *> rowsOf(const PickerWithHelpTextView &picker)
{
    return picker.popover() ? picker.popover()->findChildren<PickerRow *>() : QList<PickerRow *>{};
}

// Dividers are plain widgets known only by their object name, so the string here must match the
// one the picker sets, or the count drops to 0.
int dividersOf(const PickerWithHelpTextView &picker)
{
    return picker.popover() ? int(picker.popover()->findChildren<QWidget *>(QStringLiteral("pickerDivider")).size())
                            : 0;
}

// The button with its open list under it, as a user sees them.
void saveOpen(PickerWithHelpTextView &picker, const QString &name)
{
    // Button and list are grabbed separately and put together by hand, since the list is placed in
    // screen coordinates and a grab of the button would not include it.
    const QImage button = picker.grab().toImage();
    const QImage list = picker.popover()->grab().toImage();
    const QPoint buttonAt = picker.mapToGlobal(QPoint(0, 0));
    const QPoint listAt = picker.popover()->pos();
    // The smallest rectangle around both, plus 8 pixels on each side. A 390x24 button at (100,100)
    // and a 400x120 list at (95,126) unite to 400x146 at (95,100), then grow to 416x162 at
    // (87,92); the button is drawn at (13,8), the list at (8,34).
    const QRect area = QRect(buttonAt, button.size()).united(QRect(listAt, list.size())).adjusted(-8, -8, 8, 8);
    QImage image(area.size(), QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so the margin and the gaps beside the button need a
    // fill.
    image.fill(picker.palette().color(QPalette::Window));
    QPainter painter(&image);
    painter.drawImage(buttonAt - area.topLeft(), button);
    painter.drawImage(listAt - area.topLeft(), list);
    painter.end();
    // A failure here marks the test as failed but returns only from this helper; the calling test
    // goes on.
    QVERIFY(image.save(TestSupport::screenshotPath(name)));
}

// Compares distances instead of exact colours, because a tint is only a shade towards the accent.
// With background (240,240,240) and accent (0,120,255) the background is 375 away; a pixel of
// (200,220,243) is 312 away, so it counts as tinted.
bool leansToAccent(const QImage &image, const QPoint &at, const QColor &background)
{
    const QColor pixel = image.pixelColor(at);
    const QColor accent = Theme::color(ThemeColor::accent);
    // Nearer the accent than the plain background is.
    auto distance = [](const QColor &a, const QColor &b) {
        return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
    };
    return pixel != background && distance(pixel, accent) < distance(background, accent);
}

} // namespace

// Qt Test runs each private slot as a test of its own. Each one builds its own picker, so none
// depends on the order or on state left by another.
class TestPicker : public QObject
{
    Q_OBJECT

private slots:
    // A row per case with its help line, a divider between rows, the tint on
    // the chosen case; a choice sets, signals once and closes.
    void chooseFromTheList()
    {
        FilenameTemplateEnum chosen = FilenameTemplateEnum::YYMMDD_F;
        QList<FilenameTemplateEnum> told;
        // The callback collects each reported value in told, which lets the test check both what
        // was reported and how often.
        PickerWithHelpTextView *picker = makeSettingPicker<FilenameTemplateEnum>(
            chosen, templateLabel, templateExample, 400, [&](FilenameTemplateEnum value) { told << value; });
        // The picker has no parent, so this pointer deletes it. It is declared after told, hence
        // destroyed first, and the callback never outlives the list it refers to.
        std::unique_ptr<PickerWithHelpTextView> owner(picker);
        // The button is 390 wide and the list 400, so the width check below proves that the list
        // takes its own width and not the button's.
        picker->resize(390, picker->sizeHint().height());
        picker->show();
        QVERIFY(QTest::qWaitForWindowExposed(picker));
        QCOMPARE(picker->selectedLabel(), QStringLiteral("Date and name"));
        QVERIFY(!picker->isPopoverShown());
        TestSupport::saveScreenshot(picker, QStringLiteral("picker-template-closed"));

        QTest::mouseClick(picker, Qt::LeftButton);
        QVERIFY(picker->isPopoverShown());
        QCOMPARE(picker->popover()->width(), 400);
        QList<PickerRow *> rows = rowsOf(*picker);
        QCOMPARE(rows.size(), 4);
        QCOMPARE(dividersOf(*picker), 3);
        QVERIFY(rows[0]->hasHelpLine());
        QVERIFY(!rows[3]->hasHelpLine());
        QCOMPARE(rows[3]->findChildren<QLabel *>().size(), 1);
        QCOMPARE(rows[0]->findChildren<QLabel *>().size(), 2);
        // The last row ends the list: nothing but the padding under it.
        QVERIFY(rows[3]->geometry().bottom() >= picker->popover()->height() - 6);
        QList<bool> tinted;
        for (PickerRow *row : rows)
            tinted << row->isSelected();
        QCOMPARE(tinted, (QList<bool>{false, false, true, false}));
        const QColor window = picker->popover()->palette().color(QPalette::Window);
        // The sample point lies near the row's corner, to read the row's background rather than
        // its text.
        QVERIFY(leansToAccent(rows[2]->grab().toImage(), QPoint(3, 3), window));
        QVERIFY(!leansToAccent(rows[1]->grab().toImage(), QPoint(3, 3), window));
        saveOpen(*picker, QStringLiteral("picker-template-open"));

        // The current case again: kept, nothing told, closed.
        QTest::mouseClick(rows[2], Qt::LeftButton);
        // Opening is checked at once, but closing is polled with the event loop running, so it may
        // finish a little later.
        QTRY_VERIFY(!picker->isPopoverShown());
        QCOMPARE(pickerValue<FilenameTemplateEnum>(picker->selection()), FilenameTemplateEnum::YYMMDD_F);
        QVERIFY(told.isEmpty());

        // Another case: chosen, told once, closed; the tint moves with it.
        QTest::mouseClick(picker, Qt::LeftButton);
        QVERIFY(picker->isPopoverShown());
        QTest::mouseClick(rowsOf(*picker)[0], Qt::LeftButton);
        QTRY_VERIFY(!picker->isPopoverShown());
        // Exactly one entry: choosing the current case before this added none.
        QCOMPARE(told, QList<FilenameTemplateEnum>{FilenameTemplateEnum::YYMMDD_HHMMSS_F});
        QCOMPARE(picker->selectedLabel(), QStringLiteral("Date, time (24 h) and name"));
        picker->showPopover();
        rows = rowsOf(*picker);
        QVERIFY(rows[0]->isSelected());
        QVERIFY(!rows[2]->isSelected());

        // The keyboard: Down moves to the next row, Return chooses it; Esc closes.
        QTest::keyClick(rows[0], Qt::Key_Down);
        QVERIFY(rows[1]->hasFocus());
        QTest::keyClick(rows[1], Qt::Key_Return);
        QTRY_VERIFY(!picker->isPopoverShown());
        // Row 1 is the 12 h template, the second and last value reported in this test.
        QCOMPARE(told.last(), FilenameTemplateEnum::YYMMDD_hhmmss_F);
        picker->showPopover();
        QTest::keyClick(picker->popover(), Qt::Key_Escape);
        QTRY_VERIFY(!picker->isPopoverShown());
        // One report from the mouse choice and one from Return; closing with Esc added nothing.
        QCOMPARE(told.size(), 2);
    }

    // One option: one row, no divider. A long label stays on one line.
    void singleOptionAndLongLabel()
    {
        const QString longLabel = QStringLiteral("A label much longer than the button could ever show in one line");
        PickerWithHelpTextView picker({{QStringLiteral("only"), longLabel, std::nullopt}}, QStringLiteral("only"), 300);
        const int oneLine = picker.sizeHint().height();
        picker.resize(160, oneLine);
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        // Checked again after the button was narrowed to 160: the hint stays at one text line plus
        // 8 pixels, so a font height of 15 gives 23 and the label has not wrapped.
        QCOMPARE(picker.sizeHint().height(), picker.fontMetrics().height() + 8);
        TestSupport::saveScreenshot(&picker, QStringLiteral("picker-long-label"));

        picker.showPopover();
        QCOMPARE(rowsOf(picker).size(), 1);
        QCOMPARE(dividersOf(picker), 0);
        picker.hidePopover();
        QTRY_VERIFY(!picker.isPopoverShown());

        // A click on the button while the list is open only closes it.
        QTest::mouseClick(&picker, Qt::LeftButton);
        QVERIFY(picker.isPopoverShown());
        QTest::mouseClick(&picker, Qt::LeftButton);
        QTRY_VERIFY(!picker.isPopoverShown());
    }

    // New texts keep the selection and redraw the label; an open list closes
    // rather than show the old texts.
    void newOptionTexts()
    {
        // Options are matched by their value, here 1 and 2, and not by their text. Value 2 is in
        // both lists, which is how the selection survives the new texts.
        PickerWithHelpTextView picker(
            {{1, QStringLiteral("Copy to \"Later\""), std::nullopt}, {2, QStringLiteral("Reuse"), std::nullopt}}, 2,
            300);
        // Watches that replacing the texts is not reported as a choice by the user.
        QSignalSpy told(&picker, &PickerWithHelpTextView::selectionChanged);
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        picker.showPopover();
        QVERIFY(picker.isPopoverShown());
        picker.setOptions({{1, QStringLiteral("Copy to \"Someday\""), std::nullopt},
                           {2, QStringLiteral("Wiederverwenden"), std::nullopt}});
        QTRY_VERIFY(!picker.isPopoverShown());
        QCOMPARE(picker.selection(), QVariant(2));
        QCOMPARE(picker.selectedLabel(), QStringLiteral("Wiederverwenden"));
        QCOMPARE(QAccessible::queryAccessibleInterface(&picker)->text(QAccessible::Value),
                 QStringLiteral("Wiederverwenden"));
        QCOMPARE(told.count(), 0);
        picker.showPopover();
        QCOMPARE(rowsOf(picker).first()->accessibleName(), QStringLiteral("Copy to \"Someday\""));
        picker.hidePopover();
    }

    // To assistive technology: a drop-down called by the label whose buddy it
    // is, its value the chosen option; pressing it, Return or Alt+Down opens
    // the list, and a choice by keys changes the value.
    void namedByItsLabelValuedByItsChoice()
    {
        QWidget row;
        auto *layout = new QHBoxLayout(&row);
        auto *label = new QLabel(QStringLiteral("File &name"), &row);
        auto *picker =
            new PickerWithHelpTextView({{1, QStringLiteral("Keep"), std::nullopt},
                                        {2, QStringLiteral("Date first"), QStringLiteral("2024-05-01 trip")}},
                                       1, 300, &row);
        layout->addWidget(label);
        layout->addWidget(picker);
        row.show();
        // Waits for an active window, not just an exposed one, because the focus checks below need
        // activation.
        QVERIFY(QTest::qWaitForWindowActive(&row));

        QAccessibleInterface *a11y = QAccessible::queryAccessibleInterface(picker);
        QVERIFY(a11y);
        QCOMPARE(a11y->role(), QAccessible::ComboBox);
        QCOMPARE(a11y->text(QAccessible::Name), QString()); // no label tied to it yet
        // The name is looked up when asked for, so a buddy set later is found by the same
        // interface. The & that marks the shortcut is dropped from the name.
        label->setBuddy(picker);
        QCOMPARE(a11y->text(QAccessible::Name), QStringLiteral("File name"));
        QCOMPARE(a11y->text(QAccessible::Value), QStringLiteral("Keep"));
        // An explicit name takes precedence over the buddy label; it is cleared again afterwards.
        picker->setAccessibleName(QStringLiteral("Template"));
        QCOMPARE(a11y->text(QAccessible::Name), QStringLiteral("Template"));
        picker->setAccessibleName(QString());

        QAccessibleActionInterface *actions = a11y->actionInterface();
        QVERIFY(actions);
        QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
        QVERIFY(a11y->state().collapsed);
        actions->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(picker->isPopoverShown());
        QVERIFY(a11y->state().expanded);
        // The chosen row has the focus: Down and Return choose the next one.
        QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget()->parentWidget() == picker->popover());
        // Tab moves the focus from the chosen first row to the second. The focus widget is read
        // again for Return, so the key goes to the new row.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(!picker->isPopoverShown());
        QCOMPARE(picker->selection(), QVariant(2));
        QCOMPARE(a11y->text(QAccessible::Value), QStringLiteral("Date first"));

        // The modifiers are spelled out as KeyboardModifiers so that all three pairs have one
        // type, which the braced list needs.
        for (const auto &[key, modifiers] : {std::pair{Qt::Key_Return, Qt::KeyboardModifiers()},
                                             std::pair{Qt::Key_Down, Qt::KeyboardModifiers(Qt::AltModifier)},
                                             std::pair{Qt::Key_Space, Qt::KeyboardModifiers()}}) {
            // Closing the list may leave the focus elsewhere, so each round gives it back to the
            // button before sending the key.
            picker->activateWindow();
            picker->setFocus();
            QTRY_VERIFY(picker->hasFocus());
            QTest::keyClick(picker, key, modifiers);
            QTRY_VERIFY2(picker->isPopoverShown(), qPrintable(QKeySequence(key | modifiers).toString()));
            picker->hidePopover();
            QTRY_VERIFY(!picker->isPopoverShown());
        }
        // Down without Alt must leave the list closed; the button still has the focus from the
        // last round.
        QTest::keyClick(picker, Qt::Key_Down);
        QVERIFY(!picker->isPopoverShown());
    }

    // The no-voice-note policy at 780 with its help sentences, closed and open.
    void policyPictures()
    {
        QWidget page;
        page.setAutoFillBackground(true);
        page.resize(420, 60);
        // No callback is needed, as nothing is chosen here, and the page owns the picker.
        PickerWithHelpTextView *picker = makeSettingPicker<NoVoicenotePolicyEnum>(
            NoVoicenotePolicyEnum::CopyToUnsortedSubfolder, policyLabel, policyHelp, 780, {}, &page);
        // Placed by hand, as the page has no layout: 15 + 390 leaves 15 of the 420 pixels on the
        // right, equal to the left margin.
        picker->setGeometry(15, 15, 390, picker->sizeHint().height());
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        TestSupport::saveScreenshot(&page, QStringLiteral("picker-policy-closed"));
        picker->showPopover();
        QVERIFY(picker->isPopoverShown());
        QCOMPARE(rowsOf(*picker).size(), 2);
        QCOMPARE(dividersOf(*picker), 1);
        saveOpen(*picker, QStringLiteral("picker-policy-open"));
        picker->hidePopover();
    }
};

// Supplies main with the application object that widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(TestPicker)
#include "test_picker.moc"
