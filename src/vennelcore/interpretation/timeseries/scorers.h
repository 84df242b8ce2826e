#pragma once
// The experiment's scorer applied to a time-series interpretation's rows:
// per time step ("r2_ts.bin") and per time-series group ("groups_r2.bin").
// The two file names hold "r2" whatever the scorer is.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/metrics/scorer.h"
#include "vennelcore/utils/lenient_date.h"

namespace vennelcore::interpretation {

// The score of some rows and their number (rows with a missing target or
// prediction counted too).
struct ScoreRecord {
  double vaz_scorer = 0;
  std::int64_t count = 0;
};

// Scores the listed rows of a frame.
using ScoreFxn = std::function<ScoreRecord(const framekit::Frame&, std::span<const std::int64_t>)>;

// The run's score closure: `score_f` on the column `target` (actual) and
// "predictions", unweighted. A text target of a two-class model is read
// against its `labels`: 1 for the second (the class whose probability the
// predictions are), 0 for the first, missing for any other text.
ScoreFxn make_calc_vaz_score(metrics::ScorerFn score_f, std::string target,
                             std::vector<std::string> labels = {});

// Each row's time value read as a date-time (a text through the lenient
// reader, each distinct text once; a time column as its value); missing
// values stay missing. ValueError for a text that does not read.
std::vector<std::optional<utils::LenientDatetime>> parse_time_column(const framekit::Column& c);

// One score per distinct time value of `score_df` in time order, written
// with the time's date-time text (utils::datetime_text) under `time_col`
// and the score under `scorer`. ValueError when no step of the test window
// [start, end) has a score; nothing is written then.
void scorer_ts(const std::string& time_col, const ScoreFxn& score_fxn, const framekit::Frame& score_df,
               const std::string& tmp_dir, const std::string& scorer, const std::string& test_window_start,
               const std::string& test_window_end);

// The score per group of `time_groups_columns` (more than one name; else
// of the whole frame, labelled "index" 0), best first, missing scores last;
// for "R2" a score not above 0 becomes 0. Columns: the keys, the score,
// "count" (float64). Written to "groups_r2.bin" and returned. ValueError
// when no group has a score.
framekit::Frame scorer_per_group(const ScoreFxn& score_fxn,
                                 const std::vector<std::string>& time_groups_columns,
                                 const std::string& tmp_dir, const framekit::Frame& train_and_test_filtered,
                                 const std::string& scorer, bool maximize);

// Row positions of each group of the key columns, groups in ascending key
// order, rows with a missing key in none.
std::vector<std::vector<std::int64_t>> group_rows(const framekit::Frame& df,
                                                  const std::vector<std::string>& keys);

}  // namespace vennelcore::interpretation
