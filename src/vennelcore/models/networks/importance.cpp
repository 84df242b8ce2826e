#include "vennelcore/models/networks/importance.h"

#include <Eigen/Dense>
#include <cmath>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/models/networks/messages.h"

namespace vennelcore::models {

namespace fk = framekit;
namespace msg = network_messages;

namespace {

RawImportance all_ones(const std::vector<std::string>& names) {
  RawImportance t;
  for (const std::string& n : names) t.rows.push_back({.fi = n, .fi_depth = 0, .gain = 1.0});
  return t;
}

// Inputs x units shares of one dense layer: |kernel| and |bias| stacked,
// each column divided by its sum, the bias row dropped. A column of zeros
// stays zero. Returns false when the layer is not a kernel and a bias.
bool shares(const std::vector<net::Tensor>& arrays, Eigen::MatrixXd& out, bool& zero) {
  if (arrays.size() < 2 || arrays[0].shape.size() != 2) return false;
  const std::int64_t in = arrays[0].shape[0], units = arrays[0].shape[1];
  if (static_cast<std::int64_t>(arrays[1].data.size()) != units) return false;
  out.resize(in, units);
  for (std::int64_t c = 0; c < units; ++c) {
    double sum = std::abs(static_cast<double>(arrays[1].data[static_cast<std::size_t>(c)]));
    for (std::int64_t r = 0; r < in; ++r) {
      out(r, c) = std::abs(static_cast<double>(arrays[0].data[static_cast<std::size_t>(r * units + c)]));
      sum += out(r, c);
    }
    if (sum > 0)
      out.col(c) /= sum;
    else
      zero = true;
  }
  return true;
}

}  // namespace

// A network without hidden layers is ranked by its output layer alone,
// and a unit whose weights are all zero
// gives every input the gain 1 with a warning, not a table of NaNs: a
// valid fit never fails or poisons the feature search here.
RawImportance network_importance(const net::WeightDict& weights, const std::vector<std::string>& names) {
  std::vector<Eigen::MatrixXd> P;
  bool zero = false;
  for (const auto& [name, arrays] : weights) {
    if (name.find("dense") == std::string::npos) continue;
    Eigen::MatrixXd m;
    if (shares(arrays, m, zero)) P.push_back(std::move(m));
  }
  if (P.empty()) {
    logging::loggerwarning(nullptr, pyformat(msg::kImportanceFallback, std::int64_t{0},
                                             static_cast<std::int64_t>(names.size())));
    return all_ones(names);
  }
  const Eigen::Index n = P.front().rows();
  std::optional<Eigen::VectorXd> wide;
  if (P.size() >= 2 && P.back().rows() != P[P.size() - 2].cols()) {
    Eigen::MatrixXd& last = P.back();
    if (last.rows() > n) {
      const Eigen::VectorXd rows = last.topRows(n).rowwise().sum();
      const double total = rows.sum();
      if (total > 0)
        wide = rows / total;
      else
        wide = Eigen::VectorXd::Zero(n);
      last = Eigen::MatrixXd(last.bottomRows(last.rows() - n));
    }
  }
  const std::size_t d = std::min<std::size_t>(P.size(), 3);
  Eigen::MatrixXd Q = P.front();
  for (std::size_t i = 1; i < d; ++i) {
    if (Q.cols() != P[i].rows()) break;
    Q = Q * P[i];
  }
  Eigen::VectorXd q = Q.rowwise().sum();
  const double total = q.sum();
  if (!(total > 0)) zero = true;
  if (total > 0) q /= total;
  if (wide) q += *wide;
  const double largest = q.size() ? q.maxCoeff() : 0.0;
  // Inputs that are not the fitted features one to one: every gain is 1,
  // silently, as the gains cannot be matched to the names.
  if (static_cast<std::size_t>(q.size()) != names.size()) return all_ones(names);
  if (!(largest > 0) || !std::isfinite(largest)) {
    logging::loggerwarning(nullptr, msg::kImportanceZero);
    return all_ones(names);
  }
  RawImportance t;
  for (std::size_t i = 0; i < names.size(); ++i)
    t.rows.push_back({.fi = names[i], .fi_depth = 0, .gain = q(static_cast<Eigen::Index>(i)) / largest});
  return t;
}

void check_nan(const fk::Frame& X, std::int64_t which) {
  if (X.nrows() == 0 || X.ncols() == 0) return;
  const fk::NdArray a = fk::NdArray::from_frame(X);
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!std::isfinite(a.get(i))) throw AssertionError(pyformat(msg::kNanFrame, which));
}

void check_nan(const fk::NdArray& X, std::int64_t which) {
  for (std::size_t i = 0; i < X.size(); ++i)
    if (!std::isfinite(X.get(i))) throw AssertionError(pyformat(msg::kNanNumpy, which));
}

}  // namespace vennelcore::models
