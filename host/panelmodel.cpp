#include "host/panelmodel.h"

#include <algorithm>
#include <iterator>
#include <numeric>

#include "host/text.h"

namespace {

const std::string UpName = "..";

bool NameBefore(const PanelEntry& a, const PanelEntry& b) {
  if (a.IsFolder() != b.IsFolder()) return a.IsFolder();
  const std::string upperA = Cp866UpperText(a.name);
  const std::string upperB = Cp866UpperText(b.name);
  if (upperA != upperB) return upperA < upperB;
  return a.name < b.name;
}

}  // namespace

void PanelModel::SetItems(std::vector<PanelEntry> items, bool withUpRow) {
  items_ = std::move(items);
  withUpRow_ = withUpRow;
  Arrange();
  cursor_ = 0;
  top_ = 0;
}

void PanelModel::AppendItems(std::vector<PanelEntry> items) {
  if (order_ == SortOrder::ByName) {
    std::move(items.begin(), items.end(), std::back_inserter(items_));
    SetOrder(order_);
    return;
  }
  for (PanelEntry& item : items) {
    rows_.push_back(items_.size());
    items_.push_back(std::move(item));
  }
}

void PanelModel::SetOrder(SortOrder order) {
  const std::optional<size_t> current =
      IsItemRow(cursor_) ? std::optional<size_t>(rows_[cursor_ - FirstItemRow()]) : std::nullopt;
  order_ = order;
  Arrange();
  if (!current) return;
  const auto found = std::find(rows_.begin(), rows_.end(), *current);
  cursor_ = static_cast<size_t>(found - rows_.begin()) + FirstItemRow();
}

void PanelModel::Arrange() {
  rows_.resize(items_.size());
  std::iota(rows_.begin(), rows_.end(), size_t{0});
  if (order_ == SortOrder::ByName) {
    std::stable_sort(rows_.begin(), rows_.end(),
                     [this](size_t a, size_t b) { return NameBefore(items_[a], items_[b]); });
  }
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
  if (cursor_ >= top_ + height) top_ = cursor_ - height + 1;
}

bool PanelModel::FocusItem(const std::string& name, bool folder) {
  for (size_t row = FirstItemRow(); IsItemRow(row); ++row) {
    if (EntryAt(row).IsFolder() == folder && EntryAt(row).name == name) {
      cursor_ = row;
      return true;
    }
  }
  return false;
}

std::optional<size_t> PanelModel::FindPrefix(const std::string& prefix) const {
  const std::string wanted = Cp866UpperText(prefix);
  for (size_t row = 0; IsUpRow(row) || IsItemRow(row); ++row) {
    const std::string& name = IsUpRow(row) ? UpName : EntryAt(row).name;
    if (Cp866UpperText(name).compare(0, wanted.size(), wanted) == 0) return row;
  }
  return std::nullopt;
}

size_t PanelModel::FileCount() const {
  return std::count_if(items_.begin(), items_.end(),
                       [](const PanelEntry& item) { return !item.IsFolder(); });
}

uint64_t PanelModel::FileBytes() const {
  uint64_t total = 0;
  for (const PanelEntry& item : items_) {
    if (!item.IsFolder()) total += item.size;
  }
  return total;
}
