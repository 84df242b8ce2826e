/*
 * Ranks the trials of a target-transform tuning and publishes the ranking. Building first finds
 * the winner, then sorts row indices rather than the rows, so each index still serves as the job
 * order, and finally fills the table column by column with values measured against the winner.
 * Publishing renders that table once as text for both the log and the text file, and once more as
 * JSON. A missing score and a NaN are treated alike throughout.
 */
#include "vennelcore/experiment/tuning/target_leaderboard.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numeric>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/experiment/outputs/status_files.h"
#include "vennelcore/experiment/tuning/autotune_messages.h"

namespace vennelcore::experiment {

namespace {

// Keeps the divisions below finite when the best score or its deviation is 0.
constexpr double kEps = 1e-15;

bool present(const std::optional<double>& v) {
  return v && !std::isnan(*v);
}

core::Value cell(const std::optional<double>& v) {
  return present(v) ? core::Value(*v) : core::Value("");
}

}  // namespace

std::optional<TargetLeaderboard> make_target_leaderboard(const std::vector<TargetTrialRow>& rows,
                                                         bool maximize) {
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!present(rows[i].score)) continue;
    // The strict comparison keeps the earlier row on a tie, in line with the stable sort below, so
    // the winner is also the first table row.
    if (!best || (maximize ? *rows[i].score > *rows[*best].score : *rows[i].score < *rows[*best].score))
      best = i;
  }
  if (!best) return std::nullopt;
  const double best_score = *rows[*best].score;
  const bool has_best_sd = present(rows[*best].score_sd);
  const double best_sd = has_best_sd ? *rows[*best].score_sd : 0.0;

  std::vector<std::size_t> order(rows.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const bool pa = present(rows[a].score), pb = present(rows[b].score);
    // Unscored rows go last in both directions and count as equal to each other. Letting a NaN
    // reach the score comparison would break the ordering the sort requires.
    if (pa != pb) return pa;
    if (!pa) return false;
    return maximize ? *rows[a].score > *rows[b].score : *rows[a].score < *rows[b].score;
  });

  TargetLeaderboard out;
  out.best_id = *best;
  out.table.columns = {"job order",  "transformer", "scores",  "scores_sd",
                       "job status", "rel_scores",  "z-score", "isbest"};
  out.table.cells.assign(out.table.columns.size(), {});
  for (const std::size_t i : order) {
    const auto& r = rows[i];
    std::optional<double> rel, z;
    if (present(r.score)) {
      // The winner gets about 1 and weaker positive scores less. Maximizing, 0.6 against a best of
      // 0.8 gives 0.75; minimizing, 4 against a best of 2 gives 2, inverted to 0.5.
      rel = *r.score / (best_score + kEps);
      if (!maximize) rel = 1.0 / (*rel + kEps);
      // Distance from the best score in units of the winner's own deviation, not the row's: 0.6
      // against 0.8 with a deviation of 0.1 gives about 2. Without that deviation the whole column
      // stays blank.
      if (has_best_sd) z = std::fabs(*r.score - best_score) / (best_sd + kEps);
    }
    // Cells are stored by column, so each row must add exactly one value to each of the eight, in
    // the order of the column names above.
    auto& c = out.table.cells;
    c[0].emplace_back(static_cast<std::int64_t>(i));
    c[1].emplace_back(r.transformer);
    c[2].push_back(cell(r.score));
    c[3].push_back(cell(r.score_sd));
    c[4].push_back(r.job_status ? core::Value(*r.job_status) : core::Value(""));
    c[5].push_back(cell(rel));
    c[6].push_back(cell(z));
    c[7].emplace_back(i == *best ? "*" : "");
  }
  return out;
}

std::string target_leaderboard_title(const std::string& scorer) {
  std::string label = scorer;
  // The unsigned char parameter matters: std::toupper is undefined for negative char values.
  std::transform(label.begin(), label.end(), label.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
  return core::pyformat(kTargetLeaderboardTitle, core::Value(label));
}

void publish_target_leaderboard(const logging::LoggerArg& logger, const TargetLeaderboard& board,
                                const std::string& scorer, const std::string& leaderboard_file) {
  constexpr std::string_view kTxt = ".txt";
  // Checked before anything is logged or written, so a refused path leaves no partial output.
  if (!leaderboard_file.ends_with(kTxt))
    throw ValueError(core::pyformat(kLeaderboardNotTxt, core::Value(leaderboard_file)));
  const std::string title = target_leaderboard_title(scorer);
  const std::string table = models::psql_text(board.table);
  logging::loggerinfo(logger, title);
  std::size_t start = 0;
  while (start < table.size()) {
    const auto end = table.find('\n', start);
    // Each table line becomes its own log entry, without its line feed.
    logging::loggerinfo(logger, table.substr(start, end - start));
    start = end + 1;
  }
  write_text_atomically(leaderboard_file, title + table);
  const std::string json_file = leaderboard_file.substr(0, leaderboard_file.size() - kTxt.size()) + ".json";
  write_text_atomically(json_file, models::columns_json_text(board.table, std::nullopt));
}

}  // namespace vennelcore::experiment
