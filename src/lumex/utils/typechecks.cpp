#include "lumex/utils/typechecks.h"

#include <fmt/format.h>

#include "lumex/messages.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"

namespace lumex::utils {

namespace {

bool matches(const vennelcore::core::Value& v, ArgKind t) {
  switch (t) {
    case ArgKind::None: return v.is_null();
    case ArgKind::Bool: return v.is_bool();
    case ArgKind::Int: return v.is_int();
    case ArgKind::Float: return v.is_double();
    case ArgKind::Str: return v.is_string();
    case ArgKind::List: return v.is_list();
    case ArgKind::Dict: return v.is_dict();
  }
  return false;
}

std::string_view kind_name(ArgKind t) {
  switch (t) {
    case ArgKind::None: return "None";
    case ArgKind::Bool: return "bool";
    case ArgKind::Int: return "int";
    case ArgKind::Float: return "float";
    case ArgKind::Str: return "str";
    case ArgKind::List: return "list";
    case ArgKind::Dict: return "dict";
  }
  return "?";
}

}  // namespace

void assert_is_type(const vennelcore::core::Value& value, std::string_view name,
                    std::initializer_list<ArgKind> allowed) {
  std::string kinds;
  for (const ArgKind t : allowed) {
    if (matches(value, t)) return;
    kinds += (kinds.empty() ? "" : " or ") + std::string(kind_name(t));
  }
  throw vennelcore::TypeError(
      fmt::format(fmt::runtime(messages::kArgumentType), name, kinds, value.type_name(), vennelcore::core::py_repr(value)));
}

}  // namespace lumex::utils
