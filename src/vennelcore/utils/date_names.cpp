#include "vennelcore/utils/date_names.h"

namespace vennelcore::utils {

const std::vector<std::string_view>& month_abbrevs() {
  static const std::vector<std::string_view> k = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return k;
}
const std::vector<std::string_view>& month_names() {
  static const std::vector<std::string_view> k = {"January",   "February", "March",    "April",
                                                  "May",       "June",     "July",     "August",
                                                  "September", "October",  "November", "December"};
  return k;
}
const std::vector<std::string_view>& weekday_abbrevs() {
  static const std::vector<std::string_view> k = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  return k;
}
const std::vector<std::string_view>& weekday_names() {
  static const std::vector<std::string_view> k = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                  "Friday", "Saturday", "Sunday"};
  return k;
}
const std::vector<std::string_view>& ampm_names() {
  static const std::vector<std::string_view> k = {"AM", "PM"};
  return k;
}

}  // namespace vennelcore::utils
