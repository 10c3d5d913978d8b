// The names under which a mounted listing shows its items. A listing may hold names that a
// Linux directory cannot (empty, ".", "..", with "/") and the same name twice in a folder;
// every item still appears, under a name made valid and unique:
//   - "/" becomes "∕" (U+2215); an empty name becomes "∅" (U+2205), "." becomes "․"
//     (U+2024) and ".." becomes "‥" (U+2025). Code page 866 has none of these characters,
//     so no listed name can take them.
//   - A name that stands again in the same folder, byte for byte, keeps it the first time
//     (in the module's order); each later one gets "~2", "~3", ... before its extension (or
//     at its end when it has none), the lowest number that makes a name no other item of
//     the folder has. Names that differ only in letter case are different names and stay.
#pragma once

#include <string>
#include <vector>

// The names of one folder's items (UTF-8, in the module's order) as the mount shows them.
std::vector<std::string> FileSystemNames(std::vector<std::string> names);
