/*
 * Applies one scoring closure to different sets of row positions of a frame. make_calc_vaz_score
 * builds the closure; scorer_ts calls it once per time step and scorer_per_group once per group,
 * with the rows gathered by parse_time_column or group_rows. Rows are passed as positions, so the
 * frame must stay unchanged between gathering and scoring. Both scoring functions write their
 * table only after checking that there is a usable score.
 */
#include "vennelcore/interpretation/timeseries/scorers.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <unordered_map>

#include "framekit/matrix/ndarray.h"
#include "framekit/ops/sort.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/interpretation/timeseries/messages.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/paths.h"

namespace vennelcore::interpretation {

namespace {

// Turns an absent column into a KeyError that names it. The returned reference belongs to df and
// must not outlive it.
const framekit::Column& need_column(const framekit::Frame& df, const std::string& name) {
  if (!df.has_column(name)) throw KeyError(core::pyformat(tsmsg::kNoColumn, Value(name)));
  return df.column(name);
}

// The column's values as reals (missing as NaN) at the listed rows.
std::vector<double> reals_at(const framekit::Column& c, std::span<const std::int64_t> rows) {
  std::vector<double> out(rows.size());
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const auto i = static_cast<std::size_t>(rows[k]);
    out[k] = c.is_na(i) ? std::nan("") : c.get(i).as_double();
  }
  return out;
}

// Both cells must be present; group_rows leaves out rows with a missing key before it calls this.
bool same_cell(const framekit::Column& c, std::size_t i, std::size_t j) {
  if (c.ltype() == framekit::LType::str) return c.str(i) == c.str(j);
  return c.get(i) == c.get(j);
}

void write_frame(const framekit::Frame& f, const std::string& tmp_dir, const char* name) {
  storage::write_dataframe(f, storage::absolute_path(storage::join_path(tmp_dir, name)));
}

}  // namespace

// The closure owns its target and labels, so it may outlive the caller's strings. Columns are
// looked up on each call, so a missing one shows up as a KeyError when scoring, not here.
ScoreFxn make_calc_vaz_score(metrics::ScorerFn score_f, std::string target, std::vector<std::string> labels) {
  return [score_f, target = std::move(target), labels = std::move(labels)](
             const framekit::Frame& g, std::span<const std::int64_t> rows) {
    const framekit::Column& actual = need_column(g, target);
    const framekit::Column& pred = need_column(g, "predictions");
    std::vector<double> a;
    // Only a text target with exactly two labels is mapped to numbers; other targets are read as
    // reals.
    if (actual.ltype() == framekit::LType::str && labels.size() == 2) {
      a.resize(rows.size());
      for (std::size_t k = 0; k < rows.size(); ++k) {
        const auto i = static_cast<std::size_t>(rows[k]);
        const std::string_view v = actual.is_na(i) ? std::string_view() : actual.str(i);
        // With labels {"no", "yes"}, "yes" gives 1, "no" gives 0 and "maybe" gives NaN. Missing is
        // tested before the labels, so the empty view of a missing cell is not matched against
        // them.
        a[k] = actual.is_na(i) ? std::nan("") : v == labels[1] ? 1.0 : v == labels[0] ? 0.0 : std::nan("");
      }
    } else {
      a = reals_at(actual, rows);
    }
    const auto an = framekit::NdArray::from_vector(a);
    const auto p = framekit::NdArray::from_vector(reals_at(pred, rows));
    return ScoreRecord{score_f(an, p, nullptr, nullptr), static_cast<std::int64_t>(rows.size())};
  };
}

std::vector<std::optional<utils::LenientDatetime>> parse_time_column(const framekit::Column& c) {
  std::vector<std::optional<utils::LenientDatetime>> out(c.nrows());
  if (c.ltype() == framekit::LType::time) {
    for (std::size_t i = 0; i < c.nrows(); ++i) {
      // Time cells hold milliseconds and the date-time takes microseconds: 1500 becomes 1500000.
      if (!c.is_na(i)) out[i] = utils::LenientDatetime{c.get(i).as_int() * 1000, std::nullopt};
    }
    return out;
  }
  // Dates repeat across groups, so each text is parsed once and then looked up. With 100 groups
  // over the same 50 dates, 5000 rows need 50 parses.
  std::unordered_map<std::string, utils::LenientDatetime> seen;
  for (std::size_t i = 0; i < c.nrows(); ++i) {
    if (c.is_na(i)) continue;
    std::string text = c.ltype() == framekit::LType::str ? std::string(c.str(i)) : c.get(i).to_string();
    auto it = seen.find(text);
    if (it == seen.end()) it = seen.emplace(text, utils::parse_lenient_strict(text)).first;
    out[i] = it->second;
  }
  return out;
}

void scorer_ts(const std::string& time_col, const ScoreFxn& score_fxn, const framekit::Frame& score_df,
               const std::string& tmp_dir, const std::string& scorer, const std::string& test_window_start,
               const std::string& test_window_end) {
  const auto times = parse_time_column(need_column(score_df, time_col));
  // Steps by date-time, in time order: two layouts of one time are one step,
  // and month-first texts still come in the order of their dates.
  struct Step {
    utils::LenientDatetime t;
    std::vector<std::int64_t> rows;
  };
  // The key orders steps by instant first and by date-time text second. Rows at one instant whose
  // texts differ stay separate steps, next to each other.
  std::map<std::pair<std::int64_t, std::string>, Step> steps;
  for (std::size_t i = 0; i < times.size(); ++i) {
    // A row without a time belongs to no step and so is not scored here.
    if (!times[i]) continue;
    auto& s = steps[{times[i]->utc_us(), utils::datetime_text(*times[i])}];
    s.t = *times[i];
    s.rows.push_back(static_cast<std::int64_t>(i));
  }
  // A bound that is empty or yields no date-time stays unset. No step then counts as inside the
  // window, and the function ends in the ValueError below.
  const auto start = test_window_start.empty() ? std::nullopt : utils::parse_lenient(test_window_start);
  const auto end = test_window_end.empty() ? std::nullopt : utils::parse_lenient(test_window_end);
  std::vector<std::string> labels;
  std::vector<double> scores;
  bool scored_in_horizon = false;
  for (const auto& [key, s] : steps) {
    const ScoreRecord r = score_fxn(score_df, s.rows);
    labels.push_back(key.second);
    scores.push_back(r.vaz_scorer);
    // The forecast horizon: from the window's start (the first test step) up
    // to, not including, its end (one period past the last step), compared
    // as date-times, the same window as the rows the groups are scored on.
    const bool in_horizon = start && end && utils::compare(s.t, *start) >= 0 && utils::compare(s.t, *end) < 0;
    // Steps outside the window are scored and written as well; the flag only decides whether the
    // table is written at all.
    if (in_horizon && !std::isnan(r.vaz_scorer)) scored_in_horizon = true;
  }
  if (!scored_in_horizon) throw ValueError(core::pyformat(tsmsg::kNullInHorizon, Value(scorer)));
  framekit::Frame out({framekit::Column::from_strings(labels), framekit::Column::from_vector(scores)},
                      {time_col, scorer});
  write_frame(out, tmp_dir, "r2_ts.bin");
}

// Sorts the rows by key and cuts the order wherever a key changes, which works because equal keys
// lie next to each other after sorting. Keys B, A, B give a group with row 1, then one with rows 0
// and 2.
std::vector<std::vector<std::int64_t>> group_rows(const framekit::Frame& df,
                                                  const std::vector<std::string>& keys) {
  std::vector<const framekit::Column*> cols;
  std::vector<framekit::SortKey> sk;
  for (const auto& k : keys) {
    cols.push_back(&need_column(df, k));
    sk.push_back({k, false});
  }
  // Selecting columns keeps all rows, so the positions in order are also valid for df.
  const std::vector<int64_t> order = framekit::sort_order(df.select(std::span<const std::string>(keys)), sk);
  std::vector<std::vector<std::int64_t>> groups;
  std::size_t prev = 0;
  bool have_prev = false;
  for (const int64_t r : order) {
    const auto i = static_cast<std::size_t>(r);
    // A skipped row leaves prev alone, so it cannot split a run of equal keys.
    if (std::any_of(cols.begin(), cols.end(), [&](const framekit::Column* c) { return c->is_na(i); }))
      continue;
    const bool same = have_prev && std::all_of(cols.begin(), cols.end(), [&](const framekit::Column* c) {
                        return same_cell(*c, i, prev);
                      });
    // have_prev is false for the first kept row, so a group exists before back() is used.
    if (!same) groups.emplace_back();
    groups.back().push_back(r);
    prev = i;
    have_prev = true;
  }
  return groups;
}

framekit::Frame scorer_per_group(const ScoreFxn& score_fxn,
                                 const std::vector<std::string>& time_groups_columns,
                                 const std::string& tmp_dir, const framekit::Frame& train_and_test_filtered,
                                 const std::string& scorer, bool maximize) {
  // This is the same test as in get_unique_groups; the two must agree on when a frame counts as
  // one group.
  const bool grouped = time_groups_columns.size() > 1;
  std::vector<std::vector<std::int64_t>> groups;
  if (grouped) {
    groups = group_rows(train_and_test_filtered, time_groups_columns);
  } else {
    // The single group exists even for an empty frame, in which case the scorer is called with no
    // rows.
    groups.emplace_back(train_and_test_filtered.nrows());
    std::iota(groups[0].begin(), groups[0].end(), 0);
  }
  std::vector<double> score(groups.size()), count(groups.size());
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const ScoreRecord r = score_fxn(train_and_test_filtered, groups[g]);
    score[g] = r.vaz_scorer;
    count[g] = static_cast<double>(r.count);
  }
  // Best first, missing scores last; equal scores keep the key order.
  std::vector<std::size_t> order(groups.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    // NaN is handled before the plain comparison, because it compares false with everything and
    // would break the ordering that stable_sort requires. When maximizing, scores {0.2, NaN, 0.9}
    // give the order 2, 0, 1.
    if (std::isnan(score[b])) return !std::isnan(score[a]);
    if (std::isnan(score[a])) return false;
    return maximize ? score[a] > score[b] : score[a] < score[b];
  });
  std::vector<double> sorted_score, sorted_count;
  std::vector<std::int64_t> first_rows;
  for (const std::size_t g : order) {
    sorted_score.push_back(score[g]);
    sorted_count.push_back(count[g]);
    // Collected in sorted order, so the key columns taken below line up with the sorted scores.
    if (grouped) first_rows.push_back(groups[g].front());
  }
  std::vector<framekit::Column> cols;
  std::vector<std::string> names;
  if (grouped) {
    for (const auto& k : time_groups_columns) {
      cols.push_back(train_and_test_filtered.column(k).take(std::span<const std::int64_t>(first_rows)));
      names.push_back(k);
    }
  } else {
    // The whole frame has no key to show, so a constant 0 labels its row; top_bottom_group_scorer
    // removes this column again.
    cols.push_back(framekit::Column::from_vector(std::vector<std::int64_t>{0}));
    names.emplace_back("index");
  }
  framekit::Column score_col = framekit::Column::from_vector(sorted_score);
  if (scorer == "R2") {
    // A score not above 0 (missing included) counts as 0.
    bool all_zero = true;
    for (double& s : sorted_score) {
      // Written as a negated test so that NaN is caught along with zero and negatives: {0.8, -0.3,
      // NaN} becomes {0.8, 0, 0}. The earlier sort stays valid when maximizing, since the replaced
      // scores are already at the end.
      if (!(s > 0)) s = 0;
      all_zero = all_zero && s == 0;
    }
    // When each score is 0, the column is stored as integers instead of reals, so its type depends
    // on the data.
    score_col = all_zero && !sorted_score.empty()
                    ? framekit::Column::from_vector(std::vector<std::int64_t>(sorted_score.size(), 0))
                    : framekit::Column::from_vector(sorted_score);
  }
  cols.push_back(score_col);
  names.push_back(scorer);
  cols.push_back(framekit::Column::from_vector(sorted_count));
  names.emplace_back("count");
  // For "R2" the missing scores are 0 by now, so only a table without groups is refused; other
  // scorers fail here when each group's score is missing.
  if (score_col.count_na() == score_col.nrows()) {
    throw ValueError(core::pyformat(tsmsg::kNullGrouped, Value(scorer)));
  }
  framekit::Frame out(std::move(cols), std::move(names));
  write_frame(out, tmp_dir, "groups_r2.bin");
  return out;
}

}  // namespace vennelcore::interpretation
