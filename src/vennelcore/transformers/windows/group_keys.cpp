#include "vennelcore/transformers/windows/group_keys.h"

#include <cmath>
#include <cstdint>

#include "vennelcore/core/pytext.h"
#include "vennelcore/core/value.h"

namespace vennelcore::transformers {
namespace {

enum class Common { integers, reals, bools, own };

Common common_type(const framekit::Frame& X, const std::vector<std::string>& columns) {
  bool ints = false, reals = false, bools = false, other = false;
  for (const std::string& c : columns) {
    switch (X.column(c).ltype()) {
      case framekit::LType::int_: ints = true; break;
      case framekit::LType::real: reals = true; break;
      case framekit::LType::bool_: bools = true; break;
      default: other = true;
    }
  }
  if (other || (bools && (ints || reals))) return Common::own;
  if (bools) return Common::bools;
  return reals ? Common::reals : Common::integers;
}

std::string real_text(double v) { return std::isnan(v) ? std::string("nan") : core::py_str(core::Value(v)); }

// The text form of every value of one column under the common type.
std::vector<std::string> texts(const framekit::Column& col, Common common) {
  const std::size_t n = col.nrows();
  std::vector<std::string> out(n);
  const framekit::LType lt = col.ltype();
  if (lt == framekit::LType::str) {
    for (std::size_t i = 0; i < n; ++i) out[i] = col.is_na(i) ? std::string("None") : std::string(col.str(i));
    return out;
  }
  if (lt == framekit::LType::real || (lt == framekit::LType::int_ && common == Common::reals)) {
    const framekit::Column f = col.cast(framekit::SType::float64);
    const auto v = f.span<double>();
    for (std::size_t i = 0; i < n; ++i) out[i] = real_text(v[i]);
    return out;
  }
  if (lt == framekit::LType::bool_) {
    for (std::size_t i = 0; i < n; ++i)
      out[i] = col.is_na(i) ? std::string("nan") : (col.get(i).as_bool() ? "True" : "False");
    return out;
  }
  // Integers and date-times (milliseconds since the epoch).
  const framekit::Column f = col.cast(framekit::SType::int64);
  const auto v = f.span<std::int64_t>();
  for (std::size_t i = 0; i < n; ++i) out[i] = col.is_na(i) ? std::string("nan") : std::to_string(v[i]);
  return out;
}

}  // namespace

std::vector<std::string> group_keys(const framekit::Frame& X, const std::vector<std::string>& columns) {
  std::vector<std::string> keys(X.nrows());
  if (columns.empty()) return keys;
  const Common common = common_type(X, columns);
  for (const std::string& c : columns) {
    const std::vector<std::string> t = texts(X.column(c), common);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      keys[i] += std::to_string(t[i].size());
      keys[i] += ':';
      keys[i] += t[i];
    }
  }
  return keys;
}

std::vector<std::string> key_pieces(const std::string& key) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < key.size()) {
    const std::size_t colon = key.find(':', i);
    const std::size_t len = std::stoul(key.substr(i, colon - i));
    out.push_back(key.substr(colon + 1, len));
    i = colon + 1 + len;
  }
  return out;
}

}  // namespace vennelcore::transformers
