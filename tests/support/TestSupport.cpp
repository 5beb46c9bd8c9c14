#include "TestSupport.h"

#include "foundation/Async.h"
#include "foundation/LogActor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <cstdlib>
#include <string>

namespace {

// Before main: every test process gets folders of its own for the log, the
// settings store, configuration and cache, so tests run side by side.
[[maybe_unused]] const bool privateFolders = [] {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quillmoor-test-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return false;
    const std::pair<const char *, const char *> folders[] = {{"QUILLMOOR_STATE_DIR", "/state"},
                                                             {"QUILLMOOR_DATA_DIR", "/data"},
                                                             {"QUILLMOOR_CONFIG_DIR", "/config"},
                                                             {"QUILLMOOR_CACHE_DIR", "/cache"}};
    for (const auto &[var, sub] : folders)
        ::setenv(var, (pattern + sub).c_str(), 0);
    ::setenv("QUILLMOOR_TEST_ROOT", pattern.c_str(), 1);
    return true;
}();

// Before main: an error that a fire-and-forget task ends with fails the
// running test (a test that expects one installs a handler of its own).
[[maybe_unused]] const bool taskFailuresFail = [] {
    setTaskFailureHandler([](const QString &name, const QString &description) {
        const QByteArray message =
            (QStringLiteral("fire-and-forget task '") + name + QStringLiteral("' failed: ") + description).toUtf8();
        if (QTest::currentTestFunction())
            QTest::qFail(message.constData(), __FILE__, __LINE__);
        else
            qFatal("%s", message.constData());
    });
    return true;
}();

} // namespace

namespace TestSupport {

QList<LogEntry> sharedLogEntries()
{
    // In file order (oldest rotated file first), which is the order of writing.
    globalLog().waitForIdle();
    QList<LogEntry> entries;
    QStringList paths = globalLog().logFilePaths();
    std::reverse(paths.begin(), paths.end());
    for (const QString &path : paths) {
        for (const QByteArray &line : readFile(path).split('\n')) {
            if (auto e = LogEntry::fromJsonLine(line))
                entries.append(*e);
        }
    }
    return entries;
}

int sharedLogCount()
{
    return int(sharedLogEntries().size());
}

QStringList sharedLogMessagesSince(int mark)
{
    QStringList out;
    const auto entries = sharedLogEntries();
    for (qsizetype i = mark; i < entries.size(); ++i)
        out << entries[i].message;
    return out;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    f.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

} // namespace TestSupport
