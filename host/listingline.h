// Writing the lines of a listing file so that the module reads back exactly what was meant:
// texts in code page 866 or 1251, names quoted only where the grammar needs it, and every
// line read back by the module's own grammar and code-page rules before it is accepted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum class ListingCodePage { Cp866, Cp1251 };

// "866" or "1251".
const char* CodePageName(ListingCodePage page);

// The bytes of UTF-8 text in the code page. False when the text is not UTF-8 or holds a
// character that the code page lacks; why then says which, in words.
bool EncodeText(std::string_view utf8, ListingCodePage page, std::string& bytes, std::string& why);
// The same, with "?" for each character that cannot be written: for comment lines.
std::string EncodeLossy(std::string_view utf8, ListingCodePage page);

// How the module keeps a name for its order: the code page 866 bytes upper-cased as the
// module folds them. Empty when the name cannot be written in code page 866.
std::string ModuleSortKey(std::string_view utf8Name);

// The path column of a folder: "\" for the top, "\a\b\" below it. parts are the names of
// the folders on the way down, in UTF-8, each ended by "/" ("a/b/"; empty for the top).
struct ListedFolder {
  bool writable = false;
  std::string why;      // when not writable: the reason, in words
  std::string column;   // the path column in the listing's code page
  std::string asShown;  // the path as the module keeps it (code page 866)
};
ListedFolder MakeListedFolder(std::string_view parts, ListingCodePage page);

// One file's line.
struct ListedFile {
  std::string_view name;  // UTF-8
  uint64_t size = 0;
  uint32_t checksum = 0;
  std::string_view tail;  // in the listing's code page already
};

struct ListingForm {
  ListingCodePage page = ListingCodePage::Cp866;
  bool hasPathColumn = true;
};

// The data line (without its CR LF) that the module reads as exactly this name, size,
// checksum, folder and tail, whichever line of the file it is. False with the reason in
// words when no such line exists.
bool WriteDataLine(const ListingForm& form, const ListedFolder& folder, const ListedFile& file,
                   std::string& line, std::string& why);

// Whether a tail given by the user reads back as it stands on every line; why otherwise.
bool CheckTail(const ListingForm& form, std::string_view utf8Tail, std::string& tail,
               std::string& why);
