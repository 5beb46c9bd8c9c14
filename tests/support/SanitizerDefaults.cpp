// The options every test process starts the sanitizer runtime with, before
// those of ASAN_OPTIONS (which add to them and win where they name the same).
//
// intercept_tls_get_addr=0: GCC 12's runtime hooks __tls_get_addr and takes a
// dynamic TLS block (a dlopen()ed library's thread-local variables, which
// glibc allocates with malloc) that happens to start 16 bytes into a page for
// one with a pre-2.25 glibc header: it reads the two words before the block as
// its start and size, and the leak check at exit scans that range and dies
// ("Tracer caught signal 11", no leak reported). Where a block lands depends on
// every allocation before it, so an unrelated change can make a test hit it
// every time. Without the hook nothing is lost: the leak check counts the
// blocks the dynamic loader allocates as reachable and scans them.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char *__asan_default_options()
{
    return "intercept_tls_get_addr=0";
}
#endif
