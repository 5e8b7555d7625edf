// A tiny library for the LoadLibraryA tests.
extern "C" {
__attribute__((visibility("default"))) int TestModuleValue() { return 42; }
__attribute__((visibility("default"))) int g_testModuleLoads = 0;
}
