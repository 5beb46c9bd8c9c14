#include "GuiThreadFileCheck.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <link.h>
#include <pthread.h>

#include <algorithm>
#include <fstream>
#include <string>

// The start of the executable and the end of its code, from the linker.
extern "C" char __executable_start[];
extern "C" char etext[];

namespace {

std::atomic<bool> g_enabled{false};
std::atomic<bool> g_followQtCore{true};
std::atomic<int> g_faults{0};
thread_local int t_busy = 0; // inside a check, or allowed

// The thread the process started on: the GUI thread of every QtTest main.
const pthread_t g_mainThread = pthread_self();

struct Range
{
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
    bool contains(std::uintptr_t a) const { return a >= begin && a < end; }
};

// Where the code of the libraries a file call passes through lies: the C and
// C++ libraries, and Qt Core, whose file classes the project calls.
struct Layout
{
    std::vector<Range> passThrough;
    std::vector<Range> qtCore;
    Range testCode;    // the test's own objects and its support code
    Range projectCode; // the project's libraries, linked after them
};

int collect(dl_phdr_info *info, size_t, void *data)
{
    auto *layout = static_cast<Layout *>(data);
    const char *name = info->dlpi_name ? info->dlpi_name : "";
    const char *base = std::strrchr(name, '/');
    base = base ? base + 1 : name;
    const bool qtCore = std::strncmp(base, "libQt6Core.so", 13) == 0;
    if (!qtCore && std::strncmp(base, "libc.so", 7) != 0 && std::strncmp(base, "libstdc++.so", 12) != 0)
        return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &segment = info->dlpi_phdr[i];
        if (segment.p_type == PT_LOAD && (segment.p_flags & PF_X))
            (qtCore ? layout->qtCore : layout->passThrough)
                .push_back({info->dlpi_addr + segment.p_vaddr, info->dlpi_addr + segment.p_vaddr + segment.p_memsz});
    }
    return 0;
}

extern "C" void quillmoor_fscheck_project_code_follows();

const Layout &layout()
{
    static const Layout layout = [] {
        Layout l;
        dl_iterate_phdr(collect, &l);
        // The linker lays the code out in link order: the support objects and
        // the test's own objects first, the project's libraries (archives)
        // after them. The marker's object is the test's last source.
        const auto boundary = reinterpret_cast<std::uintptr_t>(&quillmoor_fscheck_project_code_follows);
        l.testCode = {reinterpret_cast<std::uintptr_t>(__executable_start), boundary};
        l.projectCode = {boundary, reinterpret_cast<std::uintptr_t>(etext)};
        return l;
    }();
    return layout;
}

bool within(const std::vector<Range> &ranges, std::uintptr_t address)
{
    for (const Range &r : ranges) {
        if (r.contains(address))
            return true;
    }
    return false;
}

bool passesThrough(std::uintptr_t address)
{
    return within(layout().passThrough, address)
        || (g_followQtCore.load(std::memory_order_relaxed) && within(layout().qtCore, address));
}

// The executable's own functions from its symbol table (static ones
// included, which the dynamic linker does not know), to name the project's
// frames.
class ExecutableSymbols
{
public:
    ExecutableSymbols()
    {
        // Only the section table, the symbol table and its names are read.
        std::ifstream file("/proc/self/exe", std::ios::binary);
        const auto read = [&file](std::uint64_t offset, std::uint64_t size) {
            std::string bytes(size, '\0');
            file.seekg(std::streamoff(offset));
            file.read(bytes.data(), std::streamsize(size));
            return file ? bytes : std::string();
        };
        const std::string headerBytes = read(0, sizeof(ElfW(Ehdr)));
        if (headerBytes.empty())
            return;
        const auto *header = reinterpret_cast<const ElfW(Ehdr) *>(headerBytes.data());
        const std::string sectionBytes = read(header->e_shoff, std::uint64_t(header->e_shnum) * sizeof(ElfW(Shdr)));
        if (sectionBytes.empty())
            return;
        const auto *sections = reinterpret_cast<const ElfW(Shdr) *>(sectionBytes.data());
        for (int i = 0; i < header->e_shnum; ++i) {
            if (sections[i].sh_type != SHT_SYMTAB || sections[i].sh_link >= header->e_shnum)
                continue;
            const std::string symbolBytes = read(sections[i].sh_offset, sections[i].sh_size);
            const std::string names =
                read(sections[sections[i].sh_link].sh_offset, sections[sections[i].sh_link].sh_size);
            const auto *symbols = reinterpret_cast<const ElfW(Sym) *>(symbolBytes.data());
            const size_t count = symbolBytes.size() / sizeof(ElfW(Sym));
            for (size_t k = 0; k < count; ++k) {
                if (ELF64_ST_TYPE(symbols[k].st_info) != STT_FUNC || symbols[k].st_value == 0
                    || symbols[k].st_name >= names.size())
                    continue;
                m_functions.push_back(
                    {symbols[k].st_value, symbols[k].st_size, std::string(names.c_str() + symbols[k].st_name)});
            }
        }
        std::sort(m_functions.begin(), m_functions.end(),
                  [](const Function &a, const Function &b) { return a.start < b.start; });
    }

    // The demangled name of the function holding `address` (an offset from
    // the start of the executable), or nothing.
    std::string nameAt(std::uintptr_t offset) const
    {
        auto next = std::upper_bound(m_functions.begin(), m_functions.end(), offset,
                                     [](std::uintptr_t a, const Function &f) { return a < f.start; });
        if (next == m_functions.begin())
            return {};
        const Function &f = *(next - 1);
        if (offset >= f.start + std::max<std::uintptr_t>(f.size, 1))
            return {};
        int status = 0;
        char *demangled = abi::__cxa_demangle(f.name.c_str(), nullptr, nullptr, &status);
        std::string name = status == 0 && demangled ? demangled : f.name;
        std::free(demangled);
        return name;
    }

    static const ExecutableSymbols &instance()
    {
        static const ExecutableSymbols symbols;
        return symbols;
    }

private:
    struct Function
    {
        std::uintptr_t start;
        std::uintptr_t size;
        std::string name;
    };
    std::vector<Function> m_functions;
};

std::string projectFunctionAt(void *address)
{
    const auto start = reinterpret_cast<std::uintptr_t>(__executable_start);
    return ExecutableSymbols::instance().nameAt(reinterpret_cast<std::uintptr_t>(address) - start - 1);
}

// The project's reads on the GUI thread that are so by design, each made
// once while the application starts, before any window shows:
// - the first launch's default sorted folder, made (and bookmarked) with
//   the defaults while the settings store loads;
// - the settings store opened (and a damaged one moved aside); the store
//   belongs to the GUI thread;
// - the language folders listed and the start's string tables read when the
//   localization manager is made (another language's table once, at its
//   first use);
// - the user defaults' file, read once and then answered from memory;
// - a bundled symbol's picture, looked for once, at its first use.
// The test support libraries (clip makers, fixtures) are the test's own code.
bool isAllowedProjectRead(void *const *frames, int first, int count)
{
    static const char *const kAllowed[] = {
        "defaultSortedFolderBookmark()",
        "createSettingsModelContainer(std::optional<QString> const&)",
        "LocalizationManager::LocalizationManager(QString, NotificationCenter*, QObject*)",
        "UserDefaults::(anonymous namespace)::valuesOf(QString const&)",
        "LocalizationManager::listFolders()",
        "LocalizationManager::loadBundle(QString const&) const",
    };
    static const char *const kTestSupport[] = {"MediaClips::", "TestSupport::"};
    static const char *const kOnceAtFirstUse[] = {"(anonymous namespace)::bundledIconPath("};
    // Not by design, and still to be moved off the GUI thread: the update
    // layer writes a downloaded archive chunk by chunk as the network hands
    // it over, and removes a staged tree where it discards one.
    static const char *const kStillOnTheGuiThread[] = {"(anonymous namespace)::downloadVerified(",
                                                       "ArchiveStaging::removeTree(",
                                                       "ArchiveStaging::(anonymous namespace)::removeAt("};
    for (int i = first; i < count && i < first + 4; ++i) {
        const std::string function = projectFunctionAt(frames[i]);
        for (const char *allowed : kAllowed) {
            if (function == allowed)
                return true;
        }
        for (const char *prefix : kTestSupport) {
            if (function.rfind(prefix, 0) == 0)
                return true;
        }
        for (const char *prefix : kOnceAtFirstUse) {
            if (function.rfind(prefix, 0) == 0)
                return true;
        }
        for (const char *prefix : kStillOnTheGuiThread) {
            if (function.rfind(prefix, 0) == 0)
                return true;
        }
    }
    return false;
}

// Qt Core reads of its own that project code only sets off: the shared MIME
// database, the time-zone data and the logging rules are system files read
// once and kept.
bool isQtOwnRead(void *const *frames, int count)
{
    static const char *const kOwnReads[] = {"QMimeDatabase", "QMimeBinaryProvider", "QMimeXMLProvider",
                                            "QTimeZone",     "QTzTimeZone",         "QLoggingRegistry"};
    for (int i = 0; i < count; ++i) {
        Dl_info info;
        if (!dladdr(frames[i], &info) || !info.dli_sname)
            continue;
        for (const char *own : kOwnReads) {
            if (std::strstr(info.dli_sname, own))
                return true;
        }
    }
    return false;
}

void report(const char *function, const char *path, void *const *frames, int first, int count)
{
    // One report per way into the file system: the project's own frames on
    // the way to the call (the first few), not the code that called them.
    // The test's frames above them depend on what the compiler inlined: a
    // lambda called twice in Debug is one frame, inlined at two places in
    // Release.
    std::vector<void *> way;
    for (int i = first; i < count && way.size() < 4; ++i) {
        if (!layout().projectCode.contains(reinterpret_cast<std::uintptr_t>(frames[i])))
            break;
        way.push_back(frames[i]);
    }
    static std::mutex mutex;
    static std::set<std::vector<void *>> reported;
    {
        std::lock_guard lock(mutex);
        if (!reported.insert(std::move(way)).second)
            return;
    }
    ++g_faults;
    QByteArray message = QByteArray("file-system call ") + function + "(\"" + (path ? path : "")
        + "\") from the project's code on the GUI thread, in:";
    for (int i = first; i < count && i < first + 6; ++i) {
        const auto address = reinterpret_cast<std::uintptr_t>(frames[i]);
        if (!layout().projectCode.contains(address) && !layout().testCode.contains(address))
            continue;
        const std::string name = projectFunctionAt(frames[i]);
        message += "\n    " + QByteArray(name.empty() ? "?" : name.c_str());
    }
    if (QTest::currentTestFunction())
        QTest::qFail(message.constData(), __FILE__, __LINE__);
    else
        std::fprintf(stderr, "FAIL (outside a test function): %s\n", message.constData());
}

// The process's own entries under /proc, and the machine's memory figures,
// are answered by the kernel from memory: no disk, and no mount that could
// hang, lies behind them.
bool isKernelAnswered(const char *path)
{
    return std::strncmp(path, "/proc/self/", 11) == 0 || std::strcmp(path, "/proc/meminfo") == 0;
}

// The program's own installed files (its resources: pictures, animations,
// narration) are read where they are needed, as Qt reads its plug-ins, fonts
// and translations: the disk that holds them holds the program itself. The
// tests name those folders through the environment.
bool isProgramResource(const char *path)
{
    for (const char *variable : {"QUILLMOOR_RESOURCES_DIR", "QUILLMOOR_GENERATED_RESOURCES_DIR"}) {
        const char *folder = std::getenv(variable);
        if (!folder || !*folder)
            continue;
        size_t length = std::strlen(folder);
        while (length > 1 && folder[length - 1] == '/')
            --length;
        if (std::strncmp(path, folder, length) == 0 && (path[length] == '/' || path[length] == '\0'))
            return true;
    }
    return false;
}

// A call on a descriptor (an empty path) asks about a file opened already:
// its open is the call that was checked.
bool isUnchecked(const char *path)
{
    return !path || !*path || isKernelAnswered(path) || isProgramResource(path);
}

void check(const char *function, const char *path, void *caller)
{
    if (!g_enabled.load(std::memory_order_relaxed) || t_busy || isUnchecked(path))
        return;
    if (!pthread_equal(pthread_self(), g_mainThread))
        return;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return;
    ++t_busy;
    void *frames[48];
    const int count = backtrace(frames, 48);
    // Up from the direct caller, through the libraries a file call passes.
    int at = 0;
    while (at < count && frames[at] != caller)
        ++at;
    bool throughQtCore = false;
    while (at < count && passesThrough(reinterpret_cast<std::uintptr_t>(frames[at]))) {
        throughQtCore = throughQtCore || within(layout().qtCore, reinterpret_cast<std::uintptr_t>(frames[at]));
        ++at;
    }
    // A project function the test calls itself, which calls the file system
    // itself (a bookmark made or resolved to set up or check a case), is the
    // test's own work. A read it asks Qt Core for is not: while Qt Core is
    // followed, that read is what the check lists, and whether the project's
    // helpers between the function and Qt are frames of their own is up to
    // the optimiser (inlined in Release, the test's call is the next frame).
    const bool calledByTheTest = !throughQtCore && at + 1 < count
        && layout().testCode.contains(reinterpret_cast<std::uintptr_t>(frames[at + 1]));
    if (at < count && layout().projectCode.contains(reinterpret_cast<std::uintptr_t>(frames[at])) && !calledByTheTest
        && !isQtOwnRead(frames, at) && !isAllowedProjectRead(frames, at, count))
        report(function, path, frames, at, count);
    --t_busy;
}

[[maybe_unused]] const bool enabledFromStart = [] {
    const char *setting = std::getenv("QUILLMOOR_GUI_THREAD_FILE_CHECK");
    g_enabled = !(setting && std::strcmp(setting, "0") == 0);
    return true;
}();

} // namespace

extern "C" void quillmoor_file_call(const char *function, int, const char *path, void *caller)
{
    check(function, path, caller);
}

namespace GuiThreadFileCheck {

void setEnabled(bool enabled)
{
    g_enabled = enabled;
}

bool isEnabled()
{
    return g_enabled;
}

void setFollowsQtCore(bool follow)
{
    g_followQtCore = follow;
}

bool followsQtCore()
{
    return g_followQtCore;
}

int faultCount()
{
    return g_faults;
}

Allowed::Allowed()
{
    ++t_busy;
}

Allowed::~Allowed()
{
    --t_busy;
}

} // namespace GuiThreadFileCheck
