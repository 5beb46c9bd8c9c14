/* A second library reached only through stubs (test_lazylibraries), for the
   first calls many threads make at once. */

/* Six arguments in registers, two on the stack; the weights show any swap. */
long fx_threads_sum8(long a, long b, long c, long d, long e, long f, long g, long h)
{
    return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f + 7 * g + 8 * h;
}
