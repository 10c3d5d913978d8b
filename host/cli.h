// The command line of csvpanel: what to do, and the commands that print (ls, tree).
#pragma once

#include <string>
#include <vector>

#include "host/check.h"
#include "host/make.h"
#include "host/module.h"
#include "host/session.h"

enum ExitCode {
  ExitOk = 0,
  ExitNotOpened = 1,  // the module, the listing or the directory could not be opened
  ExitUsage = 2,
};

enum class Command { Panel, List, Tree, Find, Du, Mount, Make, Check, Help, Version };

// What find looks for.
enum class ItemType { Any, File, Folder };

struct Options {
  Command command = Command::Panel;
  bool json = false;
  std::string module;  // empty: DefaultModulePath()
  std::string listing;
  bool hasDir = false;
  std::string dir;                    // UTF-8, as typed
  std::vector<std::string> listings;  // find and mount: every listing; listing is the first
  std::string pattern;                // find: shell wildcards, UTF-8
  ItemType type = ItemType::Any;
  int depth = 1;  // du: how many levels of folders below DIR are shown
  std::string mountPoint;
  bool foreground = false;  // mount -f
  std::string helpText;     // Command::Help: the help of the command asked about
  MakeOptions make;
  CheckOptions check;
};

// False with the reason, naming the argument and where help is, when the arguments make no
// sense.
bool ParseArguments(int argc, const char* const* argv, Options& options, std::string& error);
// The help of csvpanel as a whole: its commands, the panel keys, the exit statuses.
std::string UsageText();
// The version, and the module that csvpanel loads when no --module is given.
std::string VersionText();

// A listing opened through the module, or the message why not.
class OpenedListing {
 public:
  OpenedListing() : session_(module_.Exports()) {}
  // Loads the module and opens the listing; on failure error holds the whole message.
  bool Open(const Options& options, std::string& error);
  const PluginSession& Session() const { return session_; }
  PluginSession& Session() { return session_; }
  const std::string& HostName() const { return hostName_; }

 private:
  PluginModule module_;
  PluginSession session_;
  std::string hostName_;
};

// Enters the DIR of the options, when one was given; false with the message when the
// module has no such directory.
bool EnterDir(const PluginSession& session, const Options& options, std::string& error);

// Runs ls or tree and prints to standard output; returns the exit code.
int RunPrintCommand(const Options& options);

// Writes "csvpanel: " and the message on standard error.
void Complain(const std::string& message);
