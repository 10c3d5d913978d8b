// The seven exports of the module by name, for every program that finds them in a loaded
// module: csvpanel, the plugin tests, the benchmarks and the end-to-end test shim. The
// lookup itself (dlsym, GetProcAddress) is the caller's, so this header needs no system
// header.
#pragma once

#include <type_traits>

#include "plugin/hostapi.h"

struct PluginExports {
  ClosePluginFn ClosePlugin = nullptr;
  FreeFindDataFn FreeFindData = nullptr;
  GetFindDataFn GetFindData = nullptr;
  GetOpenPluginInfoFn GetOpenPluginInfo = nullptr;
  OpenFilePluginFn OpenFilePlugin = nullptr;
  SetDirectoryFn SetDirectory = nullptr;
  SetStartupInfoFn SetStartupInfo = nullptr;
};

constexpr int ExportCount = 7;

// In ordinal order, from 1: alphabetical, as csvlist.def numbers them.
inline constexpr const char* ExportNames[ExportCount] = {
    "ClosePlugin",    "FreeFindData", "GetFindData",   "GetOpenPluginInfo",
    "OpenFilePlugin", "SetDirectory", "SetStartupInfo"};

// Calls visit(name, field) for each export, in ordinal order.
template <typename Exports, typename Visit>
void ForEachExport(Exports& exports, Visit&& visit) {
  visit(ExportNames[0], exports.ClosePlugin);
  visit(ExportNames[1], exports.FreeFindData);
  visit(ExportNames[2], exports.GetFindData);
  visit(ExportNames[3], exports.GetOpenPluginInfo);
  visit(ExportNames[4], exports.OpenFilePlugin);
  visit(ExportNames[5], exports.SetDirectory);
  visit(ExportNames[6], exports.SetStartupInfo);
}

// Finds every export through lookup(name), which returns its address or null. Returns the
// name of the first export that is missing, or null when all seven are found.
template <typename Lookup>
const char* BindExports(PluginExports& exports, Lookup&& lookup) {
  const char* missing = nullptr;
  ForEachExport(exports, [&](const char* name, auto& function) {
    void* address = lookup(name);
    function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(address);
    if (address == nullptr && missing == nullptr) missing = name;
  });
  return missing;
}

inline bool HasEveryExport(const PluginExports& exports) {
  bool complete = true;
  ForEachExport(exports, [&](const char*, auto function) { complete &= function != nullptr; });
  return complete;
}
