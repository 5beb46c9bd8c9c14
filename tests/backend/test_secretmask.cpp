// The masker hides a remembered secret in every form a reply body may carry
// it in: as written, JSON-escaped, percent-encoded (also as a form body, and
// twice), HTML-escaped and base64-encoded, alone or inside a longer encoding;
// text around it stays. Secrets it never saw are hidden by the name they go
// under: JSON members and URL parameters.

#include "backend/SecretMask.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QUrl>

namespace {

// A password with characters every encoding treats specially.
const QString kPassword = QStringLiteral("p@ss/w\u00f6rd \"q\"+\\x&y=z\U0001F600");
const QString kToken = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.c2VjcmV0LXBheWxvYWQ.Sfl_KxwRJSM-eKKF2QT4");

QString jsonEscaped(const QString &value)
{
    // What a JSON encoder writes inside the quotes, escaping "/" as some do.
    QString quoted =
        QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("v"), value}}).toJson(QJsonDocument::Compact));
    quoted = quoted.mid(6, quoted.size() - 8);
    return quoted.replace(QLatin1Char('/'), QStringLiteral("\\/"));
}

QString asciiJsonEscaped(const QString &value)
{
    // Everything outside printable ASCII, and the quote and backslash, as
    // "\uXXXX" (a character beyond the BMP as its two surrogates).
    QString out;
    for (const QChar c : value) {
        if (c.unicode() >= 0x20 && c.unicode() < 0x80 && c != QLatin1Char('"') && c != QLatin1Char('\\'))
            out += c;
        else
            out += QStringLiteral("\\u") + QStringLiteral("%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}

QString formEncoded(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value, " ")).replace(QLatin1Char(' '), QLatin1Char('+'));
}

QString percentEncoded(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// What an HTML escaper writes: the markup characters by name, "/" and "+"
// as character references (as escapers for attribute values do), and
// everything outside ASCII as a decimal or hexadecimal reference.
QString htmlEscaped(const QString &value, bool hex)
{
    QString out;
    for (const char32_t point : value.toUcs4()) {
        switch (point) {
        case U'&':
            out += QStringLiteral("&amp;");
            break;
        case U'<':
            out += QStringLiteral("&lt;");
            break;
        case U'>':
            out += QStringLiteral("&gt;");
            break;
        case U'"':
            out += QStringLiteral("&quot;");
            break;
        case U'/':
            out += QStringLiteral("&#x2F;");
            break;
        case U'+':
            out += QStringLiteral("&#43;");
            break;
        default:
            if (point < 0x80)
                out += QChar(point);
            else if (hex)
                out += QStringLiteral("&#x%1;").arg(uint(point), 0, 16);
            else
                out += QStringLiteral("&#%1;").arg(uint(point));
        }
    }
    return out;
}

} // namespace

class TestSecretMask : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        SecretMask::remember(kPassword);
        SecretMask::remember(kToken);
    }

    // clang-format off
    void hidesEveryForm_data()
    {
        QTest::addColumn<QString>("form");

        QTest::newRow("password as written") << kPassword;
        QTest::newRow("password JSON-escaped") << jsonEscaped(kPassword);
        QTest::newRow("password JSON-escaped as ASCII") << asciiJsonEscaped(kPassword);
        QTest::newRow("password percent-encoded") << QString::fromLatin1(QUrl::toPercentEncoding(kPassword));
        QTest::newRow("password percent-encoded, lower-case hex")
            << QString::fromLatin1(QUrl::toPercentEncoding(kPassword)).toLower();
        QTest::newRow("password form-encoded") << formEncoded(kPassword);
        QTest::newRow("password base64") << QString::fromLatin1(kPassword.toUtf8().toBase64());
        QTest::newRow("password base64url, no padding")
            << QString::fromLatin1(kPassword.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        QTest::newRow("password percent-encoded twice") << percentEncoded(percentEncoded(kPassword));
        QTest::newRow("password form-encoded twice") << formEncoded(formEncoded(kPassword));
        QTest::newRow("password HTML-escaped") << htmlEscaped(kPassword, false);
        QTest::newRow("password HTML-escaped, hexadecimal references") << htmlEscaped(kPassword, true);
        QTest::newRow("password base64, HTML-escaped")
            << htmlEscaped(QString::fromLatin1(kPassword.toUtf8().toBase64()), false);
        QTest::newRow("token JSON-escaped") << jsonEscaped(kToken);
        QTest::newRow("token percent-encoded base64")
            << QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(kToken.toUtf8().toBase64())));
    }
    // clang-format on

    // Each form, alone and between other text, leaves no trace of the secret.
    void hidesEveryForm()
    {
        QFETCH(QString, form);
        const QString body = QStringLiteral("{\"detail\":\"echo ") + form + QStringLiteral(" end\"}");
        const QString masked = SecretMask::apply(body);
        QVERIFY2(!masked.contains(form), qPrintable(masked));
        QVERIFY2(masked.contains(QStringLiteral("echo [hidden] end")), qPrintable(masked));
        QCOMPARE(SecretMask::apply(form), QStringLiteral("[hidden]"));
    }

    // The secret inside a longer base64 text (a Basic credential of user and
    // password, a JSON body encoded whole): at each of the three alignments
    // the run that only the secret determines is hidden.
    void hidesTheSecretInsideALongerEncoding()
    {
        for (const QString &prefix : {QStringLiteral("user:"), QStringLiteral("user1:"), QStringLiteral("user12:")}) {
            const QByteArray plain = (prefix + kPassword + QStringLiteral("!tail")).toUtf8();
            for (const auto alphabet : {QByteArray::Base64Encoding, QByteArray::Base64UrlEncoding}) {
                const QString encoded = QString::fromLatin1(plain.toBase64(alphabet));
                const QString masked = SecretMask::apply(QStringLiteral("Basic ") + encoded);
                QVERIFY2(masked.contains(QStringLiteral("[hidden]")), qPrintable(prefix + masked));
                // All of the secret's encoding but its two mixed edges is gone.
                const qsizetype hidden = encoded.size() - (masked.size() - 6 - 8);
                QVERIFY2(hidden >= kPassword.toUtf8().size() * 4 / 3 - 2, qPrintable(masked));
            }
        }
    }

    // Text that only resembles a secret's forms stays as it was.
    void leavesOtherTextAlone()
    {
        const QString text =
            QStringLiteral("p@ss/w%C3%B6rd without the rest, \\u0070\\u0040, %2570%2540ss, p&#64;ss&#x2F; and cEBzcy93 "
                           "stay; 100% of it &amp; more");
        QCOMPARE(SecretMask::apply(text), text);
    }

    // clang-format off
    void hidesSecretsByTheirName_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("masked");

        const auto row = [](const char *name, const char *text, const char *masked) {
            QTest::newRow(name) << QString::fromUtf8(text) << QString::fromUtf8(masked);
        };
        row("access_token in a URL fragment",
            "https://app.example/callback#access_token=ya29.a0Af-x_1~2&token_type=Bearer&expires_in=3599",
            "https://app.example/callback#access_token=[hidden]&token_type=Bearer&expires_in=3599");
        row("access_token in a URL query",
            "GET /v1/me?access_token=ya29.a0Af-x_1%2F2 failed",
            "GET /v1/me?access_token=[hidden] failed");
        row("access_token after an HTML-escaped separator",
            "href=\"/cb?state=s&amp;access_token=ya29.abc&amp;x=1\"",
            "href=\"/cb?state=s&amp;access_token=[hidden]&amp;x=1\"");
        row("access_token in a URL inside JSON",
            "{\"next\":\"https://app.example/#ACCESS_TOKEN=ya29.abc\\u0026state=s\"}",
            "{\"next\":\"https://app.example/#ACCESS_TOKEN=[hidden]\\u0026state=s\"}");
        row("client_secret member",
            "{\"client_id\":\"123.apps.example\",\"client_secret\":\"GOCSPX-a\\\"b\"}",
            "{\"client_id\":\"123.apps.example\",\"client_secret\":\"[hidden]\"}");
        row("client_secret member with blanks",
            "{ \"client_secret\" : \"s3cr3t-value\" }",
            "{ \"client_secret\" : \"[hidden]\" }");
        row("the name without a value",
            "no access_token in the reply; client_secret missing",
            "no access_token in the reply; client_secret missing");
        row("other parameters and members",
            "?token_type=Bearer&state=xyz {\"client_id\":\"123.apps.example\"}",
            "?token_type=Bearer&state=xyz {\"client_id\":\"123.apps.example\"}");
    }
    // clang-format on

    // Secrets the masker never saw (a token the backend made, the client
    // secret of an OAuth error echo) are hidden by the name they go under.
    void hidesSecretsByTheirName()
    {
        QFETCH(QString, text);
        QFETCH(QString, masked);
        QCOMPARE(SecretMask::apply(text), masked);
    }
};

QTEST_GUILESS_MAIN(TestSecretMask)
#include "test_secretmask.moc"
