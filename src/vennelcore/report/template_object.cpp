#include "vennelcore/report/template_object.h"

#include "vennelcore/core/errors.h"
#include "vennelcore/records/record.h"
#include "vennelcore/report/report_table.h"

namespace vennelcore::report {

void throw_no_attribute(std::string_view cls, std::string_view name) {
  throw AttributeError("'" + std::string(cls) + "' object has no attribute '" + std::string(name) + "'");
}

void throw_arg_count(std::string_view method, std::size_t expected, std::size_t given) {
  throw TypeError(std::string(method) + "() takes " + std::to_string(expected + 1) + " positional argument" +
                  (expected == 0 ? "" : "s") + " but " + std::to_string(given + 1) + " were given");
}

Value template_json(const Value& v) {
  if (v.is_object()) {
    if (auto r = records::as_record(v)) return template_json(r->dump_for_log());
    if (auto t = std::dynamic_pointer_cast<ReportTable>(v.as_object())) return template_json(t->to_value());
    if (auto o = std::dynamic_pointer_cast<TemplateObject>(v.as_object())) return o->dump();
    return Value(v.as_object()->repr());
  }
  if (v.is_sequence()) {
    Value::List out;
    for (const auto& x : v.as_sequence()) out.push_back(template_json(x));
    return Value::list(std::move(out));
  }
  if (v.is_dict()) {
    ValueMap out;
    for (const auto& [k, x] : v.as_dict()) out.set(k, template_json(x));
    return Value::dict(std::move(out));
  }
  return records::to_wire(v);
}

Value TemplateObject::dump() const {
  ValueMap out;
  for (const auto& name : attribute_names()) out.set(Value(name), template_json(attribute(name)));
  for (const auto& m : methods())
    if (m.args.empty()) out.set(Value(std::string(m.name) + "()"), template_json(call(m.name, {})));
  return Value::dict(std::move(out));
}

}  // namespace vennelcore::report
