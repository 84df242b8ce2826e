#pragma once
// The inputs of K-LIME's linear models, read from a frame: numeric columns
// as they are (missing values filled with the column mean), categorical
// columns whose levels all name numbers by those numbers, and other
// categorical columns as one indicator column per level, "<column>.<level>"
// (a missing or unlisted level: every indicator 0). Each input's reason code
// is the sum of its columns' coefficient times value, so that a categorical
// input's code is the coefficient of the row's level.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "interp_backend/klime.h"

namespace interp_backend {

struct LinearInput {
  std::string name;
  std::vector<std::string> levels;  // one indicator column each; empty: one numeric column
  std::size_t first = 0;            // its first column of X
  std::size_t width() const { return levels.empty() ? 1 : levels.size(); }
};

struct LinearInputs {
  std::vector<LinearInput> inputs;
  std::vector<std::string> columns;  // the columns of X, by name
  std::vector<double> fills;         // per column of X: the missing-value fill (0 for an indicator)
  DenseRows X;
};

// `levels` holds the levels of the categorical ones among `features`.
LinearInputs linear_inputs(const framekit::Frame& frame, const std::vector<std::string>& features,
                           const std::map<std::string, std::vector<std::string>>& levels);

// Per input: its reason code in row `row` of X under `fit` (coefficient
// times value, summed over the input's columns).
std::vector<double> input_codes(const LinearInputs& li, const LinearFit& fit, std::size_t row);

// The number a text names, when all of it does.
std::optional<double> number_in_text(const std::string& text);

}  // namespace interp_backend
