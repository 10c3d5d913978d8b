// Reading directories of an open listing through the module: one directory, or every
// directory depth-first from the root.
#pragma once

#include <string>
#include <vector>

#include "host/session.h"

// A directory as the module showed it: OpenPluginInfo after entering it, and the items of
// GetFindData in the module's order.
struct DirSnapshot {
  PanelInfo info;
  std::vector<PanelEntry> items;
};

// The current directory. False (with the reason) when GetFindData refuses.
bool ReadCurrentDir(const PluginSession& session, int opMode, DirSnapshot& dir, std::string& error);

// Every directory in pre-order: a directory, then for each of its folders in item order
// that folder's subtree. A folder that SetDirectory refuses, or whose current directory
// was already listed, is left out, so the walk always ends.
bool WalkTree(const PluginSession& session, std::vector<DirSnapshot>& dirs, std::string& error);
