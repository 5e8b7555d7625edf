// The host's process entry: the GUI entry point with the program's own
// instance. The shell takes no command-line options.
#include "core/shell_entry.h"

int main() { return WinMain(GetModuleHandleA(nullptr), nullptr, nullptr, SW_SHOWDEFAULT); }
