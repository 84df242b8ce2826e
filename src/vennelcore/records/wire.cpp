#include "vennelcore/records/wire.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>

#ifndef MSGPACK_NO_BOOST
#define MSGPACK_NO_BOOST
#endif
#include <msgpack.hpp>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/system/json_encoders.h"

namespace vennelcore::records {

namespace {

// Untrusted input: bound how deep the decoder may nest before it refuses.
constexpr int kMaxMsgpackDepth = 512;

// The library's pack_double writes a whole-valued double as an integer (and
// -0.0 as 0); a float must stay a float across the wire, so float64 is
// written here: 0xcb and the eight bytes, big-endian.
void pack_float64(std::stringstream& buffer, double d) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &d, sizeof bits);
  char bytes[9];
  bytes[0] = static_cast<char>(0xcb);
  for (int i = 0; i < 8; ++i) bytes[1 + i] = static_cast<char>((bits >> (56 - 8 * i)) & 0xff);
  buffer.write(bytes, sizeof bytes);
}

void pack(msgpack::packer<std::stringstream>& out, std::stringstream& buffer, const Value& v) {
  switch (v.kind()) {
    case ValueKind::Null:
      out.pack_nil();
      return;
    case ValueKind::Bool:
      v.as_bool() ? out.pack_true() : out.pack_false();
      return;
    case ValueKind::Int:
      out.pack_int64(v.as_int());
      return;
    case ValueKind::Double:
      pack_float64(buffer, v.as_double());
      return;
    case ValueKind::String: {
      const std::string& s = v.as_string();
      out.pack_str(static_cast<std::uint32_t>(s.size()));
      out.pack_str_body(s.data(), static_cast<std::uint32_t>(s.size()));
      return;
    }
    case ValueKind::Bytes: {
      const std::string& b = v.as_bytes();
      out.pack_bin(static_cast<std::uint32_t>(b.size()));
      out.pack_bin_body(b.data(), static_cast<std::uint32_t>(b.size()));
      return;
    }
    case ValueKind::List:
    case ValueKind::Tuple: {
      const Value::List& items = v.as_sequence();
      out.pack_array(static_cast<std::uint32_t>(items.size()));
      for (const Value& item : items) pack(out, buffer, item);
      return;
    }
    case ValueKind::Dict: {
      const ValueMap& map = v.as_dict();
      out.pack_map(static_cast<std::uint32_t>(map.size()));
      for (const auto& [key, item] : map) {
        pack(out, buffer, key);
        pack(out, buffer, item);
      }
      return;
    }
    case ValueKind::Callable:
    case ValueKind::Object:
      throw TypeError(fmt::format("Object of type {} is not msgpack serializable", v.type_name()));
  }
}

Value unpack(const msgpack::object& o, int depth) {
  if (depth > kMaxMsgpackDepth) throw ValueError("msgpack data nested too deeply");
  switch (o.type) {
    case msgpack::type::NIL:
      return Value();
    case msgpack::type::BOOLEAN:
      return Value(o.via.boolean);
    case msgpack::type::POSITIVE_INTEGER:
      if (o.via.u64 > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return Value(static_cast<double>(o.via.u64));
      }
      return Value(static_cast<std::int64_t>(o.via.u64));
    case msgpack::type::NEGATIVE_INTEGER:
      return Value(o.via.i64);
    case msgpack::type::FLOAT32:
    case msgpack::type::FLOAT64:
      return Value(o.via.f64);
    case msgpack::type::STR:
      return Value(std::string(o.via.str.ptr, o.via.str.size));
    case msgpack::type::BIN:
      return Value::bytes(std::string(o.via.bin.ptr, o.via.bin.size));
    case msgpack::type::ARRAY: {
      Value::List items;
      items.reserve(o.via.array.size);
      for (std::uint32_t i = 0; i < o.via.array.size; ++i)
        items.push_back(unpack(o.via.array.ptr[i], depth + 1));
      return Value::list(std::move(items));
    }
    case msgpack::type::MAP: {
      ValueMap map;
      for (std::uint32_t i = 0; i < o.via.map.size; ++i) {
        Value key = unpack(o.via.map.ptr[i].key, depth + 1);
        if (!key.is_hashable()) throw ValueError("msgpack map key is not hashable");
        map.set(key, unpack(o.via.map.ptr[i].val, depth + 1));
      }
      return Value(std::move(map));
    }
    case msgpack::type::EXT:
      break;
  }
  throw ValueError("msgpack extension types are not supported");
}

}  // namespace

std::string to_json_text(const Value& v, const core::JsonDumpOptions& options) {
  return core::py_json_dumps(system::nan_as_null(to_wire(v)), options);
}

RecordPtr record_from_json(std::string_view kind, std::string_view json_text) {
  return Record::load(kind, core::parse_py_json(json_text));
}

std::string to_msgpack(const Value& v) {
  const Value wire = to_wire(v);
  std::stringstream buffer;
  msgpack::packer<std::stringstream> packer(buffer);
  pack(packer, buffer, wire);
  return buffer.str();
}

Value from_msgpack(std::string_view bytes) {
  std::size_t offset = 0;
  msgpack::object_handle handle;
  try {
    // The limits keep a hostile length prefix from reserving huge buffers.
    const msgpack::unpack_limit limits(bytes.size(), bytes.size(), bytes.size(), bytes.size(), bytes.size(),
                                       kMaxMsgpackDepth);
    handle = msgpack::unpack(bytes.data(), bytes.size(), offset, nullptr, nullptr, limits);
  } catch (const msgpack::unpack_error& e) {
    throw ValueError(fmt::format("invalid msgpack data: {}", e.what()));
  } catch (const std::bad_cast& e) {
    throw ValueError(fmt::format("invalid msgpack data: {}", e.what()));
  }
  if (offset != bytes.size()) throw ValueError("invalid msgpack data: trailing bytes after the value");
  return unpack(handle.get(), 0);
}

RecordPtr record_from_msgpack(std::string_view kind, std::string_view bytes) {
  return Record::load(kind, from_msgpack(bytes));
}

}  // namespace vennelcore::records
