/*
 * Turns the scored individuals of a tuning run into a table, picks the tuned row and writes the
 * result files. The three main steps share one TuningLeaderboard, whose cells and labels run in
 * parallel, row by row. Building must come first, because the choice looks up derived columns such
 * as "z-score" and "complexity" by name. The choice then appends its marks and reorders the rows.
 * Writing comes last, since it replaces missing numbers with empty texts and renumbers the labels,
 * after which the table can no longer be computed on.
 */
#include "vennelcore/experiment/tuning/leaderboard.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numeric>

#include "framekit/pandas/pandas_json.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/experiment/outputs/status_files.h"
#include "vennelcore/experiment/tuning/param_messages.h"

namespace vennelcore::experiment {

namespace msg = param_tuning_messages;

namespace {

// Added to denominators so that a zero maximum or a zero deviation still divides: with no trees
// anywhere, 0 / 1e-15 gives 0 instead of NaN.
constexpr double kEps = 1e-15;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// An empty text does not count as missing, so cells blanked for the files are no longer recognised
// here.
bool missing(const Value& v) { return v.is_null() || (v.is_double() && std::isnan(v.as_double())); }

// A column as a data frame holds it: whole numbers beside reals or beside
// missing cells become reals (missing ones NaN); any other mix stays as given.
std::vector<Value> frame_column(std::vector<Value> cells) {
  // One pass classifies the column before any cell changes. For example 3, null, 5 becomes 3.0,
  // NaN, 5.0, while 3, 5 stays whole and "a", null keeps its null.
  bool any_missing = false, all_numbers = true, any_real = false, any_present = false;
  for (const Value& v : cells) {
    if (missing(v)) {
      any_missing = true;
      continue;
    }
    any_present = true;
    if (v.is_double()) any_real = true;
    else if (!v.is_int()) all_numbers = false;
  }
  // With nothing present there is no type to keep, so the whole column becomes NaN. An empty
  // column also ends here and is returned empty.
  if (!any_present) {
    for (Value& v : cells) v = Value(kNaN);
    return cells;
  }
  if (all_numbers && (any_missing || any_real))
    for (Value& v : cells) v = missing(v) ? Value(kNaN) : Value(v.as_double());
  return cells;
}

std::vector<Value> reals(const std::vector<double>& xs) {
  std::vector<Value> out;
  out.reserve(xs.size());
  for (double x : xs) out.emplace_back(x);
  return out;
}

std::vector<Value> ints(const std::vector<std::int64_t>& xs) {
  std::vector<Value> out;
  out.reserve(xs.size());
  for (std::int64_t x : xs) out.emplace_back(x);
  return out;
}

// The member pointer lets one loop serve score, deviation and training time. Absent values become
// NaN rather than being skipped, so entry r still belongs to row r.
std::vector<double> opt_reals(const std::vector<TuningRow>& rows, std::optional<double> TuningRow::* field) {
  std::vector<double> out;
  for (const auto& r : rows) out.push_back((r.*field).value_or(kNaN));
  return out;
}

// The largest present value; NaN when none is present.
double nanmax(const std::vector<double>& xs) {
  // NaN marks that nothing has been found yet. Any comparison with NaN is false, so the first
  // present value needs the explicit isnan(best) test to get in.
  double best = kNaN;
  for (double x : xs)
    if (!std::isnan(x) && (std::isnan(best) || x > best)) best = x;
  return best;
}

// A cell as a real, the way a frame's conversion to floats reads it.
double as_real(const Value& v) {
  if (missing(v)) return kNaN;
  if (v.is_number()) return v.as_double();
  if (v.is_string()) {
    // The text must be consumed to its end: "6" reads as 6.0, while "6x" throws. Empty text needs
    // its own test, because strtod stops at its start, which is also its end.
    const std::string& s = v.as_string();
    char* end = nullptr;
    const double d = std::strtod(s.c_str(), &end);
    if (!s.empty() && end == s.c_str() + s.size()) return d;
  }
  throw ValueError(core::pyformat(msg::kNotAReal, v));
}

// Mean tree count over the folds, rounded up (NaN counts 0, an infinity the
// largest finite value of its sign, no fold 0).
std::int64_t mean_trees(const std::vector<double>& folds) {
  // A NaN fold adds nothing to the sum but still counts in the divisor: folds 100, 102 and NaN
  // give 202 / 3 = 67.33, rounded up to 68.
  if (folds.empty()) return 0;
  double sum = 0;
  for (double x : folds) {
    if (std::isnan(x)) x = 0;
    else if (std::isinf(x)) x = x > 0 ? std::numeric_limits<double>::max() : std::numeric_limits<double>::lowest();
    sum += x;
  }
  const double mean = sum / static_cast<double>(folds.size());
  if (std::isnan(mean)) return 0;
  return static_cast<std::int64_t>(std::ceil(mean));
}

void add_column(models::DumpTable& df, std::string name, std::vector<Value> cells) {
  df.columns.push_back(std::move(name));
  df.cells.push_back(std::move(cells));
}

// The first row holding the best present value (largest or smallest); none
// when every value is missing.
std::optional<std::size_t> best_row(const std::vector<double>& scores, bool maximize) {
  // The strict comparison keeps the earlier row on a tie, and the test of `best` comes first so
  // that it is never dereferenced while empty.
  std::optional<std::size_t> best;
  for (std::size_t r = 0; r < scores.size(); ++r) {
    if (std::isnan(scores[r])) continue;
    if (!best || (maximize ? scores[r] > scores[*best] : scores[r] < scores[*best])) best = r;
  }
  return best;
}

// Puts the scorer's key in place of the first "{}" of the header text, which therefore has to
// contain that placeholder.
std::string scorer_header(const std::string& scorer) {
  const std::string_view h = msg::kLeaderboardHeader;
  const std::size_t at = h.find("{}");
  return std::string(h.substr(0, at)) + scorer + std::string(h.substr(at + 2));
}

// The lines of a text table, without their line feeds ("" gives one empty line).
std::vector<std::string> table_lines(std::string text) {
  // Only one final line feed is dropped, so a text ending in two of them still yields a last empty
  // line.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t nl = text.find('\n', start);
    lines.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return lines;
}

// Each line gets a line feed but the header gets none, so any break after the header has to be
// part of the header text itself.
std::string file_text(const std::string& header, const std::vector<std::string>& lines) {
  std::string out = header;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// A cell as the frame's JSON export writes it and a JSON reader takes it
// back: reals to ten decimal places, or to ten significant digits below
// 1e-15 and above 1e16; infinities as null.
Value frame_export_cell(const Value& v) {
  if (!v.is_double()) return v;
  const std::string text = framekit::pandas_json_number(v.as_double());
  // strtod would read the word "null" as 0, so it must be caught before the conversion.
  if (text == "null") return Value();
  return Value(std::strtod(text.c_str(), nullptr));
}

// The table in column orientation, one member per column holding one
// member per row number, printed with an indent of 4.
std::string leaderboard_json_text(const models::DumpTable& df) {
  // Row keys are positions in the cells, not the table's labels, giving for example {"scores":
  // {"0": 0.9, "1": 0.8}}. The caller renumbers the labels so that both agree.
  ValueMap object;
  for (std::size_t c = 0; c < df.columns.size(); ++c) {
    ValueMap column;
    for (std::size_t r = 0; r < df.cells[c].size(); ++r)
      column.set(Value(std::to_string(r)), frame_export_cell(df.cells[c][r]));
    object.set(Value(df.columns[c]), Value::dict(std::move(column)));
  }
  core::JsonDumpOptions options;
  options.indent = 4;
  return core::py_json_dumps(Value::dict(std::move(object)), options);
}

}  // namespace

// Returns an index rather than a reference, which stays valid when further columns are appended.
// The first column of that name wins.
std::size_t TuningLeaderboard::column(std::string_view name) const {
  for (std::size_t c = 0; c < df.columns.size(); ++c)
    if (df.columns[c] == name) return c;
  throw KeyError(core::py_repr(Value(std::string(name))));
}

// For columns that exist only if some individual had the parameter, where column() would throw.
bool TuningLeaderboard::has_column(std::string_view name) const {
  return std::find(df.columns.begin(), df.columns.end(), name) != df.columns.end();
}

// A label equals its row number only until the rows are sorted, so it has to be searched for.
std::size_t TuningLeaderboard::row_of(std::int64_t label) const {
  const auto it = std::find(labels.begin(), labels.end(), label);
  if (it == labels.end()) throw KeyError(std::to_string(label));
  return static_cast<std::size_t>(it - labels.begin());
}

TuningLeaderboard build_tuning_leaderboard(const std::vector<TuningRow>& rows, const JobStatus& job_status,
                                           bool maximize) {
  TuningLeaderboard lb;
  const std::size_t n = rows.size();
  // The label is the position in the population, the same number that keys job_status below.
  for (std::size_t r = 0; r < n; ++r) lb.labels.push_back(static_cast<std::int64_t>(r));

  // The parameter columns, in the order their names first appear.
  std::vector<std::string> names;
  // A linear search instead of a set keeps the order of first appearance. Rows whose parameters
  // are not a dict add no names.
  for (const auto& row : rows)
    if (row.special_parms.is_dict())
      for (const auto& [k, v] : row.special_parms.as_dict()) {
        const std::string name = k.is_string() ? k.as_string() : core::py_str(k);
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
      }
  std::vector<Value> order, status;
  for (std::size_t r = 0; r < n; ++r) {
    order.emplace_back(static_cast<std::int64_t>(r));
    const auto it = job_status.find(static_cast<std::int64_t>(r));
    status.push_back(it == job_status.end() ? Value() : Value(it->second));
  }
  add_column(lb.df, "job order", std::move(order));
  add_column(lb.df, "job status", std::move(status));
  for (const auto& name : names) {
    std::vector<Value> cells;
    // Each row contributes a cell to every column, null where it lacks the parameter. One such gap
    // turns a column of whole numbers into reals.
    for (const auto& row : rows) {
      const Value* v = row.special_parms.is_dict() ? row.special_parms.find(Value(name)) : nullptr;
      cells.push_back(v ? *v : Value());
    }
    add_column(lb.df, name, frame_column(std::move(cells)));
  }
  // Both columns are converted to reals and written back, and the plain vectors are kept for the
  // complexity further down. A text that is not a number throws here.
  std::vector<double> max_depth, max_leaves;
  for (const Value& v : lb.df.cells[lb.column("max_depth")]) max_depth.push_back(as_real(v));
  for (const Value& v : lb.df.cells[lb.column("max_leaves")]) max_leaves.push_back(as_real(v));
  lb.df.cells[lb.column("max_depth")] = reals(max_depth);
  lb.df.cells[lb.column("max_leaves")] = reals(max_leaves);

  const std::vector<double> scores = opt_reals(rows, &TuningRow::score);
  const std::vector<double> sds = opt_reals(rows, &TuningRow::score_sd);
  const std::vector<double> times = opt_reals(rows, &TuningRow::training_time);
  add_column(lb.df, "scores", reals(scores));
  add_column(lb.df, "scores_sd", reals(sds));
  add_column(lb.df, "training_times", reals(times));
  // If no row has a time, the maximum is NaN and so is every relative time. Otherwise times of 10
  // and 20 give about 0.5 and 1.
  const double max_time = nanmax(times);
  std::vector<double> rel_time;
  for (double t : times) rel_time.push_back(t / (max_time + kEps));
  add_column(lb.df, "rel_time", reals(rel_time));

  std::vector<std::int64_t> trees;
  for (const auto& row : rows) trees.push_back(mean_trees(row.optimal_n_estimators));
  add_column(lb.df, "optimal_n_estimators", ints(trees));
  // max_element must not be dereferenced for an empty range, hence the test for no rows.
  const double max_trees = trees.empty() ? kNaN : static_cast<double>(*std::max_element(trees.begin(), trees.end()));
  std::vector<double> rel_trees;
  for (std::int64_t t : trees) rel_trees.push_back(static_cast<double>(t) / (max_trees + kEps));
  add_column(lb.df, "rel_optimal_n_estimators", reals(rel_trees));

  std::vector<Value> ngenes_start, ngenes_max, nfeatures_max;
  std::vector<std::int64_t> ngenes, nfeatures;
  for (const auto& row : rows) {
    ngenes_start.push_back(row.ngenes_start);
    ngenes_max.push_back(row.ngenes_max);
    nfeatures_max.push_back(row.nfeatures_max);
    ngenes.push_back(row.ngenes);
    // Unlike the limits, an absent feature count becomes 0, so this column stays whole numbers.
    nfeatures.push_back(row.nfeatures.value_or(0));
  }
  add_column(lb.df, "ngenes_start", frame_column(std::move(ngenes_start)));
  add_column(lb.df, "ngenes_max", frame_column(std::move(ngenes_max)));
  add_column(lb.df, "ngenes", ints(ngenes));
  add_column(lb.df, "nfeatures_max", frame_column(std::move(nfeatures_max)));
  add_column(lb.df, "nfeatures", ints(nfeatures));

  // The relative scores and z-scores below are measured against this row, so a population without
  // any score cannot go further.
  const auto best = best_row(scores, maximize);
  if (!best) throw ValueError(std::string(msg::kNoScoredIndividual));
  lb.best_id = lb.labels[*best];
  // When smaller is better the ratio is inverted, so that for positive scores the best is about 1
  // and worse ones lie below: with a best of 0.2, a score of 0.4 gives 2 and then 0.5.
  std::vector<double> rel_scores;
  for (double s : scores) {
    double rel = s / (scores[*best] + kEps);
    if (!maximize) rel = 1.0 / (rel + kEps);
    rel_scores.push_back(rel);
  }
  add_column(lb.df, "rel_scores", reals(rel_scores));

  // The default measure grows with depth and tree count: depth 4 gives 4^2.5 = 32, and half of the
  // largest tree count makes that 16. A missing depth leaves NaN, which the choice later skips.
  std::vector<double> complexity;
  for (std::size_t r = 0; r < n; ++r) complexity.push_back(std::pow(max_depth[r], 2.5) * rel_trees[r]);
  // Rows growing by "lossguide" are measured by their leaves instead of their depth: 64 leaves at
  // half the largest tree count give 32.
  if (lb.has_column("grow_policy")) {
    const auto& gp = lb.df.cells[lb.column("grow_policy")];
    for (std::size_t r = 0; r < n; ++r)
      if (gp[r].is_string() && gp[r].as_string() == "lossguide") complexity[r] = max_leaves[r] * rel_trees[r];
  }
  // Linear boosters are measured by n_lambda alone, without trees. This runs after the "lossguide"
  // step and so overrides it. A table with "n_lambda" must also have "booster", or the lookup
  // throws KeyError.
  if (lb.has_column("n_lambda")) {
    const auto& nl = lb.df.cells[lb.column("n_lambda")];
    const auto& booster = lb.df.cells[lb.column("booster")];
    for (std::size_t r = 0; r < n; ++r)
      if (booster[r].is_string() && booster[r].as_string() == "gblinear") complexity[r] = 10.0 * as_real(nl[r]);
  }
  // The gene count scales all three measures, so it is applied only after the overrides.
  for (std::size_t r = 0; r < n; ++r) complexity[r] *= static_cast<double>(ngenes[r]);
  add_column(lb.df, "complexity", reals(complexity));

  // Both values come from the same row. If its deviation is missing, every z-score becomes NaN and
  // the choice finds no candidate.
  lb.best_score = scores[*best];
  lb.best_score_sd = sds[*best];
  // Distance from the best score in deviations of the best row: 0.88 against a best of 0.90 with
  // deviation 0.02 gives 1. With a deviation of 0, exact ties stay at 0 and other scores become
  // huge.
  std::vector<double> z;
  for (double s : scores) z.push_back(std::abs(s - lb.best_score) / (lb.best_score_sd + kEps));
  add_column(lb.df, "z-score", reals(z));
  return lb;
}

double tuning_tolerance(int accuracy, std::int64_t classes, bool time_series) {
  // Later tests overwrite earlier ones, so the order must stay ascending. Accuracy 7 passes
  // through 1.0 and 0.75 to 0.5, which becomes 0.25 for two classes and 0.05 for one class or a
  // time series.
  double tol = 2.0;
  if (accuracy >= 5) tol = 1.0;
  if (accuracy >= 6) tol = 0.75;
  if (accuracy >= 7) tol = 0.5;
  if (accuracy >= 8) tol = 0.35;
  if (accuracy >= 9) tol = 0.25;
  if (accuracy == 10) tol = 0.001;
  return tol * ((classes == 1 || time_series) ? 0.1 : 0.5);
}

// Call this once per built table, since each call appends the two mark columns again.
TunedChoice choose_tuned_individual(TuningLeaderboard& lb, const TuningChoiceArgs& args) {
  TunedChoice out;
  out.tol = tuning_tolerance(args.accuracy, args.classes, args.time_series);
  const std::size_t n = lb.labels.size();
  // This reference and `compared` point into the table's columns. Appending a column may move
  // them, so the `candidate` lambda must not be used after the marks are added.
  const auto& z = lb.df.cells[lb.column("z-score")];
  // The limit is inclusive. The best-scoring row has z-score 0 and thus qualifies whenever its
  // deviation is present.
  auto candidate = [&](std::size_t r) {
    const double zr = z[r].as_double();
    return !std::isnan(zr) && zr <= out.tol;
  };
  // Complexity rests on parameters and counts, whereas rel_time rests on measured times, which can
  // differ between runs with the same seed.
  const auto& compared = lb.df.cells[lb.column(args.seeded ? "complexity" : "rel_time")];
  logging::loggerinfo(args.logger, core::pyformat(args.seeded ? msg::kPickLeastComplex : msg::kPickFastest,
                                                  Value(out.tol * lb.best_score_sd), Value(out.tol)));
  std::optional<std::size_t> chosen;
  float chosen_value = 0;
  for (std::size_t r = 0; r < n; ++r) {
    if (!candidate(r)) continue;
    const double v = compared[r].as_double();
    if (std::isnan(v)) continue;
    // Comparing in single precision makes values such as 0.5 and 0.50000001 equal. The strict test
    // then keeps the row that comes first in the population.
    const float f = static_cast<float>(v);
    if (!chosen || f < chosen_value) {
      chosen = r;
      chosen_value = f;
    }
  }
  if (chosen) {
    out.best_id = lb.labels[*chosen];
  } else {
    // Every z-score or every compared value is missing: the best-scoring row.
    logging::loggerinfo(args.logger, std::string(msg::kNoCandidate));
    out.best_id = lb.best_id;
  }
  // Only the id moves to the chosen row; best_score and best_score_sd still describe the
  // best-scoring one.
  lb.best_id = out.best_id;

  // The marks are set before sorting so that they travel with their rows. For the same reason
  // good_enough_ids lists its labels in population order.
  std::vector<Value> isbest, good;
  for (std::size_t r = 0; r < n; ++r) {
    isbest.emplace_back(lb.labels[r] == out.best_id ? "*" : "");
    if (candidate(r)) out.good_enough_ids.push_back(lb.labels[r]);
    good.emplace_back(candidate(r) ? "+" : "");
  }
  add_column(lb.df, "isbest", std::move(isbest));
  add_column(lb.df, "good", std::move(good));

  // Best score first; unscored rows last; ties keep their order.
  const auto& scores = lb.df.cells[lb.column("scores")];
  // The table is stored by column, so row numbers are sorted first and the resulting order is then
  // applied to every column alike.
  std::vector<std::size_t> perm(n);
  std::iota(perm.begin(), perm.end(), 0);
  std::stable_sort(perm.begin(), perm.end(), [&](std::size_t a, std::size_t b) {
    const double sa = scores[a].as_double(), sb = scores[b].as_double();
    // NaN needs its own branch: plain comparisons would make it equal to every score, which is not
    // a valid ordering for the sort. Two NaN rows count as equal.
    if (std::isnan(sa) || std::isnan(sb)) return !std::isnan(sa) && std::isnan(sb);
    return args.maximize ? sa > sb : sa < sb;
  });
  for (auto& col : lb.df.cells) {
    std::vector<Value> sorted;
    for (std::size_t r : perm) sorted.push_back(col[r]);
    col = std::move(sorted);
  }
  // The labels must follow the same order as the cells, otherwise the lookup of the chosen row
  // below would hit another row.
  std::vector<std::int64_t> labels;
  for (std::size_t r : perm) labels.push_back(lb.labels[r]);
  lb.labels = std::move(labels);

  const std::size_t row = lb.row_of(out.best_id);
  auto whole = [&](const char* name) {
    const Value& v = lb.df.cells[lb.column(name)][row];
    return v.is_double() ? static_cast<std::int64_t>(v.as_double()) : v.as_int();
  };
  out.optimal_n_estimators = whole("optimal_n_estimators");
  out.best_ngenes = whole("ngenes");
  out.best_nfeatures = whole("nfeatures");
  return out;
}

// "board.txt" becomes "board.json", while a name with another ending keeps it: "board.log" becomes
// "board.log.json".
std::filesystem::path leaderboard_json_path(const std::filesystem::path& leaderboard_file) {
  std::string s = leaderboard_file.string();
  if (s.ends_with(".txt")) s.resize(s.size() - 4);
  return s + ".json";
}

void write_tuning_leaderboard(TuningLeaderboard& lb, const std::string& scorer, const logging::LoggerArg& logger,
                              const std::filesystem::path& leaderboard_file,
                              const std::filesystem::path& leaderboard_simple_file) {
  for (auto& col : lb.df.cells)
    for (Value& v : col)
      if (missing(v)) v = Value("");
  // From here on best_id no longer matches a label, because it still holds a position in the
  // population.
  std::iota(lb.labels.begin(), lb.labels.end(), 0);

  const std::vector<std::string> lines = table_lines(models::psql_text(lb.df, false));
  const std::string header = scorer_header(scorer);
  logging::loggerinfo(logger, header);
  // The lines are logged as one list value, while the files get them as plain text.
  Value::List items;
  for (const auto& l : lines) items.emplace_back(l);
  logging::loggerinfo(logger, Value::list(std::move(items)));
  write_text_atomically(leaderboard_file.string(), file_text(header, lines));
  write_text_atomically(leaderboard_json_path(leaderboard_file).string(), leaderboard_json_text(lb.df));

  static constexpr std::string_view kLeftOut[] = {"rel_time",      "ngenes_start", "ngenes_max",
                                                  "ngenes",        "nfeatures_max", "job status",
                                                  "rel_scores",    "complexity",   "z-score"};
  models::DumpTable simple;
  for (std::size_t c = 0; c < lb.df.columns.size(); ++c) {
    const std::string& name = lb.df.columns[c];
    if (std::find(std::begin(kLeftOut), std::end(kLeftOut), name) != std::end(kLeftOut)) continue;
    const auto& cells = lb.df.cells[c];
    // Columns whose cells are all equal are left out too, as they do not tell rows apart. With a
    // single row nothing varies, so the simple table has no columns. For an empty column the
    // lambda is never called, so front() is not touched.
    const bool varies = std::any_of(cells.begin(), cells.end(),
                                    [&](const Value& v) { return !core::py_equal(v, cells.front()); });
    if (!varies) continue;
    simple.columns.push_back(name);
    simple.cells.push_back(cells);
  }
  write_text_atomically(leaderboard_simple_file.string(),
                        file_text(header, table_lines(models::psql_text(simple, false))));
}

void write_no_tuning_leaderboard(const std::filesystem::path& leaderboard_file,
                                 const std::filesystem::path& leaderboard_simple_file) {
  write_text_atomically(leaderboard_file.string(), msg::kNoTuningPerformed);
  // An empty object keeps the file readable as JSON.
  write_text_atomically(leaderboard_json_path(leaderboard_file).string(), "{}");
  write_text_atomically(leaderboard_simple_file.string(), msg::kNoTuningPerformed);
}

}  // namespace vennelcore::experiment
