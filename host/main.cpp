// csvpanel: the Linux host of the csvlist plugin module.
#include <cstdio>
#include <string>

#include "host/cli.h"
#include "host/panel.h"

int main(int argc, char** argv) {
  Options options;
  std::string error;
  if (!ParseArguments(argc, argv, options, error)) {
    Complain(error);
    return ExitUsage;
  }
  switch (options.command) {
    case Command::Help:
      std::fputs(options.helpText.c_str(), stdout);
      return ExitOk;
    case Command::Version:
      std::fputs(VersionText().c_str(), stdout);
      return ExitOk;
    case Command::List:
    case Command::Tree:
      return RunPrintCommand(options);
    case Command::Make:
      return RunMake(options.make);
    case Command::Check:
      return RunCheck(options.check, options.module);
    case Command::Panel:
      break;
  }
  return RunPanel(options);
}
