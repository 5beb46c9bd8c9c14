// Quillmoor as processes: a settings store that cannot be made stops the
// start before any window; one instance per session bus, with a second start
// handing its clip over; and scripts/with-standin-backend around a command.

#include "TestSupport.h"

#include "backend/QuillmoorAPIClient.h"
#include "foundation/LogEntry.h"
#include "shell/SingleInstance.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <cstdio>

namespace {

const QString kDemoEmail = QStringLiteral("demo@quillmoor.test");
const QString kDemoPassword = QStringLiteral("quillmoor-demo");

// The messages of the log in `stateDir`, oldest first.
QStringList logMessages(const QString &stateDir)
{
    QStringList messages;
    for (const QByteArray &line : TestSupport::readFile(stateDir + QStringLiteral("/Quillmoor.log")).split('\n')) {
        // Splitting at newlines leaves an empty piece after the last one. Pieces that give no
        // entry are passed over, so tests can poll the log while another process is still writing
        // it.
        if (std::optional<LogEntry> entry = LogEntry::fromJsonLine(line))
            messages.append(entry->message);
    }
    return messages;
}

// Counts lines that contain `text`, matched literally and case-sensitively. A line holding it
// twice counts once.
int countContaining(const QStringList &lines, const QString &text)
{
    return int(lines.filter(text).size());
}

// A private session bus for the length of a test, as dbus-run-session makes one.
struct PrivateBus
{
    QProcess daemon;
    // Stays empty until the daemon has printed its address; start() takes that as the sign to go
    // on waiting.
    QString address;

    bool start()
    {
        // With --nofork the daemon stays a direct child, so the destructor can stop it.
        // --print-address=1 sends the address to standard output, where the loop below reads it.
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!daemon.waitForStarted(10000))
            return false;
        // At most 100 waits of 100 ms, about ten seconds. A wait that brings no line leaves the
        // address empty and the loop goes round again; trimming takes off the newline.
        for (int i = 0; i < 100 && address.isEmpty(); ++i) {
            daemon.waitForReadyRead(100);
            address = QString::fromUtf8(daemon.readLine()).trimmed();
        }
        return !address.isEmpty();
    }
    ~PrivateBus()
    {
        // Asks first and kills after five seconds. The last wait collects the child in both cases
        // and returns at once if it is already gone.
        daemon.terminate();
        if (!daemon.waitForFinished(5000))
            daemon.kill();
        daemon.waitForFinished(5000);
    }
};

// One quillmoor process with folders of its own (a shared scratch home) and
// the harness variable unset, so it starts as a user's would.
struct QuillmoorProcess
{
    QProcess process;
    // Set by start(); log() reads from this folder, so it has nothing to show before that.
    QString stateDir;

    void start(const QString &home, const QString &name, const QString &busAddress, const QStringList &arguments = {})
    {
        // The state folder carries the name, while settings, data and cache depend on `home`
        // alone. Two processes with one home thus share their settings but keep separate logs,
        // such as state-first and state-second.
        stateDir = home + QStringLiteral("/state-") + name;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QUILLMOOR_TESTING"));
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
        env.insert(QStringLiteral("QUILLMOOR_STATE_DIR"), stateDir);
        env.insert(QStringLiteral("QUILLMOOR_CONFIG_DIR"), home + QStringLiteral("/config/quillmoor"));
        env.insert(QStringLiteral("QUILLMOOR_DATA_DIR"), home + QStringLiteral("/data/quillmoor"));
        env.insert(QStringLiteral("QUILLMOOR_CACHE_DIR"), home + QStringLiteral("/cache/quillmoor"));
        // Processes given the same address can find each other. Setting it here also keeps them
        // away from the bus of the desktop the tests run on.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // No backend answers here: the sign-in check fails at once.
        env.insert(QStringLiteral("QUILLMOOR_API_ORIGIN"), QStringLiteral("http://127.0.0.1:9"));
        process.setProcessEnvironment(env);
        // Error output goes straight to the test's own, so a failing start explains itself there;
        // standard output stays captured.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(QUILLMOOR_EXECUTABLE), arguments);
    }

    QStringList log() const { return logMessages(stateDir); }

    ~QuillmoorProcess()
    {
        // A QProcess must not be destroyed while its child runs. The child gets ten seconds to
        // quit in an orderly way before it is killed, also when a failed check leaves the test
        // early.
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(10000))
                process.kill();
            process.waitForFinished(5000);
        }
    }
};

bool portAnswers(const QUrl &origin)
{
    // True if something accepts a connection within two seconds. The caller makes sure beforehand
    // that the origin has a port above 0, as a URL without one gives -1, which the cast would turn
    // into 65535.
    QTcpSocket socket;
    socket.connectToHost(origin.host(), quint16(origin.port()));
    return socket.waitForConnected(2000);
}

// Processes running `program` (by its executable), this test's own children included.
int processesRunning(const QString &program)
{
    // /proc/<pid>/exe is a link to the executable, so both sides are compared with links resolved.
    // `program` has to exist, because the canonical path of a missing file is empty.
    const QString wanted = QFileInfo(program).canonicalFilePath();
    int count = 0;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        // /proc also holds entries that are no processes, and "self", which would count this
        // process a second time. Only names that are numbers pass.
        bool isPid = false;
        entry.toInt(&isPid);
        if (isPid && QFileInfo(QStringLiteral("/proc/") + entry + QStringLiteral("/exe")).canonicalFilePath() == wanted)
            ++count;
    }
    return count;
}

// The command scripts/with-standin-backend runs in the test below: signs the
// demo account in at the backend named by QUILLMOOR_API_ORIGIN and writes
// the origin to the file given.
int signInChild(const QString &originFile)
{
    const QByteArray origin = qgetenv("QUILLMOOR_API_ORIGIN");
    // Written before the sign-in, so the parent test can tell which backend was used even if the
    // sign-in fails.
    TestSupport::writeFile(originFile, origin);
    QuillmoorAPIClient client;
    try {
        const TokenData tokens = TestSupport::await(client.login(kDemoEmail, kDemoPassword));
        std::printf("signed in at %s\n", origin.constData());
        // The exit code tells the outcomes apart: 0 for a token, 4 for an answer with an empty
        // one, 3 for an exception. The line printed above is what the parent test looks for.
        return tokens.access.isEmpty() ? 4 : 0;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "sign-in failed: %s\n", error.what());
        return 3;
    }
}

} // namespace

// Runs real programs and judges them by exit code, output and log file. The tests share one
// scratch folder but use different names inside it, so the log of one is not read by another.
class TestShellProcesses : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;

private slots:
    // Qt Test runs none of the other tests if this check fails, so they can rely on the folder.
    void initTestCase() { QVERIFY(m_home.isValid()); }

    // The settings store's folder lies under a regular file: the process
    // prints the fatal line and exits non-zero without opening a window.
    void storeThatCannotBeMade()
    {
        // A folder cannot be made below a regular file whoever runs the test, whereas missing
        // write permission would not stop root.
        const QString blocker = m_home.filePath(QStringLiteral("blocker"));
        TestSupport::writeFile(blocker, "not a folder");
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QUILLMOOR_TESTING"));
        env.insert(QStringLiteral("QUILLMOOR_DATA_DIR"), blocker + QStringLiteral("/data"));
        // The state folder stays usable, so the log can be read after the failed start.
        env.insert(QStringLiteral("QUILLMOOR_STATE_DIR"), m_home.filePath(QStringLiteral("state-store")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(QUILLMOOR_EXECUTABLE), QStringList());
        // A process that started normally would keep running; it fails here when the minute is up.
        QVERIFY(process.waitForFinished(60000));
        // Tells an orderly exit from a crash, for which the exit code would mean nothing.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QVERIFY(process.exitCode() != 0);
        const QString errors = QString::fromUtf8(process.readAllStandardError());
        QVERIFY2(errors.contains(QStringLiteral("Could not create ModelContainer: ")), qPrintable(errors));
        // It stopped before the instance check, which every window follows.
        const QStringList log = logMessages(m_home.filePath(QStringLiteral("state-store")));
        QCOMPARE(countContaining(log, QStringLiteral("Could not create ModelContainer: ")), 1);
        QCOMPARE(countContaining(log, QStringLiteral("running instance(s)")), 0);
    }

    // Two starts on one session bus: the second logs the handing-over lines
    // with both process ids, passes its clip to the first and quits with 0;
    // calls on another path or interface change nothing.
    void secondStartHandsOver()
    {
        // Declared before both processes and so destroyed after them: they end while their bus is
        // still there.
        PrivateBus bus;
        QVERIFY(bus.start());
        const QString home = m_home.filePath(QStringLiteral("home-two"));
        QDir().mkpath(home);
        const QString clip = home + QStringLiteral("/Clips/beach.mp4");
        TestSupport::writeFile(clip, "not really a video");

        QuillmoorProcess first;
        first.start(home, QStringLiteral("first"), bus.address);
        QVERIFY(first.process.waitForStarted(10000));
        // Read while the process runs, since QProcess gives 0 once it has ended. The number is
        // needed again for the second start's log.
        const QString firstPid = QString::number(first.process.processId());
        // For process 4711 this waits for "[PID 4711] Found 1 running instance(s) with PIDs:
        // [4711]". The second start has to come after it, or it would be open which of the two is
        // first.
        QTRY_COMPARE_WITH_TIMEOUT(countContaining(first.log(),
                                                  QStringLiteral("[PID ") + firstPid
                                                      + QStringLiteral("] Found 1 running instance(s) with PIDs: [")
                                                      + firstPid + QLatin1Char(']')),
                                  1, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(
            countContaining(first.log(),
                            QStringLiteral("Single instance detected - registering for activation notifications")),
            1, 10000);

        QuillmoorProcess second;
        second.start(home, QStringLiteral("second"), bus.address, {clip});
        QVERIFY(second.process.waitForFinished(60000));
        QCOMPARE(second.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.process.exitCode(), 0);
        const QString secondPid = QString::number(second.process.processId() ? second.process.processId() : 0);
        const QStringList secondLog = second.log();
        // The lines without their process prefix. The first one stops after the comma because the
        // second process id that follows is not fixed here.
        const QStringList expected = {
            QStringLiteral("Found 2 running instance(s) with PIDs: [") + firstPid + QStringLiteral(", "),
            QStringLiteral("Multiple instances detected - terminating this instance"),
            QStringLiteral("Activating existing instance PID ") + firstPid,
            QStringLiteral("Terminating this instance due to accidental double-launch"),
        };
        // The search goes on behind each match: after a hit at index 3 the next line is looked for
        // from 4. Other lines may lie between, but the order has to hold.
        qsizetype at = 0;
        for (const QString &line : expected) {
            // A list search by regular expression has to match the whole entry, hence the leading
            // prefix and the trailing ".*". Escaping is needed for the brackets and parentheses in
            // the lines.
            const qsizetype found =
                secondLog.indexOf(QRegularExpression(QStringLiteral("^\\[PID \\d+\\] ")
                                                     + QRegularExpression::escape(line) + QStringLiteral(".*")),
                                  at);
            QVERIFY2(found >= 0, qPrintable(line + QStringLiteral("\n") + secondLog.join(QLatin1Char('\n'))));
            at = found + 1;
        }
        // The second must not have taken the role of the first on its way out.
        QCOMPARE(countContaining(secondLog, QStringLiteral("Single instance detected")), 0);
        QCOMPARE(countContaining(secondLog, QStringLiteral("validateSecurityGroup")), 0);

        // The clip reaches the first as an organize request.
        QTRY_COMPARE_WITH_TIMEOUT(
            countContaining(first.log(), QStringLiteral("Activation request from another start with 1 path(s)")), 1,
            10000);
        QTRY_COMPARE_WITH_TIMEOUT(
            countContaining(first.log(),
                            QStringLiteral("Posting organizeFilesAndFolders with 1 file(s) and 0 folder(s)")),
            1, 10000);
        // ... and the first's intake queues it.
        QTRY_COMPARE_WITH_TIMEOUT(countContaining(first.log(), QStringLiteral("Adding 1 video file(s) to queue")), 1,
                                  10000);

        // Calls the first must not act on.
        QDBusConnection connection = QDBusConnection::connectToBus(bus.address, QStringLiteral("probe"));
        QVERIFY(connection.isConnected());
        // Blocks this process until the answer comes. That works because the receiver is another
        // process, which goes on handling its events meanwhile.
        const auto call = [&](const QString &path, const QString &interface, const QString &member,
                              const QVariant &argument) {
            QDBusMessage message =
                QDBusMessage::createMethodCall(SingleInstance::serviceName(), path, interface, member);
            message << argument;
            return connection.call(message, QDBus::Block, 10000);
        };
        const QStringList paths{clip};
        // Four calls that each differ from the valid one in a single part: path, interface,
        // member, and then the argument's type. The correct call after them is answered, so the
        // errors do not come from a missing service.
        QCOMPARE(call(QStringLiteral("/io/quillmoor/Other"), SingleInstance::interfaceName(),
                      SingleInstance::methodName(), paths)
                     .type(),
                 QDBusMessage::ErrorMessage);
        QCOMPARE(call(SingleInstance::objectPath(), QStringLiteral("io.quillmoor.Quillmoor.Other"),
                      SingleInstance::methodName(), paths)
                     .type(),
                 QDBusMessage::ErrorMessage);
        QCOMPARE(
            call(SingleInstance::objectPath(), SingleInstance::interfaceName(), QStringLiteral("Quit"), paths).type(),
            QDBusMessage::ErrorMessage);
        // A number in place of the list of strings gives the call another D-Bus signature.
        QCOMPARE(call(SingleInstance::objectPath(), SingleInstance::interfaceName(), SingleInstance::methodName(),
                      QVariant(42))
                     .type(),
                 QDBusMessage::ErrorMessage);
        // The method itself, with a relative path that is dropped: answered,
        // fronting only.
        QCOMPARE(call(SingleInstance::objectPath(), SingleInstance::interfaceName(), SingleInstance::methodName(),
                      QStringList{QStringLiteral("relative/clip.mp4")})
                     .type(),
                 QDBusMessage::ReplyMessage);
        QTRY_COMPARE_WITH_TIMEOUT(
            countContaining(first.log(), QStringLiteral("Activation request from another start with 0 path(s)")), 1,
            10000);
        QTest::qWait(300); // no further request is logged
        // Two in all: one from the second start and one from the relative path. The four refused
        // calls have added none.
        QCOMPARE(countContaining(first.log(), QStringLiteral("Activation request from another start")), 2);
        // Still the one from the second start, as a request with 0 paths posts nothing.
        QCOMPARE(countContaining(first.log(), QStringLiteral("Posting organizeFilesAndFolders")), 1);
        QCOMPARE(first.process.state(), QProcess::Running);
        // Qt keeps a named connection open until it is given back by name; `connection` is just a
        // handle to it.
        QDBusConnection::disconnectFromBus(QStringLiteral("probe"));
    }

    // Without a session bus the process runs on its own.
    void noBusRunsAlone()
    {
        const QString home = m_home.filePath(QStringLiteral("home-alone"));
        QDir().mkpath(home);
        QuillmoorProcess alone;
        alone.start(home, QStringLiteral("alone"), QStringLiteral("unix:path=/nonexistent/quillmoor-bus"));
        QVERIFY(alone.process.waitForStarted(10000));
        QTRY_COMPARE_WITH_TIMEOUT(
            countContaining(alone.log(), QStringLiteral("No session bus: other instances cannot be found")), 1, 60000);
        // With no bus to ask, the process takes itself for the single instance and goes on
        // starting.
        QTRY_COMPARE_WITH_TIMEOUT(countContaining(alone.log(), QStringLiteral("Single instance detected")), 1, 10000);
        QTest::qWait(500); // it stays up on its own
        QCOMPARE(alone.process.state(), QProcess::Running);
    }

    // clang-format off
    void withStandInBackend_data()
    {
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("originFile");
        const QString self = QCoreApplication::applicationFilePath();
        // Each row fills in its own number, so a file left by the first row cannot pass for the
        // result of the second.
        const QString originFile = m_home.filePath(QStringLiteral("origin-%1.txt"));
        // The command is this test program itself; main() sees the switch and runs signInChild()
        // in place of the tests.
        QTest::newRow("signs in") << QStringList{self, QStringLiteral("--sign-in-child"), originFile.arg(1)} << 0
                                  << originFile.arg(1);
        // The shell expands the variable when it runs, so the file receives what the script has
        // set. Exit code 7 is one that signInChild() does not use.
        QTest::newRow("command fails")
            << QStringList{QStringLiteral("sh"), QStringLiteral("-c"),
                           QStringLiteral("printf %s \"$QUILLMOOR_API_ORIGIN\" > '%1'; exit 7").arg(originFile.arg(2))}
            << 7 << originFile.arg(2);
    }
    // clang-format on

    // The script starts the stand-in, the command signs the demo account in
    // against it, and the stand-in is gone afterwards, also when the command
    // fails; the script ends with the command's exit code.
    void withStandInBackend()
    {
        QFETCH(QStringList, command);
        QFETCH(int, exitCode);
        QFETCH(QString, originFile);
        const QString standin = QStringLiteral(QUILLMOOR_STANDIN_EXECUTABLE);
        const int before = processesRunning(standin);
        QProcess script;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // An origin inherited from the caller is taken out: the one the command writes down must
        // come from the script.
        env.remove(QStringLiteral("QUILLMOOR_API_ORIGIN"));
        env.insert(QStringLiteral("QUILLMOOR_STANDIN_BACKEND"), standin);
        script.setProcessEnvironment(env);
        // The source folder is read from the environment at run time, so it has to be set for this
        // test; the executables are compiled in.
        script.start(qEnvironmentVariable("QUILLMOOR_SOURCE_DIR") + QStringLiteral("/scripts/with-standin-backend"),
                     command);
        QVERIFY(script.waitForFinished(120000));
        const QString out = QString::fromUtf8(script.readAllStandardOutput());
        const QString err = QString::fromUtf8(script.readAllStandardError());
        QCOMPARE(script.exitStatus(), QProcess::NormalExit);
        QVERIFY2(script.exitCode() == exitCode, qPrintable(out + err));
        QVERIFY2(out.contains(QStringLiteral("Sign in with the demo account: ") + kDemoEmail), qPrintable(out));

        const QUrl origin(QString::fromUtf8(TestSupport::readFile(originFile)));
        QVERIFY2(origin.isValid() && origin.host() == QStringLiteral("127.0.0.1") && origin.port() > 0,
                 qPrintable(origin.toString()));
        if (exitCode == 0)
            QVERIFY(out.contains(QStringLiteral("signed in at ") + origin.toString()));
        // The script has ended by now. A refused connection shows the port closed and the count
        // shows the process gone; one does not prove the other.
        QVERIFY(!portAnswers(origin));
        QCOMPARE(processesRunning(standin), before);
    }
};

int main(int argc, char *argv[])
{
    // Exactly the program, the switch and a file name. Other command lines go to Qt Test, which
    // reads its own options from them.
    if (argc == 3 && qstrcmp(argv[1], "--sign-in-child") == 0) {
        // The application object has to exist before signInChild() makes its client and waits for
        // the answer.
        QCoreApplication app(argc, argv);
        return signInChild(QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication app(argc, argv);
    TestShellProcesses test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_shellprocesses.moc"
