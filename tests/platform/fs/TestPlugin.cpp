// Loaded by the loader tests.
extern "C" int FsTestPluginAnswer() {
    return 42;
}
