#pragma once
// The first windowed time-series generator. For every row and target it
// summarises the target values of the same group that lie in lag windows
// behind the row's time: lags are distances back in time, in seconds after
// construction, and each lag's window holds the group's rows with
// `firstgap` < distance <= lag. One block of columns per entry of `groups`
// is appended to a copy of the caller's frame; the frame and the generator
// are never changed.
//
// Times and the working values live in arrays of the call: no working
// column is added to the frame, so a user column named "date" or
// "date_in_seconds" reaches the result like any other. A frame's names are
// unique, so a feature whose name the frame already bears takes the first
// free suffix ".1", ".2" ... and the user's column stays as it is.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/core/value.h"
#include "vennelcore/logging/helpers.h"

namespace vennelcore::transformers {

struct TimeTransfomerSettings {
  std::optional<std::string> datetimecol{};
  std::optional<std::string> timeinterval = "day";
  std::optional<std::vector<core::Value>> lags{};
  std::optional<std::vector<std::string>> measures = std::vector<std::string>{"mean"};
  // None: the whole frame is one group (the one-entry list of the empty name).
  std::optional<std::vector<std::string>> groups{};
  std::optional<std::vector<std::string>> targets{};
  std::optional<double> alpha{};
  std::optional<double> firstgap = 0.0;
  bool verbose = false;
  std::optional<std::string> date_format{};
  logging::LoggerArg logger{};
};

class time_transfomer {
 public:
  explicit time_transfomer(const TimeTransfomerSettings& s);

  // A copy of `X` with, per entry of `groups`, L x T x M columns of 64-bit
  // floats named [group_]measure_target_lag<lag>, lag slowest, measure
  // fastest.
  framekit::Frame transform(const framekit::Frame& X) const;

  double mean_weighted(std::span<const double> y_true,
                       std::optional<std::span<const double>> sample_weight = std::nullopt) const;
  // The weights are distances back from the row: the smallest weighs 1 and
  // each unit further `alpha` times less. transform passes the distances in
  // time intervals, so a daily series decays by `alpha` per day.
  double exponenial_smoothing(std::span<const double> y_true,
                              std::optional<std::span<const double>> sample_weight) const;

  const std::string& datetimecol() const { return datetimecol_; }
  const std::string& timeinterval() const { return timeinterval_; }
  bool verbose() const { return verbose_; }
  double firstgap() const { return firstgap_; }
  const logging::LoggerArg& logger() const { return logger_; }
  double alpha() const { return alpha_; }
  const std::vector<double>& lags() const { return lags_; }
  const std::vector<core::Value>& initial_lags() const { return initial_lags_; }
  const std::vector<std::string>& measures() const { return measures_; }
  const std::optional<std::string>& date_format() const { return date_format_; }
  const std::vector<std::string>& groups() const { return groups_; }
  const std::vector<std::string>& targets() const { return targets_; }

 private:
  std::string datetimecol_;
  std::string timeinterval_;
  bool verbose_ = false;
  double firstgap_ = 0.0;
  logging::LoggerArg logger_;
  double alpha_ = 0.95;
  std::vector<double> lags_;
  std::vector<core::Value> initial_lags_;
  std::vector<std::string> measures_;
  std::optional<std::string> date_format_;
  std::vector<std::string> groups_;
  std::vector<std::string> targets_;
};

}  // namespace vennelcore::transformers
