#pragma once

// Opening the media module (MediaModule.h) at its first use.
#include <QString>

class MediaModule;

namespace MediaModuleLoader {

// Domain of the errors of opening the module.
inline constexpr char kErrorDomain[] = "MediaModule";

// What opening a module file gave: its interface, or why there is none.
struct Opened
{
    const MediaModule *module = nullptr;
    QString error;
};

// Opens the module file at `path`, resolving every symbol it needs now (a
// library missing, or one without a function or a version the module was
// built against, fails here, never later in a call), and asks it for its
// interface. Never throws; the error names the file and what failed in the
// dynamic linker's words. A module once opened stays open.
Opened open(const QString &path);

// Where the program's module is: below the installed program's prefix
// ("lib/quillmoor" beside "bin"), else in the build tree it was built in.
QString programModulePath();

// The module file the program opens in place of programModulePath(), for
// tests; only before the module's first use.
void setModulePath(const QString &path);

} // namespace MediaModuleLoader

// The program's module, opened at the first call. Throws PlatformError
// (MediaModuleLoader::kErrorDomain) naming the module's file and the library
// or function at fault when it cannot be opened; the failure is logged once
// and every later call throws it again.
const MediaModule &mediaModule();

// The program's module once it has been opened, else null; never opens it.
const MediaModule *openedMediaModule();
