/*
 * Refuses data that an interpretation can't work with and corrects the list of dropped columns.
 * input_check runs the helpers in an order they depend on: predictors are counted while `ids_cols`
 * is still complete, and weights are known to be numeric and not negative before check_response
 * compares them with zero. A failure leaves as an exception, so the list is touched only after the
 * checks above it have passed.
 */
#include "vennelcore/interpretation/input_check.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "framekit/pandas/pandas_compat.h"
#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/interpretation/lumex_client.h"
#include "vennelcore/interpretation/messages.h"

namespace vennelcore::interpretation {

namespace {

namespace fk = framekit;

// The column's type as the data-frame library names it ("object" for text).
bool type_has(const fk::Column& c, std::string_view word) {
  // Looks for a part of the name, so "int" matches int32 and int64 alike.
  return fk::pandas::dtype_name(c).find(word) != std::string_view::npos;
}

// Distinct values, a missing value counting as one more.
std::size_t levels(const fk::Column& c) {
  return c.nunique() + (c.count_na() > 0 ? 1 : 0);
}

double value_at(const fk::Column& c, std::size_t i) {
  const fk::Scalar s = c.get(i);
  return s.is_na() ? std::nan("") : s.as_double();
}

// The sample variance (n - 1) of the present values of the rows `keep`
// admits; NaN with fewer than two.
template <class Keep>
double response_variance(const fk::Column& c, Keep keep) {
  std::vector<double> xs;
  for (std::size_t i = 0; i < c.nrows(); ++i) {
    if (!keep(i)) continue;
    const double v = value_at(c, i);
    if (!std::isnan(v)) xs.push_back(v);
  }
  return sample_variance(xs);
}

// Distinct present text forms of the rows `keep` admits (at most two are needed).
template <class Keep>
std::size_t present_levels(const fk::Column& c, Keep keep) {
  std::vector<std::string> seen;
  // Stops at the second distinct form, so the result is 0, 1 or 2. That is enough for the callers,
  // which ask only whether it is exactly 1.
  for (std::size_t i = 0; i < c.nrows() && seen.size() < 2; ++i) {
    if (!keep(i) || c.is_na(i)) continue;
    std::string v = c.get(i).to_string();
    if (std::find(seen.begin(), seen.end(), v) == seen.end()) seen.push_back(std::move(v));
  }
  return seen.size();
}

// A role name neither absent nor empty.
bool given(const std::optional<std::string>& name) {
  return name && !name->empty();
}

Value names_value(const std::vector<std::string>& names) {
  return Value::list(std::vector<Value>(names.begin(), names.end()));
}

// Counts as predictors the columns that are neither dropped nor the target nor the weight, and
// fails when all of them are text columns above the limit. The limit itself is still allowed: at a
// limit of 20, a text column of 20 distinct values passes, but with a missing value added it has
// 21 levels and counts as high.
void check_high_cardinality(const InputCheckArgs& a, const fk::Frame& df,
                            const std::vector<std::string>& ids_cols) {
  const Value limit_value = config::config().get("lumex_max_numeric_enum_cardinality");
  logging::loggerinfo(a.logger, core::pyformat(msg::kCheckingHighCardinality, limit_value));
  std::vector<std::string> excluded = ids_cols;
  excluded.push_back(a.target);
  if (a.weight_col) excluded.push_back(*a.weight_col);
  std::size_t predictors = 0, high = 0;
  const std::int64_t limit = config::config().get_int("lumex_max_numeric_enum_cardinality");
  for (const auto& name : df.names()) {
    if (std::find(excluded.begin(), excluded.end(), name) != excluded.end()) continue;
    ++predictors;
    const fk::Column& c = df.column(name);
    if (type_has(c, "object") && static_cast<std::int64_t>(levels(c)) > limit) ++high;
  }
  // One numeric or low-cardinality predictor is enough to pass. With no predictor left both counts
  // are 0, and this throws too.
  if (high == predictors) {
    throw InvalidDataError(std::string(msg::kAllHighCardinality) + core::py_str(limit_value) + ")" +
                           std::string(msg::kAllHighCardinalityEnd));
  }
}

void check_weights(const fk::Column& w) {
  // A column of no value at all has no type of its own (the reader gives it
  // the smallest): it is missing values, not text.
  if (type_has(w, "object") && w.count_na() < w.nrows())
    throw InvalidDataError(std::string(msg::kWeightStringType));
  // Without any present weight these stay at plus and minus infinity, so neither range test below
  // fires and the test for missing values decides.
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  bool any_missing = false;
  for (std::size_t i = 0; i < w.nrows(); ++i) {
    const double v = value_at(w, i);
    if (std::isnan(v)) {
      any_missing = true;
      continue;
    }
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  // The order settles which message wins: weights of -1 and 0 are reported as negative, not as
  // having a maximum of zero. Once this test has passed, a maximum of 0 means that every present
  // weight is zero.
  if (lo < 0.0) throw InvalidDataError(std::string(msg::kWeightsNegative));
  if (hi == 0.0) throw InvalidDataError(std::string(msg::kWeightsMaxZero));
  if (any_missing) throw InvalidDataError(std::string(msg::kWeightsMissing));
}

void check_prediction_column(const InputCheckArgs& a, const fk::Frame& df) {
  logging::loggerinfo(a.logger, std::string(msg::kCheckingPrediction));
  const fk::Column& p = df.column(a.target);
  logging::loggerinfo(a.logger,
                      core::pyformat(msg::kPredictionType, Value(std::string(fk::pandas::dtype_name(p)))));
  logging::loggerdata(a.logger, core::pyformat(msg::kPredictionColumn, Value(a.target)));
  const std::size_t n = levels(p);
  logging::loggerdata(a.logger, core::pyformat(msg::kPredictionCardinality,
                                               {Value(a.target), Value(static_cast<std::int64_t>(n))}));
  // An integer column of 24 distinct values is refused and one of 25 passes; a float column may
  // have any number.
  if (type_has(p, "int") && n < 25) throw InvalidDataError(std::string(msg::kIntegerPrediction));
}

void check_response(const InputCheckArgs& a, const fk::Frame& df) {
  const fk::Column& y = df.column(a.target);
  const fk::Column* w = given(a.weight_col) ? &df.column(*a.weight_col) : nullptr;
  const auto all = [](std::size_t) { return true; };
  // Dereferences w, so it may be handed on only after w has been tested, as both uses below do.
  // Rows of weight zero are left out.
  const auto weighted = [&](std::size_t i) { return value_at(*w, i) > 0; };
  if (!type_has(y, "object")) {
    logging::loggerinfo(a.logger, std::string(msg::kCheckingResponseVarianceOnly));
    const double var = response_variance(y, all);
    logging::loggerinfo(a.logger, core::pyformat(msg::kResponseVariance, Value(var)));
    // Fewer than two present values give NaN, which is not equal to 0.0 and so passes here.
    if (var == 0.0)
      throw InvalidDataError(std::string(msg::kConstantNumericResponse) + core::py_str(Value(var)));
    logging::loggerinfo(a.logger, std::string(msg::kCheckingWeight));
    // A response may vary overall and still be constant where it has weight: 1, 2, 2 with the
    // weights 0, 1, 1 leaves 2, 2 and a variance of 0.
    if (w && response_variance(y, weighted) == 0.0)
      throw InvalidDataError(std::string(msg::kWeightedConstantTarget));
    return;
  }
  logging::loggerinfo(a.logger, std::string(msg::kCheckingCategoricalResponse));
  // Missing values are no level here, unlike in levels(): "a", "a" and a missing value still make
  // a constant response.
  if (present_levels(y, all) == 1) throw InvalidDataError(std::string(msg::kConstantCategoricalResponse));
  logging::loggerinfo(a.logger, std::string(msg::kCheckingWeight));
  if (w && present_levels(y, weighted) == 1)
    throw InvalidDataError(std::string(msg::kWeightedConstantTarget));
}

// Takes the first occurrence of `name` out of `ids_cols`, saying so.
void undrop(const InputCheckArgs& a, std::vector<std::string>& ids_cols, const std::string& name,
            std::string_view data_line, std::string_view removing) {
  const auto it = std::find(ids_cols.begin(), ids_cols.end(), name);
  if (it == ids_cols.end()) return;
  // Logged before the erase, so the line shows the list with the name still in it.
  logging::loggerdata(a.logger, core::pyformat(data_line, {Value(name), names_value(ids_cols)}));
  logging::loggerinfo(a.logger, std::string(removing));
  ids_cols.erase(it);
}

}  // namespace

void input_check(const InputCheckArgs& a, const fk::Frame& df, std::vector<std::string>& ids_cols) {
  logging::loggerinfo(a.logger, std::string(msg::kSanityChecks));
  if (a.use_raw_features) check_high_cardinality(a, df, ids_cols);
  if (given(a.weight_col)) check_weights(df.column(*a.weight_col));
  if (a.standalone) check_prediction_column(a, df);
  // Only a request that is not standalone can get past this point without its target, since
  // check_prediction_column has already looked the column up for the other kind.
  if (df.has_column(a.target)) {
    check_response(a, df);
  } else {
    logging::loggerinfo(a.logger, std::string(msg::kTargetNotDetected));
  }

  // An empty weight name is a name here, which the list may hold too.
  logging::loggerinfo(a.logger, std::string(msg::kCheckingWeightDropped));
  if (a.weight_col) undrop(a, ids_cols, *a.weight_col, msg::kWeightDropped, msg::kRemoveWeight);
  logging::loggerinfo(a.logger, std::string(msg::kCheckingTargetDropped));
  undrop(a, ids_cols, a.target, msg::kTargetDropped, msg::kRemoveTarget);

  logging::loggerinfo(a.logger, std::string(msg::kCheckingTargetActual));
  // An absent actual column never equals the target, so the dereference below is reached only with
  // a name present.
  if (a.actual_col == a.target) {
    logging::loggerdata(a.logger,
                        core::pyformat(msg::kTargetIsActualData, {Value(*a.actual_col), Value(a.target)}));
    throw InvalidDataError(std::string(msg::kTargetIsActual));
  }

  logging::loggerinfo(a.logger, std::string(msg::kCheckingTypesMatch));
  // Actual values of a float type call for predictions of a float type. The order of the tests
  // matters: the name is known to be given before it is dereferenced, and the target is known to
  // exist before its type is read.
  if (a.standalone && given(a.actual_col) && type_has(df.column(*a.actual_col), "float") &&
      df.has_column(a.target) && !type_has(df.column(a.target), "float")) {
    throw InvalidDataError(std::string(msg::kContinuousActual));
  }
}

}  // namespace vennelcore::interpretation
