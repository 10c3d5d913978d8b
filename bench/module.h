// The real csvlist.so, loaded with dlopen as the file manager (or csvpanel) loads it, with
// the exports the benchmarks call.
#pragma once

#include <string>

#include "plugin/hostapi.h"

struct Module {
  OpenFilePluginFn OpenFilePlugin = nullptr;
  ClosePluginFn ClosePlugin = nullptr;
  GetFindDataFn GetFindData = nullptr;
  FreeFindDataFn FreeFindData = nullptr;
  SetDirectoryFn SetDirectory = nullptr;
};

// Loaded once per process; null (and error set) when the module or an export is missing.
const Module* LoadModule(std::string& error);

// A listing opened through OpenFilePlugin, kept open for the rest of the process so that
// every benchmark on it pays for loading once. Null (and error set) on failure.
HANDLE OpenCachedListing(const std::string& path, std::string& error);
void CloseCachedListings();
