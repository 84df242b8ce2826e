#pragma once
// The phases of an experiment that higher or parallel parts of the engine
// provide: the feature evolution (one iteration per `next()`) and the final
// pipeline. Whoever provides them installs them at start-up; with a hook
// left empty the driver logs that the phase is not available and goes on.

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framekit/frame/column.h"
#include "vennelcore/core/value.h"
#include "vennelcore/evolution/scoring/args.h"
#include "vennelcore/evolution/scoring/gene_gains.h"
#include "vennelcore/experiment/outputs/genes_summary.h"
#include "vennelcore/experiment/target/transform.h"
#include "vennelcore/genes/time_params.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/records/record.h"
#include "vennelcore/system/runtime_context.h"

namespace vennelcore::experiment {

class RundriverTask;

struct FoldFiles {
  std::string train_path;
  std::string valid_path;
};

using RowFold = std::pair<std::vector<std::int64_t>, std::vector<std::int64_t>>;

// What the search and the final pipeline are given: plain values only.
struct EvolutionRequest {
  std::string experiment_id;
  std::string tmp_dir;
  logging::LoggerArg logger;
  std::shared_ptr<system::RundriverRuntimeContext> context;
  std::shared_ptr<RundriverTask> task;
  // The cleaned training frame; for a classification its target holds label codes.
  std::string train_dt_path;
  std::pair<std::int64_t, std::int64_t> train_shape{0, 0}, valid_shape{0, 0}, test_shape{0, 0};
  std::string target;
  std::optional<std::string> weight_column;
  std::int64_t num_classes = 1;
  std::vector<std::string> labels;
  bool classification = false;
  std::vector<FoldFiles> folds;
  std::vector<RowFold> evolve_folds;
  std::string score_f_name;
  bool maximize = false;
  int accuracy = 5, time_tolerance = 5, interpretability = 5;
  std::int64_t iterations = 0, iter_num = 0, num_individuals = 4, seed = 0;
  std::optional<std::string> strategy;
  bool disable_gpus = false;
  Value col_dict;
  // Individuals the search starts from (imported from the feature brain, or tuned).
  evolution::Population initial_population;
  // The individual the parameter tuning chose; the default individual that
  // fills a short starting population is built from it (none: a new one).
  evolution::IndividualPtr base_individual;
  // A regression's target transform given by the caller; none: the one the
  // settings choose (experiment/target/choice.h).
  TargetTransformerPtr target_transform;
  // The model parameters the search starts from (none: the defaults of the
  // knobs, run_model_params).
  Value model_params;
  // The time-series record of a lag-based time-series run; none otherwise.
  std::shared_ptr<const genes::TimeSeriesGeneInfo> tsgi;
  // The driver's early-stopping scale, which it overwrites after each value
  // it draws; the search reads it (none: a scale of [0.0, 0.0] throughout).
  std::shared_ptr<std::vector<double>> stop_early_scale;
  // What the parameter tuning found (none without it): the best individual's
  // tree count, and the genes and features new individuals start with.
  std::optional<std::int64_t> optimal_n_estimators, best_ngenes, best_nfeatures;
  // The experiment's genes collection so far (the tuning's outputs and
  // created features); the search goes on adding to it. None: a new one.
  evolution::GenesCollectionPtr genes_collection;
};

// What one resumed iteration of the search hands back.
struct IterationRecord {
  std::int64_t iter_num = 0;
  double best_score = std::numeric_limits<double>::quiet_NaN();
  double best_score_sd = std::numeric_limits<double>::quiet_NaN();
  std::string best_model_type;
  std::int64_t models_trained_evolution = 0, models_evolution = 0, total_num_features_survived2 = 0,
               models_fs = 0;
  std::int64_t features_created = 0, population_size = 0, best_nfeatures = 0, best_ntransformers = 0;
  // The population and best individual, for the final hook; opaque to the driver.
  std::shared_ptr<void> state;
  // The population as the genes summary reads it, the best one's position and the genes collection.
  std::vector<GenesSummaryIndividual> summary_population;
  std::optional<std::int64_t> best_id;
  Value genes_collection;
  // The scored population and the genes collection of the iteration; empty
  // for a search that keeps no individuals (then no importance files or
  // feature-brain checkpoint are written).
  evolution::Population population;
  evolution::GenesCollectionPtr genes;
  // The best individual was put in front of `population` for a report (a
  // tuning batch it does not belong to): it is not counted as a member of
  // the batch (the first batch's plotting rule, the models last scored).
  bool best_prepended = false;
};

class EvolutionSearch {
 public:
  virtual ~EvolutionSearch() = default;
  // One iteration; none when the search is exhausted.
  virtual std::optional<IterationRecord> next() = 0;
};

struct FinalRequest {
  EvolutionRequest base;
  std::shared_ptr<void> state;
  // The training schema (one record per original feature, then the target).
  std::vector<records::RecordPtr> schema;
  std::optional<std::string> valid_dt_path, test_dt_path;
  // The test target and weights the test file does not hold (none: no such
  // values).
  std::optional<framekit::Column> orig_test_y, test_w;
  // The ensemble the knobs asked for: its level and the folds its base
  // models are fitted on.
  std::int64_t ensemble_level = 0;
  std::int64_t num_ensemble_folds = 4;
  // The ensemble's splits of the training rows as the validation scheme
  // made them; none: the final pipeline makes its own, or validates on the
  // validation data.
  std::optional<std::vector<RowFold>> ensemble_folds;
  // The final population the driver sampled, best first (empty: the
  // search's best individual alone).
  evolution::Population population;
  // The search's last population, whose genes name the final model's inputs.
  evolution::Population last_population;
  // The best individual's unfitted pipeline is already written (by
  // `write_unfitted`): the final fit does not write it again.
  bool unfitted_written = false;
};

struct FinalResult {
  std::optional<double> valid_score{}, valid_score_sd{}, test_score{}, test_score_sd{};
  std::string unfitted_pipeline_path{}, fitted_model_path{}, scoring_pipeline_path{};
  // Unset: no vexo pipeline was built; empty: building it failed, or the
  // builder found a step without a vexo form.
  std::optional<std::string> vexo_pipeline_path{};
  std::int64_t models_trained = 0;
  // The curves of the two scores; none where a score has no curve.
  records::RecordPtr valid_roc{}, valid_gains{}, valid_act_vs_pred{};
  records::RecordPtr test_roc{}, test_gains{}, test_act_vs_pred{};
  // The single final model's parameters; none for an ensemble.
  std::optional<Value> xgb_final_params{};
  // The descriptions of the final model's features, one entry per selected
  // feature; none until the final model is fitted.
  Value full_feature_desc{};
  // Summary values the final pipeline adds ("validation", thresholds, ...).
  ValueMap more_dict{};
  std::string valid_score_msg{}, test_score_msg{};
  bool pipeline_can_vexo = true;
  // The best individual as the final model scored it (its curves included).
  evolution::IndividualPtr final_individual{};
};

struct DriverHooks {
  std::function<std::unique_ptr<EvolutionSearch>(const EvolutionRequest&)> make_search{};
  std::function<FinalResult(const FinalRequest&)> fit_final{};
  // Writes the search's best individual's pipeline, unfitted, into the
  // experiment directory before the scoring schema (only `base` and `state`
  // of the request are read); none: the final fit writes it.
  std::function<void(const FinalRequest&)> write_unfitted{};
};

void set_driver_hooks(DriverHooks hooks);
const DriverHooks& driver_hooks();

}  // namespace vennelcore::experiment
