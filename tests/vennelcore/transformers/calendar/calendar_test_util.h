#pragma once
// Scaffolding of the calendar transformer tests: time columns built from
// calendar dates.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/holidaycal/days.h"
#include "vennelcore/transformers/base/transformers_test_util.h"

namespace vennelcore::transformers::testing {

inline constexpr std::int64_t kDayMs = 86'400'000;
inline constexpr std::int64_t kDayNs = 86'400'000'000'000;

// Milliseconds of y-m-d at h:mi.
inline std::int64_t ms_of(std::int64_t y, unsigned m, unsigned d, int h = 0, int mi = 0) {
  return holidaycal::civil_day(y, m, d) * kDayMs + (h * 60 + mi) * 60'000;
}

// A time64 column; none is a missing time.
inline Column stamps(const std::vector<std::optional<std::int64_t>>& ms) {
  std::vector<Scalar> v;
  for (const auto& x : ms) v.push_back(x ? Scalar::time_ms(*x) : Scalar());
  return Column::from_scalars(v, framekit::SType::time64);
}

inline Column text_column(const std::vector<std::optional<std::string>>& v) { return Column::from_strings(v); }

inline std::vector<std::int64_t> int_values(const Frame& f, size_t col = 0) {
  std::vector<std::int64_t> out;
  for (const Scalar& s : f.columns()[col].to_scalars()) out.push_back(s.is_na() ? -999 : s.as_int());
  return out;
}

}  // namespace vennelcore::transformers::testing
