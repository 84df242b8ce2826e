#pragma once
// What population scoring needs of its neighbours, as one small seam with
// plain defaults: the individual (an interface the engine's individual
// implements), its target transform (whose classes live in a higher
// layer), the fit of one fold model and the ladder that accepts a score.
// Start-up installs the real ones in every process that scores, workers
// included; the defaults serve tests and a bare engine.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framekit/frame.h"
#include "framekit/ndarray.h"
#include "vennelcore/core/value.h"
#include "vennelcore/genes/gene.h"
#include "vennelcore/utils/separators.h"

namespace vennelcore::evolution {

// A target transform by class name, constructor parameters and fitted
// state, so that it crosses processes and files as a Value.
struct TargetTransformState {
  std::string name = "TargetTransformer_identity";
  core::Value params = core::Value::dict();
  core::Value state = core::Value::none();

  // The name of the fold's target files: the class name, plus a digest of
  // the constructor parameters when there are any, so that two transforms
  // of one class with different parameters never share files.
  std::string file_name() const;
  core::Value to_value() const;
  static TargetTransformState from_value(const core::Value& v);
};

// One feature's importance: its assembled name and its gain.
using Importance = std::vector<std::pair<std::string, double>>;

// Everything the scoring stage stores in an individual.
struct IndividualScores {
  // The accepted score. Never NaN: a broken individual gets the worst value
  // of the scorer's direction and `failed` set.
  std::optional<double> score;
  double score_sd = 0;       // bootstrap deviation of the accepted score
  double score_fold_sd = 0;  // deviation of the fold scores
  bool failed = false;
  std::vector<double> cv_scores;
  std::vector<double> cv_score_means;
  std::vector<double> cv_score_stddevs;
  std::vector<double> training_times;
  std::vector<std::int64_t> optimal_n_estimators;
  Importance importance;               // averaged over folds, largest first, the largest 1
  Importance importance_unnormalized;  // the same order, mean gains
  // Assembled feature name -> description, over the folds.
  std::vector<std::pair<std::string, std::string>> feature_desc;
  core::Value curves = core::Value::dict();
  core::Value to_value() const;
  static IndividualScores from_value(const core::Value& v);
};

class ScoringIndividual {
 public:
  virtual ~ScoringIndividual() = default;
  // None until scored.
  virtual std::optional<double> score() const = 0;
  // Every gene of the genome in genome order, active or not.
  virtual std::vector<std::shared_ptr<genes::Gene>> genome_genes() const = 0;
  virtual TargetTransformState& target_transformer() = 0;
  // The individual's own model parameters, laid over the pass's.
  virtual core::Value model_params() const = 0;
  virtual const IndividualScores& scores() const = 0;
  // Stores the results; sets score() to `s.score`.
  virtual void store_scores(IndividualScores s) = 0;
  // The whole individual, for its hand-off file.
  virtual core::Value to_value() const = 0;
};
using IndividualPtr = std::shared_ptr<ScoringIndividual>;
using Population = std::vector<IndividualPtr>;

// The plain individual of tests and of a bare engine.
class PlainIndividual : public ScoringIndividual {
 public:
  PlainIndividual() = default;
  PlainIndividual(std::vector<std::shared_ptr<genes::Gene>> genes, TargetTransformState tt = {},
                  core::Value params = core::Value::dict());
  std::optional<double> score() const override { return scores_.score; }
  std::vector<std::shared_ptr<genes::Gene>> genome_genes() const override { return genes_; }
  TargetTransformState& target_transformer() override { return tt_; }
  core::Value model_params() const override { return params_; }
  const IndividualScores& scores() const override { return scores_; }
  void store_scores(IndividualScores s) override { scores_ = std::move(s); }
  core::Value to_value() const override;
  static IndividualPtr from_value(const core::Value& v);

 private:
  std::vector<std::shared_ptr<genes::Gene>> genes_;
  TargetTransformState tt_;
  core::Value params_ = core::Value::dict();
  IndividualScores scores_;
};

// The fit of one fold model.
struct FoldFitInput {
  framekit::Frame train_X;
  framekit::Frame valid_X;
  framekit::NdArray train_y;  // class index for classification
  framekit::NdArray valid_y;
  std::optional<framekit::NdArray> train_w;
  std::optional<framekit::NdArray> valid_w;
  core::Value params = core::Value::dict();
  std::int64_t num_classes = 1;  // 1: regression
  std::int64_t seed = 1234;
};
struct FoldFitResult {
  // Validation predictions: n values for regression, n x classes
  // probabilities for classification.
  framekit::NdArray preds;
  Importance importance;
  std::int64_t n_estimators = 0;
};

struct ScoringHooks {
  std::function<IndividualPtr(const core::Value&)> individual_from_value;
  // Fits `tt` on `y` (state changes in place) and returns the transformed y.
  std::function<framekit::NdArray(TargetTransformState& tt, const framekit::NdArray& y)> tt_fit_transform;
  std::function<framekit::NdArray(const TargetTransformState& tt, const framekit::NdArray& y)> tt_transform;
  std::function<framekit::NdArray(const TargetTransformState& tt, const framekit::NdArray& y)> tt_inverse;
  std::function<FoldFitResult(const FoldFitInput& in)> fit_predict;
  // The score the ladder accepts for one fold from its bootstrap scores;
  // the default accepts their mean. Keyed by level and fold.
  std::function<double(utils::TuneLevel tuning, std::int64_t fold_id, const std::vector<double>& boot_scores,
                       bool maximize)>
      ladder_accept;
};

// The defaults: PlainIndividual, the identity and log target transforms,
// an XGBoost fit of the fold, the mean as accepted score.
ScoringHooks default_scoring_hooks();
const ScoringHooks& scoring_hooks();
void set_scoring_hooks(ScoringHooks hooks);

// Array <-> Value (list of numbers or texts), for the target files.
core::Value array_to_value(const framekit::NdArray& a);
framekit::NdArray value_to_array(const core::Value& v);

}  // namespace vennelcore::evolution
