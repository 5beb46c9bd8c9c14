// The sheets of a window, one at a time (offscreen, real dialogs): declared
// sheets follow their conditions, requests wait in order and are never shown
// twice, a withdrawn sheet closes without being the user's answer, a turn can
// go on with a second dialog, and a sheet that cannot show passes its turn.

#include <QDialog>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include "ui/controls/SheetQueue.h"

namespace {

// The conditions of a window's sheets, with their change signal.
class Flags : public QObject
{
    Q_OBJECT
public:
    QHash<QString, bool> values;
    void set(const QString &slot, bool value)
    {
        values[slot] = value;
        emit changed();
    }
signals:
    void changed();
};

QDialog *dialogNamed(const QString &name, QWidget *parent)
{
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(name);
    return dialog;
}

} // namespace

class TestSheetQueue : public QObject
{
    Q_OBJECT

    QWidget *m_window = nullptr;

    // Declares `slot` over `flags`; its closings are logged as "slot:user"
    // or "slot:withdrawn", and a closing writes the flag back.
    static void declare(SheetQueue &queue, Flags &flags, const QString &slot, QStringList &closings)
    {
        queue.add({slot,
                   [&flags, slot] { return flags.values.value(slot); },
                   [slot](QWidget *parent) -> QDialog * { return dialogNamed(slot, parent); },
                   [&flags, &closings, slot](bool byUser) {
                       closings.append(slot + (byUser ? QStringLiteral(":user") : QStringLiteral(":withdrawn")));
                       flags.set(slot, false);
                   },
                   {sheetTrigger(&flags, &Flags::changed)}});
    }

private slots:
    void init()
    {
        m_window = new QWidget;
        m_window->resize(300, 200);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
    }
    void cleanup() { delete m_window; }

    // Shown in the order asked, one at a time, never twice; a condition that
    // stops holding takes a waiting sheet back and closes a shown one without
    // it counting as the user's answer; the next opens when one closes.
    void followsConditionsInOrder()
    {
        auto *queue = new SheetQueue(m_window);
        Flags flags;
        QStringList closings;
        for (const char *slot : {"a", "b", "c"})
            declare(*queue, flags, QString::fromLatin1(slot), closings);
        QStringList shown;
        connect(queue, &SheetQueue::sheetShown, this, [&shown](const QString &slot, QDialog *) { shown.append(slot); });

        flags.set(QStringLiteral("b"), true);
        flags.set(QStringLiteral("c"), true);
        flags.set(QStringLiteral("a"), true);
        flags.set(QStringLiteral("b"), true); // already shown: not again
        QCOMPARE(queue->currentSlot(), QStringLiteral("b"));
        QCOMPARE(queue->waiting(), (QStringList{QStringLiteral("c"), QStringLiteral("a")}));
        QPointer<QDialog> b = queue->current();
        QVERIFY(b->isVisible());
        QCOMPARE(b->parentWidget(), m_window);
        QCOMPARE(b->windowModality(), Qt::WindowModal);

        flags.set(QStringLiteral("a"), false);
        QCOMPARE(queue->waiting(), QStringList{QStringLiteral("c")});
        b->reject();
        QCOMPARE(queue->currentSlot(), QStringLiteral("c"));
        QVERIFY(!flags.values.value(QStringLiteral("b")));
        QTRY_VERIFY(!b); // deleted once closed

        flags.set(QStringLiteral("c"), false);
        QCOMPARE(queue->current(), nullptr);
        QCOMPARE(closings, (QStringList{QStringLiteral("b:user"), QStringLiteral("c:withdrawn")}));
        QCOMPARE(shown, (QStringList{QStringLiteral("b"), QStringLiteral("c")}));

        // Held again after closing: shown again.
        flags.set(QStringLiteral("a"), true);
        QCOMPARE(queue->currentSlot(), QStringLiteral("a"));
    }

    // A turn goes on with a second dialog from the first one's closing; a
    // request made in between waits for the second to close.
    void continueWithKeepsTheTurn()
    {
        auto *queue = new SheetQueue(m_window);
        QPointer<QDialog> second;
        QStringList closings;
        queue->request({QStringLiteral("steps"),
                        {},
                        [](QWidget *parent) -> QDialog * { return dialogNamed(QStringLiteral("first"), parent); },
                        [&](bool byUser) {
                            closings.append(byUser ? QStringLiteral("user") : QStringLiteral("withdrawn"));
                            if (!second) {
                                second = dialogNamed(QStringLiteral("second"), m_window);
                                queue->continueWith(second);
                            }
                        },
                        {}});
        queue->request({QStringLiteral("other"),
                        {},
                        [](QWidget *parent) -> QDialog * { return dialogNamed(QStringLiteral("other"), parent); },
                        {},
                        {}});
        queue->request({QStringLiteral("other"), {}, {}, {}, {}}); // waiting already: not twice
        QCOMPARE(queue->current()->objectName(), QStringLiteral("first"));
        queue->current()->accept();
        QCOMPARE(queue->current(), second.data());
        QCOMPARE(queue->currentSlot(), QStringLiteral("steps"));
        QVERIFY(second->isVisible());
        QCOMPARE(queue->waiting(), QStringList{QStringLiteral("other")});
        QTest::qWait(20); // the waiting sheet does not take over
        QCOMPARE(queue->current(), second.data());

        queue->withdraw(QStringLiteral("steps"));
        QCOMPARE(closings, (QStringList{QStringLiteral("user"), QStringLiteral("withdrawn")}));
        QCOMPARE(queue->current()->objectName(), QStringLiteral("other"));
    }

    // A sheet with nothing to show hands its turn on at once; a sheet
    // destroyed under the queue counts as closed; the queue's end takes its
    // sheet with it, unanswered.
    void turnsPassWithoutASheet()
    {
        auto *queue = new SheetQueue(m_window);
        QStringList closings;
        auto log = [&closings](const QString &slot) {
            return [&closings, slot](bool byUser) { closings.append(slot + (byUser ? ":user" : ":withdrawn")); };
        };
        queue->request({QStringLiteral("shown"),
                        {},
                        [](QWidget *parent) -> QDialog * { return dialogNamed(QStringLiteral("shown"), parent); },
                        log(QStringLiteral("shown")),
                        {}});
        queue->request({QStringLiteral("empty"),
                        {},
                        [](QWidget *) -> QDialog * { return nullptr; },
                        log(QStringLiteral("empty")),
                        {}});
        queue->request({QStringLiteral("last"),
                        {},
                        [](QWidget *parent) -> QDialog * { return dialogNamed(QStringLiteral("last"), parent); },
                        log(QStringLiteral("last")),
                        {}});
        delete queue->current();
        QCOMPARE(queue->currentSlot(), QStringLiteral("last"));
        QCOMPARE(closings, (QStringList{QStringLiteral("shown:user"), QStringLiteral("empty:withdrawn")}));

        QPointer<QDialog> last = queue->current();
        delete queue;
        QVERIFY(!last);
        QCOMPARE(closings.size(), 2);
    }
};

QTEST_MAIN(TestSheetQueue)
#include "test_sheetqueue.moc"
