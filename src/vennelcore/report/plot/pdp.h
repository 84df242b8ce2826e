#pragma once
// The partial dependence figure of one feature: PDP points with a band of one
// standard deviation (numeric features, smooth PCHIP curves) or error bars
// (other features), ICE points and curve of one observation, out-of-range
// grid values as diamonds or left out; category names upright when side by
// side they would run into each other; 8 x 6 inches at 300 dpi.
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/core/value.h"
#include "vennelcore/report/plot/display_list.h"

namespace vennelcore::report {

// The series of one figure, all of one length, in the grid's order.
struct PdpInput {
  std::vector<Value> x;  // grid values: numbers, booleans or texts
  std::string x_name;    // the x-axis label
  std::optional<std::vector<double>> pdp_mean;
  std::optional<std::vector<double>> pdp_stddev;
  std::optional<std::vector<double>> ice_y;
  // One flag per grid value: true out of range, false in range, anything
  // else neither.
  std::optional<std::vector<Value>> out_of_range;
};

// `pdp_plot`: draws to `path` (PNG whatever its extension) and returns it.
// `is_numeric` unset derives it from the grid values (numbers, not booleans).
std::string pdp_plot(const PdpInput& in, const std::string& path,
                     std::optional<bool> is_numeric = std::nullopt, bool plot_out_of_range = true,
                     DisplayList* drawn = nullptr);

inline constexpr double kPdpAlpha = 0.1;

}  // namespace vennelcore::report
