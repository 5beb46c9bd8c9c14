/* A library reached only through stubs (test_lazylibraries): a function of
   each calling shape the stubs must hand over untouched. */
#include <stdarg.h>
#include <stdio.h>

/* Six arguments in registers, two on the stack; the weights show any swap. */
long fx_sum8(long a, long b, long c, long d, long e, long f, long g, long h)
{
    return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f + 7 * g + 8 * h;
}

/* Eight doubles in vector registers, two on the stack, an int in a register. */
double fx_weigh10(double a, double b, double c, double d, double e, double f, double g, double h, double i,
                  double j, int scale)
{
    return scale * (a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f + 7 * g + 8 * h + 9 * i + 10 * j);
}

/* Variadic: the caller counts the vector registers it used in %al. */
int fx_format(char *buffer, unsigned long size, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const int written = vsnprintf(buffer, size, format, args);
    va_end(args);
    return written;
}

/* Returned through a pointer the caller passes in %rdi. */
struct fx_triple
{
    long a, b, c;
};
struct fx_triple fx_triple_of(long seed, double step)
{
    struct fx_triple t = {seed, seed + (long)step, seed + 2 * (long)step};
    return t;
}

/* Returned in %rax and %xmm0. */
struct fx_mixed
{
    long whole;
    double fraction;
};
struct fx_mixed fx_split(double value)
{
    struct fx_mixed m = {(long)value, value - (long)value};
    return m;
}

/* Calls back into the program. */
int fx_apply(int (*function)(int), int value)
{
    return function(value) + 1;
}
