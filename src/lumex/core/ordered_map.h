#pragma once
// A small insertion-ordered map for the explainers' result maps (features,
// class labels): few entries, looked up by equality, and re-setting a key
// keeps its place, as a Python dict does.
#include <cstddef>
#include <stdexcept>
#include <utility>
#include <vector>

namespace lumex::core {

template <class K, class V>
class OrderedMap {
 public:
  using Item = std::pair<K, V>;

  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const V* find(const K& key) const {
    for (const auto& item : items_)
      if (item.first == key) return &item.second;
    return nullptr;
  }
  V* find(const K& key) {
    for (auto& item : items_)
      if (item.first == key) return &item.second;
    return nullptr;
  }
  bool contains(const K& key) const { return find(key) != nullptr; }
  // Replaces the value of a present key in its place, else appends.
  V& set(const K& key, V value) {
    if (V* v = find(key)) {
      *v = std::move(value);
      return *v;
    }
    items_.emplace_back(key, std::move(value));
    return items_.back().second;
  }
  const std::vector<Item>& items() const { return items_; }
  auto begin() { return items_.begin(); }
  auto end() { return items_.end(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  std::vector<Item> items_;
};

}  // namespace lumex::core
