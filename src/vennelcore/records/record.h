#pragma once
// One value record of any catalogue kind. Every kind shares this one
// implementation: construction by position and by name, `dump` to an ordered
// map, a shallow copy, and `load` from a map, all driven by the kind's entry
// in the catalogue (record_kind.h).
//
// Values are held, not copied: a record, its shallow copy and its dump share
// every list and map it holds, as the host's records do. `load` rewrites
// the nested entries of the map it is given into the records it built, as
// the host's records do: a map with nested entries loads once.

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vennelcore/core/value.h"
#include "vennelcore/records/kind.h"
#include "vennelcore/system/json_encodable.h"

namespace vennelcore::records {

class Record;
using RecordPtr = std::shared_ptr<Record>;
// What a dump is for: `dump`, the record's own map (plain values as held,
// credentials wrapped, see secret.h); `maps`, the same with every record
// inside a plain value dumped as well (object files, messages to a task);
// `log` (credentials masked) or `wire` (credentials as they are, for the
// server). All but `dump` turn every record they meet into its map.
enum class DumpMode { dump, maps, log, wire };
// Dumps a record met inside another one's values, carrying the depth guard.
Value dump_nested(const Record& r, DumpMode mode, int depth);

class Record final : public core::ValueObject, public system::JsonEncodable {
 public:
  using Named = std::vector<std::pair<std::string, Value>>;

  // The constructor of the kind: `positional` fill the first fields in
  // order, `named` the rest by field name. Every field must be given once:
  // TypeError-kind errors worded as Python's argument errors otherwise.
  static RecordPtr make(const RecordKind& kind, std::vector<Value> positional, const Named& named = {});
  static RecordPtr make(std::string_view kind, std::vector<Value> positional, const Named& named = {});
  // By name only, from a map whose keys must be texts.
  static RecordPtr make_named(const RecordKind& kind, const ValueMap& named);

  // The class-level load: `d` must be a dict (or null, which fails with the
  // host's two fixed messages). Each nested entry is rebuilt with its own
  // kind's load and stored back into `d` itself (the map `d` shares with
  // its caller), in field order, before the record is built; every other
  // entry is held as it is. A later failure leaves the entries already
  // rebuilt as records in `d`.
  static RecordPtr load(const RecordKind& kind, const Value& d);
  static RecordPtr load(std::string_view kind, const Value& d);

  const RecordKind& kind() const { return *kind_; }
  std::string_view kind_name() const { return kind_->name; }

  // Field or extra attribute by name; AttributeError-kind when neither.
  const Value& get(std::string_view name) const;
  // Fields in field order.
  const std::vector<Value>& values() const { return values_; }
  const Value& value(std::size_t field) const { return values_.at(field); }
  // Replaces a field (keeping its place) or appends an extra attribute,
  // which `dump` shows after the fields and `shallow_clone` drops.
  void set(std::string_view name, Value value);
  const ValueMap& extras() const { return extras_; }

  // The record's map: fields in field order, then extras. Nested fields hold
  // their records' dumps; a plain field holds the very value held, a record
  // (or a list or map holding records) included, except credentials: a
  // credential field, and an entry under a credential's name in a map held
  // in a plain field, hold the value wrapped (secret.h), so that no text form
  // of the dump shows it while to_wire and load still get it. What stores or
  // sends a dump takes to_maps or to_wire of it. Fails as the host does on a
  // nested field without a record.
  Value dump() const;
  // The same map with every credential replaced by the mask: for logs,
  // traces and debug prints.
  Value dump_for_log() const;
  // A new record of the same kind over the same field values.
  RecordPtr shallow_clone() const;

  // ValueObject
  std::string type_name() const override { return std::string(kind_->name); }
  // Kind(field=value, ...), credentials masked.
  std::string repr() const override;
  // Deep copy, used by Value::deep_copy (the record operation is shallow_clone).
  std::shared_ptr<core::ValueObject> clone() const override;

  // JsonEncodable: the robust JSON writers write a record as its map, with
  // the credentials masked (their files and payloads reach logs).
  Value json_value() const override { return dump_for_log(); }

  // Not for direct use: records are made through make() and load().
  Record(const RecordKind& kind, std::vector<Value> values) : kind_(&kind), values_(std::move(values)) {}

 private:
  friend Value dump_nested(const Record& r, DumpMode mode, int depth);
  Value dump_impl(DumpMode mode, int depth) const;

  const RecordKind* kind_;
  std::vector<Value> values_;
  ValueMap extras_;
};

// The record inside a Value, or nullptr when it holds none.
RecordPtr as_record(const Value& v);
// What readers of a plain field that may hold a record use: a record is taken
// as it is, a map is loaded as `kind` (from a copy: the field's map is left
// as it was); anything else is a TypeError-kind error.
RecordPtr read_record(const Value& v, std::string_view kind);
// Field-by-field equality through the dumps (records themselves compare by identity).
bool same_content(const Record& a, const Record& b);

// The value with every record inside it (at any depth of lists, tuples and
// maps, and inside the plain fields of those records) replaced by its map,
// credentials left wrapped: the form object files hold and a task is sent.
Value to_maps(const Value& v);
// The value with every record inside it (at any depth of lists, tuples and
// maps) replaced by its dump and every wrapped credential by its value: the
// form that crosses to JSON and msgpack.
Value to_wire(const Value& v);

}  // namespace vennelcore::records
