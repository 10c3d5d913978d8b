/*
 * Reads a command's arguments from left to right through one shared position. Next must have
 * returned true before any other method is called, since they look at the current argument
 * untested; what no flag or option took goes to Positional.
 */
#include "host/commandargs.h"

#include "host/text.h"

bool CommandArgs::Flag(const char* name) {
  if (onlyPositionals_ || args_[at_] != name) return false;
  ++at_;
  return true;
}

bool CommandArgs::Value(const char* name, std::string& value, bool& taken, std::string& error) {
  taken = false;
  if (onlyPositionals_) return true;
  const std::string option = name;
  const std::string& arg = args_[at_];
  if (arg == option) {
    taken = true;
    if (at_ + 1 >= args_.size()) {
      error = option + " needs a value";
      return false;
    }
    value = args_[at_ + 1];
    at_ += 2;
    return true;
  }
  // For "--jobs" the argument must begin with the 7 characters "--jobs=", so "--jobsx=4" does not
  // match and "--jobs=" gives an empty value.
  if (arg.compare(0, option.size() + 1, option + "=") == 0) {
    taken = true;
    value = arg.substr(option.size() + 1);
    ++at_;
  }
  return true;
}

bool CommandArgs::Positional(std::vector<std::string>& positionals, std::string& error) {
  const std::string& arg = args_[at_++];
  if (!onlyPositionals_ && arg == "--") {
    onlyPositionals_ = true;
    return true;
  }
  if (!onlyPositionals_ && arg.size() > 1 && arg[0] == '-') {
    error = "unknown option " + ShowUtf8(arg);
    return false;
  }
  positionals.push_back(arg);
  return true;
}
