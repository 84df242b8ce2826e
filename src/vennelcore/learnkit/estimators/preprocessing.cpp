/*
 * Fills missing values column by column and scales rows by their norm, both behind the estimator
 * interface. Imputer checks its settings and leaves the learning and filling to inner_, so its
 * transform depends on an earlier fit. Normalizer keeps no fitted state: its fit only checks the
 * norm's name. Each set_params edits a copy and stores it once all keys have been read.
 */
#include "vennelcore/learnkit/estimators/preprocessing.h"

#include <cmath>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/learnkit/messages.h"

namespace vennelcore::learnkit {

using core::Value;

namespace {

// Returns a reference into x without copying the matrix, so it is valid only as long as x is.
const RowMatrix& dense_input(const Data& x, std::string_view who) {
  if (const auto* m = std::get_if<RowMatrix>(&x)) return *m;
  throw TypeError(core::pyformat(messages::kWantsDense, std::string(who)));
}

bool known_norm(const std::string& n) { return n == "l1" || n == "l2" || n == "max"; }

// For the row {3, -4} "l1" gives 7, "max" 4 and "l2" 5. Any other name would fall through to "l2",
// so callers check it with known_norm first. maxCoeff needs at least one element, hence the size
// test.
template <class Row>
double row_norm(const Row& r, const std::string& norm) {
  if (norm == "l1") return r.cwiseAbs().sum();
  if (norm == "max") return r.size() ? r.cwiseAbs().maxCoeff() : 0.0;
  return r.norm();
}

}  // namespace

void Imputer::fit(const Data& x, const std::vector<double>& /*y*/) {
  if (params_.strategy != "mean") throw ValueError(core::pyformat(messages::kImputerStrategy, params_.strategy));
  if (params_.axis != 0) throw ValueError(std::string(messages::kImputerAxis));
  inner_.fit(dense_input(x, class_name()));
}

Data Imputer::transform(const Data& x) const { return inner_.transform(dense_input(x, class_name())); }

core::ValueMap Imputer::get_params() const {
  return {{Value("strategy"), Value(params_.strategy)},
          {Value("axis"), Value(params_.axis)},
          {Value("copy"), Value(params_.copy)}};
}

void Imputer::set_params(const core::ValueMap& values) {
  ImputerParams p = params_;
  for (const auto& [k, v] : values) {
    const std::string key = k.is_string() ? k.as_string() : std::string();
    if (key == "strategy") p.strategy = params::text(v, key, class_name());
    else if (key == "axis") p.axis = params::integer(v, key, class_name());
    else if (key == "copy") p.copy = params::flag(v, key, class_name());
    else params::unknown(k, class_name());
  }
  params_ = std::move(p);
}

void Normalizer::fit(const Data& /*x*/, const std::vector<double>& /*y*/) {
  if (!known_norm(params_.norm)) throw ValueError(core::pyformat(messages::kUnknownNorm, params_.norm));
}

Data Normalizer::transform(const Data& x) const {
  // Checked again because transform can run without a fit, and the norm can change after one.
  if (!known_norm(params_.norm)) throw ValueError(core::pyformat(messages::kUnknownNorm, params_.norm));
  if (const auto* s = std::get_if<SparseRowMatrix>(&x)) {
    SparseRowMatrix out = *s;
    for (Eigen::Index i = 0; i < out.outerSize(); ++i) {
      // Expanding the row lets row_norm serve both matrix forms; the zeros this adds change none
      // of the three norms.
      const double n = row_norm(Eigen::RowVectorXd(out.row(i)), params_.norm);
      if (n == 0) continue;
      // Only stored entries are divided, so the sparsity pattern stays the same.
      for (SparseRowMatrix::InnerIterator it(out, i); it; ++it) it.valueRef() /= n;
    }
    return out;
  }
  RowMatrix out = dense_input(x, class_name());
  for (Eigen::Index i = 0; i < out.rows(); ++i) {
    const double n = row_norm(out.row(i), params_.norm);
    // Under "l2" the row {3, 4} becomes {0.6, 0.8}. Dividing an all-zero row would turn it into
    // NaN.
    if (n != 0) out.row(i) /= n;
  }
  return out;
}

core::ValueMap Normalizer::get_params() const {
  return {{Value("norm"), Value(params_.norm)}, {Value("copy"), Value(params_.copy)}};
}

void Normalizer::set_params(const core::ValueMap& values) {
  NormalizerParams p = params_;
  for (const auto& [k, v] : values) {
    const std::string key = k.is_string() ? k.as_string() : std::string();
    if (key == "norm") p.norm = params::text(v, key, class_name());
    else if (key == "copy") p.copy = params::flag(v, key, class_name());
    else params::unknown(k, class_name());
  }
  params_ = std::move(p);
}

}  // namespace vennelcore::learnkit
