#pragma once
// Reading the bound constructor arguments of the lag-derived transformers
// (the catalogue's factories): each accessor takes one parameter by name and
// refuses a value of the wrong kind with a TypeError naming it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vennelcore/core/value.h"

namespace vennelcore::transformers {

struct LagParamReader {
  const core::ValueMap& bound;

  const core::Value& at(std::string_view name) const;
  std::string time_column() const;  // text, or a sequence's first element
  std::vector<std::string> names(std::string_view name) const;
  std::vector<std::int64_t> integers(std::string_view name) const;
  std::int64_t integer(std::string_view name) const;
  double number(std::string_view name) const;
  bool flag(std::string_view name) const;
  std::optional<std::string> text_or_none(std::string_view name) const;
};

}  // namespace vennelcore::transformers
