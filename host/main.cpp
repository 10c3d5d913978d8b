// csvpanel: the Linux host of the csvlist plugin module.
#include <clocale>
#include <string>

#include "host/cli.h"
#include "host/output.h"
#include "host/panel.h"

namespace {

int Run(int argc, char** argv) {
  Options options;
  std::string error;
  if (!ParseArguments(argc, argv, options, error)) {
    Complain(error + " (csvpanel --help tells how to use it)");
    return ExitUsage;
  }
  switch (options.command) {
    case Command::Help:
      StandardOutput().Text(UsageText());
      return ExitOk;
    case Command::Version:
      StandardOutput().Text(VersionText());
      return ExitOk;
    case Command::List:
    case Command::Tree:
      return RunPrintCommand(options);
    case Command::Panel:
      break;
  }
  return RunPanel(options);
}

}  // namespace

// Every command leaves through FinishOutput, which checks that what was printed arrived.
int main(int argc, char** argv) {
  KeepStandardDescriptors();
  std::setlocale(LC_ALL, "");
  return FinishOutput(Run(argc, argv));
}
