// The pages the sign-in sheet opens and the rule that offers Google sign-in.

#include "TestSupport.h"

#include "account/AccountPages.h"
#include "account/LoginModel.h"
#include "controls/Links.h"

#include <QTest>

class TestAccountPages : public QObject
{
    Q_OBJECT

private slots:
    // clang-format off
    void passwordReset_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("address");

        const QString page = QStringLiteral("https://api.example.test/api/quillmoor/v1/auth/request-password-reset/");
        // Without an e-mail the address carries no query at all, not an empty "email=".
        QTest::newRow("no e-mail") << "" << page;
        QTest::newRow("dot plus at") << "a.b+c@d.e" << page + "?email=a%2Eb%2Bc%40d%2Ee";
        // These signs may stand in a URL as they are, and the usual percent-encoding would leave
        // them alone; the expected text encodes them all the same.
        QTest::newRow("unreserved too") << "x-y_z~w" << page + "?email=x%2Dy%5Fz%7Ew";
        QTest::newRow("letters of any script stay") << "\u00fcber@\u00e9t\u00e9.fr"
                                                    << page + "?email=\u00fcber%40\u00e9t\u00e9%2Efr";
        // The blanks are kept, not trimmed, and a bare ampersand would begin another parameter.
        QTest::newRow("blanks and ampersand") << " a&b " << page + "?email=%20a%26b%20";
        QTest::newRow("emoji as its bytes") << "\U0001F600" << page + "?email=%F0%9F%98%80";
    }
    // clang-format on

    // The query is built as text: only letters, marks and digits stay.
    void passwordReset()
    {
        QFETCH(QString, email);
        QFETCH(QString, address);
        // Compared as text, because a QUrl may rewrite escapes such as %2D while parsing.
        QCOMPARE(AccountPages::passwordResetAddress(QStringLiteral("https://api.example.test"), email), address);
    }

    // The buttons hand the pages to the one link opener.
    void opener()
    {
        QList<QUrl> opened;
        setExternalLinkOpener([&](const QUrl &url) { opened << url; });
        // The first four inputs are null, so opening either page must not depend on them.
        LoginModel model(LoginInputs{nullptr, nullptr, nullptr, nullptr, [] { return false; },
                                     QStringLiteral("https://api.example.test")});
        model.openSignUp();
        model.setEmail(QStringLiteral("a.b+c@d.e"));
        model.openPasswordReset();
        // The opener refers to the local list above, so it has to be taken out before this slot
        // returns.
        setExternalLinkOpener({});
        QCOMPARE(opened.size(), 2);
        QCOMPARE(opened.at(0), QUrl(QStringLiteral("https://api.example.test/api/quillmoor/v1/auth/signup/")));
        QCOMPARE(opened.at(1).path(), QStringLiteral("/api/quillmoor/v1/auth/request-password-reset/"));
        QCOMPARE(opened.at(1).query(QUrl::FullyDecoded), QStringLiteral("email=a.b+c@d.e"));
    }

    // Offered when the environment names a client, even with an empty value.
    void googleOffered()
    {
        // Clears whatever the calling environment has set, so the first check does not depend on
        // the machine.
        qunsetenv("GOOGLE_OAUTH_CLIENT_ID");
        QVERIFY(!AccountPages::isGoogleSignInConfigured());
        // Set but empty is not the same as unset: the check must ask for presence, not for
        // content.
        qputenv("GOOGLE_OAUTH_CLIENT_ID", "");
        QVERIFY(AccountPages::isGoogleSignInConfigured());
        qunsetenv("GOOGLE_OAUTH_CLIENT_ID");
    }

    void termsPages()
    {
        // The host is left out of the comparisons; scheme and path are what this slot pins.
        QCOMPARE(AccountPages::termsAndConditionsPageURL().scheme(), QStringLiteral("https"));
        QCOMPARE(AccountPages::termsAndConditionsPageURL().path(), QStringLiteral("/app/terms"));
        QCOMPARE(AccountPages::privacyPolicyPageURL().path(), QStringLiteral("/app/privacy"));
    }
};

QTEST_GUILESS_MAIN(TestAccountPages)
#include "test_accountpages.moc"
