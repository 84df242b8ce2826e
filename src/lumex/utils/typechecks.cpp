#include "lumex/utils/typechecks.h"

#include <fmt/format.h>

#include "lumex/messages.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"

namespace lumex::utils {

namespace {

bool matches(const vennelcore::core::Value& v, TypeSpec t) {
  switch (t) {
    case TypeSpec::None: return v.is_null();
    case TypeSpec::Bool: return v.is_bool();
    case TypeSpec::Int: return v.is_int();
    case TypeSpec::Float: return v.is_double();
    case TypeSpec::Str: return v.is_string();
    case TypeSpec::List: return v.is_list();
    case TypeSpec::Dict: return v.is_dict();
  }
  return false;
}

std::string_view spec_name(TypeSpec t) {
  switch (t) {
    case TypeSpec::None: return "None";
    case TypeSpec::Bool: return "bool";
    case TypeSpec::Int: return "int";
    case TypeSpec::Float: return "float";
    case TypeSpec::Str: return "str";
    case TypeSpec::List: return "list";
    case TypeSpec::Dict: return "dict";
  }
  return "?";
}

}  // namespace

void assert_is_type(const vennelcore::core::Value& value, std::string_view name,
                    std::initializer_list<TypeSpec> allowed) {
  std::string kinds;
  for (const TypeSpec t : allowed) {
    if (matches(value, t)) return;
    kinds += (kinds.empty() ? "" : " or ") + std::string(spec_name(t));
  }
  throw vennelcore::TypeError(
      fmt::format(fmt::runtime(messages::kArgumentType), name, kinds, value.type_name(), vennelcore::core::py_repr(value)));
}

}  // namespace lumex::utils
