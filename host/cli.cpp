#include "host/cli.h"

#include <cstdio>
#include <vector>

#include "host/diagnosis.h"
#include "host/hostname.h"
#include "host/output.h"
#include "host/printing.h"
#include "host/text.h"
#include "host/walk.h"

#ifndef CSVPANEL_VERSION
#define CSVPANEL_VERSION "0"
#endif

namespace {

constexpr size_t RequestMax = 255;  // SetDirectory reads the first 255 characters only

bool TakeOptionValue(const std::string& arg, const char* name, int& i, int argc,
                     const char* const* argv, std::string& value, bool& taken, std::string& error) {
  const std::string option = name;
  if (arg == option) {
    if (i + 1 >= argc) {
      error = option + " needs a value";
      taken = true;
      return false;
    }
    value = argv[++i];
    taken = true;
    return true;
  }
  if (arg.compare(0, option.size() + 1, option + "=") == 0) {
    value = arg.substr(option.size() + 1);
    taken = true;
    return true;
  }
  taken = false;
  return true;
}

// commandGiven: false when "--" came before the first positional, which is then a listing.
bool ApplyPositionals(const std::vector<std::string>& args, bool commandGiven, Options& options,
                      std::string& error) {
  size_t first = 0;
  if (commandGiven && !args.empty() && (args[0] == "ls" || args[0] == "tree")) {
    options.command = args[0] == "ls" ? Command::List : Command::Tree;
    first = 1;
  }
  const size_t count = args.size() - first;
  const size_t most = options.command == Command::List ? 2 : 1;
  if (count == 0) {
    error = "no listing given";
    return false;
  }
  if (count > most) {
    error = "too many arguments";
    return false;
  }
  options.listing = args[first];
  if (count == 2) {
    options.hasDir = true;
    options.dir = args[first + 1];
  }
  if (options.json && options.command == Command::Panel) {
    error = "--json goes with ls or tree";
    return false;
  }
  return true;
}

}  // namespace

bool ParseArguments(int argc, const char* const* argv, Options& options, std::string& error) {
  options = Options();
  std::vector<std::string> positionals;
  bool onlyPositionals = false;
  bool commandGiven = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (onlyPositionals || arg.empty() || arg[0] != '-' || arg == "-") {
      positionals.push_back(arg);
      continue;
    }
    if (arg == "--") {
      onlyPositionals = true;
      commandGiven = !positionals.empty();
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      options.command = Command::Help;
      return true;
    }
    if (arg == "--version") {
      options.command = Command::Version;
      return true;
    }
    if (arg == "--json") {
      options.json = true;
      continue;
    }
    bool taken = false;
    if (!TakeOptionValue(arg, "--module", i, argc, argv, options.module, taken, error)) {
      return false;
    }
    if (taken) continue;
    error = "unknown option " + ShowUtf8(arg);
    return false;
  }
  return ApplyPositionals(positionals, commandGiven, options, error);
}

std::string UsageText() {
  return R"(Usage: csvpanel [--module FILE] LISTING
       csvpanel [--module FILE] ls [--json] LISTING [DIR]
       csvpanel [--module FILE] tree [--json] LISTING
       csvpanel --help | --version

Shows a file listing (a .csv file of names, sizes, checksums and descriptions) as a tree
of folders, through the csvlist plugin module, as a two-panel file manager would.

  LISTING          opens the panel (a terminal of at least 20 x 8)
  ls LISTING DIR   prints one directory: DIR as the module takes it, with "\" between
                   folders, absolute (\bin\data) or relative to the root (bin\data);
                   the root by default
  tree LISTING     prints every directory, depth-first from the root
  --json           prints JSON instead of columns (texts in UTF-8)
  --module FILE    loads this module instead of csvlist.so; by default csvlist.so is
                   looked for beside csvpanel, then in ../lib/csvlist/ relative to it,
                   then in the build tree that built csvpanel

Panel keys:
  Up Down PgUp PgDn Home End   move the cursor
  Enter                        enter the folder under the cursor; on ".." go up
  Backspace, Ctrl-PgUp         go up; the cursor stands on the folder just left
  Ctrl-\                       go to the root
  letters, digits, ...         quick search: the cursor jumps to the first name that
                               begins with what was typed (without regard to case);
                               Backspace takes back a letter, Esc or a move ends it
  Alt-letter                   starts a quick search with that letter (so also with q)
  Ctrl-F3, Ctrl-S              sort by name (folders first) or in the module's order
  F10, Esc, q                  quit (q only when no quick search is being typed)

Exit status: 0 done; 1 the module, the listing or the directory could not be opened;
2 bad usage.
)";
}

std::string VersionText() {
  return std::string("csvpanel ") + CSVPANEL_VERSION +
         "\nmodule: " + ShowUtf8(DefaultModulePath()) + "\n";
}

void Complain(const std::string& message) {
  const std::string line = "csvpanel: " + message + "\n";
  StandardOutput().Flush();
  std::fflush(stdout);
  std::fputs(Utf8ToLocale(line).c_str(), stderr);
}

bool OpenedListing::Open(const Options& options, std::string& error) {
  const HostNameResult made = MakeHostName(options.listing, hostName_);
  if (made != HostNameResult::Made) {
    error = HostNameRefusal(made, options.listing);
    return false;
  }
  const std::string notAFile = NotAFileReason(options.listing);
  if (!notAFile.empty()) {
    error = "cannot open " + ShowUtf8(options.listing) + ": " + notAFile;
    return false;
  }
  const std::string modulePath = options.module.empty() ? DefaultModulePath() : options.module;
  std::string reason;
  if (!module_.Load(modulePath, reason)) {
    error = "cannot load the module " + ShowUtf8(modulePath) + ": " + ShowUtf8(reason);
    return false;
  }
  if (!session_.Open(hostName_, options.listing)) {
    error = "cannot open " + ShowUtf8(options.listing) + ": " +
            RefusalReason(hostName_, options.listing);
    return false;
  }
  return true;
}

namespace {

// Prints every directory of the walk as it comes. When the output fails, the walk stops and
// the way out of csvpanel reports the write error.
bool PrintTree(const PluginSession& session, bool json, const std::string& hostName,
               std::string& error) {
  Output& out = StandardOutput();
  TreeJsonWriter tree(out, hostName);
  bool first = true;
  const bool walked = WalkTree(
      session,
      [&](const DirSnapshot& dir, std::string&) {
        if (json) {
          tree.Dir(dir.info, dir.items.Items());
        } else {
          if (!first) out.Text("\n");
          first = false;
          WriteDirColumns(out, dir.info, dir.items.Items());
        }
        return !out.Failed();
      },
      error);
  if (walked && json) tree.End();
  return walked || out.Failed();
}

}  // namespace

int RunPrintCommand(const Options& options) {
  OpenedListing listing;
  std::string error;
  if (!listing.Open(options, error)) {
    Complain(error);
    return ExitNotOpened;
  }
  const PluginSession& session = listing.Session();
  if (options.command == Command::Tree) {
    if (!PrintTree(session, options.json, listing.HostName(), error)) {
      Complain(error);
      return ExitNotOpened;
    }
    return ExitOk;
  }
  if (options.hasDir) {
    std::string request;
    if (!Utf8ToCp866(options.dir, request)) {
      Complain("no directory " + ShowUtf8(options.dir) + ": it cannot be written in code page 866");
      return ExitNotOpened;
    }
    if (request.size() > RequestMax || !session.SetDirectory(request, 0)) {
      Complain("no directory " + ShowUtf8(options.dir) + " in " + ShowUtf8(options.listing));
      return ExitNotOpened;
    }
  }
  DirSnapshot dir;
  if (!ReadCurrentDir(session, 0, dir, error)) {
    Complain(error);
    return ExitNotOpened;
  }
  if (options.json) {
    WriteDirJson(StandardOutput(), dir.info, dir.items.Items(), listing.HostName());
  } else {
    WriteDirColumns(StandardOutput(), dir.info, dir.items.Items());
  }
  return ExitOk;
}
