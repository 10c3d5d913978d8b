// The arguments of one command (make, check), read option by option.
#pragma once

#include <string>
#include <utility>
#include <vector>

class CommandArgs {
 public:
  explicit CommandArgs(std::vector<std::string> args) : args_(std::move(args)) {}

  // False when all are taken.
  bool Next() { return at_ < args_.size(); }
  // The next argument is the flag: taken.
  bool Flag(const char* name);
  // The next argument is the option with its value ("-o FILE", "--jobs=4"): taken, value
  // set. False and error set when the value is missing.
  bool Value(const char* name, std::string& value, bool& taken, std::string& error);
  // Takes the next argument as a positional one; false for an unknown option (error set).
  bool Positional(std::vector<std::string>& positionals, std::string& error);

 private:
  std::vector<std::string> args_;
  size_t at_ = 0;
  bool onlyPositionals_ = false;
};
