#pragma once
// The catalogue of value-record kinds: every record the engine and the host
// server exchange is one entry of one ordered table, and one generic record
// (record.h) gives all of them their behaviour. The table's order is the
// order in which the kinds are defined; nothing registers itself.

#include <cstddef>
#include <span>
#include <string_view>

namespace vennelcore::records {

enum class FieldKind : unsigned char {
  // Any value; dump and load pass it through (a record held here stays a record).
  plain,
  // Exactly one record of `nested_kind`.
  record,
  // A list (or tuple) of records of `nested_kind`.
  record_list,
};

struct FieldSpec {
  std::string_view name;
  FieldKind kind = FieldKind::plain;
  std::string_view nested_kind = {};
  // Credentials: dumped for the server, masked in every text form and log.
  bool secret = false;
  // Only a text or None is accepted when the record is made.
  bool text_or_none = false;
};

struct RecordKind {
  std::string_view name;
  // Blank for most kinds; the kinds the host documents carry their text.
  std::string_view description;
  std::span<const FieldSpec> fields;

  // Position of a field, or npos.
  std::size_t field_index(std::string_view field) const;
  bool has_nested_field() const;
};

inline constexpr std::size_t npos = static_cast<std::size_t>(-1);

// Every kind, in definition order.
std::span<const RecordKind> catalogue();
// nullptr when no kind has that name.
const RecordKind* find_record_kind(std::string_view name);
// KeyError-kind error naming the kind when it is unknown.
const RecordKind& record_kind(std::string_view name);

}  // namespace vennelcore::records
