/*
 * Turns values the plain writer cannot write into writable ones, through a fallback set on
 * `py_json_dumps`. Both dump functions bind their options into that fallback. It tries the shared
 * array, frame and column steps first; only the super-robust one goes on to callables,
 * `JsonEncodable` forms and the marker text. Frames and columns go through a second, inner dump,
 * so they reach the document as one string. No state is kept between calls.
 */
#include "vennelcore/system/json_encoders.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/system/console.h"

namespace vennelcore::system {

namespace {

constexpr std::string_view kNotEncodable = "COULDNOTENCODE:";

// Maps one frame cell to a plain value. A time cell leaves the switch and throws, which is how
// `frame_map_json` and `series_map_json` find out that there is no map form.
Value scalar_value(const framekit::Scalar& s) {
  switch (s.kind()) {
    case framekit::Scalar::Kind::na:
      return Value();
    case framekit::Scalar::Kind::bool_:
      return Value(s.as_bool());
    case framekit::Scalar::Kind::int_:
      return Value(s.as_int());
    case framekit::Scalar::Kind::real:
      return Value(s.as_double());
    case framekit::Scalar::Kind::str:
      return Value(s.as_string());
    case framekit::Scalar::Kind::time:
      break;
  }
  throw TypeError("Object of type Timestamp is not JSON serializable");
}

// A column's map form, row label to value: a missing value of a real column
// is the float NaN (as in the data-frame library), of any other column None.
Value column_map(const framekit::Column& c) {
  const bool real = c.ltype() == framekit::LType::real;
  Value m = Value::dict();
  for (std::size_t i = 0; i < c.nrows(); ++i) {
    // `scalar_value` would turn the missing cell of a real column into None, so it is caught here
    // before that call.
    const Value cell = real && c.is_na(i) ? Value(std::nan("")) : scalar_value(c.get(i));
    m.set(Value(static_cast<std::int64_t>(i)), cell);
  }
  return m;
}

// Reads one element by its flat index. The smaller integers fit a double exactly, so going through
// `get` loses nothing; int64 is read by its own type, since a double is exact only up to 2^53 and
// 9007199254740993 would become 9007199254740992.
Value element(const framekit::NdArray& a, std::size_t i) {
  switch (a.dtype()) {
    case framekit::DType::bool_:
      return Value(a.get(i) != 0.0);
    case framekit::DType::int8:
    case framekit::DType::int16:
    case framekit::DType::int32:
      return Value(static_cast<std::int64_t>(a.get(i)));
    case framekit::DType::int64:
      return Value(a.at<std::int64_t>(i));
    case framekit::DType::float32:
    case framekit::DType::float64:
      return Value(a.get(i));
    case framekit::DType::str: {
      const auto s = a.str_at(i);
      // A missing string becomes None, not the empty string.
      return s ? Value(std::string(*s)) : Value();
    }
  }
  return Value();
}

// The layout of the inner map texts: the caller's indent and separators apply to the document, not
// to the text inside such a string.
JsonDumpOptions plain_options() {
  return JsonDumpOptions{};
}

// Secret keys are dropped at every depth: an object's JSON form may nest the
// settings or a connection description that holds them.
Value drop_secrets(const Value& v, const std::vector<std::string>& secret_keys) {
  if (secret_keys.empty()) return v;
  switch (v.kind()) {
    case ValueKind::Dict: {
      Value out = Value::dict();
      for (const auto& [k, e] : v.as_dict()) {
        // Only string keys are compared, by exact match. With "pw" secret, {"a": {"pw": 1, "n":
        // 2}} becomes {"a": {"n": 2}}.
        if (k.is_string() &&
            std::find(secret_keys.begin(), secret_keys.end(), k.as_string()) != secret_keys.end()) {
          continue;
        }
        out.set(k, drop_secrets(e, secret_keys));
      }
      return out;
    }
    case ValueKind::List: {
      Value out = Value::list();
      for (const Value& e : v.as_list()) out.append(drop_secrets(e, secret_keys));
      return out;
    }
    case ValueKind::Tuple: {
      Value::List items;
      for (const Value& e : v.as_tuple()) items.push_back(drop_secrets(e, secret_keys));
      return Value::tuple(std::move(items));
    }
    // Objects nested in the form are returned as they are; only dicts, lists and tuples are
    // walked.
    default:
      return v;
  }
}

// Steps shared by both writers; nullopt when none applies.
std::optional<Value> numeric_and_frame_steps(const Value& v) {
  if (v.is_null()) return Value("None");
  if (!v.is_object()) return std::nullopt;
  const auto& obj = v.as_object();
  if (const auto* a = dynamic_cast<const ArrayObject*>(obj.get())) return array_to_lists(a->array);
  if (const auto* f = dynamic_cast<const FrameObject*>(obj.get())) {
    // When there is no map text, control falls through to nullopt. A frame with a time column
    // therefore ends as the marker text in the super-robust writer and as a TypeError in the
    // other.
    if (auto text = frame_map_json(f->frame)) return Value(std::move(*text));
  }
  if (const auto* s = dynamic_cast<const SeriesObject*>(obj.get())) {
    if (auto text = series_map_json(s->column)) return Value(std::move(*text));
  }
  return std::nullopt;
}

// Gives nullopt for an object without a JSON form of its own, which sends the super-robust writer
// on to the marker.
std::optional<Value> explicit_form(const Value& v, const RobustJsonOptions& options) {
  if (v.is_callable()) return Value::dict();  // a function carries no fields
  if (!v.is_object()) return std::nullopt;
  const auto* e = dynamic_cast<const JsonEncodable*>(v.as_object().get());
  if (!e) return std::nullopt;
  return drop_secrets(e->json_value(), options.secret_keys);
}

std::string dumps_with(const Value& v, const RobustJsonOptions& options,
                       std::function<Value(const Value&)> fallback) {
  // Works on a copy of the layout, so a `default_fn` set by the caller is replaced and the
  // caller's options stay unchanged.
  JsonDumpOptions dump = options.dump;
  dump.default_fn = std::move(fallback);
  return py_json_dumps(v, dump);
}

}  // namespace

// Containers are copied whole: copying only where something changes is not
// worth the bookkeeping, documents are small.
Value nan_as_null(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Double:
      // Only NaN is replaced; the infinities pass through as they are.
      return std::isnan(v.as_double()) ? Value() : v;
    case ValueKind::List: {
      Value out = Value::list();
      for (const Value& e : v.as_list()) out.append(nan_as_null(e));
      return out;
    }
    case ValueKind::Tuple: {
      Value::List items;
      for (const Value& e : v.as_tuple()) items.push_back(nan_as_null(e));
      return Value::tuple(std::move(items));
    }
    case ValueKind::Dict: {
      Value out = Value::dict();
      for (const auto& [k, e] : v.as_dict()) out.set(k, nan_as_null(e));
      return out;
    }
    default:
      return v;
  }
}

std::string ArrayObject::repr() const {
  return "array(" + core::py_repr(array_to_lists(array)) + ")";
}

std::string SeriesObject::repr() const {
  return core::py_repr(column_map(column));
}

Value array_to_lists(const framekit::NdArray& a) {
  // A 2 by 3 array gives two lists of three. Any other number of dimensions gives one flat list.
  if (a.ndim() == 2) {
    Value rows = Value::list();
    for (std::size_t i = 0; i < a.rows(); ++i) {
      Value row = Value::list();
      for (std::size_t j = 0; j < a.cols(); ++j) row.append(element(a, a.flat_index(i, j)));
      rows.append(std::move(row));
    }
    return rows;
  }
  Value out = Value::list();
  for (std::size_t i = 0; i < a.size(); ++i) out.append(element(a, i));
  return out;
}

std::optional<std::string> frame_map_json(const framekit::Frame& f) {
  try {
    Value m = Value::dict();
    for (std::size_t j = 0; j < f.ncols(); ++j) {
      m.set(Value(f.names()[j]), column_map(f.column(static_cast<std::int64_t>(j))));
    }
    return py_json_dumps(m, plain_options());
  } catch (const Exception&) {
    // One cell that throws gives up the whole frame, so no partial text comes out.
    return std::nullopt;
  }
}

std::optional<std::string> series_map_json(const framekit::Column& c) {
  try {
    return py_json_dumps(column_map(c), plain_options());
  } catch (const Exception&) {
    return std::nullopt;
  }
}

Value robust_default(const Value& v, const RobustJsonOptions& /*options*/) {
  if (auto r = numeric_and_frame_steps(v)) return *r;
  const std::string message = "RobustEncoder Issue: " + core::py_str(v);
  // The report is written before the throw, so it appears even when a caller catches the
  // TypeError.
  write_all(1, message + "\n");
  write_all(2, message);
  throw TypeError("Object of type " + v.type_name() + " is not JSON serializable");
}

Value super_robust_default(const Value& v, const RobustJsonOptions& options) {
  if (auto r = numeric_and_frame_steps(v)) return *r;
  if (auto r = explicit_form(v, options)) return *r;
  // `py_json_quote` puts quotes into the text itself, so a reader of the document gets a string
  // that begins with a quote mark. The document's own `ensure_ascii` is used for this inner step
  // too.
  return Value(core::py_json_quote(std::string(kNotEncodable) + core::py_str(v), options.dump.ensure_ascii));
}

std::string robust_json_dumps(const Value& v, const RobustJsonOptions& options) {
  // The lambda holds its own copy of the options, so it does not depend on how long the caller's
  // object lives.
  return dumps_with(v, options, [options](const Value& x) { return robust_default(x, options); });
}

std::string super_robust_json_dumps(const Value& v, const RobustJsonOptions& options) {
  return dumps_with(v, options, [options](const Value& x) { return super_robust_default(x, options); });
}

bool is_npfloat(framekit::DType d) {
  return d == framekit::DType::float32 || d == framekit::DType::float64;
}
bool is_npint(framekit::DType d) {
  return framekit::dtype_is_integer(d);
}
bool is_float(const Value& v) {
  return v.is_double();
}

}  // namespace vennelcore::system
