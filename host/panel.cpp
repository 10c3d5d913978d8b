/*
 * Shows a listing in the terminal as a one-pane file manager and acts on the keys typed in it.
 * RunPanel opens the listing, checks the terminal and sets ncurses up, then hands over to a loop
 * that reads a key, lets it change the rows, the module's current directory or the search, and
 * draws the screen anew. The rows read arrays kept elsewhere, so they are set again before drawing
 * once such an array has changed. Walks over the tree move the module's current directory and put
 * it back afterwards. Reads end after a short wait, so a signal is noticed between keys.
 */
#include "host/panel.h"

// Has to stand before curses.h is included: the header declares get_wch, mvadd_wch and the WACS_
// line characters used below only when wide characters are switched on.
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <unistd.h>

#include <langinfo.h>
#include <term.h>
// term.h names every capability as a macro; these two are words the panel uses.
#undef columns
#undef lines

#include <algorithm>
#include <chrono>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cwchar>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "host/catalog.h"
#include "host/panelmodel.h"
#include "host/printing.h"
#include "host/stderrcapture.h"
#include "host/text.h"
#include "host/walk.h"

namespace {

constexpr int MinWidth = 20;
constexpr int MinHeight = 8;
constexpr int SizeColumn = 10;      // 4294967295 fits
constexpr int MinDescription = 24;  // narrower than this, the description column goes
constexpr int AltWaitMs = 30;       // a key within this time after Esc makes an Alt key
constexpr int EscDelayMs = 25;
constexpr int WaitMs = 200;  // a wait for a key ends this often, to see a signal that came

// SIGTERM, SIGINT or SIGHUP, once one has come: the panel ends, gives the terminal back and
// exits with 128 + its number.
volatile std::sig_atomic_t endingSignal = 0;

// Runs as a signal handler, so it does no more than store the number; the loops that wait for keys
// test it and leave by the normal path, where the terminal is restored.
void NoteEndingSignal(int number) {
  endingSignal = number;
}

void CatchEndingSignals() {
  struct sigaction action {};
  action.sa_handler = NoteEndingSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a read that waits for a key ends at once
  for (int number : {SIGTERM, SIGINT, SIGHUP}) sigaction(number, &action, nullptr);
}

// Whether the terminal that TERM names can put the cursor anywhere; an unknown terminal
// passes here, for newterm to refuse it.
bool CanMoveTheCursor() {
  int status = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &status) != OK) return true;
  const char* move = tigetstr("cup");
  const bool can = move != nullptr && move != reinterpret_cast<const char*>(-1);
  del_curterm(cur_term);
  return can;
}

constexpr wint_t KeyEsc = 27;
constexpr wint_t KeyCtrlC = 3;
constexpr wint_t KeyCtrlR = 18;
constexpr wint_t KeyCtrlS = 19;
constexpr wint_t KeyCtrlBackslash = 28;
constexpr wint_t KeyCtrlU = 21;
constexpr int KeyAltF7 = KEY_F(55);  // F7 with Alt, as xterm reports it
// While a search or a count runs, the screen is brought up to date and the keys are looked
// at this often.
constexpr std::chrono::milliseconds SearchProgressEvery(50);
constexpr int CtrlPgUpFallback = 0x6000;  // our own code, when terminfo does not know the key

constexpr char32_t Ellipsis = 0x2026;

struct Palette {
  attr_t panel = A_NORMAL;
  attr_t folder = A_BOLD;
  attr_t cursor = A_REVERSE;
  attr_t cursorFolder = A_REVERSE | A_BOLD;
  attr_t heading = A_BOLD;
  attr_t title = A_REVERSE;
  attr_t box = A_NORMAL;
  attr_t boxTitle = A_BOLD;
  attr_t keyName = A_NORMAL;
  attr_t keyLabel = A_REVERSE;
  attr_t search = A_REVERSE;
};

Palette MakePalette() {
  Palette palette;
  const char* noColor = std::getenv("NO_COLOR");
  // NO_COLOR counts when it is set to something; set but empty, it leaves the colours on.
  // start_color comes last in the test and has to succeed before init_pair may be called.
  if (!has_colors() || (noColor != nullptr && *noColor != '\0') || start_color() != OK) {
    return palette;
  }
  enum { Panel = 1, Folder, Cursor, CursorFolder, Heading, Box, KeyName };
  init_pair(Panel, COLOR_CYAN, COLOR_BLUE);
  init_pair(Folder, COLOR_WHITE, COLOR_BLUE);
  init_pair(Cursor, COLOR_BLACK, COLOR_CYAN);
  init_pair(CursorFolder, COLOR_WHITE, COLOR_CYAN);
  init_pair(Heading, COLOR_YELLOW, COLOR_BLUE);
  init_pair(Box, COLOR_WHITE, COLOR_RED);
  init_pair(KeyName, COLOR_WHITE, COLOR_BLACK);
  palette.panel = COLOR_PAIR(Panel);
  palette.folder = COLOR_PAIR(Folder) | A_BOLD;
  palette.cursor = COLOR_PAIR(Cursor);
  palette.cursorFolder = COLOR_PAIR(CursorFolder) | A_BOLD;
  palette.heading = COLOR_PAIR(Heading) | A_BOLD;
  palette.title = COLOR_PAIR(Cursor);
  palette.box = COLOR_PAIR(Box);
  palette.boxTitle = COLOR_PAIR(Box) | A_BOLD;
  palette.keyName = COLOR_PAIR(KeyName);
  palette.keyLabel = COLOR_PAIR(Cursor);
  palette.search = COLOR_PAIR(Cursor);
  return palette;
}

// One character as the terminal can show it: itself when the locale can write it and it
// takes one or two columns, otherwise '?'.
wchar_t Showable(char32_t c, int& width) {
  const wchar_t wide = static_cast<wchar_t>(c);
  std::string bytes;
  const int columns = wcwidth(wide);
  // wcwidth gives -1 for a character that cannot be printed and 0 for one that takes no cell of
  // its own, such as a combining accent; both become '?', so a character here fills at least one
  // column and the sums of widths in the callers hold.
  if (IsControl(c) || columns < 1 || !AppendInLocale(c, bytes)) {
    width = 1;
    return L'?';
  }
  width = columns;
  return wide;
}

wchar_t CutMark() {
  int width;
  const wchar_t mark = Showable(Ellipsis, width);
  // The mark must take exactly one column, because PutText frees just one for it.
  return mark == L'?' || width != 1 ? L'}' : mark;
}

enum class Align { Left, Right, Center };

// Writes text into width columns at (y, x): cut with a mark when it is longer, padded with
// blanks when it is shorter.
void PutText(int y, int x, int width, const std::u32string& text, attr_t attr,
             Align align = Align::Left) {
  if (width <= 0) return;
  std::wstring cells;
  std::vector<int> widths;
  int used = 0;
  bool cut = false;
  for (char32_t c : text) {
    int columns;
    const wchar_t shown = Showable(c, columns);
    if (used + columns > width) {
      cut = true;
      break;
    }
    cells.push_back(shown);
    widths.push_back(columns);
    used += columns;
  }
  // Example for a width of 5: "abcdef" fills 5 cells, f does not fit, e is taken back and the mark
  // goes in its place after "abcd". Taking back a two-column character can free one column more
  // than the mark needs; it becomes a blank through spare.
  if (cut) {
    while (!cells.empty() && used > width - 1) {
      used -= widths.back();
      cells.pop_back();
      widths.pop_back();
    }
    cells.push_back(CutMark());
    ++used;
  }
  const int spare = width - used;
  const int before = align == Align::Right ? spare : align == Align::Center ? spare / 2 : 0;
  attrset(attr);
  mvhline(y, x, ' ', width);
  mvaddnwstr(y, x + before, cells.c_str(), static_cast<int>(cells.size()));
}

int TextWidth(const std::u32string& text) {
  int total = 0;
  for (char32_t c : text) {
    int columns;
    Showable(c, columns);
    total += columns;
  }
  return total;
}

// Bytes in the size column: as they are when they fit, else in K, M, G or T (rounded down).
std::string SizeThatFits(uint64_t bytes) {
  std::string text = std::to_string(bytes);
  // Ten characters, the unit included, are the limit. 10737418240 has 11 digits, so it is divided
  // once and shown as 10485760K; the largest 64-bit number ends as 16777215T.
  for (const char* unit = "KMGT"; text.size() > SizeColumn && *unit != '\0'; ++unit) {
    bytes /= 1024;
    text = std::to_string(bytes) + *unit;
  }
  return text;
}

std::u32string Ascii(const std::string& text) {
  return FromUtf8(text);
}

std::u32string Shown866(std::string_view bytes) {
  return Visible(FromCp866(bytes));
}

struct Layout {
  int width = 0;
  int height = 0;
  bool tooSmall = false;
  int listRows = 0;
  int nameX = 1, nameWidth = 0;
  int sizeX = 0, sizeWidth = SizeColumn;
  int descX = 0, descWidth = 0;
  int separatorRow = 0;  // below the list
};

// At 80 by 24 the list has 17 rows (2 to 18), the separator is row 19, the status lines are rows
// 20 and 21, the bottom frame is row 22 and the key bar row 23. inner is 78, which leaves 66
// columns to share: 29 for the name and 37 for the description, with the size column starting at
// 31 and the description at 42.
Layout MakeLayout(int width, int height) {
  Layout layout;
  layout.width = width;
  layout.height = height;
  layout.tooSmall = width < MinWidth || height < MinHeight;
  // The other fields keep their defaults here, so Draw must stop once it has seen tooSmall.
  if (layout.tooSmall) return layout;
  layout.listRows = height - 7;
  layout.separatorRow = height - 5;
  const int inner = width - 2;
  // True from a width of 38 on (36 inside the frame). Below that descWidth stays 0, which the
  // drawing methods take as no description column.
  if (inner >= SizeColumn + 2 + MinDescription) {
    const int rest = inner - SizeColumn - 2;
    layout.nameWidth = std::max(8, rest * 45 / 100);
    layout.descWidth = rest - layout.nameWidth;
  } else {
    layout.nameWidth = inner - SizeColumn - 1;
  }
  layout.sizeX = layout.nameX + layout.nameWidth + 1;
  layout.descX = layout.sizeX + layout.sizeWidth + 1;
  return layout;
}

struct Key {
  bool function = false;  // code is a KEY_ value
  bool alt = false;       // code is the character typed with Alt
  wint_t code = 0;
};

// True when a key is already waiting: the keys typed ahead (a paste) are then worked
// through before the screen is drawn again.
bool KeyPending() {
  // Looks without waiting, then puts the key back for ReadKey. A function key goes back through
  // ungetch and a character through unget_wch, so it is read again as the kind it was. nodelay
  // ends the timed wait, so timeout sets it up anew.
  nodelay(stdscr, TRUE);
  wint_t c;
  const int got = get_wch(&c);
  timeout(WaitMs);
  if (got == ERR) return false;
  if (got == KEY_CODE_YES) {
    ungetch(static_cast<int>(c));
  } else {
    unget_wch(static_cast<wchar_t>(c));
  }
  return true;
}

// Returns false when no key came within WaitMs, which lets the callers look at endingSignal. After
// an Esc it waits a little longer: a character that follows makes an Alt key, a function key
// stands for itself and the Esc is dropped, and nothing or a second Esc counts as one plain Esc.
bool ReadKey(Key& key) {
  key = Key();
  wint_t c;
  const int got = get_wch(&c);
  if (got == ERR) return false;
  if (got == KEY_CODE_YES) {
    key.function = true;
    key.code = c;
    return true;
  }
  if (c == KeyEsc) {
    timeout(AltWaitMs);
    wint_t next;
    const int more = get_wch(&next);
    timeout(WaitMs);
    if (more == KEY_CODE_YES) {
      key.function = true;
      key.code = next;
      return true;
    }
    if (more == OK && next != KeyEsc) {
      key.alt = true;
      key.code = next;
      return true;
    }
  }
  key.code = c;
  return true;
}

// The code under which ncurses reports a key: the terminal description's, or, when it has
// none, the sequence that xterm-like terminals send, taught to ncurses under fallback.
int KeyCode(const char* capability, const char* sequence, int fallback) {
  char* described = tigetstr(capability);
  if (described != nullptr && described != reinterpret_cast<char*>(-1)) {
    const int code = key_defined(described);
    if (code > 0) return code;
  }
  const int code = key_defined(sequence);
  if (code > 0) return code;
  define_key(sequence, fallback);
  return fallback;
}

// Sequences that xterm-like terminals send, for the keys that a terminal description may
// lack (vt100 knows no F10, Home or End, for one); each is taught to ncurses unless the
// description already gives it a meaning.
void LearnCommonKeys() {
  static const struct {
    const char* sequence;
    int code;
  } keys[] = {
      {"\x1b[A", KEY_UP},       {"\x1bOA", KEY_UP},     {"\x1b[B", KEY_DOWN},
      {"\x1bOB", KEY_DOWN},     {"\x1b[5~", KEY_PPAGE}, {"\x1b[6~", KEY_NPAGE},
      {"\x1b[1~", KEY_HOME},    {"\x1b[H", KEY_HOME},   {"\x1bOH", KEY_HOME},
      {"\x1b[7~", KEY_HOME},    {"\x1b[4~", KEY_END},   {"\x1b[F", KEY_END},
      {"\x1bOF", KEY_END},      {"\x1b[8~", KEY_END},   {"\x1b[21~", KEY_F(10)},
      {"\x1bOR", KEY_F(3)},     {"\x1b[13~", KEY_F(3)}, {"\x1b[18~", KEY_F(7)},
      {"\x1b[18;3~", KeyAltF7},
  };
  for (const auto& key : keys) {
    // 0 means that ncurses has no meaning for the sequence yet; a key the description defines, or
    // a sequence that another one begins with, is left alone.
    if (key_defined(key.sequence) == 0) define_key(key.sequence, key.code);
  }
}

std::string LastComponent(const std::string& curDir) {
  const size_t slash = curDir.rfind('\\');
  return slash == std::string::npos ? curDir : curDir.substr(slash + 1);
}

// Breaks at the last space that fits, else in the middle of a word. For a width of 9, "one two
// three" has reached "one two t" when h no longer fits; the line goes out as "one two" and t
// starts the next one, which becomes "three".
std::vector<std::u32string> WrapLines(const std::u32string& text, int width) {
  std::vector<std::u32string> lines;
  std::u32string line;
  int used = 0;
  auto flush = [&] {
    lines.push_back(line);
    line.clear();
    used = 0;
  };
  for (char32_t c : text) {
    if (c == U'\n') {
      flush();
      continue;
    }
    int columns;
    Showable(c, columns);
    if (used + columns > width) {
      const size_t space = line.rfind(U' ');
      // With space above 0 the break drops at least two columns, a character and the space, so the
      // new character, two columns at most, fits after the rest.
      if (space != std::u32string::npos && space > 0) {
        std::u32string rest = line.substr(space + 1);
        line.resize(space);
        flush();
        line = rest;
        used = TextWidth(line);
      } else {
        flush();
      }
    }
    line.push_back(c);
    used += columns;
  }
  if (!line.empty()) flush();
  return lines;
}

// The message text without its control characters, line ends kept.
std::u32string MessageText(const std::string& utf8) {
  std::u32string text;
  for (char32_t c : FromUtf8(utf8)) {
    if (c == U'\n' || !IsControl(c)) {
      text.push_back(c);
    } else {
      text += Visible(std::u32string(1, c));
    }
  }
  while (!text.empty() && text.back() == U'\n') text.pop_back();
  return text;
}

// Holds the screen, its rows and the meaning of the keys. Two states cross the methods:
// searching_, while typed characters extend the quick search, and inResults_, while model_ shows
// what Find collected instead of the folder. info_, items_ and model_ belong together and are
// replaced by Reload; in the results info_ still names the folder browsed before, which is also
// where the module stands.
class Panel {
 public:
  // Keeps references, so the listing and the capture have to outlive the panel.
  Panel(OpenedListing& listing, StderrCapture& capture)
      : session_(listing.Session()), hostName_(listing.HostName()), capture_(capture) {}

  void Run() {
    // Colours and keys come before Reload, because a folder that cannot be listed opens a Notice,
    // which draws and reads keys.
    palette_ = MakePalette();
    LearnCommonKeys();
    ctrlPgUp_ = KeyCode("kPRV5", "\x1b[5;5~", CtrlPgUpFallback);
    ctrlF3_ = KeyCode("kf27", "\x1b[1;5R", KEY_F(27));
    Reload();
    bool drawn = false;
    while (endingSignal == 0) {
      if (!drawn && !KeyPending()) {
        Draw();
        ShowModuleMessages();
        drawn = true;
      }
      Key key;
      if (!ReadKey(key)) continue;  // no key in time: nothing to draw again
      drawn = false;
      if (!Handle(key)) break;
    }
  }

 private:
  // False when the user quits.
  bool Handle(const Key& key) {
    // In the results list keys go there first; it hands back those that mean the same in both,
    // such as the arrows, F3 and F10.
    if (inResults_ && HandleInResults(key)) return true;
    if (key.function) return HandleFunction(key.code);
    if (key.alt) {
      // A key with Alt starts a new search even while one runs, so Alt-q searches for q where a
      // plain q, with no search on, would quit.
      searching_ = true;
      model_.EndSearch();
      Search(key.code);
      return true;
    }
    switch (key.code) {
      case KeyEsc:
        if (!searching_) return false;
        EndSearch();
        return true;
      case KeyCtrlC:
        return false;
      case L'\r':
      case L'\n':
        EndSearch();
        Activate();
        return true;
      case 8:
      case 127:
        Backspace();
        return true;
      case KeyCtrlBackslash:
        EndSearch();
        GoToRoot();
        return true;
      case KeyCtrlS:
        ToggleOrder();
        return true;
      case KeyCtrlR:
        clearok(stdscr, TRUE);
        return true;
      default:
        break;
    }
    if (key.code < 32) return true;
    if (!searching_ && key.code == L'q') return false;
    if (!searching_) model_.EndSearch();
    searching_ = true;
    Search(key.code);
    return true;
  }

  bool HandleFunction(wint_t code) {
    // listRows is 0 on a screen that is too small, and a page must still move by one row.
    const size_t page = static_cast<size_t>(std::max(1, layout_.listRows));
    if (code == KEY_RESIZE) return true;
    if (code == KEY_F(10)) return false;
    if (code == KEY_BACKSPACE) {
      Backspace();
      return true;
    }
    if (static_cast<int>(code) == ctrlF3_) {
      ToggleOrder();
      return true;
    }
    // The keys above come first on purpose: Backspace shortens the search and sorting keeps it, so
    // neither may end it. The keys below end the search before they act.
    EndSearch();
    if (code == KEY_F(7) || static_cast<int>(code) == KeyAltF7) {
      Find();
      return true;
    }
    if (code == KEY_F(3)) {
      ShowInfo();
      return true;
    }
    if (static_cast<int>(code) == ctrlPgUp_) {
      GoUp();
      return true;
    }
    switch (code) {
      case KEY_UP:
        model_.MoveBy(-1);
        break;
      case KEY_DOWN:
        model_.MoveBy(1);
        break;
      case KEY_PPAGE:
        model_.PageUp(page);
        break;
      case KEY_NPAGE:
        model_.PageDown(page);
        break;
      case KEY_HOME:
      case KEY_A1:
        model_.Home();
        break;
      case KEY_END:
      case KEY_C1:
        model_.End();
        break;
      case KEY_ENTER:
        Activate();
        break;
      default:
        break;
    }
    return true;
  }

  void Backspace() {
    if (!searching_) {
      GoUp();
      return;
    }
    if (model_.SearchText().empty()) {
      EndSearch();
      return;
    }
    // The search text is in code page 866, one byte to a character, so dropping the last byte
    // drops one character.
    std::string shorter = model_.SearchText();
    shorter.pop_back();
    if (!model_.Search(shorter)) model_.EndSearch();
  }

  // Adds a typed character to the quick search when some name begins with the result.
  void Search(wint_t typed) {
    unsigned char byte;
    if (!Cp866Byte(static_cast<char32_t>(typed), byte)) {
      beep();
      return;
    }
    if (!model_.Search(model_.SearchText() + static_cast<char>(byte))) beep();
  }

  void EndSearch() {
    searching_ = false;
    model_.EndSearch();
  }

  void ToggleOrder() {
    model_.SetOrder(model_.Order() == SortOrder::ByName ? SortOrder::AsModule : SortOrder::ByName);
  }

  void Activate() {
    const size_t row = model_.Cursor();
    if (model_.IsUpRow(row)) {
      GoUp();
      return;
    }
    if (!model_.IsItemRow(row)) return;
    const PanelEntry entry = model_.EntryAt(row);
    if (!entry.IsFolder()) return;
    const std::string name(entry.name);
    if (!session_.SetDirectory(FolderRequest(info_.curDir, name), 0)) {
      Notice("Folder", U"The module could not enter the folder " + Shown866(name) + U".");
      return;
    }
    Reload();
  }

  void GoUp() {
    if (info_.curDir.empty()) {
      beep();
      return;
    }
    // Taken before Reload, which overwrites info_. From "A\B" it is "B", and the cursor then goes
    // to that folder among the rows of "A".
    const std::string left = LastComponent(info_.curDir);
    if (!session_.SetDirectory("..", 0)) {
      Notice("Folder", U"The module could not go up.");
      return;
    }
    Reload();
    model_.FocusFolder(left);
  }

  void GoToRoot() {
    if (info_.curDir.empty()) {
      model_.Home();
      return;
    }
    if (session_.SetDirectory("\\", 0)) Reload();
  }

  void Reload() {
    // The last folder's array goes back first, so that two are never held at once.
    model_.SetItems({});
    // The model was emptied before this release because it reads that array; it also has no rows
    // while the Notice below draws.
    items_.Release();
    info_ = session_.Info();
    if (!session_.ReadItems(items_, 0)) {
      ShowModuleMessages();
      Notice("Folder", U"The module could not list this folder.");
    }
    model_.SetItems(items_.Items(), (info_.flags & OPIF_ADDDOTS) != 0);
    EndSearch();
  }

  void ShowModuleMessages() {
    const std::string text = capture_.Take();
    if (!text.empty()) Notice("Message from the module", MessageText(text));
  }

  // A box over the panel until a key is pressed.
  void Notice(const std::string& title, const std::u32string& text) {
    bool drawn = false;
    while (endingSignal == 0) {
      if (!drawn) {
        Draw();
        DrawBox(Ascii(title), text);
        drawn = true;
      }
      Key key;
      if (!ReadKey(key)) continue;
      drawn = false;
      // A resize draws the box again and does not close it; any other key does, and is used up by
      // that. A signal ends the wait too.
      if (key.function && key.code == KEY_RESIZE) continue;
      break;
    }
  }

  // boxWidth adds a frame line and a blank on each side, boxHeight two frame rows, a blank row and
  // the footer. In 80 by 24 the text wraps at 72 columns and has up to 19 rows; lines beyond that
  // are not drawn.
  void DrawBox(const std::u32string& title, const std::u32string& text) {
    const int width = COLS;
    const int height = LINES;
    const int most = std::max(1, std::min(width - 6, 72));
    std::vector<std::u32string> lines = WrapLines(text, most);
    const std::u32string footer = U"[ OK ]";
    int inner = std::max(TextWidth(title) + 2, TextWidth(footer));
    for (const std::u32string& line : lines) inner = std::max(inner, TextWidth(line));
    inner = std::min(inner, std::max(1, width - 4));
    const int rows = std::min(static_cast<int>(lines.size()), std::max(1, height - 5));
    const int boxWidth = inner + 4;
    const int boxHeight = rows + 4;
    const int x = std::max(0, (width - boxWidth) / 2);
    const int y = std::max(0, (height - boxHeight) / 2);
    attrset(palette_.box);
    for (int row = 0; row < boxHeight; ++row) mvhline(y + row, x, ' ', boxWidth);
    mvadd_wch(y, x, WACS_ULCORNER);
    mvhline_set(y, x + 1, WACS_HLINE, boxWidth - 2);
    mvadd_wch(y, x + boxWidth - 1, WACS_URCORNER);
    for (int row = 1; row < boxHeight - 1; ++row) {
      mvadd_wch(y + row, x, WACS_VLINE);
      mvadd_wch(y + row, x + boxWidth - 1, WACS_VLINE);
    }
    mvadd_wch(y + boxHeight - 1, x, WACS_LLCORNER);
    mvhline_set(y + boxHeight - 1, x + 1, WACS_HLINE, boxWidth - 2);
    mvadd_wch(y + boxHeight - 1, x + boxWidth - 1, WACS_LRCORNER);
    const std::u32string caption = U" " + title + U" ";
    const int captionWidth = std::min(TextWidth(caption), boxWidth - 2);
    PutText(y, x + (boxWidth - captionWidth) / 2, captionWidth, caption, palette_.boxTitle);
    for (int row = 0; row < rows; ++row) {
      PutText(y + 1 + row, x + 2, inner, lines[row], palette_.box);
    }
    PutText(y + 2 + rows, x + 2, inner, footer, palette_.boxTitle, Align::Center);
    refresh();
  }

  void Draw() {
    layout_ = MakeLayout(COLS, LINES);
    attrset(palette_.panel);
    // The background is set before erase, which fills the screen with it, so cells that nothing
    // draws later have the panel's colour.
    bkgdset(static_cast<chtype>(' ') | palette_.panel);
    erase();
    if (layout_.tooSmall) {
      PutText(0, 0, COLS, U"Too small", palette_.panel);
      refresh();
      return;
    }
    // Has to come before DrawRow, which counts from model_.Top(); the model learns here how many
    // rows are in view.
    model_.Scroll(static_cast<size_t>(layout_.listRows));
    DrawFrame();
    DrawTitle();
    DrawHeadings();
    for (int i = 0; i < layout_.listRows; ++i) DrawRow(i);
    DrawStatus();
    DrawSearch();
    DrawKeyBar();
    refresh();
  }

  void DrawFrame() {
    const Layout& l = layout_;
    const int right = l.width - 1;
    const int bottom = l.height - 2;
    const bool description = l.descWidth > 0;
    // Straight lines come first and the joints after them, as the joints overwrite cells of the
    // lines. The column rules stop at the separator, since the status lines below use the whole
    // width.
    attrset(palette_.panel);
    mvadd_wch(0, 0, WACS_ULCORNER);
    mvhline_set(0, 1, WACS_HLINE, right - 1);
    mvadd_wch(0, right, WACS_URCORNER);
    for (int y = 1; y < bottom; ++y) {
      mvadd_wch(y, 0, WACS_VLINE);
      mvadd_wch(y, right, WACS_VLINE);
    }
    for (int y = 1; y < l.separatorRow; ++y) {
      mvadd_wch(y, l.sizeX - 1, WACS_VLINE);
      if (description) mvadd_wch(y, l.descX - 1, WACS_VLINE);
    }
    mvadd_wch(0, l.sizeX - 1, WACS_TTEE);
    if (description) mvadd_wch(0, l.descX - 1, WACS_TTEE);
    mvadd_wch(l.separatorRow, 0, WACS_LTEE);
    mvhline_set(l.separatorRow, 1, WACS_HLINE, right - 1);
    mvadd_wch(l.separatorRow, right, WACS_RTEE);
    mvadd_wch(l.separatorRow, l.sizeX - 1, WACS_BTEE);
    if (description) mvadd_wch(l.separatorRow, l.descX - 1, WACS_BTEE);
    mvadd_wch(bottom, 0, WACS_LLCORNER);
    mvhline_set(bottom, 1, WACS_HLINE, right - 1);
    mvadd_wch(bottom, right, WACS_LRCORNER);
  }

  void DrawTitle() {
    std::u32string title =
        inResults_ ? U"Find: " + findPattern_ : TitleText(info_.title, hostName_);
    if (title.empty() || title.front() != U' ') title.insert(title.begin(), U' ');
    title.push_back(U' ');
    const int room = layout_.width - 4;
    const int width = std::min(TextWidth(title), room);
    PutText(0, (layout_.width - width) / 2, width, title, palette_.title);
  }

  void DrawHeadings() {
    const Layout& l = layout_;
    PutText(1, l.nameX, l.nameWidth, U"Name", palette_.heading, Align::Center);
    PutText(1, l.sizeX, l.sizeWidth, U"Size", palette_.heading, Align::Center);
    if (l.descWidth > 0) {
      PutText(1, l.descX, l.descWidth, U"Description", palette_.heading, Align::Center);
    }
  }

  void DrawRow(int index) {
    const Layout& l = layout_;
    const int y = 2 + index;
    const size_t row = model_.Top() + static_cast<size_t>(index);
    const bool up = model_.IsUpRow(row);
    if (!up && !model_.IsItemRow(row)) return;
    // The up row has no item behind it, so EntryAt is not asked for it and entry is null there;
    // the code below tests up before it uses entry.
    const PanelEntry item = up ? PanelEntry() : model_.EntryAt(row);
    const PanelEntry* entry = up ? nullptr : &item;
    const bool folder = up || entry->IsFolder();
    const bool current = row == model_.Cursor();
    const attr_t attr = current ? (folder ? palette_.cursorFolder : palette_.cursor)
                                : (folder ? palette_.folder : palette_.panel);
    const std::u32string name = up ? U".." : Shown866(RowName(row));
    const std::u32string size = up                  ? U"Up"
                                : entry->IsFolder() ? FolderSizeText(row)
                                                    : Ascii(std::to_string(entry->size));
    PutText(y, l.nameX, l.nameWidth, name, attr);
    PutText(y, l.sizeX, l.sizeWidth, size, attr, folder ? Align::Center : Align::Right);
    if (l.descWidth > 0) {
      PutText(y, l.descX, l.descWidth, up ? U"" : Shown866(entry->description), attr);
    }
    // DrawFrame drew the rules in the panel's colour; they are drawn again so that the cursor bar
    // runs on through them.
    if (current) {
      attrset(attr);
      mvadd_wch(y, l.sizeX - 1, WACS_VLINE);
      if (l.descWidth > 0) mvadd_wch(y, l.descX - 1, WACS_VLINE);
    }
  }

  void DrawStatus() {
    const Layout& l = layout_;
    const int inner = l.width - 2;
    const size_t row = model_.Cursor();
    std::u32string line;
    if (model_.IsUpRow(row)) {
      line = U"..  Up";
    } else if (model_.IsItemRow(row)) {
      const PanelEntry entry = model_.EntryAt(row);
      line = Shown866(RowName(row)) + U"  " +
             (entry.IsFolder() ? U"Folder" : Ascii(std::to_string(entry.size)));
      if (!entry.description.empty()) line += U"  " + Shown866(entry.description);
    }
    PutText(l.height - 4, 1, inner, line, palette_.panel);

    const size_t files = model_.FileCount();
    const std::u32string totals =
        Ascii(std::to_string(files) + (files == 1 ? " file, " : " files, ") +
              std::to_string(model_.FileBytes()) + " bytes");
    const std::u32string order =
        model_.Order() == SortOrder::ByName ? U"by name" : U"module's order";
    PutText(l.height - 3, 1, inner, inResults_ ? resultsNote_ : totals, palette_.panel);
    const int orderWidth = TextWidth(order);
    if (TextWidth(totals) + 2 + orderWidth <= inner) {
      PutText(l.height - 3, l.width - 1 - orderWidth, orderWidth, order, palette_.panel);
    }
  }

  void DrawSearch() {
    if (!searching_) return;
    const std::u32string box = U" Search: " + Shown866(model_.SearchText()) + U" ";
    const int width = std::min(TextWidth(box), layout_.width - 4);
    PutText(layout_.height - 2, 2, width, box, palette_.search);
  }

  void DrawKeyBar() {
    static const char* const keys[][2] = {{"Enter", "Open"}, {"Bksp", "Up"},      {"^\\", "Root"},
                                          {"^F3", "Sort"},   {"Alt-A", "Search"}, {"F3", "Info"},
                                          {"F7", "Find"},    {"F10", "Quit"}};
    const int y = layout_.height - 1;
    attrset(palette_.keyName);
    mvhline(y, 0, ' ', layout_.width);
    int x = 0;
    for (const auto& key : keys) {
      const std::u32string name = Ascii(key[0]);
      const std::u32string label = Ascii(key[1]);
      const int nameWidth = TextWidth(name) + 1;
      const int labelWidth = TextWidth(label) + 1;
      if (x + nameWidth + labelWidth > layout_.width) break;
      PutText(y, x, nameWidth, name, palette_.keyName);
      PutText(y, x + nameWidth, labelWidth, label, palette_.keyLabel);
      x += nameWidth + labelWidth + 1;
    }
  }

  // ---- Find (Alt-F7, F7) over the whole tree, and information on an item (F3) ----

  // What the results list does with a key; false for the keys it leaves to the panel.
  bool HandleInResults(const Key& key) {
    if (key.function) {
      if (key.code == KEY_ENTER) {
        GoToFound();
        return true;
      }
      if (key.code == KEY_BACKSPACE || static_cast<int>(key.code) == ctrlPgUp_) {
        LeaveResults();
        return true;
      }
      return false;
    }
    switch (key.code) {
      case KeyEsc:
      case KeyCtrlBackslash:
      case 8:
      case 127:
        LeaveResults();
        return true;
      case L'\r':
      case L'\n':
        GoToFound();
        return true;
      default:
        break;
    }
    // The quick search is not offered in the results, so its keys beep. Ctrl-C, Ctrl-R and Ctrl-S,
    // below 32, go on to the panel.
    if (key.alt || key.code >= 32) {
      beep();
      return true;
    }
    return false;
  }

  void Find() {
    // Edited as a copy: Esc in the box leaves the last pattern as it was.
    std::u32string pattern = findPattern_;
    if (!AskPattern(pattern)) return;
    findPattern_ = pattern;
    const NamePattern matcher(ToUtf8(pattern));
    if (!matcher.Usable()) {
      Notice("Find", U"There is no UTF-8 locale (C.UTF-8) to compare names with.");
      return;
    }
    // F7 also works from the results; model_ then holds those, and saving it would lose the
    // folder's rows that LeaveResults puts back.
    if (!inResults_) browsed_ = model_;
    inResults_ = true;
    // A fresh model lets go of foundItems_ before the vector is cleared. In the module's order the
    // results stand as they were found.
    model_ = PanelModel();
    model_.SetOrder(SortOrder::AsModule);
    foundItems_.clear();
    foundDirs_.clear();
    foundDirOf_.clear();
    model_.SetItems(foundItems_, false);
    Search(matcher);
  }

  // The pattern as typed; the one shown first goes as soon as something else is typed.
  bool AskPattern(std::u32string& pattern) {
    bool offered = true;
    bool drawn = false;
    while (endingSignal == 0) {
      if (!drawn) {
        Draw();
        DrawBox(U"Find",
                U"Names like (* ? [...], any letter case), Enter to search:\n" + pattern + U"_");
        drawn = true;
      }
      Key key;
      if (!ReadKey(key)) continue;
      drawn = false;
      if (key.alt) continue;
      const bool erase =
          key.function ? key.code == KEY_BACKSPACE : key.code == 8 || key.code == 127;
      if (erase) {
        // The offered pattern is replaced as a whole: with "*" shown, typing a gives "a" and
        // Backspace gives an empty line.
        if (offered) pattern.clear();
        if (!pattern.empty()) pattern.pop_back();
      } else if (key.function ? key.code == KEY_ENTER : key.code == L'\r' || key.code == L'\n') {
        if (!pattern.empty()) return true;
      } else if (key.function) {
        continue;
      } else if (key.code == KeyEsc || key.code == KeyCtrlC) {
        return false;
      } else if (key.code == KeyCtrlU) {
        pattern.clear();
      } else if (key.code >= 32) {
        if (offered) pattern.clear();
        pattern.push_back(static_cast<char32_t>(key.code));
      } else {
        continue;
      }
      offered = false;
    }
    return false;
  }

  // Walks the whole tree from the root; what matches appears as it is found. The module is
  // left in the folder the panel shows.
  void Search(const NamePattern& matcher) {
    size_t folders = 0;
    bool stopped = false;
    // Set back by one interval so that the first folder visited is already drawn.
    auto shown = std::chrono::steady_clock::now() - SearchProgressEvery;
    const DirVisitor visitor = [&](DirSnapshot& dir, std::string&) {
      ++folders;
      bool held = false;
      for (const PluginPanelItem& item : dir.items.Items()) {
        if (!matcher.Matches(EntryOf(item).name)) continue;
        // A folder's path is stored once, at its first match, and later matches point to the same
        // place. With two results in "A" and one in "B", foundDirs_ is {"A", "B"} and foundDirOf_
        // is {0, 0, 1}.
        if (!held) {
          foundDirs_.push_back(dir.info.curDir);
          held = true;
        }
        foundItems_.push_back(item);
        foundDirOf_.push_back(static_cast<uint32_t>(foundDirs_.size() - 1));
      }
      const auto now = std::chrono::steady_clock::now();
      if (now - shown < SearchProgressEvery) return true;
      shown = now;
      model_.SetItems(foundItems_, false);  // the results may have moved as they grew
      resultsNote_ =
          U"Searching " + Shown866("\\" + dir.info.curDir) + U": " + FoundText() + U"; Esc stops";
      Draw();
      stopped = StopAsked() || endingSignal != 0;
      return !stopped;
    };
    std::string error;
    const bool walked = session_.SetDirectory("\\", 0) && WalkTree(session_, visitor, error);
    // Done whether the walk ended well or not: it may leave the module in some other folder, while
    // info_ and items_ describe this one.
    session_.SetDirectory(DirRequest(info_.curDir), 0);
    model_.SetItems(foundItems_, false);
    resultsNote_ = (stopped ? U"Stopped: " : U"") + FoundText() + U" in " +
                   Ascii(std::to_string(folders)) + (folders == 1 ? U" folder" : U" folders");
    // Only a failure is reported; a walk the user stopped already says so in resultsNote_. The
    // results found until then stay.
    if (!walked && !stopped) {
      ShowModuleMessages();
      Notice("Find", U"The search stopped: " + FromUtf8(error.empty() ? "no root" : error) + U".");
    }
  }

  std::u32string FoundText() const { return Ascii(std::to_string(foundItems_.size())) + U" found"; }

  // Esc (or Ctrl-C, F10) typed while a search or a count runs; other keys are dropped.
  bool StopAsked() {
    nodelay(stdscr, TRUE);
    bool stop = false;
    wint_t c;
    int got;
    // Reads until nothing waits, so keys typed during the walk do not act on the panel afterwards.
    // An Esc that begins an Alt key counts as Esc here, as ReadKey's pairing is not used.
    while ((got = get_wch(&c)) != ERR) {
      if (got == OK && (c == KeyEsc || c == KeyCtrlC)) stop = true;
      if (got == KEY_CODE_YES && c == KEY_F(10)) stop = true;
    }
    timeout(WaitMs);
    return stop;
  }

  void LeaveResults() {
    // The folder's rows come back without asking the module: items_ was not released meanwhile,
    // and Search put the module back into this folder.
    model_ = browsed_;
    inResults_ = false;
  }

  // The folder that holds the item of a row, and its name there.
  std::string RowDir(size_t row) const {
    return inResults_ ? foundDirs_[foundDirOf_[model_.ItemIndex(row)]] : info_.curDir;
  }

  // What the Name column shows: the name, or in the results the full path.
  std::string RowName(size_t row) const {
    const PanelEntry entry = model_.EntryAt(row);
    return inResults_ ? ItemPath(RowDir(row), entry.name) : std::string(entry.name);
  }

  // Enters the folder of the result under the cursor, with the cursor on it.
  void GoToFound() {
    const size_t row = model_.Cursor();
    if (!model_.IsItemRow(row)) return;
    // Asked before inResults_ is cleared; after that RowDir would name the folder browsed before
    // the search.
    const std::string curDir = RowDir(row);
    const PanelEntry entry = model_.EntryAt(row);
    const std::string name(entry.name);
    const bool folder = entry.IsFolder();
    if (!session_.SetDirectory(DirRequest(curDir), 0)) {
      Notice("Find", U"The module could not enter the folder \\" + Shown866(curDir) + U".");
      return;
    }
    inResults_ = false;
    Reload();
    // Reload makes new rows, so the cursor is placed by name; folder is passed along to tell a
    // folder from a file of the same name.
    model_.FocusItem(name, folder);
  }

  void ShowInfo() {
    const size_t row = model_.Cursor();
    if (!model_.IsItemRow(row)) return;
    const PanelEntry entry = model_.EntryAt(row);
    const std::string curDir = RowDir(row);
    const std::string name(entry.name);
    const std::u32string path = Shown866(ItemPath(curDir, name));
    if (!entry.IsFolder()) {
      const std::string checksum = ItemChecksum(entry);
      Notice("File", path + U"\nSize: " + Ascii(std::to_string(entry.size)) + U" bytes" +
                         U"\nChecksum: " + Ascii(checksum.empty() ? "none" : checksum) +
                         U"\nDescription: " + Shown866(entry.description));
      return;
    }
    const SubtreeTotals* totals = FolderTotalsOf(curDir, name);
    if (totals == nullptr) return;
    Notice("Folder", path + U"\n" + Ascii(std::to_string(totals->files)) +
                         (totals->files == 1 ? U" file, " : U" files, ") +
                         Ascii(std::to_string(totals->bytes)) + U" bytes in all; " +
                         Ascii(std::to_string(totals->folders)) +
                         (totals->folders == 1 ? U" folder below" : U" folders below"));
  }

  // A folder's subtree, counted the first time it is asked for and then kept. A long count
  // shows its progress; Esc stops it.
  const SubtreeTotals* FolderTotalsOf(const std::string& curDir, const std::string& name) {
    const std::string path = ItemPath(curDir, name);
    const auto kept = folderTotals_.find(path);
    // The pointer stays good: map entries do not move when others are added, and nothing removes
    // them.
    if (kept != folderTotals_.end()) return &kept->second;
    SubtreeTally tally(0);
    uint64_t files = 0;
    bool stopped = false;
    auto shown = std::chrono::steady_clock::now() - SearchProgressEvery;
    const DirVisitor visitor = [&](DirSnapshot& dir, std::string&) {
      tally.Visit(dir);
      for (const PluginPanelItem& item : dir.items.Items()) {
        if ((item.FindData.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) ++files;
      }
      const auto now = std::chrono::steady_clock::now();
      if (now - shown < SearchProgressEvery) return true;
      shown = now;
      Draw();
      DrawBox(U"Folder", U"Counting " + Shown866(path) + U": " + Ascii(std::to_string(files)) +
                             U" files so far; Esc stops");
      stopped = StopAsked() || endingSignal != 0;
      return !stopped;
    };
    std::string error;
    const bool entered = session_.SetDirectory(FolderRequest(curDir, name), 0);
    const bool counted = entered && WalkTree(session_, visitor, error);
    session_.SetDirectory(DirRequest(info_.curDir), 0);
    // A stopped count is not kept, so F3 starts it afresh next time.
    if (stopped) return nullptr;
    if (!counted) {
      ShowModuleMessages();
      Notice("Folder", entered ? FromUtf8(error) : U"The module could not enter " + Shown866(path));
      return nullptr;
    }
    tally.Finish();
    return &folderTotals_.emplace(path, tally.Kept().front().totals).first->second;
  }

  // "Folder", or the size of its subtree once F3 has counted it.
  std::u32string FolderSizeText(size_t row) const {
    // The key must be built as in FolderTotalsOf, from ItemPath, or a counted folder would not be
    // found.
    const auto kept = folderTotals_.find(ItemPath(RowDir(row), model_.EntryAt(row).name));
    return kept == folderTotals_.end() ? U"Folder" : Ascii(SizeThatFits(kept->second.bytes));
  }

  PluginSession& session_;
  const std::string& hostName_;
  StderrCapture& capture_;
  Palette palette_;
  Layout layout_;
  FoundItems items_;  // the module's array of the folder shown; model_ reads it
  PanelModel model_;
  PanelInfo info_;
  bool searching_ = false;
  int ctrlPgUp_ = -1;
  int ctrlF3_ = -1;
  bool inResults_ = false;  // the list shows the results of a search
  PanelModel browsed_;      // the folder's rows meanwhile
  // The results: copies of the module's items (their descriptions stay the module's until
  // the listing closes) and where each was found.
  std::vector<PluginPanelItem> foundItems_;
  std::vector<std::string> foundDirs_;  // the current directories that hold results
  std::vector<uint32_t> foundDirOf_;    // for each result, its place in foundDirs_
  std::u32string findPattern_ = U"*";
  std::u32string resultsNote_;
  std::map<std::string, SubtreeTotals> folderTotals_;  // by the folder's full path
};

}  // namespace

// Errors are printed while the terminal is still in its normal state: opening, the terminal test
// and newterm come before the screen is taken. After that the way out has to pass endwin, or the
// shell is left without echo and line editing.
int RunPanel(const Options& options) {
  OpenedListing listing;
  std::string error;
  if (!listing.Open(options, error)) {
    Complain(error);
    return ExitNotOpened;
  }
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    Complain("the panel needs a terminal; ls and tree print without one");
    return ExitUsage;
  }
  // wcwidth and ncurses both go by the locale, so it is set before the screen is opened.
  std::setlocale(LC_ALL, "");
  const char* term = std::getenv("TERM");
  const std::string termName = ShowUtf8(term != nullptr ? term : "(TERM not set)");
  if (!CanMoveTheCursor()) {
    Complain("the terminal " + termName +
             " cannot move the cursor, which the panel needs; ls and tree print without it");
    return ExitNotOpened;
  }
  SCREEN* screen = newterm(nullptr, stdout, stdin);
  if (screen == nullptr) {
    Complain("cannot drive the terminal " + termName);
    return ExitNotOpened;
  }
  // How long ncurses waits for the rest of a sequence that begins with Esc. ReadKey then waits
  // AltWaitMs more, so a lone Esc is acted on after some 55 ms.
  set_escdelay(EscDelayMs);
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  curs_set(0);
  // Makes get_wch return ERR after 200 ms without a key; the loops on endingSignal depend on it.
  timeout(WaitMs);
  // Comes after newterm, which installs handlers of its own for SIGINT and SIGTERM, so that these
  // are the ones in force.
  CatchEndingSignals();
  StderrCapture capture;
  capture.Begin();
  try {
    // The panel is a temporary: it is gone, with the module's array in items_, before the listing
    // is closed below.
    Panel(listing, capture).Run();
  } catch (const std::bad_alloc&) {
    // The terminal is given back before the message; the listing is closed on the way out.
    endwin();
    capture.End();
    delscreen(screen);
    throw;
  }
  endwin();
  // Closed after endwin but before End, so that what the module writes to standard error while
  // closing is still captured.
  listing.Session().Close();
  capture.End();
  delscreen(screen);
  return endingSignal != 0 ? 128 + endingSignal : ExitOk;
}
