// Compiled into every program of the sanitizer build: the runtime options it starts with, whoever
// starts it (the tests, the viewers and clients they start, or a developer by hand). ASAN_OPTIONS
// still adds to them and overrides them flag by flag.
//
// intercept_tls_get_addr=0: the runtimes of GCC up to 13 and LLVM up to 16 (Debian 12 has GCC 12 and
// clang 14) watch __tls_get_addr and take a dynamic TLS block that starts 16 bytes past a page
// boundary for one with the header that glibc wrote before 2.25, reading the two words before it as
// the block's start and size. Since glibc 2.25 there is no such header, so now and then a block that
// merely lands there hands the leak checker's tracer a garbage range, and the tracer dies scanning it
// ("Tracer caught signal 11", "LeakSanitizer has encountered a fatal error") after every test has
// passed. Mesa's drivers, loaded with dlopen, give every process that opens a GL window such blocks
// on many threads. The cost: dynamic TLS is no longer scanned for pointers, so memory that only a
// driver's thread-local storage points to could be reported as a leak; that would be suppressed by
// naming the library, never by turning leak checking off (tests/sanitizer proves a real leak in a GL
// process is still reported). The flag can go once the toolchain's runtime no longer guesses the old
// header (GCC 14, LLVM 17).

extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0";
}
