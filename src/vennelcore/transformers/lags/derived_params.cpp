#include "vennelcore/transformers/lags/derived_params.h"

#include <limits>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/transformers/lags/derived_config.h"
#include "vennelcore/transformers/messages.h"

namespace vennelcore::transformers {

namespace {

[[noreturn]] void wrong_kind(std::string_view format, std::string_view name, const core::Value& v) {
  throw TypeError(fmt::format(fmt::runtime(format), name, v.type_name()));
}

}  // namespace

const core::Value& LagParamReader::at(std::string_view name) const { return bound.at(core::Value(std::string(name))); }

std::string LagParamReader::time_column() const { return time_column_of(at("time_column")); }

std::vector<std::string> LagParamReader::names(std::string_view name) const {
  const core::Value& v = at(name);
  std::vector<std::string> out;
  if (v.is_null()) return out;
  if (!v.is_sequence()) wrong_kind(kLagParamType, name, v);
  for (const core::Value& e : v.as_sequence()) {
    if (!e.is_string()) wrong_kind(kLagParamType, name, e);
    out.push_back(e.as_string());
  }
  return out;
}

std::vector<std::int64_t> LagParamReader::integers(std::string_view name) const {
  const core::Value& v = at(name);
  if (!v.is_sequence()) wrong_kind(kLagParamNumber, name, v);
  std::vector<std::int64_t> out;
  for (const core::Value& e : v.as_sequence()) {
    if (!e.is_integral()) wrong_kind(kLagParamNumber, name, e);
    out.push_back(e.as_int());
  }
  return out;
}

std::int64_t LagParamReader::integer(std::string_view name) const {
  const core::Value& v = at(name);
  if (!v.is_integral()) wrong_kind(kLagParamNumber, name, v);
  return v.as_int();
}

double LagParamReader::number(std::string_view name) const {
  const core::Value& v = at(name);
  if (v.is_null()) return std::numeric_limits<double>::quiet_NaN();
  if (!v.is_number()) wrong_kind(kLagParamNumber, name, v);
  return v.as_double();
}

bool LagParamReader::flag(std::string_view name) const { return at(name).truthy(); }

std::optional<std::string> LagParamReader::text_or_none(std::string_view name) const {
  const core::Value& v = at(name);
  if (v.is_null()) return std::nullopt;
  if (!v.is_string()) wrong_kind(kLagParamType, name, v);
  return v.as_string();
}

}  // namespace vennelcore::transformers
