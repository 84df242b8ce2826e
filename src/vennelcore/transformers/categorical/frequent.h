#pragma once
// Frequency encoding of a group of categorical columns: each row gets the
// number of training rows with its combination of values (or, with `norm`,
// that number over the training row count); a combination training never
// saw gets 0. A missing value is a value of its own: training rows with a
// missing value are counted in their own group, and a missing value at
// transform time finds that group.
#include <string>
#include <utility>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/transformers/base/frame_archive.h"
#include "vennelcore/transformers/base/keyed_tables.h"
#include "vennelcore/transformers/base/transformer.h"

namespace vennelcore::transformers {

class FrequentTransformer : public FrameTransformer {
 public:
  static constexpr std::string_view kClassName = "FrequentTransformer";
  static constexpr std::string_view kCntName = "__VAZ__cnt__";
  FrequentTransformer() = default;
  explicit FrequentTransformer(std::vector<std::string> cat_cols, bool norm = true,
                               std::vector<std::string> output_features_to_drop = {}, bool copy = true);
  static std::shared_ptr<Transformer> make(const core::ValueMap& bound);
  const TransformerClassInfo& class_info() const override;

  // Counts the value combinations of the input columns. X is not changed.
  FrequentTransformer& fit(const framekit::Frame& X, const Target& y = std::nullopt,
                           const FitParams& fit_params = {}) override;
  // One column named get_name(), one row per row of X in order; no column
  // when that name is pruned. KeyError before any fit.
  framekit::Frame transform(const framekit::Frame& X, const Target& y = std::nullopt,
                            const FitParams& fit_params = {}) override;

  // The count table as a lookup of the key columns' texts (missing as
  // "nan"); an unseen combination gives 0. One column of the floating type,
  // none when pruned.
  vexo::VexoFrame write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const override;

  // "Freq:" and the input names joined by ":".
  std::string get_name() const;
  bool norm() const { return norm_; }
  // Output name to fitted count table (key columns, then the count column).
  const std::vector<std::pair<std::string, framekit::Frame>>& categories_frequencies() const {
    return categories_frequencies_;
  }

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(cereal::base_class<FrameTransformer>(this), copy_, norm_, categories_frequencies_);
  }

 private:
  bool copy_ = true;
  bool norm_ = true;
  std::vector<std::pair<std::string, framekit::Frame>> categories_frequencies_;
  // The table transform looks up, as a join index (slot 0).
  KeyedTables keyed_;
};

}  // namespace vennelcore::transformers
