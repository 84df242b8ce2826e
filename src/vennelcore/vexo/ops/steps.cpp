/*
 * Builds two export steps that append ops to a writer and return the frame for the next op to
 * read. The cast step passes columns through where their type allows it and appends a cast op for
 * the others. The lookup step holds its rows as dynamic values, taken from a data frame or given
 * directly, and fits the keys to the scored columns when it is written, since the types of those
 * columns are known only then.
 */
#include "vennelcore/vexo/ops/steps.h"

#include <cmath>

#include "vennelcore/core/errors.h"
#include "vennelcore/metrics/working.h"
#include "vennelcore/vexo/ops/cast_op.h"
#include "vennelcore/vexo/ops/table_model_ops.h"

namespace vennelcore::vexo {

VexoFrame VexoTransformerHelper::write_to_vexo(VexoWriter&, const VexoFrame&) const {
  throw NotImplementedError("");
}

// --- AsType -----------------------------------------------------------------

AsType::AsType(std::string_view newtype, const std::vector<std::string>& ignore) : type_(typemap(newtype)) {
  for (const auto& t : ignore) ignore_.insert(typemap(t));
}

AsType AsType::global_float() {
  // The setting is read at the time of the call, so a later change does not reach an AsType
  // already made. Any setting other than float32 gives float64.
  return AsType(metrics::dtype_global() == framekit::DType::float32 ? VexoType::FLOAT32 : VexoType::FLOAT64);
}

VexoFrame AsType::write_to_vexo(VexoWriter& vexo, const VexoFrame& iframe) const {
  if (iframe.empty()) return VexoFrame();
  // The first column sets the type to compare with: its own if ignored, otherwise the target. With
  // target float64 and float32 ignored, two float32 columns pass whole; float32 beside float64 is
  // not uniform, so the loop below casts the float32 column.
  VexoType reference = iframe.get_column(0).type();
  if (!ignore_.contains(reference)) reference = type_;
  bool uniform = true;
  for (const auto& c : iframe) uniform = uniform && c.type() == reference;
  if (uniform) {
    VexoFrame same;
    for (const auto& c : iframe) same += c.shallowcopy();
    return same;
  }
  VexoFrame out;
  for (const auto& c : iframe) {
    if (c.type() == type_) {
      out += c.shallowcopy();
      continue;
    }
    VexoColumn cast(c.name(), type_);
    ValueMap params{{"type", Value(std::string(typestr(type_)))}};
    // Text to date is the one cast given a format. When the writer knows none for the column,
    // "format" is still set, to null.
    if (c.type() == VexoType::STR && type_ == VexoType::DATETIME64) {
      const auto fmt = vexo.get_datetime_format_str(c);
      params.set("format", fmt ? Value(*fmt) : Value());
    }
    vexo += make<VqT_AsType>(VexoFrame{c}, VexoFrame{cast}, std::move(params));
    out += cast;
  }
  return out;
}

// --- MergeTransformer -------------------------------------------------------

MergeTransformer::MergeTransformer(std::vector<std::string> key, std::vector<std::string> names,
                                   std::vector<VexoType> types, std::vector<Row> values, Value missing)
    : key_(std::move(key)),
      names_(std::move(names)),
      types_(std::move(types)),
      values_(std::move(values)),
      missing_(std::move(missing)) {}

namespace {

Value scalar_value(const framekit::Scalar& s) {
  // Tested before the kind, so a missing entry becomes null whatever its column holds.
  if (s.is_na()) return Value();
  switch (s.kind()) {
    case framekit::Scalar::Kind::bool_:
      return Value(s.as_bool());
    case framekit::Scalar::Kind::int_:
      return Value(s.as_int());
    case framekit::Scalar::Kind::real:
      return Value(s.as_double());
    case framekit::Scalar::Kind::time:
      // A time travels as its integer, so own_kind later sees it as Int.
      return Value(s.as_int());
    default:
      return Value(s.as_string());
  }
}

// The kind a table entry has of itself.
PyType own_kind(const Value& v) {
  if (v.is_bool()) return PyType::Bool;
  if (v.is_int()) return PyType::Int;
  if (v.is_double()) return PyType::Float;
  // Falling through to Str relies on cast_key, which passes in only numbers and strings.
  return PyType::Str;
}

// A key entry in its key column's kind when the conversion loses nothing
// (3.0 in an integer column is 3, the integer 7 in a text column "7");
// otherwise the entry as it is, for the map op to judge. NaN is no key.
Value cast_key(const Value& entry, PyType kind) {
  // Gives a NaN key the same form as a missing one, which scalar_value has already made null.
  if (entry.is_double() && std::isnan(entry.as_double())) return Value();
  if (entry.is_null() || !(entry.is_number() || entry.is_string())) return entry;
  // The round trip shows whether anything was lost: 3.5 cannot come back from an integer, so it is
  // returned unchanged as 3.5.
  const Value converted = convert(entry, kind);
  const Value back = convert(converted, own_kind(entry));
  return back == entry ? converted : entry;
}

}  // namespace

MergeTransformer MergeTransformer::from_frame(const framekit::Frame& frame,
                                              const std::vector<std::string>& key, const Value& missing) {
  const framekit::Frame key_frame = frame.select(key);
  std::vector<std::string> names;
  // Value columns keep their frame order; the types, the row values and a list given as `missing`
  // are all matched to these names by position.
  for (const auto& n : frame.names())
    if (std::find(key.begin(), key.end(), n) == key.end()) names.push_back(n);
  const framekit::Frame map_frame = frame.select(names);
  std::vector<VexoType> types;
  for (const auto& c : map_frame.columns()) types.push_back(typemap(c.stype()));
  const auto key_rows = key_frame.to_tuples();
  const auto val_rows = map_frame.to_tuples();
  std::vector<Row> rows;
  // Both halves come from the same frame, so index i is the same source row in each.
  for (std::size_t i = 0; i < key_rows.size(); ++i) {
    Row r;
    for (const auto& s : key_rows[i]) r.key.push_back(scalar_value(s));
    for (const auto& s : val_rows[i]) r.values.push_back(scalar_value(s));
    rows.push_back(std::move(r));
  }
  Value miss = missing;
  if (!missing.is_sequence()) {
    // With three value columns, 0.0 becomes [0.0, 0.0, 0.0]. A sequence skips this and keeps its
    // own length.
    Value::List each(types.size(), missing);
    miss = Value::list(std::move(each));
  }
  return MergeTransformer(key, std::move(names), std::move(types), std::move(rows), std::move(miss));
}

VexoFrame MergeTransformer::write_to_vexo(VexoWriter& vexo, const VexoFrame& iframe) const {
  // Selecting by key_ puts the columns in the order of the row keys, so entry i of a key is cast
  // to the kind of column i.
  const VexoFrame key_frame = iframe.select(key_);
  Value::List table;
  table.reserve(values_.size());
  for (const auto& row : values_) {
    Value::List keys;
    for (std::size_t i = 0; i < row.key.size(); ++i)
      keys.push_back(cast_key(row.key[i], key_frame.get_column(i).pytype()));
    // An item looks like [[3], [0.5, 2.0]] for one key and two value columns. The row's values are
    // copied, not moved, so the step can be written again.
    table.push_back(Value::list({Value::list(std::move(keys)), Value::list(Value::List(row.values))}));
  }
  VexoFrame oframe;
  // at() throws if there are fewer types than names.
  for (std::size_t i = 0; i < names_.size(); ++i) oframe += VexoColumn(names_[i], types_.at(i));
  vexo += make<VqT_Map>(key_frame, oframe, {{"map", Value::list(std::move(table))}, {"missing", missing_}});
  // Starts from the key columns alone, so other columns of `iframe` are not in the result.
  VexoFrame res = key_frame;
  res.cbind(oframe);
  return res;
}

}  // namespace vennelcore::vexo
