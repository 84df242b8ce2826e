#pragma once
// English month, weekday and meridian names, as the date parser and the
// format detector read them (matching ignores case).
#include <string_view>
#include <vector>

namespace vennelcore::utils {

const std::vector<std::string_view>& month_abbrevs();
const std::vector<std::string_view>& month_names();
const std::vector<std::string_view>& weekday_abbrevs();
const std::vector<std::string_view>& weekday_names();
const std::vector<std::string_view>& ampm_names();  // "AM", "PM"

}  // namespace vennelcore::utils
