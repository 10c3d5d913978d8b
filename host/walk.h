// Reading directories of an open listing through the module: one directory, or every
// directory depth-first from the root, handed to a visitor one at a time.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "host/session.h"

// A directory as the module showed it: OpenPluginInfo after entering it, and the items of
// GetFindData in the module's order, still in the module's array.
struct DirSnapshot {
  PanelInfo info;
  FoundItems items;
  size_t depth = 0;  // 0 for the directory a walk starts from, 1 for its folders, ...
};

// The current directory. False (with the reason) when GetFindData refuses.
bool ReadCurrentDir(const PluginSession& session, int opMode, DirSnapshot& dir, std::string& error);

// Called once per directory of a walk, on the walk's thread. The items go back to the
// module when it returns, unless it moves them out of dir to keep them a while (to print
// them meanwhile, say); it must then release them itself, on the walk's thread, before the
// listing closes. Returning false stops the walk (the visitor says why in error, or leaves
// it empty when the reason is its own, such as a failed write).
using DirVisitor = std::function<bool(DirSnapshot& dir, std::string& error)>;

// Every directory in pre-order: a directory, then for each of its folders in item order
// that folder's subtree. A folder that SetDirectory refuses, that leads anywhere but one
// level below by its name, or whose name came before in the same directory, is left out, so
// the walk lists no directory twice and always ends. Only one directory's items are
// held at a time: the module's memory and that array are all the walk needs, whatever the
// size of the tree. False when the module refuses a directory (error says which) or the
// visitor stops the walk.
bool WalkTree(const PluginSession& session, const DirVisitor& visit, std::string& error);
