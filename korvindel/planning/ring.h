// A ring control's items and selection as plain data, so the target rules can be written and
// tested without a panel; the panel glue copies it into the real control.
#pragma once

#include <string>
#include <vector>

namespace korvindel::planning {

template <typename T>
struct RingItem {
  std::string label;
  T value{};
  bool operator==(const RingItem&) const = default;
};

template <typename T>
struct Ring {
  std::vector<RingItem<T>> items;
  int selected = 0;

  int IndexOfValue(const T& value) const {
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
      if (items[i].value == value) return i;
    }
    return -1;
  }
  int IndexOfLabel(const std::string& label) const {
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
      if (items[i].label == label) return i;
    }
    return -1;
  }
  // Selects the first item with that value; false (selection unchanged) when there is none.
  bool SelectValue(const T& value) {
    const int i = IndexOfValue(value);
    if (i >= 0) selected = i;
    return i >= 0;
  }
  bool SelectLabel(const std::string& label) {
    const int i = IndexOfLabel(label);
    if (i >= 0) selected = i;
    return i >= 0;
  }
  const T& Value() const { return items.at(static_cast<std::size_t>(selected)).value; }
  const std::string& Label() const { return items.at(static_cast<std::size_t>(selected)).label; }
  bool empty() const { return items.empty(); }
};

}  // namespace korvindel::planning
