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
  std::string out;
  std::string err;
};

// Runs a program with the arguments, in dir when it is not empty, and waits for it.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& dir = std::string());
RunResult RunCsvpanel(const std::vector<std::string>& args, const std::string& dir = std::string());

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

 private:
  std::string Tmux(const std::vector<std::string>& args) const;

  std::string socket_;
  ScratchDir scratch_;
};

// The row of the screen whose first cell inside the frame begins with text, or -1.
int RowOf(const std::vector<std::string>& rows, const std::string& text);
