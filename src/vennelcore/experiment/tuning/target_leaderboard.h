#pragma once
// The target-transform tuning leaderboard: one row per trial individual,
// best score first in the scorer's direction (stable: equal scores keep
// their job order, unscored rows last), published in the log, as a "psql"
// text table and as its column-oriented JSON twin.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/logging/helpers.h"
#include "vennelcore/models/importance/table_forms.h"

namespace vennelcore::experiment {

struct TargetTrialRow {
  std::string transformer;  // the class name of the trial's target transform
  std::optional<double> score;
  std::optional<double> score_sd;
  std::optional<std::string> job_status;
};

struct TargetLeaderboard {
  // "job order", "transformer", "scores", "scores_sd", "job status",
  // "rel_scores", "z-score", "isbest"; missing cells hold "".
  models::DumpTable table;
  // The job order of the winner: the plain best score, lowest job order on ties.
  std::size_t best_id = 0;
};

// None when no row has a score (none and NaN count as no score).
std::optional<TargetLeaderboard> make_target_leaderboard(const std::vector<TargetTrialRow>& rows,
                                                         bool maximize);

// The title line (ends in a line feed) for a scorer key such as "RMSE".
std::string target_leaderboard_title(const std::string& scorer);

// Logs the title and each table line at info level, then writes the text
// file and, beside it, the JSON file whose name replaces the final ".txt"
// by ".json"; each file goes to a temporary name first and is renamed, the
// text file before the JSON file. ValueError for a path without ".txt".
void publish_target_leaderboard(const logging::LoggerArg& logger, const TargetLeaderboard& board,
                                const std::string& scorer, const std::string& leaderboard_file);

}  // namespace vennelcore::experiment
