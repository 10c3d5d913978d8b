#include "host/printing.h"

#include <algorithm>

#include "host/hostname.h"
#include "host/text.h"

namespace {

constexpr char FolderMark[] = "<DIR>";

std::string Indent(int level) {
  return std::string(level * 2, ' ');
}

}  // namespace

std::string ItemJson(const PanelEntry& item) {
  std::string json = "{ \"name\": " + JsonString(FromCp866(item.name));
  json += ", \"attributes\": " + std::to_string(item.attributes);
  json += ", \"size\": " + std::to_string(item.size);
  json += ", \"shortName\": " + JsonString(FromCp866(item.shortName));
  json += ", \"description\": ";
  json += item.hasDescription ? JsonString(FromCp866(item.description)) : "null";
  return json + " }";
}

namespace {

std::string DirJsonAt(const DirSnapshot& dir, const std::string& hostName, int level) {
  const std::string in = Indent(level + 1);
  std::string json = "{\n";
  json += in + "\"curDir\": " + JsonString(FromCp866(dir.info.curDir)) + ",\n";
  json += in + "\"title\": " + JsonString(TitleText(dir.info.title, hostName)) + ",\n";
  json += in + "\"items\": [";
  for (size_t i = 0; i < dir.items.size(); ++i) {
    json += i == 0 ? "\n" : ",\n";
    json += Indent(level + 2) + ItemJson(dir.items[i]);
  }
  json += dir.items.empty() ? "]\n" : "\n" + in + "]\n";
  return json + Indent(level) + "}";
}

std::string DirPath(const DirSnapshot& dir) {
  return "\\" + ShowCp866(dir.info.curDir);
}

// Every character of a code page 866 text takes one column once it is shown.
size_t Columns(const std::string& bytes) {
  return bytes.size();
}

std::string PadRight(const std::string& shown, size_t columns, size_t width) {
  return shown + std::string(width > columns ? width - columns : 0, ' ');
}

std::string SizeText(const PanelEntry& item) {
  return item.IsFolder() ? FolderMark : std::to_string(item.size);
}

}  // namespace

std::u32string TitleText(const std::string& title, const std::string& hostName) {
  const std::string fileName = HostNameFilePart(hostName);
  const size_t at = fileName.empty() ? std::string::npos : title.find(fileName);
  if (at == std::string::npos) return FromCp866(title);
  return FromCp866(title.substr(0, at)) + FromUtf8(fileName) +
         FromCp866(title.substr(at + fileName.size()));
}

std::string DirJson(const DirSnapshot& dir, const std::string& hostName) {
  return DirJsonAt(dir, hostName, 0) + "\n";
}

std::string TreeJson(const std::vector<DirSnapshot>& dirs, const std::string& hostName) {
  const PanelInfo root = dirs.empty() ? PanelInfo() : dirs.front().info;
  std::string json = "{\n";
  json += "  \"hostFile\": " + JsonString(FromUtf8(root.hostFile)) + ",\n";
  json += "  \"format\": " + JsonString(FromCp866(root.format)) + ",\n";
  json += "  \"flags\": " + std::to_string(root.flags) + ",\n";
  json += "  \"dirs\": [";
  for (size_t i = 0; i < dirs.size(); ++i) {
    json += i == 0 ? "\n    " : ",\n    ";
    json += DirJsonAt(dirs[i], hostName, 2);
  }
  json += dirs.empty() ? "]\n" : "\n  ]\n";
  return json + "}\n";
}

std::string DirColumns(const DirSnapshot& dir) {
  size_t nameWidth = 0;
  size_t sizeWidth = sizeof FolderMark - 1;
  for (const PanelEntry& item : dir.items) {
    nameWidth = std::max(nameWidth, Columns(item.name));
    sizeWidth = std::max(sizeWidth, SizeText(item).size());
  }
  std::string text = DirPath(dir) + "\n";
  for (const PanelEntry& item : dir.items) {
    const std::string size = SizeText(item);
    std::string line = "  " + PadRight(ShowCp866(item.name), Columns(item.name), nameWidth);
    line += "  " + std::string(sizeWidth - size.size(), ' ') + size;
    if (!item.description.empty()) line += "  " + ShowCp866(item.description);
    text += line + "\n";
  }
  return text;
}

std::string TreeColumns(const std::vector<DirSnapshot>& dirs) {
  std::string text;
  for (size_t i = 0; i < dirs.size(); ++i) {
    if (i > 0) text += "\n";
    text += DirColumns(dirs[i]);
  }
  return text;
}
