/*
 * Copies an override map entry by entry, passing most entries through and sending the four counted
 * ones to a check. The check first rejects what is not a whole number of at least 1, then lowers
 * what exceeds the bound of its name, so a bad value throws while a large one only warns.
 */
#include "vennelcore/models/params/override_guard.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/host/cpu_set.h"
#include "vennelcore/host/facts.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/models/base/seams.h"
#include "vennelcore/models/messages.h"

namespace vennelcore::models {

namespace {

constexpr std::string_view kCounted[] = {"nbins", "epochs", "n_jobs", "n_estimators"};

std::int64_t bound_of(std::string_view name) {
  if (name == "n_jobs") return host::usable_cpu_count();
  // With 24,000,000,000 bytes available the bound is 700,000,000 bins. The floor of 1 matters
  // because a bound of 0 would read as no bound at all.
  if (name == "nbins")
    return std::max<std::int64_t>(
        1, static_cast<std::int64_t>(0.7 * static_cast<double>(available_memory()) / 24.0));
  return 0;  // no upper bound
}

Value checked(const Value& v, std::string_view setting_key, std::string_view name) {
  // A bool is refused although it may count as an integer, and 5.0 is accepted and stored as 5.
  // Infinity has to be excluded explicitly, since it equals its own floor.
  const bool whole = (v.is_int() && !v.is_bool()) || (v.is_double() && std::isfinite(v.as_double()) &&
                                                      v.as_double() == std::floor(v.as_double()));
  if (!whole || v.as_double() < 1)
    throw ValueError(pyformat(messages::kOverrideNotCount, Value(std::string(setting_key)),
                              Value(std::string(name)), Value(py_repr(v))));
  const std::int64_t n = v.is_int() ? v.as_int() : static_cast<std::int64_t>(v.as_double());
  const std::int64_t bound = bound_of(name);
  if (bound > 0 && n > bound) {
    logging::loggerwarning(nullptr, pyformat(messages::kOverrideHeld, Value(std::string(setting_key)),
                                             Value(std::string(name)), Value(n), Value(bound)));
    return Value(bound);
  }
  return Value(n);
}

}  // namespace

Value guard_overrides(const Value& overrides, std::string_view setting_key) {
  ValueMap out;
  for (const auto& [k, v] : overrides.as_dict()) {
    const bool counted = k.is_string() && std::find(std::begin(kCounted), std::end(kCounted),
                                                    k.as_string()) != std::end(kCounted);
    if (!counted) {
      out.set(k, v);
      continue;
    }
    const std::string name = k.as_string();
    // Each candidate is checked on its own and the container keeps its kind, list or tuple; an
    // empty one stays empty.
    if (v.is_list() || v.is_tuple()) {
      Value::List each;
      for (const Value& e : v.as_sequence()) each.push_back(checked(e, setting_key, name));
      out.set(k, v.is_list() ? Value::list(std::move(each)) : Value::tuple(std::move(each)));
    } else {
      out.set(k, checked(v, setting_key, name));
    }
  }
  return Value::dict(std::move(out));
}

}  // namespace vennelcore::models
