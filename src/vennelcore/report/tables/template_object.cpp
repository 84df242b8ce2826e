/*
 * Turns what a template can see of a section into plain JSON-ready values. TemplateObject::dump
 * collects attributes and method results and passes each through template_json, which calls dump
 * again for a nested section and record_json for a record. As this recursion keeps no list of
 * visited objects, the values must not form a cycle. The two throw helpers word the errors for the
 * lookups in TemplateTable.
 */
#include "vennelcore/report/tables/template_object.h"

#include <algorithm>

#include "vennelcore/config/masking.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/records/kind.h"
#include "vennelcore/records/record.h"
#include "vennelcore/report/messages.h"
#include "vennelcore/report/tables/report_table.h"

namespace vennelcore::report {

void throw_no_attribute(std::string_view cls, std::string_view name) {
  std::string message = "'";
  message += cls;
  message += "' object has no attribute '";
  message += name;
  message += '\'';
  throw AttributeError(message);
}

void throw_arg_count(std::string_view method, std::size_t expected, std::size_t given) {
  // Both counts include the receiver, as Python's do: no arguments expected and one given reads
  // "takes 1 positional argument but 2 were given".
  throw TypeError(std::string(method) + "() takes " + std::to_string(expected + 1) + " positional argument" +
                  (expected == 0 ? "" : "s") + " but " + std::to_string(given + 1) + " were given");
}

namespace {

// A record's fields in order, nested records (absent ones included) walked
// here rather than by the record's own dump, credentials masked.
Value record_json(const records::Record& r) {
  ValueMap out;
  const auto& fields = r.kind().fields;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const Value& v = r.value(i);
    // An unset secret stays None, so the dump still shows whether one was set.
    if (fields[i].secret && !v.is_null()) {
      out.set(Value(fields[i].name), Value(msg::kMaskedValue));
    } else if (fields[i].name == "config_overrides" && v.is_string()) {
      // Override texts may set a credential.
      out.set(Value(fields[i].name), Value(config::mask_override_text(v.as_string())));
    } else {
      out.set(Value(fields[i].name), template_json(v));
    }
  }
  for (const auto& [k, v] : r.extras()) out.set(k, template_json(v));
  return Value::dict(std::move(out));
}

}  // namespace

Value template_json(const Value& v) {
  if (v.is_object()) {
    if (auto r = records::as_record(v)) return record_json(*r);
    // The frame's map goes through template_json again because its cells may hold records or other
    // objects.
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
    if (std::min(m.required, m.args.size()) == 0)
      out.set(Value(std::string(m.name) + "()"), template_json(call(m.name, {})));
  return Value::dict(std::move(out));
}

}  // namespace vennelcore::report
