/*
 * Loads a shared library when one of its functions is first needed, stores every function's
 * address in the library's table in one pass, and answers later requests from that table.
 */
#include "LazyLibrary.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

namespace {

// The names lie back to back: for "a\0bc\0", index 1 skips two bytes and lands on "bc".
const char *nameAt(const LazyLibrary &library, unsigned index)
{
    const char *name = library.names;
    for (unsigned i = 0; i < index; ++i)
        name += std::strlen(name) + 1;
    return name;
}

} // namespace

void *resolveLazySymbol(LazyLibrary &library, unsigned index)
{
    // Threads that arrive during the first call wait here until the table is filled.
    std::call_once(library.opened, [&library] {
        void *handle = dlopen(library.soname, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char *error = dlerror();
            std::fprintf(stderr, "quillmoor: cannot load %s: %s\n", library.soname, error ? error : "unknown error");
            std::abort();
        }
        const char *name = library.names;
        for (unsigned i = 0; i < library.count; ++i) {
            // A stub reads its entry without a lock: each is stored whole.
            __atomic_store_n(&library.table[i], dlsym(handle, name), __ATOMIC_RELEASE);
            name += std::strlen(name) + 1;
        }
    });
    void *target = __atomic_load_n(&library.table[index], __ATOMIC_ACQUIRE);
    // A name dlsym did not find ends the process only when that function is requested.
    if (!target) {
        std::fprintf(stderr, "quillmoor: %s has no function %s\n", library.soname, nameAt(library, index));
        std::abort();
    }
    return target;
}
