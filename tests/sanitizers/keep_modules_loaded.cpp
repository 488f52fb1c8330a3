// Linked into the real-window programs of sanitizer builds only. The GL
// driver is a module that the windowing library unloads when it shuts down;
// memory the driver keeps for the life of the process is then reachable only
// from globals that no longer exist, and LeakSanitizer reports it as leaked
// from an unknown module, with no name to suppress it by. Keeping modules
// loaded leaves those globals in place, so the report shows only real leaks,
// ours included.
extern "C" int dlclose(void* handle) {
    (void)handle;
    return 0;
}
