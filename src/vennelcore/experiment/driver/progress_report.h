#pragma once
// The progress record of one report (a search iteration, a tuning batch or
// the final model): checked, logged, and sent to the server through the
// task as {"type": "rundriver", "data": record}.

#include <cstdint>
#include <string>
#include <vector>

#include "vennelcore/core/value.h"
#include "vennelcore/evolution/individual/individual.h"
#include "vennelcore/experiment/driver/early_stopping.h"
#include "vennelcore/experiment/driver/hooks.h"
#include "vennelcore/logging/helpers.h"

namespace vennelcore::experiment {

class RundriverTask;

// The report type of the model and feature tuning; a tuning report of its
// first batch leaves the first row of its score table out.
inline constexpr std::string_view kParamFeatureTuningDesc = "Parameter & feature tuning";

// One plotted point of a population: its score (NaN when it has none) and
// the class name of its model.
struct ScoreRow {
  double score = 0;
  std::string model_type;
  std::int64_t iter = 0;
};
using ScoreTable = std::vector<ScoreRow>;
// Every score table reported so far, kept by the caller for the experiment.
using PlotList = std::vector<ScoreTable>;

struct ProgressInput {
  std::string report_type = "evolution";
  std::string experiment_id;
  std::string score_f_name;
  bool maximize = false;
  std::int64_t iter_num = 0, iterations = 0;
  std::int64_t total_num_models_trained = 0, total_num_models_to_train = 0, total_num_features_created = 0;
  // The iteration's figures; its population and best individual when the
  // search keeps individuals (otherwise its figures stand in for them).
  const IterationRecord* best = nullptr;
  const ScoreHistory* best_scores = nullptr;
  const std::vector<std::string>* best_types = nullptr;
  // Gains this report's score table; none: the table is not kept.
  PlotList* plot_df = nullptr;
  // The highest model count the experiment's reports have shown so far,
  // raised by this one; none: not kept. A report never shows fewer: a
  // tuning batch counts its members scored before (which it does not train
  // again), the tally the later phases go on from does not, and the count
  // would otherwise step back where they begin.
  std::int64_t* models_shown = nullptr;
};

// The fraction of the planned models trained, at most 1; 0 while nothing is planned.
double progress_fraction(std::int64_t trained, std::int64_t to_train);

// The members of `pop` that get a row of the score table: every one but the
// best individual (by identity); under the scorer hint "RelBest" only those
// scoring above half the best score (higher better) or below twice it.
std::vector<const evolution::Individual*> score_table_members(const evolution::Population& pop,
                                                              const evolution::Individual* best,
                                                              double best_score, bool maximize,
                                                              std::optional<std::string_view> limit_type);

// The ScoresTable record: the points of every table of `plot_df` (best 0),
// then the best-score history (best 1, iteration = position).
records::RecordPtr scores_table(const PlotList& plot_df, const ScoreHistory& best_scores,
                                const std::vector<std::string>& best_types);

// Checks the best individual's score ("Best individual has invalid score: %s"
// when it is absent or not finite, also for an aborted task), then - unless
// the task was aborted - logs the report and sends its record. Returns the
// record's map, or null after an abort.
Value report_progress_rundriver(RundriverTask& task, const logging::LoggerArg& logger,
                                const ProgressInput& in);

}  // namespace vennelcore::experiment
