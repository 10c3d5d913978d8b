#include "host/walk.h"

#include <set>

#include "host/text.h"

namespace {

// Finding files across the folders of a plugin is what OPM_FIND says.
constexpr int WalkMode = OPM_FIND;

class TreeWalk {
 public:
  TreeWalk(const PluginSession& session, std::vector<DirSnapshot>& dirs)
      : session_(session), dirs_(dirs) {}

  bool Run(std::string& error) {
    DirSnapshot root;
    if (!ReadCurrentDir(session_, WalkMode, root, error)) return false;
    listed_.insert(root.info.curDir);
    dirs_.push_back(root);
    return Below(dirs_.size() - 1, error);
  }

 private:
  // The subtrees of the folders of dirs_[index]. By index, since dirs_ grows meanwhile.
  bool Below(size_t index, std::string& error) {
    const std::string curDir = dirs_[index].info.curDir;
    const std::vector<PanelEntry> items = dirs_[index].items;
    for (const PanelEntry& item : items) {
      if (!item.IsFolder()) continue;
      if (!session_.SetDirectory(FolderRequest(curDir, item.name), WalkMode)) continue;
      DirSnapshot dir;
      dir.info = session_.Info();
      if (!listed_.insert(dir.info.curDir).second) continue;
      if (!ReadCurrentDir(session_, WalkMode, dir, error)) return false;
      dirs_.push_back(dir);
      if (!Below(dirs_.size() - 1, error)) return false;
    }
    return true;
  }

  const PluginSession& session_;
  std::vector<DirSnapshot>& dirs_;
  std::set<std::string> listed_;
};

}  // namespace

bool ReadCurrentDir(const PluginSession& session, int opMode, DirSnapshot& dir,
                    std::string& error) {
  dir.info = session.Info();
  if (session.ReadItems(dir.items, opMode)) return true;
  error = "the module could not list the directory \\" + ShowCp866(dir.info.curDir);
  return false;
}

bool WalkTree(const PluginSession& session, std::vector<DirSnapshot>& dirs, std::string& error) {
  dirs.clear();
  return TreeWalk(session, dirs).Run(error);
}
