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

__attribute__((visibility("default"))) const char *__lsan_default_options(void) {
    return "suppressions=" VIZCROP_LSAN_SUPPRESSIONS ":print_suppressions=1";
}

__attribute__((visibility("default"))) const char *__ubsan_default_options(void) {
    return "print_stacktrace=1:halt_on_error=1";
}
