// What the terminal panel shows, without the terminal: the rows (".." first, then the
// items in the chosen order), the cursor, the first visible row and the quick search. The
// items stay in the module's array; the model keeps one index a row and nothing else per
// item.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/session.h"

enum class SortOrder {
  ByName,    // folders, then files, each by name without regard to case
  AsModule,  // as GetFindData gave them (the module puts files first)
};

class PanelModel {
 public:
  // New items, with a ".." row first when the module asks for one (OPIF_ADDDOTS); the
  // cursor goes to the first row. The items must stay where they are until the next call.
  void SetItems(std::span<const PluginPanelItem> items, bool withUpRow = true);
  // Another order; the cursor stays on the same item.
  void SetOrder(SortOrder order);
  SortOrder Order() const { return order_; }

  // The ".." row, when there is one, is row 0; the items follow. With neither, there is
  // one empty row, so that the cursor always has a place.
  size_t RowCount() const { return std::max<size_t>(1, rows_.size() + FirstItemRow()); }
  bool IsUpRow(size_t row) const { return withUpRow_ && row == 0; }
  bool IsItemRow(size_t row) const {
    return row >= FirstItemRow() && row < rows_.size() + FirstItemRow();
  }
  PanelEntry EntryAt(size_t row) const { return EntryOf(items_[ItemIndex(row)]); }
  // The position of the row's item in the module's order.
  size_t ItemIndex(size_t row) const { return rows_[row - FirstItemRow()]; }

  size_t Cursor() const { return cursor_; }
  size_t Top() const { return top_; }
  void MoveTo(size_t row);
  void MoveBy(long delta);
  void Home() { MoveTo(0); }
  void End() { MoveTo(RowCount() - 1); }
  void PageUp(size_t height) { MoveBy(-static_cast<long>(height > 1 ? height - 1 : 1)); }
  void PageDown(size_t height) { MoveBy(static_cast<long>(height > 1 ? height - 1 : 1)); }
  // Keeps the cursor inside a window of height rows, scrolling as little as possible.
  void Scroll(size_t height);

  // Puts the cursor on the first folder of this name (code page 866 bytes).
  bool FocusFolder(std::string_view name) { return FocusItem(name, true); }
  // Puts the cursor on the first item of this name and kind.
  bool FocusItem(std::string_view name, bool folder);
  // The first row whose name begins with prefix (code page 866), without regard to case.
  std::optional<size_t> FindPrefix(std::string_view prefix) const;

  // The quick search: puts the cursor on the first row whose name begins with text (code
  // page 866, without regard to case) and makes text the search; false, with nothing
  // changed, when no name does. Text that extends the search looks only among the rows
  // that matched it, so a key costs at most one pass over the folder and a long paste
  // costs little more than its first letters.
  bool Search(std::string_view text);
  const std::string& SearchText() const { return searchText_; }
  void EndSearch();

  // The files of the directory (folders do not count) and their total size.
  size_t FileCount() const { return fileCount_; }
  uint64_t FileBytes() const { return fileBytes_; }

 private:
  void Arrange();
  size_t FirstItemRow() const { return withUpRow_ ? 1 : 0; }
  std::string_view NameAt(size_t row) const;

  std::span<const PluginPanelItem> items_;  // in the module's order
  std::vector<uint32_t> rows_;              // indices into items_, in the order shown
  SortOrder order_ = SortOrder::ByName;
  bool withUpRow_ = true;
  size_t cursor_ = 0;
  size_t top_ = 0;
  size_t fileCount_ = 0;
  uint64_t fileBytes_ = 0;
  std::string searchText_;
  std::vector<uint32_t> matches_;  // the rows whose names begin with searchText_
};
