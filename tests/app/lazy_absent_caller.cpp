// Calls a function whose library is nowhere to be found (test_lazylibraries
// expects the process to end naming the library).
extern "C" int fx_absent_answer(void);

int main()
{
    return fx_absent_answer() == 42 ? 0 : 1;
}
