/*
 * Starts programs and tmux sessions for the tests and brings back what they did as strings and
 * numbers. Two paths lead through it. Direct runs all end in the RunProgram that takes RunOptions,
 * which sends output to files in a scratch folder and reads them back once the program has ended.
 * A Terminal instead drives a private tmux server by shell commands, polls its screen, and learns
 * the command's exit status, error text and terminal modes from files that the pane's shell line
 * leaves in the object's scratch folder.
 */
#include "e2e.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

// The process id and two random numbers keep names apart between test processes that run at once
// and between objects of one process; both folders and tmux sockets are named this way.
std::string RandomTag() {
  static std::random_device random;
  return std::to_string(getpid()) + "-" + std::to_string(random()) + "-" + std::to_string(random());
}

// A file that cannot be opened reads as an empty string, not as an error. CommandPid's polling
// relies on this.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// A word for sh: in single quotes, with each single quote closed, escaped and reopened.
std::string ShellWord(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'') {
      // For example, it's becomes 'it'\''s'. An empty word becomes '', so it still counts as an
      // argument.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace

ScratchDir::ScratchDir() {
  path_ = std::filesystem::temp_directory_path() / ("csvpanel-e2e-" + RandomTag());
  std::filesystem::create_directories(path_);
}

ScratchDir::~ScratchDir() {
  // The overload with an error code is used because an exception leaving a destructor would end
  // the test program.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDir::Write(const std::string& relative, const std::string& bytes) const {
  const std::filesystem::path path = path_ / relative;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path.string();
}

std::string ScratchDir::Example(const std::string& name) const {
  return Write(name, ReadFile(std::filesystem::path(CSV_SOURCE_DIR) / "examples" / name));
}

bool SanitizedBuild() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#else
  return false;
#endif
}

// Output goes to files, not pipes, so a program that prints a lot never blocks on a full pipe
// while this function only waits for it.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options) {
  RunResult result;
  ScratchDir scratch;
  const std::string outName = (scratch.Path() / "out").string();
  const std::string errName = (scratch.Path() / "err").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outName.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errName.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The child performs the actions in the order they were added, so the change of folder comes
  // after the output files are opened. A relative program path is then looked up from the new
  // folder, as posix_spawn does not search PATH.
  if (!options.dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.dir.c_str());
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> settings;
  for (char** setting = environ; *setting != nullptr; ++setting) {
    const std::string text = *setting;
    // The name keeps its "=", so HOME=/root gives "HOME=", which an extra setting HOMEPAGE=x does
    // not match.
    const std::string name = text.substr(0, text.find('=') + 1);
    bool replaced = false;
    for (const std::string& extra : options.environment) {
      replaced |= extra.compare(0, name.size(), name) == 0;
    }
    // An inherited setting that options replace is dropped, because a program given the same name
    // twice might read the old value.
    if (!replaced) settings.push_back(text);
  }
  settings.insert(settings.end(), options.environment.begin(), options.environment.end());
  std::vector<char*> envp;
  // Pointers are taken only after settings has its final size; a later insertion could move the
  // strings and leave envp dangling.
  for (std::string& setting : settings) envp.push_back(setting.data());
  envp.push_back(nullptr);
  pid_t pid;
  const int spawned =
      posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // When the program could not be started, the result keeps its defaults: status -1, no signal,
  // empty output.
  if (spawned != 0) return result;
  const auto deadline = std::chrono::steady_clock::now() + options.limit;
  int status = 0;
  rusage usage{};
  for (;;) {
    // Without a limit this call blocks until the child ends. With one it returns 0 at once while
    // the child runs, and the loop looks again every 10 ms. A call interrupted by a signal is
    // repeated.
    const pid_t done = wait4(pid, &status, options.limit.count() > 0 ? WNOHANG : 0, &usage);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) break;
    if (options.limit.count() > 0 && std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      result.timedOut = true;
      // The killed child must still be waited for, or it would stay a zombie; this also fills in
      // its memory usage.
      wait4(pid, &status, 0, &usage);
      break;
    }
    if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // After a timeout the SIGKILL sent above is not reported as the program's own signal: status is
  // -1, signal 0 and timedOut true.
  result.status = WIFEXITED(status) && !result.timedOut ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) && !result.timedOut ? WTERMSIG(status) : 0;
  result.peakKb = usage.ru_maxrss;
  result.out = ReadFile(outName);
  result.err = ReadFile(errName);
  return result;
}

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& dir) {
  RunOptions options;
  options.dir = dir;
  return RunProgram(program, args, options);
}

RunResult RunCsvpanel(const std::vector<std::string>& args, const RunOptions& options) {
  RunOptions utf8 = options;
  // The default goes first so that the loop can remove it from the front when the caller sets
  // LC_ALL. The loop walks the caller's list, so erasing from the copy does not disturb it.
  utf8.environment.insert(utf8.environment.begin(), "LC_ALL=C.UTF-8");
  for (const std::string& setting : options.environment) {
    if (setting.rfind("LC_ALL=", 0) == 0) utf8.environment.erase(utf8.environment.begin());
  }
  return RunProgram(CSVPANEL, args, utf8);
}

RunResult RunCsvpanel(const std::vector<std::string>& args, const std::string& dir) {
  RunOptions options;
  options.dir = dir;
  return RunCsvpanel(args, options);
}

RunResult RunShell(const std::string& script, const std::vector<std::string>& args,
                   const RunOptions& options) {
  // The word after the script becomes $0, so the first of args is $1 and "$@" holds exactly args.
  std::vector<std::string> words = {"-c", script, "sh"};
  words.insert(words.end(), args.begin(), args.end());
  return RunProgram("/bin/sh", words, options);
}

std::chrono::milliseconds PatienceLimit() {
  return std::chrono::milliseconds(SanitizedBuild() ? 20000 : 8000);
}

bool HaveTmux() {
  return RunProgram("/bin/sh", {"-c", "command -v tmux"}).status == 0;
}

Terminal::Terminal(const std::vector<std::string>& command, const Options& options)
    : socket_("csvpanel-e2e-" + RandomTag()) {
  // The settings go through env inside the pane because tmux sets TERM there itself. Later
  // assignments win, so options.environment can override LC_ALL and TERM.
  std::string line = "env LC_ALL=C.UTF-8 TERM=" + ShellWord(options.term);
  for (const std::string& setting : options.environment) line += " " + ShellWord(setting);
  for (const std::string& word : command) line += " " + ShellWord(word);
  const std::string err = (scratch_.Path() / "err").string();
  const std::string status = (scratch_.Path() / "status").string();
  const std::string modes = (scratch_.Path() / "modes").string();
  // $? is saved before stty overwrites it. The status is written last and renamed into place, so
  // once the file exists it is whole, and the error and modes files are finished too. As more
  // commands follow, the shell stays the command's parent, which CommandPid needs.
  line += " 2>" + ShellWord(err) + "; s=$?; stty -a >" + ShellWord(modes) + " 2>&1; echo $s >" +
          ShellWord(status + ".part") + " && mv " + ShellWord(status + ".part") + " " +
          ShellWord(status);
  Tmux({"new-session", "-d", "-s", "e2e", "-x", std::to_string(options.width), "-y",
        std::to_string(options.height), line});
}

Terminal::~Terminal() {
  // This runs before the members are destroyed, so the server is told to stop before the scratch
  // folder is removed.
  Tmux({"kill-server"});
}

// The private socket and the empty configuration keep the user's own tmux sessions and settings
// out of the tests. Failures are not reported: error text is dropped, and the caller gets whatever
// was printed, perhaps nothing.
std::string Terminal::Tmux(const std::vector<std::string>& args) const {
  std::string command = "LC_ALL=C.UTF-8 tmux -u -f /dev/null -L " + ShellWord(socket_);
  for (const std::string& arg : args) command += " " + ShellWord(arg);
  command += " 2>/dev/null";
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
    pclose(pipe);
  }
  return out;
}

std::string Terminal::Screen() const {
  return Tmux({"capture-pane", "-p", "-t", "e2e"});
}

std::vector<std::string> Terminal::Rows() const {
  std::vector<std::string> rows;
  std::istringstream screen(Screen());
  std::string row;
  while (std::getline(screen, row)) {
    while (!row.empty() && row.back() == ' ') row.pop_back();
    // Blank rows are kept as empty strings, so an index into the result is a row of the screen.
    rows.push_back(row);
  }
  return rows;
}

bool Terminal::WaitFor(const std::function<bool(const std::vector<std::string>&)>& test,
                       std::string* last) const {
  const auto deadline = std::chrono::steady_clock::now() + PatienceLimit();
  for (;;) {
    const std::vector<std::string> rows = Rows();
    if (test(rows)) return true;
    // The clock is read after the test, so the screen is tested at least once, and last receives
    // the very rows that failed.
    if (std::chrono::steady_clock::now() > deadline) {
      if (last != nullptr) {
        last->clear();
        for (const std::string& row : rows) *last += row + "\n";
      }
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool Terminal::WaitForText(const std::string& text, std::string* last) const {
  // Rows are searched one by one, so text that wraps onto the next row is not found.
  return WaitFor(
      [&](const std::vector<std::string>& rows) {
        for (const std::string& row : rows) {
          if (row.find(text) != std::string::npos) return true;
        }
        return false;
      },
      last);
}

void Terminal::Keys(const std::vector<std::string>& keys) const {
  std::vector<std::string> args = {"send-keys", "-t", "e2e"};
  args.insert(args.end(), keys.begin(), keys.end());
  Tmux(args);
}

void Terminal::Type(const std::string& text) const {
  // With -l tmux types the word Enter as five letters, where Keys would press the key.
  Tmux({"send-keys", "-t", "e2e", "-l", text});
}

void Terminal::Resize(int width, int height) const {
  Tmux({"resize-window", "-t", "e2e", "-x", std::to_string(width), "-y", std::to_string(height)});
}

int Terminal::WaitForExit() const {
  const std::filesystem::path status = scratch_.Path() / "status";
  const auto deadline = std::chrono::steady_clock::now() + PatienceLimit();
  while (!std::filesystem::exists(status)) {
    if (std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::atoi(ReadFile(status).c_str());
}

std::string Terminal::Errors() const {
  return ReadFile(scratch_.Path() / "err");
}

int Terminal::CommandPid() const {
  const std::string pane = Tmux({"display-message", "-p", "-t", "e2e", "#{pane_pid}"});
  const int shell = std::atoi(pane.c_str());
  if (shell <= 0) return -1;
  const std::string path =
      "/proc/" + std::to_string(shell) + "/task/" + std::to_string(shell) + "/children";
  const auto deadline = std::chrono::steady_clock::now() + PatienceLimit();
  while (std::chrono::steady_clock::now() < deadline) {
    // The kernel lists child ids separated by spaces and atoi takes the first. Until the shell has
    // started the command the list is empty, which reads as 0 and is tried again.
    const int child = std::atoi(ReadFile(path).c_str());
    if (child > 0) return child;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

std::string Terminal::ModesAfter() const {
  return ReadFile(scratch_.Path() / "modes");
}

int RowOf(const std::vector<std::string>& rows, const std::string& text) {
  // The frame's line is drawn in Unicode, or, where the locale is not UTF-8, with the
  // terminal's line-drawing set, whose vertical line tmux reports as "x".
  for (const std::string& frame : {std::string("│"), std::string("x")}) {
    const std::string framed = frame + text;
    for (size_t row = 0; row < rows.size(); ++row) {
      if (rows[row].compare(0, framed.size(), framed) == 0) return static_cast<int>(row);
    }
  }
  return -1;
}

std::string StatusLine(const std::vector<std::string>& rows) {
  // With 30 rows this is index 26. The size check also keeps the subtraction from wrapping below
  // zero.
  return rows.size() < 8 ? std::string() : rows[rows.size() - 4];
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // "a\n\nb\n" gives "a", "" and "b": inner empty lines stay, and the final line end adds none.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}
