#pragma once
// Our own maximum-a-posteriori fit of the additive-trend, multiplicative-
// seasonality forecasting model the Prophet transformer asks for:
//
//   y(t) = y_scale * g(t) * (1 + X(t) beta),
//   g(t) = (k + a(t) delta) t + (m - a(t) (s * delta))     (piecewise linear)
//
// with time scaled to [0, 1] over the history, 25 changepoints s over its
// first 80 % (fewer for short series), yearly Fourier terms of order 10 when
// the history spans at least 730 days, weekly terms of order 3 when it spans
// at least 14 days with steps under 7 days, and one dummy per holiday
// occurrence and window offset. Priors: k, m ~ N(0, 5); delta ~
// Laplace(0, 0.05); beta ~ N(0, 10); sigma ~ N(0, 0.5) (positive). The
// negative log posterior is minimised by a bounded L-BFGS, each changepoint
// delta split into non-negative positive and negative parts, from the
// model's usual start (the line through the first and last points). Times are days since 1970-01-01. The fit keeps no global state,
// so several fits may run at once.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vennelcore::transformers {

// A holiday the forecast knows: its dates (days) and the window of days
// around each, as the holidays table gives them.
struct ProphetHoliday {
  std::string name;
  std::vector<double> days;
  int lower_window = 0;  // 0 or negative
  int upper_window = 0;  // 0 or positive
};

struct ProphetSettings {
  int n_changepoints = 25;
  double changepoint_range = 0.8;
  double changepoint_prior_scale = 0.05;
  double seasonality_prior_scale = 10.0;
  double holidays_prior_scale = 10.0;
  int yearly_order = 10;
  int weekly_order = 3;
  int max_iterations = 10000;
  double epsilon = 1e-11;  // the projected gradient's largest component at the end
};

class ProphetModel {
 public:
  explicit ProphetModel(std::vector<ProphetHoliday> holidays = {}, ProphetSettings settings = {});

  // `ds` in days (any order), `y` with NaN for missing targets, which are
  // left out. InvalidDataError when fewer than two targets remain.
  void fit(const std::vector<double>& ds, const std::vector<double>& y);
  // The forecast at each day.
  std::vector<double> predict(const std::vector<double>& ds) const;

  // What the fit found, for tests: [k, m, log sigma, beta..., delta...].
  const std::vector<double>& params() const { return params_; }
  const std::vector<double>& changepoints() const { return changepoints_; }
  bool yearly() const { return yearly_; }
  bool weekly() const { return weekly_; }
  // The negative log posterior at `params` (the changepoint penalty included).
  double objective(const std::vector<double>& params) const;

 private:
  // Seasonal and holiday features of one day.
  std::vector<double> features(double day) const;

  std::vector<ProphetHoliday> holidays_;
  ProphetSettings settings_;
  // Set by fit.
  double start_ = 0, t_scale_ = 1, y_scale_ = 1;
  bool yearly_ = false, weekly_ = false;
  std::vector<double> changepoints_;  // scaled time
  std::vector<double> prior_scales_;  // per feature
  std::vector<double> params_;
  // The history, scaled, for the objective.
  std::vector<double> t_, y_;
  std::vector<std::vector<double>> X_;
};

}  // namespace vennelcore::transformers
