#pragma once
// Shared helpers of the interpretation library's tests: small frames, a
// recording predict method, and the binary XGBoost model of the fixtures as a
// predict method.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "framekit/frame/frame.h"
#include "lumex/core/table.h"
#include "vennelcore/core/value.h"

namespace lumex::testing {

using vennelcore::core::Value;

// Numeric columns by name, float64.
framekit::Frame numeric_frame(const std::vector<std::pair<std::string, std::vector<double>>>& columns);

// The value of column `name` in row `r` as a double.
double cell(const framekit::Frame& X, const std::string& name, std::size_t r);

// A predict method computing f(row) over the named numeric columns, as a series.
PredictMethod series_of(std::vector<std::string> columns,
                        std::function<double(const std::vector<double>&)> f);

// The fixtures' XGBoost model: the positive class's probability, as a series.
PredictMethod xgb_binary_predict();

// Reads a JSON fixture under tests/data.
Value read_fixture(const std::string& relative_path);

// Bytes of every column of a frame, for identity checks.
std::string frame_bytes(const framekit::Frame& X);

}  // namespace lumex::testing
