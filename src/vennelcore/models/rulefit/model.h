#pragma once
// RuleFitModel: the "rulefit" family. It fits trees through LightGBMModel
// (XGBoost's hist booster, leaf-wise), reads them from the booster's JSON
// model in this process, turns every root-to-leaf path into a rule, and
// fits a sparse linear model on the rule matrix (with `model_type` "rl",
// behind the scaled input columns): an L1 fit, then, when `n_rules` limits the kept terms, an L2
// refit of the kept ones. The fitted state is one record (rule ensemble,
// estimator, coefficients, rule table) held as the model's library model
// and stored in `model_bytes`; prediction rebuilds the rule matrix of the
// new rows and runs the estimator.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "framekit/matrix/ndarray.h"
#include "vennelcore/learnkit/linear/bool_csr.h"
#include "vennelcore/learnkit/linear/sparse_linear.h"
#include "vennelcore/models/lightgbm/model.h"
#include "vennelcore/models/rulefit/ensemble.h"
#include "vennelcore/models/rulefit/linear_block.h"

namespace vennelcore::models {

// One row of the rule table: a term's text, its kind ("rule" or "linear")
// and its coefficient per output.
struct RuleTableRow {
  std::string rule;
  std::string type;
  std::vector<double> coef;

  template <class Archive>
  void serialize(Archive& ar) {
    ar(rule, type, coef);
  }
};
using RuleTable = std::vector<RuleTableRow>;

// The rule table as a JSON text in the column-oriented frame layout: the
// members "rule", "type" and "coef", each an object keyed "0", "1", ... in
// row order; numbers rounded to ten decimals, NaN and infinities null,
// ASCII only, no spaces.
std::string rule_table_json(const RuleTable& table);

// The fitted-model record: "rule_ensemble", "lscv", "coef_", "rules"; with
// linear terms also the fitted scaler and the kept linear columns, so that
// the record alone rebuilds the design of new rows.
class RuleFitRecord final : public LibraryModel {
 public:
  RuleEnsemble rule_ensemble;
  learnkit::SparseLinearModel lscv;
  std::vector<std::vector<double>> coef_;
  RuleTable rules;
  bool linear = false;
  LinearScaler scaler;
  std::vector<bool> feature_mask;

  framekit::NdArray predict(const framekit::Frame& X, const ValueMap& kwargs) override;
  bool has_predict_proba() const override { return lscv.num_classes() >= 2; }
  framekit::NdArray predict_proba(const framekit::Frame& X, const ValueMap& kwargs) override;
  std::string to_bytes() const override;
  std::string name() const override { return "RuleFit"; }
  static std::shared_ptr<RuleFitRecord> from_bytes(const std::string& bytes);

  // The design of the rows of X (columns in fitted order): the kept linear
  // columns, then the kept rules.
  learnkit::BoolCsr design(const framekit::Frame& X, int threads) const;
  learnkit::BoolCsr design(const FloatMatrixView& X, int threads) const;
  framekit::NdArray predict_design(const learnkit::BoolCsr& Z, bool proba) const;
};

class RuleFitModel : public LightGBMModel {
 public:
  // The keys "verbose" (default 1), "alpha" (None: 0.001; at least 0),
  // "sgd_learning_rate" (0.01), "sgd_learning_rate_schema" ("optimal"),
  // and "n_rules" (None or -1: no limit; else a positive integer) are the
  // model's own and do not reach `params`.
  RuleFitModel(std::shared_ptr<system::RundriverRuntimeContext> context,
               const std::optional<std::string>& unfitted_pipeline_path = std::nullopt,
               Names transformed_features = std::nullopt, const ValueMap& kwargs = {});

  std::string class_name() const override { return "RuleFitModel"; }
  bool has_pred_contribs() const override { return false; }
  bool has_output_margin() const override { return false; }
  vexo::VexoFrame write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const override;

  framekit::NdArray predict_internal_booster(const framekit::Frame& X, bool proba, ValueMap kwargs) override;
  // The rule columns of the rows of X (fitted columns selected by name).
  learnkit::BoolCsr transform(const framekit::Frame& X);
  // The fitted record (deserialised once from model_bytes).
  std::shared_ptr<RuleFitRecord> record();

  // During the fit only (AssertionError "only to be called during fit()"
  // once fitted): one row per kept term.
  RuleTable get_rules(bool exclude_zero_coef = false) const;
  // Stores the rule table in `rules` and the per-feature importance.
  void calc_imp_rulefit();

  // Writes the rule table as JSON to `file_path` (temporary name, rename).
  void save_rules_to_file(const std::string& file_path);

  // "RuleFitModel_" and five hexadecimal digits of a fresh random UUID.
  std::string id;
  std::optional<std::int64_t> n_rules;
  double alpha = 0.001;
  Value sgd_learning_rate = 0.01;
  std::string sgd_learning_rate_schema = "optimal";
  std::int64_t n_jobs = -1;
  // The kinds of terms of the linear fit: "r" rules (always, as made), with
  // "l" the scaled input columns too (set on the field; no parameter sets it).
  std::string model_type = "r";
  bool lin_standardise = true;
  std::vector<double> intercept_;
  std::vector<bool> rule_mask;
  // With linear terms: one entry per input column, true where it was kept.
  std::vector<bool> feature_mask;
  bool has_linear_terms() const { return model_type.find('l') != std::string::npos; }

  // Live during the fit only.
  std::shared_ptr<RuleEnsemble> ensemble;
  std::shared_ptr<learnkit::SparseLinearModel> lscv;
  std::optional<LinearScaler> scaler;
  std::optional<std::vector<std::vector<double>>> coef_;
  std::optional<RuleTable> rules;

  template <class Archive>
  void save(Archive& ar) const;
  template <class Archive>
  void load(Archive& ar);

 protected:
  RuleFitModel() = default;
  friend class cereal::access;

  void _fit(const framekit::Frame& X, const framekit::NdArray& y, const FitArgs& args,
            ValueMap& kwargs) override;
  std::shared_ptr<LibraryModel> model_from_bytes(const std::string& bytes) const override;

 private:
  int rule_threads() const;
  std::vector<DumpTree> dump_trees();
  std::vector<double> target_positions(const framekit::NdArray& y) const;
  void fit_lasso(const learnkit::BoolCsr& Z, const std::vector<double>& y);
};

// The factory "RuleFitModel" of the model catalogue. Every program calls it
// once at start-up.
void register_rulefit_model();

}  // namespace vennelcore::models

CEREAL_SPECIALIZE_FOR_ALL_ARCHIVES(vennelcore::models::RuleFitModel,
                                   cereal::specialization::member_load_save);
