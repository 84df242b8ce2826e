/*
 * Formats the error texts of the record module, mostly in the wording Python uses for calls,
 * attributes and iteration. Each function only builds and returns a string; choosing the error
 * type and throwing it is left to the caller. Where a name goes through py_repr_string the quotes
 * come from there, so the template around it must not add its own.
 */
#include "vennelcore/records/messages.h"

#include <fmt/format.h>

#include "vennelcore/core/pytext.h"

namespace vennelcore::records::text {

std::string load_argument_type(std::string_view got_type) {
  return fmt::format("type of argument \"d\" must be dict; got {} instead", got_type);
}

// With 3 fields and 5 values given, the text says that 4 positional arguments are taken but 6 were
// given.
std::string too_many_positional(std::string_view kind, std::size_t fields, std::size_t given) {
  // Counted as Python counts them, the record itself included.
  return fmt::format("{}.__init__() takes {} positional arguments but {} were given", kind, fields + 1,
                     given + 1);
}

std::string missing_arguments(std::string_view kind, const std::vector<std::string_view>& names) {
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Two names are joined as "'a' and 'b'", three as "'a', 'b', and 'c'" with a comma before the
    // "and"; a single name gets no separator.
    if (i > 0) list += (names.size() == 2) ? " and " : (i + 1 == names.size() ? ", and " : ", ");
    list += core::py_repr_string(names[i]);
  }
  return fmt::format("{}.__init__() missing {} required positional argument{}: {}", kind, names.size(),
                     names.size() == 1 ? "" : "s", list);
}

std::string not_text_or_none(std::string_view kind, std::string_view name, std::string_view got_type) {
  return fmt::format("{}.__init__() argument '{}' must be str or None, not {}", kind, name, got_type);
}

std::string unexpected_keyword(std::string_view kind, std::string_view name) {
  return fmt::format("{}.__init__() got an unexpected keyword argument {}", kind, core::py_repr_string(name));
}

std::string multiple_values(std::string_view kind, std::string_view name) {
  return fmt::format("{}.__init__() got multiple values for argument {}", kind, core::py_repr_string(name));
}

std::string no_attribute(std::string_view type, std::string_view name) {
  return fmt::format("'{}' object has no attribute {}", type, core::py_repr_string(name));
}

std::string type_has_no_attribute(std::string_view kind, std::string_view name) {
  return fmt::format("type object '{}' has no attribute {}", kind, core::py_repr_string(name));
}

std::string not_iterable(std::string_view type) {
  return fmt::format("'{}' object is not iterable", type);
}

std::string dump_too_deep(std::string_view kind) {
  return fmt::format("{}: values nested too deeply to dump (a container that holds itself?)", kind);
}

}  // namespace vennelcore::records::text
