#include "vennelcore/learnkit/bool_liblinear.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/learnkit/liblinear_library.h"
#include "vennelcore/learnkit/messages.h"

namespace vennelcore::learnkit {
namespace {

// liblinear's stopping rule, relative to its first gradient's norm. L1: the
// toolkit's default, the result then finished by l1_newton below; L2
// (trust-region Newton, which converges fast): tight enough to stand alone.
constexpr double kL1Eps = 1e-4;
constexpr double kL2Eps = 1e-8;
// Above this many non-zero coefficients the dense Newton system costs more
// than it is worth: liblinear's result stands.
constexpr std::size_t kMaxNewtonSize = 2000;

struct ModelDeleter {
  void operator()(model* m) const { liblinear().free_and_destroy_model(&m); }
};

// liblinear's rows: 1-based columns, the bias feature last, each row ended
// by index -1.
struct RowProblem {
  std::vector<feature_node> nodes;
  std::vector<feature_node*> rows;
  std::vector<double> labels;
  problem prob{};

  explicit RowProblem(const BoolCsr& Z) : labels(Z.rows) {
    const int bias_index = static_cast<int>(Z.cols) + 1;
    nodes.resize(Z.nnz() + 2 * Z.rows);
    rows.resize(Z.rows);
    std::size_t at = 0;
    for (std::size_t r = 0; r < Z.rows; ++r) {
      rows[r] = nodes.data() + at;
      for (std::int64_t q = Z.indptr[r]; q < Z.indptr[r + 1]; ++q) nodes[at++] = {Z.indices[q] + 1, 1.0};
      nodes[at++] = {bias_index, kInterceptScaling};
      nodes[at++] = {-1, 0.0};
    }
    prob.l = static_cast<int>(Z.rows);
    prob.n = bias_index;
    prob.y = labels.data();
    prob.x = rows.data();
    prob.bias = kInterceptScaling;
  }
};

double sigmoid(double x) {
  if (x >= 0) return 1.0 / (1.0 + std::exp(-x));
  const double e = std::exp(x);
  return e / (1.0 + e);
}

double softplus(double x) { return x > 0 ? x + std::log1p(std::exp(-x)) : std::log1p(std::exp(x)); }

// Finishes an L1 logistic fit exactly, with a free intercept: Newton's
// method on the non-zero coefficients and the intercept, their signs held
// (the penalty is linear there), a step never taking a coefficient past
// zero; then coefficients at zero whose gradient exceeds alpha join, and
// the whole repeats until the optimality conditions hold. liblinear leaves
// a little of its bias penalty and stopping tolerance in its answer, and
// plain coordinate descent from there is slow on collinear rule columns.
// False (r unchanged) when the system is too large or the steps fail.
bool l1_newton(const BoolCsr& Z, const std::vector<double>& y, double alpha, CdResult& r) {
  const std::size_t n = Z.rows, p = Z.cols;
  const double inv_n = 1.0 / static_cast<double>(n);
  std::vector<double> w = r.coef;
  double b = r.intercept;
  std::vector<double> m(n);
  const auto margins = [&] {
    for (std::size_t i = 0; i < n; ++i) {
      double s = b;
      for (std::int64_t q = Z.indptr[i]; q < Z.indptr[i + 1]; ++q) s += w[static_cast<std::size_t>(Z.indices[q])];
      m[i] = s;
    }
  };
  margins();
  std::vector<double> sign(p, 0.0), e(n), g_all(p);
  for (std::size_t j = 0; j < p; ++j) sign[j] = w[j] > 0 ? 1.0 : w[j] < 0 ? -1.0 : 0.0;
  std::vector<std::int64_t> pos(p, -1);
  for (int outer = 0; outer < 50; ++outer) {
    std::vector<std::size_t> active;
    for (std::size_t j = 0; j < p; ++j) {
      pos[j] = -1;
      if (sign[j] != 0) {
        pos[j] = static_cast<std::int64_t>(active.size());
        active.push_back(j);
      }
    }
    const std::size_t k = active.size();
    if (k > kMaxNewtonSize) return false;
    const auto objective = [&](const std::vector<double>& mm, const Eigen::VectorXd& v) {
      double f = 0;
      for (std::size_t i = 0; i < n; ++i) f += softplus(mm[i]) - y[i] * mm[i];
      f *= inv_n;
      for (std::size_t a = 0; a < k; ++a) f += alpha * sign[active[a]] * v[static_cast<Eigen::Index>(a)];
      return f;
    };
    bool hit_zero = false;
    for (int it = 0; it < 100; ++it) {
      const auto K = static_cast<Eigen::Index>(k);
      Eigen::VectorXd g = Eigen::VectorXd::Zero(K + 1);
      Eigen::MatrixXd H = Eigen::MatrixXd::Zero(K + 1, K + 1);
      std::vector<Eigen::Index> row_act;
      for (std::size_t i = 0; i < n; ++i) {
        const double pi = sigmoid(m[i]), ei = (pi - y[i]) * inv_n, di = pi * (1.0 - pi) * inv_n;
        row_act.clear();
        for (std::int64_t q = Z.indptr[i]; q < Z.indptr[i + 1]; ++q)
          if (const std::int64_t a = pos[static_cast<std::size_t>(Z.indices[q])]; a >= 0) row_act.push_back(a);
        row_act.push_back(K);
        for (std::size_t u = 0; u < row_act.size(); ++u) {
          g[row_act[u]] += ei;
          for (std::size_t v = 0; v <= u; ++v) H(row_act[u], row_act[v]) += di;
        }
      }
      for (std::size_t a = 0; a < k; ++a) g[static_cast<Eigen::Index>(a)] += alpha * sign[active[a]];
      if (g.cwiseAbs().maxCoeff() <= 1e-12) break;
      H = H.selfadjointView<Eigen::Lower>();
      H.diagonal().array() += 1e-12;
      const Eigen::VectorXd dir = -H.ldlt().solve(g);
      if (!dir.allFinite()) return false;
      Eigen::VectorXd v(K);
      for (std::size_t a = 0; a < k; ++a) v[static_cast<Eigen::Index>(a)] = w[active[a]];
      // The longest step that keeps every sign.
      double t_max = 1.0;
      Eigen::Index stopper = -1;
      for (Eigen::Index a = 0; a < K; ++a) {
        const double s = sign[active[static_cast<std::size_t>(a)]];
        if (s * dir[a] < 0) {
          const double t = -v[a] / dir[a];
          if (t < t_max) t_max = t, stopper = a;
        }
      }
      std::vector<double> dm(n);
      for (std::size_t i = 0; i < n; ++i) {
        double s = dir[K];
        for (std::int64_t q = Z.indptr[i]; q < Z.indptr[i + 1]; ++q)
          if (const std::int64_t a = pos[static_cast<std::size_t>(Z.indices[q])]; a >= 0) s += dir[a];
        dm[i] = s;
      }
      const double f0 = objective(m, v);
      const double slope = g.dot(dir);
      double t = t_max;
      std::vector<double> mt(n);
      bool accepted = false;
      for (int h = 0; h < 50 && !accepted; ++h, t *= 0.5) {
        for (std::size_t i = 0; i < n; ++i) mt[i] = m[i] + t * dm[i];
        accepted = objective(mt, v + t * dir.head(K)) <= f0 + 1e-4 * t * slope;
        if (accepted) break;
      }
      if (!accepted) break;  // no descent left at machine precision
      m.swap(mt);
      for (std::size_t a = 0; a < k; ++a) w[active[a]] += t * dir[static_cast<Eigen::Index>(a)];
      b += t * dir[K];
      if (t == t_max && stopper >= 0) {
        const std::size_t j = active[static_cast<std::size_t>(stopper)];
        w[j] = 0;
        sign[j] = 0;
        hit_zero = true;
        margins();
        break;
      }
      if (std::fabs(t) * dir.cwiseAbs().maxCoeff() <= 1e-13 * std::max(1.0, v.cwiseAbs().maxCoeff())) break;
    }
    if (hit_zero) continue;
    // Optimality at zero: |gradient| <= alpha; violators join with the
    // sign that descends.
    for (std::size_t i = 0; i < n; ++i) e[i] = (sigmoid(m[i]) - y[i]) * inv_n;
    std::fill(g_all.begin(), g_all.end(), 0.0);
    for (std::size_t i = 0; i < n; ++i)
      for (std::int64_t q = Z.indptr[i]; q < Z.indptr[i + 1]; ++q) g_all[static_cast<std::size_t>(Z.indices[q])] += e[i];
    bool joined = false;
    for (std::size_t j = 0; j < p; ++j)
      if (sign[j] == 0 && std::fabs(g_all[j]) > alpha * (1 + 1e-9) + 1e-15) {
        sign[j] = g_all[j] > 0 ? -1.0 : 1.0;
        joined = true;
      }
    if (!joined) {
      r.coef = std::move(w);
      r.intercept = b;
      return true;
    }
  }
  return false;
}

bool constant(const std::vector<double>& y) {
  return std::adjacent_find(y.begin(), y.end(), std::not_equal_to<>()) == y.end();
}

}  // namespace

std::vector<CdResult> liblinear_logistic(const BoolCsr& Z, const std::vector<std::vector<double>>& targets,
                                         const CdOptions& o) {
  std::vector<CdResult> out(targets.size());
  std::unique_ptr<RowProblem> p;
  for (std::size_t t = 0; t < targets.size(); ++t) {
    const std::vector<double>& y = targets[t];
    if (y.size() != Z.rows)
      throw ValueError(core::pyformat(messages::kInconsistentSamples, static_cast<std::int64_t>(Z.rows),
                                      static_cast<std::int64_t>(y.size())));
    if (Z.rows == 0 || !(o.alpha > 0) || constant(y)) {
      out[t] = cd_logistic(to_csc(Z), y, o);
      continue;
    }
    if (!p) p = std::make_unique<RowProblem>(Z);
    for (std::size_t i = 0; i < y.size(); ++i) p->labels[i] = y[i] == 1.0 ? 1.0 : -1.0;
    parameter param{};
    param.solver_type = o.penalty == Penalty::l1 ? L1R_LR : L2R_LR;
    param.eps = o.penalty == Penalty::l1 ? kL1Eps : kL2Eps;
    param.C = 1.0 / (static_cast<double>(Z.rows) * o.alpha);
    param.p = 0.1;
    const LiblinearLibrary& lib = liblinear();
    if (const char* err = lib.check_parameter(&p->prob, &param))
      throw ValueError(core::pyformat(messages::kLiblinearParams, std::string(err)));
    const std::unique_ptr<model, ModelDeleter> m(lib.train(&p->prob, &param));
    // One weight vector, for liblinear's first label; turned to class 1's.
    const double sign = m->label[0] == 1 ? 1.0 : -1.0;
    CdResult& r = out[t];
    r.coef.resize(Z.cols);
    for (std::size_t j = 0; j < Z.cols; ++j) r.coef[j] = sign * m->w[j] + 0.0;
    r.intercept = sign * kInterceptScaling * m->w[Z.cols];
    if (o.penalty == Penalty::l1) l1_newton(Z, y, o.alpha, r);
  }
  return out;
}

}  // namespace vennelcore::learnkit
