#include "vennelcore/transformers/windows/frame_values.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/transformers/windows/messages.h"

namespace vennelcore::transformers {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Python's float() of a text: surrounding blanks allowed, "nan" and "inf"
// in any case, digits with single underscores between them.
double py_float(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  std::string t;
  for (std::size_t i = b; i < e; ++i) {
    if (s[i] == '_' && i > b && i + 1 < e && std::isdigit(static_cast<unsigned char>(s[i - 1])) &&
        std::isdigit(static_cast<unsigned char>(s[i + 1])))
      continue;
    t += s[i];
  }
  bool ok = !t.empty() && t.find_first_of("xXpP") == std::string::npos;
  double v = 0;
  if (ok) {
    char* end = nullptr;
    v = std::strtod(t.c_str(), &end);
    ok = end == t.c_str() + t.size();
  }
  if (!ok) throw ValueError("could not convert string to float: " + core::py_repr_string(s));
  return v;
}

}  // namespace

void require_columns(const framekit::Frame& X, std::span<const std::string> names, bool skip_empty) {
  for (const std::string& name : names) {
    if (skip_empty && name.empty()) continue;
    if (!X.has_column(name)) throw Exception(pyformat(windows_msg::kNotPresent, name));
  }
}

std::vector<double> float_values(const framekit::Column& col) {
  const std::size_t n = col.nrows();
  std::vector<double> out(n, kNaN);
  if (col.ltype() == framekit::LType::str) {
    for (std::size_t i = 0; i < n; ++i)
      if (!col.is_na(i)) out[i] = py_float(col.str(i));
    return out;
  }
  const framekit::Column f = col.cast(framekit::SType::float64);
  const std::span<const double> v = f.span<double>();
  std::copy(v.begin(), v.end(), out.begin());
  return out;
}

std::vector<std::int64_t> group_order_codes(const framekit::Column& col) {
  const std::size_t n = col.nrows();
  std::vector<std::int64_t> codes(n, 0);
  std::int64_t next_missing = -1;
  if (col.ltype() == framekit::LType::str) {
    std::vector<std::string_view> distinct;
    for (std::size_t i = 0; i < n; ++i)
      if (!col.is_na(i)) distinct.push_back(col.str(i));
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    for (std::size_t i = 0; i < n; ++i)
      codes[i] = col.is_na(i)
                     ? -1
                     : std::lower_bound(distinct.begin(), distinct.end(), col.str(i)) - distinct.begin();
    return codes;
  }
  if (col.ltype() == framekit::LType::real) {
    const framekit::Column f = col.cast(framekit::SType::float64);
    const std::span<const double> v = f.span<double>();
    std::vector<double> distinct;
    for (double x : v)
      if (!std::isnan(x)) distinct.push_back(x);
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    for (std::size_t i = 0; i < n; ++i)
      codes[i] = std::isnan(v[i])
                     ? next_missing--
                     : std::lower_bound(distinct.begin(), distinct.end(), v[i]) - distinct.begin();
    return codes;
  }
  // Integers, truth values and date-times: their integer values.
  const framekit::Column f = col.cast(framekit::SType::int64);
  const std::span<const std::int64_t> v = f.span<std::int64_t>();
  std::vector<std::int64_t> distinct;
  for (std::size_t i = 0; i < n; ++i)
    if (!col.is_na(i)) distinct.push_back(v[i]);
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  for (std::size_t i = 0; i < n; ++i)
    codes[i] = col.is_na(i) ? next_missing--
                            : std::lower_bound(distinct.begin(), distinct.end(), v[i]) - distinct.begin();
  return codes;
}

}  // namespace vennelcore::transformers
