#pragma once
// Small statistics of one column's values that the type detection reads.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vennelcore/core/value.h"

namespace vennelcore::experiment {

// The mean of five Benford deviations of `data` (first digit, first two,
// first three, second digit, last two digits), each the mean absolute
// difference between observed and expected class shares. Values are read
// to 8 decimal places; zero and non-finite values carry no digits and are
// left out, the last-two-digit test counts only values of at least 10 (by
// their integer part), and a test that counts no value deviates by 0.
double get_benford(const std::vector<double>& data, std::string_view col);

// The free-text score of one text: 0.999999 when it has more than one
// space, words longer than 4 characters on average and more than 25
// characters; else 0.3 when it has a space; else 0. Lengths count code points.
double str_stats(std::string_view txt);

// "NaN" for the absent value, else the value itself.
Value level_check(const Value& val);

// (2, max(2, min(10000, floor(0.1 * nrows)))).
std::pair<std::int64_t, std::int64_t> get_cat_unique_limits(std::int64_t nrows);

}  // namespace vennelcore::experiment
