#pragma once
// A transformer's fitted lookup tables keyed for joins, kept from one
// transform to the next: a table is keyed (sorted by its key) at its first
// lookup, not at every transform, which for a few rows costs far more than
// the lookup itself. Each table has a slot number of its owner's choosing;
// the owner resets the tables whenever its fitted tables change. A copy of
// the owner starts with none kept (its tables are its own).
//
//   std::shared_ptr<const Frame> t = keyed_.get(0, joint_, keys);
//   Frame joined = framekit::join(left, *t);
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"

namespace vennelcore::transformers {

class KeyedTables {
 public:
  KeyedTables() = default;
  KeyedTables(const KeyedTables&) {}
  KeyedTables& operator=(const KeyedTables&) {
    reset();
    return *this;
  }

  // `table` keyed by `keys`: the one kept in `slot`, keyed now when none is
  // kept there or it was kept under other keys.
  std::shared_ptr<const framekit::Frame> get(std::size_t slot, const framekit::Frame& table,
                                             const std::vector<std::string>& keys) const;
  void reset();

 private:
  struct Kept {
    std::vector<std::string> keys;
    std::shared_ptr<const framekit::Frame> table;
  };
  mutable std::mutex mutex_;
  mutable std::map<std::size_t, Kept> kept_;
};

}  // namespace vennelcore::transformers
