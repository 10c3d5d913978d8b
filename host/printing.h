// What ls and tree print: JSON for programs, aligned columns for people. Both show the
// module's code page 866 texts (JSON in UTF-8, columns in the charset of the output); the
// columns never let a control character through. Everything is written as it is made, a
// directory at a time, so that no whole listing is ever held as text.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "host/output.h"
#include "host/session.h"

// Bytes formed a piece at a time into room made ahead and left uninitialised (the room that
// std::string::resize adds is zero-filled first), since a tree forms hundreds of megabytes
// of them. Room throws std::bad_alloc when memory runs out.
class TextBuffer {
 public:
  // At least bytes of room after the end; Grown says where the text now ends.
  char* Room(size_t bytes) {
    if (capacity_ - size_ < bytes) Grow(bytes);
    return data_.get() + size_;
  }
  void Grown(const char* end) { size_ = static_cast<size_t>(end - data_.get()); }
  void Append(std::string_view bytes);
  std::string_view View() const { return {data_.get(), size_}; }
  void Clear() { size_ = 0; }

 private:
  void Grow(size_t bytes);

  std::unique_ptr<char[]> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// The panel title in code points: the listing's file name inside it is file-system text
// (UTF-8), the rest is the module's code page 866 text.
std::u32string TitleText(const std::string& title, const std::string& hostName);

// { "name", "attributes", "size", "shortName", "description" } of one item, on one line,
// appended to json.
void AppendItemJson(std::string& json, const PanelEntry& item);

// { "curDir", "title", "items" } of one directory.
void WriteDirJson(Output& out, const PanelInfo& info, std::span<const PluginPanelItem> items,
                  const std::string& hostName);

// { "hostFile", "format", "flags", "dirs" } of a walk, formed a directory at a time and a
// directory a run of items at a time, so that a directory can be formed in pieces (on other
// threads even) and the pieces written in their order: each call is told where in the
// document its piece lies.
// The directory's head, after the document's head when it is the first directory.
void OpenTreeDirJson(TextBuffer& json, const PanelInfo& info, const std::string& hostName,
                     bool first);
// Items of the open directory, the first of them at index in the directory.
void AppendTreeItemsJson(TextBuffer& json, std::span<const PanelEntry> items, size_t index);
// The end of the open directory, which had items or none.
void CloseTreeDirJson(TextBuffer& json, bool empty);
// The end of the document, which had directories or none.
void EndTreeJson(TextBuffer& json, bool empty);

// One directory: its path on a line, then a line per item: name, size or <DIR>, and
// description, in aligned columns. Between the directories of a tree, a blank line.
void WriteDirColumns(Output& out, const PanelInfo& info, std::span<const PluginPanelItem> items);

// The widths of the columns: those of a whole directory, gathered before any of it is formed.
struct ColumnWidths {
  size_t name = 0;
  size_t size = 5;  // <DIR>
  void Add(const PanelEntry& item);
  // The same from the item where the module left it, without reading its description.
  void Add(const PluginPanelItem& item);

 private:
  void Add(size_t nameLength, bool isFolder, uint32_t itemSize);
};
// The same as WriteDirColumns formed in pieces, as for the JSON of a tree: the path line
// (after a blank line unless it is the first directory), then runs of items.
void OpenTreeDirColumns(TextBuffer& text, const PanelInfo& info, bool first);
void AppendTreeItemColumns(TextBuffer& text, std::span<const PanelEntry> items,
                           const ColumnWidths& widths);
