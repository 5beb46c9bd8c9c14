// Quillmoor installed as a Linux application: the install of a user's own
// prefix that scripts/run makes (swapped in whole, run twice: one tree, the
// desktop's files linked under the data folder), the desktop entry starting
// the installed copy with no install-location alert, and the Debian package
// holding every file of the install layout. The desktop entry and the
// AppStream metadata are checked by the desktop's own validators.

#include "GuiThreadFileCheck.h"
#include "TestSupport.h"

#include "foundation/UserDefaults.h"
#include "shell/InstallLocation.h"
#include "update/InstallRoot.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kId = QStringLiteral("io.quillmoor.Quillmoor");
const QString kLayout = QStringLiteral("share/quillmoor/install-layout");
const QList<int> kIconSizes{16, 22, 24, 32, 48, 64, 128, 256, 512};

QString sourceDir()
{
    return qEnvironmentVariable("QUILLMOOR_SOURCE_DIR");
}

QString buildDir()
{
    return qEnvironmentVariable("QUILLMOOR_BUILD_DIR");
}

struct Run
{
    int exitCode = -1;
    QString output;
};

Run run(const QString &program, const QStringList &arguments,
        const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(), int timeoutMs = 240'000)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    Run result;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        result.output = QStringLiteral("timed out: ") + QString::fromLocal8Bit(process.readAll());
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = QString::fromLocal8Bit(process.readAll());
    return result;
}

bool hasProgram(const QString &name)
{
    return !QStandardPaths::findExecutable(name).isEmpty();
}

// Every file and link below `root` (links not followed), relative to it.
QSet<QString> filesBelow(const QString &root)
{
    QSet<QString> out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        if (entry.isSymLink() || !entry.isDir())
            out.insert(QDir(root).relativeFilePath(entry.filePath()));
    }
    return out;
}

// The difference of two sets of paths, for a failure message.
QByteArray difference(const QSet<QString> &actual, const QSet<QString> &expected)
{
    QStringList extra = (actual - expected).values();
    QStringList missing = (expected - actual).values();
    extra.sort();
    missing.sort();
    return ("not listed: " + extra.join(QStringLiteral(", ")) + "; missing: " + missing.join(QStringLiteral(", ")))
        .toLocal8Bit();
}

ino_t inodeOf(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// The processes running this program (by their resolved executable).
QList<pid_t> processesOf(const QString &program)
{
    QList<pid_t> out;
    const QString wanted = QFileInfo(program).canonicalFilePath();
    const auto entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool ok = false;
        const pid_t pid = pid_t(entry.toInt(&ok));
        if (ok && QFileInfo(QStringLiteral("/proc/%1/exe").arg(entry)).symLinkTarget() == wanted)
            out.append(pid);
    }
    return out;
}

QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll())
                                          : QStringLiteral("(no file %1)").arg(path);
}

// The lines of a desktop entry's main group.
QMap<QString, QString> desktopEntry(const QString &path)
{
    QMap<QString, QString> out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    bool inMain = false;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (line.startsWith(QLatin1Char('[')))
            inMain = line == QLatin1String("[Desktop Entry]");
        else if (inMain && line.contains(QLatin1Char('=')))
            out.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
    }
    return out;
}

} // namespace

class TestDesktopInstall : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // The desktop's validators accept the entry and the metadata of the
    // installed tree under `prefixRoot` (the prefix's own folder).
    static void validateDesktopFiles(const QString &prefixRoot)
    {
        const QString entry = prefixRoot + QStringLiteral("/share/applications/") + kId + QStringLiteral(".desktop");
        const Run desktop = run(QStringLiteral("desktop-file-validate"), {entry});
        // Debian 12's validator predates version 1.5 of the format, which
        // brought SingleMainWindow: those two complaints are its age.
        QStringList complaints = desktop.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        complaints.removeIf([](const QString &line) {
            return line.contains(
                       QLatin1String("\"1.5\" for key \"Version\" in group \"Desktop Entry\" is not a known version"))
                || line.contains(QLatin1String(
                    "file contains key \"SingleMainWindow\" in group \"Desktop Entry\", but keys extending"));
        });
        QVERIFY2(complaints.isEmpty(), qPrintable(desktop.output));
        const auto keys = desktopEntry(entry);
        QCOMPARE(keys.value(QStringLiteral("Version")), QStringLiteral("1.5"));
        QCOMPARE(keys.value(QStringLiteral("SingleMainWindow")), QStringLiteral("true"));
        const QString metainfo =
            prefixRoot + QStringLiteral("/share/metainfo/") + kId + QStringLiteral(".metainfo.xml");
        const Run appstream =
            run(QStringLiteral("appstreamcli"), {QStringLiteral("validate"), QStringLiteral("--no-net"), metainfo});
        QVERIFY2(appstream.exitCode == 0, qPrintable(appstream.output));
        for (int size : kIconSizes) {
            const QImage icon(prefixRoot + QStringLiteral("/share/icons/hicolor/%1x%1/apps/").arg(size) + kId
                              + QStringLiteral(".png"));
            QCOMPARE(icon.size(), QSize(size, size));
        }
        QVERIFY(QFileInfo::exists(prefixRoot + QStringLiteral("/share/icons/hicolor/scalable/apps/") + kId
                                  + QStringLiteral(".svg")));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(QFileInfo(buildDir() + QStringLiteral("/tools/quillmoor-install-prefix")).isExecutable());
        for (const char *program : {"desktop-file-validate", "appstreamcli", "dpkg-deb", "cpack", "gio"}) {
            if (!hasProgram(QString::fromLatin1(program)))
                QSKIP(qPrintable(
                    QStringLiteral("%1 is missing (scripts/install-deps installs it)").arg(QLatin1String(program))));
        }
    }

    // scripts/run's install: the tree is swapped in whole, the prefix holds
    // the layout and nothing else (so the installation updates itself), the
    // desktop's files are linked under the data folder, and a second run
    // gives one tree again, with the same links.
    void installOfTheUsersOwn()
    {
        const QString home = m_dir.filePath(QStringLiteral("home"));
        const QString data = home + QStringLiteral("/.local/share");
        const QString prefix = home + QStringLiteral("/.local/opt/quillmoor");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), data);
        const QString script = sourceDir() + QStringLiteral("/scripts/install-local");

        ino_t firstProgram = 0;
        QStringList firstLinks;
        for (int round = 1; round <= 2; ++round) {
            const Run install = run(script, {buildDir(), prefix}, environment);
            QVERIFY2(install.exitCode == 0, qPrintable(install.output));
            QVERIFY2(install.output.contains(QStringLiteral("this installation updates itself")),
                     qPrintable(install.output));

            GuiThreadFileCheck::Allowed checking; // the test reads the installed tree itself
            const auto ours =
                InstallRoot::check(prefix, prefix + QStringLiteral("/bin/quillmoor"), kLayout,
                                   [](const QString &path) { return ::access(QFile::encodeName(path), W_OK) == 0; });
            QVERIFY2(ours.installable, qPrintable(ours.reason));
            const QSet<QString> files = filesBelow(prefix);
            const QSet<QString> listed = InstallRoot::readLayout(prefix + QLatin1Char('/') + kLayout);
            QVERIFY2(files == listed, difference(files, listed).constData());
            // Nothing left beside the prefix: no staging folder, no old tree.
            QCOMPARE(QDir(QFileInfo(prefix).path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     QStringList{QStringLiteral("quillmoor")});

            QStringList links;
            QDirIterator it(data, QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QFileInfo link(it.next());
                if (link.fileName() == QLatin1String("mimeinfo.cache"))
                    continue;
                QVERIFY2(link.isSymLink() && link.symLinkTarget().startsWith(prefix + QLatin1Char('/'))
                             && link.exists(),
                         qPrintable(link.filePath()));
                links.append(QDir(data).relativeFilePath(link.filePath()));
            }
            links.sort();
            QVERIFY(links.contains(QStringLiteral("applications/") + kId + QStringLiteral(".desktop")));
            QVERIFY(links.contains(QStringLiteral("icons/hicolor/48x48/apps/") + kId + QStringLiteral(".png")));
            QVERIFY(links.contains(QStringLiteral("kio/servicemenus/quillmoor-organize.desktop")));
            QVERIFY(links.contains(QStringLiteral("nautilus/scripts/Organize with Quillmoor")));

            const ino_t program = inodeOf(prefix + QStringLiteral("/bin/quillmoor"));
            QVERIFY(program != 0);
            if (round == 1) {
                firstProgram = program;
                firstLinks = links;
            } else {
                QVERIFY2(program != firstProgram, "the second install wrote into the old tree");
                QCOMPARE(links, firstLinks);
            }
        }

        // The entries name the programs of this prefix.
        const auto entry = desktopEntry(data + QStringLiteral("/applications/") + kId + QStringLiteral(".desktop"));
        QCOMPARE(entry.value(QStringLiteral("Exec")), prefix + QStringLiteral("/bin/quillmoor %U"));
        QCOMPARE(entry.value(QStringLiteral("StartupWMClass")), kId);
        QFile script2(data + QStringLiteral("/nautilus/scripts/Organize with Quillmoor"));
        QVERIFY(script2.open(QIODevice::ReadOnly));
        QVERIFY(script2.readAll().contains(QFile::encodeName(prefix + QStringLiteral("/bin/quillmoor-quickaction"))));
        validateDesktopFiles(prefix);

        // A prefix holding anything else is refused and left as it is.
        TestSupport::writeFile(prefix + QStringLiteral("/notes.txt"), "mine");
        const ino_t before = inodeOf(prefix + QStringLiteral("/bin/quillmoor"));
        const Run refused = run(script, {buildDir(), prefix}, environment);
        QVERIFY(refused.exitCode != 0);
        QVERIFY2(refused.output.contains(QStringLiteral("notes.txt")), qPrintable(refused.output));
        QCOMPARE(inodeOf(prefix + QStringLiteral("/bin/quillmoor")), before);
        QVERIFY(QFile::exists(prefix + QStringLiteral("/notes.txt")));
        QVERIFY(QFile::remove(prefix + QStringLiteral("/notes.txt")));
    }

    // Started from its desktop entry, the installed copy shows no
    // install-location alert; the same program started from the build
    // folder does (which shows the check runs in this environment).
    void desktopEntryStartsTheInstalledCopy()
    {
        const QString home = m_dir.filePath(QStringLiteral("home"));
        const QString prefix = home + QStringLiteral("/.local/opt/quillmoor");
        const QString entry = home + QStringLiteral("/.local/share/applications/") + kId + QStringLiteral(".desktop");
        if (!QFileInfo::exists(entry))
            QSKIP("needs the install of installOfTheUsersOwn");

        const QString config = m_dir.filePath(QStringLiteral("app-config"));
        const QString state = m_dir.filePath(QStringLiteral("app-state"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("QUILLMOOR_TESTING"));
        environment.remove(QStringLiteral("QUILLMOOR_RESOURCES_DIR"));
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("QUILLMOOR_CONFIG_DIR"), config);
        environment.insert(QStringLiteral("QUILLMOOR_STATE_DIR"), state);
        // This build was configured for another prefix.
        environment.insert(QStringLiteral("QUILLMOOR_INSTALL_PREFIX"), prefix);
        const QString warned = config + QStringLiteral("/Quillmoor.conf");
        const auto warnedPaths = [&warned] {
            return QSettings(warned, QSettings::IniFormat)
                .value(QString::fromLatin1(InstallLocation::kWarnedPathsKey))
                .toStringList();
        };
        const auto launchSetUpDone = [&state] {
            QFile log(state + QStringLiteral("/Quillmoor.log"));
            return log.open(QIODevice::ReadOnly) && log.readAll().contains("validateSecurityGroup() called");
        };

        // From the build folder: warned.
        const QString built = buildDir() + QStringLiteral("/src/app/quillmoor");
        {
            QProcess process;
            process.setProcessEnvironment(environment);
            process.setStandardOutputFile(QProcess::nullDevice());
            process.setStandardErrorFile(QProcess::nullDevice());
            process.start(built, {});
            QVERIFY(process.waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(warnedPaths().contains(QFileInfo(built).canonicalFilePath()), 60'000);
            process.terminate();
            QVERIFY(process.waitForFinished(30'000));
        }
        QFile::remove(state + QStringLiteral("/Quillmoor.log"));

        // From the desktop entry: the installed copy, not warned.
        const QString installed = prefix + QStringLiteral("/bin/quillmoor");
        // The program outlives gio and writes to the output it inherits: not a pipe of ours.
        QProcess gio;
        gio.setProcessEnvironment(environment);
        gio.setStandardOutputFile(QProcess::nullDevice());
        gio.setStandardErrorFile(QProcess::nullDevice());
        gio.start(QStringLiteral("gio"), {QStringLiteral("launch"), entry});
        QVERIFY(gio.waitForFinished(30'000));
        QCOMPARE(gio.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!processesOf(installed).isEmpty(), 30'000);
        QTRY_VERIFY2_WITH_TIMEOUT(launchSetUpDone(), qPrintable(readAll(state + QStringLiteral("/Quillmoor.log"))),
                                  60'000);
        // The alert would come this long after the check.
        QTest::qWait(1000);
        const QList<pid_t> started = processesOf(installed);
        for (pid_t pid : started)
            ::kill(pid, SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(processesOf(installed).isEmpty(), 30'000);
        QVERIFY(!warnedPaths().contains(QFileInfo(installed).canonicalFilePath()));
    }

    // The Debian package: named for its version and architecture, holding
    // every file the install layout lists and nothing else, under /usr, with
    // the speech model, an emoji font and the libraries it and its media
    // module link, with versions, among its dependencies.
    void debianPackage()
    {
        const QString out = m_dir.filePath(QStringLiteral("package"));
        QVERIFY(QDir().mkpath(out));
        // gzip: the real package's xz takes long for the sanitizer build's programs.
        const Run cpack = run(QStringLiteral("cpack"),
                              {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                               buildDir() + QStringLiteral("/CPackConfig.cmake"), QStringLiteral("-B"), out,
                               QStringLiteral("-D"), QStringLiteral("CPACK_DEBIAN_COMPRESSION_TYPE=gzip")});
        QVERIFY2(cpack.exitCode == 0, qPrintable(cpack.output));
        const QStringList debs = QDir(out).entryList({QStringLiteral("*.deb")}, QDir::Files);
        QCOMPARE(debs.size(), 1);
        const Run arch = run(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")});
        QCOMPARE(debs.first(),
                 QStringLiteral("quillmoor_%1_%2.deb").arg(QStringLiteral(QUILLMOOR_VERSION), arch.output.trimmed()));
        const QString deb = QDir(out).filePath(debs.first());

        const Run depends = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb, QStringLiteral("Depends")});
        QCOMPARE(depends.exitCode, 0);
        for (const QString &needed : {QStringLiteral("pocketsphinx-en-us"), QStringLiteral("fonts-noto-color-emoji"),
                                      QStringLiteral("libqt6widgets6"), QStringLiteral("libqt6sql6-sqlite")})
            QVERIFY2(depends.output.contains(needed), qPrintable(depends.output));
        // The libraries of the media module (opened at first use) and those
        // the program links, each with the version it was built against.
        for (const QString &linked :
             {QStringLiteral("libavcodec\\d+"), QStringLiteral("libpocketsphinx\\d+"), QStringLiteral("libflite\\d+"),
              QStringLiteral("libssl\\d+"), QStringLiteral("libzip\\d+")})
            QVERIFY2(depends.output.contains(
                         QRegularExpression(QStringLiteral("\\b") + linked + QStringLiteral(" \\(>= [^)]+\\)"))),
                     qPrintable(depends.output));

        const QString root = m_dir.filePath(QStringLiteral("package-root"));
        const Run unpack = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), deb, root});
        QVERIFY2(unpack.exitCode == 0, qPrintable(unpack.output));
        const QString usr = root + QStringLiteral("/usr");
        QCOMPARE(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("usr")});
        const QSet<QString> listed = [&usr] {
            GuiThreadFileCheck::Allowed reading; // the test reads the package's list itself
            return InstallRoot::readLayout(usr + QLatin1Char('/') + kLayout);
        }();
        QVERIFY(listed.contains(QStringLiteral("bin/quillmoor")));
        QVERIFY(listed.contains(QStringLiteral("lib/quillmoor/libquillmoor-media.so")));
        const QSet<QString> files = filesBelow(usr);
        QVERIFY2(files == listed, difference(files, listed).constData());

        const auto entry =
            desktopEntry(usr + QStringLiteral("/share/applications/") + kId + QStringLiteral(".desktop"));
        QCOMPARE(entry.value(QStringLiteral("Exec")), QStringLiteral("/usr/bin/quillmoor %U"));
        QFile serviceMenu(usr + QStringLiteral("/share/kio/servicemenus/quillmoor-organize.desktop"));
        QVERIFY(serviceMenu.open(QIODevice::ReadOnly));
        QVERIFY(serviceMenu.readAll().contains("Exec=/usr/bin/quillmoor-quickaction %F"));
        QVERIFY(QFileInfo(serviceMenu).isExecutable());
        validateDesktopFiles(usr);
    }
};

QTEST_GUILESS_MAIN(TestDesktopInstall)
#include "test_desktopinstall.moc"
