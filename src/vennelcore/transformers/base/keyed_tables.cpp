#include "vennelcore/transformers/base/keyed_tables.h"

namespace vennelcore::transformers {

namespace {

// Whether `a` and `b` are one table: the same names over the same stored
// columns. Kept columns hold their storage, so equal storage is equal values.
bool same_table(const framekit::Frame& a, const framekit::Frame& b) {
  if (a.ncols() != b.ncols() || a.nrows() != b.nrows() || a.names() != b.names()) return false;
  for (std::size_t j = 0; j < a.ncols(); ++j) {
    const framekit::Column& x = a.columns()[j];
    const framekit::Column& y = b.columns()[j];
    if (x.stype() != y.stype() || x.data() != y.data() || x.strdata() != y.strdata()) return false;
  }
  return true;
}

}  // namespace

std::shared_ptr<const framekit::JoinIndex> KeyedTables::get(std::size_t slot, const framekit::Frame& table,
                                                            const std::vector<std::string>& keys) const {
  const std::lock_guard lock(mutex_);
  Kept& k = kept_[slot];
  if (!k.table || k.keys != keys || !same_table(k.source, table)) {
    framekit::Frame keyed = table;
    keyed.set_key(keys);
    k = Kept{.keys = keys, .source = table, .table = std::make_shared<const framekit::JoinIndex>(std::move(keyed))};
  }
  return k.table;
}

void KeyedTables::reset() {
  const std::lock_guard lock(mutex_);
  kept_.clear();
}

}  // namespace vennelcore::transformers
