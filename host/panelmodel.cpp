/*
 * Keeps the state behind a panel listing: which row shows which item, where the cursor and the
 * first visible row are, and the current type-ahead search. Items stay in the caller's span, so
 * they must outlive their use here, and sorting only permutes a list of indices into them. Search
 * matches are row numbers, so whatever rearranges the rows also ends the search. Cursor moves
 * leave the scroll position alone until Scroll is called with the view height.
 */
#include "host/panelmodel.h"

#include <numeric>

#include "host/text.h"

namespace {

constexpr std::string_view UpName = "..";

// Names without regard to case, as the module folds them; equal ones by their bytes.
bool NameLess(std::string_view a, std::string_view b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const unsigned char upperA = Cp866Upper(static_cast<unsigned char>(a[i]));
    const unsigned char upperB = Cp866Upper(static_cast<unsigned char>(b[i]));
    if (upperA != upperB) return upperA < upperB;
  }
  // One name is a prefix of the other here, so the shorter goes first: "ab" before "ABC".
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

}  // namespace

void PanelModel::SetItems(std::span<const PluginPanelItem> items, bool withUpRow) {
  items_ = items;
  withUpRow_ = withUpRow;
  fileCount_ = 0;
  fileBytes_ = 0;
  for (const PluginPanelItem& item : items_) {
    if ((item.FindData.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    ++fileCount_;
    fileBytes_ += item.FindData.nFileSizeLow;
  }
  Arrange();
  EndSearch();
  cursor_ = 0;
  top_ = 0;
}

// Remembers the item under the cursor by its index, not its row, so the cursor follows it to its
// new place. On the up row there is nothing to follow and the cursor stays.
void PanelModel::SetOrder(SortOrder order) {
  const std::optional<uint32_t> current =
      IsItemRow(cursor_) ? std::optional<uint32_t>(rows_[cursor_ - FirstItemRow()]) : std::nullopt;
  order_ = order;
  Arrange();
  EndSearch();
  if (!current) return;
  const auto found = std::find(rows_.begin(), rows_.end(), *current);
  cursor_ = static_cast<size_t>(found - rows_.begin()) + FirstItemRow();
}

// The module gives each kind of item sorted by its folded name already, so the order by
// name is mostly a stable split into folders and files and a check of each part; a sort
// is needed only when the check fails.
void PanelModel::Arrange() {
  rows_.resize(items_.size());
  std::iota(rows_.begin(), rows_.end(), uint32_t{0});
  if (order_ != SortOrder::ByName) return;
  const auto isFolder = [this](uint32_t index) {
    return (items_[index].FindData.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  };
  const auto before = [this](uint32_t a, uint32_t b) {
    return NameLess(EntryOf(items_[a]).name, EntryOf(items_[b]).name);
  };
  // Being stable, the partition keeps the incoming order within folders and within files, which
  // lets the check below usually pass.
  const auto files = std::stable_partition(rows_.begin(), rows_.end(), isFolder);
  for (const auto& [begin, end] :
       {std::pair(rows_.begin(), files), std::pair(files, rows_.end())}) {
    if (!std::is_sorted(begin, end, before)) std::stable_sort(begin, end, before);
  }
}

std::string_view PanelModel::NameAt(size_t row) const {
  return IsUpRow(row) ? UpName : EntryAt(row).name;
}

void PanelModel::MoveTo(size_t row) {
  cursor_ = std::min(row, RowCount() - 1);
}

void PanelModel::MoveBy(long delta) {
  const long target = static_cast<long>(cursor_) + delta;
  MoveTo(target < 0 ? 0 : static_cast<size_t>(target));
}

void PanelModel::Scroll(size_t height) {
  if (height == 0) return;
  const size_t lastTop = RowCount() > height ? RowCount() - height : 0;
  top_ = std::min(top_, lastTop);
  if (cursor_ < top_) top_ = cursor_;
  // Puts the cursor on the last visible row: with height 10 and cursor 25, top becomes 16, showing
  // rows 16 to 25.
  if (cursor_ >= top_ + height) top_ = cursor_ - height + 1;
}

// Compares names byte for byte, unlike the searches, and leaves the cursor where it was when
// nothing matches.
bool PanelModel::FocusItem(std::string_view name, bool folder) {
  for (size_t row = FirstItemRow(); IsItemRow(row); ++row) {
    const PanelEntry entry = EntryAt(row);
    if (entry.IsFolder() == folder && entry.name == name) {
      cursor_ = row;
      return true;
    }
  }
  return false;
}

std::optional<size_t> PanelModel::FindPrefix(std::string_view prefix) const {
  for (size_t row = 0; IsUpRow(row) || IsItemRow(row); ++row) {
    if (BeginsWithFolded(NameAt(row), prefix)) return row;
  }
  return std::nullopt;
}

bool PanelModel::Search(std::string_view text) {
  std::vector<uint32_t> found;
  // Going from "ab" to "abc" can only drop matches, so the earlier rows are retested from the old
  // length on. Shortened or changed text needs a full scan.
  const bool narrows = !matches_.empty() && text.size() > searchText_.size() &&
                       text.substr(0, searchText_.size()) == searchText_;
  if (narrows) {
    for (uint32_t row : matches_) {
      if (BeginsWithFolded(NameAt(row), text, searchText_.size())) found.push_back(row);
    }
  } else {
    for (size_t row = 0; IsUpRow(row) || IsItemRow(row); ++row) {
      if (BeginsWithFolded(NameAt(row), text)) found.push_back(static_cast<uint32_t>(row));
    }
  }
  // A failed search keeps the previous text, matches and cursor.
  if (found.empty()) return false;
  matches_ = std::move(found);
  searchText_ = text;
  cursor_ = matches_.front();
  return true;
}

void PanelModel::EndSearch() {
  searchText_.clear();
  matches_.clear();
  matches_.shrink_to_fit();
}
