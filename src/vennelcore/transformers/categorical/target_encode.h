#pragma once
// Out-of-fold target encoding of one group of categorical columns.
//
// fit_transform gives every training row the mean response of its category
// combination over the rows of the other folds, blended towards the prior
// (the response's mean over all training rows) with the sigmoid weight
// 1 / (1 + exp(-((n - inflection_point) / steepness))) of that row count n;
// a combination whose rows all lie in the row's own fold takes the fold
// prior (the plain mean outside the fold). The lookup tables keep, per
// combination, the same blend over all its rows; transform looks new rows
// up in them, and a combination they do not hold gets the prior.
//
// A multi-class target is encoded class by class (one indicator response
// per class, in ascending class order). With more classes than `max_k`, one
// truncated SVD fitted on the out-of-fold class encodings reduces them to
// at most `max_k` latent columns; the same projection is applied to the
// lookup tables and to the class priors, so training and new rows are
// encoded in one basis.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/transformers/base/frame_archive.h"
#include "vennelcore/transformers/base/keyed_tables.h"
#include "vennelcore/transformers/base/transformer.h"
#include "vennelcore/transformers/categorical/rare_category.h"

namespace vennelcore::transformers {

struct TargetEncodeParams {
  std::vector<std::string> cat_cols = {};
  int num_folds = 5;
  std::optional<std::int64_t> random_state = 42;
  std::string cv_type = "KFold";
  double inflection_point = 10;
  double steepness = 20;
  std::optional<double> min_rows = std::nullopt;
  bool multi_class = false;
  int max_k = 5;
  std::string algorithm = "arpack";
  std::vector<std::string> output_features_to_drop = {};
  bool copy = true;
};

// The sigmoid weight of a row count.
double target_encode_weight(double n, double k, double f);

// What every target encoder shares: the parameters and their checks, the
// single column group (the given names sorted), the input names and the
// weight functions. Its own fit, transform and fit_transform refuse to run;
// CVTargetEncodeDT is the encoder that works.
class CVTargetEncodeF : public FrameTransformer {
 public:
  static constexpr std::string_view kClassName = "CVTargetEncodeF";
  static constexpr std::string_view kUnfreqReplacer = "____UNFREQ-CAT___";

  CVTargetEncodeF() = default;
  // AssertionError for max_k < 1. `f_desc_extra` is the caller's
  // (inflection_point, steepness, min_rows) as given: pass their literals.
  explicit CVTargetEncodeF(TargetEncodeParams params, core::Value f_desc_extra = core::Value());
  static std::shared_ptr<Transformer> make(const core::ValueMap& bound);
  const TransformerClassInfo& class_info() const override;

  // Every group's names, group after group.
  std::vector<std::string> input_feature_names() const override;

  // DeprecationWarning "use CVTargetEncodeDT instead".
  framekit::Frame fit_transform(const framekit::Frame& X, const Target& y = std::nullopt,
                                const FitParams& fit_params = {}) override;
  framekit::Frame transform(const framekit::Frame& X, const Target& y = std::nullopt,
                            const FitParams& fit_params = {}) override;
  // Exception "must not be called": encoders are fitted through fit_transform only.
  CVTargetEncodeF& fit(const framekit::Frame& X, const Target& y = std::nullopt,
                       const FitParams& fit_params = {}) override;
  // DeprecationWarning "use CVTargetEncodeDT instead".
  vexo::VexoFrame write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const override;

  // The sigmoid weight of every count of `n`, written over it; returns `n`.
  std::vector<double>& lambda_func_sigmoid(std::vector<double>& n, double k, double f) const;
  // n / (n + m).
  static double lambda_func_simple(double n, double m) { return n / (n + m); }
  // The mean of `x` blended with the prior `bias` by the sigmoid weight of
  // the count of `x`; AttributeError while no prior is set.
  double smooth_mean(const std::vector<double>& x) const;
  // The prior smooth_mean blends towards; its caller sets it.
  std::optional<double> bias;

  const TargetEncodeParams& params() const { return params_; }
  const std::vector<std::vector<std::string>>& column_names() const { return column_names_; }

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(cereal::base_class<FrameTransformer>(this), params_.cat_cols, params_.num_folds, params_.random_state,
       params_.cv_type, params_.inflection_point, params_.steepness, params_.min_rows, params_.multi_class,
       params_.max_k, params_.algorithm, params_.output_features_to_drop, params_.copy, column_names_);
  }

 protected:
  // Binds the constructor parameters of either encoder class.
  static std::pair<TargetEncodeParams, core::Value> bind(const core::ValueMap& bound);

  TargetEncodeParams params_;
  std::vector<std::vector<std::string>> column_names_;
};

class CVTargetEncodeDT : public CVTargetEncodeF {
 public:
  static constexpr std::string_view kClassName = "CVTargetEncodeDT";
  static constexpr std::string_view kFoldColName = "___FOLD___";
  static constexpr std::string_view kCountColName = "___COUNT___";
  static constexpr std::string_view kAlphaName = "___ALPHA___";

  CVTargetEncodeDT() = default;
  explicit CVTargetEncodeDT(TargetEncodeParams params, core::Value f_desc_extra = core::Value())
      : CVTargetEncodeF(std::move(params), std::move(f_desc_extra)) {}
  static std::shared_ptr<Transformer> make(const core::ValueMap& bound);
  const TransformerClassInfo& class_info() const override;

  // The out-of-fold encoding of X, one column per kept output name.
  framekit::Frame fit_transform(const framekit::Frame& X, const Target& y = std::nullopt,
                                const FitParams& fit_params = {}) override;
  // The sigmoid weight of every row count in the first column of `n` (by
  // position, cast to float64), as a new one-column frame in row order.
  virtual framekit::Frame lambda_func_sigmoid(const framekit::Frame& n, double k, double f) const;
  // The encoder is fitted through fit_transform only: Exception.
  CVTargetEncodeDT& fit(const framekit::Frame& X, const Target& y = std::nullopt,
                        const FitParams& fit_params = {}) override;
  // Lookups of X's combinations; y is accepted and ignored.
  framekit::Frame transform(const framekit::Frame& X, const Target& y = std::nullopt,
                            const FitParams& fit_params = {}) override;
  // The transform in the scoring pipeline: the rare-category replacement
  // (when `min_rows` is set), one Map per stored table, one FillNa per output
  // name, then the engine's precision. Infinite encodings
  // are filled as transform fills them. AssertionError before a fit.
  vexo::VexoFrame write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const override;

  const std::vector<double>& biases() const { return biases_; }
  // Output name to fill value, in output order.
  const std::vector<std::pair<std::string, double>>& nan_filler() const { return nan_filler_; }
  // One map per output position: group input names to its lookup table.
  using TableMap = std::vector<std::pair<std::vector<std::string>, framekit::Frame>>;
  const std::vector<TableMap>& results_list() const { return results_list_; }
  const std::shared_ptr<UnfreqCategoryReplaceTransformer>& unfreq_replacer_tr() const {
    return unfreq_replacer_tr_;
  }
  // Latent columns kept by the last multi-class reduction; none without one.
  std::optional<int> fitted_k() const { return fitted_k_; }
  // Where the last reduced fold ran ("cpu"); empty before one.
  const std::string& algotype() const { return algotype_; }

  template <class A>
  void serialize(A& ar, std::uint32_t version) {
    ar(cereal::base_class<FrameTransformer>(this), params_.cat_cols, params_.num_folds, params_.random_state,
       params_.cv_type, params_.inflection_point, params_.steepness, params_.min_rows, params_.multi_class,
       params_.max_k, params_.algorithm, params_.output_features_to_drop, params_.copy, column_names_,
       biases_, nan_filler_, results_list_, unfreq_replacer_tr_, fitted_k_);
    if (version >= 2) ar(algotype_);
  }

 private:
  // Reduces the group's out-of-fold class encodings fold by fold; leaves
  // the kept latent columns in X_g (ordered by fold) and their means over
  // the folds in X_c, and returns how many were kept.
  int reduce_by_fold(framekit::Frame& X_g, framekit::Frame& X_c, const std::vector<std::string>& group,
                     const std::vector<std::string>& y_names);

  std::vector<double> biases_;
  std::vector<std::pair<std::string, double>> nan_filler_;
  std::vector<TableMap> results_list_;
  std::shared_ptr<UnfreqCategoryReplaceTransformer> unfreq_replacer_tr_;
  std::optional<int> fitted_k_;
  std::string algotype_;
  // The tables of results_list_ keyed, in their order over all maps.
  KeyedTables keyed_;
};

}  // namespace vennelcore::transformers
