#include "host/walk.h"

#include <string_view>
#include <unordered_set>
#include <vector>

#include "host/text.h"

namespace {

// Finding files across the folders of a plugin is what OPM_FIND says.
constexpr int WalkMode = OPM_FIND;

std::string ListFailure(const PanelInfo& info) {
  return "the module could not list the directory \\" + ShowCp866(info.curDir);
}

// Whether the module, asked for the folder name of curDir, went to that folder itself: one
// level below curDir (deeper, so that a walk ends), by that name, which holds no backslash
// and may be empty below the root. The path above it may differ from curDir in letter case,
// as the module folds it: a directory keeps the path of the line that made it. Such a
// directory is reached from curDir's listing alone, which a walk makes once, so a walk that
// enters only these, each name once, lists no directory twice, without keeping the
// directories it has listed.
bool IsFolderOf(std::string_view curDir, std::string_view name, std::string_view entered) {
  const size_t prefix = curDir.empty() ? 0 : curDir.size() + 1;
  return name.find('\\') == std::string_view::npos && entered.size() == prefix + name.size() &&
         entered.size() > curDir.size() && entered.substr(prefix) == name &&
         (curDir.empty() || (entered[curDir.size()] == '\\' && BeginsWithFolded(entered, curDir)));
}

class TreeWalk {
 public:
  TreeWalk(const PluginSession& session, const DirVisitor& visit)
      : session_(session), visit_(visit) {}

  bool Run(std::string& error) {
    DirSnapshot root;
    root.info = session_.Info();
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
    std::unordered_set<std::string_view> entered;
    for (const std::string& name : folders) {
      if (!session_.SetDirectory(FolderRequest(curDir, name), WalkMode)) continue;
      DirSnapshot sub;
      sub.info = session_.Info();
      sub.depth = depth;
      if (!IsFolderOf(curDir, name, sub.info.curDir) || !entered.insert(name).second) continue;
      if (!Walk(sub, error)) return false;
    }
    return true;
  }

  const PluginSession& session_;
  const DirVisitor& visit_;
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
