// Helpers of the end-to-end tests: csvpanel run as a program, listing files on disk, and
// csvpanel in a real terminal (tmux), its screen read back as text.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "listingtext.h"

// A fresh temporary folder, removed with the object, in which listings are written.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // Writes the bytes at a relative name, making its folders; returns the full path.
  std::string Write(const std::string& relative, const std::string& bytes) const;
  std::string Listing(const std::string& relative, const std::vector<std::string>& lines) const {
    return Write(relative, ListingText(lines));
  }
  // A copy of a listing of examples/ (the module locks a listing while it loads it, so tests
  // that run at the same time each read their own); returns the full path.
  std::string Example(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

struct RunResult {
  int status = -1;  // the exit status, or -1 when the program did not exit normally
  int signal = 0;   // the signal that ended it, if one did
  bool timedOut = false;
  // The program's peak resident memory in KiB (ru_maxrss), which counts the memory of the
  // process that started it too, up to the program's start.
  long peakKb = 0;
  std::string out;
  std::string err;
};

// How a program is run: in dir when it is not empty, with extra NAME=value settings, and
// killed after limit when that is not zero (the result's status is then -1 and timedOut
// is set).
struct RunOptions {
  std::string dir;
  std::vector<std::string> environment;
  std::chrono::milliseconds limit{0};
};

// Runs a program with the arguments and waits for it. Standard input is /dev/null.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options);
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& dir = std::string());
// csvpanel in the UTF-8 locale C.UTF-8 unless options.environment sets LC_ALL itself.
RunResult RunCsvpanel(const std::vector<std::string>& args, const RunOptions& options);
RunResult RunCsvpanel(const std::vector<std::string>& args, const std::string& dir = std::string());
// A sh script (its $1, $2, ... the args), run as RunProgram runs a program.
RunResult RunShell(const std::string& script, const std::vector<std::string>& args,
                   const RunOptions& options = RunOptions());

// True in a build with the sanitizers, which reserve address space of their own (so that
// ulimit -v tells nothing).
bool SanitizedBuild();

// How long a test waits for the screen or for an exit before it gives up.
std::chrono::milliseconds PatienceLimit();

bool HaveTmux();

// csvpanel (or any command) running in a detached tmux session of its own server.
class Terminal {
 public:
  struct Options {
    int width = 100;
    int height = 30;
    std::string term = "screen";
    std::vector<std::string> environment;  // extra NAME=value
  };
  Terminal(const std::vector<std::string>& command, const Options& options);
  Terminal(const std::vector<std::string>& command) : Terminal(command, Options()) {}
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // The screen as text, one line per row, trailing blanks removed.
  std::string Screen() const;
  std::vector<std::string> Rows() const;
  // Polls the screen until the test passes; false (and the last screen in last) on timeout.
  bool WaitFor(const std::function<bool(const std::vector<std::string>&)>& test,
               std::string* last = nullptr) const;
  bool WaitForText(const std::string& text, std::string* last = nullptr) const;
  // Keys in tmux's names (Down, Enter, BSpace, C-PPage, F10, M-q, ...).
  void Keys(const std::vector<std::string>& keys) const;
  // Characters typed as they are.
  void Type(const std::string& text) const;
  void Resize(int width, int height) const;
  // Waits for the command to end; its exit status, or -1 on timeout.
  int WaitForExit() const;
  // What the command wrote on standard error.
  std::string Errors() const;
  // The process id of the command (the child of the pane's shell), or -1.
  int CommandPid() const;
  // The terminal's modes after the command ended, as stty -a prints them.
  std::string ModesAfter() const;

 private:
  std::string Tmux(const std::vector<std::string>& args) const;

  std::string socket_;
  ScratchDir scratch_;
};

// The row of the screen whose first cell inside the frame begins with text, or -1.
int RowOf(const std::vector<std::string>& rows, const std::string& text);

// The panel's status line, the fourth row from the bottom (empty while the screen is too
// small to hold the panel).
std::string StatusLine(const std::vector<std::string>& rows);

// The lines of a text, without their line ends.
std::vector<std::string> Lines(const std::string& text);
