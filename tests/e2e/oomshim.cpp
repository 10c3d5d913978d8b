// A module for the end-to-end tests that stands between csvpanel and the test-only build of
// csvlist: it passes every call through, and before the N-th GetFindData call (N from the
// environment variable CSVPANEL_E2E_FAIL_FIND) it makes the next allocation inside the
// module fail, so that the module shows its out-of-memory message.
#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>

#include "plugin/exportnames.h"

namespace {

using FailNthFn = void (*)(uint64_t n);

struct Real {
  PluginExports exports;
  FailNthFn FailNthAllocation;
};

const Real& Module() {
  static const Real real = [] {
    void* module = dlopen(CSVLIST_TEST_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) std::abort();
    Real found{};
    const auto lookup = [module](const char* name) { return dlsym(module, name); };
    if (BindExports(found.exports, lookup) != nullptr) std::abort();
    found.FailNthAllocation = reinterpret_cast<FailNthFn>(lookup("CsvListFailNthAllocation"));
    if (found.FailNthAllocation == nullptr) std::abort();
    return found;
  }();
  return real;
}

const PluginExports& Exports() {
  return Module().exports;
}

int findCalls = 0;

}  // namespace

#define SHIM_EXPORT extern "C" __attribute__((visibility("default")))

SHIM_EXPORT void ClosePlugin(HANDLE plugin) {
  Exports().ClosePlugin(plugin);
}

SHIM_EXPORT void FreeFindData(HANDLE plugin, PluginPanelItem* items, int count) {
  Exports().FreeFindData(plugin, items, count);
}

SHIM_EXPORT int GetFindData(HANDLE plugin, PluginPanelItem** items, int* count, int opMode) {
  const char* failing = std::getenv("CSVPANEL_E2E_FAIL_FIND");
  if (failing != nullptr && ++findCalls == std::atoi(failing)) Module().FailNthAllocation(1);
  return Exports().GetFindData(plugin, items, count, opMode);
}

SHIM_EXPORT void GetOpenPluginInfo(HANDLE plugin, OpenPluginInfo* info) {
  Exports().GetOpenPluginInfo(plugin, info);
}

SHIM_EXPORT HANDLE OpenFilePlugin(char* name, const unsigned char* data, int dataSize) {
  return Exports().OpenFilePlugin(name, data, dataSize);
}

SHIM_EXPORT int SetDirectory(HANDLE plugin, const char* directory, int opMode) {
  return Exports().SetDirectory(plugin, directory, opMode);
}

SHIM_EXPORT void SetStartupInfo(const PluginStartupInfo* info) {
  Exports().SetStartupInfo(info);
}
