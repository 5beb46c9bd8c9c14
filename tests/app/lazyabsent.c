/* Built under a library name no system has: its stubs find no library. */
int fx_absent_answer(void)
{
    return 42;
}
