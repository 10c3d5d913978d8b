// The real csvlist.so, loaded with dlopen as the file manager (or csvpanel) loads it, and
// reached through its seven exports.
#pragma once

#include <string>

#include "plugin/exportnames.h"

using Module = PluginExports;

// Loaded once per process; null (and error set) when the module or an export is missing.
const Module* LoadModule(std::string& error);

// A listing opened through OpenFilePlugin, kept open for the rest of the process so that
// every benchmark on it pays for loading once. Null (and error set) on failure.
HANDLE OpenCachedListing(const std::string& path, std::string& error);
void CloseCachedListings();
