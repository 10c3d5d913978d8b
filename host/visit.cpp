/*
 * Walks a plugin's directories depth-first by recursion, driving one session whose current
 * directory moves along with the walk. Each directory is read and shown to the visitor before its
 * folders are entered. Two small helpers build backslash paths from a current directory.
 */
#include "host/visit.h"

#include <unordered_set>

#include "host/text.h"

namespace {

// Finding files across the folders of a plugin is what OPM_FIND says.
constexpr int WalkMode = OPM_FIND;

class StreamedWalk {
 public:
  StreamedWalk(const PluginSession& session, const DirVisitor& visitor)
      : session_(session), visitor_(visitor) {}

  bool Run(std::string& error) {
    const PanelInfo start = session_.Info();
    visited_.insert(start.curDir);
    return Dir(start, 0, error);
  }

 private:
  bool Dir(const PanelInfo& info, int depth, std::string& error) {
    std::vector<PanelEntry> items;
    if (!session_.ReadItems(items, WalkMode)) {
      error = "the module could not list the directory \\" + ShowCp866(info.curDir);
      return false;
    }
    if (!visitor_(VisitedDir{info, items, depth})) {
      // Stopping is no error: the result stays true, and this flag ends the loops of the callers.
      stopped_ = true;
      return true;
    }
    for (const PanelEntry& item : items) {
      if (stopped_) break;
      if (!item.IsFolder()) continue;
      // Built from this directory's own path, since an earlier subtree leaves the session
      // somewhere below.
      if (!session_.SetDirectory(FolderRequest(info.curDir, item.name), WalkMode)) continue;
      const PanelInfo below = session_.Info();
      // Checked after entering, as only Info tells where the module went.
      if (!visited_.insert(below.curDir).second) continue;
      if (!Dir(below, depth + 1, error)) return false;
    }
    return true;
  }

  const PluginSession& session_;
  const DirVisitor& visitor_;
  std::unordered_set<std::string> visited_;
  bool stopped_ = false;
};

}  // namespace

bool VisitTree(const PluginSession& session, const DirVisitor& visitor, std::string& error) {
  return StreamedWalk(session, visitor).Run(error);
}

std::string DirRequest(const std::string& curDir) {
  return curDir.empty() ? "\\" : "\\" + curDir + "\\";
}

// An empty curDir adds no second backslash: "f" gives "\f", and under "a" it gives "\a\f".
std::string ItemPath(const std::string& curDir, const std::string& name) {
  return curDir.empty() ? "\\" + name : "\\" + curDir + "\\" + name;
}
