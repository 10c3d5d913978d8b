// While the panel owns the terminal, whatever the module writes on standard error (its
// message box, in the build for Linux) must not land on the screen. Standard error goes
// into an unnamed temporary file meanwhile; the panel shows what arrives in a box.
#pragma once

#include <string>

class StderrCapture {
 public:
  StderrCapture() = default;
  ~StderrCapture() { End(); }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  bool Begin();
  // What was written since the last call.
  std::string Take();
  // Gives standard error back; what was never taken is written to it then.
  void End();

 private:
  int saved_ = -1;
  int file_ = -1;
  long long taken_ = 0;
};
