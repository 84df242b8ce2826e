/*
 * Builds a per-grid-value table of model behaviour for one feature. compute_pd_and_ice turns the
 * feature's column into an IceRequest, with numeric bounds or a list of category bins, and hands
 * it to the installed explainer. The returned matrix is then reduced column by column to means,
 * spreads and absolute residuals, with selected matrix rows appended as curves. The explainer
 * lives in one process-wide slot, so set_ice_explainer has to run before the first computation.
 * class_coded_actuals prepares two-class targets as 0 and 1, so that they can be subtracted from
 * probabilities.
 */
#include "vennelcore/report/dependence/pd_ice.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <span>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/report/loaders/dataset_loader.h"
#include "vennelcore/report/messages.h"
#include "vennelcore/report/sections/helpers.h"

namespace vennelcore::report {

namespace {

// NaN entries count neither in the sum nor in the divisor, so {1, NaN, 3} gives 2. With nothing
// left to average the result is NaN rather than 0.
double mean_of(std::span<const double> xs) {
  double s = 0;
  std::size_t n = 0;
  for (double x : xs)
    if (!std::isnan(x)) s += x, ++n;
  return n ? s / static_cast<double>(n) : NAN;
}

// Sample standard deviation (NaN below two values).
double sd_of(std::span<const double> xs) {
  // mean_of skips the same NaN entries as the loop below, so both work on one set of values: {1,
  // NaN, 3} has mean 2, squared deviations 2 and divisor 1, giving about 1.41.
  const double m = mean_of(xs);
  double ss = 0;
  std::size_t n = 0;
  for (double x : xs)
    if (!std::isnan(x)) ss += (x - m) * (x - m), ++n;
  return n > 1 ? std::sqrt(ss / static_cast<double>(n - 1)) : NAN;
}

// The out-of-range label: "UNSEEN", or "UNSEEN_[1...]" with one more digit
// while the levels hold the candidate.
std::string out_of_range_label(const std::set<std::string>& levels) {
  const std::string base(msg::kOutOfRangeLabel);
  if (!levels.contains(base)) return base;
  // The digits come from the process's own generator, as every other
  // unseeded draw does.
  auto& gen = core::process_rng().python();
  // The bracketed part starts as "1" and grows by one drawn digit per clash. If the levels hold
  // the base label and its "_[1]" form, a draw of 7 gives "_[17]". The candidate gets longer each
  // time and the set is finite, so the loop ends.
  std::string suffix = "1";
  while (levels.contains(base + "_[" + suffix + "]")) suffix += static_cast<char>('0' + gen.randint(0, 9));
  return base + "_[" + suffix + "]";
}

// One diagnostic line on standard output, flushed at once.
void pd_print(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// The function-local static is created on first use, empty until set_ice_explainer assigns it; the
// setter and compute_pd_and_ice share this one object.
IceExplainer& explainer() {
  static IceExplainer e;
  return e;
}

}  // namespace

framekit::Frame class_coded_actuals(const framekit::Frame& actual_values,
                                    const std::vector<std::string>& labels) {
  if (labels.size() != 2 || actual_values.ncols() == 0) return actual_values;
  // A label is a number only if strtod consumes all of it: "1.0" parses, "1a" does not. The empty
  // text needs its own test, because there the end pointer also equals the end of the string.
  const auto number = [](const std::string& t) -> std::optional<double> {
    char* end = nullptr;
    const double d = std::strtod(t.c_str(), &end);
    if (t.empty() || end != t.c_str() + t.size()) return std::nullopt;
    return d;
  };
  const std::optional<double> numeric[2] = {number(labels[0]), number(labels[1])};
  // Numeric cells are compared by value, so 1.0 matches the label "1" although their texts may
  // differ. A label that is no number can't match a numeric cell; other cells must equal the label
  // text exactly.
  const auto is_class = [&](const framekit::Scalar& s, std::size_t k) {
    if (s.is_numeric()) return numeric[k] && s.as_double() == *numeric[k];
    return s.to_string() == labels[k];
  };
  std::vector<double> coded;
  for (const auto& s : actual_values.column(0).to_scalars())
    coded.push_back(s.is_na() ? NAN : is_class(s, 1) ? 1.0 : is_class(s, 0) ? 0.0 : NAN);
  return framekit::Frame({{actual_values.names()[0], framekit::Column::from_vector(coded)}});
}

void set_ice_explainer(IceExplainer e) {
  explainer() = std::move(e);
}

ReportTable compute_pd_and_ice(const framekit::Frame& dataframe, const records::Record& feature,
                               const ReportPredict& predict_method, const Value& out_of_range,
                               const framekit::Frame& actual_values,
                               const std::vector<std::int64_t>& ice_rows,
                               const std::vector<std::pair<std::int64_t, std::int64_t>>& ice_row_map) {
  // The explainer first: without it nothing else is looked at.
  if (!explainer()) throw RuntimeError(std::string(msg::kNoIceExplainer));
  const std::string name = py_str(feature.get("name"));
  const auto stats = field_record(feature, "stats", "DatasetColumnStats");
  if (!stats) throw AttributeError("'NoneType' object has no attribute 'is_numeric'");
  const bool numeric = stats->get("is_numeric").truthy();
  // Residuals pair actual value and prediction by row position, so both frames need the same
  // number of rows.
  if (actual_values.ncols() == 0 || actual_values.nrows() != dataframe.nrows())
    throw ValueError(std::string(msg::kActualRows));
  // Row number to position, and back: a position given twice is labelled
  // with the row number given last.
  std::map<std::int64_t, std::int64_t> position, row_at;
  for (const auto& [row, pos] : ice_row_map) position[row] = pos, row_at[pos] = row;
  pd_print("(" + py_repr_string(msg::kPdTag) + ", " + py_repr_string(name) + ", " + py_repr(out_of_range) +
           ", " + actual_values.to_string() + ")");
  pd_print(std::string(numeric ? msg::kPdNumeric : msg::kPdCategorical));
  const auto& column = dataframe.column(name);
  const auto values = column.to_scalars();

  IceRequest req;
  req.feature = name;
  // The request borrows the caller's frame by pointer; an explainer that keeps the request beyond
  // the call would hold a pointer it does not own.
  req.X = &dataframe;
  req.predict = predict_method;
  std::string label;
  if (numeric) {
    double lo = INFINITY, hi = -INFINITY;
    std::vector<double> xs;
    for (const auto& s : values)
      if (!s.is_na()) xs.push_back(s.as_double()), lo = std::min(lo, xs.back()), hi = std::max(hi, xs.back());
    // With no present value, lo and hi would still be the infinities they started from and could
    // not bound a grid.
    if (xs.empty()) throw ValueError(pyformat(msg::kNoFeatureValue, name));
    // Columns of a type other than real pass their bounds as integers, so a minimum of 3 goes out
    // as 3 and not 3.0.
    const bool whole = column.ltype() != framekit::LType::real;
    const auto num = [&](double d) { return whole ? Value(static_cast<std::int64_t>(d)) : Value(d); };
    const double sd = sd_of(xs);
    req.mins = Value::list({num(lo)});
    req.maxs = Value::list({num(hi)});
    // One present value has no sample deviation; the NaN is replaced by a step width of 0.
    req.stds = Value::list({Value(std::isnan(sd) ? 0.0 : sd)});
    req.out_of_range_resolution = out_of_range.is_null() ? Value(0) : out_of_range;
    req.features_meta = Value::dict({{Value("numeric"), Value::list({Value(name)})}});
  } else {
    std::set<std::string> levels;
    Value::List bins;
    std::set<std::string> taken;
    for (const auto& s : values) {
      if (s.is_na()) continue;
      const std::string t = s.to_string();
      levels.insert(t);
      if (taken.insert(t).second) bins.push_back(scalar_value(s));
    }
    // The label is kept beyond this branch because the flag column below recognises the added bin
    // by comparing against it. It is appended after the real levels, which stand in first-seen
    // order.
    label = out_of_range_label(levels);
    bins.emplace_back(label);
    req.bins = Value::list({Value::list(std::move(bins))});
    pd_print("(" + py_repr_string(msg::kPdBinsTag) + ", " + py_repr(req.bins) + ")");
    req.features_meta = Value::dict({{Value("categorical"), Value::list({Value(name)})}});
  }
  const IceResult t = explainer()(req);
  const std::size_t nrows = t.rows.size();
  // Row r of the result is read as row r of the dataframe from here on, for residuals and ICE
  // curves alike.
  if (nrows != dataframe.nrows()) throw ValueError(std::string(msg::kExplainerRows));

  // Grid values in ascending order, missing ones last.
  std::vector<std::size_t> order(t.grid.size());
  // Indices are sorted instead of the grid itself, so the statistics and the ICE columns can all
  // follow one order. A grid of {3, null, 1} gives the order {2, 0, 1}.
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const Value &x = t.grid[a], &y = t.grid[b];
    // A null is never less than anything, and a present value is less than a null. This also keeps
    // nulls away from py_less.
    if (x.is_null() || y.is_null()) return !x.is_null() && y.is_null();
    return py_less(x, y);
  });
  const auto& actual = actual_values.column(0).to_scalars();
  std::vector<Value> grid, mean, sd, rmean, rsd, oor;
  for (std::size_t k : order) {
    const Value& x = t.grid[k];
    grid.push_back(x);
    std::vector<double> col(nrows);
    for (std::size_t r = 0; r < nrows; ++r) col[r] = t.rows[r].at(k);
    mean.emplace_back(mean_of(col));
    sd.emplace_back(sd_of(col));
    // Rows without an actual value stay NaN and so drop out of both residual statistics. An actual
    // of 1 with a prediction of 0.8 contributes 0.2.
    std::vector<double> residuals(col.size(), NAN);
    for (std::size_t r = 0; r < col.size(); ++r)
      if (!actual[r].is_na()) residuals[r] = std::fabs(actual[r].as_double() - col[r]);
    rmean.emplace_back(mean_of(residuals));
    rsd.emplace_back(sd_of(residuals));
    // The bounds themselves count as inside: with data from 2 to 9, grid value 9 is not flagged
    // and 10 is. A null grid value is not flagged either.
    if (numeric)
      oor.emplace_back(x.is_number() && (x.as_double() < req.mins.at(0).as_double() ||
                                         x.as_double() > req.maxs.at(0).as_double()));
    else
      oor.emplace_back(x.is_string() && x.as_string() == label);
  }
  std::vector<ReportTable::Column> out{{name, grid},
                                       {"mean", mean},
                                       {"sd", sd},
                                       {"residuals_mean", rmean},
                                       {"residuals_sd", rsd},
                                       {std::string(kColOor), oor}};
  for (std::int64_t row : ice_rows) {
    const auto it = position.find(row);
    const std::int64_t pos = it == position.end() ? row : it->second;
    // The position may come straight from the caller's row number, so it is checked before it
    // indexes the matrix; the error quotes the requested row, not the position.
    if (pos < 0 || static_cast<std::size_t>(pos) >= nrows)
      throw IndexError(pyformat(msg::kIceRowOutside, row));
    std::vector<Value> cells;
    for (std::size_t k : order) cells.emplace_back(t.rows[static_cast<std::size_t>(pos)].at(k));
    const auto back = row_at.find(pos);
    out.emplace_back(std::to_string(back == row_at.end() ? pos : back->second), std::move(cells));
  }
  return ReportTable(std::move(out));
}

}  // namespace vennelcore::report
