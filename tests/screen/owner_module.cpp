// A library that only serves as another owner module for window classes.
extern "C" __attribute__((visibility("default"))) int ScreenOwnerModuleMarker() { return 1; }
