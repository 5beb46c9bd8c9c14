// Runs with a session bus address that leads nowhere, as on a desktop without
// a Secret Service: the sign-in works for the running session, nothing is
// kept anywhere else, and a warning says so.
#include "AuthTestFixture.h"

using namespace AuthTest;
using TestSupport::await;

class TestNoSecretService : public QObject
{
    Q_OBJECT

    Fixture f;

private slots:
    void initTestCase()
    {
        f.start();
        f.reset();
    }

    void signInLastsForTheSessionOnly()
    {
        const int mark = TestSupport::sharedLogCount();
        const TokenData tokens = await(f.client->login(kEmail, kPassword));
        await(f.auth->handleLoginSuccess(tokens));
        QVERIFY(f.auth->isAuthenticated());
        QCOMPARE(f.auth->validAccessToken().value_or(QString()), tokens.access);

        const QStringList lines = TestSupport::sharedLogMessagesSince(mark);
        bool storeFailed = false;
        for (const QString &line : lines)
            storeFailed |= line.startsWith(QStringLiteral("Keychain store failed: Keychain store failed"));
        QVERIFY2(storeFailed, qPrintable(lines.join(QLatin1Char('\n'))));
        QVERIFY(lines.contains(
            QStringLiteral("The secret store did not take the sign-in; it lasts for this session only")));

        // Nothing was kept: a restart finds the user signed out.
        QVERIFY(!await(f.auth->readKeychainTokenData()));
        f.restart();
        QVERIFY(!await(f.auth->validateAuthentication()));
        QVERIFY(f.backend.requests(QStringLiteral("POST"), QString::fromLatin1(StandInBackend::kTokenRefreshPath))
                    .isEmpty());

        // No file of this process holds the token.
        QDirIterator it(qEnvironmentVariable("QUILLMOOR_TEST_ROOT"), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QByteArray bytes = TestSupport::readFile(it.next());
            QVERIFY2(!bytes.contains(tokens.refresh.toUtf8()), qPrintable(it.filePath()));
        }
    }

    void logsHoldNoPasswordOrToken() { f.verifyLogsHoldNoSecrets(); }
};

QTEST_GUILESS_MAIN(TestNoSecretService)
#include "test_nosecretservice.moc"
