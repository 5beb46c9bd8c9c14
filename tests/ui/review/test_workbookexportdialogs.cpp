// The workbook export's save panel and alerts as Qt dialogs (offscreen),
// answered through their own signals.

#include "TestSupport.h"

#include "ui/review/DialogWorkbookExportPresenter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorotask.h>

namespace {

// Starts a presenter request, polls the application's top-level windows until a visible dialog of
// the wanted type appears, then answers it as a user would. Save requests run as detached
// coroutines that write into an Answer on the test's stack, so a test waits for done before it
// reads url. The lookup returns the first visible match, so each dialog has to be dismissed before
// the next request of its kind starts.
template<typename T>
T *openDialog()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<T *>(w); d && d->isVisible())
            return d;
    return nullptr;
}

struct Answer
{
    // Kept apart from url because a cancelled panel also yields an empty url; only this flag tells
    // "cancelled" from "not answered yet".
    bool done = false;
    std::optional<QUrl> url;
};

// The request is taken by value so the coroutine frame owns it across the suspension; presenter
// and answer are plain pointers and must outlive the task.
QCoro::Task<void> choose(DialogWorkbookExportPresenter *presenter, SaveFileRequest request, Answer *answer)
{
    QCoro::Task<std::optional<QUrl>> choosing = presenter->chooseSaveLocation(request);
    answer->url = co_await choosing;
    answer->done = true;
}

} // namespace

class TestWorkbookExportDialogs : public QObject
{
    Q_OBJECT

private slots:
    void savePanel()
    {
        QTemporaryDir dir;
        QWidget window;
        window.show();
        DialogWorkbookExportPresenter presenter(&window);
        const SaveFileRequest request{QStringLiteral("Save Categorization Workbook"), QStringLiteral("Quillmoor.xlsx"),
                                      QStringLiteral("xlsx")};

        Answer answer;
        fireAndForget(choose(&presenter, request, &answer), QStringLiteral("choose"));
        QFileDialog *panel = nullptr;
        QTRY_VERIFY((panel = openDialog<QFileDialog>()));
        QCOMPARE(panel->windowTitle(), request.title);
        QCOMPARE(panel->acceptMode(), QFileDialog::AcceptSave);
        QCOMPARE(panel->defaultSuffix(), QStringLiteral("xlsx"));
        QCOMPARE(panel->isModal(), true);
        panel->setDirectory(dir.path());
        panel->selectFile(dir.filePath(QStringLiteral("Quillmoor.xlsx")));
        // QFileDialog::accept is protected, so the call goes through the public QDialog slot;
        // being virtual, it still runs the file dialog's own version.
        static_cast<QDialog *>(panel)->accept();
        QTRY_VERIFY(answer.done);
        QCOMPARE(answer.url, std::optional(QUrl::fromLocalFile(dir.filePath(QStringLiteral("Quillmoor.xlsx")))));

        Answer cancelled;
        fireAndForget(choose(&presenter, request, &cancelled), QStringLiteral("choose"));
        QTRY_VERIFY((panel = openDialog<QFileDialog>()));
        panel->reject();
        QTRY_VERIFY(cancelled.done);
        QCOMPARE(cancelled.url, std::nullopt);

        // A panel that goes away unanswered counts as cancelled.
        Answer gone;
        fireAndForget(choose(&presenter, request, &gone), QStringLiteral("choose"));
        QTRY_VERIFY((panel = openDialog<QFileDialog>()));
        delete panel;
        QTRY_VERIFY(gone.done);
        QCOMPARE(gone.url, std::nullopt);
    }

    // Texts with names and error descriptions are shown as they are.
    void alert()
    {
        QWidget window;
        window.show();
        DialogWorkbookExportPresenter presenter(&window);
        // Holds a tag and an ampersand, so a label that guessed at rich text would show something
        // else than this string.
        const QString detail = QStringLiteral("Could not save the workbook: <b>not bold</b> & more");
        presenter.showAlert(ExportAlert{QStringLiteral("Export Failed"), detail, ExportAlert::Style::warning});

        QMessageBox *box = nullptr;
        QTRY_VERIFY((box = openDialog<QMessageBox>()));
        QCOMPARE(box->text(), QStringLiteral("Export Failed"));
        QCOMPARE(box->informativeText(), detail);
        QCOMPARE(box->icon(), QMessageBox::Warning);
        // Qt's own object name for the informative text label, which QMessageBox has no accessor
        // for.
        auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
        QVERIFY(label);
        QCOMPARE(label->textFormat(), Qt::PlainText);
        // Becomes null only when the box is destroyed, so the wait below fails for a box that is
        // merely hidden.
        QPointer<QMessageBox> closing(box);
        box->button(QMessageBox::Ok)->click();
        QTRY_VERIFY(!closing);

        presenter.showAlert(ExportAlert{QStringLiteral("Workbook Saved"), QStringLiteral("Saved."),
                                        ExportAlert::Style::informational});
        QTRY_VERIFY((box = openDialog<QMessageBox>()));
        QCOMPARE(box->icon(), QMessageBox::Information);
        box->close();
    }
};

QTEST_MAIN(TestWorkbookExportDialogs)
#include "test_workbookexportdialogs.moc"
