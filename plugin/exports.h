// The seven entry points that the module exports to the file manager, with the records of
// plugin/hostapi.h. They are the module's only exported names: the module definition
// csvlist.def names them for the DLL, and the version script csvlist.map for csvlist.so.
#pragma once

#include "plugin/hostapi.h"

#if defined(_WIN32)
#define CSVLIST_EXPORT  // exported by csvlist.def
#else
#define CSVLIST_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {
CSVLIST_EXPORT void WINAPI ClosePlugin(HANDLE plugin);
CSVLIST_EXPORT void WINAPI FreeFindData(HANDLE plugin, PluginPanelItem* items, int count);
CSVLIST_EXPORT int WINAPI GetFindData(HANDLE plugin, PluginPanelItem** items, int* count,
                                      int opMode);
CSVLIST_EXPORT void WINAPI GetOpenPluginInfo(HANDLE plugin, OpenPluginInfo* info);
CSVLIST_EXPORT HANDLE WINAPI OpenFilePlugin(char* name, const unsigned char* data, int dataSize);
CSVLIST_EXPORT int WINAPI SetDirectory(HANDLE plugin, const char* directory, int opMode);
CSVLIST_EXPORT void WINAPI SetStartupInfo(const PluginStartupInfo* info);
}
