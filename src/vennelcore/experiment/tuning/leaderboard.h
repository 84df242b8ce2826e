#pragma once
// The leaderboard of the model and feature tuning: one row per individual
// of the scored tuning population with its special parameters, score,
// times, counts and the derived ranks; the choice of the tuned individual
// among the rows within a tolerance of the best score; and the three files
// people and the experiment report read.
//
//   auto lb = build_tuning_leaderboard(rows, job_status, maximize);
//   auto choice = choose_tuned_individual(lb, {.accuracy = 7, .classes = 2, .seeded = true});
//   write_tuning_leaderboard(lb, "AUC", logger, dir / "tuning_leaderboard.txt",
//                            dir / "tuning_leaderboard_simple.txt");
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/core/value.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/models/importance/table_forms.h"

namespace vennelcore::experiment {

// What the leaderboard reads of one individual, in population order.
struct TuningRow {
  core::Value special_parms = core::Value::dict();
  std::optional<double> score, score_sd, training_time;
  // The tree count of each fold model (NaN where a fold reported none).
  std::vector<double> optimal_n_estimators;
  // Active genes after the scoring.
  std::int64_t ngenes = 0;
  // Stored feature descriptions; none when the scoring stored none.
  std::optional<std::int64_t> nfeatures;
  // From the ordering: active genes before the scoring, the gene and feature limits.
  core::Value ngenes_start, ngenes_max, nfeatures_max;
};

using JobStatus = std::map<std::int64_t, std::string>;

struct TuningLeaderboard {
  // Columns in leaderboard order; a missing cell is None or NaN.
  models::DumpTable df;
  // Row labels: each row's position in the population.
  std::vector<std::int64_t> labels;
  std::int64_t best_id = 0;
  double best_score = 0, best_score_sd = 0;

  std::size_t column(std::string_view name) const;  // KeyError when absent
  bool has_column(std::string_view name) const;
  // The row holding `label`.
  std::size_t row_of(std::int64_t label) const;
};

// The table and its best-scoring row. Needs at least one scored row.
// KeyError when no row has `max_depth` or `max_leaves`.
TuningLeaderboard build_tuning_leaderboard(const std::vector<TuningRow>& rows, const JobStatus& job_status,
                                           bool maximize);

struct TuningChoiceArgs {
  int accuracy = 5;
  std::int64_t classes = 1;
  bool time_series = false;
  // A fixed seed picks the least complex candidate, none the fastest.
  bool seeded = false;
  bool maximize = false;
  logging::LoggerArg logger{};
};

struct TunedChoice {
  double tol = 0;
  std::int64_t best_id = 0;
  std::vector<std::int64_t> good_enough_ids;
  std::int64_t optimal_n_estimators = 0, best_ngenes = 0, best_nfeatures = 0;
};

// The tolerance in standard deviations of the best score for the knobs.
double tuning_tolerance(int accuracy, std::int64_t classes, bool time_series);

// Chooses the tuned row, appends the marks "isbest" and "good" and sorts
// the rows by score, best first (unscored rows last). Without a candidate
// (the best row's deviation missing, or no compared value present) the
// best-scoring row is taken.
TunedChoice choose_tuned_individual(TuningLeaderboard& lb, const TuningChoiceArgs& args);

// The JSON file beside a leaderboard text file: its final ".txt" replaced.
std::filesystem::path leaderboard_json_path(const std::filesystem::path& leaderboard_file);

// Logs the leaderboard and writes the text file, the JSON file beside it
// and the simple text file, each through a temporary name. `scorer` is the
// scorer's key ("AUC"). Missing cells of `lb` become empty texts and its
// rows are renumbered.
void write_tuning_leaderboard(TuningLeaderboard& lb, const std::string& scorer, const logging::LoggerArg& logger,
                              const std::filesystem::path& leaderboard_file,
                              const std::filesystem::path& leaderboard_simple_file);

// The three files of a run that did no tuning.
void write_no_tuning_leaderboard(const std::filesystem::path& leaderboard_file,
                                 const std::filesystem::path& leaderboard_simple_file);

}  // namespace vennelcore::experiment
