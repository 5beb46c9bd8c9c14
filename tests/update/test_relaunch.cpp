#include "UpdateTestSupport.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace UpdateTest;

namespace {

// Starts the relauncher as the updater does (detached), with the probe's
// output file in its environment.
qint64 startRelauncher(const QStringList &arguments, const QString &probeOutput)
{
    QProcess process;
    process.setProgram(QStringLiteral(RELAUNCHER));
    process.setArguments(arguments);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUILLMOOR_RELAUNCH_PROBE_OUTPUT"), probeOutput);
    process.setProcessEnvironment(environment);
    qint64 pid = 0;
    if (!process.startDetached(&pid))
        return -1;
    return pid;
}

} // namespace

class TestRelaunch : public QObject
{
    Q_OBJECT

private slots:
    // The old instance writes its last word just before it exits; the new one
    // must start after that, and never sooner than a second after the request.
    // clang-format off
    void startsTheProgramOnlyAfterTheProcessExited_data()
    {
        QTest::addColumn<double>("lifetimeSeconds");
        QTest::newRow("exits after two seconds") << 2.0;
        QTest::newRow("exits at once") << 0.05;
    }
    // clang-format on
    void startsTheProgramOnlyAfterTheProcessExited()
    {
        QFETCH(double, lifetimeSeconds);
        QTemporaryDir dir;
        const QString lastWord = dir.filePath(QStringLiteral("old-instance-ended"));
        const QString probeOutput = dir.filePath(QStringLiteral("probe"));

        QProcess oldInstance;
        oldInstance.start(QStringLiteral("/bin/sh"),
                          {QStringLiteral("-c"), QStringLiteral("sleep %1; date +%s%N > \"$1\"").arg(lifetimeSeconds),
                           QStringLiteral("sh"), lastWord});
        QVERIFY(oldInstance.waitForStarted());
        const qint64 requestedNs = realtimeNs();
        QVERIFY(startRelauncher({QStringLiteral("--wait-pid"), QString::number(oldInstance.processId()),
                                 QStringLiteral("--"), QStringLiteral(RELAUNCH_PROBE), QStringLiteral("again")},
                                probeOutput)
                > 0);

        QVERIFY(oldInstance.waitForFinished(10'000));
        const auto record = waitForProbe(probeOutput);
        QVERIFY(record);
        const qint64 endedNs = TestSupport::readFile(lastWord).trimmed().toLongLong();
        QVERIFY(endedNs > 0);
        QVERIFY2(record->startedNs > endedNs, "the program started while the old instance still ran");
        QVERIFY2(record->startedNs - requestedNs >= 1'000'000'000LL, "the program started within a second");
        QCOMPARE(record->arguments, QStringList{QStringLiteral("again")});
    }

    // Arguments reach the program as they are: a shell would expand, split or
    // run them.
    void passesArgumentsWithoutAShell()
    {
        QTemporaryDir dir;
        const QString probeOutput = dir.filePath(QStringLiteral("probe"));
        const QString marker = dir.filePath(QStringLiteral("ran"));
        const QStringList arguments{QStringLiteral("two words"),
                                    QStringLiteral("$(touch ") + marker + QLatin1Char(')'),
                                    QStringLiteral("; touch ") + marker,
                                    QStringLiteral("*"),
                                    QStringLiteral("$HOME"),
                                    QStringLiteral("--wait-pid")};
        QProcess gone;
        gone.start(QStringLiteral("/bin/true"));
        QVERIFY(gone.waitForStarted());
        const qint64 pid = gone.processId();
        QVERIFY(gone.waitForFinished());
        QVERIFY(startRelauncher(QStringList{QStringLiteral("--wait-pid"), QString::number(pid), QStringLiteral("--"),
                                            QStringLiteral(RELAUNCH_PROBE)}
                                    + arguments,
                                probeOutput)
                > 0);
        const auto record = waitForProbe(probeOutput);
        QVERIFY(record);
        QCOMPARE(record->arguments, arguments);
        QVERIFY(!QFile::exists(marker));
    }

    // clang-format off
    void refusesAMalformedRequest_data()
    {
        QTest::addColumn<QStringList>("arguments");
        const QString probe = QStringLiteral(RELAUNCH_PROBE);
        QTest::newRow("nothing") << QStringList{};
        QTest::newRow("no separator") << QStringList{QStringLiteral("--wait-pid"), QStringLiteral("1"), probe};
        QTest::newRow("no program") << QStringList{QStringLiteral("--wait-pid"), QStringLiteral("1"), QStringLiteral("--")};
        QTest::newRow("pid not a number")
            << QStringList{QStringLiteral("--wait-pid"), QStringLiteral("12x"), QStringLiteral("--"), probe};
        QTest::newRow("pid zero") << QStringList{QStringLiteral("--wait-pid"), QStringLiteral("0"), QStringLiteral("--"), probe};
        QTest::newRow("negative pid")
            << QStringList{QStringLiteral("--wait-pid"), QStringLiteral("-1"), QStringLiteral("--"), probe};
        QTest::newRow("other option") << QStringList{QStringLiteral("--pid"), QStringLiteral("1"), QStringLiteral("--"), probe};
    }
    // clang-format on
    void refusesAMalformedRequest()
    {
        QFETCH(QStringList, arguments);
        QTemporaryDir dir;
        const QString probeOutput = dir.filePath(QStringLiteral("probe"));
        QProcess relauncher;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QUILLMOOR_RELAUNCH_PROBE_OUTPUT"), probeOutput);
        relauncher.setProcessEnvironment(environment);
        relauncher.start(QStringLiteral(RELAUNCHER), arguments);
        QVERIFY(relauncher.waitForFinished(5'000));
        QCOMPARE(relauncher.exitCode(), 2);
        QVERIFY(!QFile::exists(probeOutput));
    }
};

QTEST_GUILESS_MAIN(TestRelaunch)
#include "test_relaunch.moc"
