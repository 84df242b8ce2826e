#pragma once
// CVCatNumEncode: out-of-fold statistics of numeric columns per combination
// of categorical columns, on categories read as text: a missing number reads
// "nan", a missing text "None", and "1" and "1.0" are different categories.
// Statistics are named functions (mean, std, min, amin, max, amax, sum), one
// output per numeric column and function, named
// CVCatNumEnc:<cats>:<num>.<function>. A training row gets the statistic of
// its combination over the training rows of its fold, or the statistic over
// all those rows where the combination is absent or has no value; new rows
// get the full-data table, and the global value where it has none. With
// `min_rows` set, rarer categories become "____UNFREQ-CAT___" and ones never
// seen find nothing. Global values are matched to outputs by exact name.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "framekit/ops/groupby.h"
#include "vennelcore/transformers/base/keyed_tables.h"
#include "vennelcore/transformers/base/transformer.h"
#include "vennelcore/transformers/categorical/rare_category.h"
#include "vennelcore/utils/folds.h"

namespace vennelcore::transformers {

class CVCatNumEncode : public FrameTransformer {
 public:
  static constexpr std::string_view kClassName = "CVCatNumEncode";
  static constexpr std::string_view kNaReplacer = "___NA___";
  static constexpr std::string_view kUnfreqReplacer = "____UNFREQ-CAT___";

  CVCatNumEncode() = default;
  // AssertionError "Same columns, can't groupby: [...]" for a column that is
  // both categorical and numeric; ValueError for an unknown function.
  CVCatNumEncode(std::vector<std::string> cat_cols, std::vector<std::string> num_cols,
                 std::vector<std::string> func = {"mean"}, int num_folds = 5,
                 std::optional<std::int64_t> random_state = 42, std::string cv_type = "KFold",
                 std::optional<double> min_rows = std::nullopt,
                 std::vector<std::string> output_features_to_drop = {}, bool copy = true);
  static std::shared_ptr<Transformer> make(const core::ValueMap& bound);
  const TransformerClassInfo& class_info() const override;

  // Fits nothing: only fit_transform fits.
  CVCatNumEncode& fit(const framekit::Frame& X, const Target& y = std::nullopt,
                      const FitParams& fit_params = {}) override;
  framekit::Frame fit_transform(const framekit::Frame& X, const Target& y = std::nullopt,
                                const FitParams& fit_params = {}) override;
  framekit::Frame fit_transform_folds(const framekit::Frame& X, const utils::FoldSet& folds);
  // AttributeError before a fit; KeyError for a drop name that is no output.
  framekit::Frame transform(const framekit::Frame& X, const Target& y = std::nullopt,
                            const FitParams& fit_params = {}) override;
  framekit::Frame transform(const framekit::Frame& X) const;
  // The key columns as text (a missing value as transform reads it), the
  // replacer's export when it is on, one Map of the statistics table, one
  // FillNa per output with its global value; the lookup's types are kept.
  vexo::VexoFrame write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const override;

  const std::vector<std::string>& column_names() const { return column_names_; }
  const std::vector<std::string>& numerical_cols() const { return numerical_cols_; }
  // The key texts, then one column per output name.
  const framekit::Frame& table() const { return table_; }
  // The statistic over all training rows, per output name in output order.
  const std::vector<double>& global_mean() const { return global_mean_; }

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(cereal::base_class<FrameTransformer>(this), copy_, column_names_, numerical_cols_, func_, num_folds_,
       random_state_, cv_type_, min_rows_, replacer_, table_, global_mean_, fitted_);
  }

 private:
  // The key columns as text.
  framekit::Frame key_texts(const framekit::Frame& X) const;
  std::vector<framekit::Agg> aggs() const;

  bool copy_ = true;
  std::vector<std::string> column_names_;
  std::vector<std::string> numerical_cols_;
  std::vector<std::string> func_{"mean"};
  int num_folds_ = 5;
  std::optional<std::int64_t> random_state_ = 42;
  std::string cv_type_ = "KFold";
  std::optional<double> min_rows_;

  std::shared_ptr<UnfreqCategoryReplaceTransformer> replacer_;
  framekit::Frame table_;
  // table_ keyed by column_names_ (slot 0), for transforms.
  KeyedTables keyed_;
  std::vector<double> global_mean_;
  bool fitted_ = false;
};

// The text a category's missing value reads in a column of type `st`:
// "nan" for numbers, "NaT" for times, "None" otherwise.
std::string_view missing_category_text(framekit::SType st);

}  // namespace vennelcore::transformers
