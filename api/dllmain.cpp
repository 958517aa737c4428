#include <windows.h>

// The library keeps no state: the Uninstall key path is a compile-time
// constant, so loading only turns off the per-thread notifications and
// unloading has nothing to release.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
    return TRUE;
}
