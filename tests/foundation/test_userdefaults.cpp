// User defaults: a value written is read back at once and reaches the file
// on the writer thread; writing the value that is already stored leaves the
// file alone (no lock, no flush, no new file).

#include "TestSupport.h"

#include "foundation/UserDefaults.h"

#include <QStringList>
#include <QTest>

#include <sys/stat.h>

namespace {

// The file's identity: every write replaces it with a new file.
ino_t fileIdentity()
{
    struct stat info
    {};
    // 0 means that there is no file to identify; the test checks for it before comparing
    // identities.
    if (::stat(UserDefaults::filePath().toLocal8Bit().constData(), &info) != 0)
        return 0;
    return info.st_ino;
}

} // namespace

class TestUserDefaults : public QObject
{
    Q_OBJECT

private slots:
    // clang-format off
    void sameValueIsNotWrittenAgain_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QVariant>("other");
        QTest::newRow("text") << QVariant(QStringLiteral("en-US")) << QVariant(QStringLiteral("de-DE"));
        QTest::newRow("number") << QVariant(5) << QVariant(6);
        QTest::newRow("flag") << QVariant(true) << QVariant(false);
        // A list with one entry must still compare equal to what is stored, even though it could
        // be mistaken for plain text.
        QTest::newRow("one path") << QVariant(QStringList{QStringLiteral("/opt/a b")})
                                  << QVariant(QStringList{QStringLiteral("/opt/a b"), QStringLiteral("/opt/c")});
        // The comma inside a path must not be taken for a separator between entries.
        QTest::newRow("paths") << QVariant(QStringList{QStringLiteral("/x"), QStringLiteral("/y, z")})
                               << QVariant(QStringList{QStringLiteral("/x")});
        // "5" and "05" are the same number but different texts, so the change has to be written.
        QTest::newRow("text that reads as a number") << QVariant(QStringLiteral("5")) << QVariant(QStringLiteral("05"));
    }
    // clang-format on

    void sameValueIsNotWrittenAgain()
    {
        QFETCH(QVariant, value);
        QFETCH(QVariant, other);
        const QString key = QStringLiteral("Test.%1").arg(QString::fromLatin1(QTest::currentDataTag()));

        UserDefaults::setValue(key, value);
        // The file is written on another thread, so its identity means nothing until the pending
        // writes are done.
        UserDefaults::waitForWrites();
        const ino_t written = fileIdentity();
        QVERIFY(written != 0);
        UserDefaults::setValue(key, value);
        UserDefaults::waitForWrites();
        QCOMPARE(fileIdentity(), written);
        QVariant read = UserDefaults::value(key);
        // The value may come back in another type than it was set in, so it is converted before
        // the comparison.
        QVERIFY(read.convert(value.metaType()));
        QCOMPARE(read, value);

        UserDefaults::setValue(key, other);
        UserDefaults::waitForWrites();
        QVERIFY(fileIdentity() != written);
        read = UserDefaults::value(key);
        QVERIFY(read.convert(other.metaType()));
        QCOMPARE(read, other);
    }

    void aKeyNotYetStoredIsWritten()
    {
        // Makes sure that a file exists, so the identity taken next is a real one.
        UserDefaults::setValue(QStringLiteral("Test.first"), QStringLiteral("a"));
        UserDefaults::waitForWrites();
        const ino_t before = fileIdentity();
        // An absent key also reads as empty, so comparing values alone would take this for no
        // change. Setting it must still write the file.
        UserDefaults::setValue(QStringLiteral("Test.absent"), QString());
        UserDefaults::waitForWrites();
        QVERIFY(fileIdentity() != before);
        // An empty result instead of "fallback" shows that the key is now stored.
        QVERIFY(UserDefaults::value(QStringLiteral("Test.absent"), QStringLiteral("fallback")).toString().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestUserDefaults)
#include "test_userdefaults.moc"
