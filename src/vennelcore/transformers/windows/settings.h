#pragma once
// Settings of the windowed time-series generators and the training-window
// builder: the checks the three constructors share, each failing with the
// system's message (or an assertion error without one), and the normal
// forms they store. An absent argument is an empty optional.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vennelcore/core/value.h"
#include "vennelcore/logging/helpers.h"

namespace vennelcore::transformers {

inline constexpr std::array<std::string_view, 8> kTimeUnits = {"second", "minute", "hour",    "day",
                                                               "week",   "month",  "quarter", "year"};

// The measure keywords, in the order each class tests them.
inline constexpr std::array<std::string_view, 15> kWindowMeasures = {
    "freq", "sum",  "mean",          "median", "range",       "std",  "max",          "min",
    "kurt", "skew", "weighted_mean", "first",  "serial_corr", "corr", "exp_smoothing"};
inline constexpr std::array<std::string_view, 16> kWindowMeasuresV2 = {
    "freq", "sum",  "mean",  "median",        "range", "std",         "max",  "min",
    "kurt", "skew", "exact", "weighted_mean", "first", "serial_corr", "corr", "exp_smoothing"};

namespace window_settings {

// " a date time column needs to be provided ..." when absent.
std::string datetimecol(const std::optional<std::string>& v);
// Assertion: one of the eight unit keywords, exactly.
std::string timeinterval(const std::optional<std::string>& v);
// 0.95 when absent; at most 0 or at least 1 fails (NaN passes).
double alpha(std::optional<double> v);
// The lags checked (each truncated toward zero must be at least 1) and then
// made distinct and ascending; all reals when any one is real, else all
// integers. A lag that is not a number is a TypeError.
std::vector<core::Value> lags(const std::optional<std::vector<core::Value>>& v);
// Checked against `valid` (an assertion), then distinct in code-point order.
std::vector<std::string> measures(const std::optional<std::vector<std::string>>& v,
                                  std::span<const std::string_view> valid, std::string_view absent_message,
                                  std::string_view empty_message);
// Distinct, in natural order.
std::vector<std::string> targets(const std::optional<std::vector<std::string>>& v);
// The given logger, or the server logger when none is given.
logging::LoggerArg logger(const logging::LoggerArg& v);

}  // namespace window_settings

}  // namespace vennelcore::transformers
