/* Linked into the test programs of sanitizer builds.
 *
 * Mesa unloads its driver before LeakSanitizer reports, which leaves the
 * driver's allocations without a library name. Libraries stay mapped here
 * (dlclose does nothing), so a report names them and the suppression file
 * can match by library name alone. The sanitizer options are built in so
 * that every way of running a test gets them. */
#ifndef VIZCROP_LSAN_SUPPRESSIONS
#error "VIZCROP_LSAN_SUPPRESSIONS must name the suppression file"
#endif

__attribute__((visibility("default"))) int dlclose(void *handle) {
    (void)handle;
    return 0;
}

/* intercept_tls_get_addr=0: this toolchain's LeakSanitizer records a bogus
 * dynamic TLS range for the main thread in a process where the host
 * stand-ins made their own EGL context (seen under ctest as "DTLS 12 at
 * 0x...dc4-0x...1ec6"), and its stop-the-world tracer then faults at exit,
 * failing a test that passed. Without the interception, memory reachable only
 * through dynamic TLS could be reported as a leak, never hidden. */
__attribute__((visibility("default"))) const char *__lsan_default_options(void) {
    return "suppressions=" VIZCROP_LSAN_SUPPRESSIONS ":print_suppressions=1"
           ":intercept_tls_get_addr=0";
}

__attribute__((visibility("default"))) const char *__ubsan_default_options(void) {
    return "print_stacktrace=1:halt_on_error=1";
}
