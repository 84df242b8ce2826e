/*
 * Reads a step's table entries from the archive into typed columns or into doubles. load_table
 * chooses the record type from the reference, copies the values out and then marks the step's null
 * positions. load_floats builds on it and widens to doubles. load_float_table keeps a packed
 * double entry as raw bytes where it can and otherwise goes through load_floats.
 */
#include "vexo_runtime/tables.h"

#include <bit>
#include <cstring>
#include <optional>
#include <string_view>

namespace vexo_runtime {
namespace {

template <class Msg>
Msg parse_entry(const StepContext& c, const std::string& name, const char* what) {
  Msg m;
  const std::string bytes = c.archive->read(name, EntryKind::table);
  if (!m.ParseFromString(bytes)) fail(messages::kBadRecord, c.archive->label(), name, what);
  return m;
}

// The values of a Float64Array as written: one packed run of little-endian
// doubles (field 1), as the bytes of the entry that hold them; nullopt for
// any other encoding, which the record parser reads.
std::optional<std::string_view> packed_run(const std::string& bytes) {
  if constexpr (std::endian::native != std::endian::little) return std::nullopt;
  if (bytes.empty()) return std::string_view();
  // 0x0A is the tag of field 1 with a length-delimited payload.
  if (static_cast<unsigned char>(bytes[0]) != 0x0A) return std::nullopt;
  std::uint64_t len = 0;
  std::size_t at = 1;
  // The length is a varint, seven bits a byte with the low group first: 200 doubles are 1600
  // bytes, written C0 0C, which reads as 64 + (12 << 7).
  for (int shift = 0; at < bytes.size() && shift < 64; shift += 7) {
    const auto b = static_cast<unsigned char>(bytes[at++]);
    len |= static_cast<std::uint64_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) {
      // The run must reach exactly to the end of the entry. A second run or another field after it
      // would be lost here, so such an entry is left to the record parser.
      if (len % sizeof(double) != 0 || len != bytes.size() - at) return std::nullopt;
      // The view points into `bytes`, so it holds only while that string lives and does not
      // change.
      return std::string_view(bytes).substr(at);
    }
  }
  return std::nullopt;
}

// The same copied out.
bool packed_doubles(const std::string& bytes, std::vector<double>& out) {
  const auto run = packed_run(bytes);
  if (!run) return false;
  out.resize(run->size() / sizeof(double));
  if (!run->empty()) std::memcpy(out.data(), run->data(), run->size());
  return true;
}

// An entry listed with no positions counts as having no nulls.
bool has_nulls(const StepContext& c, const std::string& name) {
  for (const auto& nulls : c.step->table_nulls())
    if (nulls.file_name() == name && !nulls.positions().empty()) return true;
  return false;
}

}  // namespace

// Returns false and leaves `out` as it was for a type outside the list.
bool vtype_of(vexopb::VexoType t, VType& out) {
  switch (t) {
    case vexopb::BOOL: out = VType::BOOL; return true;
    case vexopb::INT32: out = VType::INT32; return true;
    case vexopb::INT64: out = VType::INT64; return true;
    case vexopb::FLOAT32: out = VType::FLOAT32; return true;
    case vexopb::FLOAT64: out = VType::FLOAT64; return true;
    case vexopb::STR: out = VType::STR; return true;
    case vexopb::DATETIME64: out = VType::DATETIME64; return true;
    default: return false;
  }
}

Column load_table(const StepContext& c, const vexopb::TableRef& ref) {
  const std::string& name = ref.file_name();
  Column col;
  switch (ref.data_type()) {
    case vexopb::INT32: {
      auto m = parse_entry<vexopb::Int32Array>(c, name, "Int32Array");
      col.type = VType::INT32;
      col.i32.assign(m.values().begin(), m.values().end());
      break;
    }
    case vexopb::INT64: {
      auto m = parse_entry<vexopb::Int64Array>(c, name, "Int64Array");
      col.type = VType::INT64;
      col.i64.assign(m.values().begin(), m.values().end());
      break;
    }
    case vexopb::FLOAT32: {
      auto m = parse_entry<vexopb::Float32Array>(c, name, "Float32Array");
      col.type = VType::FLOAT32;
      col.f32.assign(m.values().begin(), m.values().end());
      break;
    }
    case vexopb::FLOAT64: {
      col.type = VType::FLOAT64;
      const std::string bytes = c.archive->read(name, EntryKind::table);
      // The packed form skips the record parser; the bytes already read serve the parser when the
      // form is another one.
      if (packed_doubles(bytes, col.f64)) break;
      vexopb::Float64Array m;
      if (!m.ParseFromString(bytes)) fail(messages::kBadRecord, c.archive->label(), name, "Float64Array");
      col.f64.assign(m.values().begin(), m.values().end());
      break;
    }
    case vexopb::STR: {
      auto m = parse_entry<vexopb::StrArray>(c, name, "StrArray");
      col.type = VType::STR;
      col.s.assign(m.values().begin(), m.values().end());
      // The marks need one element per text before set_na is called on them below; all start as
      // not null.
      col.s_na.assign(col.s.size(), 0);
      break;
    }
    default: c.bad("the table '{}' has no array type", name);
  }
  const std::size_t n = col.size();
  for (const auto& nulls : c.step->table_nulls()) {
    if (nulls.file_name() != name) continue;
    for (const std::int64_t p : nulls.positions()) {
      // The sign is tested before the cast, since a negative position would turn into a huge
      // unsigned one. With 3 values, positions 0 to 2 are accepted.
      if (p < 0 || static_cast<std::uint64_t>(p) >= n) fail(messages::kTableNullPosition, name, p, n);
      col.set_na(static_cast<std::size_t>(p));
    }
  }
  return col;
}

std::vector<double> load_floats(const StepContext& c, const vexopb::TableRef& ref) {
  if (ref.data_type() != vexopb::FLOAT32 && ref.data_type() != vexopb::FLOAT64)
    c.bad("the table '{}' is not a Float32Array or Float64Array", ref.file_name());
  Column col = load_table(c, ref);
  // A member is not moved by a plain return, so without std::move the whole table would be copied.
  if (col.type == VType::FLOAT64) return std::move(col.f64);
  std::vector<double> out(col.size());
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = col.get_double(i);
  return out;
}

FloatTable load_float_table(const StepContext& c, const vexopb::TableRef& ref) {
  FloatTable t;
  const std::string& name = ref.file_name();
  // The bytes are kept as read, with no place to mark a null, so a table with nulls takes the
  // column path.
  if (ref.data_type() == vexopb::FLOAT64 && !has_nulls(c, name)) {
    t.bytes_ = c.archive->read(name, EntryKind::table);
    if (const auto run = packed_run(t.bytes_)) {
      // An offset is kept, not a pointer: moving the table can move the string's characters, as a
      // short string holds them inside itself. One double lies at offset 2, after the tag and a
      // one-byte length.
      t.at_ = static_cast<std::size_t>(run->data() - t.bytes_.data());
      t.n_ = run->size() / sizeof(double);
      return t;
    }
    // load_floats reads the entry again, so these bytes are released first and not held beside the
    // second copy.
    t.bytes_.clear();
  }
  // Setting values_ is what makes operator[] read from the vector and not from the bytes.
  t.values_ = load_floats(c, ref);
  t.n_ = t.values_->size();
  return t;
}

}  // namespace vexo_runtime
