#include "vennelcore/experiment/diagnostics/datacheck.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <limits>
#include <thread>
#include <type_traits>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/experiment/diagnostics/messages.h"

namespace vennelcore::experiment {

namespace fk = framekit;

namespace {

// Sorts the finite absolute values and walks their running sum in F: the
// rule itself, for sums too close to the largest finite F to decide by bounds.
template <class F>
bool float_overflow_sorted(std::span<const F> x) {
  std::vector<F> a;
  a.reserve(x.size());
  for (const F v : x)
    if (std::isfinite(v)) a.push_back(std::fabs(v));
  std::sort(a.begin(), a.end());
  F s = 0;
  for (const F v : a) {
    s += v;
    if (!std::isfinite(s)) return true;
  }
  return false;
}

// The running sums of non-negative values only grow, so the last one decides.
// The sorted sum differs from the exact one by at most (m - 1) units of
// rounding of F relative, and so does the wide sum taken here in one pass;
// only a total within twice those bounds of the largest F needs the sort.
template <class F>
bool float_overflow(std::span<const F> x) {
  // Doubles are summed scaled down by 2^-64, so that the sum itself stays
  // finite; floats are summed as doubles, which hold any sum of them.
  constexpr double scale = std::is_same_v<F, double> ? 0x1p-64 : 1.0;
  constexpr double limit = static_cast<double>(std::numeric_limits<F>::max()) * scale;
  constexpr double fmax = static_cast<double>(std::numeric_limits<F>::max());
  double s[4] = {0, 0, 0, 0};
  std::size_t m[4] = {0, 0, 0, 0};
  const std::size_t n = x.size();
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4)
    for (int k = 0; k < 4; ++k) {
      const double a = std::fabs(static_cast<double>(x[i + k]));
      const bool finite = a <= fmax;
      s[k] += finite ? a * scale : 0.0;
      m[k] += finite ? 1 : 0;
    }
  for (; i < n; ++i) {
    const double a = std::fabs(static_cast<double>(x[i]));
    const bool finite = a <= fmax;
    s[0] += finite ? a * scale : 0.0;
    m[0] += finite ? 1 : 0;
  }
  const double total = (s[0] + s[1]) + (s[2] + s[3]);
  const auto count = static_cast<double>(m[0] + m[1] + m[2] + m[3]);
  const double unit = std::numeric_limits<F>::epsilon() / 2;
  const double err = 2.0 * (count + 1.0) * (unit + 0x1p-53);
  if (err < 0.25) {
    if (total * (1.0 + 2.0 * err) < limit) return false;
    if (total * (1.0 - 2.0 * err) > limit) return true;
  }
  return float_overflow_sorted(x);
}

// Signed values: the sum of absolute values is order-free, and the first
// running sum above the largest int64 wraps negative, since no absolute value
// added exceeds it. The type's minimum has no absolute value in its type.
template <class T>
bool signed_overflow(std::span<const T> x, bool min_is_missing) {
  constexpr T lowest = std::numeric_limits<T>::min();
  constexpr auto top = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  std::uint64_t sum = 0;
  for (const T v : x) {
    if (v == lowest) {
      if (min_is_missing) continue;
      return true;
    }
    sum += static_cast<std::uint64_t>(v < 0 ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v));
    if (sum > top) return true;
  }
  return false;
}

template <class T>
bool overflow_of(std::span<const T> x, bool min_is_missing) {
  if constexpr (std::is_same_v<T, bool> || std::is_unsigned_v<T>) {
    return false;  // unsigned sums wrap to their excess and never turn negative
  } else if constexpr (std::is_floating_point_v<T>) {
    return float_overflow(x);
  } else {
    return signed_overflow(x, min_is_missing);
  }
}

}  // namespace

template <class T>
bool cumsum_overflow(std::span<const T> x) {
  return overflow_of(x, false);
}

template bool cumsum_overflow(std::span<const bool>);
template bool cumsum_overflow(std::span<const std::int8_t>);
template bool cumsum_overflow(std::span<const std::int16_t>);
template bool cumsum_overflow(std::span<const std::int32_t>);
template bool cumsum_overflow(std::span<const std::int64_t>);
template bool cumsum_overflow(std::span<const std::uint8_t>);
template bool cumsum_overflow(std::span<const std::uint16_t>);
template bool cumsum_overflow(std::span<const std::uint32_t>);
template bool cumsum_overflow(std::span<const std::uint64_t>);
template bool cumsum_overflow(std::span<const float>);
template bool cumsum_overflow(std::span<const double>);

bool cumsum_overflow(const fk::NdArray& x) {
  switch (x.dtype()) {
    case fk::DType::bool_:
      return false;
    case fk::DType::int8:
      return overflow_of(x.values<std::int8_t>(), false);
    case fk::DType::int16:
      return overflow_of(x.values<std::int16_t>(), false);
    case fk::DType::int32:
      return overflow_of(x.values<std::int32_t>(), false);
    case fk::DType::int64:
      return overflow_of(x.values<std::int64_t>(), false);
    case fk::DType::float32:
      return overflow_of(x.values<float>(), false);
    case fk::DType::float64:
      return overflow_of(x.values<double>(), false);
    case fk::DType::str:
      break;
  }
  throw TypeError(fmt::format(fmt::runtime(diag_msg::kTextColumn), fk::dtype_name(x.dtype())));
}

bool cumsum_overflow(const fk::Column& x) {
  // Integer columns mark a missing value with the type's minimum.
  switch (x.stype()) {
    case fk::SType::bool8:
    case fk::SType::time64:
      return false;
    case fk::SType::int8:
      return overflow_of(x.span<std::int8_t>(), true);
    case fk::SType::int16:
      return overflow_of(x.span<std::int16_t>(), true);
    case fk::SType::int32:
      return overflow_of(x.span<std::int32_t>(), true);
    case fk::SType::int64:
      return overflow_of(x.span<std::int64_t>(), true);
    case fk::SType::float32:
      return overflow_of(x.span<float>(), true);
    case fk::SType::float64:
      return overflow_of(x.span<double>(), true);
    case fk::SType::str32:
    case fk::SType::str64:
      break;
  }
  throw TypeError(fmt::format(fmt::runtime(diag_msg::kTextColumn), fk::stype_name(x.stype())));
}

std::optional<std::vector<std::string>> find_overflow_threatened_columns(const fk::Frame& df,
                                                                         std::int64_t n_jobs) {
  std::vector<std::size_t> picked;
  for (std::size_t j = 0; j < df.ncols(); ++j)
    if (!fk::is_string(df.column(j).stype())) picked.push_back(j);
  if (picked.empty() || df.nrows() == 0) return std::nullopt;
  if (n_jobs < 1) throw ValueError(fmt::format(fmt::runtime(diag_msg::kBadJobs), n_jobs));

  // Every column is its own task; results and errors are read in column
  // order once all tasks have ended, so the first failing column decides.
  std::vector<fk::Column> columns;
  for (const std::size_t j : picked) columns.push_back(df.column(j));
  std::vector<char> threatened(columns.size(), 0);
  std::vector<std::exception_ptr> errors(columns.size());
  std::atomic<std::size_t> next{0};
  {
    const auto workers = std::min<std::size_t>(static_cast<std::size_t>(n_jobs), columns.size());
    std::vector<std::jthread> pool;
    for (std::size_t w = 0; w < workers; ++w)
      pool.emplace_back([&] {
        for (std::size_t k = next++; k < columns.size(); k = next++) {
          try {
            threatened[k] = cumsum_overflow(columns[k]) ? 1 : 0;
          } catch (...) {
            errors[k] = std::current_exception();
          }
        }
      });
  }
  std::vector<std::string> out;
  for (std::size_t k = 0; k < columns.size(); ++k) {
    if (errors[k]) std::rethrow_exception(errors[k]);
    if (threatened[k]) out.push_back(df.names()[picked[k]]);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

bool is_overflow_threatened(const fk::Frame& df, std::int64_t n_jobs) {
  return find_overflow_threatened_columns(df, n_jobs).has_value();
}

}  // namespace vennelcore::experiment
