#pragma once
// JSON writers that never choke on the engine's numeric values: the JSON
// files of the experiment driver and the feature brain, and the payload of
// worker responses, are written with `super_robust_json_dumps`.
//
// Values the plain writer cannot write are turned into writable ones:
//   - a numeric array (ArrayObject) becomes nested lists;
//   - a frame (FrameObject) or a column (SeriesObject) becomes one JSON
//     string holding the JSON text of its map form ({column: {row: value}}
//     or {row: value});
//   - an object that implements JsonEncodable gives its explicit JSON form,
//     with the keys named in `secret_keys` dropped (objects are never dumped
//     wholesale: an object's fields may hold credentials);
//   - with the super-robust writer, anything else becomes the string
//     "\"COULDNOTENCODE:<text form>\"" (the marker as a JSON string literal,
//     encoded once more), so writing never fails.
// `robust_json_dumps` instead reports "RobustEncoder Issue: %s" on standard
// output (with a line end) and standard error (without) and fails with
// TypeError "Object of type X is not JSON serializable".
//
// These writers write NaN and the infinities as the bare tokens NaN,
// Infinity and -Infinity (Python's json form), in the document and in a
// frame's map text alike (a missing cell of a real column is NaN there, of
// any other column null); the engine's JSON readers take them back. The
// engine's other JSON texts (the records' JSON wire form, the progress lines
// and the report's sections) write a NaN as null instead, through
// `nan_as_null`. (msgpack carries NaN as the float it is.)

#include <memory>
#include <string>
#include <vector>

#include "framekit/frame/column.h"
#include "framekit/frame/frame.h"
#include "framekit/matrix/ndarray.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/core/value.h"
#include "vennelcore/system/json_encodable.h"

namespace vennelcore::system {

class ArrayObject : public ValueObject {
 public:
  explicit ArrayObject(framekit::NdArray a) : array(std::move(a)) {}
  std::string type_name() const override { return "ndarray"; }
  std::string repr() const override;
  framekit::NdArray array;
};

class FrameObject : public ValueObject {
 public:
  explicit FrameObject(framekit::Frame f) : frame(std::move(f)) {}
  std::string type_name() const override { return "DataFrame"; }
  std::string repr() const override { return frame.to_string(); }
  framekit::Frame frame;
};

class SeriesObject : public ValueObject {
 public:
  explicit SeriesObject(framekit::Column c) : column(std::move(c)) {}
  std::string type_name() const override { return "Series"; }
  std::string repr() const override;
  framekit::Column column;
};

inline Value array_value(framekit::NdArray a) {
  return Value(std::make_shared<ArrayObject>(std::move(a)));
}
inline Value frame_value(framekit::Frame f) {
  return Value(std::make_shared<FrameObject>(std::move(f)));
}
inline Value series_value(framekit::Column c) {
  return Value(std::make_shared<SeriesObject>(std::move(c)));
}

struct RobustJsonOptions {
  // Layout of the document (indent, separators, ensure_ascii, ...); its
  // default_fn is not used.
  JsonDumpOptions dump;
  // Keys dropped from the JSON forms of objects (callers pass the
  // configuration's masked keys, `do_not_log_list` among them).
  std::vector<std::string> secret_keys;
};

std::string robust_json_dumps(const Value& v, const RobustJsonOptions& options = {});
std::string super_robust_json_dumps(const Value& v, const RobustJsonOptions& options = {});

// The fallback steps themselves, for one value the plain writer cannot
// write (a null given directly gives the text "None").
Value robust_default(const Value& v, const RobustJsonOptions& options = {});
Value super_robust_default(const Value& v, const RobustJsonOptions& options = {});

// The value with every NaN, at any depth of lists, tuples and maps, replaced
// by None: the null rule above, for the JSON texts that are not these
// writers'.
Value nan_as_null(const Value& v);

// Nested lists of an array's elements, as plain values (a float element,
// NaN included, as a float).
Value array_to_lists(const framekit::NdArray& a);
// The JSON text of a frame's map form, or nullopt when a value has no plain
// JSON form (time columns).
std::optional<std::string> frame_map_json(const framekit::Frame& f);
std::optional<std::string> series_map_json(const framekit::Column& c);

// Element-type tests of the numeric scalars the configuration and the gene
// mutation normalise.
bool is_npfloat(framekit::DType d);
bool is_npint(framekit::DType d);
bool is_float(const Value& v);

}  // namespace vennelcore::system
