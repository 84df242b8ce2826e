#pragma once
// The expansion of a raw importance table into the full importance table:
// gains normalised within each depth with their infinities repaired, a short
// list of the leading entries of every depth and a long list of one depth.

#include <cstdint>
#include <utility>
#include <vector>

#include "vennelcore/models/importance/tables.h"

namespace vennelcore::models {

// The limits of the expansion and of the importance computation around it.
struct VarimpOptions {
  std::int64_t how_many_per_level = 14;
  std::int64_t how_many_depth0 = 10000;
  double drop_frac = 1e-7;
  std::int64_t n_trees = -1;
  std::int64_t from_depth = 0;
  std::int64_t to_depth = 7;
  std::int64_t prune_count = 100;
};

struct ExpandedImportance {
  FullImportance full;
  // The short list alone.
  std::vector<ImpEntry> short_table;
};

// Changes `df_imp` in place: its first gain may become 1.0, every row gets
// its unnormalised gain and `gain` becomes the normalised one. AssertionError
// "empty df_imp_long" when no long-list row survives; ValueError for an
// empty table or `how_many_per_level` below 1.
ExpandedImportance imp_to_fullimp(RawImportance& df_imp, const VarimpOptions& options = {});

// Sorts entries by depth ascending, then gain descending, stable, NaN gains
// last within their depth.
void sort_by_depth_then_gain(std::vector<ImpEntry>& entries);

}  // namespace vennelcore::models
