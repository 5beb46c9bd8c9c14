/*
 * Checks the rules that guard file operations: which folder names, relative paths and extensions
 * are accepted, what the errors say, and when an error means that a file already exists. The name
 * checks answer with a bool, while validateRelativePath returns normally or throws, so its tests
 * catch the error with expectThrow and compare its text and kind. The "exists" check is first fed
 * hand-made errors and then a real one from a failed copy.
 */
#include "CategorizationTestSupport.h"

#include "categorization/FileManagerError.h"
#include "foundation/FileIOActor.h"

#include <QTest>

#include <cerrno>

using CategorizationTest::expectThrow;

class TestPathChecks : public QObject
{
    Q_OBJECT

private slots:
    // clang-format off
    void pathComponents_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("slash") << QStringLiteral("a/b") << false;
        QTest::newRow("absolute") << QStringLiteral("/abs") << false;
        QTest::newRow("backslash") << QStringLiteral("a\\b") << false;
        QTest::newRow("colon") << QStringLiteral("a:b") << false;
        QTest::newRow("apostrophe") << QStringLiteral("it's") << false;
        QTest::newRow("backtick") << QStringLiteral("a`b") << false;
        QTest::newRow("double quote") << QStringLiteral("a\"b") << false;
        // The explicit length keeps the NUL: without it the conversion would stop there and the
        // row would test a plain "a".
        QTest::newRow("NUL") << QString::fromUtf16(u"a\0b", 3) << false;
        // Only the exact names "." and ".." are refused; "..." and ".hidden" below are ordinary
        // names.
        QTest::newRow("dot") << QStringLiteral(".") << false;
        QTest::newRow("dot dot") << QStringLiteral("..") << false;
        // Names are not trimmed before the check, so a single blank is not taken for an empty one.
        QTest::newRow("one blank") << QStringLiteral(" ") << true;
        QTest::newRow("three dots") << QStringLiteral("...") << true;
        QTest::newRow("leading dot") << QStringLiteral(".hidden") << true;
        QTest::newRow("reserved elsewhere") << QStringLiteral("CON") << true;
        // Length is not part of the check: 300 characters pass, though common Linux file systems
        // allow 255 bytes for a name.
        QTest::newRow("long") << QString(300, QLatin1Char('x')) << true;
        QTest::newRow("accents") << QStringLiteral("Café Noël") << true;
    }
    // clang-format on

    void pathComponents()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QCOMPARE(isValidPathComponent(name), valid);
    }

    void relativePathMessages()
    {
        auto messageOf = [](const QStringList &components) {
            // A call that throws nothing must fail here, so each message below also proves that
            // the path was refused.
            return expectThrow<FileManagerError>([&] { validateRelativePath(components); }).errorDescription();
        };
        QCOMPARE(messageOf({}), QStringLiteral("Invalid path: Empty relative path array"));
        // The bad component stands unescaped between single quotes, followed by the whole list for
        // context.
        QCOMPARE(messageOf({QStringLiteral("Travel"), QStringLiteral(".."), QStringLiteral("2024")}),
                 QStringLiteral(
                     "Invalid path: Invalid or unsafe path component: '..' in path: [\"Travel\", \"..\", \"2024\"]"));
        // The first bad component is named, even when it is empty.
        QCOMPARE(messageOf({QString(), QStringLiteral("a/b")}),
                 QStringLiteral("Invalid path: Invalid or unsafe path component: '' in path: [\"\", \"a/b\"]"));
        // Quotes, backslashes and control characters are escaped in the list.
        QCOMPARE(messageOf({QStringLiteral("say \"hi\"\\"), QStringLiteral("tab\there")}),
                 QStringLiteral("Invalid path: Invalid or unsafe path component: 'say \"hi\"\\' in path: "
                                "[\"say \\\"hi\\\"\\\\\", \"tab\\there\"]"));
        QCOMPARE(expectThrow<FileManagerError>([] { validateRelativePath({}); }).kind(),
                 FileManagerError::Kind::invalidPath);
        // Success has no return value to compare: an exception would fail the test.
        validateRelativePath({QStringLiteral("Travel"), QStringLiteral("2024"), QStringLiteral(" ")});
    }

    void errorMessages()
    {
        using K = FileManagerError::Kind;
        // Each kind contributes a fixed prefix and the caller's detail follows it; the "Invalid
        // path: " in the messages above comes from here.
        const QList<std::pair<K, QString>> table = {
            {K::bookmarkResolutionFailed, QStringLiteral("Bookmark resolution failed: x")},
            {K::directoryCreationFailed, QStringLiteral("Directory creation failed: x")},
            {K::textFileCreationFailed, QStringLiteral("Text file creation failed: x")},
            {K::fileCopyFailed, QStringLiteral("File copy failed: x")},
            {K::invalidPath, QStringLiteral("Invalid path: x")},
            {K::fileAccessFailed, QStringLiteral("File access failed: x")},
        };
        for (const auto &[kind, message] : table)
            QCOMPARE(FileManagerError(kind, QStringLiteral("x")).errorDescription(), message);
    }

    void fileExistsIsDecidedByTheErrorNumber()
    {
        // A translated text without the English words still counts...
        QVERIFY(isFileExistsError(PlatformError(QString::fromLatin1(PlatformError::kPosixDomain), EEXIST,
                                                QStringLiteral("Die Datei existiert bereits"))));
        // A FileIOError counts too when it carries the error number; the one made from a text
        // alone, further down, does not.
        QVERIFY(isFileExistsError(FileIOError(FileIOError::Kind::operationFailed,
                                              QStringLiteral("Failed to create file '/x': Die Datei existiert bereits"),
                                              EEXIST)));
        // ...and a text that merely mentions the words does not.
        QVERIFY(
            !isFileExistsError(PlatformError::fromErrno(EACCES, QStringLiteral("/data/already exists/file exists"))));
        QVERIFY(!isFileExistsError(FileIOError::operationFailed(QStringLiteral("File exists"))));
        // The number counts only together with its domain, since another domain may use the same
        // value for something else.
        QVERIFY(!isFileExistsError(PlatformError(QStringLiteral("OtherDomain"), EEXIST, QStringLiteral("eexist"))));
        QVERIFY(!isFileExistsError(FileManagerError::fileCopyFailed(QStringLiteral("already exists"))));
        // A null pointer must be answered before anything is rethrown, because rethrowing a null
        // exception_ptr is undefined behaviour.
        QVERIFY(!isFileExistsError(std::exception_ptr()));

        // The real thing, from an exclusive create over an existing file.
        std::exception_ptr failure;
        // The environment variable must name the source folder; otherwise the path leads elsewhere
        // and the copy fails for another reason. If nothing is thrown, failure stays null and the
        // check after the block fails.
        try {
            // A file that surely exists (not __FILE__: ccache may make it relative).
            const QString existing = qEnvironmentVariable("QUILLMOOR_SOURCE_DIR") + QStringLiteral("/CMakeLists.txt");
            FileOps::copyFileNoReplace(existing, existing);
        } catch (...) {
            failure = std::current_exception();
        }
        QVERIFY(isFileExistsError(failure));
    }

    void extensions()
    {
        // Extensions are given without their dot, and one with a dot inside, such as "tar.gz", is
        // refused as a whole.
        QVERIFY(isValidFileExtension(QStringLiteral("mov")));
        for (const QString &ext : {QString(), QStringLiteral("tar.gz"), QStringLiteral(".mov"), QStringLiteral("a/b"),
                                   QString::fromUtf16(u"m\0v", 3)})
            QVERIFY2(!isValidFileExtension(ext), qPrintable(ext));
    }
};

QTEST_GUILESS_MAIN(TestPathChecks)
#include "test_pathchecks.moc"
