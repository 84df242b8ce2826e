/*
 * Runs a fitted model over time-series rows and writes its feature contributions to disk.
 * get_preds and get_shapley both pass their rows through model_inputs first, since the model knows
 * its columns by its own names, and both choose predict_proba for two classes and predict
 * otherwise. output_shapley takes the contribution matrix as an argument, so a caller obtains it
 * before writing. It pairs matrix columns with names purely by position, then writes the averaged
 * JSON and after it the per-row frame.
 */
#include "vennelcore/interpretation/timeseries/shapley_output.h"

#include <algorithm>
#include <cmath>

#include "framekit/pandas/frame_json.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/interpretation/column_names.h"
#include "vennelcore/interpretation/timeseries/groups.h"
#include "vennelcore/interpretation/timeseries/messages.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/models/base/main_model.h"
#include "vennelcore/storage/files.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/paths.h"

namespace vennelcore::interpretation {

namespace {

// The model's input columns under the model's names: the rows hold the
// data's own names, which the experiment rewrote before it fitted the model.
framekit::Frame model_inputs(models::MainModel& model, const framekit::Frame& df) {
  // With no recorded names the frame goes to the model as it is. Otherwise the result has exactly
  // the listed columns, in the model's order and under its names; other columns of `df` are
  // dropped, and a name that cannot be matched throws KeyError.
  const auto& names = model.orig_feature_names();
  if (!names || names->empty()) return df;
  std::vector<framekit::Column> cols;
  cols.reserve(names->size());
  for (const auto& f : *names) {
    const auto j = find_engine_column(df, f);
    if (!j) throw KeyError(core::pyformat(tsmsg::kMissingModelInput, Value(f)));
    cols.push_back(df.column(*j));
  }
  return framekit::Frame(std::move(cols), *names);
}

// Wraps the flag as the keyword map that the predict calls take as their last argument.
ValueMap fast(bool fast_approx) {
  ValueMap kw;
  kw.set(Value("fast_approx"), Value(fast_approx));
  return kw;
}

}  // namespace

std::vector<double> get_preds(std::int64_t classes, bool fast_approx, models::MainModel& fitted_model,
                              const framekit::Frame& score_df) {
  const framekit::Frame X = model_inputs(fitted_model, score_df);
  const framekit::NdArray p = classes == 2 ? fitted_model.predict_proba(X, false, false, fast(fast_approx))
                                           : fitted_model.predict(X, false, false, fast(fast_approx));
  // A two-column probability matrix is read from its last column, the positive class. A result
  // with a single value per row is read directly, even for two classes.
  const bool two_cols = classes == 2 && p.ndim() == 2 && p.cols() > 1;
  std::vector<double> out(p.rows());
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = two_cols ? p.get(i, p.cols() - 1) : p.get(i);
  // Callers match predictions to rows by index, so a differing count is an error rather than
  // something to pad or cut.
  if (out.size() != score_df.nrows()) {
    throw ValueError(core::pyformat(tsmsg::kPredictionCount, Value(static_cast<std::int64_t>(out.size())),
                                    Value(static_cast<std::int64_t>(score_df.nrows()))));
  }
  return out;
}

// Differs from get_preds in the third argument of the predict calls, which is true here and makes
// the model return contributions in place of predictions. The matrix is returned unchecked;
// output_shapley compares its shape with the names and rows.
framekit::NdArray get_shapley(std::int64_t classes, bool fast_approx, models::MainModel& fitted_model,
                              const std::shared_ptr<logging::Logger>& logger,
                              const framekit::Frame& score_df) {
  const logging::LoggerArg log(logger);
  const framekit::Frame X = model_inputs(fitted_model, score_df);
  if (classes == 2) {
    if (logger) logging::loggerinfo(log, std::string(tsmsg::kShapleyBinomial));
    return fitted_model.predict_proba(X, false, true, fast(fast_approx));
  }
  if (logger) logging::loggerinfo(log, std::string(tsmsg::kShapleyRegression));
  return fitted_model.predict(X, false, true, fast(fast_approx));
}

// Averages each column over its non-missing cells, keeping the sign, so opposite contributions
// cancel. For example 1, NaN, 3 gives 4 / 2 = 2, and a column with no usable cell gets NaN.
// `names[j]` must describe column j of `c`.
std::string shapley_global_importance(const framekit::NdArray& c, const std::vector<std::string>& names) {
  std::vector<std::pair<std::string, double>> means;
  for (std::size_t j = 0; j < names.size(); ++j) {
    double s = 0;
    std::size_t n = 0;
    for (std::size_t i = 0; i < c.rows(); ++i) {
      const double v = c.get(i, j);
      if (!std::isnan(v)) s += v, ++n;
    }
    means.emplace_back(names[j], n ? s / static_cast<double>(n) : std::nan(""));
  }
  // The bias is taken out before sorting and appended afterwards, so it stays last whatever its
  // size.
  std::optional<std::pair<std::string, double>> bias;
  const auto b = std::find_if(means.begin(), means.end(), [](const auto& m) { return m.first == "bias"; });
  if (b != means.end()) {
    bias = *b;
    means.erase(b);
  }
  // Descending by mean with NaN after every number. The NaN tests come first because a plain `>`
  // with NaN breaks the strict weak ordering the sort requires. The stable sort leaves equal means
  // in column order.
  std::stable_sort(means.begin(), means.end(), [](const auto& x, const auto& y) {
    if (std::isnan(y.second)) return !std::isnan(x.second);
    if (std::isnan(x.second)) return false;
    return x.second > y.second;
  });
  if (bias) means.push_back(*bias);
  // The object is assembled by hand so that its keys keep the sorted order; json_value renders
  // each key and number.
  std::string out = "{";
  for (std::size_t k = 0; k < means.size(); ++k) {
    if (k) out += ',';
    out += framekit::json_value(framekit::Scalar(means[k].first));
    out += ':';
    out += framekit::json_value(framekit::Scalar(means[k].second));
  }
  return out + "}";
}

void output_shapley(const ShapleyOutput& o, models::MainModel& fitted_model,
                    const std::shared_ptr<logging::Logger>& logger, const framekit::Frame& score_df,
                    const framekit::NdArray& shapley) {
  const logging::LoggerArg log(logger);
  // The transformed features, then "bias"; a feature named like the target is left out.
  std::vector<std::string> names = fitted_model.feature_names().value_or(std::vector<std::string>{});
  names.emplace_back("bias");
  // Removing the target shifts the later names left, so this must happen before the names are
  // compared with the matrix columns.
  const auto t = std::find(names.begin(), names.end(), o.target);
  if (t != names.end()) names.erase(t);
  // Checked before either file is written, because the loops below index the matrix by name
  // position and the frame by row.
  if (shapley.cols() != names.size() || shapley.rows() != score_df.nrows()) {
    throw ValueError(core::pyformat(tsmsg::kContribCount, Value(static_cast<std::int64_t>(shapley.cols())),
                                    Value(static_cast<std::int64_t>(names.size()))));
  }
  logging::loggerinfo(log, std::string(tsmsg::kGlobalShapley));
  logging::loggerinfo(log, core::pyformat(tsmsg::kSavingGlobalShapley, Value(o.tmp_dir)));
  storage::write_file_replace(storage::join_path(o.tmp_dir, "shapley_globalvarimp.json"),
                              shapley_global_importance(shapley, names));
  logging::loggerinfo(log, std::string(tsmsg::kBinding));
  std::vector<framekit::Column> cols;
  std::vector<std::string> out_names;
  // Copies one column of the scored rows to the front of the output, and throws KeyError when the
  // rows lack it.
  const auto lead = [&](const std::string& name) {
    if (!score_df.has_column(name)) throw KeyError(core::pyformat(tsmsg::kNoColumn, Value(name)));
    cols.push_back(score_df.column(name));
    out_names.push_back(name);
  };
  // A list of one group column counts as ungrouped: that column is not copied, and the
  // single-series column is added after the frame is built.
  const bool grouped = o.time_groups_columns.size() > 1;
  if (grouped) {
    for (const auto& g : o.time_groups_columns) lead(g);
  }
  lead(o.time_col);
  for (std::size_t j = 0; j < names.size(); ++j) {
    std::vector<double> v(shapley.rows());
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = shapley.get(i, j);
    cols.push_back(framekit::Column::from_vector(v));
    out_names.push_back(names[j]);
  }
  // A transformed feature can share its name with a time or group column, so repeated names are
  // made distinct here.
  framekit::Frame bound(std::move(cols), framekit::dedup_names(std::move(out_names)));
  if (!grouped) set_single_group_column(bound);
  logging::loggerinfo(log, core::pyformat(tsmsg::kSavingShapley, Value(o.tmp_dir)));
  storage::write_dataframe(bound, storage::absolute_path(storage::join_path(o.tmp_dir, "shapley.bin")));
}

}  // namespace vennelcore::interpretation
