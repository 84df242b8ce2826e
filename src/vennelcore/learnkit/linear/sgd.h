#pragma once
// Plain stochastic gradient descent on a sparse design, one pass over the
// rows per epoch, as scikit-learn's SGDRegressor and SGDClassifier run it:
// squared or logistic loss, an L1 penalty by cumulative truncation or an
// L2 penalty by weight shrinking, the learning-rate schedules "constant",
// "optimal", "invscaling" and "adaptive", rows shuffled per epoch, and a
// stop when the epoch's summed loss has not improved by `tol` x rows for
// `n_iter_no_change` epochs in a row.

#include <cstdint>
#include <string>
#include <vector>

#include "vennelcore/learnkit/linear/bool_csr.h"
#include "vennelcore/learnkit/linear/sparse_linear.h"

namespace vennelcore::learnkit {

enum class SgdLoss { squared, log };
enum class SgdSchedule { constant_rate, optimal_rate, invscaling_rate, adaptive_rate };

// ValueError for a name that is none of the four schedules.
SgdSchedule sgd_schedule(const std::string& name);

struct SgdOptions {
  SgdLoss loss = SgdLoss::squared;
  Penalty penalty = Penalty::l1;
  double alpha = 0.0001;
  bool fit_intercept = true;
  int max_iter = 500;
  double tol = 1e-3;
  bool shuffle = true;
  int n_iter_no_change = 5;
  SgdSchedule learning_rate = SgdSchedule::optimal_rate;
  double eta0 = 0.01;
  double power_t = 0.5;
  // The intercept's share of each step: 0.01 on a sparse design.
  double intercept_decay = 0.01;
  // Epoch lines on standard output.
  bool verbose = false;
};

struct SgdResult {
  std::vector<double> coef;
  double intercept = 0;
  int n_iter = 0;
};

// `y` holds the targets of a regression, or -1 and +1 for the logistic
// loss. `seed` drives the row shuffles. ValueError when the weights
// overflow, and for an alpha of 0 under "optimal" or an eta0 <= 0 under the
// other schedules.
SgdResult plain_sgd(const BoolCsr& Z, const std::vector<double>& y, const SgdOptions& options,
                    std::uint32_t seed);

}  // namespace vennelcore::learnkit
