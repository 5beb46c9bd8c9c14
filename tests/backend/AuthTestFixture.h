#pragma once

// Shared set-up of the sign-in tests: a stand-in backend on 127.0.0.1 that the
// process's backend origin points at, a secret-store service name of this
// process alone, and a clock the test moves by hand.

#include "StandInBackend.h"
#include "TestSupport.h"

#include "backend/APIConfig.h"
#include "backend/QuillmoorAPIClient.h"
#include "backend/QuillmoorAuthManager.h"
#include "foundation/AppInfo.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDirIterator>
#include <QProcess>
#include <QTest>

#include <memory>

namespace AuthTest {

inline const QString kEmail = QStringLiteral("ann@example.test");
inline const QString kPassword = QStringLiteral("correct-horse-battery-staple-7");
inline const QString kUnverifiedEmail = QStringLiteral("new@example.test");
inline const QString kUnverifiedPassword = QStringLiteral("fresh-account-password-9");

struct Fixture
{
    StandInBackend backend;
    QString service =
        AppInfo::identifier() + QStringLiteral(".test-") + QString::number(QCoreApplication::applicationPid());
    std::shared_ptr<KeychainService> keychain = std::make_shared<KeychainService>();
    QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    std::unique_ptr<QuillmoorAPIClient> client;
    std::unique_ptr<QuillmoorAuthManager> auth;

    // Starts the backend and points this process's origin at it; call once.
    void start()
    {
        backend.start();
        qputenv(BackendConfig::kOriginEnvironmentVariable, backend.baseURL().toUtf8());
        StandInBackend::Account ann;
        ann.email = kEmail;
        ann.password = kPassword;
        ann.firstName = QStringLiteral("Ann");
        backend.addAccount(ann);
        StandInBackend::Account unverified;
        unverified.email = kUnverifiedEmail;
        unverified.password = kUnverifiedPassword;
        unverified.emailVerified = false;
        unverified.id = 2;
        backend.addAccount(unverified);
    }

    // A fresh client and manager, as after a restart of the application.
    void restart()
    {
        auth.reset();
        client = std::make_unique<QuillmoorAPIClient>();
        auth = std::make_unique<QuillmoorAuthManager>(client.get(), keychain, service, [this] { return now; });
    }

    void reset()
    {
        keychain->removeAll(service);
        backend.clearRequests();
        restart();
    }

    void signIn()
    {
        const TokenData tokens = TestSupport::await(client->login(kEmail, kPassword));
        TestSupport::await(auth->handleLoginSuccess(tokens));
    }

    // The stored item's secret as another Secret Service client sees it.
    QByteArray storedSecret() const
    {
        QProcess p;
        p.start(QStringLiteral("secret-tool"),
                {QStringLiteral("lookup"), QStringLiteral("service"), service, QStringLiteral("account"),
                 QStringLiteral("default")});
        p.waitForFinished(20000);
        return p.readAllStandardOutput();
    }

    // How many items the service holds, whatever their account.
    int storedItemCount() const
    {
        QProcess p;
        p.start(QStringLiteral("secret-tool"),
                {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("service"), service});
        p.waitForFinished(20000);
        const QByteArray out = p.readAllStandardOutput() + p.readAllStandardError();
        int count = 0;
        for (const QByteArray &line : out.split('\n'))
            count += line.startsWith("[/") ? 1 : 0;
        return count;
    }

    // True when no log line so far holds a password or any token issued.
    void verifyLogsHoldNoSecrets(const QStringList &extraSecrets = {}) const
    {
        QStringList secrets = backend.issuedTokens();
        QVERIFY(!secrets.isEmpty());
        secrets << kPassword << kUnverifiedPassword << extraSecrets;
        const auto entries = TestSupport::sharedLogEntries();
        QVERIFY(entries.size() > 10);
        for (const LogEntry &entry : entries) {
            for (const QString &secret : secrets)
                QVERIFY2(!entry.message.contains(secret), qPrintable(entry.message));
        }
    }
};

} // namespace AuthTest
