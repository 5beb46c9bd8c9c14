// The sign-in and terms sheets over real HTTP: the stand-in backend, the
// stand-in Google issuer and browser on loopback, and the Secret Service of
// the test session. No password, token or code may reach the log.

#include "AuthTestFixture.h"
#include "BrowserStandIn.h"
#include "ScreenshotSupport.h"
#include "StandInIssuer.h"

#include "account/AccountPages.h"
#include "backend/QuillmoorGoogleAuthCoordinator.h"
#include "controls/Links.h"
#include "foundation/LocalizationManager.h"
#include "foundation/NotificationCenter.h"
#include "ui/account/AcceptTermsDialog.h"
#include "ui/account/AccountWidgets.h"
#include "ui/account/QuillmoorLoginDialog.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using AuthTest::kEmail;
using AuthTest::kPassword;
using AuthTest::kUnverifiedEmail;
using AuthTest::kUnverifiedPassword;

namespace {

const QString kClientID = QStringLiteral("quillmoor-test-client.apps.example.test");
const QString kGoogleEmail = QStringLiteral("google.user@example.test");
const QString kTermsEmail = QStringLiteral("newcomer@example.test");
const QString kTermsPassword = QStringLiteral("first-time-password-3");

QString loginPath()
{
    return QString::fromLatin1(StandInBackend::kLoginPath);
}

void typeInto(QLineEdit *field, const QString &text)
{
    field->setFocus();
    QTest::keyClicks(field, text);
}

bool acceptsConnections(const QUrl &url)
{
    QTcpSocket socket;
    socket.connectToHost(url.host(), quint16(url.port()));
    return socket.waitForConnected(2000);
}

} // namespace

class TestLoginView : public QObject
{
    Q_OBJECT

    AuthTest::Fixture f;
    StandInIssuer issuer;
    std::shared_ptr<BrowserStandIn> browser;
    QTemporaryDir noLocales;
    NotificationCenter center;
    std::unique_ptr<LocalizationManager> keys;
    std::unique_ptr<LocalizationManager> english;
    std::optional<QString> clientID = kClientID;
    bool googleOffered = true;

    // A sheet over the fixture's client and manager, texts by key unless
    // the application's own are asked for.
    std::unique_ptr<QuillmoorLoginDialog> sheet(bool applicationTexts = false)
    {
        QuillmoorGoogleAuthCoordinator::Configuration google;
        google.issuer = QUrl(issuer.issuer());
        google.apiBaseURL = f.backend.baseURL();
        google.userAgent = browser;
        google.clientIDLookup = [this] { return clientID; };
        LoginViewInputs inputs;
        inputs.login.client = f.client.get();
        inputs.login.auth = f.auth.get();
        inputs.login.localization = applicationTexts ? english.get() : keys.get();
        inputs.login.coordinator = std::make_shared<QuillmoorGoogleAuthCoordinator>(google);
        inputs.login.googleConfigured = [this] { return googleOffered; };
        inputs.login.apiBase = f.backend.baseURL();
        auto view = std::make_unique<QuillmoorLoginDialog>(inputs);
        view->open();
        return view;
    }

    bool ready(QuillmoorLoginDialog &view) { return QTest::qWaitForWindowExposed(&view); }
    bool settled(QuillmoorLoginDialog &view)
    {
        return QTest::qWaitFor([&] { return !view.model()->isLoading() && !view.model()->isResendingVerification(); },
                               15000);
    }

private slots:
    void initTestCase()
    {
        f.start();
        StandInBackend::Account newcomer;
        newcomer.email = kTermsEmail;
        newcomer.password = kTermsPassword;
        newcomer.id = 3;
        newcomer.acceptedTermsAndConditions = false;
        f.backend.addAccount(newcomer);
        issuer.start();
        issuer.setClientID(kClientID);
        issuer.setUserEmail(kGoogleEmail);
        installGoogleSignIn(f.backend, issuer);
        keys = std::make_unique<LocalizationManager>(noLocales.path(), &center);
        english = std::make_unique<LocalizationManager>(
            qEnvironmentVariable("QUILLMOOR_RESOURCES_DIR") + QStringLiteral("/locales"), &center);
    }

    void init()
    {
        f.reset();
        browser = std::make_shared<BrowserStandIn>();
        clientID = kClientID;
        googleOffered = true;
    }

    void cleanupTestCase()
    {
        f.verifyLogsHoldNoSecrets(issuer.secretsSeen() + QStringList{kTermsPassword});
        f.keychain->removeAll(f.service);
    }

    // Nothing stored: empty fields, no sign-in yet, no panel, no error row;
    // the Google button follows the configuration.
    void emptyOpening()
    {
        auto view = sheet(true);
        QVERIFY(ready(*view));
        QTest::qWait(100); // the stored-e-mail read ends (nothing stored: it fills nothing)
        QVERIFY(view->emailField()->text().isEmpty());
        QVERIFY(view->passwordField()->text().isEmpty());
        QVERIFY(!view->signInButton()->isEnabled());
        QVERIFY(view->verificationPanel()->isHidden());
        QVERIFY(view->errorRow()->isHidden());
        QVERIFY(view->googleButton()->isEnabled());
        QCOMPARE(view->width(), QuillmoorLoginDialog::kWidth);
        TestSupport::saveScreenshot(view.get(), QStringLiteral("login-empty"));

        googleOffered = false;
        auto without = sheet();
        QVERIFY(!without->googleButton()->isEnabled());
    }

    // The stored sign-in's address replaces what was typed.
    void storedEmailReplacesTyped()
    {
        TestSupport::await(f.auth->storeKeychainTokenData(QStringLiteral("refresh-only"), kEmail));
        auto view = sheet();
        typeInto(view->emailField(), QStringLiteral("typed@example.test"));
        QTRY_COMPARE(view->emailField()->text(), kEmail);
        QCOMPARE(view->model()->email(), kEmail);
    }

    // Return with a field empty sends nothing; a password of blanks counts as
    // filled and is sent as typed, and so is an address with blanks.
    void returnAndBlanks()
    {
        auto view = sheet();
        QVERIFY(ready(*view));
        typeInto(view->emailField(), QStringLiteral(" ") + kEmail);
        QTest::keyClick(view->emailField(), Qt::Key_Return);
        QTest::qWait(200); // no request goes out
        QVERIFY(f.backend.requests(QStringLiteral("POST"), loginPath()).isEmpty());

        typeInto(view->passwordField(), QStringLiteral("   "));
        QVERIFY(view->signInButton()->isEnabled());
        QTest::keyClick(view->passwordField(), Qt::Key_Return);
        QVERIFY(settled(*view));
        const auto sent = f.backend.requests(QStringLiteral("POST"), loginPath());
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().json().value(QStringLiteral("email")).toString(), QStringLiteral(" ") + kEmail);
        QCOMPARE(sent.first().json().value(QStringLiteral("password")).toString(), QStringLiteral("   "));
        QCOMPARE(view->errorRow()->messageLabel()->text(), QStringLiteral("Invalid email or password"));
    }

    // Text that arrives without keys counts: an address written through the
    // accessibility interface (as an assistive tool does) and a password set
    // on the field (as a password manager does) enable "Sign In", and exactly
    // those values are sent.
    void filledWithoutKeys()
    {
        auto view = sheet();
        QVERIFY(ready(*view));
        QTest::qWait(100); // the stored-e-mail read ends (nothing stored: it fills nothing)
        QAccessibleInterface *email = QAccessible::queryAccessibleInterface(view->emailField());
        QVERIFY(email && email->editableTextInterface());
        email->editableTextInterface()->insertText(0, kEmail);
        QCOMPARE(view->emailField()->text(), kEmail);
        QCOMPARE(view->model()->email(), kEmail);
        QVERIFY(!view->signInButton()->isEnabled());
        view->passwordField()->setText(kPassword);
        QCOMPARE(view->model()->password(), kPassword);
        QVERIFY(view->signInButton()->isEnabled());

        QSignalSpy finished(view.get(), &QDialog::finished);
        view->signInButton()->click();
        QVERIFY(finished.wait(15000));
        const auto sent = f.backend.requests(QStringLiteral("POST"), loginPath());
        QVERIFY(!sent.isEmpty());
        QCOMPARE(sent.last().json().value(QStringLiteral("email")).toString(), kEmail);
        QCOMPARE(sent.last().json().value(QStringLiteral("password")).toString(), kPassword);
    }

    // While a slow reply is awaited every control is off and the button
    // spins at its full size; success closes the sheet and stores the item.
    void signingIn()
    {
        f.backend.enqueueReply(
            QStringLiteral("POST"), loginPath(),
            StandInBackend::Reply::json(200, f.backend.tokenReplyFor(*f.backend.account(kEmail)), 1200));
        auto view = sheet(true);
        QVERIFY(ready(*view));
        QSignalSpy finished(view.get(), &QDialog::finished);
        typeInto(view->emailField(), kEmail);
        typeInto(view->passwordField(), kPassword);
        const QSize before = view->signInButton()->size();
        view->signInButton()->click();
        QVERIFY(view->model()->isLoading());
        for (QWidget *control :
             {static_cast<QWidget *>(view->emailField()), static_cast<QWidget *>(view->passwordField()),
              static_cast<QWidget *>(view->googleButton()), static_cast<QWidget *>(view->signInButton()),
              static_cast<QWidget *>(view->forgotPasswordButton()), static_cast<QWidget *>(view->signUpButton())})
            QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));
        QVERIFY(!view->visibilityAction()->isEnabled());
        QVERIFY(view->signInButton()->isBusy());
        QVERIFY(view->signInButton()->text().isEmpty());
        QCOMPARE(view->signInButton()->size(), before);
        QTest::qWait(100); // the spinner turns before the picture
        TestSupport::saveScreenshot(view.get(), QStringLiteral("login-signing-in"));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 15000);
        QCOMPARE(finished.first().first().toInt(), int(QDialog::Accepted));
        QVERIFY(f.auth->isAuthenticated());
        const QJsonObject stored = QJsonDocument::fromJson(f.storedSecret()).object();
        QCOMPARE(stored.value(QStringLiteral("email")).toString(), kEmail);
    }

    // Unverified: the panel with the address, no error row; resend success
    // inside the panel, resend failure in the row below; then a wrong
    // password takes the panel away.
    void verificationPanel()
    {
        auto view = sheet(true);
        QVERIFY(ready(*view));
        typeInto(view->emailField(), kUnverifiedEmail);
        typeInto(view->passwordField(), kUnverifiedPassword);
        view->signInButton()->click();
        QVERIFY(settled(*view));
        QVERIFY(!view->verificationPanel()->isHidden());
        QVERIFY(view->errorRow()->isHidden());
        QCOMPARE(view->model()->emailNotVerifiedForEmail(), std::optional<QString>(kUnverifiedEmail));

        view->resendButton()->click();
        QVERIFY(view->resendButton()->isBusy());
        QVERIFY(settled(*view));
        const auto resent =
            f.backend.requests(QStringLiteral("POST"), QString::fromLatin1(StandInBackend::kResendVerificationPath));
        QCOMPARE(resent.size(), 1);
        QCOMPARE(resent.first().json().value(QStringLiteral("email")).toString(), kUnverifiedEmail);
        QVERIFY(!view->resendSuccessLabel()->isHidden());
        QCOMPARE(view->resendSuccessLabel()->text(), english->localizedString("login.resend_verification_success"));
        QTest::qWait(50); // the layout settles before the picture
        TestSupport::saveScreenshot(view.get(), QStringLiteral("login-verification-resent"));

        f.backend.enqueueReply(QStringLiteral("POST"), QString::fromLatin1(StandInBackend::kResendVerificationPath),
                               StandInBackend::Reply::json(500, {{"error", "mail server down"}}));
        view->resendButton()->click();
        QVERIFY(settled(*view));
        QVERIFY(!view->verificationPanel()->isHidden());
        QVERIFY(!view->resendSuccessLabel()->isVisible());
        QCOMPARE(view->errorRow()->messageLabel()->text(), english->localizedString("login.resend_verification_error"));
        QVERIFY(view->errorRow()->y() > view->verificationPanel()->y());

        // A Google failure leaves the panel.
        clientID.reset();
        view->googleButton()->click();
        QVERIFY(settled(*view));
        QVERIFY(!view->verificationPanel()->isHidden());
        QCOMPARE(view->errorRow()->messageLabel()->text(), QStringLiteral("OAuth configuration missing"));

        view->passwordField()->selectAll();
        typeInto(view->passwordField(), QStringLiteral("wrong-password"));
        view->emailField()->selectAll();
        typeInto(view->emailField(), kEmail);
        view->signInButton()->click();
        QVERIFY(settled(*view));
        QVERIFY(view->verificationPanel()->isHidden());
        QCOMPARE(view->errorRow()->messageLabel()->text(), QStringLiteral("Invalid email or password"));
        QTest::qWait(50); // the layout settles before the picture
        TestSupport::saveScreenshot(view.get(), QStringLiteral("login-error"));
    }

    // A garbled 200 and a server that is gone.
    void brokenReplies()
    {
        f.backend.enqueueReply(QStringLiteral("POST"), loginPath(), StandInBackend::Reply::raw(200, "{\"access\": 1"));
        auto view = sheet();
        typeInto(view->emailField(), kEmail);
        typeInto(view->passwordField(), kPassword);
        view->signInButton()->click();
        QVERIFY(settled(*view));
        QCOMPARE(view->errorRow()->messageLabel()->text(), QStringLiteral("Invalid server response"));

        // A port nothing listens on.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        QuillmoorAPIClient gone(QStringLiteral("http://127.0.0.1:%1").arg(port));
        LoginViewInputs inputs;
        inputs.login.client = &gone;
        inputs.login.auth = f.auth.get();
        inputs.login.localization = keys.get();
        inputs.login.googleConfigured = [] { return false; };
        QuillmoorLoginDialog offline(inputs);
        offline.open();
        typeInto(offline.emailField(), kEmail);
        typeInto(offline.passwordField(), kPassword);
        offline.signInButton()->click();
        QVERIFY(settled(offline));
        QCOMPARE(offline.errorRow()->messageLabel()->text(), QStringLiteral("Network connection failed"));
    }

    // Escape closes the sheet; it has no lock.
    void escapeCloses()
    {
        auto view = sheet();
        QVERIFY(ready(*view));
        QSignalSpy finished(view.get(), &QDialog::finished);
        QTest::keyClick(view.get(), Qt::Key_Escape);
        QCOMPARE(finished.count(), 1);
        QVERIFY(!view->isVisible());
    }

    // Google end to end through the stand-in browser and issuer, and the
    // terms a new account is asked for.
    void googleSignIn()
    {
        auto view = sheet();
        QSignalSpy finished(view.get(), &QDialog::finished);
        view->googleButton()->click();
        // A new Google account has accepted nothing yet.
        QTRY_VERIFY_WITH_TIMEOUT(view->termsSheet(), 20000);
        QVERIFY(f.auth->isAuthenticated());
        view->termsSheet()->acceptAllButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
        QVERIFY(f.auth->isAuthenticated());
        QCOMPARE(QJsonDocument::fromJson(f.storedSecret()).object().value(QStringLiteral("email")).toString(),
                 kGoogleEmail);
        QCOMPARE(browser->openedURLs().size(), 1);
    }

    // Closing the sheet while the browser is still out ends the wait: the
    // loopback listener goes with the sheet.
    void closingEndsGoogleWait()
    {
        browser->setFollows(false);
        auto view = sheet();
        const int mark = TestSupport::sharedLogCount();
        view->googleButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(browser->openedURLs().size() == 1, 10000);
        QUrl listener;
        for (const QString &line : TestSupport::sharedLogMessagesSince(mark))
            if (line.startsWith(QStringLiteral("Started HTTP listener on: ")))
                listener = QUrl(line.mid(26));
        QVERIFY(listener.isValid());
        QVERIFY(acceptsConnections(listener));
        view->reject();
        view.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!acceptsConnections(listener), 5000);
        QVERIFY(!f.auth->isAuthenticated());
    }

    // An account lacking an acceptance gets the terms sheet; Escape does not
    // close it; one box gives the required text and sends nothing; a 500
    // shows only the save-failed text with the boxes kept; accept-all sends
    // true, true, true and closes both sheets, signed in.
    void termsSheet()
    {
        auto view = sheet(true);
        QVERIFY(ready(*view));
        QSignalSpy loginFinished(view.get(), &QDialog::finished);
        typeInto(view->emailField(), kTermsEmail);
        typeInto(view->passwordField(), kTermsPassword);
        view->signInButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(view->termsSheet(), 15000);
        AcceptTermsDialog *terms = view->termsSheet();
        QVERIFY(QTest::qWaitForWindowExposed(terms));
        QVERIFY(f.auth->isAuthenticated()); // stored before the question
        QVERIFY(!terms->termsBox()->isChecked() && !terms->privacyBox()->isChecked()
                && !terms->trackingBox()->isChecked());
        QVERIFY(terms->errorRow()->isHidden());
        QVERIFY(terms->termsLabel()->text().contains(QStringLiteral("href=\"https://")));
        // A click on a link goes to the one opener of the application.
        QList<QUrl> opened;
        setExternalLinkOpener([&](const QUrl &url) { opened << url; });
        emit terms->privacyLabel()->linkActivated(AccountPages::privacyPolicyPageURL().toString());
        setExternalLinkOpener({});
        QCOMPARE(opened, QList<QUrl>{AccountPages::privacyPolicyPageURL()});
        TestSupport::saveScreenshot(terms, QStringLiteral("terms-empty"));

        QTest::keyClick(terms, Qt::Key_Escape);
        terms->close();
        QVERIFY(terms->isVisible());
        QCOMPARE(loginFinished.count(), 0);

        const QString preferences = QString::fromLatin1(StandInBackend::kProfilePreferencesPath);
        terms->termsBox()->click();
        terms->acceptButton()->click();
        QCOMPARE(terms->errorRow()->messageLabel()->text(), english->localizedString("accept_terms.error.required"));
        QTest::qWait(200); // no request goes out
        QVERIFY(f.backend.requests(QStringLiteral("POST"), preferences).isEmpty());

        f.backend.enqueueReply(QStringLiteral("POST"), preferences,
                               StandInBackend::Reply::json(500, {{"detail", "database on fire"}}));
        terms->privacyBox()->click();
        terms->acceptButton()->click();
        QVERIFY(!terms->termsBox()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!terms->model()->isLoading(), 15000);
        QCOMPARE(terms->errorRow()->messageLabel()->text(), english->localizedString("accept_terms.error.save_failed"));
        QVERIFY(terms->termsBox()->isChecked() && terms->privacyBox()->isChecked()
                && !terms->trackingBox()->isChecked());
        QCOMPARE(f.backend.requests(QStringLiteral("POST"), preferences).last().json(),
                 (QJsonObject{{"accepted_terms_and_conditions", true},
                              {"accepted_privacy_policy", true},
                              {"accepted_tracking_analytics", false}}));
        QTest::qWait(50); // the layout settles before the picture
        TestSupport::saveScreenshot(terms, QStringLiteral("terms-error"));

        terms->acceptAllButton()->click();
        QVERIFY(terms->trackingBox()->isChecked());
        QTRY_COMPARE_WITH_TIMEOUT(loginFinished.count(), 1, 15000);
        QCOMPARE(f.backend.requests(QStringLiteral("POST"), preferences).last().json(),
                 (QJsonObject{{"accepted_terms_and_conditions", true},
                              {"accepted_privacy_policy", true},
                              {"accepted_tracking_analytics", true}}));
        QVERIFY(f.auth->isAuthenticated());
    }

    // The sheet on a dark window.
    void darkPicture()
    {
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(36, 36, 38));
        dark.setColor(QPalette::WindowText, QColor(235, 235, 235));
        dark.setColor(QPalette::Base, QColor(28, 28, 30));
        dark.setColor(QPalette::Text, QColor(235, 235, 235));
        dark.setColor(QPalette::Button, QColor(58, 58, 60));
        dark.setColor(QPalette::ButtonText, QColor(235, 235, 235));
        dark.setColor(QPalette::Link, QColor(98, 160, 234));
        dark.setColor(QPalette::PlaceholderText, QColor(140, 140, 145));
        const QPalette before = QApplication::palette();
        QApplication::setPalette(dark);
        {
            auto view = sheet(true);
            QVERIFY(ready(*view));
            QTest::qWait(50); // the layout settles before the picture
            TestSupport::saveScreenshot(view.get(), QStringLiteral("login-dark"));
        }
        QApplication::setPalette(before);
    }
};

QTEST_MAIN(TestLoginView)
#include "test_loginview.moc"
