#pragma once
// Table entries of the pipeline archive: one column of values of one type,
// kept as a typed array record and stored as an archive entry of its own,
// named in an op's record by a table reference (file name and data type).
//
// - A null element becomes its type's NA value (the least int32 or int64,
//   NaN, the empty string) and its row is kept in `null_rows`, so that the
//   runtime can tell a real "" category (or a real least integer) from a
//   missing one.
// - Elements are checked as the record library checks them: an int table
//   takes integers (a bool as 0 or 1) within its range, a float table any
//   number, a string table strings only. Nothing is truncated or wrapped.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vennelcore/core/value.h"

namespace vennelcore::vexo {

enum class TableKind { Int32, Int64, Float32, Float64, Str };

// "Int32Array", ... (the typed array record's name).
std::string_view table_record_name(TableKind kind);

class Table {
 public:
  explicit Table(TableKind kind);

  TableKind kind() const { return kind_; }
  std::size_t size() const;
  bool empty() const { return size() == 0; }

  // Appends `v`. A null becomes the NA value of the table's type when
  // `nulls` is true, and is refused (TypeError) otherwise. Throws TypeError
  // for a value of the wrong kind and ValueError for an integer beyond the
  // table's range.
  void append(const core::Value& v, bool nulls = true);

  // The rows that were appended as null, ascending.
  const std::vector<std::int64_t>& null_rows() const { return null_rows_; }

  // The standard protobuf encoding of the typed array record, nothing before
  // or after it; an empty table gives no bytes.
  std::string encode() const;

  const std::vector<std::int64_t>& ints() const { return ints_; }
  const std::vector<double>& reals() const { return reals_; }
  const std::vector<std::string>& strings() const { return strings_; }

 private:
  TableKind kind_;
  std::vector<std::int64_t> ints_;    // Int32, Int64
  std::vector<double> reals_;         // Float32 (already rounded to float), Float64
  std::vector<std::string> strings_;  // Str
  std::vector<std::int64_t> null_rows_;
};

// The elements of a table entry: `bytes` decoded as the typed array record
// of `kind`, each element as a Value (an int, a float, a string). Throws
// ValueError when the bytes do not parse as that record.
std::vector<core::Value> decode_table(TableKind kind, std::string_view bytes, std::string_view name = "");

}  // namespace vennelcore::vexo
