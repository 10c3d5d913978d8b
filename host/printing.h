// What ls and tree print: JSON for programs, aligned columns for people. Both show the
// module's code page 866 texts in UTF-8; the columns never let a control character through.
#pragma once

#include <string>
#include <vector>

#include "host/walk.h"

// The panel title in code points: the listing's file name inside it is file-system text
// (UTF-8), the rest is the module's code page 866 text.
std::u32string TitleText(const std::string& title, const std::string& hostName);

// { "name", "attributes", "size", "shortName", "description" } of one item, on one line.
std::string ItemJson(const PanelEntry& item);
// { "curDir", "title", "items" } of one directory.
std::string DirJson(const DirSnapshot& dir, const std::string& hostName);
// { "hostFile", "format", "flags", "dirs" } of a walk; the first directory is the root.
std::string TreeJson(const std::vector<DirSnapshot>& dirs, const std::string& hostName);

// One directory: its path on a line, then a line per item: name, size or <DIR>, and
// description, in aligned columns.
std::string DirColumns(const DirSnapshot& dir);
// Every directory so, with a blank line between them.
std::string TreeColumns(const std::vector<DirSnapshot>& dirs);
