#pragma once
// The original-column pre-selection before the search: when the data has
// more original columns than the limits allow, the permutation scheme (two
// depth passes over default genes) ranks the original columns by their
// share of the combined importance, and the columns ranked beyond the
// limit that applies are the ones to drop.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/evolution/featsel/strategy_ctx.h"
#include "vennelcore/evolution/featsel/strategy_hook.h"
#include "vennelcore/models/importance/tables.h"

namespace vennelcore::evolution {

struct OrigColsResult {
  std::vector<std::string> cols_to_drop;  // in ranked order
  GenesCollectionPtr genes_collection;
};

// Which columns the limits cut from and how many they keep: the
// non-numeric kinds, the numeric kind, or all columns.
struct OrigColsScope {
  enum class Kind { non_numeric, numeric, all } kind = Kind::all;
  std::int64_t keep = 0;
};
OrigColsScope orig_cols_scope(std::int64_t ncol_nonnum, std::int64_t ncol_num);

// Whether a column map is over one of the three limits.
bool over_orig_col_limits(const genes::ColumnMap& col_dict);

// The original columns ranked by their share of the combined importance
// of the selectors' tables, best first (equal shares in descending natural
// order); without a table every column ranks with the share 0.
std::vector<std::string> rank_orig_columns(const std::vector<models::FullImportance>& importance,
                                           const std::vector<std::string>& orig_features);

// The switches of the individual the pre-selection asks for: both off when
// the training frame has more columns (`frame_columns`, target and weights
// included) than `max_orig_cols_selected_simple_factor` times
// `max_orig_cols_selected`; `num_as_cat` off as well when the numeric
// columns are more than `max_orig_nonnumeric_cols_selected`.
struct OrigColsSwitches {
  bool do_te = true;
  bool num_as_cat = true;
};
OrigColsSwitches orig_cols_switches(std::int64_t frame_columns, std::int64_t ncol_num);

// `ctx` carries the experiment's arguments (its column map is the caller's,
// its folds the search's first fold repetition, its gene and feature limits
// those of the search); `progress` gets "Selecting Original Features...".
// `frame_columns` is the training frame's column count (default: the
// columns of `ctx.train_shape`).
OrigColsResult get_cols_to_drop_due_to_max_orig_cols_selected(
    const StrategyCtx& ctx, const ProgressFn& progress = nullptr,
    std::optional<std::int64_t> frame_columns = std::nullopt);

}  // namespace vennelcore::evolution
