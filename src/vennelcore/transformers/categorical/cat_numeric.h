#pragma once
// Statistics of numeric columns by category: for every category column c,
// numeric column n and aggregation f, the column
// "CatNumStats<c>:<n>:<f>" gives each row f over the training values of n
// in the rows sharing its value of c (in sample: a training row counts in
// its own statistic). Rows with a missing category value belong to no group
// at fit; a row whose value has no statistic, or whose statistic is
// missing, gets 0.0.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framekit/frame/frame.h"
#include "framekit/ops/groupby.h"
#include "vennelcore/transformers/base/frame_archive.h"
#include "vennelcore/transformers/base/keyed_tables.h"
#include "vennelcore/transformers/base/transformer.h"

namespace vennelcore::transformers {

class CatNumericTransformer : public FrameTransformer {
 public:
  static constexpr std::string_view kClassName = "CatNumericTransformer";
  static constexpr std::string_view kStatsTag = "CatNumStats";

  CatNumericTransformer() = default;
  // Both name lists are sorted; `functions` empty means {"mean"}. ValueError
  // for a function outside mean, sum, std, min, max, count, first, nunique.
  CatNumericTransformer(std::vector<std::string> cat_cols, std::vector<std::string> num_cols,
                        std::vector<std::string> functions = {}, std::vector<std::string> output_features_to_drop = {},
                        bool copy = true);
  // `cat_cols` entries must be names (AssertionError otherwise); lists in
  // `num_cols` are spliced in; `functions` is None, one name or callable,
  // or a list of them.
  static std::shared_ptr<Transformer> make(const core::ValueMap& bound);
  const TransformerClassInfo& class_info() const override;

  // KeyError for a missing column; y and fit_params are ignored.
  CatNumericTransformer& fit(const framekit::Frame& X, const Target& y = std::nullopt,
                             const FitParams& fit_params = {}) override;
  // KeyError before a fit.
  framekit::Frame transform(const framekit::Frame& X, const Target& y = std::nullopt,
                            const FitParams& fit_params = {}) override;

  const std::vector<std::string>& categorical_features() const { return categorical_features_; }
  const std::vector<std::string>& numeric_features() const { return numeric_features_; }
  const std::vector<std::string>& functions() const { return functions_; }
  // Category column to its statistics table (the column, then the statistics).
  const std::vector<std::pair<std::string, framekit::Frame>>& categories_stats() const { return stats_; }
  const std::vector<std::string>& return_names() const { return return_names_; }

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(cereal::base_class<FrameTransformer>(this), copy_, categorical_features_, numeric_features_, functions_,
       stats_, column_names_, return_names_, fitted_);
  }

 private:
  bool copy_ = true;
  std::vector<std::string> categorical_features_;
  std::vector<std::string> numeric_features_;
  std::vector<std::string> functions_;
  std::vector<std::pair<std::string, framekit::Frame>> stats_;
  std::vector<std::vector<std::string>> column_names_;
  std::vector<std::string> return_names_;
  bool fitted_ = false;
  // The tables of stats_ as join indexes, in their order.
  KeyedTables keyed_;
};

}  // namespace vennelcore::transformers
