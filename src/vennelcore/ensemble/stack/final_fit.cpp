#include "vennelcore/ensemble/stack/final_fit.h"

#include <algorithm>

#include "vennelcore/core/errors.h"
#include "vennelcore/ensemble/blend/blender_ex.h"
#include "vennelcore/ensemble/messages.h"
#include "vennelcore/ensemble/stack/report_facts.h"
#include "vennelcore/ensemble/stack/rule_files.h"
#include "vennelcore/ensemble/stack/stacked_ensemble.h"
#include "vennelcore/pools/thread_budget.h"

namespace vennelcore::ensemble {

namespace fk = framekit;

namespace {

class FinalStacked final : public experiment::FinalEnsemble {
 public:
  FinalStacked(std::shared_ptr<StackedEnsemble> ens, bool classification,
               std::shared_ptr<system::RundriverRuntimeContext> context)
      : ens_(std::move(ens)), classification_(classification), context_(std::move(context)) {}

  fk::NdArray predict(const std::variant<const fk::Frame*, std::string>& X) override {
    // A stored frame is read as it is, as the single model reads it.
    const EnsemblePredictOptions o{.clean_up_X = !std::holds_alternative<std::string>(X)};
    return classification_ ? ens_->predict_proba(X, o) : ens_->predict(X, o);
  }
  void remove_models() override { ens_->remove_models(); }
  void save(const std::string& path) const override { ens_->save(path); }
  void write_rule_files(const std::string& dir, const logging::LoggerArg& logger) const override {
    write_base_rule_files(*ens_->base_models, dir, logger, context_);
  }

 private:
  std::shared_ptr<StackedEnsemble> ens_;
  bool classification_;
  std::shared_ptr<system::RundriverRuntimeContext> context_;
};

FoldSets fold_sets(const experiment::FinalFoldSets& sets) {
  FoldSets out;
  for (const auto& set : sets) {
    utils::FoldSet folds;
    for (const auto& [train, valid] : set) folds.push_back({.train = train, .test = valid});
    out.push_back(std::move(folds));
  }
  return out;
}

}  // namespace

LinearBlenderExArgs final_blender_args(const experiment::FinalPipelineArgs& a) {
  LinearBlenderExArgs ba;
  ba.experiment_id = a.experiment_id;
  ba.context = a.context;
  ba.num_classes = a.num_classes;
  ba.score_f = BlendScorer::from_key(a.score_f_name);
  ba.maximize = a.maximize;
  ba.classification = a.classification;
  if (a.classification && a.labels) {
    std::vector<std::int64_t> codes(a.labels->size());
    for (std::size_t i = 0; i < codes.size(); ++i) codes[i] = static_cast<std::int64_t>(i);
    ba.labels = std::move(codes);
  }
  ba.precision = static_cast<double>(a.ensemble_level);
  ba.verbose = 1;
  ba.seed = a.seed;
  // The searches run side by side, each on one thread (their results are
  // taken in their own order, so the weights do not depend on how many run
  // at once). The final model's own thread count is no measure of them: it
  // is capped by the training rows a booster's thread keeps busy, and left
  // the repeats of a small experiment one after another on one thread.
  ba.n_jobs = std::max(1, pools::current_thread_budget());
  ba.repeats = 5;
  return ba;
}

std::unique_ptr<experiment::FinalEnsemble> fit_final_ensemble(const experiment::EnsembleFitRequest& r) {
  VZ_ASSERT(r.args && r.X && r.y, std::string(msg::kFinalFitNeeds));
  const experiment::FinalPipelineArgs& a = *r.args;
  const auto blender = std::make_shared<LinearBlenderEx>(final_blender_args(a));

  StackedEnsembleArgs ea;
  ea.population = a.population;
  ea.context = a.context;
  ea.meta_model = blender;
  if (a.ensemble_folds)
    ea.folds = fold_sets(*a.ensemble_folds);
  else
    ea.num_folds = a.num_ensemble_folds.value_or(3);
  ea.seed = a.seed;
  ea.num_classes = a.num_classes;
  ea.target = a.target;
  ea.holdout_preds_path = r.holdout_preds_path;
  // The driver's frames hold a classification's target as class codes
  // (positions in the labels): the base models then fit on those codes,
  // numbered as they stand, and the labels only name the predictions.
  const bool codes = a.classification && r.y->dtype() != fk::DType::str;
  if (a.classification && !codes) ea.labels = a.labels;
  ea.param = a.param;
  ea.logger = a.logger;
  ea.task = a.task;
  ea.kwargs = a.kwargs;
  auto ens = std::make_shared<StackedEnsemble>(std::move(ea));
  // The input columns' types as the experiment recorded them, as a single
  // final model keeps them.
  ens->dtypes.emplace(a.input_dtypes.begin(), a.input_dtypes.end());
  std::optional<fk::NdArray> w;
  if (r.w) w = *r.w;
  ens->fit(*r.X, *r.y, w, {.logger = a.logger});
  if (codes && a.labels) ens->labels = a.labels;

  auto out = std::make_unique<FinalStacked>(ens, a.classification, a.context);
  out->holdout_rows = ens->holdout_rows;
  if (ens->ensemble_importance)
    out->importance = std::make_shared<models::ExtendedImportance>(*ens->ensemble_importance);
  out->full_feature_desc = ens->full_feature_desc;
  out->report_model = ens->base_models->fold_model(ens->base_models->key(0, 0), a.context);
  out->stacked_report = stacked_report(*ens);
  return out;
}

}  // namespace vennelcore::ensemble
