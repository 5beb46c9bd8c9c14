/*
 * Opens the media module's library on first use and hands out the interface it exports.
 * mediaModule() takes the path given to setModulePath, or else the one programModulePath finds,
 * passes it to open and keeps the outcome, good or bad, in one shared state. After a success,
 * callers read the interface from an atomic without locking; after a failure, each call takes the
 * lock and throws the stored error. A path set after that first attempt has no effect.
 */
#include "mediamodule/MediaModuleLoader.h"

#include "foundation/Errors.h"
#include "foundation/LogActor.h"
#include "mediamodule/MediaModule.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <optional>

namespace {

QString executableFolder()
{
    char buffer[4096];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0)
        return QString();
    // readlink writes no terminating zero, so the returned length marks the end of the path.
    return QFileInfo(QFile::decodeName(QByteArray(buffer, length))).absolutePath();
}

struct ProgramModule
{
    // Guards path and opened; module is read without it.
    std::mutex mutex;
    std::optional<QString> path; // set by setModulePath
    std::optional<MediaModuleLoader::Opened> opened;
    // Null until an opening has succeeded, so it stays null after a failure.
    std::atomic<const MediaModule *> module{nullptr};
};

ProgramModule &programModule()
{
    static ProgramModule state;
    return state;
}

} // namespace

namespace MediaModuleLoader {

Opened open(const QString &path)
{
    const QByteArray file = QFile::encodeName(path);
    // RTLD_NOW: whatever the module lacks is found missing now, never at a
    // call in the middle of a session. RTLD_LOCAL: its libraries' symbols
    // stay its own.
    void *handle = ::dlopen(file.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *error = ::dlerror();
        return {nullptr,
                QStringLiteral("Cannot open the media module %1: %2")
                    .arg(path, error ? QString::fromLocal8Bit(error) : QStringLiteral("unknown error"))};
    }
    ::dlerror();
    // The dlerror call just before drops any older message, so one read after a failed lookup
    // belongs to this lookup.
    auto *entry = reinterpret_cast<MediaModuleEntry *>(::dlsym(handle, QUILLMOOR_MEDIA_MODULE_ENTRY));
    if (!entry) {
        // The text goes with the next call into the dynamic linker: it is
        // copied before the module is closed.
        const char *error = ::dlerror();
        const QString why = error ? QString::fromLocal8Bit(error) : QStringLiteral("no entry");
        ::dlclose(handle);
        return {nullptr,
                QStringLiteral("The media module %1 is not the one this program was built with: %2").arg(path, why)};
    }
    const MediaModule *module = entry();
    if (!module) {
        ::dlclose(handle);
        return {nullptr, QStringLiteral("The media module %1 gave no interface").arg(path)};
    }
    return {module, QString()};
}

QString programModulePath()
{
    const QString installed =
        QDir::cleanPath(executableFolder() + QLatin1Char('/') + QStringLiteral(QUILLMOOR_MEDIA_MODULE_INSTALLED));
    if (QFileInfo::exists(installed))
        return installed;
    const QString built = QStringLiteral(QUILLMOOR_MEDIA_MODULE_BUILT);
    if (QFileInfo::exists(built))
        return built;
    // With neither file present, the installed path is returned so that the error from open names
    // the place an installation uses.
    return installed;
}

void setModulePath(const QString &path)
{
    ProgramModule &state = programModule();
    std::lock_guard lock(state.mutex);
    state.path = path;
}

} // namespace MediaModuleLoader

const MediaModule &mediaModule()
{
    ProgramModule &state = programModule();
    // Acquire pairs with the release store below: a thread that sees the pointer also sees the
    // module fully set up.
    if (const MediaModule *module = state.module.load(std::memory_order_acquire))
        return *module;
    std::lock_guard lock(state.mutex);
    // Checked under the lock, so threads that waited for the first opening use its outcome. A
    // failure also fills opened, which is why it is neither retried nor logged again.
    if (!state.opened) {
        const QString path = state.path.value_or(MediaModuleLoader::programModulePath());
        state.opened = MediaModuleLoader::open(path);
        if (state.opened->module)
            state.module.store(state.opened->module, std::memory_order_release);
        else
            globalLog().logMessage(state.opened->error, LogSeverity::error);
    }
    if (!state.opened->module)
        throw PlatformError(QString::fromLatin1(MediaModuleLoader::kErrorDomain), 1, state.opened->error);
    return *state.opened->module;
}

const MediaModule *openedMediaModule()
{
    return programModule().module.load(std::memory_order_acquire);
}
