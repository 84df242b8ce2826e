#pragma once
// Out-of-fold numeric-by-category encoding with text keys: the variant that
// CVCatNumEncodeDT runs when a call passes the option `use_pandas`.
//
// The categorical columns are read as text ("1" and "1.0" are different
// categories); a missing category is the text "___NA___", a category of its
// own. Every statistic is named with its occurrence number (mean.0, std.0,
// mean.1). The text "mean" takes the one-pass out-of-fold mean (each group's
// totals less those of the row's own fold; infinite values are counted
// apart, so that one in the row's own fold never turns the difference into
// a missing value and the row's mean into the fold-wide one); statistics
// given as named functions (amin, min, max, amax, mean, std, median, the
// last computed as the mean) are aggregated on each fold's training rows;
// any other text is skipped. A fold's row whose combination the fold's
// training rows lack takes the statistic over those rows. New rows take the
// statistic over all training rows, and the global one where their
// combination was not seen. A category the rare-category replacer never saw
// reads "None" in transform; rare ones read "____UNFREQ-CAT___".
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/transformers/base/keyed_tables.h"
#include "vennelcore/transformers/base/transformer.h"
#include "vennelcore/transformers/categorical/rare_category.h"
#include "vennelcore/utils/folds.h"

namespace vennelcore::transformers {

// One statistic as configured: a text, or a named function.
struct CatNumStat {
  std::string name;
  bool function = false;

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(name, function);
  }
};

class CVCatNumEncodeF : public FrameTransformer {
 public:
  static constexpr std::string_view kClassName = "CVCatNumEncodeF";
  static constexpr std::string_view kNaReplacer = "___NA___";
  static constexpr std::string_view kUnfreqReplacer = "____UNFREQ-CAT___";

  CVCatNumEncodeF() = default;
  // IndexError for an empty `func`.
  CVCatNumEncodeF(std::vector<std::string> cat_cols, std::vector<std::string> num_cols,
                  std::vector<CatNumStat> func = {{"mean"}}, int num_folds = 5,
                  std::optional<std::int64_t> random_state = 1234, std::string cv_type = "KFold",
                  std::optional<double> min_rows = std::nullopt,
                  std::vector<std::string> output_features_to_drop = {}, bool copy = true, bool drop_na = true);
  static std::shared_ptr<Transformer> make(const core::ValueMap& bound);
  const TransformerClassInfo& class_info() const override;

  // Fits nothing: only fit_transform fits.
  CVCatNumEncodeF& fit(const framekit::Frame& X, const Target& y = std::nullopt,
                       const FitParams& fit_params = {}) override;
  // IndexError when `func` keeps no statistic; KeyError naming a function
  // the statistics table does not know.
  framekit::Frame fit_transform(const framekit::Frame& X, const Target& y = std::nullopt,
                                const FitParams& fit_params = {}) override;
  framekit::Frame fit_transform_folds(const framekit::Frame& X, const utils::FoldSet& folds);
  // AttributeError before a fit; KeyError for a key or numeric column the
  // frame lacks.
  framekit::Frame transform(const framekit::Frame& X, const Target& y = std::nullopt,
                            const FitParams& fit_params = {}) override;
  framekit::Frame transform(const framekit::Frame& X) const;
  // The key columns as text with "___NA___" for missing ones, the replacer's
  // export when it is on, one Map of the statistics table, one FillNa per
  // output with its global value, then the engine's precision.
  vexo::VexoFrame write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const override;

  // `prefix` + the key names joined by ":" + ":" + the numeric names joined
  // by ":" + "." and the function names joined by "." when any.
  static std::string get_col_name(const std::vector<std::string>& cat_col, const std::vector<std::string>& num_col,
                                  const std::vector<std::string>& fun_col = {},
                                  std::string_view prefix = "CVCatNumEnc:");

  const std::vector<std::string>& column_names() const { return column_names_; }
  const std::vector<std::string>& numerical_cols() const { return numerical_cols_; }
  // The key columns as text, then one column per output name.
  const framekit::Frame& table() const { return table_; }
  // The statistic over all training rows, per output name in output order.
  const std::vector<double>& global_mean() const { return global_mean_; }
  // One description per numeric column.
  const std::vector<std::string>& descriptions() const { return *f_desc_; }

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(cereal::base_class<FrameTransformer>(this), copy_, drop_na_, column_names_, numerical_cols_, func_,
       num_folds_, random_state_, cv_type_, min_rows_, replacer_, table_, global_mean_, fitted_);
  }

 private:
  // The frame variant runs this one on request and hands over its numeric
  // columns in their final order.
  friend class CVCatNumEncodeDT;

  struct Plan;
  Plan plan() const;
  // The key columns as text, missing ones "___NA___".
  framekit::Frame key_texts(const framekit::Frame& X) const;

  bool copy_ = true;
  bool drop_na_ = true;
  std::vector<std::string> column_names_;
  std::vector<std::string> numerical_cols_;
  std::vector<CatNumStat> func_{{"mean"}};
  int num_folds_ = 5;
  std::optional<std::int64_t> random_state_ = 1234;
  std::string cv_type_ = "KFold";
  std::optional<double> min_rows_;

  std::shared_ptr<UnfreqCategoryReplaceTransformer> replacer_;
  framekit::Frame table_;
  // table_ keyed by column_names_ (slot 0), for transforms.
  KeyedTables keyed_;
  std::vector<double> global_mean_;
  bool fitted_ = false;
};

}  // namespace vennelcore::transformers
