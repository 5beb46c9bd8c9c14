#include "TestSupport.h"
#include "foundation/AppInfo.h"
#include "update/InstallRoot.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

bool anyone(const QString &)
{
    return true;
}

} // namespace

// The install step lists what it installs, so that a prefix of its own is the
// updater's to replace, and one shared with anything else is not.
class TestInstallLayout : public QObject
{
    Q_OBJECT

private slots:
    // clang-format off
    void aPrefixOfItsOwnIsTheUpdatersToReplace_data()
    {
        QTest::addColumn<bool>("staged");
        QTest::newRow("installed in place") << false;
        QTest::newRow("installed through DESTDIR") << true;
    }
    // clang-format on
    void aPrefixOfItsOwnIsTheUpdatersToReplace()
    {
        QFETCH(bool, staged);
        QTemporaryDir scratch;
        const QString destination = staged ? scratch.filePath(QStringLiteral("destdir")) : QString();
        const QString prefix =
            staged ? QStringLiteral("/opt/quillmoor") : scratch.filePath(QStringLiteral("quillmoor"));
        const QString root = destination + prefix;

        QProcess install;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DESTDIR"), destination);
        install.setProcessEnvironment(environment);
        install.start(QStringLiteral("cmake"),
                      {QStringLiteral("--install"), qEnvironmentVariable("QUILLMOOR_BUILD_DIR"),
                       QStringLiteral("--prefix"), prefix});
        QVERIFY(install.waitForFinished(60'000));
        QVERIFY2(install.exitCode() == 0, install.readAllStandardError().constData());

        const QSet<QString> listed = InstallRoot::readLayout(root + QStringLiteral("/share/quillmoor/install-layout"));
        for (const char *path :
             {"bin/quillmoor", "bin/quillmoor-relaunch", "bin/quillmoor-quickaction", "share/quillmoor/install-layout",
              "share/quillmoor/locales/en-US/strings.json",
              "share/quillmoor/generated-resources/agent_looking_over_creators_shoulder_1610x1509.png"})
            QVERIFY2(listed.contains(QLatin1String(path)), path);

        // The layout records the build's version, which a release's archive carries with it.
        QCOMPARE(InstallRoot::readLayoutVersion(root + QStringLiteral("/share/quillmoor/install-layout")),
                 AppInfo::shortVersion());

        const QString program = root + QStringLiteral("/bin/quillmoor");
        auto result = InstallRoot::check(root, program, QStringLiteral("share/quillmoor/install-layout"), anyone);
        QVERIFY2(result.installable, qPrintable(result.reason));

        // Another program installed into the same prefix makes it a shared one.
        TestSupport::writeFile(root + QStringLiteral("/share/applications/other.desktop"), "[Desktop Entry]\n");
        result = InstallRoot::check(root, program, QStringLiteral("share/quillmoor/install-layout"), anyone);
        QVERIFY(!result.installable);
        QVERIFY(result.reason.contains(QLatin1String("share/applications")));
    }
};

QTEST_GUILESS_MAIN(TestInstallLayout)
#include "test_installlayout.moc"
