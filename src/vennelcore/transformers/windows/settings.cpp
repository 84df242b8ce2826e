#include "vennelcore/transformers/windows/settings.h"

#include <algorithm>
#include <cmath>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/natural_sort.h"
#include "vennelcore/logging/experiment.h"
#include "vennelcore/transformers/windows/messages.h"

namespace vennelcore::transformers::window_settings {

namespace msg = windows_msg;

std::string datetimecol(const std::optional<std::string>& v) {
  if (!v) throw Exception(std::string(msg::kNoDatetimecol));
  return *v;
}

std::string timeinterval(const std::optional<std::string>& v) {
  if (!v || std::find(kTimeUnits.begin(), kTimeUnits.end(), *v) == kTimeUnits.end()) throw AssertionError("");
  return *v;
}

double alpha(std::optional<double> v) {
  const double a = v.value_or(0.95);
  if (a <= 0 || a >= 1) throw Exception(std::string(msg::kAlphaRange));
  return a;
}

std::vector<core::Value> lags(const std::optional<std::vector<core::Value>>& v) {
  if (!v) throw Exception(std::string(msg::kNoLags));
  if (v->empty()) throw Exception(std::string(msg::kEmptyLags));
  bool any_real = false;
  for (const core::Value& lag : *v) {
    if (!lag.is_number())
      throw TypeError("int() argument must be a string, a bytes-like object or a real number, not '" +
                      lag.type_name() + "'");
    if (lag.is_double()) {
      const double d = lag.as_double();
      if (std::isnan(d)) throw ValueError("cannot convert float NaN to integer");
      if (std::isinf(d)) throw OverflowError("cannot convert float infinity to integer");
      any_real = true;
      if (std::trunc(d) <= 0) throw Exception(std::string(msg::kLagBelowOne));
    } else if (lag.as_int() <= 0) {
      throw Exception(std::string(msg::kLagBelowOne));
    }
  }
  std::vector<core::Value> out;
  if (any_real) {
    std::vector<double> d;
    for (const core::Value& lag : *v) d.push_back(lag.as_double());
    std::sort(d.begin(), d.end());
    d.erase(std::unique(d.begin(), d.end()), d.end());
    for (double x : d) out.emplace_back(x);
  } else {
    std::vector<std::int64_t> i;
    for (const core::Value& lag : *v) i.push_back(lag.as_int());
    std::sort(i.begin(), i.end());
    i.erase(std::unique(i.begin(), i.end()), i.end());
    for (std::int64_t x : i) out.emplace_back(x);
  }
  return out;
}

std::vector<std::string> measures(const std::optional<std::vector<std::string>>& v,
                                  std::span<const std::string_view> valid, std::string_view absent_message,
                                  std::string_view empty_message) {
  if (!v) throw Exception(std::string(absent_message));
  if (v->empty()) throw Exception(std::string(empty_message));
  for (const std::string& m : *v)
    if (std::find(valid.begin(), valid.end(), m) == valid.end()) throw AssertionError("");
  std::vector<std::string> out = *v;
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<std::string> targets(const std::optional<std::vector<std::string>>& v) {
  if (!v) throw Exception(std::string(msg::kNoTargets));
  return core::natural_unique(*v);
}

logging::LoggerArg logger(const logging::LoggerArg& v) {
  if (v.is_discard() || v.logger()) return v;
  return logging::LoggerArg(logging::make_main_logger());
}

}  // namespace vennelcore::transformers::window_settings
