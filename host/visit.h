// The tree of an open listing, streamed: each directory is handed to a visitor as soon as
// the module has listed it, and only the folders still to be walked are kept.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/session.h"

// A directory as the walk meets it: OpenPluginInfo after entering it, the items of
// GetFindData in the module's order, and how far below the walk's start it is (0: the
// start).
struct VisitedDir {
  const PanelInfo& info;
  const std::vector<PanelEntry>& items;
  int depth;
};

// False stops the walk.
using DirVisitor = std::function<bool(const VisitedDir& dir)>;

// Every directory from the current one down, in pre-order: a directory, then for each of its
// folders in item order that folder's subtree. A folder that SetDirectory refuses, or whose
// current directory was already visited, is left out, so the walk always ends. False (with
// the reason) when GetFindData refuses; the current directory is then wherever the walk was.
bool VisitTree(const PluginSession& session, const DirVisitor& visitor, std::string& error);

// The absolute request that enters the directory curDir (as GetOpenPluginInfo reports it).
std::string DirRequest(const std::string& curDir);
// An item's full path from the root, with "\" between folders (code page 866).
std::string ItemPath(const std::string& curDir, const std::string& name);
