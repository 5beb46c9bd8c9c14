#include "StandInUpdateFeed.h"
#include "update/UpdateError.h"
#include "update/UpdateFeed.h"
#include "update/UpdaterConfiguration.h"

#include <QTest>

namespace {

const QUrl kFeedURL(QStringLiteral("https://updates.example.org/quillmoor/feed.xml"));

QByteArray signatureText()
{
    return QByteArray(64, '\x5a').toBase64();
}

QByteArray release(const QByteArray &inner)
{
    return "<release>" + inner + "</release>";
}

QByteArray archive(const QByteArray &url = "Quillmoor-2.0.zip", const QByteArray &length = "1234",
                   const QByteArray &signature = signatureText())
{
    return "<archive url=\"" + url + "\" length=\"" + length + "\" signature=\"" + signature + "\"/>";
}

QByteArray feed(const QByteArray &releases)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<feed>" + releases + "</feed>";
}

UpdateItem item(const QString &version, std::optional<QString> minimumSystemVersion = std::nullopt)
{
    UpdateItem i;
    i.versionString = version;
    i.displayVersionString = version;
    i.minimumSystemVersion = std::move(minimumSystemVersion);
    return i;
}

} // namespace

class TestUpdateFeed : public QObject
{
    Q_OBJECT

private slots:
    // The feed is trusted as a whole: its exact bytes against the signature
    // file beside it, made with the release key.
    void theFeedIsCheckedAgainstItsSignature()
    {
        StandInUpdateFeed signer;
        StandInUpdateFeed stranger;
        const QByteArray bytes = feed(release("<version>2.0.0</version>" + archive()));
        const QByteArray signature = signer.sign(bytes);
        UpdateFeedFormat::verifySignature(bytes, signature.toBase64() + "\n", signer.publicKey());

        QByteArray relabelled = bytes;
        relabelled.replace("2.0.0", "9.9.9");
        const struct
        {
            const char *what;
            QByteArray feed;
            QByteArray signatureText;
            int code;
        } cases[] = {
            {"a relabelled feed", relabelled, signature.toBase64(), UpdateError::feedSignatureInvalid},
            {"a byte appended", bytes + " ", signature.toBase64(), UpdateError::feedSignatureInvalid},
            {"another key's signature", bytes, stranger.sign(bytes).toBase64(), UpdateError::feedSignatureInvalid},
            {"an empty signature file", bytes, QByteArray(), UpdateError::feedSignatureInvalid},
            {"not base64", bytes, "not a signature!", UpdateError::feedSignatureInvalid},
            {"a signature cut short", bytes, signature.left(63).toBase64(), UpdateError::feedSignatureInvalid},
            {"the raw signature bytes", bytes, signature, UpdateError::feedSignatureInvalid},
        };
        for (const auto &c : cases) {
            try {
                UpdateFeedFormat::verifySignature(c.feed, c.signatureText, signer.publicKey());
                QFAIL(c.what);
            } catch (const UpdateError &error) {
                QVERIFY2(error.code() == c.code, c.what);
            }
        }
        try {
            UpdateFeedFormat::verifySignature(bytes, signature.toBase64(), signer.publicKey().left(31));
            QFAIL("a short key was used");
        } catch (const UpdateError &error) {
            QCOMPARE(error.code(), int(UpdateError::notConfigured));
        }
        QCOMPARE(
            UpdateFeedFormat::signatureURL(QUrl(QStringLiteral("https://updates.example.org/q/feed.xml?channel=beta"))),
            QUrl(QStringLiteral("https://updates.example.org/q/feed.xml.sig?channel=beta")));
    }

    void readsEveryFieldOfARelease()
    {
        const QByteArray xml =
            feed(release("<version>2.0.1</version><shortVersion>2.0</shortVersion>"
                         "<minimumSystemVersion>6.2</minimumSystemVersion><notes>ignored</notes>"
                         + archive("Quillmoor-2.0.zip", "1234"))
                 + release("<version>1.9</version>" + archive("https://mirror.example.org/old.zip", "99"))
                 + "<unknown><release/></unknown>");
        const UpdateFeed parsed = UpdateFeedFormat::parse(xml, kFeedURL);
        QCOMPARE(parsed.items.size(), 2);
        const UpdateItem &first = parsed.items[0];
        QCOMPARE(first.versionString, QStringLiteral("2.0.1"));
        QCOMPARE(first.displayVersionString, QStringLiteral("2.0"));
        QCOMPARE(first.minimumSystemVersion, std::optional<QString>(QStringLiteral("6.2")));
        QCOMPARE(first.archiveURL, QUrl(QStringLiteral("https://updates.example.org/quillmoor/Quillmoor-2.0.zip")));
        QCOMPARE(first.archiveLength, qint64(1234));
        QCOMPARE(first.signature, QByteArray(64, '\x5a'));
        const UpdateItem &second = parsed.items[1];
        QCOMPARE(second.displayVersionString, QStringLiteral("1.9"));
        QVERIFY(!second.minimumSystemVersion);
        QCOMPARE(second.archiveURL, QUrl(QStringLiteral("https://mirror.example.org/old.zip")));
    }

    void anEmptyFeedHasNoReleases() { QVERIFY(UpdateFeedFormat::parse(feed(""), kFeedURL).items.isEmpty()); }

    // clang-format off
    void refusesAMalformedFeed_data()
    {
        QTest::addColumn<QByteArray>("xml");
        const QByteArray good = archive();
        QTest::newRow("broken off") << feed(release("<version>2.0</version>" + good)).left(60);
        QTest::newRow("not XML") << QByteArray("version=2.0");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("other root") << QByteArray("<releases>" + release("<version>2.0</version>" + good) + "</releases>");
        QTest::newRow("document type with an entity")
            << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE feed [<!ENTITY v \"2.0\">]><feed>"
                          + release("<version>&v;</version>" + good) + "</feed>");
        QTest::newRow("undeclared entity") << feed(release("<version>&v;</version>" + good));
        QTest::newRow("no version") << feed(release(good));
        QTest::newRow("version with letters") << feed(release("<version>2.0-beta</version>" + good));
        QTest::newRow("version with an empty part") << feed(release("<version>2..0</version>" + good));
        QTest::newRow("minimum system version with letters")
            << feed(release("<version>2.0</version><minimumSystemVersion>six</minimumSystemVersion>" + good));
        QTest::newRow("no archive") << feed(release("<version>2.0</version>"));
        QTest::newRow("archive without url") << feed(release("<version>2.0</version>" + archive("")));
        QTest::newRow("length zero") << feed(release("<version>2.0</version>" + archive("a.zip", "0")));
        QTest::newRow("length negative") << feed(release("<version>2.0</version>" + archive("a.zip", "-5")));
        QTest::newRow("length not a number") << feed(release("<version>2.0</version>" + archive("a.zip", "big")));
        QTest::newRow("signature not base64")
            << feed(release("<version>2.0</version>" + archive("a.zip", "10", "!!not base64!!")));
        QTest::newRow("signature too short")
            << feed(release("<version>2.0</version>" + archive("a.zip", "10", QByteArray(63, 'x').toBase64())));
        QTest::newRow("two roots") << QByteArray(feed("") + "<feed></feed>");
    }
    // clang-format on
    void refusesAMalformedFeed()
    {
        QFETCH(QByteArray, xml);
        try {
            UpdateFeedFormat::parse(xml, kFeedURL);
            QFAIL("a malformed feed was read");
        } catch (const UpdateError &error) {
            QCOMPARE(error.domain(), QString::fromLatin1(UpdateError::kDomain));
            QCOMPARE(error.code(), int(UpdateError::malformedFeed));
        }
    }

    // clang-format off
    void comparesVersionsNumerically_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("expected");
        QTest::newRow("tenth above ninth") << "1.10" << "1.9" << 1;
        QTest::newRow("missing part is zero") << "1.2" << "1.2.0" << 0;
        QTest::newRow("major decides") << "2" << "10" << -1;
        QTest::newRow("leading zeros") << "1.02" << "1.2" << 0;
        QTest::newRow("longer and higher") << "1.2.0.1" << "1.2" << 1;
        QTest::newRow("large numbers") << "2024.1000000000001" << "2024.1000000000000" << 1;
    }
    // clang-format on
    void comparesVersionsNumerically()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, expected);
        QCOMPARE(UpdateFeedFormat::compareVersions(a, b), expected);
        QCOMPARE(UpdateFeedFormat::compareVersions(b, a), -expected);
    }

    // clang-format off
    void picksTheNewestApplicableRelease_data()
    {
        QTest::addColumn<QList<UpdateItem>>("items");
        QTest::addColumn<QString>("installed");
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("expected");
        const QList<UpdateItem> mixed{item("1.9"), item("1.12"), item("1.10"), item("3.0", QStringLiteral("6.5")),
                                      item("1.11", QStringLiteral("6.4.2"))};
        QTest::newRow("newest whose system is met") << mixed << "1.9" << "6.4.2" << "1.12";
        QTest::newRow("newer system allows the newest") << mixed << "1.9" << "6.5.0" << "3.0";
        QTest::newRow("only newer than installed") << QList<UpdateItem>{item("1.0"), item("0.9")} << "1.0" << "6.4.2"
                                                   << "";
        QTest::newRow("older releases only") << QList<UpdateItem>{item("0.1")} << "1.0" << "6.4.2" << "";
        QTest::newRow("system too old for the only newer one")
            << QList<UpdateItem>{item("2.0", QStringLiteral("7.0"))} << "1.0" << "6.4.2" << "";
        QTest::newRow("empty feed") << QList<UpdateItem>{} << "1.0" << "6.4.2" << "";
    }
    // clang-format on
    void picksTheNewestApplicableRelease()
    {
        QFETCH(QList<UpdateItem>, items);
        QFETCH(QString, installed);
        QFETCH(QString, system);
        QFETCH(QString, expected);
        const auto found = UpdateFeedFormat::newestApplicable(UpdateFeed{items}, installed, system);
        QCOMPARE(found ? found->versionString : QString(), expected);
    }

    // clang-format off
    void allowsOnlySecureOrLoopbackAddresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https") << "https://updates.example.org/feed.xml" << true;
        QTest::newRow("http on 127.0.0.1") << "http://127.0.0.1:8080/feed.xml" << true;
        QTest::newRow("http on 127.1.2.3") << "http://127.1.2.3/feed.xml" << true;
        QTest::newRow("http on localhost") << "http://localhost:9/feed.xml" << true;
        QTest::newRow("http on ::1") << "http://[::1]:9/feed.xml" << true;
        QTest::newRow("http elsewhere") << "http://updates.example.org/feed.xml" << false;
        QTest::newRow("http on a private address") << "http://192.168.1.2/feed.xml" << false;
        QTest::newRow("http on a look-alike host") << "http://127.0.0.1.example.org/feed.xml" << false;
        QTest::newRow("ftp") << "ftp://updates.example.org/feed.xml" << false;
        QTest::newRow("file") << "file:///tmp/feed.xml" << false;
        QTest::newRow("user information") << "https://user:secret@updates.example.org/feed.xml" << false;
        QTest::newRow("no host") << "https:///feed.xml" << false;
    }
    // clang-format on
    void allowsOnlySecureOrLoopbackAddresses()
    {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        QCOMPARE(UpdateSettings::isAllowedTransportURL(QUrl(url)), allowed);
    }

    void theEnvironmentReplacesTheFeedOnlyWithAnAllowedURL()
    {
        const QString build = QStringLiteral("https://updates.example.org/feed.xml");
        QString warning;
        QCOMPARE(UpdateSettings::resolveFeedURL(QString(), build, &warning), QUrl(build));
        QVERIFY(warning.isEmpty());
        QCOMPARE(UpdateSettings::resolveFeedURL(QStringLiteral("http://127.0.0.1:8123/feed.xml"), build, &warning),
                 QUrl(QStringLiteral("http://127.0.0.1:8123/feed.xml")));
        QVERIFY(warning.isEmpty());
        QCOMPARE(UpdateSettings::resolveFeedURL(QStringLiteral("http://evil.example.net/feed.xml"), build, &warning),
                 QUrl(build));
        QVERIFY(warning.contains(QLatin1String("QUILLMOOR_UPDATE_FEED_URL")));
    }
};

QTEST_GUILESS_MAIN(TestUpdateFeed)
#include "test_updatefeed.moc"
