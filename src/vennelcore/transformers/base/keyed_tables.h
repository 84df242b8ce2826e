#pragma once
// A transformer's fitted lookup tables keyed for joins, kept from one
// transform to the next: a table is keyed (sorted by its key) and made a
// join index at its first lookup, not at every transform, which for a few
// rows costs far more than the lookup itself. Each table has a slot number
// of its owner's choosing. A table kept in a slot is keyed again when the
// table given for it is another one (other columns, other names, or other
// keys), so a refit or a reload never meets an old table; the owner may
// also reset the tables when its fitted tables change. A copy of the owner
// starts with none kept (its tables are its own).
//
//   std::shared_ptr<const framekit::JoinIndex> t = keyed_.get(0, joint_, keys);
//   Frame joined = framekit::join(left, *t);
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "framekit/ops/join.h"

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
  // kept there or it was kept from another table or under other keys.
  // Errors of Frame::set_key and, for no keys, of the join (ValueError).
  std::shared_ptr<const framekit::JoinIndex> get(std::size_t slot, const framekit::Frame& table,
                                                 const std::vector<std::string>& keys) const;
  // `table` by the key it has already (see get).
  std::shared_ptr<const framekit::JoinIndex> get(std::size_t slot, const framekit::Frame& table) const {
    return get(slot, table, table.key());
  }
  void reset();

 private:
  struct Kept {
    std::vector<std::string> keys;
    // The table it was keyed from (sharing its columns' storage).
    framekit::Frame source;
    std::shared_ptr<const framekit::JoinIndex> table;
  };
  mutable std::mutex mutex_;
  mutable std::map<std::size_t, Kept> kept_;
};

}  // namespace vennelcore::transformers
