/*
 * Turns a stored schema object into a `TrainingSchema`. Every entry is looked up through `field`,
 * which gives null for a missing key, and sequences go through `list_of`, which gives an empty
 * list for anything else. Absent optional entries thus end up as empty or default members instead
 * of errors.
 */
#include "vennelcore/scoring/schema.h"

#include <algorithm>
#include <filesystem>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/scoring/messages.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/value.h"

namespace vennelcore::scoring {

namespace {

// A missing key gives a reference to one static null, so callers can bind the result and test it
// without a second lookup.
const Value& field(const ValueMap& m, const char* key) {
  static const Value none;
  const Value* v = m.find(Value(key));
  return v ? *v : none;
}

std::vector<Value> list_of(const Value& v) {
  if (v.is_sequence()) return v.as_list();
  return {};
}

}  // namespace

bool TrainingSchema::is_target(const std::string& name) const {
  return std::find(targets.begin(), targets.end(), name) != targets.end();
}

TrainingSchema read_training_schema(const std::string& path) {
  if (!std::filesystem::is_regular_file(path)) throw OSError(core::pyformat(kNoSchema, Value(path)));
  const Value stored = storage::load_obj<Value>(path);
  const ValueMap& m = stored.as_dict();
  TrainingSchema s;
  // A lone string becomes one target, a sequence one target per element, and null none.
  const Value& target = field(m, "target");
  if (target.is_string())
    s.targets = {target.as_string()};
  else
    for (const auto& t : list_of(target)) s.targets.push_back(core::py_str(t));
  for (const auto& c : list_of(field(m, "columns"))) {
    const ValueMap& cm = c.as_dict();
    SchemaColumn col;
    col.name = core::py_str(field(cm, "name"));
    const Value& raw = field(cm, "raw_name");
    col.raw_name = raw.is_null() ? col.name : core::py_str(raw);
    col.dtype = core::py_str(field(cm, "dtype"));
    const Value& fmt = field(cm, "datetime_format");
    if (fmt.is_string() && !fmt.as_string().empty()) col.datetime_format = fmt.as_string();
    col.sample_levels = list_of(field(cm, "sample_levels"));
    // Anything but an integer is stored as 0, below the valid range of 1 to 13, so the error comes
    // only when `field_type` looks the code up.
    const Value& typecode = field(cm, "typecode");
    col.typecode = typecode.is_integral() ? typecode.as_int() : 0;
    col.min = field(cm, "min");
    col.max = field(cm, "max");
    col.has_na = field(cm, "has_na").truthy();
    s.columns.push_back(std::move(col));
  }
  for (const auto& v : list_of(field(m, "missing_values"))) s.missing_values.push_back(core::py_str(v));
  s.is_classification = field(m, "is_classification").truthy();
  s.labels = list_of(field(m, "labels"));
  return s;
}

}  // namespace vennelcore::scoring
