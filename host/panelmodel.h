// What the terminal panel shows, without the terminal: the rows (".." first, then the
// items in the chosen order), the cursor, the first visible row and the quick search.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/session.h"

enum class SortOrder {
  ByName,    // folders, then files, each by name without regard to case
  AsModule,  // as GetFindData gave them (the module puts files first)
};

class PanelModel {
 public:
  // New items, with a ".." row first when the module asks for one (OPIF_ADDDOTS); the
  // cursor goes to the first row.
  void SetItems(std::vector<PanelEntry> items, bool withUpRow = true);
  // More items after the ones there are, in the current order; the cursor stays.
  void AppendItems(std::vector<PanelEntry> items);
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
  const PanelEntry& EntryAt(size_t row) const { return items_[ItemIndex(row)]; }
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
  bool FocusFolder(const std::string& name) { return FocusItem(name, true); }
  // Puts the cursor on the first item of this name and kind.
  bool FocusItem(const std::string& name, bool folder);
  // The first row whose name begins with prefix (code page 866), without regard to case.
  std::optional<size_t> FindPrefix(const std::string& prefix) const;

  // The files of the directory (folders do not count) and their total size.
  size_t FileCount() const;
  uint64_t FileBytes() const;

 private:
  void Arrange();
  size_t FirstItemRow() const { return withUpRow_ ? 1 : 0; }

  std::vector<PanelEntry> items_;  // in the module's order
  std::vector<size_t> rows_;       // indices into items_, in the order shown
  SortOrder order_ = SortOrder::ByName;
  bool withUpRow_ = true;
  size_t cursor_ = 0;
  size_t top_ = 0;
};
