/*
 * Turns a frame into a dense floating-point matrix, replaces its missing and infinite cells,
 * scales it on request and wraps it as a frame again under the same names. Evaluation sets take
 * the same path with the scaler of the training data, once their names and column order have been
 * found equal to the training ones. When scaling is on, the scaled training matrix also passes
 * through check_impute, which can save the input and stop the fit. Matrices are indexed row by row
 * throughout: the cell of row i and column j is at i * width + j.
 */
#include "vennelcore/models/training/model_inputs.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <sstream>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/logging/funnels.h"
#include "vennelcore/models/base/contribs.h"
#include "vennelcore/models/training/messages.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/value.h"

namespace vennelcore::models {

namespace fk = framekit;
namespace msg = training_messages;

namespace {

Value inputs_names_list(const std::vector<std::string>& names) {
  Value::List items;
  for (const auto& n : names) items.emplace_back(n);
  return Value::list(std::move(items));
}

Value numbers(const std::vector<double>& v) {
  Value::List items;
  for (double d : v) items.emplace_back(d);
  return Value::list(std::move(items));
}

// True for an empty vector.
bool all_finite(const std::vector<double>& v) {
  return std::all_of(v.begin(), v.end(), [](double d) { return std::isfinite(d); });
}

// count, mean, std, min, quartiles and max of each column, one line each.
std::string describe(const fk::NdArray& A, const std::vector<std::string>& names,
                     const std::vector<std::size_t>& cols) {
  std::ostringstream out;
  const std::size_t rows = A.rows();
  const std::size_t width = A.cols();
  for (std::size_t j : cols) {
    // Takes the finite cells alone, so a column of five rows with one NaN reports count=4, and the
    // sort below never meets a NaN, which would break its ordering.
    std::vector<double> v;
    for (std::size_t i = 0; i < rows; ++i) {
      const double d = A.get(i * width + j);
      if (std::isfinite(d)) v.push_back(d);
    }
    std::sort(v.begin(), v.end());
    // Interpolates linearly between sorted neighbours. For 1, 2, 3, 10 and p = 0.25 the position
    // is 0.75, which gives 1 + 0.75 * (2 - 1) = 1.75. The empty case leaves first because size() -
    // 1 would wrap around.
    auto q = [&](double p) {
      if (v.empty()) return std::nan("");
      const double pos = p * static_cast<double>(v.size() - 1);
      const auto lo = static_cast<std::size_t>(std::floor(pos));
      // Holds the upper neighbour inside the vector when p is 1 or there is a single value.
      const std::size_t hi = std::min(lo + 1, v.size() - 1);
      return v[lo] + (pos - static_cast<double>(lo)) * (v[hi] - v[lo]);
    };
    double mean = 0, sd = 0;
    // Divides before adding, so large finite values don't overflow the running sum.
    for (double d : v) mean += d / static_cast<double>(v.size());
    for (double d : v) sd += (d - mean) * (d - mean);
    // Sample deviation with n - 1: for 1, 2, 3, 10 the mean is 4, the squares add up to 50, and
    // the root of 50 / 3 is about 4.08. A single value has none, hence NaN.
    sd = v.size() > 1 ? std::sqrt(sd / static_cast<double>(v.size() - 1)) : std::nan("");
    out << names[j] << ": count=" << v.size()
        << " mean=" << core::py_float_repr(v.empty() ? std::nan("") : mean)
        << " std=" << core::py_float_repr(sd) << " min=" << core::py_float_repr(q(0))
        << " 25%=" << core::py_float_repr(q(0.25)) << " 50%=" << core::py_float_repr(q(0.5))
        << " 75%=" << core::py_float_repr(q(0.75)) << " max=" << core::py_float_repr(q(1)) << "\n";
  }
  return out.str();
}

// The cells are stored as one flat list, so the shape is needed to find the rows again.
Value matrix_value(const fk::NdArray& A) {
  Value::List data;
  for (std::size_t i = 0; i < A.size(); ++i) data.emplace_back(A.get(i));
  return Value::dict(
      {{"shape", Value::tuple({static_cast<std::int64_t>(A.rows()), static_cast<std::int64_t>(A.cols())})},
       {"data", Value::list(std::move(data))}});
}

// The matrix with each column's NaN cells replaced by its fill value.
fk::NdArray filled_matrix(const fk::Frame& X, std::span<const double> fill) {
  fk::NdArray A = frame_matrix(X);
  // NaN cells stay in the matrix here; naninf_to_num deals with them in the caller.
  if (fill.empty()) return A;
  // Must come before the replacement, which indexes `fill` by column and would otherwise read past
  // its end.
  if (fill.size() != A.cols())
    throw ValueError(pyformat(msg::kFillWidth, Value(static_cast<std::int64_t>(fill.size())),
                              Value(static_cast<std::int64_t>(A.cols()))));
  const std::size_t width = A.cols();
  // Generic over the cell type, so one body serves both precisions. With a width of 3, cell 7 is
  // column 1 of row 2 and takes fill[1]. Infinite cells are left alone.
  auto replace = [&](auto& values) {
    for (std::size_t i = 0; i < values.size(); ++i)
      if (std::isnan(values[i])) values[i] = static_cast<std::decay_t<decltype(values[i])>>(fill[i % width]);
  };
  if (A.dtype() == fk::DType::float32) {
    auto values = A.mutable_values<float>();
    replace(values);
  } else if (A.dtype() == fk::DType::float64) {
    auto values = A.mutable_values<double>();
    replace(values);
  }
  return A;
}

}  // namespace

// One column of another type is enough to make the whole matrix float64. The test for emptiness
// matters because all_of is true on no columns.
fk::NdArray frame_matrix(const fk::Frame& X) {
  const auto stypes = X.stypes();
  const bool f32 = !stypes.empty() && std::all_of(stypes.begin(), stypes.end(),
                                                  [](fk::SType s) { return s == fk::SType::float32; });
  return fk::NdArray::from_frame(X, f32 ? fk::DType::float32 : fk::DType::float64);
}

ImputedInputs data_impute(const MainModel& model, const fk::Frame& X,
                          std::shared_ptr<learnkit::StandardScaler> scaler, bool do_scaling,
                          const std::optional<std::vector<EvalPair>>& eval_set, std::span<const double> fill) {
  const std::vector<std::string>& names = X.names();
  // The fill has to come first: naninf_to_num leaves no NaN behind, so a later fill would find
  // nothing to replace.
  fk::NdArray A = naninf_to_num(filled_matrix(X, fill));
  // A scaler passed in is used as fitted, never refitted, so new data are scaled like the data it
  // was fitted on.
  if (do_scaling && !scaler) {
    scaler = std::make_shared<learnkit::StandardScaler>();
    scaler->fit(A);
  }
  if (do_scaling) {
    A = scaler->transform(A);
    check_impute(model, names, X, A, *scaler);
  }
  ImputedInputs out{.X = fk::to_frame(A, names), .scaler = scaler, .eval_set = std::nullopt};
  if (eval_set) {
    out.eval_set.emplace();
    // Names are compared as sets first, so that the error can list what each side lacks: eval
    // columns b, c against training columns a, b report c, then a.
    const std::set<std::string> train(names.begin(), names.end());
    for (const EvalPair& pair : *eval_set) {
      const std::vector<std::string>& en = pair.X.names();
      const std::set<std::string> eval(en.begin(), en.end());
      if (eval != train) {
        std::vector<std::string> only_eval, only_train;
        for (const auto& n : eval)
          if (!train.count(n)) only_eval.push_back(n);
        for (const auto& n : train)
          if (!eval.count(n)) only_train.push_back(n);
        throw AssertionError(pyformat(msg::kColNamesMismatch, inputs_names_list(en), inputs_names_list(names),
                                      inputs_names_list(only_eval), inputs_names_list(only_train)));
      }
      // The scaler works by position, so another order would scale the
      // wrong columns.
      if (en != names)
        throw ValueError(pyformat(msg::kEvalColumnOrder, inputs_names_list(en), inputs_names_list(names)));
      fk::NdArray E = naninf_to_num(filled_matrix(pair.X, fill));
      // Applies the training statistics without fitting again: with a training mean of 10 and
      // scale of 2, an evaluation cell of 14 becomes 2.
      if (do_scaling) E = scaler->transform(E);
      out.eval_set->push_back(EvalPair{.X = fk::to_frame(E, names), .y = pair.y});
    }
  }
  return out;
}

void check_impute(const MainModel& model, const std::vector<std::string>& col_names, const fk::Frame& X,
                  const fk::NdArray& Xscaled, const learnkit::StandardScaler& scaler) {
  // Leaves before the matrix is copied and scanned, so the check costs almost nothing when
  // switched off.
  if (!config::config().get_bool("hard_asserts")) return;
  std::vector<double> scaled(Xscaled.size());
  for (std::size_t i = 0; i < scaled.size(); ++i) scaled[i] = Xscaled.get(i);
  if (all_finite(scaled) && all_finite(scaler.mean()) && all_finite(scaler.var()) &&
      all_finite(scaler.scale()))
    return;
  // Keeps the frame's NaN and infinite cells for the saved file, while `pre` holds the cleaned
  // values for the description.
  const fk::NdArray raw = frame_matrix(X);
  const fk::NdArray pre = naninf_to_num(raw);
  std::vector<std::string> bad;
  std::vector<std::size_t> bad_cols, all_cols;
  const std::size_t width = Xscaled.cols();
  for (std::size_t j = 0; j < width; ++j) {
    all_cols.push_back(j);
    for (std::size_t i = 0; i < Xscaled.rows(); ++i)
      if (!std::isfinite(Xscaled.get(i * width + j))) {
        bad.push_back(col_names[j]);
        bad_cols.push_back(j);
        // One bad cell is enough, and stopping here lists a column once.
        break;
      }
  }
  const std::string path =
      (std::filesystem::path(model.context->working_dir.value_or(".")) / ("baddata_" + logging::uuid4_text()))
          .string();
  storage::save_obj(matrix_value(raw), path);
  // `bad` is empty when only the scaler's statistics failed; no column can be singled out then, so
  // all are described.
  const auto& cols = bad.empty() ? all_cols : bad_cols;
  const std::string description =
      pyformat(bad.empty() ? msg::kDataNotInfNan : msg::kDataHasInfNan, describe(pre, col_names, cols),
               describe(Xscaled, col_names, cols), numbers(scaler.mean()), numbers(scaler.var()),
               numbers(scaler.scale()), path);
  // The description goes in as an argument, not as a template, because it holds percent signs such
  // as "25%=".
  throw RuntimeError(pyformat(msg::kBadDataInScaler, inputs_names_list(bad), description));
}

}  // namespace vennelcore::models
