/*
 * Loads the plugin with dlopen, binds its exports by name, and works out which module file to use
 * when none is given. The bound functions are usable only while the PluginModule lives, since its
 * destructor unloads the library.
 */
#include "host/module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace {

std::filesystem::path ExecutableDir() {
  std::error_code failure;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failure);
  if (failure) return std::filesystem::path();
  return self.parent_path();
}

}  // namespace

PluginModule::~PluginModule() {
  if (handle_ != nullptr) dlclose(handle_);
}

bool PluginModule::Load(const std::string& file, std::string& error) {
  // A name without a slash would make dlopen search the library path instead.
  const std::string name = file.find('/') == std::string::npos ? "./" + file : file;
  handle_ = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* reason = dlerror();
    error = reason != nullptr ? reason : "cannot load " + file;
    return false;
  }
  const char* missing =
      BindExports(exports_, [this](const char* exportName) { return dlsym(handle_, exportName); });
  if (missing != nullptr) {
    error = std::string("the module has no export ") + missing;
    // The handle stays set, so the destructor unloads a module that was refused here.
    return false;
  }
  return true;
}

std::string DefaultModulePath() {
  std::vector<std::filesystem::path> places;
  const std::filesystem::path dir = ExecutableDir();
  if (!dir.empty()) {
    places.push_back(dir / "csvlist.so");
    // Normalised as text alone, without asking the disk: /usr/bin/../lib becomes /usr/lib.
    places.push_back((dir / ".." / "lib" / "csvlist" / "csvlist.so").lexically_normal());
  }
#ifdef CSVPANEL_BUILD_MODULE
  places.push_back(CSVPANEL_BUILD_MODULE);
#endif
  for (const std::filesystem::path& place : places) {
    std::error_code failure;
    // With an error code, a place that cannot be examined counts as absent instead of throwing.
    if (std::filesystem::is_regular_file(place, failure)) return place.string();
  }
  return places.empty() ? std::string("csvlist.so") : places.front().string();
}
