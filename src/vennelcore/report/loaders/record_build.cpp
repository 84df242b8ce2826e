/*
 * Lays a partial map over a full set of null fields to give a record of the named kind; null gives
 * a record with every field absent, and a value that is already a record goes to read_record
 * instead. Nested maps take the same path with the kind their field spec names, so inner records
 * exist before make_named builds the outer one.
 */
#include "vennelcore/report/loaders/record_build.h"

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/records/kind.h"

namespace vennelcore::report {

records::RecordPtr build_record(std::string_view kind_name, const Value& partial) {
  if (records::as_record(partial)) return records::read_record(partial, kind_name);
  const records::RecordKind& kind = records::record_kind(kind_name);
  if (!partial.is_null() && !partial.is_dict())
    throw TypeError(std::string(kind_name) + " must be built from a map, not " + partial.type_name());
  ValueMap named;
  for (const auto& spec : kind.fields) named.set(Value(spec.name), Value());
  if (partial.is_dict()) {
    for (const auto& [key, value] : partial.as_dict()) {
      const std::string name = py_str(key);
      const std::size_t i = kind.field_index(name);
      // The bound check comes before fields[i] is read, so a not-found index never reaches it. One
      // unknown key rejects the whole map.
      if (i == static_cast<std::size_t>(-1) || i >= kind.fields.size())
        throw ValueError(std::string(kind_name) + " has no field " + py_repr(key));
      const auto& spec = kind.fields[i];
      // Without the null test an absent nested record would recurse and come back as a record of
      // null fields.
      if (spec.kind == records::FieldKind::record && !value.is_null()) {
        named.set(key, Value(build_record(spec.nested_kind, value)));
      } else if (spec.kind == records::FieldKind::record_list && !value.is_null()) {
        Value::List items;
        // Only the list itself is tested for null, so a null item becomes a record with every
        // field null.
        for (const auto& item : value.as_sequence()) items.emplace_back(build_record(spec.nested_kind, item));
        named.set(key, Value::list(std::move(items)));
      } else {
        named.set(key, value);
      }
    }
  }
  return records::Record::make_named(kind, named);
}

}  // namespace vennelcore::report
