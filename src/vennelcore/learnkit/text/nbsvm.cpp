#include "vennelcore/learnkit/text/nbsvm.h"

#include <cmath>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/learnkit/messages.h"

namespace vennelcore::learnkit {
namespace {

constexpr std::string_view kWho = "NbSvmClassifier";

// The validation of the inputs to a fit: a NaN anywhere is named first, then
// an infinity. Neither reaches the solvers (the logistic one does not come
// back from a NaN or an infinity in X).
struct NbSvmFinite {
  bool nan = false, inf = false;
  void see(double v) {
    nan = nan || std::isnan(v);
    inf = inf || std::isinf(v);
  }
  void require(std::string_view input_name) const {
    if (nan) throw ValueError(fmt::format(fmt::runtime(messages::kInputNan), input_name));
    if (inf) throw ValueError(fmt::format(fmt::runtime(messages::kInputInfinity), input_name, "float64"));
  }
};

void nbsvm_require_finite(const SparseRowMatrix& x, const std::vector<double>& y) {
  NbSvmFinite fx;
  for (Eigen::Index r = 0; r < x.outerSize(); ++r)
    for (SparseRowMatrix::InnerIterator it(x, r); it; ++it) fx.see(it.value());
  fx.require("X");
  NbSvmFinite fy;
  for (const double v : y) fy.see(v);
  fy.require("y");
}

}  // namespace

std::vector<double> log_count_ratios(const SparseRowMatrix& x, const std::vector<double>& y) {
  const auto m = static_cast<std::size_t>(x.cols());
  std::vector<double> s1(m, 0.0), s0(m, 0.0);
  double n1 = 0, n0 = 0;
  for (Eigen::Index r = 0; r < x.outerSize(); ++r) {
    const double label = y[static_cast<std::size_t>(r)];
    if (label != 1 && label != 0) continue;
    std::vector<double>& s = label == 1 ? s1 : s0;
    (label == 1 ? n1 : n0) += 1;
    for (SparseRowMatrix::InnerIterator it(x, r); it; ++it) s[static_cast<std::size_t>(it.col())] += it.value();
  }
  std::vector<double> r(m);
  for (std::size_t j = 0; j < m; ++j) r[j] = std::log(((s1[j] + 1) / (n1 + 1)) / ((s0[j] + 1) / (n0 + 1)));
  return r;
}

SparseRowMatrix NbSvmClassifier::scaled(const SparseRowMatrix& x) const {
  if (!fitted()) throw ValueError(core::pyformat(messages::kNotFitted, std::string(kWho)));
  if (static_cast<std::size_t>(x.cols()) != r_.size())
    throw ValueError(core::pyformat(messages::kFeatureCount, static_cast<std::int64_t>(x.cols()),
                                    static_cast<std::int64_t>(r_.size())));
  SparseRowMatrix out = x;
  out.makeCompressed();
  for (Eigen::Index i = 0; i < out.outerSize(); ++i)
    for (SparseRowMatrix::InnerIterator it(out, i); it; ++it) it.valueRef() *= r_[static_cast<std::size_t>(it.col())];
  return out;
}

void NbSvmClassifier::fit(const Data& x, const std::vector<double>& y) { fit(sparse_input(x, kWho), y); }

void NbSvmClassifier::fit(const SparseRowMatrix& x, const std::vector<double>& y) {
  nbsvm_require_finite(x, y);
  if (static_cast<std::size_t>(x.rows()) != y.size())
    throw ValueError(core::pyformat(messages::kInconsistentSamples, static_cast<std::int64_t>(x.rows()),
                                    static_cast<std::int64_t>(y.size())));
  // The naive-Bayes ratios compare the rows labelled 1 and 0; a regression
  // target has no such labels (a continuous one would give every column a
  // ratio of 0 and the ridge an all-zero matrix), so a regression keeps
  // every column as it is (ratio 1) and fits the ridge on the matrix itself.
  r_ = params_.classification ? log_count_ratios(x, y)
                              : std::vector<double>(static_cast<std::size_t>(x.cols()), 1.0);
  SparseRowMatrix xnb = x;
  xnb.makeCompressed();
  for (Eigen::Index i = 0; i < xnb.outerSize(); ++i)
    for (SparseRowMatrix::InnerIterator it(xnb, i); it; ++it) it.valueRef() *= r_[static_cast<std::size_t>(it.col())];
  if (params_.classification) {
    LogisticRegression model({.dual = params_.dual, .C = params_.C, .n_jobs = params_.n_jobs});
    model.fit(xnb, y);
    model_ = std::move(model);
  } else {
    // The penalty is the inverse of C: a C of 0 has none (the ratios stay).
    if (params_.C == 0) throw ZeroDivisionError(std::string(messages::kFloatDivisionByZero));
    Ridge model({.alpha = 1.0 / params_.C});
    model.fit(xnb, y);
    model_ = std::move(model);
  }
}

RowMatrix NbSvmClassifier::predict_proba(const Data& x) const { return predict_proba(sparse_input(x, kWho)); }

RowMatrix NbSvmClassifier::predict_proba(const SparseRowMatrix& x) const {
  const SparseRowMatrix xnb = scaled(x);
  // Probabilities, or a ridge's plain predictions, as the flag reads now.
  if (params_.classification) {
    if (!logistic()) throw AttributeError(std::string(messages::kRidgeNoProba));
    return logistic()->predict_proba(xnb);
  }
  const std::vector<double> p = predict(x);
  return Eigen::Map<const RowMatrix>(p.data(), static_cast<Eigen::Index>(p.size()), 1);
}

std::vector<double> NbSvmClassifier::predict(const SparseRowMatrix& x) const {
  const SparseRowMatrix xnb = scaled(x);
  if (const LogisticRegression* lr = logistic()) return lr->predict(xnb);
  return ridge()->predict(xnb);
}

core::ValueMap NbSvmClassifier::get_params() const {
  return {{core::Value("C"), core::Value(params_.C)},
          {core::Value("classification"), core::Value(params_.classification)},
          {core::Value("dual"), core::Value(params_.dual)},
          {core::Value("n_jobs"), core::Value(params_.n_jobs)}};
}

void NbSvmClassifier::set_params(const core::ValueMap& values) {
  NbSvmParams p = params_;
  for (const auto& [k, v] : values) {
    const std::string key = k.is_string() ? k.as_string() : std::string();
    if (key == "C") p.C = params::number(v, key, kWho);
    else if (key == "classification") p.classification = params::flag(v, key, kWho);
    else if (key == "dual") p.dual = params::flag(v, key, kWho);
    else if (key == "n_jobs") p.n_jobs = params::integer(v, key, kWho);
    else params::unknown(k, kWho);
  }
  params_ = p;
}

}  // namespace vennelcore::learnkit
