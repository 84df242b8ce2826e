/*
 * Breaks dynamic values into elements for a loop, wraps text so that it prints unquoted in
 * messages, and builds checked archive paths. type_of, kind_value and kinds_of all end in
 * printed_as, which stores finished text in a Printed object; the message formatter then reads it
 * back through repr.
 */
#include "vennelcore/vexo/ops/op_util.h"

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/vexo/archive/archive.h"
#include "vennelcore/vexo/messages.h"

namespace vennelcore::vexo::oputil {

using core::Value;

std::vector<Value> walk(const Value& v) {
  // The list is returned by value, so a caller may loop over the result even if `v` was a
  // temporary.
  if (v.is_sequence()) return v.as_sequence();
  std::vector<Value> out;
  if (v.is_dict()) {
    for (const auto& [key, value] : v.as_dict()) out.push_back(key);
    return out;
  }
  if (v.is_string()) {
    for (char c : v.as_string()) out.emplace_back(std::string(1, c));
    return out;
  }
  throw TypeError(pyformat(kNotIterable, v.type_name()));
}

namespace {

// Needed because a plain string value would be printed with quotes under %r.
class Printed : public core::ValueObject {
 public:
  explicit Printed(std::string text) : text_(std::move(text)) {}
  std::string type_name() const override { return "type"; }
  std::string repr() const override { return text_; }

 private:
  std::string text_;
};

}  // namespace

Value printed_as(std::string text) {
  return Value(std::make_shared<Printed>(std::move(text)));
}

Value type_of(const Value& v) {
  return printed_as("<class '" + v.type_name() + "'>");
}

Value kind_value(PyType k) {
  return printed_as(std::string(pytype_text(k)));
}

Value kinds_of(const VexoFrame& frame) {
  core::Value::List out;
  for (const auto& c : frame) out.push_back(kind_value(c.pytype()));
  return Value::list(std::move(out));
}

std::string entry_path(std::string_view base_dir, std::string_view name) {
  // The check sees the joined path, so folder and name are judged together as one entry name.
  const std::string path = join_entry_path(base_dir, name);
  check_entry_name(path);
  return path;
}

void check_base_dir(std::string_view base_dir) {
  check_entry_part(base_dir, "base_dir");
}

}  // namespace vennelcore::vexo::oputil
