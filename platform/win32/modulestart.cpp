// The DLL's entry point. The module keeps nothing per thread (nor do the threads it starts
// while it loads a large listing, all ended before the load returns), so it asks not to be
// told about threads; everything else is done by static initialisation. Compiled into the
// DLL itself (not a library) so that the linker keeps it in place of the run-time library's
// default entry.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(module);
  return TRUE;
}
