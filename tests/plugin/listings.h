// Sample listings shared by the plugin tests.
#pragma once

#include <string>
#include <vector>

// A listing with a path column: the tree
//   \            big.iso, Read Me.txt, folders bin and docs
//   \bin\        lib.dll, setup.exe, folder data
//   \bin\data\   data.csv
//   \docs\       folder old
//   \docs\old\   notes.txt
inline const std::vector<std::string> TreeListing = {
    "# made by the scanner",
    "\"Read Me.txt\",512,00000000,\\,top-level note",
    "setup.exe,900,5E1F0C3A,\\bin\\,installer",
    "lib.dll,400,7b2e90d4, bin\\,",
    "data.csv,100,1234ABCD,\\bin\\data\\,sample, second part",
    "orphan.txt,7,0000000A,no separator here",
    "notes.txt,5,00000001,\\docs\\old\\,old notes",
    "big.iso,-1,FFFFFFFF,\\,largest size",
};
