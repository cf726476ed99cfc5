// Sanitizer builds: the FFmpeg and TagLib libraries behind the add-ons pull in others whose initialisers
// keep allocations for the life of the process, and unloading the add-ons at the end shows these as leaks.
// They are left out by their stacks, which pass through the loader's initialisers; seeing those frames in
// libraries built without frame pointers needs the slow unwinder. Without a sanitizer nothing calls these.
// The runtime looks these names up, reserved as they are.
extern "C" const char* __lsan_default_suppressions(); // NOLINT(bugprone-reserved-identifier)
extern "C" const char* __asan_default_options();      // NOLINT(bugprone-reserved-identifier)
extern "C" const char* __lsan_default_suppressions() {
    return "leak:_dl_init\n";
}
extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}
