/*
 * Trains logistic regression through liblinear and predicts from the resulting weights. fit checks
 * the settings, recodes the labels, lays the sparse rows out as liblinear's node lists and then
 * rearranges the returned weights into one row per class, or a single row for two classes.
 * decision_function computes the raw scores that both predict and predict_proba build on. With
 * more than two classes the models are one against the rest, so probabilities are normalised
 * afterwards.
 */
#include "vennelcore/learnkit/linear/logistic.h"

#include <algorithm>
#include <cmath>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/learnkit/messages.h"
#include "vennelcore/learnkit/solvers/liblinear_library.h"

namespace vennelcore::learnkit {
namespace {

constexpr std::string_view kWho = "LogisticRegression";

// liblinear's rows: 1-based feature indices, the bias feature last, each
// row ended by index -1.
struct CdProblem {
  // The pointers in `rows` and `prob` lead into this object's own vectors, so it has to outlive
  // training and must not be copied.
  std::vector<feature_node> nodes;
  std::vector<feature_node*> rows;
  std::vector<double> labels;
  problem prob{};

  CdProblem(const SparseRowMatrix& x, std::vector<double> y, double bias) : labels(std::move(y)) {
    const auto n = static_cast<int>(x.cols());
    // An upper bound: up to two extra nodes per row, for the bias and the end mark.
    nodes.reserve(static_cast<std::size_t>(x.nonZeros() + 2 * x.rows()));
    std::vector<std::size_t> starts;
    for (Eigen::Index r = 0; r < x.outerSize(); ++r) {
      // Offsets are noted first and turned into pointers only once `nodes` is complete, so growth
      // could not leave a pointer dangling.
      starts.push_back(nodes.size());
      for (SparseRowMatrix::InnerIterator it(x, r); it; ++it)
        if (it.value() != 0) nodes.push_back({static_cast<int>(it.col()) + 1, it.value()});
      if (bias > 0) nodes.push_back({n + 1, bias});
      nodes.push_back({-1, 0.0});
    }
    for (const std::size_t s : starts) rows.push_back(nodes.data() + s);
    prob.l = static_cast<int>(x.rows());
    // The bias counts as a feature: 10 columns with a bias give n = 11, and its weight comes last.
    prob.n = n + (bias > 0 ? 1 : 0);
    prob.y = labels.data();
    prob.x = rows.data();
    // liblinear takes a negative value to mean that there is no bias feature.
    prob.bias = bias > 0 ? bias : -1;
  }
};

// The call wants the address of a model pointer, which the parameter supplies.
struct LogisticModelDeleter {
  void operator()(model* m) const { liblinear().free_and_destroy_model(&m); }
};

}  // namespace

void LogisticRegression::fit(const Data& x, const std::vector<double>& y) { fit(sparse_input(x, kWho), y); }

void LogisticRegression::fit(const SparseRowMatrix& x, const std::vector<double>& y) {
  const LogisticParams& p = params_;
  if (static_cast<std::size_t>(x.rows()) != y.size())
    throw ValueError(core::pyformat(messages::kInconsistentSamples, static_cast<std::int64_t>(x.rows()),
                                    static_cast<std::int64_t>(y.size())));
  // The settings are checked here, at fit time, since set_params stores them without a look at
  // their range.
  if (p.solver != "liblinear") throw ValueError(core::pyformat(messages::kSolverChoice, p.solver));
  if (p.penalty != "l1" && p.penalty != "l2") throw ValueError(core::pyformat(messages::kPenaltyChoice, p.penalty));
  // liblinear has a dual solver for L2 logistic regression but none for L1.
  if (p.penalty == "l1" && p.dual) throw ValueError(std::string(messages::kPenaltyDual));
  // The negation refuses NaN too.
  if (!(p.C > 0)) throw ValueError(core::pyformat(messages::kNonPositiveC, p.C));
  std::vector<double> classes = y;
  std::sort(classes.begin(), classes.end());
  classes.erase(std::unique(classes.begin(), classes.end()), classes.end());
  if (classes.size() < 2)
    throw ValueError(core::pyformat(messages::kOneClass, classes.empty() ? core::Value() : core::Value(classes[0])));

  // Two classes: +1 for classes[1], so that liblinear's one weight vector
  // belongs to it; more: the class index, rows placed by liblinear's labels.
  const bool binary = classes.size() == 2;
  std::vector<double> labels(y.size());
  // Labels are looked up in the sorted distinct list. Classes {3, 7} turn 7 into +1 and 3 into -1;
  // classes {1, 4, 6} turn into 0, 1 and 2.
  for (std::size_t i = 0; i < y.size(); ++i) {
    const auto k = std::lower_bound(classes.begin(), classes.end(), y[i]) - classes.begin();
    labels[i] = binary ? (k == 1 ? 1.0 : -1.0) : static_cast<double>(k);
  }
  // This is both the value of the extra feature and the switch for it: without an intercept it is
  // -1, and no bias node is written.
  const double bias = p.fit_intercept ? p.intercept_scaling : -1;
  CdProblem prob(x, std::move(labels), bias);
  parameter param{};
  param.solver_type = p.penalty == "l1" ? L1R_LR : p.dual ? L2R_LR_DUAL : L2R_LR;
  param.eps = p.tol;
  param.C = p.C;
  // Belongs to liblinear's regression losses; the logistic solvers make no use of it.
  param.p = 0.1;
  const LiblinearLibrary& lib = liblinear();
  // A null return means the settings were accepted.
  if (const char* err = lib.check_parameter(&prob.prob, &param))
    throw ValueError(core::pyformat(messages::kLiblinearParams, std::string(err)));
  const std::unique_ptr<model, LogisticModelDeleter> m(lib.train(&prob.prob, &param));

  const auto n = static_cast<Eigen::Index>(x.cols());
  const int nr_class = m->nr_class;
  // For two classes liblinear stores a single weight vector, although nr_class is 2.
  const int nr_w = binary ? 1 : nr_class;
  RowMatrix coef = RowMatrix::Zero(nr_w, n);
  std::vector<double> intercept(static_cast<std::size_t>(nr_w), 0.0);
  for (int w = 0; w < nr_w; ++w) {
    // liblinear keeps w feature-major: w[j * nr_w + class].
    const int row = binary ? 0 : static_cast<int>(m->label[w]);
    // The target row comes from the model's label list because liblinear may order classes
    // differently from `classes`. With 3 vectors, feature 2 of vector 1 sits at 2 * 3 + 1 = 7.
    for (Eigen::Index j = 0; j < n; ++j) coef(row, j) = m->w[static_cast<std::size_t>(j) * static_cast<std::size_t>(nr_w) + static_cast<std::size_t>(w)];
    // The bias weights follow those of the n real features. Each is multiplied by the feature's
    // value, as that product is what a row's score receives: scaling 2 and weight 0.3 give an
    // intercept of 0.6.
    if (bias > 0) intercept[static_cast<std::size_t>(row)] = bias * m->w[static_cast<std::size_t>(n) * static_cast<std::size_t>(nr_w) + static_cast<std::size_t>(w)];
  }
  if (binary && m->label[0] != 1) {  // liblinear's own order put classes[0] first
    coef = -coef;
    intercept[0] = -intercept[0];
  }
  // Assigned only after training, so an exception thrown earlier leaves the previous fit
  // untouched.
  classes_ = std::move(classes);
  coef_ = std::move(coef);
  intercept_ = std::move(intercept);
}

// One column of scores for two classes, positive in favour of classes_[1]; otherwise one column
// per class.
RowMatrix LogisticRegression::decision_function(const SparseRowMatrix& x) const {
  if (!fitted()) throw ValueError(core::pyformat(messages::kNotFitted, std::string(kWho)));
  if (x.cols() != coef_.cols())
    throw ValueError(core::pyformat(messages::kFeatureCount, static_cast<std::int64_t>(x.cols()),
                                    static_cast<std::int64_t>(coef_.cols())));
  RowMatrix d = x * coef_.transpose();
  for (Eigen::Index k = 0; k < d.cols(); ++k) d.col(k).array() += intercept_[static_cast<std::size_t>(k)];
  return d;
}

RowMatrix LogisticRegression::predict_proba(const Data& x) const { return predict_proba(sparse_input(x, kWho)); }

RowMatrix LogisticRegression::predict_proba(const SparseRowMatrix& x) const {
  const RowMatrix d = decision_function(x);
  // A separate sigmoid for each score; a hugely negative score overflows the exponential to
  // infinity and correctly ends at 0.
  const RowMatrix p = (1.0 / (1.0 + (-d.array()).exp())).matrix();
  if (p.cols() == 1) {
    RowMatrix out(p.rows(), 2);
    out.col(0) = (1.0 - p.col(0).array()).matrix();
    out.col(1) = p.col(0);
    return out;
  }
  RowMatrix out = p;
  // The separate sigmoids need not sum to 1, so each row is divided by its sum: 0.8, 0.4, 0.4
  // becomes 0.5, 0.25, 0.25. This is not a softmax of the scores.
  for (Eigen::Index r = 0; r < out.rows(); ++r) out.row(r) /= out.row(r).sum();
  return out;
}

std::vector<double> LogisticRegression::predict(const SparseRowMatrix& x) const {
  const RowMatrix d = decision_function(x);
  std::vector<double> out(static_cast<std::size_t>(d.rows()));
  for (Eigen::Index r = 0; r < d.rows(); ++r) {
    if (d.cols() == 1) {
      // A score of exactly 0, a probability of one half, goes to classes_[0].
      out[static_cast<std::size_t>(r)] = classes_[d(r, 0) > 0 ? 1 : 0];
    } else {
      Eigen::Index best = 0;
      d.row(r).maxCoeff(&best);
      out[static_cast<std::size_t>(r)] = classes_[static_cast<std::size_t>(best)];
    }
  }
  return out;
}

// The keys are the ones set_params accepts, so its result can be fed back; a new parameter has to
// be added to both.
core::ValueMap LogisticRegression::get_params() const {
  const LogisticParams& p = params_;
  return {{core::Value("C"), core::Value(p.C)},
          {core::Value("dual"), core::Value(p.dual)},
          {core::Value("fit_intercept"), core::Value(p.fit_intercept)},
          {core::Value("intercept_scaling"), core::Value(p.intercept_scaling)},
          {core::Value("max_iter"), core::Value(p.max_iter)},
          {core::Value("multi_class"), core::Value(p.multi_class)},
          {core::Value("n_jobs"), core::Value(p.n_jobs)},
          {core::Value("penalty"), core::Value(p.penalty)},
          {core::Value("solver"), core::Value(p.solver)},
          {core::Value("tol"), core::Value(p.tol)}};
}

void LogisticRegression::set_params(const core::ValueMap& values) {
  // Changes go to a copy that replaces params_ at the end, so an exception halfway through the map
  // applies none of them.
  LogisticParams p = params_;
  for (const auto& [k, v] : values) {
    // A key that is not a string becomes an empty one, matches no name and reaches
    // params::unknown, which is given the original key.
    const std::string key = k.is_string() ? k.as_string() : std::string();
    if (key == "C") p.C = params::number(v, key, kWho);
    else if (key == "dual") p.dual = params::flag(v, key, kWho);
    else if (key == "fit_intercept") p.fit_intercept = params::flag(v, key, kWho);
    else if (key == "intercept_scaling") p.intercept_scaling = params::number(v, key, kWho);
    else if (key == "max_iter") p.max_iter = params::integer(v, key, kWho);
    else if (key == "multi_class") p.multi_class = params::text(v, key, kWho);
    else if (key == "n_jobs") p.n_jobs = v.is_null() ? 1 : params::integer(v, key, kWho);
    else if (key == "penalty") p.penalty = params::text(v, key, kWho);
    else if (key == "solver") p.solver = params::text(v, key, kWho);
    else if (key == "tol") p.tol = params::number(v, key, kWho);
    else params::unknown(k, kWho);
  }
  params_ = std::move(p);
}

}  // namespace vennelcore::learnkit
