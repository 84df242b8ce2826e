/*
 * Builds the row-major matrix the linear models take from a frame's columns, and splits a fitted
 * model's output back into one code per input. linear_inputs gives a feature either indicators or
 * a single numeric column, depending on whether its levels parse as numbers. input_codes relies on
 * the column ranges recorded there, so the fit's coefficients must follow the same column order.
 */
#include "interp_backend/klime_inputs.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "interp_backend/loco/features.h"

namespace interp_backend {

std::optional<double> number_in_text(const std::string& text) {
  try {
    std::size_t used = 0;
    const double d = std::stod(text, &used);
    // stod stops at the first character it cannot use: "12abc" gives 12 with 2 of 5 characters
    // used, and is refused.
    if (used == text.size()) return d;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

namespace {

// True for an empty list too, which sends that feature down the single-column path, matching
// width() of 1.
bool numbered_levels(const std::vector<std::string>& levels) {
  return std::all_of(levels.begin(), levels.end(),
                     [](const std::string& l) { return number_in_text(l).has_value(); });
}

// A column as numbers: numeric as it is, text by the number each value
// names (missing where it names none).
std::vector<double> as_numbers(const framekit::Column& c) {
  if (c.ltype() != framekit::LType::str) return numeric_values(c);
  std::vector<double> out(c.nrows(), std::nan(""));
  for (std::size_t i = 0; i < c.nrows(); ++i) {
    if (!c.is_na(i)) out[i] = number_in_text(std::string(c.str(i))).value_or(std::nan(""));
  }
  return out;
}

}  // namespace

LinearInputs linear_inputs(const framekit::Frame& frame, const std::vector<std::string>& features,
                           const std::map<std::string, std::vector<std::string>>& levels) {
  LinearInputs li;
  const std::size_t n = frame.nrows();
  std::vector<std::vector<double>> cols;
  for (const auto& f : features) {
    // Names, fills and columns must grow together: after a numeric input and one with two
    // indicators, the next starts at 3.
    LinearInput in{.name = f, .levels = {}, .first = li.columns.size()};
    const auto& c = frame.column(f);
    const auto lv = levels.find(f);
    if (lv != levels.end() && !numbered_levels(lv->second)) {
      in.levels = lv->second;
      for (const auto& level : in.levels) {
        std::vector<double> ind(n, 0.0);
        for (std::size_t i = 0; i < n; ++i) {
          if (!c.is_na(i) && c.str(i) == level) ind[i] = 1.0;
        }
        cols.push_back(std::move(ind));
        li.columns.push_back(f + "." + level);
        li.fills.push_back(0.0);
      }
    } else {
      std::vector<double> v = as_numbers(c);
      const double fill = mean_of_present(v);
      for (double& x : v) {
        if (std::isnan(x)) x = fill;
      }
      cols.push_back(std::move(v));
      li.columns.push_back(f);
      li.fills.push_back(fill);
    }
    li.inputs.push_back(std::move(in));
  }
  li.X = DenseRows{n, cols.size(), std::vector<double>(n * cols.size())};
  for (std::size_t j = 0; j < cols.size(); ++j) {
    for (std::size_t i = 0; i < n; ++i) li.X.v[i * cols.size() + j] = cols[j][i];
  }
  return li;
}

std::vector<double> input_codes(const LinearInputs& li, const LinearFit& fit, std::size_t row) {
  std::vector<double> out;
  out.reserve(li.inputs.size());
  for (const auto& in : li.inputs) {
    double code = 0;
    // The intercept is left out, so the codes add up to the prediction only once it is added.
    for (std::size_t j = in.first; j < in.first + in.width(); ++j) code += fit.coef[j] * li.X.at(row, j);
    out.push_back(code);
  }
  return out;
}

}  // namespace interp_backend
