/*
 * Turns the command line into an Options and carries out the two commands that print, ls and tree.
 * CommandLine registers each option with CLI11 and binds it to a field of the caller's Options or
 * to a member of its own; parsing fills these, and Finish then applies the rules that span several
 * arguments. RunPrintCommand takes the finished Options, opens the listing through OpenedListing,
 * enters the DIR if one was given and hands what it reads to the writers. Failures travel up as
 * one UTF-8 message in an error string, which Complain puts on standard error.
 */
#include "host/cli.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <map>
#include <vector>

#include "host/diagnosis.h"
#include "host/hostname.h"
#include "host/output.h"
#include "host/printing.h"
#include "host/text.h"
#include "host/treeprint.h"
#include "host/walk.h"

#ifndef CSVPANEL_VERSION
// A definition from the build must expand to a string literal, because VersionText appends it to a
// std::string; a bare number such as 3 would not compile.
#define CSVPANEL_VERSION "0"
#endif

namespace {

constexpr size_t RequestMax = 255;  // SetDirectory reads the first 255 characters only

// Printed word for word in place of the usage that CLI11 would generate, so an option added below
// shows up here only when it is written in by hand. The same holds for the usage line of each
// command, which is a separate text.
constexpr char Synopsis[] = R"(Usage: csvpanel [--module FILE] LISTING
       csvpanel [--module FILE] ls [--json] LISTING [DIR]
       csvpanel [--module FILE] tree [--json] LISTING
       csvpanel [--module FILE] find [--json] [--type f|d] PATTERN LISTING...
       csvpanel [--module FILE] du [--json] [--depth N] LISTING [DIR]
       csvpanel [--module FILE] mount [-f] LISTING... MOUNTPOINT
       csvpanel make [-o LISTING] [--flat] [--encoding 866|1251] [--tail none|mtime|TEXT]
                     [--jobs N] [--quiet] DIR
       csvpanel [--module FILE] check [--quiet] [--json] [--jobs N] LISTING DIR
       csvpanel --help | --version | COMMAND --help
)";

constexpr char Description[] =
    R"(Shows a file listing (a .csv file of names, sizes, checksums and descriptions) as a tree
of folders, through the csvlist plugin module, as a two-panel file manager would.
LISTING alone opens the panel (a terminal of at least 20 x 8). A DIR is written as the
module takes it, with "\" between folders, absolute (\bin\data) or relative to the root
(bin\data). Without --module, csvlist.so is looked for beside csvpanel, then in
../lib/csvlist/ relative to it, then in the build tree that built csvpanel.
)";

// Upper bound of --jobs for both make and check, enforced while parsing by AddJobs.
constexpr unsigned MostJobs = 1024;

constexpr char MakeUsage[] =
    "Usage: csvpanel make [-o LISTING] [--flat] [--encoding 866|1251] [--tail none|mtime|TEXT]\n"
    "                     [--jobs N] [--quiet] DIR\n";

constexpr char MakeFooter[] =
    "One line per regular file below DIR: name, size, CRC-32, folder and tail, lines in CR LF.\n"
    "Symbolic links are not followed; they, devices, FIFOs and sockets are left out, and so\n"
    "is every file whose line the module would read otherwise, each reported on standard\n"
    "error with the reason. On a terminal, standard error shows a progress line.\n"
    "Exit status: 0 every file listed; 1 some left out; 2 bad usage, or DIR or the listing\n"
    "cannot be had at all.";

constexpr char MakeExplanation[] =
    "Writes the listing of the files below DIR, as the module reads it.";

constexpr char CheckUsage[] =
    "Usage: csvpanel [--module FILE] check [--quiet] [--json] [--jobs N] LISTING DIR\n";

constexpr char CheckExplanation[] =
    "Compares the files below DIR with a listing, as sha256sum -c does.";

constexpr char CheckFooter[] =
    "One line per listed file, OK, MISSING, SIZE, CHECKSUM or UNREADABLE, then one per file\n"
    "below DIR that the listing does not name, NEW; the counts on standard error.\n"
    "Exit status: 0 all OK and none new; 1 otherwise; 2 bad usage, or a listing or folder\n"
    "that cannot be read.";

constexpr char ModuleHelp[] = "loads this module instead of the csvlist.so that csvpanel finds";

constexpr char CommandFooter[] =
    "Exit status: 0 done; 1 the module, the listing or the directory could not be opened,\n"
    "or the output could not be written, or memory ran out; 2 bad usage.";

// The raw string starts with a line break, which sets the key table off from the option list above
// it in the help.
constexpr char PanelKeys[] = R"(
Panel keys:
  Up Down PgUp PgDn Home End   move the cursor
  Enter                        enter the folder under the cursor; on ".." go up
  Backspace, Ctrl-PgUp         go up; the cursor stands on the folder just left
  Ctrl-\                       go to the root
  letters, digits, ...         quick search: the cursor jumps to the first name that
                               begins with what was typed (without regard to case);
                               Backspace takes back a letter, Esc or a move ends it
  Alt-letter                   starts a quick search with that letter (so also with q)
  Alt-F7, F7                   find: every item of the tree whose name matches shell
                               wildcards; Enter on a result goes to it, Esc goes back
  F3                           a folder's total size and file count, or a file's path,
                               size, checksum and description
  Ctrl-F3, Ctrl-S              sort by name (folders first) or in the module's order
  F10, Esc, q                  quit (q only when no quick search is being typed)

Exit status: 0 done; 1 the module, the listing or the directory could not be opened,
or the output could not be written, or memory ran out; 2 bad usage; 128 + N the panel
ended by signal N (SIGTERM, SIGINT, SIGHUP). find: 0 something matched, 1 nothing did,
2 bad usage or a listing that could not be opened.)";

// Each command's help begins with its own usage lines and what it does, instead of the
// library's usage line and description.
class UsageFormatter : public CLI::Formatter {
 public:
  // The usage text is stored under the address of the app, which serves as a key and is never
  // dereferenced here. A second call for the same app replaces the first text.
  void SetUsage(const CLI::App* app, std::string usage) { usages_[app] = std::move(usage); }
  // Empty because the registered usage already says what the command does. The one-line summaries
  // in the command list of csvpanel --help come from another formatter method and stay.
  std::string make_description(const CLI::App*) const override { return std::string(); }
  // An app without a registered text falls back to the library's generated usage, so a command
  // that skips SetUsage still gets help.
  std::string make_usage(const CLI::App* app, std::string name) const override {
    const auto found = usages_.find(app);
    return found != usages_.end() ? found->second : CLI::Formatter::make_usage(app, name);
  }

 private:
  std::map<const CLI::App*, std::string> usages_;
};

// The parser of csvpanel's arguments, writing into one Options.
class CommandLine {
 public:
  CommandLine() : formatter_(std::make_shared<UsageFormatter>()) {}

  // Binds references to fields of options, so that object must stay in place until Parse is done,
  // and Parse must be given the same one. Meant to run once per CommandLine: registering a name a
  // second time makes CLI11 throw.
  void Build(Options& options) {
    app_.name("csvpanel");
    // CLI11 copies the formatter, the help flag and the footer from the parent when a subcommand
    // is created, so these are set before the Add calls below. The formatter is one shared object,
    // so the column width holds for the commands too.
    app_.formatter(formatter_);
    formatter_->SetUsage(&app_, std::string(Synopsis) + "\n" + Description);
    app_.get_formatter()->column_width(24);
    app_.footer(PanelKeys);
    // No command at all is allowed and means the panel; two commands in one call are refused.
    app_.require_subcommand(0, 1);
    app_.set_help_flag("-h,--help", "prints this help");
    app_.add_flag("--version", version_, "prints the version and the module that is loaded");
    // The same field is bound here and again in AddCommand, so --module may stand before or after
    // the name of a command.
    AddModule(app_, options);
    // Before a command, as earlier versions took it; refused for the panel.
    app_.add_flag("--json", topJson_)->group("");
    // Not marked as required, since a command or --version alone comes without it; Finish asks for
    // it when the panel is meant. It goes to a member of its own so that a stray word before a
    // command can be told from that command's LISTING.
    app_.add_option("LISTING", panelListing_, "the listing the panel opens")->type_name("");
    AddList(options);
    AddTree(options);
    AddFind(options);
    AddDu(options);
    AddMount(options);
    AddMake(options);
    AddCheck(options);
  }

  const CLI::App& App() const { return app_; }

  // Returns true for help and version as well, with options.command saying which. The help request
  // arrives as an exception that is itself a kind of ParseError, so its handler has to come first
  // or help would be reported as an error. After false, options may be partly filled and only
  // error is of use.
  bool Parse(int argc, const char* const* argv, Options& options, std::string& error) {
    try {
      app_.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
      options.command = Command::Help;
      // Asked of the top app, yet CLI11 passes the call on to the parsed subcommand, so "csvpanel
      // ls --help" yields the help of ls.
      options.helpText = app_.help();
      return true;
    } catch (const CLI::ParseError& e) {
      error = e.what();
      error += HelpHint();
      return false;
    }
    // Tested before Finish, which would refuse "csvpanel --version" for lack of a listing.
    if (version_) {
      options.command = Command::Version;
      return true;
    }
    return Finish(options, error);
  }

 private:
  // summary: the line in csvpanel --help; usage and explanation: the head of its own help.
  CLI::App* AddCommand(const char* name, const char* summary, const char* usage,
                       const char* explanation, Options& options) {
    CLI::App* command = app_.add_subcommand(name, summary);
    command->group("Commands");
    // Replaces the footer inherited from the top app, which would otherwise print the panel keys
    // under each command. Commands whose exit statuses differ set another one afterwards.
    command->footer(CommandFooter);
    formatter_->SetUsage(command, std::string(usage) + "\n" + explanation + "\n");
    AddModule(*command, options);
    return command;
  }

  static void AddModule(CLI::App& app, Options& options) {
    app.add_option("--module", options.module, ModuleHelp)->type_name("FILE");
  }

  static void AddListing(CLI::App& command, Options& options) {
    command.add_option("LISTING", options.listing, "the listing file (.csv)")
        ->required()
        ->type_name("");
  }

  static void AddDir(CLI::App& command, Options& options) {
    command
        .add_option("DIR", options.dir,
                    R"(the directory, as \bin\data or bin\data; the root by default)")
        ->type_name("");
  }

  static void AddJson(CLI::App& command, Options& options) {
    command.add_flag("--json", options.json, "prints JSON instead of columns (texts in UTF-8)");
  }

  void AddList(Options& options) {
    CLI::App* ls = AddCommand(
        "ls", "prints one directory", "Usage: csvpanel [--module FILE] ls [--json] LISTING [DIR]\n",
        "Prints one directory as aligned columns (name, size or <DIR>, description)\n"
        "under its path, or as JSON.",
        options);
    AddJson(*ls, options);
    AddListing(*ls, options);
    AddDir(*ls, options);
    // This entry is what lets Finish turn a parsed subcommand into options.command; a command left
    // out of the map would be taken for the panel.
    commands_[ls] = Command::List;
  }

  void AddTree(Options& options) {
    CLI::App* tree = AddCommand(
        "tree", "prints every directory", "Usage: csvpanel [--module FILE] tree [--json] LISTING\n",
        "Prints every directory, depth-first from the root, as ls prints one.", options);
    AddJson(*tree, options);
    AddListing(*tree, options);
    commands_[tree] = Command::Tree;
  }

  void AddFind(Options& options) {
    CLI::App* find = AddCommand(
        "find", "finds items by name in the whole tree of listings",
        "Usage: csvpanel [--module FILE] find [--json] [--type f|d] PATTERN LISTING...\n",
        "Prints every item of the whole tree of each listing whose name matches PATTERN\n"
        "(shell wildcards *, ? and [...], without regard to letter case): its full path,\n"
        "its size or <DIR> and its description. With several listings each line begins\n"
        "with the listing's name.",
        options);
    find->footer(
        "Exit status: 0 something matched; 1 nothing did; 2 bad usage, or a listing that\n"
        "could not be opened (the others are still searched).");
    AddJson(*find, options);
    // Kept as text and translated in Finish. The check admits only f and d, so an empty type_
    // there means that the option was not given.
    find->add_option("--type", type_, "f: files only, d: folders only")
        ->check(CLI::IsMember({"f", "d"}))
        ->type_name("TYPE");
    // Positional arguments are filled in the order they are registered, so PATTERN must come
    // before the open-ended LISTING: "find *.txt a.csv b.csv", with the pattern quoted from the
    // shell, gives the pattern *.txt and two listings.
    find->add_option("PATTERN", options.pattern, "the name to look for, with wildcards")
        ->required()
        ->type_name("");
    find->add_option("LISTING", options.listings, "the listings to search")
        ->required()
        ->type_name("");
    commands_[find] = Command::Find;
  }

  void AddDu(Options& options) {
    CLI::App* du =
        AddCommand("du", "prints the size and file count of folders",
                   "Usage: csvpanel [--module FILE] du [--json] [--depth N] LISTING [DIR]\n",
                   "Prints the total size and file count of the whole subtree of DIR and of each\n"
                   "folder below it down to --depth levels, largest first, and a total line.",
                   options);
    AddJson(*du, options);
    du->add_option("--depth", options.depth, "levels of folders shown below DIR (default 1)")
        ->check(CLI::Range(0, 255))
        ->type_name("N");
    AddListing(*du, options);
    AddDir(*du, options);
    commands_[du] = Command::Du;
  }

  void AddMount(Options& options) {
    CLI::App* mount = AddCommand(
        "mount", "mounts listings as a read-only filesystem",
        "Usage: csvpanel [--module FILE] mount [-f] LISTING... MOUNTPOINT\n",
        "Mounts the listings at MOUNTPOINT as a read-only filesystem (FUSE); with several\n"
        "listings each is a top folder named after its file. Files have the listed size\n"
        "and no content (opening one fails with ENODATA); the checksum and the\n"
        "description are the extended attributes user.checksum and user.description.\n"
        "fusermount3 -u MOUNTPOINT, Ctrl-C or SIGTERM unmounts.",
        options);
    mount->footer(
        "Exit status: 0 mounted (with -f: unmounted again); 1 FUSE cannot be used, or a\n"
        "listing could not be opened; 2 bad usage.");
    mount->add_flag("-f,--foreground", options.foreground, "stays in the foreground");
    // One vector takes all the words, listings and mount point alike; Finish splits off the last
    // one.
    mount->add_option("ARGS", mountArgs_, "the listings, then the mount point")
        ->type_name("LISTING... MOUNTPOINT")
        ->required();
    commands_[mount] = Command::Mount;
  }

  // The range starts at 1, so "--jobs 0" is refused, and the 0 that stands for one thread per core
  // in CheckOptions is reached only by leaving the option out.
  static void AddJobs(CLI::App& command, unsigned& jobs) {
    command.add_option("--jobs", jobs, "threads that read the files (default: one per core)")
        ->type_name("N")
        ->check(CLI::Range(1u, MostJobs));
  }

  static void AddQuiet(CLI::App& command, bool& quiet, const char* what) {
    command.add_flag("-q,--quiet", quiet, what);
  }

  void AddMake(Options& options) {
    MakeOptions& make = options.make;
    // Registered directly instead of through AddCommand, because make has no use for a module and
    // so takes no --module after its name. Group, footer and usage are therefore set here by hand.
    CLI::App* command = app_.add_subcommand(
        "make", "writes the listing of the files below DIR, as the module reads it");
    command->group("Commands");
    command->footer(MakeFooter);
    formatter_->SetUsage(command, std::string(MakeUsage) + "\n" + MakeExplanation + "\n");
    command
        ->add_option("-o", make.output,
                     "the listing, replaced only once it is complete "
                     "(default: standard output)")
        ->type_name("LISTING");
    command->add_flag("--flat", make.flat, "no path column; DIR must have no files in folders");
    command->add_option("--encoding", make.encoding, "the code page of the texts (default 866)")
        ->type_name("866|1251")
        ->check(CLI::IsMember({"866", "1251"}));
    // No check on the value, since a text other than the two keywords is itself a valid tail.
    command
        ->add_option("--tail", make.tail,
                     "what follows each file's fields: none, mtime (the default: the "
                     "modification time, YYYY-MM-DD HH:MM) or a text")
        ->type_name("none|mtime|TEXT");
    AddJobs(*command, make.jobs);
    AddQuiet(*command, make.quiet, "no progress line and no summary");
    command->add_option("DIR", make.dir, "the folder to list")->required()->type_name("");
    commands_[command] = Command::Make;
  }

  void AddCheck(Options& options) {
    // The arguments of check go into its own CheckOptions, its --json included, so
    // Options::listing, dir and json are not what these options fill.
    CheckOptions& check = options.check;
    CLI::App* command =
        AddCommand("check", "compares the files below DIR with a listing, as sha256sum -c does",
                   CheckUsage, CheckExplanation, options);
    command->footer(CheckFooter);
    AddQuiet(*command, check.quiet, "prints only the files that are not OK, and no progress");
    command->add_flag("--json", check.json, "prints JSON instead of lines");
    AddJobs(*command, check.jobs);
    command->add_option("LISTING", check.listing, "the listing file (.csv)")
        ->required()
        ->type_name("");
    command->add_option("DIR", check.dir, "the folder to compare with it")
        ->required()
        ->type_name("");
    commands_[command] = Command::Check;
  }

  // Works in the middle of a failed parse too, because CLI11 marks a subcommand as parsed as soon
  // as it starts on its arguments. A mistake in the arguments of du thus points to "csvpanel du
  // --help", and one before any command to the general help.
  std::string HelpHint() const {
    for (const auto& [command, kind] : commands_) {
      if (command->parsed())
        return " (csvpanel " + command->get_name() + " --help tells how to use it)";
    }
    return " (csvpanel --help tells how to use it)";
  }

  // Returns false so that a caller can set the message and leave in a single return statement.
  bool Fail(const std::string& message, std::string& error) const {
    error = message + HelpHint();
    return false;
  }

  // Settles what depends on several arguments at once. It relies on options.command still being
  // Panel, as ParseArguments leaves it, when no subcommand was parsed.
  bool Finish(Options& options, std::string& error) {
    for (const auto& [command, kind] : commands_) {
      if (command->parsed()) options.command = kind;
    }
    // Joined before the panel test below, so "csvpanel --json ls a.csv" works like "ls --json
    // a.csv", while "csvpanel --json a.csv" is refused.
    options.json = options.json || topJson_;
    // Counts the LISTING of the top app alone, not the argument of the same name that a command
    // has. In "csvpanel a.csv ls b.csv" it is a.csv that is counted, and the call is refused below
    // with that name.
    const bool panelListing = app_.count("LISTING") > 0;
    if (options.command == Command::Panel) {
      if (options.json) return Fail("--json goes with ls, tree, find or du", error);
      if (!panelListing) return Fail("no listing given", error);
      options.listing = panelListing_;
      return true;
    }
    if (panelListing)
      return Fail("the argument " + ShowUtf8(panelListing_) + " was not expected", error);
    // DirGiven catches a DIR typed as an empty string, which the value of options.dir cannot tell
    // from one left out.
    options.hasDir = !options.dir.empty() || DirGiven();
    if (options.command == Command::Find) {
      // front() is valid because LISTING is a required argument of find, so at least one was
      // parsed.
      options.listing = options.listings.front();
      options.type = type_ == "f"   ? ItemType::File
                     : type_ == "d" ? ItemType::Folder
                                    : ItemType::Any;
    }
    if (options.command == Command::Mount) {
      // The parser guarantees only one word, while a mount needs two. For "mount a.csv b.csv /mnt"
      // the last word becomes the mount point, listings holds a.csv and b.csv, and listing is
      // a.csv.
      if (mountArgs_.size() < 2) return Fail("mount needs a listing and a mount point", error);
      options.mountPoint = mountArgs_.back();
      options.listings.assign(mountArgs_.begin(), mountArgs_.end() - 1);
      options.listing = options.listings.front();
    }
    return true;
  }

  // Looks the option up without throwing first, since count would throw for a command that has no
  // DIR, such as tree. True for make and check as well, whose DIR lands in their own options:
  // hasDir is then set although Options::dir is empty.
  bool DirGiven() const {
    for (const auto& [command, kind] : commands_) {
      if (command->parsed() && command->get_option_no_throw("DIR") != nullptr &&
          command->count("DIR") > 0) {
        return true;
      }
    }
    return false;
  }

  CLI::App app_;
  std::shared_ptr<UsageFormatter> formatter_;
  // The keys point to subcommands owned by app_ and are valid only as long as it lives.
  std::map<const CLI::App*, Command> commands_;
  bool version_ = false;
  bool topJson_ = false;
  std::string panelListing_;
  std::string type_;
  std::vector<std::string> mountArgs_;
};

}  // namespace

// Nothing is parsed, so no subcommand is selected and the help is that of the whole program. The
// Options only gives Build something to bind to.
std::string UsageText() {
  CommandLine line;
  Options options;
  line.Build(options);
  return line.App().help();
}

// The reset drops whatever an earlier call left in options and restores the defaults that stand
// for arguments not given. The parser ends with this call; the results live on in options.
bool ParseArguments(int argc, const char* const* argv, Options& options, std::string& error) {
  options = Options();
  CommandLine line;
  line.Build(options);
  return line.Parse(argc, argv, options, error);
}

// Names the default module even when --module was given, as no Options reach this function.
std::string VersionText() {
  return std::string("csvpanel ") + CSVPANEL_VERSION +
         "\nmodule: " + ShowUtf8(DefaultModulePath()) + "\n";
}

// Both output buffers are emptied first, so that on a shared terminal the message follows what was
// printed before it. The message is expected in UTF-8 and is converted to the locale's encoding
// only here.
void Complain(const std::string& message) {
  const std::string line = "csvpanel: " + message + "\n";
  StandardOutput().Flush();
  std::fflush(stdout);
  std::fputs(Utf8ToLocale(line).c_str(), stderr);
}

// The listing's name and file are examined before the module is loaded, so a mistyped listing is
// reported as such even if the module is missing too. The first step that fails sets error and
// ends the call.
bool OpenedListing::Open(const Options& options, std::string& error) {
  const HostNameResult made = MakeHostName(options.listing, hostName_);
  if (made != HostNameResult::Made) {
    error = HostNameRefusal(made, options.listing);
    return false;
  }
  const std::string notAFile = NotAFileReason(options.listing);
  if (!notAFile.empty()) {
    error = "cannot open " + ShowUtf8(options.listing) + ": " + notAFile;
    return false;
  }
  const std::string modulePath = options.module.empty() ? DefaultModulePath() : options.module;
  std::string reason;
  // session_ was built from the module's exports before anything was loaded, so loading has to
  // succeed before session_ is used.
  if (!module_.Load(modulePath, reason)) {
    error = "cannot load the module " + ShowUtf8(modulePath) + ": " + ShowUtf8(reason);
    return false;
  }
  if (!session_.Open(hostName_, options.listing)) {
    error = "cannot open " + ShowUtf8(options.listing) + ": " +
            RefusalReason(hostName_, options.listing);
    return false;
  }
  return true;
}

// Without a DIR it succeeds at once and leaves the session in the directory where it stands.
bool EnterDir(const PluginSession& session, const Options& options, std::string& error) {
  if (!options.hasDir) return true;
  std::string request;
  // The module is asked in code page 866, so a name with a character outside it cannot be
  // requested at all and gets a message of its own.
  if (!Utf8ToCp866(options.dir, request)) {
    error = "no directory " + ShowUtf8(options.dir) + ": it cannot be written in code page 866";
    return false;
  }
  // The length is measured after the conversion, in the bytes that the module receives. A request
  // of 256 would be cut to its first 255 and might enter another directory, so it is refused
  // without asking.
  if (request.size() > RequestMax || !session.SetDirectory(request, 0)) {
    error = "no directory " + ShowUtf8(options.dir) + " in " + ShowUtf8(options.listing);
    return false;
  }
  return true;
}

namespace {

// Prints every directory of the walk as it comes. When the output fails, the walk stops and
// the way out of csvpanel reports the write error.
bool PrintTree(const PluginSession& session, bool json, const std::string& hostName,
               std::string& error) {
  TreePrinter printer(StandardOutput(), json, hostName);
  // The callback's result steers the walk: false from Take, when the output fails, ends it early
  // and makes WalkTree return false just as a reading error does.
  const bool walked = WalkTree(
      session, [&](DirSnapshot& dir, std::string&) { return printer.Take(dir); }, error);
  // Called after a failed walk too, and told about it; its result is what separates a reading
  // error from a failed output.
  const bool printed = printer.Finish(walked);
  // False only when the walk failed while the output was fine, which means that error holds a
  // reading error to report. If the output failed as well, the result is true, so the caller does
  // not complain with a message about reading.
  return walked || !printed;
}

}  // namespace

// Expects the command to be List or Tree: whatever is not Tree is handled as ls.
int RunPrintCommand(const Options& options) {
  OpenedListing listing;
  std::string error;
  if (!listing.Open(options, error)) {
    Complain(error);
    return ExitNotOpened;
  }
  const PluginSession& session = listing.Session();
  // Dealt with before EnterDir because tree takes no DIR and covers the whole listing.
  if (options.command == Command::Tree) {
    if (!PrintTree(session, options.json, listing.HostName(), error)) {
      Complain(error);
      return ExitNotOpened;
    }
    return ExitOk;
  }
  if (!EnterDir(session, options, error)) {
    Complain(error);
    return ExitNotOpened;
  }
  DirSnapshot dir;
  // The directory is read completely before the first line is written, so a reading error leaves
  // no partial output from ls.
  if (!ReadCurrentDir(session, 0, dir, error)) {
    Complain(error);
    return ExitNotOpened;
  }
  if (options.json) {
    WriteDirJson(StandardOutput(), dir.info, dir.items.Items(), listing.HostName());
  } else {
    WriteDirColumns(StandardOutput(), dir.info, dir.items.Items());
  }
  return ExitOk;
}
