#pragma once

#include <mutex>

// One shared library whose functions the program reaches through generated
// stubs (cmake/QuillmoorLazyLibraries.cmake): the library is opened at the
// first call of any of them, not when the program starts.
struct LazyLibrary
{
    const char *soname;
    // The functions' names, each ended by a NUL, in the stubs' order.
    const char *names;
    unsigned count;
    // Each function's address once the library is open; null before.
    void **table;
    std::once_flag opened;
};

// Opens the library on first use (every function of it resolved at once) and
// returns the address of function `index`. A library or function the system
// does not have ends the process with a message naming it, as the dynamic
// loader does at start for a library the program is linked with.
void *resolveLazySymbol(LazyLibrary &library, unsigned index);
