// A module for the end-to-end tests that stands between csvpanel and the test-only build of
// csvlist: it passes every call through, and before the N-th GetFindData call (N from the
// environment variable CSVPANEL_E2E_FAIL_FIND) it makes the next allocation inside the
// module fail, so that the module shows its out-of-memory message.
#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>

#include "plugin/hostapi.h"

namespace {

using FailNthFn = void (*)(uint64_t n);

struct Real {
  ClosePluginFn ClosePlugin;
  FreeFindDataFn FreeFindData;
  GetFindDataFn GetFindData;
  GetOpenPluginInfoFn GetOpenPluginInfo;
  OpenFilePluginFn OpenFilePlugin;
  SetDirectoryFn SetDirectory;
  SetStartupInfoFn SetStartupInfo;
  FailNthFn FailNthAllocation;
};

template <typename Function>
void Find(void* module, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(module, name));
  if (function == nullptr) std::abort();
}

const Real& Module() {
  static const Real real = [] {
    void* module = dlopen(CSVLIST_TEST_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) std::abort();
    Real found{};
    Find(module, "ClosePlugin", found.ClosePlugin);
    Find(module, "FreeFindData", found.FreeFindData);
    Find(module, "GetFindData", found.GetFindData);
    Find(module, "GetOpenPluginInfo", found.GetOpenPluginInfo);
    Find(module, "OpenFilePlugin", found.OpenFilePlugin);
    Find(module, "SetDirectory", found.SetDirectory);
    Find(module, "SetStartupInfo", found.SetStartupInfo);
    Find(module, "CsvListFailNthAllocation", found.FailNthAllocation);
    return found;
  }();
  return real;
}

int findCalls = 0;

}  // namespace

#define SHIM_EXPORT extern "C" __attribute__((visibility("default")))

SHIM_EXPORT void ClosePlugin(HANDLE plugin) {
  Module().ClosePlugin(plugin);
}

SHIM_EXPORT void FreeFindData(HANDLE plugin, PluginPanelItem* items, int count) {
  Module().FreeFindData(plugin, items, count);
}

SHIM_EXPORT int GetFindData(HANDLE plugin, PluginPanelItem** items, int* count, int opMode) {
  const char* failing = std::getenv("CSVPANEL_E2E_FAIL_FIND");
  if (failing != nullptr && ++findCalls == std::atoi(failing)) Module().FailNthAllocation(1);
  return Module().GetFindData(plugin, items, count, opMode);
}

SHIM_EXPORT void GetOpenPluginInfo(HANDLE plugin, OpenPluginInfo* info) {
  Module().GetOpenPluginInfo(plugin, info);
}

SHIM_EXPORT HANDLE OpenFilePlugin(char* name, const unsigned char* data, int dataSize) {
  return Module().OpenFilePlugin(name, data, dataSize);
}

SHIM_EXPORT int SetDirectory(HANDLE plugin, const char* directory, int opMode) {
  return Module().SetDirectory(plugin, directory, opMode);
}

SHIM_EXPORT void SetStartupInfo(const PluginStartupInfo* info) {
  Module().SetStartupInfo(info);
}
