#pragma once
// What the numeric-by-category encoders share: their input names, the
// working frame and out-of-fold statistics of the text-keyed ones, the
// statistics of a frame over all its rows, and a column's gaps filled with
// one value.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framekit/frame/column.h"
#include "framekit/frame/frame.h"
#include "framekit/ops/groupby.h"
#include "vennelcore/core/value.h"
#include "vennelcore/transformers/base/transformer.h"
#include "vennelcore/transformers/categorical/rare_category.h"
#include "vennelcore/utils/folds.h"

namespace vennelcore::transformers {

// Each aggregate of `W` over all its rows; NaN where it has no value (and
// for a frame without rows).
std::vector<double> overall_stats(const framekit::Frame& W, const std::vector<framekit::Agg>& aggs);

// `c` as float64 with its missing values `fill` (they stay missing where
// `fill` is NaN); infinite values stay.
framekit::Column nan_filled(const framekit::Column& c, double fill);

// `num_cols` as a make receives it: plain names, or lists of names, which are
// sorted as lists and then unrolled one level, so names keep their order
// inside their list. `unrolled` tells the lists apart: their final order is
// `names`, which the constructor's sort must not undo. TypeError for a mix
// of plain names and lists.
struct CatNumNumericCols {
  std::vector<std::string> names;
  bool unrolled = false;
};
CatNumNumericCols cat_num_numeric_cols(const core::Value& num_cols);

// The description of one output: the statistic's name, the numeric column
// between single quotes as it stands, the key columns as a list literal, and
// the fold count.
std::string cat_num_description(const std::string& stat, const std::string& num,
                                const std::vector<std::string>& cat_cols, int num_folds);

// The numeric and categorical columns together, sorted, each once.
std::vector<std::string> cat_num_inputs(const std::vector<std::string>& num_cols,
                                        const std::vector<std::string>& cat_cols);

// The folds of `X`'s rows for out-of-fold fitting, stratified on `y` where
// the fold kind asks.
utils::FoldSet cat_num_folds(const framekit::Frame& X, const Target& y, int num_folds,
                             std::optional<std::int64_t> random_state, const std::string& cv_type);

// `cols` of `X` as text, a missing value reading `missing(column type)`.
framekit::Frame category_key_texts(const framekit::Frame& X, const std::vector<std::string>& cols,
                                   std::string_view (*missing)(framekit::SType));

// The working name of the j-th numeric column.
std::string cat_num_working_name(std::size_t j);

// The key texts `keys` (rare ones replaced by `unfreq` when `min_rows` is
// set, the fitted replacer left in `replacer`), then `X`'s numeric columns in
// the engine's precision under their working names.
framekit::Frame cat_num_working(framekit::Frame keys, const framekit::Frame& X,
                                const std::vector<std::string>& cat_cols,
                                const std::vector<std::string>& num_cols, std::optional<double> min_rows,
                                std::string_view unfreq,
                                std::shared_ptr<UnfreqCategoryReplaceTransformer>& replacer);

// Per aggregate, each row of `W` looked up in the statistics of the other
// folds' rows grouped by `keys`, a miss taking the statistic over those rows.
std::vector<std::vector<double>> out_of_fold_stats(const framekit::Frame& W, const std::vector<std::string>& keys,
                                                   const std::vector<framekit::Agg>& aggs,
                                                   const utils::FoldSet& folds);

// The out-of-fold means of `aggs` (each a mean) in one grouped pass over
// `W`: the sums and counts of the present values per (group, fold), each
// row's mean from its group's totals less those of its own fold, and, where
// the group has no value outside that fold, the mean over all rows outside
// it. Infinite values are counted apart, so that one in a row's own fold
// does not reach the row's mean. Per aggregate, one value per row of `W`;
// a row in no fold's test part stays NaN.
std::vector<std::vector<double>> out_of_fold_means(const framekit::Frame& W, const std::vector<std::string>& keys,
                                                   const std::vector<framekit::Agg>& aggs,
                                                   const utils::FoldSet& folds);

// `f` without the columns named in `dropped`, the others in the engine's
// precision; with every column dropped it keeps its rows.
framekit::Frame in_output_precision(framekit::Frame f, const std::vector<std::string>& dropped);

}  // namespace vennelcore::transformers
