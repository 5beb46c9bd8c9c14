// Compiled as the last source of every checked test: the linker places the
// project's libraries after this function, the test's own code before it.
extern "C" __attribute__((noinline, used)) void quillmoor_fscheck_project_code_follows()
{
    asm volatile("");
}
