// Settling the name edit that is open in the review table: on apply and when
// another name cell wants to start editing.

#include "ReviewTestSupport.h"
#include "VideoQueueManagerTestAccess.h"

using namespace ReviewTest;

// Checks what happens to a file name being typed when it must be settled. An Editing fixture shows
// two operations on a review sheet and opens an edit by setting its id and text directly.
// commitPendingEdit() then trims the text, checks it and stores, removes or refuses the edit,
// while canStartEditing() does similar work when another cell asks to open. Both act on the
// sheet's one open edit and its map of stored names, so each step in a test starts from what the
// last one left. The metatype lets optional texts serve as table columns.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// The sheet is declared last and so is destroyed before the fixture it was built from. Under the
// template set here the first operation's shown name is "beach", without the extension, and the
// tests rely on that name to take an edit back.
struct Editing
{
    SheetFixture f;
    CategorizationOperation first = operation(QStringLiteral("/in/beach.mp4"), {}, {QStringLiteral("Travel")});
    CategorizationOperation second = operation(QStringLiteral("/in/desk.mp4"), {}, {QStringLiteral("Work")});
    std::unique_ptr<CategorizeVideosSummary> sheet;

    Editing()
    {
        f.settings.setFilenameTemplate(FilenameTemplateEnum::F);
        VideoQueueManagerTestAccess::setCategorizationFlowState(*f.queue, CategorizationFlowState::review());
        sheet = f.sheet(SummaryViewMode::review, {first, second});
        sheet->updateOperations();
    }

    // Opens the edit without asking canStartEditing(), so a test can put an invalid text or an
    // unknown id in place.
    void edit(const QUuid &id, const QString &text)
    {
        sheet->setEditingOperationId(id);
        sheet->setEditingText(text);
    }
};

} // namespace

class TestNameEditCommit : public QObject
{
    Q_OBJECT

private slots:
    // clang-format off
    void commit_data()
    {
        // In both optional columns an empty value means that the map has no entry for the
        // operation, which is different from an entry with an empty text.
        QTest::addColumn<std::optional<QString>>("earlier");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<std::optional<QString>>("stored");
        using Text = std::optional<QString>;
        // Blanks and line breaks at both ends are removed before the name is stored.
        QTest::newRow("trimmed") << Text() << "  Sunny Beach \n" << true << Text("Sunny Beach");
        QTest::newRow("replaces an earlier edit") << Text("old") << "new" << true << Text("new");
        // A refused name leaves the earlier edit as it was.
        QTest::newRow("slash") << Text("old") << "a/b" << false << Text("old");
        QTest::newRow("backslash") << Text() << "a\\b" << false << Text();
        QTest::newRow("colon") << Text() << "12:30" << false << Text();
        QTest::newRow("apostrophe") << Text() << "it's" << false << Text();
        QTest::newRow("double quote") << Text() << "say \"hi\"" << false << Text();
        QTest::newRow("backtick") << Text() << "a`b" << false << Text();
        // The check sees the trimmed text, so " .. " is refused as "..".
        QTest::newRow("two dots") << Text() << " .. " << false << Text();
        QTest::newRow("one dot") << Text() << "." << false << Text();
        // Only the characters listed in the error message are refused. This and the next two rows
        // pin that "?", "*" and an inner tab are stored unchanged.
        QTest::newRow("question mark") << Text() << "what?" << true << Text("what?");
        QTest::newRow("asterisk") << Text() << "star*" << true << Text("star*");
        QTest::newRow("tab inside") << Text() << "a\tb" << true << Text("a\tb");
        // Typing the shown name again, here "beach" after trimming, deletes the entry instead of
        // storing a name equal to the original.
        QTest::newRow("back to the shown name") << Text("old") << "  beach " << true << Text();
        // An emptied cell is accepted and closed, but it neither stores an empty name nor deletes
        // the earlier one.
        QTest::newRow("emptied keeps the earlier edit") << Text("old") << "   " << true << Text("old");
        QTest::newRow("emptied without an earlier edit") << Text() << "" << true << Text();
    }
    // clang-format on

    void commit()
    {
        QFETCH(std::optional<QString>, earlier);
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        QFETCH(std::optional<QString>, stored);
        Editing e;
        const QUuid id = e.first.id;
        // The earlier edit goes straight into the map, so it does not depend on a previous commit.
        if (earlier)
            e.sheet->setFileNameEdits({{id, *earlier}});
        e.edit(id, typed);

        QCOMPARE(e.sheet->commitPendingEdit(), accepted);

        QCOMPARE(e.sheet->fileNameEdits().contains(id), stored.has_value());
        // An empty optional must not be dereferenced; for those rows the check above has already
        // shown that there is no entry.
        if (stored)
            QCOMPARE(e.sheet->fileNameEdits().value(id), *stored);
        QCOMPARE(e.sheet->fileNameEdits().contains(e.second.id), false);
        // The text stays as typed either way; a refused edit stays open.
        QCOMPARE(e.sheet->editingText(), typed);
        QCOMPARE(e.sheet->editingOperationId(), accepted ? std::nullopt : std::optional<QUuid>(id));
        QCOMPARE(e.sheet->showInvalidNameError(), !accepted);
        if (!accepted) {
            const QString trimmed = typed.trimmed();
            // The message quotes the trimmed name, so for " .. " it reads '..'.
            QCOMPARE(e.sheet->invalidNameMessage(),
                     QStringLiteral("The file name '") + trimmed
                         + QStringLiteral("' contains invalid characters or is not allowed.\n\n"
                                          "Valid file names cannot contain: / \\ : \" ' ` and cannot be \".\" or "
                                          "\"..\""));
        }
    }

    // The log lines of a commit, an edit that no longer has its operation,
    // and no pending edit at all.
    void commitLogs()
    {
        Editing e;
        const QString id = e.first.id.toString(QUuid::WithoutBraces).toUpper();
        int mark = logMark();
        e.edit(e.first.id, QStringLiteral(" sun "));
        QVERIFY(e.sheet->commitPendingEdit());
        e.edit(e.first.id, QStringLiteral("beach"));
        QVERIFY(e.sheet->commitPendingEdit());
        e.edit(e.first.id, QStringLiteral("a:b"));
        QVERIFY(!e.sheet->commitPendingEdit());
        // Each commit first logs the trimmed text and then its outcome. The sequence covers a
        // saved name, a return to the shown name and a refusal, and it must match exactly.
        QCOMPARE(logSince(mark),
                 (QStringList{
                     QStringLiteral("commitPendingEdit: editingId=") + id + QStringLiteral(", editingText='sun'"),
                     QStringLiteral("Auto-saved edit in commitPendingEdit: 'sun' for operationId=") + id,
                     QStringLiteral("commitPendingEdit: editingId=") + id + QStringLiteral(", editingText='beach'"),
                     QStringLiteral("Removed edit in commitPendingEdit (reverted to original) for operationId=") + id,
                     QStringLiteral("commitPendingEdit: editingId=") + id + QStringLiteral(", editingText='a:b'"),
                     QStringLiteral("Invalid file name in commitPendingEdit: 'a:b'"),
                 }));

        // An id that no longer matches a shown operation: closed, nothing stored.
        const QUuid gone = QUuid::createUuid();
        // This replaces the refused "a:b" edit, which was still open.
        e.edit(gone, QStringLiteral("ghost"));
        QVERIFY(e.sheet->commitPendingEdit());
        QVERIFY(!e.sheet->fileNameEdits().contains(gone));
        QCOMPARE(e.sheet->editingOperationId(), std::nullopt);

        // The previous commit closed the edit, so both calls now have nothing to check. They
        // succeed and log nothing.
        mark = logMark();
        QVERIFY(e.sheet->commitPendingEdit());
        QVERIFY(e.sheet->canStartEditing(e.second.id));
        QCOMPARE(logSince(mark), QStringList());
    }

    // Another cell may start only once the open edit is acceptable; the same
    // cell always may.
    void switchingCells()
    {
        Editing e;
        const QString firstId = e.first.id.toString(QUuid::WithoutBraces).toUpper();
        const QString secondId = e.second.id.toString(QUuid::WithoutBraces).toUpper();
        e.edit(e.first.id, QStringLiteral("a/b"));
        int mark = logMark();

        // Asking for the cell that is already open skips the check, so even the invalid "a/b"
        // raises no error.
        QVERIFY(e.sheet->canStartEditing(e.first.id));
        QVERIFY(!e.sheet->showInvalidNameError());
        QCOMPARE(logSince(mark), QStringList());

        QVERIFY(!e.sheet->canStartEditing(e.second.id));
        QVERIFY(e.sheet->showInvalidNameError());
        // Switching shows the same message as a commit and adds a request to correct the edit
        // first.
        QCOMPARE(e.sheet->invalidNameMessage(),
                 CategorizeVideosSummary::invalidNameMessageForCommit(QStringLiteral("a/b"))
                     + QStringLiteral("\n\nPlease correct the current edit before editing another field."));
        QCOMPARE(e.sheet->editingOperationId(), std::optional<QUuid>(e.first.id));
        QVERIFY(e.sheet->fileNameEdits().isEmpty());
        // The mark from the start still fits, because the call for the same cell logged nothing.
        QCOMPARE(logSince(mark),
                 (QStringList{QStringLiteral("canStartEditing: validating currentEdit=") + firstId
                                  + QStringLiteral(", newCell=") + secondId + QStringLiteral(", text='a/b'"),
                              QStringLiteral("Blocking new edit - current edit is invalid: 'a/b'")}));

        // The error flag is cleared by hand, so that the check at the end of the test shows that
        // no new error was raised.
        e.sheet->setShowInvalidNameError(false);
        e.sheet->setEditingText(QStringLiteral(" Sunny "));
        mark = logMark();
        // A successful question has a side effect: the open text is trimmed and stored for the
        // first operation.
        QVERIFY(e.sheet->canStartEditing(e.second.id));
        QCOMPARE(e.sheet->fileNameEdits(), (FileNameEdits{{e.first.id, QStringLiteral("Sunny")}}));
        // The cell that asked takes the edit over itself.
        QCOMPARE(e.sheet->editingOperationId(), std::optional<QUuid>(e.first.id));
        QCOMPARE(logSince(mark).last(),
                 QStringLiteral("Auto-saved edit when switching cells: 'Sunny' for operationId=") + firstId);

        // The first cell is still the open one, so "beach" applies to it and removes the "Sunny"
        // entry just stored.
        e.sheet->setEditingText(QStringLiteral("beach"));
        QVERIFY(e.sheet->canStartEditing(e.second.id));
        QVERIFY(e.sheet->fileNameEdits().isEmpty());
        QVERIFY(!e.sheet->showInvalidNameError());
    }
};

// The sheet is tested without a window, so a core application is enough. The moc file has to
// follow the class it describes.
QTEST_GUILESS_MAIN(TestNameEditCommit)
#include "test_nameeditcommit.moc"
