#include "vennelcore/transformers/calendar/prophet_model.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>

#include "vennelcore/core/errors.h"
#include "vennelcore/learnkit/solvers/bounded_lbfgs.h"
#include "vennelcore/transformers/calendar/messages.h"

namespace vennelcore::transformers {
namespace {

constexpr double kYearDays = 365.25;
constexpr double kWeekDays = 7.0;
constexpr double kPi = 3.14159265358979323846;

void fourier(double day, double period, int order, std::vector<double>& out) {
  for (int i = 1; i <= order; ++i) {
    const double x = 2.0 * i * kPi * day / period;
    out.push_back(std::sin(x));
    out.push_back(std::cos(x));
  }
}

// Parameter layout: k, m, log sigma, one beta per feature, then the deltas.
// The fit splits each delta into its positive and negative parts (both at
// least 0), which makes the Laplace prior a linear term of a smooth,
// bounded problem: delta = up - down, |delta| = up + down at the optimum.
struct Layout {
  size_t features, changepoints;
  size_t beta() const { return 3; }
  size_t delta() const { return 3 + features; }
  size_t size() const { return 3 + features + changepoints; }
  size_t split_size() const { return size() + changepoints; }
};

// The history in matrix form: the trend's hinge columns max(t - s_j, 0)
// and the seasonal and holiday features, so that one evaluation is a few
// matrix-vector products.
struct Problem {
  Problem(const std::vector<double>& t, const std::vector<double>& y,
          const std::vector<std::vector<double>>& X, const std::vector<double>& s,
          const std::vector<double>& prior, Layout layout)
      : layout(layout),
        t(Eigen::Map<const Eigen::VectorXd>(t.data(), static_cast<Eigen::Index>(t.size()))),
        y(Eigen::Map<const Eigen::VectorXd>(y.data(), static_cast<Eigen::Index>(y.size()))),
        prior(Eigen::Map<const Eigen::VectorXd>(prior.data(), static_cast<Eigen::Index>(prior.size()))) {
    const auto n = static_cast<Eigen::Index>(t.size());
    A.setZero(n, static_cast<Eigen::Index>(layout.changepoints));
    F.setZero(n, static_cast<Eigen::Index>(layout.features));
    for (Eigen::Index i = 0; i < n; ++i) {
      const double ti = t[static_cast<size_t>(i)];
      for (size_t j = 0; j < layout.changepoints; ++j)
        if (ti >= s[j]) A(i, static_cast<Eigen::Index>(j)) = ti - s[j];
      for (size_t j = 0; j < layout.features; ++j)
        F(i, static_cast<Eigen::Index>(j)) = X[static_cast<size_t>(i)][j];
    }
  }
  Layout layout;
  Eigen::VectorXd t, y, prior;
  Eigen::MatrixXd A, F;
  // Working vectors of one evaluation; each fit has its own problem.
  mutable Eigen::VectorXd trend, one, r, d;
  mutable std::vector<double> joined;
};

// The smooth part of the negative log posterior and its gradient.
double smooth_objective(const Problem& p, const double* x, double* g) {
  const Layout& L = p.layout;
  const double k = x[0], m = x[1], u = x[2];
  const double sigma2 = std::exp(2.0 * u);
  const auto n = p.t.size();
  const Eigen::Map<const Eigen::VectorXd> beta(x + L.beta(), static_cast<Eigen::Index>(L.features));
  const Eigen::Map<const Eigen::VectorXd> delta(x + L.delta(), static_cast<Eigen::Index>(L.changepoints));
  Eigen::VectorXd& trend = p.trend;
  Eigen::VectorXd& one = p.one;
  Eigen::VectorXd& r = p.r;
  trend.noalias() = p.A * delta;
  trend.array() += k * p.t.array() + m;
  one.noalias() = p.F * beta;
  one.array() += 1.0;
  r = p.y.array() - trend.array() * one.array();
  const double sse = r.squaredNorm();
  double fx = static_cast<double>(n) * u + sse / (2.0 * sigma2);
  fx += k * k / 50.0 + m * m / 50.0 + 2.0 * sigma2;
  fx += (beta.array().square() / (2.0 * p.prior.array().square())).sum();
  if (g) {
    Eigen::VectorXd& d = p.d;
    // d(nll)/d(yhat) times the trend, for the seasonal terms; then times
    // the seasonal factor, for the trend's terms.
    d = (-r / sigma2).array() * trend.array();
    Eigen::Map<Eigen::VectorXd> g_beta(g + L.beta(), static_cast<Eigen::Index>(L.features));
    g_beta.noalias() = p.F.transpose() * d;
    g_beta.array() += beta.array() / p.prior.array().square();
    d = (-r / sigma2).array() * one.array();
    g[0] = d.dot(p.t) + k / 25.0;
    g[1] = d.sum() + m / 25.0;
    g[2] = static_cast<double>(n) - sse / sigma2 + 4.0 * sigma2;
    Eigen::Map<Eigen::VectorXd>(g + L.delta(), static_cast<Eigen::Index>(L.changepoints)).noalias() =
        p.A.transpose() * d;
  }
  return fx;
}

// The split problem's objective: the smooth part at delta = up - down plus
// the prior's linear term, with the gradient for both parts.
double split_objective(const Problem& p, double penalty, const double* z, double* g) {
  const Layout& L = p.layout;
  const size_t c = L.changepoints;
  std::vector<double>& x = p.joined;
  x.assign(z, z + L.size());
  for (size_t j = 0; j < c; ++j) x[L.delta() + j] = z[L.delta() + j] - z[L.size() + j];
  double fx = smooth_objective(p, x.data(), g);
  for (size_t j = 0; j < c; ++j) {
    fx += penalty * (z[L.delta() + j] + z[L.size() + j]);
    const double gd = g[L.delta() + j];
    g[L.delta() + j] = gd + penalty;
    g[L.size() + j] = -gd + penalty;
  }
  // A trial step far out (a huge sigma, say) is refused, not taken as a decrease.
  return std::isfinite(fx) ? fx : std::numeric_limits<double>::infinity();
}

}  // namespace

ProphetModel::ProphetModel(std::vector<ProphetHoliday> holidays, ProphetSettings settings)
    : holidays_(std::move(holidays)), settings_(settings) {}

std::vector<double> ProphetModel::features(double day) const {
  std::vector<double> f;
  if (yearly_) fourier(day, kYearDays, settings_.yearly_order, f);
  if (weekly_) fourier(day, kWeekDays, settings_.weekly_order, f);
  const double date = std::floor(day);
  for (const ProphetHoliday& h : holidays_) {
    for (int off = h.lower_window; off <= h.upper_window; ++off) {
      const bool on = std::any_of(h.days.begin(), h.days.end(),
                                  [&](double d) { return std::floor(d) + off == date; });
      f.push_back(on ? 1.0 : 0.0);
    }
  }
  return f;
}

void ProphetModel::fit(const std::vector<double>& ds, const std::vector<double>& y) {
  std::vector<std::pair<double, double>> rows;
  for (size_t i = 0; i < ds.size() && i < y.size(); ++i)
    if (std::isfinite(y[i]) && std::isfinite(ds[i])) rows.emplace_back(ds[i], y[i]);
  if (rows.size() < 2) throw InvalidDataError(std::string(calendar_msg::kProphetTooShort));
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  const size_t n = rows.size();
  start_ = rows.front().first;
  const double span = rows.back().first - start_;
  t_scale_ = span > 0 ? span : 1.0;
  y_scale_ = 0;
  for (const auto& r : rows) y_scale_ = std::max(y_scale_, std::fabs(r.second));
  if (y_scale_ == 0) y_scale_ = 1.0;
  t_.resize(n);
  y_.resize(n);
  for (size_t i = 0; i < n; ++i) {
    t_[i] = (rows[i].first - start_) / t_scale_;
    y_[i] = rows[i].second / y_scale_;
  }

  // Changepoints at evenly spaced rows of the first part of the history.
  const auto hist = static_cast<std::int64_t>(std::floor(static_cast<double>(n) * settings_.changepoint_range));
  std::int64_t ncp = settings_.n_changepoints;
  if (ncp + 1 > hist) ncp = hist - 1;
  changepoints_.clear();
  if (ncp > 0) {
    for (std::int64_t j = 1; j <= ncp; ++j) {
      const double at = static_cast<double>(hist - 1) * static_cast<double>(j) / static_cast<double>(ncp);
      changepoints_.push_back(t_[static_cast<size_t>(std::nearbyint(at))]);
    }
  } else {
    changepoints_.push_back(0.0);  // one at the start, as the model always has one
  }

  double min_step = INFINITY;
  for (size_t i = 1; i < n; ++i)
    if (rows[i].first > rows[i - 1].first) min_step = std::min(min_step, rows[i].first - rows[i - 1].first);
  yearly_ = span >= 730.0;
  weekly_ = span >= 14.0 && min_step < 7.0;

  X_.clear();
  for (const auto& r : rows) X_.push_back(features(r.first));
  const size_t nf = X_.front().size();
  prior_scales_.assign(nf, settings_.seasonality_prior_scale);
  const size_t seasonal = (yearly_ ? 2 * settings_.yearly_order : 0) + (weekly_ ? 2 * settings_.weekly_order : 0);
  for (size_t j = seasonal; j < nf; ++j) prior_scales_[j] = settings_.holidays_prior_scale;

  const Layout layout{nf, changepoints_.size()};
  std::vector<double> x(layout.size(), 0.0);
  x[0] = (y_.back() - y_.front()) / (t_.back() - t_.front() > 0 ? t_.back() - t_.front() : 1.0);
  x[1] = y_.front() - x[0] * t_.front();
  const Problem problem(t_, y_, X_, changepoints_, prior_scales_, layout);
  const double penalty = 1.0 / settings_.changepoint_prior_scale;
  std::vector<double> z(layout.split_size(), 0.0);
  std::copy(x.begin(), x.end(), z.begin());
  std::vector<double> lower(layout.split_size(), -std::numeric_limits<double>::infinity());
  std::fill(lower.begin() + static_cast<std::ptrdiff_t>(layout.delta()), lower.end(), 0.0);
  learnkit::BoundedLbfgsSettings ls;
  ls.max_iterations = settings_.max_iterations;
  ls.pgtol = settings_.epsilon;
  // The search runs until the projected gradient vanishes, no step improves
  // or the iteration cap; the point it reached is all a forecast needs.
  learnkit::minimize_bounded_lbfgs(
      [&](const double* at, double* grad) { return split_objective(problem, penalty, at, grad); }, z, lower, ls);
  for (size_t j = 0; j < layout.changepoints; ++j)
    x[layout.delta() + j] = z[layout.delta() + j] - z[layout.size() + j];
  std::copy(z.begin(), z.begin() + static_cast<std::ptrdiff_t>(layout.delta()), x.begin());
  params_ = std::move(x);
}

double ProphetModel::objective(const std::vector<double>& params) const {
  const Layout layout{prior_scales_.size(), changepoints_.size()};
  const Problem problem(t_, y_, X_, changepoints_, prior_scales_, layout);
  double fx = smooth_objective(problem, params.data(), nullptr);
  for (size_t j = layout.delta(); j < layout.size(); ++j) fx += std::fabs(params[j]) / settings_.changepoint_prior_scale;
  return fx;
}

std::vector<double> ProphetModel::predict(const std::vector<double>& ds) const {
  const Layout layout{prior_scales_.size(), changepoints_.size()};
  std::vector<double> out;
  out.reserve(ds.size());
  for (const double day : ds) {
    const double t = (day - start_) / t_scale_;
    double trend = params_[0] * t + params_[1];
    for (size_t j = 0; j < layout.changepoints; ++j)
      if (t >= changepoints_[j]) trend += params_[layout.delta() + j] * (t - changepoints_[j]);
    const std::vector<double> f = features(day);
    double season = 0;
    for (size_t j = 0; j < layout.features; ++j) season += f[j] * params_[layout.beta() + j];
    out.push_back(y_scale_ * trend * (1.0 + season));
  }
  return out;
}

}  // namespace vennelcore::transformers
