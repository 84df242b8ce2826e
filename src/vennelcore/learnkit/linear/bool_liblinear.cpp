/*
 * Fits one logistic model per target on a shared sparse design. Degenerate targets go to
 * cd_logistic, L1 fits to l1_logistic followed by l1_newton, and L2 fits to liblinear. The column
 * form and liblinear's row form are each built at the first target that needs them and kept for
 * later ones; only the labels in the row form change between targets.
 */
#include "vennelcore/learnkit/linear/bool_liblinear.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/learnkit/linear/l1_logistic.h"
#include "vennelcore/learnkit/messages.h"
#include "vennelcore/learnkit/solvers/l1_newton.h"
#include "vennelcore/learnkit/solvers/liblinear_library.h"

namespace vennelcore::learnkit {
namespace {

// liblinear's stopping rule for L2, relative to its first gradient's norm
// (trust-region Newton, which converges fast): tight enough to stand alone.
constexpr double kL2Eps = 1e-8;

// liblinear's release function takes the address of the pointer, here that of the local parameter.
struct ModelDeleter {
  void operator()(model* m) const { liblinear().free_and_destroy_model(&m); }
};

// liblinear's rows: 1-based columns, the bias feature last, each row ended
// by index -1.
struct RowProblem {
  // `rows` points into `nodes`, and `prob` into `rows` and `labels`, so the object must stay where
  // it was built; a copy's pointers would still lead into the source.
  std::vector<feature_node> nodes;
  std::vector<feature_node*> rows;
  std::vector<double> labels;
  problem prob{};

  explicit RowProblem(const BoolCsr& Z) : labels(Z.rows) {
    const int bias_index = static_cast<int>(Z.cols) + 1;
    // Full size from the start, as growth would move the nodes under the stored row pointers. Each
    // row adds a bias node and an end node: 3 cells in 2 rows take 7 nodes.
    nodes.resize(Z.nnz() + 2 * Z.rows);
    rows.resize(Z.rows);
    std::size_t at = 0;
    for (std::size_t r = 0; r < Z.rows; ++r) {
      rows[r] = nodes.data() + at;
      for (std::int64_t q = Z.indptr[r]; q < Z.indptr[r + 1]; ++q)
        nodes[at++] = {Z.indices[q] + 1, Z.value(static_cast<std::size_t>(q))};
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

bool constant(const std::vector<double>& y) {
  // True for an empty or one-element target as well.
  return std::adjacent_find(y.begin(), y.end(), std::not_equal_to<>()) == y.end();
}

}  // namespace

std::vector<CdResult> liblinear_logistic(const BoolCsr& Z, const std::vector<std::vector<double>>& targets,
                                         const CdOptions& o) {
  std::vector<CdResult> out(targets.size());
  std::unique_ptr<RowProblem> p;
  std::unique_ptr<BoolCsc> csc;
  for (std::size_t t = 0; t < targets.size(); ++t) {
    const std::vector<double>& y = targets[t];
    if (y.size() != Z.rows)
      throw ValueError(core::pyformat(messages::kInconsistentSamples, static_cast<std::int64_t>(Z.rows),
                                      static_cast<std::int64_t>(y.size())));
    // The negated test also sends a NaN alpha this way. Past this point both labels occur, which
    // l1_logistic needs for a finite starting intercept.
    if (Z.rows == 0 || !(o.alpha > 0) || constant(y)) {
      out[t] = cd_logistic(to_csc(Z), y, o);
      continue;
    }
    if (o.penalty == Penalty::l1) {
      // Our own active-set Newton fit, finished exactly.
      if (!csc) csc = std::make_unique<BoolCsc>(to_csc(Z));
      out[t] = l1_logistic(*csc, y, o.alpha);
      l1_newton(Z, y, o.alpha, out[t]);
      continue;
    }
    if (!p) p = std::make_unique<RowProblem>(Z);
    // Overwritten in place, since prob.y already points at this buffer.
    for (std::size_t i = 0; i < y.size(); ++i) p->labels[i] = y[i] == 1.0 ? 1.0 : -1.0;
    parameter param{};
    param.solver_type = L2R_LR;
    param.eps = kL2Eps;
    // liblinear minimises half the squared norm plus C times the summed loss; dividing by n C
    // gives the mean loss plus alpha/2 times the squared norm. With n = 200 and alpha = 0.01, C is
    // 0.5.
    param.C = 1.0 / (static_cast<double>(Z.rows) * o.alpha);
    param.p = 0.1;
    const LiblinearLibrary& lib = liblinear();
    // Returns null when the settings are acceptable, else a message.
    if (const char* err = lib.check_parameter(&p->prob, &param))
      throw ValueError(core::pyformat(messages::kLiblinearParams, std::string(err)));
    const std::unique_ptr<model, ModelDeleter> m(lib.train(&p->prob, &param));
    // One weight vector, for liblinear's first label; turned to class 1's.
    const double sign = m->label[0] == 1 ? 1.0 : -1.0;
    CdResult& r = out[t];
    r.coef.resize(Z.cols);
    // Adding 0.0 turns a negative zero, which the sign flip can produce, into a plain zero.
    for (std::size_t j = 0; j < Z.cols; ++j) r.coef[j] = sign * m->w[j] + 0.0;
    // The bias column holds kInterceptScaling in every row, so its share of the margin is that
    // value times its weight: a weight of 0.00005 means an intercept of 0.5.
    r.intercept = sign * kInterceptScaling * m->w[Z.cols];
  }
  return out;
}

}  // namespace vennelcore::learnkit
