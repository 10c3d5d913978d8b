// csvpanel: the Linux host of the csvlist plugin module.
#include <malloc.h>

#include <clocale>
#include <new>
#include <string>

#include "host/catalog.h"
#include "host/cli.h"
#include "host/mount.h"
#include "host/output.h"
#include "host/panel.h"
#include "host/text.h"

namespace {

// What the command was doing, for a message when memory runs out.
std::string Activity(const Options& options) {
  switch (options.command) {
    case Command::List:
      return "listing a directory of " + ShowUtf8(options.listing);
    case Command::Tree:
      return "the tree of " + ShowUtf8(options.listing);
    case Command::Panel:
      return "the panel of " + ShowUtf8(options.listing);
    case Command::Find:
      return "finding names in " + ShowUtf8(options.listing);
    case Command::Du:
      return "the folder sizes of " + ShowUtf8(options.listing);
    case Command::Mount:
      return "the mount of " + ShowUtf8(options.listing);
    default:
      return "csvpanel's own text";
  }
}

int RunCommand(const Options& options) {
  switch (options.command) {
    case Command::Help:
      StandardOutput().Text(options.helpText);
      return ExitOk;
    case Command::Version:
      StandardOutput().Text(VersionText());
      return ExitOk;
    case Command::List:
    case Command::Tree:
      return RunPrintCommand(options);
    case Command::Find:
      return RunFind(options);
    case Command::Du:
      return RunDu(options);
    case Command::Mount:
      return RunMount(options);
    case Command::Make:
      return RunMake(options.make);
    case Command::Check:
      return RunCheck(options.check, options.module);
    case Command::Panel:
      break;
  }
  return RunPanel(options);
}

int Run(int argc, char** argv) {
  Options options;
  std::string error;
  if (!ParseArguments(argc, argv, options, error)) {
    Complain(error);
    return ExitUsage;
  }
  // A failed allocation of csvpanel's own unwinds to here: on the way, the listing is
  // closed with ClosePlugin and the terminal given back.
  try {
    return RunCommand(options);
  } catch (const std::bad_alloc&) {
    Complain("not enough memory for " + Activity(options));
    return ExitNotOpened;
  }
}

}  // namespace

// Every command leaves through FinishOutput, which checks that what was printed arrived.
int main(int argc, char** argv) {
  // One heap for every thread: a thread's first allocation would otherwise reserve a heap of
  // its own (64 MiB of address space), so that what csvpanel needs under a limit of address
  // space (ulimit -v) would depend on the threads' timing. The listing's records are not on
  // this heap (the module has its own pool), and the threads allocate little.
  mallopt(M_ARENA_MAX, 1);
  KeepStandardDescriptors();
  std::setlocale(LC_ALL, "");
  return FinishOutput(Run(argc, argv));
}
