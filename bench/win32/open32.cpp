// csv_open32: opens a listing through the 32-bit csvlist.dll as the file manager does when
// the user enters the file and leaves it again: OpenFilePlugin, GetFindData of the root,
// FreeFindData, ClosePlugin. The program is not large-address aware, as the file manager
// is not, so the module has the 2 GiB of address space that it has there.
//
//   csv_open32 MODULE LISTING
//
// Prints one line: "opened ITEMS items open SECONDS find SECONDS close SECONDS", or "refused
// open SECONDS" (exit 1); exit 2 when the module or an export is missing.
#include <cstdio>

#include "plugin/exportnames.h"
#include "system.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: csv_open32 MODULE LISTING\n");
    return 2;
  }
  if (LargeAddressAware()) {
    std::fprintf(stderr, "csv_open32: linked large-address aware; the file manager is not\n");
    return 2;
  }
  void* module = LoadModuleFile(argv[1]);
  PluginExports exports;
  const char* missing =
      module == nullptr
          ? "the module"
          : BindExports(exports, [module](const char* name) { return ExportOf(module, name); });
  if (missing != nullptr) {
    std::fprintf(stderr, "csv_open32: %s not found in %s\n", missing, argv[1]);
    return 2;
  }
  const double start = SecondsNow();
  HANDLE plugin = exports.OpenFilePlugin(argv[2], nullptr, 0);
  const double opened = SecondsNow();
  if (plugin == INVALID_HANDLE_VALUE) {
    std::printf("refused open %.3f\n", opened - start);
    return 1;
  }
  PluginPanelItem* items = nullptr;
  int count = 0;
  if (!exports.GetFindData(plugin, &items, &count, 0)) {
    std::printf("no items\n");
    return 1;
  }
  exports.FreeFindData(plugin, items, count);
  const double found = SecondsNow();
  exports.ClosePlugin(plugin);
  const double closed = SecondsNow();
  std::printf("opened %d items open %.3f find %.3f close %.3f\n", count, opened - start,
              found - opened, closed - found);
  return 0;
}
