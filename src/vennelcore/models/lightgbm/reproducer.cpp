/*
 * Stores the inputs of one LightGBM fit as a single dictionary and later turns such a dictionary
 * back into a summary of prediction errors. The writer and the replay share no state but the file,
 * so the key names and the use of null for an absent input must agree on both sides. The replay
 * rebuilds the matrices, obtains an estimator by refitting or by decoding the stored bytes, and
 * then predicts on the stored rows. Training and validation errors go into one pooled list, from
 * which the statistics are taken.
 */
#include "vennelcore/models/lightgbm/reproducer.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/logging/funnels.h"
#include "vennelcore/models/base/ndarray_value.h"
#include "vennelcore/models/lightgbm/library_model.h"
#include "vennelcore/models/lightgbm/messages.h"
#include "vennelcore/storage/files.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/value.h"

namespace vennelcore::models {

namespace fk = framekit;
using core::Value;

namespace {

// The tag that the replay compares before it reads any other field; changing it makes files
// already written unreadable.
constexpr std::string_view kKind = "vennel-lightgbm-reproducer";

Value names_value(const std::vector<std::string>& names) {
  Value::List out;
  for (const auto& n : names) out.emplace_back(n);
  return Value::list(std::move(out));
}

Value matrix_value(const XgbMatrix& m) {
  return Value::dict(
      {{"values", ndarray_to_value(m.values)}, {"feature_names", names_value(m.feature_names)}});
}

// The inverse of matrix_value: both keys must be present, and the names keep their stored order
// because they label the columns by position.
XgbMatrix matrix_from(const Value& v) {
  XgbMatrix m;
  m.values = ndarray_from_value(v.get("values"));
  for (const Value& n : v.get("feature_names").as_sequence()) m.feature_names.push_back(n.as_string());
  return m;
}

// Null stands for an array that was not given; the replay tests for it before decoding.
Value optional_array(const std::optional<fk::NdArray>& a) {
  return a ? ndarray_to_value(*a) : Value();
}

// Interpolates linearly between the two nearest ranks. With four values and q = 0.25, pos is 0.75,
// so the result lies three quarters of the way from sorted[0] to sorted[1]. The input must be
// sorted and not empty, since size() - 1 would wrap around at zero; hi is clamped for q = 1 and
// for a single value.
double quantile(const std::vector<double>& sorted, double q) {
  const double pos = q * static_cast<double>(sorted.size() - 1);
  const auto lo = static_cast<std::size_t>(std::floor(pos));
  const std::size_t hi = std::min(lo + 1, sorted.size() - 1);
  return sorted[lo] + (pos - static_cast<double>(lo)) * (sorted[hi] - sorted[lo]);
}

}  // namespace

// in.X and in.y are dereferenced unconditionally, so the caller must set both. The fresh uuid in
// the name keeps the files of repeated trials apart.
std::string pickle_lightgbm(const std::filesystem::path& dir, const LgbReproducerInputs& in) {
  std::filesystem::create_directories(dir);
  const std::string path = (dir / fmt::format("lgb_{}_{}.pkl", in.which, logging::uuid4_text())).string();
  logging::print_debug(pyformat(lgb_messages::kPickleFilename, Value(path)));
  Value eval = Value();
  if (in.eval_set)
    eval = Value::dict({{"X", matrix_value(in.eval_set->X)}, {"y", ndarray_to_value(in.eval_set->y)}});
  const Value record = Value::dict({
      {"kind", std::string(kKind)},
      {"which", in.which},
      {"model", in.fitted ? Value::bytes(in.fitted->to_bytes()) : Value()},
      {"lightgbm_params", in.lightgbm_params},
      {"num_classes", in.num_classes},
      {"X", matrix_value(*in.X)},
      {"y", ndarray_to_value(*in.y)},
      {"sample_weight", optional_array(in.sample_weight)},
      {"init_score", Value()},
      {"eval_set", eval},
      {"eval_sample_weight", optional_array(in.eval_sample_weight)},
      {"eval_metric", in.eval_metric},
      {"early_stopping_rounds", in.early_stopping_rounds ? Value(*in.early_stopping_rounds) : Value()},
      {"verbose", in.verbose},
  });
  storage::save_obj(record, path);
  // The record holds the caller's rows: readable by the owner only.
  storage::restrict_to_owner(path);
  return path;
}

std::vector<std::string> replay_lightgbm_reproducer(const std::string& path) {
  const Value r = storage::load_obj<Value>(path);
  // The null default makes a dictionary without "kind" fail with the same ValueError as one with a
  // wrong tag.
  if (!r.is_dict() || r.get("kind", Value()) != Value(std::string(kKind)))
    throw ValueError(pyformat("%s is not a lightgbm reproducer", Value(path)));
  const XgbMatrix X = matrix_from(r.get("X"));
  const fk::NdArray y = ndarray_from_value(r.get("y"));
  std::shared_ptr<LgbLibraryModel> est;
  // A record without model bytes is refitted whatever its "which" says; otherwise the stored
  // estimator is used as it is and the training arguments are not read.
  if (r.get("which") == Value("prefit") || r.get("model").is_null()) {
    est = std::make_shared<LgbLibraryModel>(r.get("lightgbm_params"), r.get("num_classes").as_int());
    // The record has no thread budget, so that argument keeps its default here and the refit may
    // use another thread count than the original fit.
    LgbTrainArgs a;
    if (!r.get("sample_weight").is_null()) a.sample_weight = ndarray_from_value(r.get("sample_weight"));
    if (!r.get("eval_set").is_null())
      a.eval_set = XgbEvalSet{.X = matrix_from(r.get("eval_set").get("X")),
                              .y = ndarray_from_value(r.get("eval_set").get("y"))};
    if (!r.get("eval_sample_weight").is_null())
      a.eval_sample_weight = ndarray_from_value(r.get("eval_sample_weight"));
    a.eval_metric = r.get("eval_metric");
    if (!r.get("early_stopping_rounds").is_null())
      a.early_stopping_rounds = r.get("early_stopping_rounds").as_int();
    a.verbose = r.get("verbose").truthy();
    est->fit(X, y, a);
  } else {
    est = LgbLibraryModel::from_bytes(r.get("model").as_bytes());
  }
  std::vector<double> err;
  // Appends one absolute error per truth value, so calling it twice pools both sets in err.
  const auto add = [&](const XgbMatrix& m, const fk::NdArray& truth) {
    const fk::Frame f = fk::to_frame(m.values, m.feature_names);
    const fk::NdArray p = est->predict(f, ValueMap{});
    for (std::size_t i = 0; i < truth.size(); ++i) err.push_back(std::fabs(truth.get(i) - p.get(i)));
  };
  add(X, y);
  if (!r.get("eval_set").is_null())
    add(matrix_from(r.get("eval_set").get("X")), ndarray_from_value(r.get("eval_set").get("y")));
  std::vector<double> sorted = err;
  std::sort(sorted.begin(), sorted.end());
  double mean = 0;
  for (const double e : err) mean += e;
  // The floor of 1 avoids dividing by zero when there are no errors.
  mean /= static_cast<double>(std::max<std::size_t>(err.size(), 1));
  double var = 0;
  for (const double e : err) var += (e - mean) * (e - mean);
  // The sample deviation, dividing by n - 1: errors 1 and 3 have mean 2 and squared sum 2, giving
  // about 1.414. One error alone gives NaN.
  const double sd = err.size() > 1 ? std::sqrt(var / static_cast<double>(err.size() - 1)) : NAN;
  std::vector<std::string> out;
  out.push_back(fmt::format("count {:>12}", err.size()));
  // The lines below need at least one value: front, back and quantile have no meaning on an empty
  // list.
  if (sorted.empty()) return out;
  out.push_back(fmt::format("mean  {:>12.6f}", mean));
  out.push_back(fmt::format("std   {:>12.6f}", sd));
  out.push_back(fmt::format("min   {:>12.6f}", sorted.front()));
  out.push_back(fmt::format("25%   {:>12.6f}", quantile(sorted, 0.25)));
  out.push_back(fmt::format("50%   {:>12.6f}", quantile(sorted, 0.5)));
  out.push_back(fmt::format("75%   {:>12.6f}", quantile(sorted, 0.75)));
  out.push_back(fmt::format("max   {:>12.6f}", sorted.back()));
  return out;
}

}  // namespace vennelcore::models
