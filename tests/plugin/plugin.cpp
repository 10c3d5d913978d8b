// Loading the plugin module and driving it the way the file manager does.
#include "plugin.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

PluginModule::PluginModule(const std::string& file) : module_(file) {
  if (!module_.IsLoaded()) return;
  // Skipped when the file did not load, so callers have to check IsComplete before they call
  // through the exports.
  BindExports(exports_, [this](const char* name) { return module_.ByName(name); });
}

bool PluginModule::IsComplete() const {
  return HasEveryExport(exports_);
}

const PluginModule& ShippedModule() {
  // Loaded on the first call and kept until the program ends, so sessions can keep references to
  // its exports.
  static const PluginModule module(CSVLIST_MODULE);
  return module;
}

const PluginExports& Plugin() {
  const PluginModule& module = ShippedModule();
  if (!module.IsComplete()) {
    std::fprintf(stderr, "%s: not loaded with its seven exports (%s)\n", CSVLIST_MODULE,
                 module.Module().Error().c_str());
    // Ends the whole test program, since no test could do anything useful without the entry
    // points.
    std::abort();
  }
  return module.Exports();
}

std::string HostFileName(const std::filesystem::path& path) {
#if defined(_WIN32)
  std::filesystem::path name = path;
  return name.make_preferred().string();
#else
  // The absolute name already starts with "/", so /tmp/x/list.csv becomes C:\tmp\x\list.csv.
  std::string name = "C:" + std::filesystem::absolute(path).string();
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
#endif
}

std::string Listing::Add(const std::string& relative, const std::vector<std::string>& lines) const {
  std::string native = relative;
  std::replace(native.begin(), native.end(), '\\', '/');
  const std::filesystem::path path = Dir() / native;
  // A folder that could not be made shows up as a failed fopen, which returns the empty text.
  std::error_code ignored;
  std::filesystem::create_directories(path.parent_path(), ignored);
  // Binary mode keeps the line ends exactly as ListingText made them, also under Windows.
  FILE* file = std::fopen(path.string().c_str(), "wb");
  if (file == nullptr) return {};
  const std::string text = ListingText(lines);
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // fclose stands first so that the file is closed even after a short write; it can also report
  // buffered data that failed to reach the disk.
  if (std::fclose(file) != 0 || !written) return {};
  return HostFileName(path);
}

// 32-bit: the host's own offsets. 64-bit: the pointers and UserData take 8 bytes each.
const ItemLayout HostItemLayout =
    sizeof(void*) == 4 ? ItemLayout{366, 0,   4,   28,  32,  36,  40,  44,  304, 318,
                                    322, 326, 330, 334, 338, 342, 346, 350, 354, 358}
                       : ItemLayout{390, 0,   4,   28,  32,  36,  40,  44,  304, 318,
                                    322, 326, 330, 334, 342, 350, 358, 362, 370, 374};

namespace {

uint32_t Word(const unsigned char* bytes, size_t offset) {
  uint32_t value;
  // Copied bytewise because fields of the packed record may be misaligned: packSizeHigh is at 318,
  // not a multiple of 4.
  std::memcpy(&value, bytes + offset, sizeof value);
  return value;
}

uintptr_t Pointer(const unsigned char* bytes, size_t offset) {
  uintptr_t value;
  std::memcpy(&value, bytes + offset, sizeof value);
  return value;
}

std::string Text(const unsigned char* bytes, size_t offset, size_t capacity, bool& terminated) {
  const char* text = reinterpret_cast<const char*>(bytes + offset);
  // Looks at no more than capacity bytes. A field filled to the end gives length == capacity, so
  // terminated is false and the text is the whole field.
  const size_t length = strnlen(text, capacity);
  terminated = length < capacity;
  return std::string(text, length);
}

}  // namespace

Item DecodeItem(const unsigned char* bytes) {
  const ItemLayout& at = HostItemLayout;
  Item item;
  item.attributes = Word(bytes, at.attributes);
  // Six words at offsets 4, 8, up to 24, ending right where sizeHigh begins at 28.
  for (size_t i = 0; i < 6; ++i) item.times[i] = Word(bytes, at.times + 4 * i);
  item.sizeHigh = Word(bytes, at.sizeHigh);
  item.sizeLow = Word(bytes, at.sizeLow);
  item.reserved0 = Word(bytes, at.reserved0);
  item.reserved1 = Word(bytes, at.reserved1);
  item.name = Text(bytes, at.name, 260, item.nameTerminated);
  item.shortName = Text(bytes, at.shortName, 14, item.shortNameTerminated);
  item.packSizeHigh = Word(bytes, at.packSizeHigh);
  item.packSize = Word(bytes, at.packSize);
  item.flags = Word(bytes, at.flags);
  item.numberOfLinks = Word(bytes, at.numberOfLinks);
  // Only the address is kept, unlike the names, which are copied. The text must still be alive
  // when a test reads it, after the item array has been freed.
  item.description = reinterpret_cast<const char*>(Pointer(bytes, at.description));
  item.owner = Pointer(bytes, at.owner);
  item.customColumnData = Pointer(bytes, at.customColumnData);
  item.customColumnNumber = static_cast<int32_t>(Word(bytes, at.customColumnNumber));
  item.userData = Pointer(bytes, at.userData);
  item.crc32 = Word(bytes, at.crc32);
  item.reserved[0] = Pointer(bytes, at.reserved);
  // The second element follows at pointer size: 374 + 8 = 382 on 64-bit, which ends the record at
  // 390.
  item.reserved[1] = Pointer(bytes, at.reserved + sizeof(uintptr_t));
  return item;
}

Session::Session(const std::string& hostName, const PluginExports& plugin)
    : plugin_(plugin), handle_(INVALID_HANDLE_VALUE) {
  std::string name = hostName;  // the host passes a writable text
  handle_ = plugin_.OpenFilePlugin(name.data(), nullptr, 0);
}

Session::~Session() {
  // A refused open left no handle to give back.
  if (IsOpen()) plugin_.ClosePlugin(handle_);
}

OpenPluginInfo Session::Info() const {
  // Zeroed first, so a field that the module does not fill reads as zero.
  OpenPluginInfo info{};
  plugin_.GetOpenPluginInfo(handle_, &info);
  return info;
}

int Session::Enter(const char* directory, int opMode) const {
  return plugin_.SetDirectory(handle_, directory, opMode);
}

FindResult Session::Find(int opMode) const {
  FindResult found;
  PluginPanelItem* items = nullptr;
  found.result = plugin_.GetFindData(handle_, &items, &found.count, opMode);
  // Without success there is no array to decode or free; count stays -1 unless the module changed
  // it.
  if (found.result != 1) return found;
  // Records are stepped over by the layout's size, not by the compiled struct, so on 64-bit the
  // third one starts at 780.
  const auto* bytes = reinterpret_cast<const unsigned char*>(items);
  for (int i = 0; i < found.count; ++i)
    found.items.push_back(DecodeItem(bytes + static_cast<size_t>(i) * HostItemLayout.size));
  // Comes after decoding, as the bytes may not be read once the array is returned.
  plugin_.FreeFindData(handle_, items, found.count);
  return found;
}

std::vector<std::string> Session::Names() const {
  std::vector<std::string> names;
  // The loop keeps the temporary result alive until it ends. A failed Find gives an empty list,
  // just like an empty directory.
  for (const Item& item : Find().items) names.push_back(item.name);
  return names;
}
