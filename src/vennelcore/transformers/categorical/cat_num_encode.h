#pragma once
// Out-of-fold numeric-by-category encoding on frames: for a group of
// categorical columns and a set of numeric columns, the mean, sd, min or max
// of each numeric column per combination of categories. Each training row
// gets the statistic over the rows of the other folds; new rows get the
// statistic over all training rows.
//
// A group statistic that is missing or infinite (the sd of a one-row group,
// a group of missing values, an infinite value) takes the statistic over the
// same rows without grouping: the fold's training rows in fitting, all
// training rows in the stored table. Only where that is missing or infinite
// too does -9999.0 stand in. A missing category is a category of its own;
// with `min_rows` set, one rarer than that joins the pooled rare categories.
//
// With the option `use_pandas` true, fit_transform and transform run the
// text-keyed variant CVCatNumEncodeF instead (its names, statistics and
// export); a fit of one kind leaves the encoder fitted for that kind only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/transformers/base/keyed_tables.h"
#include "vennelcore/transformers/base/transformer.h"
#include "vennelcore/transformers/categorical/cat_num_encode_f.h"
#include "vennelcore/transformers/categorical/rare_category.h"
#include "vennelcore/utils/folds.h"
#include "vennelcore/vexo/base/exporter.h"

namespace vennelcore::transformers {

class CVCatNumEncodeDT : public FrameTransformer {
 public:
  static constexpr std::string_view kClassName = "CVCatNumEncodeDT";
  static constexpr std::string_view kUnfreqReplacer = "____UNFREQ-CAT___";
  static constexpr double kSentinel = -9999.0;

  CVCatNumEncodeDT() = default;
  // ValueError naming a statistic other than mean, sd, min and max.
  CVCatNumEncodeDT(std::vector<std::string> cat_cols, std::vector<std::string> num_cols,
                   std::vector<std::string> func = {"mean"}, int num_folds = 5,
                   std::optional<std::int64_t> random_state = 1234, std::string cv_type = "KFold",
                   std::optional<double> min_rows = std::nullopt,
                   std::vector<std::string> output_features_to_drop = {}, bool copy = true, bool drop_na = true);
  static std::shared_ptr<Transformer> make(const core::ValueMap& bound);
  const TransformerClassInfo& class_info() const override;

  // Fits nothing: only fit_transform fits.
  CVCatNumEncodeDT& fit(const framekit::Frame& X, const Target& y = std::nullopt,
                        const FitParams& fit_params = {}) override;
  framekit::Frame fit_transform(const framekit::Frame& X, const Target& y = std::nullopt,
                                const FitParams& fit_params = {}) override;
  framekit::Frame fit_transform_folds(const framekit::Frame& X, const utils::FoldSet& folds);
  framekit::Frame transform(const framekit::Frame& X, const Target& y = std::nullopt,
                            const FitParams& fit_params = {}) override;
  framekit::Frame transform(const framekit::Frame& X) const;
  // The rare-category replacer's export when it is on, one Map of the stored
  // table, one FillNa per output, then AsType where needed.
  vexo::VexoFrame write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const override;

  // "CVCatNumEnc:<cats>:<num>" and ".<fun>" when fun is not empty.
  static std::string build_col_name(const std::string& cat_str, const std::string& num_str,
                                    const std::string& fun_str);
  // The statistic names, a repeated one numbered: mean, sd, mean -> mean0, sd, mean1.
  static std::vector<std::string> func_names(const std::vector<std::string>& func);

  const std::vector<std::string>& column_names() const { return column_names_; }
  const std::vector<std::string>& numerical_cols() const { return numerical_cols_; }
  // The statistics table: the categorical columns under their own names,
  // then one column per output (statistic-major); never missing or infinite.
  const framekit::Frame& table() const { return table_; }
  // The statistic over all training rows per output, in table order.
  const std::vector<double>& global_mean() const { return global_mean_; }
  // The table's output columns, statistic-major.
  const std::vector<std::string>& col_list() const { return col_list_; }

  // The text-keyed variant of the last fit with `use_pandas`; none otherwise.
  const std::shared_ptr<CVCatNumEncodeF>& pandas_variant() const { return pandas_; }

  template <class A>
  void serialize(A& ar, std::uint32_t version) {
    ar(cereal::base_class<FrameTransformer>(this), copy_, drop_na_, column_names_, numerical_cols_, func_,
       num_folds_, random_state_, cv_type_, min_rows_, replacer_, table_, global_mean_, col_list_, fitted_);
    if (version >= 2) ar(pandas_);
  }

 private:
  struct Plan;
  Plan plan() const;
  // Categorical columns (rare values replaced when on) then numeric ones in
  // dtype_global, under working names c0.., n0...
  framekit::Frame working(const framekit::Frame& X, const UnfreqCategoryReplaceTransformer* replacer) const;
  // The category columns of working(X, replacer_) (distinct category names),
  // with its checks and errors, read where they lie.
  std::vector<framekit::Column> working_categories(const framekit::Frame& X) const;
  framekit::Frame finish(std::vector<framekit::Column> by_col_list) const;

  bool copy_ = true;
  bool drop_na_ = true;
  std::vector<std::string> column_names_;
  std::vector<std::string> numerical_cols_;
  std::vector<std::string> func_{"mean"};
  int num_folds_ = 5;
  std::optional<std::int64_t> random_state_ = 1234;
  std::string cv_type_ = "KFold";
  std::optional<double> min_rows_;

  std::shared_ptr<UnfreqCategoryReplaceTransformer> replacer_;
  framekit::Frame table_;
  // table_ keyed by column_names_ (slot 0), for transforms.
  KeyedTables keyed_;
  std::vector<double> global_mean_;
  std::vector<std::string> col_list_;
  bool fitted_ = false;
  std::shared_ptr<CVCatNumEncodeF> pandas_;
};

}  // namespace vennelcore::transformers
