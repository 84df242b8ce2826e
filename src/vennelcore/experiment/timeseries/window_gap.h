#pragma once
// Planning estimates of time-ordered validation, in a chosen unit ("second"
// .. "year"; a month 30.5 days, a quarter 91.25, a year 365): the span of a
// test set, the gap between a training set and the test set after it, and
// how many gap-plus-window blocks fit into the training span. Each writes
// its reasoning to the server log; the frames are only read.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "framekit/frame/frame.h"

namespace vennelcore::experiment {

// An integer for "second" (and for the zero cases), else a whole number held
// as a float; `Value` keeps the distinction the callers see.
struct Measured {
  double value = 0;
  bool integer = true;
  bool operator==(const Measured&) const = default;
};

Measured find_window(const framekit::Frame& test_frame, const std::string& date_column,
                     const std::string& suggested_measure, const std::optional<std::string>& givenformat = std::nullopt);

Measured find_gap(const framekit::Frame& train_frame, const framekit::Frame& test_frame, const std::string& date_column,
                  const std::string& suggested_measure, const std::optional<std::string>& givenformat = std::nullopt);

struct GapWindow {
  double final_window = 0;
  double final_gap = 0;
  std::int64_t windows = 0;
};

GapWindow gap_window_sanity_check(const framekit::Frame& train_frame, const std::string& date_column,
                                  const std::string& suggested_measure, double train_test_gap, double test_time_window,
                                  const std::optional<std::string>& givenformat = std::nullopt);

}  // namespace vennelcore::experiment
