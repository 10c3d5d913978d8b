// What ls and tree print: JSON for programs, aligned columns for people. Both show the
// module's code page 866 texts (JSON in UTF-8, columns in the charset of the output); the
// columns never let a control character through. Everything is written as it is made, a
// directory at a time, so that no whole listing is ever held as text.
#pragma once

#include <span>
#include <string>

#include "host/output.h"
#include "host/session.h"

// The panel title in code points: the listing's file name inside it is file-system text
// (UTF-8), the rest is the module's code page 866 text.
std::u32string TitleText(const std::string& title, const std::string& hostName);

// { "name", "attributes", "size", "shortName", "description" } of one item, on one line,
// appended to json.
void AppendItemJson(std::string& json, const PanelEntry& item);

// { "curDir", "title", "items" } of one directory.
void WriteDirJson(Output& out, const PanelInfo& info, std::span<const PluginPanelItem> items,
                  const std::string& hostName);

// { "hostFile", "format", "flags", "dirs" } of a walk, written directory by directory: the
// first directory given is the root, whose info gives the head.
class TreeJsonWriter {
 public:
  TreeJsonWriter(Output& out, const std::string& hostName) : out_(out), hostName_(hostName) {}
  void Dir(const PanelInfo& info, std::span<const PluginPanelItem> items);
  // Closes the document (an empty one when no directory came).
  void End();

 private:
  void Head(const PanelInfo& root);

  Output& out_;
  const std::string& hostName_;
  bool started_ = false;
};

// One directory: its path on a line, then a line per item: name, size or <DIR>, and
// description, in aligned columns. Between the directories of a tree, a blank line.
void WriteDirColumns(Output& out, const PanelInfo& info, std::span<const PluginPanelItem> items);
