/*
 * Loads the plugin library on first use and keeps the handles of opened listings in a map keyed by
 * the plain file path. OpenCachedListing goes through LoadModule, and CloseCachedListings must
 * come after the last benchmark, since it ends every handle given out.
 */
#include "module.h"

#include <dlfcn.h>

#include <map>
#include <vector>

#include "benchdata.h"

namespace {

std::map<std::string, HANDLE>& Cache() {
  static std::map<std::string, HANDLE> cache;
  return cache;
}

}  // namespace

const Module* LoadModule(std::string& error) {
  static Module module;
  static std::string loadError;
  static bool tried = false;
  if (!tried) {
    // Set before the attempt, so a failure is final: later calls return the same loadError without
    // another dlopen.
    tried = true;
    void* library = dlopen(CSV_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      const char* reason = dlerror();
      loadError = std::string("dlopen failed: ") + (reason ? reason : CSV_MODULE_PATH);
    } else if (const char* missing = BindExports(
                   module, [library](const char* name) { return dlsym(library, name); })) {
      loadError = std::string("export missing: ") + missing;
      // Drops the exports bound before the missing one, as OpenFilePlugin is what the test below
      // goes by.
      module = Module();
    }
  }
  if (module.OpenFilePlugin == nullptr) {
    error = loadError;
    return nullptr;
  }
  return &module;
}

HANDLE OpenCachedListing(const std::string& path, std::string& error) {
  auto found = Cache().find(path);
  if (found != Cache().end()) return found->second;
  const Module* module = LoadModule(error);
  if (module == nullptr) return nullptr;
  std::string name = HostName(path);
  std::vector<char> text(name.begin(), name.end());
  text.push_back('\0');
  HANDLE handle = module->OpenFilePlugin(text.data(), nullptr, 0);
  if (handle == INVALID_HANDLE_VALUE) {
    error = "OpenFilePlugin refused " + name;
    return nullptr;
  }
  // Only successful opens are stored; a refused path is tried again on the next call.
  Cache()[path] = handle;
  return handle;
}

void CloseCachedListings() {
  std::string ignored;
  const Module* module = LoadModule(ignored);
  if (module != nullptr)
    for (auto& [path, handle] : Cache()) module->ClosePlugin(handle);
  Cache().clear();
}
