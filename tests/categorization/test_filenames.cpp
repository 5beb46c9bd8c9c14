/*
 * Feeds a table of typed names to validateFileName and compares either the cleaned name or the
 * exact error text, then opens a sorted folder through a fake revealer in three situations: access
 * granted, access refused and folder gone. validation_data() supplies the rows, and QTest runs
 * validation() once for each of them. init() and cleanup() bracket each run, table rows included,
 * so an access count left open fails the very test that opened it.
 */
#include "CategorizationTestSupport.h"
#include "fakes/RecordingRevealer.h"

#include "categorization/FileNameValidation.h"
#include "categorization/SortedFolderReveal.h"
#include "foundation/Bookmark.h"

#include <QTemporaryDir>
#include <QTest>

using TestSupport::await;

class TestFileNames : public QObject
{
    Q_OBJECT

private slots:
    void init() { URLUtil::resetForTesting(); }
    // The check comes before the reset, so that it still sees whatever scopes the test left
    // behind.
    void cleanup()
    {
        QVERIFY(CategorizationTest::scopeTableEmpty());
        URLUtil::resetForTesting();
    }

    // clang-format off
    void validation_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("accepted");
        QTest::addColumn<QString>("message");
        // Fills the column a row does not use; validation() takes an empty message to mean that
        // the name must be accepted.
        const QString none;
        const QString forbidden = QStringLiteral("The following characters are not allowed in a file name: :<>\"/\\|?*");
        QTest::newRow("plain") << QStringLiteral("Beach day") << QStringLiteral("Beach day") << none;
        // The no-break space U+00A0 counts as blank too, so nothing is left of this name.
        QTest::newRow("blanks and tabs") << QStringLiteral(" \t \u00a0") << none << QStringLiteral("You must specify a file name.");
        QTest::newRow("controls only") << QStringLiteral("\n\r\x01") << none << QStringLiteral("You must specify a file name.");
        QTest::newRow("trimmed") << QStringLiteral("  clip  ") << QStringLiteral("clip") << none;
        QTest::newRow("inner tab removed") << QStringLiteral("a\tb") << QStringLiteral("ab") << none;
        // Tab and U+0001 are dropped from names, but U+007F is not treated as one of those control
        // characters.
        QTest::newRow("DEL stays") << QStringLiteral("a\x7f") << QStringLiteral("a\x7f") << none;
        QTest::newRow("dot") << QStringLiteral(".") << none << QStringLiteral("'.' is not a valid name.");
        // Blanks are trimmed before the name is judged, so the message quotes two dots without the
        // spaces.
        QTest::newRow("dot dot") << QStringLiteral(" .. ") << none << QStringLiteral("'..' is not a valid name.");
        // At 150 + 1 + 149 = 300 bytes this name is also too long; expecting the character message
        // pins which check comes first.
        QTest::newRow("colon beats length") << QString(150, QLatin1Char('x')) + QLatin1Char(':') + QString(149, QLatin1Char('y'))
                                            << none << forbidden;
        for (const char c : QByteArray(":<>\"/\\|?*"))
            QTest::newRow(qPrintable(QStringLiteral("forbidden ") + QLatin1Char(c)))
                << QStringLiteral("a") + QLatin1Char(c) + QStringLiteral("b") << none << forbidden;
        // Reserved names match in lower case as well, and the message repeats the spelling that
        // was typed.
        QTest::newRow("reserved lower case") << QStringLiteral("con") << none << QStringLiteral("'con' is not a valid name.");
        QTest::newRow("reserved LPT9") << QStringLiteral("LPT9") << none << QStringLiteral("'LPT9' is not a valid name.");
        // Only the exact device names are reserved: a second digit here, and a zero or an
        // extension in the next rows, make the name acceptable.
        QTest::newRow("COM10") << QStringLiteral("COM10") << QStringLiteral("COM10") << none;
        QTest::newRow("LPT0") << QStringLiteral("LPT0") << QStringLiteral("LPT0") << none;
        QTest::newRow("CON with extension") << QStringLiteral("CON.txt") << QStringLiteral("CON.txt") << none;
        QTest::newRow("composed") << QStringLiteral("Cafe\u0301") << QStringLiteral("Caf\u00e9") << none;
        QTest::newRow("200 bytes") << QString(200, QLatin1Char('a')) << QString(200, QLatin1Char('a')) << none;
        QTest::newRow("201 bytes") << QString(201, QLatin1Char('a')) << none << QStringLiteral("The file name is too long.");
        // The limit is 200 bytes of UTF-8, not 200 characters: U+00E9 takes two bytes, so 100
        // letters just fit and 101 make 202.
        QTest::newRow("100 two-byte letters") << QString(100, QChar(0xe9)) << QString(100, QChar(0xe9)) << none;
        QTest::newRow("101 two-byte letters") << QString(101, QChar(0xe9)) << none << QStringLiteral("The file name is too long.");
        // Measured after composition: 100 decomposed letters are 300 bytes typed, 200 composed.
        QString decomposed;
        for (int i = 0; i < 100; ++i)
            decomposed += QStringLiteral("e\u0301");
        QTest::newRow("decomposed 100") << decomposed << QString(100, QChar(0xe9)) << none;
    }
    // clang-format on

    void validation()
    {
        QFETCH(QString, input);
        QFETCH(QString, accepted);
        QFETCH(QString, message);
        const auto result = validateFileName(input);
        if (message.isEmpty()) {
            // Looking for the error first reports an unexpected rejection by its message;
            // std::get<QString> would throw instead.
            if (auto *error = std::get_if<FileNameValidationError>(&result))
                QFAIL(qPrintable(error->message()));
            QCOMPARE(std::get<QString>(result), accepted);
        } else {
            QVERIFY(std::holds_alternative<FileNameValidationError>(result));
            QCOMPARE(std::get<FileNameValidationError>(result).message(), message);
        }
    }

    void revealShowsTheFolderWithAccessHeld()
    {
        QTemporaryDir dir(CategorizationTest::scratchParent() + QStringLiteral("/reveal-XXXXXX"));
        const QUrl folder = QUrl::fromLocalFile(dir.path());
        auto revealer = std::make_shared<RecordingRevealer>();
        // Stays -1 if the folder is never shown, which differs from 0, shown without access.
        int countWhileShown = -1;
        struct Probe : FolderRevealer
        {
            std::function<void(const QUrl &)> f;
            void revealFolder(const QUrl &u) override { f(u); }
        };
        auto probe = std::make_shared<Probe>();
        // The count is sampled inside the callback because it matters only while the folder is
        // being shown; cleanup() later checks that the access was given back.
        probe->f = [&](const QUrl &u) {
            countWhileShown = URLUtil::securityScopeRefCount(u);
            revealer->revealFolder(u);
        };
        await(openSortedFolder(Bookmark::create(folder), probe));
        QCOMPARE(revealer->folders, QList<QUrl>{folder});
        QCOMPARE(countWhileShown, 1);

        // Access refused: logged, nothing shown.
        URLUtil::setAccessHooks({[](const QUrl &) { return false; }, [](const QUrl &) {}});
        int mark = TestSupport::sharedLogCount();
        await(openSortedFolder(Bookmark::create(folder), revealer));
        // Still the one folder from the first call, since the same recorder serves all three
        // cases.
        QCOMPARE(revealer->folders.size(), 1);
        QVERIFY(TestSupport::sharedLogMessagesSince(mark).contains(
            QStringLiteral("Failed to access security-scoped resource for folder")));
        // Clears the refusing hook, so that the last case fails because the folder is gone and not
        // because access is denied.
        URLUtil::setAccessHooks({});

        // A bookmark that no longer resolves: logged, nothing shown.
        const QByteArray bookmark = Bookmark::create(folder);
        dir.remove();
        mark = TestSupport::sharedLogCount();
        await(openSortedFolder(bookmark, revealer));
        QCOMPARE(revealer->folders.size(), 1);
        const QStringList lines = TestSupport::sharedLogMessagesSince(mark);
        // Checked before first() is used: a failed comparison returns here, so the list is never
        // read while empty.
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith(QStringLiteral("Failed to open sorted folder: ")), qPrintable(lines.first()));
    }
};

QTEST_GUILESS_MAIN(TestFileNames)
#include "test_filenames.moc"
