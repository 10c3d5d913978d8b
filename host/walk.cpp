#include "host/walk.h"

#include <unordered_set>
#include <vector>

#include "host/text.h"

namespace {

// Finding files across the folders of a plugin is what OPM_FIND says.
constexpr int WalkMode = OPM_FIND;

std::string ListFailure(const PanelInfo& info) {
  return "the module could not list the directory \\" + ShowCp866(info.curDir);
}

class TreeWalk {
 public:
  TreeWalk(const PluginSession& session, const DirVisitor& visit)
      : session_(session), visit_(visit) {}

  bool Run(std::string& error) {
    DirSnapshot root;
    root.info = session_.Info();
    listed_.insert(root.info.curDir);
    return Walk(root, error);
  }

 private:
  // Reads and visits dir (its info already taken), gives its items back, then walks the
  // subtrees of its folders. Only the folders' names outlive the visit (unless the visitor
  // keeps the items).
  bool Walk(DirSnapshot& dir, std::string& error) {
    if (!session_.ReadItems(dir.items, WalkMode)) {
      error = ListFailure(dir.info);
      return false;
    }
    std::vector<std::string> folders;
    for (const PluginPanelItem& item : dir.items.Items()) {
      // The attributes first: the names of files need not even be measured.
      if ((item.FindData.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) continue;
      folders.emplace_back(EntryOf(item).name);
    }
    if (!visit_(dir, error)) return false;
    dir.items.Release();
    const std::string curDir = dir.info.curDir;
    const size_t depth = dir.depth + 1;
    for (const std::string& name : folders) {
      if (!session_.SetDirectory(FolderRequest(curDir, name), WalkMode)) continue;
      DirSnapshot sub;
      sub.info = session_.Info();
      sub.depth = depth;
      if (!listed_.insert(sub.info.curDir).second) continue;
      if (!Walk(sub, error)) return false;
    }
    return true;
  }

  const PluginSession& session_;
  const DirVisitor& visit_;
  std::unordered_set<std::string> listed_;
};

}  // namespace

bool ReadCurrentDir(const PluginSession& session, int opMode, DirSnapshot& dir,
                    std::string& error) {
  dir.info = session.Info();
  if (session.ReadItems(dir.items, opMode)) return true;
  error = ListFailure(dir.info);
  return false;
}

bool WalkTree(const PluginSession& session, const DirVisitor& visit, std::string& error) {
  return TreeWalk(session, visit).Run(error);
}
