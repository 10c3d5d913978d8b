#include "host/printing.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "host/hostname.h"
#include "host/text.h"

using namespace std::literals;

void TextBuffer::Grow(size_t bytes) {
  const size_t capacity = std::max({2 * capacity_, size_ + bytes, size_t{4096}});
  std::unique_ptr<char[]> data(new char[capacity]);
  if (size_ > 0) std::memcpy(data.get(), data_.get(), size_);
  data_ = std::move(data);
  capacity_ = capacity;
}

void TextBuffer::Append(std::string_view bytes) {
  char* at = Room(bytes.size());
  if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
  Grown(at + bytes.size());
}

namespace {

constexpr char FolderMark[] = "<DIR>";

// A directory's items are printed in runs of this many, each run formed in a buffer and
// written in one piece.
constexpr size_t ItemsInRun = 1024;
// The text formed for a directory of ls is written out once it holds this much.
constexpr size_t WrittenOnceFormed = 64 * 1024;

void Indent(std::string& out, int level) {
  out.append(static_cast<size_t>(level) * 2, ' ');
}

void AppendNumber(std::string& out, uint32_t value) {
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

char* Put(char* at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

char* PutNumber(char* at, uint32_t value) {
  return std::to_chars(at, at + 10, value).ptr;
}

char* PutSpaces(char* at, size_t count) {
  std::memset(at, ' ', count);
  return at + count;
}

// The field names, two numbers and "null" of an item's JSON.
constexpr size_t ItemJsonFixed = 128;

size_t ItemJsonRoom(const PanelEntry& item) {
  return ItemJsonFixed + JsonRoom(item.name.size()) + JsonRoom(item.shortName.size()) +
         JsonRoom(item.description.size());
}

char* PutItemJson(char* at, const PanelEntry& item) {
  at = Put(at, "{ \"name\": "sv);
  at = PutJsonCp866(at, item.name);
  at = Put(at, ", \"attributes\": "sv);
  at = PutNumber(at, item.attributes);
  at = Put(at, ", \"size\": "sv);
  at = PutNumber(at, item.size);
  at = Put(at, ", \"shortName\": "sv);
  at = PutJsonCp866(at, item.shortName);
  at = Put(at, ", \"description\": "sv);
  at = item.hasDescription ? PutJsonCp866(at, item.description) : Put(at, "null"sv);
  return Put(at, " }"sv);
}

// The items given straight by the module, read where they lie, or copies of their fields.
const PanelEntry& AsEntry(const PanelEntry& item) {
  return item;
}

PanelEntry AsEntry(const PluginPanelItem& item) {
  return EntryOf(item);
}

// Items that the module filled on another thread, whose descriptions lie in the module's
// records, are fetched a few items ahead of the one being formed, so that reading them waits
// less on memory.
constexpr size_t ItemsFetchedAhead = 4;
constexpr size_t DescriptionsFetchedAhead = 8;
constexpr uintptr_t CacheLineBytes = 64;

// Inlined by force: on its own, a function that only fetches is taken for one without
// effects, and GCC drops the calls to it.
[[gnu::always_inline]] inline void FetchAhead(std::span<const PluginPanelItem> items, size_t at) {
  if (at + ItemsFetchedAhead < items.size()) {
    const PluginPanelItem& item = items[at + ItemsFetchedAhead];
    __builtin_prefetch(&item.FindData);
    __builtin_prefetch(item.FindData.cAlternateFileName);
    __builtin_prefetch(&item.Description);
  }
  if (at + DescriptionsFetchedAhead < items.size()) {
    const char* description = items[at + DescriptionsFetchedAhead].Description;
    if (description != nullptr) {
      // A description mostly runs on into the next line of the cache: that is fetched too
      // (an address only told to the processor, never read through).
      __builtin_prefetch(description);
      __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(description) +
                                                       CacheLineBytes - 1));
    }
  }
}

// Copies lie one after another: the hardware fetches them ahead by itself.
void FetchAhead(std::span<const PanelEntry>, size_t) {}

// Items of a directory object at the indent level, the first of them at index in the
// directory: each on a line of its own after the one before.
template <typename Item>
void AppendItemsJsonAt(TextBuffer& json, std::span<const Item> items, size_t index, int level) {
  const size_t indent = static_cast<size_t>(level) * 2;
  constexpr size_t Separator = 2;  // ",\n"
  for (size_t i = 0; i < items.size(); ++i) {
    FetchAhead(items, i);
    const PanelEntry& item = AsEntry(items[i]);
    char* at = json.Room(Separator + indent + ItemJsonRoom(item));
    at = Put(at, index + i == 0 ? "\n"sv : ",\n"sv);
    at = PutSpaces(at, indent);
    json.Grown(PutItemJson(at, item));
  }
}

// { "curDir", "title", "items": [ of a directory object at the indent level.
void OpenDirJsonAt(TextBuffer& out, const PanelInfo& info, const std::string& hostName, int level) {
  std::string json = "{\n";
  Indent(json, level + 1);
  json += "\"curDir\": "sv;
  AppendJsonCp866(json, info.curDir);
  json += ",\n"sv;
  Indent(json, level + 1);
  json += "\"title\": "sv;
  json += JsonString(TitleText(info.title, hostName));
  json += ",\n"sv;
  Indent(json, level + 1);
  json += "\"items\": ["sv;
  out.Append(json);
}

void CloseDirJsonAt(TextBuffer& out, bool empty, int level) {
  std::string json;
  if (empty) {
    json += "]\n"sv;
  } else {
    json += "\n"sv;
    Indent(json, level + 1);
    json += "]\n"sv;
  }
  Indent(json, level);
  json += "}"sv;
  out.Append(json);
}

// The head of a tree's document, up to the opening of its "dirs".
void AppendTreeHead(TextBuffer& out, const PanelInfo& root) {
  std::string json = "{\n";
  json += "  \"hostFile\": " + JsonString(FromUtf8(root.hostFile)) + ",\n";
  json += "  \"format\": ";
  AppendJsonCp866(json, root.format);
  json += ",\n  \"flags\": ";
  AppendNumber(json, root.flags);
  json += ",\n  \"dirs\": [";
  out.Append(json);
}

// A tree's directories are objects at this level of its document.
constexpr int TreeDirLevel = 2;

template <typename Item>
void AppendItemColumnsOf(TextBuffer& text, std::span<const Item> items,
                         const ColumnWidths& widths) {
  constexpr size_t Fixed = 2 + 2 + 2 + 1 + 16;  // the gaps, the line's end, a size or <DIR>
  for (size_t i = 0; i < items.size(); ++i) {
    FetchAhead(items, i);
    const PanelEntry& item = AsEntry(items[i]);
    char* at = text.Room(Fixed + widths.name + widths.size + ShownRoom(item.name.size()) +
                         ShownRoom(item.description.size()));
    at = Put(at, "  "sv);
    at = PutShownCp866(at, item.name);
    // Padded by characters, not bytes: one character of the name is one column.
    if (widths.name > item.name.size()) at = PutSpaces(at, widths.name - item.name.size());
    at = Put(at, "  "sv);
    char digits[16];
    std::string_view size = FolderMark;
    if (!item.IsFolder()) {
      size = std::string_view(digits, std::to_chars(digits, digits + sizeof digits, item.size).ptr);
    }
    if (widths.size > size.size()) at = PutSpaces(at, widths.size - size.size());
    at = Put(at, size);
    if (!item.description.empty()) {
      at = Put(at, "  "sv);
      at = PutShownCp866(at, item.description);
    }
    *at++ = '\n';
    text.Grown(at);
  }
}

void AppendDirColumnsHead(TextBuffer& text, const PanelInfo& info) {
  std::string head = "\\";
  AppendShownCp866(head, info.curDir);
  head += "\n";
  text.Append(head);
}

}  // namespace

void AppendItemJson(std::string& json, const PanelEntry& item) {
  // Formed in a scratch buffer with room for the longest it can be, then appended in one copy
  // of what it came to.
  thread_local TextBuffer scratch;
  scratch.Clear();
  char* at = scratch.Room(ItemJsonRoom(item));
  scratch.Grown(PutItemJson(at, item));
  json.append(scratch.View());
}

std::u32string TitleText(const std::string& title, const std::string& hostName) {
  const std::string fileName = HostNameFilePart(hostName);
  const size_t at = fileName.empty() ? std::string::npos : title.find(fileName);
  if (at == std::string::npos) return FromCp866(title);
  return FromCp866(title.substr(0, at)) + FromUtf8(fileName) +
         FromCp866(title.substr(at + fileName.size()));
}

void WriteDirJson(Output& out, const PanelInfo& info, std::span<const PluginPanelItem> items,
                  const std::string& hostName) {
  TextBuffer json;
  OpenDirJsonAt(json, info, hostName, 0);
  for (size_t at = 0; at < items.size(); at += ItemsInRun) {
    AppendItemsJsonAt(json, items.subspan(at, std::min(ItemsInRun, items.size() - at)), at, 2);
    if (json.View().size() < WrittenOnceFormed) continue;
    out.Raw(json.View());
    json.Clear();
  }
  CloseDirJsonAt(json, items.empty(), 0);
  json.Append("\n");
  out.Raw(json.View());
}

void OpenTreeDirJson(TextBuffer& json, const PanelInfo& info, const std::string& hostName,
                     bool first) {
  if (first) AppendTreeHead(json, info);
  json.Append(first ? "\n    "sv : ",\n    "sv);
  OpenDirJsonAt(json, info, hostName, TreeDirLevel);
}

void AppendTreeItemsJson(TextBuffer& json, std::span<const PanelEntry> items, size_t index) {
  AppendItemsJsonAt(json, items, index, TreeDirLevel + 2);
}

void CloseTreeDirJson(TextBuffer& json, bool empty) {
  CloseDirJsonAt(json, empty, TreeDirLevel);
}

void EndTreeJson(TextBuffer& json, bool empty) {
  if (empty) {
    AppendTreeHead(json, PanelInfo());
    json.Append("]\n}\n"sv);
    return;
  }
  json.Append("\n  ]\n}\n"sv);
}

void ColumnWidths::Add(const PanelEntry& item) {
  Add(item.name.size(), item.IsFolder(), item.size);
}

void ColumnWidths::Add(const PluginPanelItem& item) {
  const FindDataA& data = item.FindData;
  Add(strnlen(data.cFileName, sizeof data.cFileName),
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0, data.nFileSizeLow);
}

void ColumnWidths::Add(size_t nameLength, bool isFolder, uint32_t itemSize) {
  name = std::max(name, nameLength);
  char digits[16];
  const size_t sizeWidth =
      isFolder ? sizeof FolderMark - 1
               : static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, itemSize).ptr -
                                     digits);
  size = std::max(size, sizeWidth);
}

// Every character of a code page 866 text takes one column once it is shown.
void WriteDirColumns(Output& out, const PanelInfo& info, std::span<const PluginPanelItem> items) {
  ColumnWidths widths;
  for (const PluginPanelItem& item : items) widths.Add(item);
  TextBuffer text;
  AppendDirColumnsHead(text, info);
  for (size_t at = 0; at < items.size(); at += ItemsInRun) {
    AppendItemColumnsOf(text, items.subspan(at, std::min(ItemsInRun, items.size() - at)), widths);
    if (text.View().size() < WrittenOnceFormed) continue;
    out.Text(text.View());
    text.Clear();
  }
  out.Text(text.View());
}

void OpenTreeDirColumns(TextBuffer& text, const PanelInfo& info, bool first) {
  if (!first) text.Append("\n"sv);
  AppendDirColumnsHead(text, info);
}

void AppendTreeItemColumns(TextBuffer& text, std::span<const PanelEntry> items,
                           const ColumnWidths& widths) {
  AppendItemColumnsOf(text, items, widths);
}
