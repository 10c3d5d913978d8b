#include "host/printing.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>

#include "host/hostname.h"
#include "host/text.h"

using namespace std::literals;

namespace {

constexpr char FolderMark[] = "<DIR>";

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

}  // namespace

// Each item is formed in a scratch buffer with room for the longest it can be (left
// uninitialised, unlike the string's own room, which resize would zero-fill), then appended
// in one copy of what it came to, since a tree prints millions of them.
void AppendItemJson(std::string& json, const PanelEntry& item) {
  constexpr size_t Fixed = 128;  // the field names, two numbers and "null"
  thread_local std::unique_ptr<char[]> scratch;
  thread_local size_t scratchSize = 0;
  const size_t room = Fixed + JsonRoom(item.name.size()) + JsonRoom(item.shortName.size()) +
                      JsonRoom(item.description.size());
  if (room > scratchSize) {
    scratchSize = std::max(room, 2 * scratchSize);
    scratch.reset(new char[scratchSize]);
  }
  char* at = scratch.get();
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
  at = Put(at, " }"sv);
  json.append(scratch.get(), static_cast<size_t>(at - scratch.get()));
}

namespace {

// Items are printed on another thread than the one the module filled them on, and their
// descriptions lie in the module's records: both are fetched a few items ahead of the one
// being written, so that reading them waits less on memory.
constexpr size_t ItemsFetchedAhead = 4;
constexpr size_t DescriptionsFetchedAhead = 2;

void FetchAhead(std::span<const PluginPanelItem> items, size_t at) {
  if (at + ItemsFetchedAhead < items.size()) {
    const PluginPanelItem& item = items[at + ItemsFetchedAhead];
    __builtin_prefetch(&item.FindData);
    __builtin_prefetch(item.FindData.cAlternateFileName);
    __builtin_prefetch(&item.Description);
  }
  if (at + DescriptionsFetchedAhead < items.size()) {
    const char* description = items[at + DescriptionsFetchedAhead].Description;
    if (description != nullptr) __builtin_prefetch(description);
  }
}

// The directory object at the indent level, written an item at a time straight into the
// output's buffer.
void WriteDirJsonAt(Output& out, const PanelInfo& info, std::span<const PluginPanelItem> items,
                    const std::string& hostName, int level) {
  std::string& json = out.Room();
  json += "{\n"sv;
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
  for (size_t i = 0; i < items.size(); ++i) {
    json += i == 0 ? "\n"sv : ",\n"sv;
    Indent(json, level + 2);
    FetchAhead(items, i);
    AppendItemJson(json, EntryOf(items[i]));
    out.Filled();
  }
  if (items.empty()) {
    json += "]\n"sv;
  } else {
    json += "\n"sv;
    Indent(json, level + 1);
    json += "]\n"sv;
  }
  Indent(json, level);
  json += "}"sv;
  out.Filled();
}

void AppendSize(std::string& out, const PanelEntry& item, size_t width) {
  char digits[16];
  std::string_view size = FolderMark;
  if (!item.IsFolder()) {
    size = std::string_view(digits, std::to_chars(digits, digits + sizeof digits, item.size).ptr);
  }
  if (width > size.size()) out.append(width - size.size(), ' ');
  out.append(size);
}

size_t SizeWidth(const PanelEntry& item) {
  if (item.IsFolder()) return sizeof FolderMark - 1;
  char digits[16];
  return static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, item.size).ptr - digits);
}

}  // namespace

std::u32string TitleText(const std::string& title, const std::string& hostName) {
  const std::string fileName = HostNameFilePart(hostName);
  const size_t at = fileName.empty() ? std::string::npos : title.find(fileName);
  if (at == std::string::npos) return FromCp866(title);
  return FromCp866(title.substr(0, at)) + FromUtf8(fileName) +
         FromCp866(title.substr(at + fileName.size()));
}

void WriteDirJson(Output& out, const PanelInfo& info, std::span<const PluginPanelItem> items,
                  const std::string& hostName) {
  WriteDirJsonAt(out, info, items, hostName, 0);
  out.Raw("\n");
}

void TreeJsonWriter::Head(const PanelInfo& root) {
  std::string json = "{\n";
  json += "  \"hostFile\": " + JsonString(FromUtf8(root.hostFile)) + ",\n";
  json += "  \"format\": ";
  AppendJsonCp866(json, root.format);
  json += ",\n  \"flags\": ";
  AppendNumber(json, root.flags);
  json += ",\n  \"dirs\": [";
  out_.Raw(json);
  started_ = true;
}

void TreeJsonWriter::Dir(const PanelInfo& info, std::span<const PluginPanelItem> items) {
  const bool first = !started_;
  if (first) Head(info);
  out_.Raw(first ? "\n    " : ",\n    ");
  WriteDirJsonAt(out_, info, items, hostName_, 2);
}

void TreeJsonWriter::End() {
  if (!started_) {
    Head(PanelInfo());
    out_.Raw("]\n}\n");
    return;
  }
  out_.Raw("\n  ]\n}\n");
}

// Every character of a code page 866 text takes one column once it is shown.
void WriteDirColumns(Output& out, const PanelInfo& info, std::span<const PluginPanelItem> items) {
  size_t nameWidth = 0;
  size_t sizeWidth = sizeof FolderMark - 1;
  for (const PluginPanelItem& raw : items) {
    const PanelEntry item = EntryOf(raw);
    nameWidth = std::max(nameWidth, item.name.size());
    sizeWidth = std::max(sizeWidth, SizeWidth(item));
  }
  std::string text = "\\";
  AppendShownCp866(text, info.curDir);
  text += "\n";
  out.Text(text);
  std::string name;
  for (const PluginPanelItem& raw : items) {
    const PanelEntry item = EntryOf(raw);
    text.assign("  ");
    name.clear();
    AppendShownCp866(name, item.name);
    // Padded by characters, not bytes: one character of the name is one column.
    text += name;
    if (nameWidth > item.name.size()) text.append(nameWidth - item.name.size(), ' ');
    text += "  ";
    AppendSize(text, item, sizeWidth);
    if (!item.description.empty()) {
      text += "  ";
      AppendShownCp866(text, item.description);
    }
    text += '\n';
    out.Text(text);
  }
}
