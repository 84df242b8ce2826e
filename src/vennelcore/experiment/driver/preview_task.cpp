/*
 * Carries the experiment preview to a worker task and back. The caller gathers the facts, with
 * preview_columns supplying those about the columns, and encodes them as a keyword map. The task
 * decodes the map, runs the preview core and returns its lines with the runtime estimate, which
 * decode_preview_result unpacks. The keys are the contract between the two sides, so each encoder
 * and its decoder must change together.
 */
#include "vennelcore/experiment/driver/preview_task.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "vennelcore/evolution/search/preview.h"
#include "vennelcore/evolution/search/runtime_estimate.h"
#include "vennelcore/experiment/driver/run_plan.h"
#include "vennelcore/logging/helpers.h"

namespace vennelcore::experiment {

namespace {

Value shape_value(const evolution::Shape& s) {
  return Value::list({Value(s.first), Value(s.second)});
}

evolution::Shape shape_of(const Value& v) {
  const auto& items = v.as_list();
  return {items.at(0).as_int(), items.at(1).as_int()};
}

}  // namespace

evolution::PreviewColumns preview_columns(const framekit::Frame& frame, const std::string& target) {
  evolution::PreviewColumns out;
  const std::size_t nrows = frame.nrows();
  std::size_t ncols = 0;
  for (const auto& name : frame.names()) ncols += name != target;
  // Without rows or columns besides the target the default facts are returned; this also protects
  // both divisions by ncols below.
  if (nrows == 0 || ncols == 0) return out;
  // Rows spread by the golden ratio's fractions: even over the frame, and
  // blind to any period in the rows' order (a fixed stride is not).
  const std::size_t most = std::clamp<std::size_t>(10'000'000 / ncols, 1000, 20'000);
  // Stays empty when the frame fits under the cap, which the column loop takes to mean every row.
  // The cap aims at ten million cells: 100 columns would allow 100,000 rows and are held to
  // 20,000, 1,000 columns get 10,000, and 50,000 columns, at 200 rows each, are raised to 1,000.
  std::vector<std::int64_t> rows;
  if (nrows > most) {
    // The fraction is below 1, so the index stays below nrows. With 100,000 rows, k = 0, 1, 2
    // picks rows 0, 61803 and 23606.
    for (std::size_t k = 0; k < most; ++k)
      rows.push_back(static_cast<std::int64_t>(std::fmod(static_cast<double>(k) * 0.6180339887498949, 1.0) *
                                               static_cast<double>(nrows)));
  }
  double bins = 0;
  for (std::size_t k = 0; k < frame.ncols(); ++k) {
    if (frame.names()[k] == target) continue;
    const framekit::Column& col = frame.column(k);
    out.categorical += col.ltype() == framekit::LType::str;
    const std::size_t distinct =
        rows.empty() ? col.nunique() : col.take(std::span<const std::int64_t>(rows)).nunique();
    // Each column is capped before averaging, so a column of nearly unique values adds
    // kHistogramBins and can't swamp the mean.
    bins += static_cast<double>(std::min(distinct, static_cast<std::size_t>(evolution::kHistogramBins)));
  }
  out.mean_bins = bins / static_cast<double>(ncols);
  return out;
}

// An absent valid_shape or config_overrides is written as null, not left out, because the decoder
// looks both keys up with at().
Value encode_preview_facts(const PreviewFacts& f) {
  return Value(ValueMap{
      {Value("train_shape"), shape_value(f.train_shape)},
      {Value("valid_shape"), f.valid_shape ? shape_value(*f.valid_shape) : Value()},
      {Value("target_nclasses"), Value(f.target_nclasses)},
      {Value("target_binary_dist"), Value(f.target_binary_dist)},
      {Value("is_time_series"), Value(f.is_time_series)},
      {Value("enable_gpus"), Value(f.enable_gpus)},
      {Value("accuracy"), Value(static_cast<std::int64_t>(f.accuracy))},
      {Value("time_tolerance"), Value(static_cast<std::int64_t>(f.time_tolerance))},
      {Value("interpretability"), Value(static_cast<std::int64_t>(f.interpretability))},
      {Value("num_cat_cols"), Value(f.num_cat_cols)},
      {Value("config_overrides"), f.config_overrides ? Value(*f.config_overrides) : Value()},
      {Value("categorical_columns"), Value(f.columns.categorical)},
      {Value("mean_column_bins"), Value(f.columns.mean_bins)},
  });
}

PreviewFacts decode_preview_facts(const Value& kwargs) {
  const ValueMap& m = kwargs.as_dict();
  PreviewFacts f;
  f.train_shape = shape_of(m.at(Value("train_shape")));
  if (!m.at(Value("valid_shape")).is_null()) f.valid_shape = shape_of(m.at(Value("valid_shape")));
  f.target_nclasses = m.at(Value("target_nclasses")).as_int();
  f.target_binary_dist = m.at(Value("target_binary_dist")).as_double();
  f.is_time_series = m.at(Value("is_time_series")).as_bool();
  f.enable_gpus = m.at(Value("enable_gpus")).as_bool();
  f.accuracy = static_cast<int>(m.at(Value("accuracy")).as_int());
  f.time_tolerance = static_cast<int>(m.at(Value("time_tolerance")).as_int());
  f.interpretability = static_cast<int>(m.at(Value("interpretability")).as_int());
  f.num_cat_cols = m.at(Value("num_cat_cols")).as_int();
  if (!m.at(Value("config_overrides")).is_null())
    f.config_overrides = m.at(Value("config_overrides")).as_string();
  // The columns' facts are the runtime estimate's alone: a map without them
  // leaves them unknown.
  if (const Value* v = m.find(Value("categorical_columns"))) f.columns.categorical = v->as_int();
  if (const Value* v = m.find(Value("mean_column_bins"))) f.columns.mean_bins = v->as_double();
  return f;
}

Value experiment_preview_task(const pools::TaskCall& call) {
  const PreviewFacts f = decode_preview_facts(call.kwargs);
  evolution::PreviewSources sources = run_preview_sources();
  std::optional<double> seconds;
  // The core returns only the lines, so the estimate comes out through this callback. It writes to
  // a local by reference and must not be called after this function returns; if it is never
  // called, the result holds null.
  sources.runtime_seconds = [&seconds](double s) { seconds = s; };
  const auto lines = evolution::experiment_preview_core(
      logging::LoggerArg::discard(), f.train_shape, f.valid_shape, f.target_nclasses, f.target_binary_dist,
      f.is_time_series, f.enable_gpus, f.accuracy, f.time_tolerance, f.interpretability, f.num_cat_cols,
      f.config_overrides, sources, f.columns);
  Value::List out;
  for (const auto& l : lines) out.emplace_back(l);
  return Value::dict({{Value("lines"), Value::list(std::move(out))},
                      {Value("estimated_seconds"), seconds ? Value(*seconds) : Value()}});
}

PreviewResult decode_preview_result(const Value& result) {
  PreviewResult r;
  const ValueMap& m = result.as_dict();
  for (const auto& l : m.at(Value("lines")).as_list()) r.lines.push_back(l.as_string());
  const Value& s = m.at(Value("estimated_seconds"));
  // Null is not a number and leaves the estimate unset, so "no estimate" is never read as 0
  // seconds.
  if (s.is_number()) r.estimated_seconds = s.as_double();
  return r;
}

}  // namespace vennelcore::experiment
