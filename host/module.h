// The plugin module as the file manager meets it: a file loaded with dlopen, reached only
// through its seven exports, found by name.
#pragma once

#include <string>

#include "plugin/exportnames.h"

class PluginModule {
 public:
  PluginModule() = default;
  ~PluginModule();
  PluginModule(const PluginModule&) = delete;
  PluginModule& operator=(const PluginModule&) = delete;

  // Loads the file and finds all seven exports; on failure error says why (UTF-8).
  bool Load(const std::string& file, std::string& error);
  const PluginExports& Exports() const { return exports_; }

 private:
  void* handle_ = nullptr;
  PluginExports exports_;
};

// Where csvpanel looks for csvlist.so when no --module is given, in this order: beside the
// executable, in ../lib/csvlist relative to it (the installed layout), and the module of
// the build tree that built csvpanel. The first file that exists wins; with none, the
// first place, so that the message names it.
std::string DefaultModulePath();
