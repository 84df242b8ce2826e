#include "vennelcore/transformers/calendar/time_groups.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"

namespace vennelcore::transformers {

std::string time_column_name(const core::Value& time_column) {
  if (time_column.is_string()) return time_column.as_string();
  const core::Value::List& l = time_column.as_list();
  if (l.empty()) throw IndexError("list index out of range");
  return l.front().as_string();
}

std::vector<std::string> row_keys(const framekit::Frame& X, const std::vector<std::string>& cols,
                                  std::vector<bool>* missing) {
  std::vector<std::string> keys(X.nrows());
  if (missing) missing->assign(X.nrows(), false);
  for (const std::string& name : cols) {
    const framekit::Column& c = X.column(name);
    const bool text = framekit::is_string(c.stype());
    const bool real = c.ltype() == framekit::LType::real;
    for (size_t i = 0; i < keys.size(); ++i) {
      std::string v;
      char tag = 'n';
      if (c.is_na(i)) {
        tag = '-';
        if (missing) (*missing)[i] = true;
      } else if (text) {
        tag = 's';
        v = std::string(c.str(i));
      } else if (c.ltype() == framekit::LType::int_ || c.ltype() == framekit::LType::bool_) {
        v = std::to_string(c.get(i).as_int());
      } else if (real) {
        const double d = c.get(i).as_double();
        v = d == std::trunc(d) && std::fabs(d) < 9.0e18 ? std::to_string(static_cast<std::int64_t>(d)) : fmt::format("{}", d);
      } else {
        tag = 'o';
        v = c.get(i).to_string();
      }
      keys[i] += fmt::format("{}{}:", tag, v.size());
      keys[i] += v;
    }
  }
  return keys;
}

std::vector<std::string> distinct_names(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const std::string& n : names)
    if (std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
  return out;
}

}  // namespace vennelcore::transformers
