#pragma once
// The JSON text the data-frame library's writer gives a series with its
// default settings (`Series.to_json()`): one object, labels as members in
// series order, no blanks; numbers with at most `precision` (10) decimal
// places, rounded half to even on the scaled fraction, trailing zeros
// dropped but one kept after the point ("2.0"); values above 1e16 - 1 or
// below 1e-15 (but not 0) in "%.{precision}g" form; -0.0 as "0.0"; missing
// and infinite values as null; texts with every character outside ASCII as
// \uXXXX (surrogate pairs above U+FFFF), and "/" as "\/".
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace framekit {

std::string pandas_json_number(double v, int precision = 10);
std::string pandas_json_string(std::string_view utf8);
// {"label":number,...}
std::string pandas_series_json(const std::vector<std::pair<std::string, double>>& items, int precision = 10);

}  // namespace framekit
