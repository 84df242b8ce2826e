#pragma once
// Records across the JSON and msgpack boundaries. Both go through the dump
// (to_wire), so integers stay integers, floats stay floats, and a record met
// anywhere inside a value travels as its map.

#include <string>
#include <string_view>

#include "vennelcore/core/pyjson.h"
#include "vennelcore/core/value.h"
#include "vennelcore/records/record.h"

namespace vennelcore::records {

// json.dumps of the value's wire form, NaN written as null (unlike the
// robust writers of system/json_encoders.h, which keep the NaN token).
std::string to_json_text(const Value& v, const core::JsonDumpOptions& options = {});
// json.loads, then the kind's load.
RecordPtr record_from_json(std::string_view kind, std::string_view json_text);

// msgpack of the value's wire form: nil, bool, int, float64, str, bin (bytes),
// array (lists and tuples), map. Callables and objects other than records have
// no wire form (TypeError-kind).
std::string to_msgpack(const Value& v);
// The reverse: arrays become lists, maps dicts, bin bytes, float32 and
// float64 floats, unsigned integers beyond int64 floats. Extension types and
// truncated or trailing input are refused (ValueError-kind).
Value from_msgpack(std::string_view bytes);
RecordPtr record_from_msgpack(std::string_view kind, std::string_view bytes);

}  // namespace vennelcore::records
