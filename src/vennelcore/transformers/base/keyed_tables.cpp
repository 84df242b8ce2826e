/*
 * Keeps one join index per slot, built on demand under a mutex and rebuilt when the slot's table
 * or keys change.
 */
#include "vennelcore/transformers/base/keyed_tables.h"

namespace vennelcore::transformers {

std::shared_ptr<const framekit::JoinIndex> KeyedTables::get(std::size_t slot, const framekit::Frame& table,
                                                            const std::vector<std::string>& keys) const {
  const std::lock_guard lock(mutex_);
  Kept& k = kept_[slot];
  if (!k.table || k.keys != keys || !k.source.same_storage(table)) {
    framekit::Frame keyed = table;
    keyed.set_key(keys);
    k = Kept{.keys = keys, .source = table, .table = std::make_shared<const framekit::JoinIndex>(std::move(keyed))};
  }
  // Shared ownership keeps an index already handed out usable after a rebuild or reset drops it
  // from the slot.
  return k.table;
}

void KeyedTables::reset() {
  const std::lock_guard lock(mutex_);
  kept_.clear();
}

}  // namespace vennelcore::transformers
