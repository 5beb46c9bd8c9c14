// The file-system entry points of the C library, taken over in the executable
// that links this object: each one hands the call, its path and its caller to
// quillmoor_file_call (defined by the executable's own hook: the view tests'
// GuiThreadFileCheck, the slow-disk benchmark's delay) and then on unchanged
// to the next definition (the sanitizer's, then the C library's).
//
// No system header that declares these functions is included here: glibc
// declares some of them noexcept or renames them for large files, and these
// definitions must be the plain C symbols.

#include <dlfcn.h>

#include <cstdarg>

struct stat;
struct stat64;
struct statx;
struct __dirstream;

// `dirfd` is the directory a relative path starts from (kCurrentDirectory for
// the calls that take none).
extern "C" void quillmoor_file_call(const char *function, int dirfd, const char *path, void *caller);

namespace {

constexpr int kCurrentDirectory = -100; // AT_FDCWD

// The flags that make open() take a mode (O_CREAT, O_TMPFILE with O_DIRECTORY).
constexpr int kCreate = 0100;
constexpr int kTemporaryFile = 020000000 | 0200000;

bool takesMode(int flags)
{
    return (flags & kCreate) != 0 || (flags & kTemporaryFile) == kTemporaryFile;
}

template<typename F>
F next(F &slot, const char *name)
{
    if (!slot)
        slot = reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
    return slot;
}

#define QM_REPORT(name, path) quillmoor_file_call(name, kCurrentDirectory, path, __builtin_return_address(0))
#define QM_REPORT_AT(name, dirfd, path) quillmoor_file_call(name, dirfd, path, __builtin_return_address(0))

} // namespace

extern "C" {

int stat(const char *path, struct stat *buf)
{
    static int (*real)(const char *, struct stat *);
    QM_REPORT("stat", path);
    return next(real, "stat")(path, buf);
}

int stat64(const char *path, struct stat64 *buf)
{
    static int (*real)(const char *, struct stat64 *);
    QM_REPORT("stat64", path);
    return next(real, "stat64")(path, buf);
}

int lstat(const char *path, struct stat *buf)
{
    static int (*real)(const char *, struct stat *);
    QM_REPORT("lstat", path);
    return next(real, "lstat")(path, buf);
}

int lstat64(const char *path, struct stat64 *buf)
{
    static int (*real)(const char *, struct stat64 *);
    QM_REPORT("lstat64", path);
    return next(real, "lstat64")(path, buf);
}

int fstatat(int dirfd, const char *path, struct stat *buf, int flags)
{
    static int (*real)(int, const char *, struct stat *, int);
    QM_REPORT_AT("fstatat", dirfd, path);
    return next(real, "fstatat")(dirfd, path, buf, flags);
}

int fstatat64(int dirfd, const char *path, struct stat64 *buf, int flags)
{
    static int (*real)(int, const char *, struct stat64 *, int);
    QM_REPORT_AT("fstatat64", dirfd, path);
    return next(real, "fstatat64")(dirfd, path, buf, flags);
}

int statx(int dirfd, const char *path, int flags, unsigned int mask, struct statx *buf)
{
    static int (*real)(int, const char *, int, unsigned int, struct statx *);
    QM_REPORT_AT("statx", dirfd, path);
    return next(real, "statx")(dirfd, path, flags, mask, buf);
}

int open(const char *path, int flags, ...)
{
    static int (*real)(const char *, int, ...);
    unsigned int mode = 0;
    if (takesMode(flags)) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, unsigned int);
        va_end(args);
    }
    QM_REPORT("open", path);
    return next(real, "open")(path, flags, mode);
}

int open64(const char *path, int flags, ...)
{
    static int (*real)(const char *, int, ...);
    unsigned int mode = 0;
    if (takesMode(flags)) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, unsigned int);
        va_end(args);
    }
    QM_REPORT("open64", path);
    return next(real, "open64")(path, flags, mode);
}

int openat(int dirfd, const char *path, int flags, ...)
{
    static int (*real)(int, const char *, int, ...);
    unsigned int mode = 0;
    if (takesMode(flags)) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, unsigned int);
        va_end(args);
    }
    QM_REPORT_AT("openat", dirfd, path);
    return next(real, "openat")(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char *path, int flags, ...)
{
    static int (*real)(int, const char *, int, ...);
    unsigned int mode = 0;
    if (takesMode(flags)) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, unsigned int);
        va_end(args);
    }
    QM_REPORT_AT("openat64", dirfd, path);
    return next(real, "openat64")(dirfd, path, flags, mode);
}

int access(const char *path, int how)
{
    static int (*real)(const char *, int);
    QM_REPORT("access", path);
    return next(real, "access")(path, how);
}

int faccessat(int dirfd, const char *path, int how, int flags)
{
    static int (*real)(int, const char *, int, int);
    QM_REPORT_AT("faccessat", dirfd, path);
    return next(real, "faccessat")(dirfd, path, how, flags);
}

__dirstream *opendir(const char *path)
{
    static __dirstream *(*real)(const char *);
    QM_REPORT("opendir", path);
    return next(real, "opendir")(path);
}

} // extern "C"
