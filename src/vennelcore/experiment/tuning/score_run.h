#pragma once
// The scoring run of a tuning population: consecutive batches of the
// host's tasks-per-batch size, each prepared (importance shared from an
// earlier individual, provisional individuals built afresh), scored through
// the population scorer and finished by the bookkeeping (best individual,
// feature-brain checkpoint, progress, stop test).
//
//   TuningRunArgs a{.logger = logger, .score_f = "AUC", .scorer = default_population_scorer(), ...};
//   const auto r = score_tuning_population(pop, a);   // pop changed in place
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/core/value.h"
#include "vennelcore/evolution/brain/feature_brain.h"
#include "vennelcore/evolution/scoring/args.h"
#include "vennelcore/experiment/driver/early_stopping.h"
#include "vennelcore/experiment/driver/progress_report.h"
#include "vennelcore/experiment/tuning/leaderboard.h"
#include "vennelcore/experiment/tuning/population_scorer.h"
#include "vennelcore/genes/factories.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/system/runtime_context.h"

namespace vennelcore::experiment {

class RundriverTask;

struct TuningRunArgs {
  std::shared_ptr<system::RundriverRuntimeContext> context{};
  // The caller's histories; each gets one entry per finished batch.
  PlotList* plot_df = nullptr;
  // The highest model count shown so far (ProgressInput::models_shown).
  std::int64_t* models_shown = nullptr;
  ScoreHistory* best_scores = nullptr;
  std::vector<std::string>* best_types = nullptr;
  ScoreHistory* best_score_sds = nullptr;
  std::int64_t iter_num = 0, iterations = 0;
  core::Value param = core::Value::dict();
  std::vector<std::int64_t> shape{};
  std::optional<std::string> target{}, weight_column{};
  std::int64_t random_state = 0;
  logging::LoggerArg logger{};
  bool maximize = false;
  std::int64_t num_validation_splits = 1;
  // The scorer's catalogue key ("AUC") and the name shown with the scores.
  std::string score_f{}, score_f_name{};
  core::Value labels = core::Value::none();
  // Running totals of the progress reports; raised during the run only.
  std::int64_t total_num_models_trained1 = 0, total_num_models_to_train = 0, total_num_features_survived1 = 0;
  evolution::GenesCollectionPtr genes_collection{};
  bool disable_gpus = true;
  int accuracy = 5, time_tolerance = 5, interpretability = 5;
  std::optional<genes::TrainShape> train_shape{};
  std::string report_type{kParamFeatureTuningDesc};
  std::shared_ptr<const genes::TimeSeriesGeneInfo> tsgi{};
  // Where each batch checkpoints its best individual; none: no checkpoint.
  std::optional<evolution::BrainPaths> best_brain_paths_and_files{};
  // The experiment's task; none: no progress messages and no stop test.
  std::shared_ptr<RundriverTask> task{};
  std::optional<std::string> experiment_id{};
  // The experiment's "STOP" entry (a file or a directory); empty: none is
  // looked for. It counts only when made at or after `run_start`, as in the
  // search: one an earlier run left in a reused directory is no request to
  // this run. The default start lets any entry count.
  std::string stop_file{};
  std::chrono::system_clock::time_point run_start{};
  // Further entries for the individual building and the scoring ("tmp_dir", ...).
  core::ValueMap kwargs{};
  PopulationScorerPtr scorer{};
  // Individuals per batch; none: the host's tasks per tuning batch.
  std::optional<std::int64_t> batch_base{};
};

struct TuningRunResult {
  std::int64_t models_trained = 0;
  JobStatus job_status;
  std::int64_t iter_num = 0, iterations = 0;
  evolution::GenesCollectionPtr genes_collection;
};

// Whether importance is shared between tuning individuals at this accuracy.
bool tuning_shares_importance(int accuracy);

// The model kinds of positions [first, first + count) of `pop`, each once,
// sorted, without "Model": "[LightGBM, XGBoost]".
std::string tuning_model_types(const evolution::Population& pop, std::size_t first, std::size_t count);

TuningRunResult score_tuning_population(evolution::Population& pop, TuningRunArgs& args);

}  // namespace vennelcore::experiment
