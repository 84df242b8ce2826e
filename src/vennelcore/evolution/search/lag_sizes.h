#pragma once
// The lag sizes of a time-series experiment from the text of the setting
// `override_lag_sizes`: "[1, 5, 3]" (as written), "a-b[:s]" (a, a+s, ... below
// b) or "d[:s]" (1, 1+s, ... below d). Blanks are ignored. A malformed text
// fails (ValueError or AssertionError) after logging
// "Malformed lag_sizes entry: <text as given>".

#include <cstdint>
#include <string_view>
#include <vector>

namespace vennelcore::evolution {

std::vector<std::int64_t> get_lags_from_string(std::string_view x);

}  // namespace vennelcore::evolution
