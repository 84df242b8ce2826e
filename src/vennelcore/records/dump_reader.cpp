#include "vennelcore/records/dump_reader.h"

#include <optional>
#include <utility>
#include <vector>

#include "vennelcore/records/secret.h"
#include "vennelcore/storage/value.h"

namespace vennelcore::records {

namespace {

RecordPtr read_dumped_record(cereal::PortableBinaryInputArchive& ar, const RecordKind& kind, bool nested);

// A field as read: its key and the value the record holds, or (`stored`)
// the value as stored, for `Record::load` to take.
struct ReadField {
  std::optional<std::size_t> field;
  Value key;
  Value value;
  bool stored = false;
};

// A field of records read from the archive; false when what is stored there
// is not a list a dump writer made (`value` then holds it as stored).
bool read_nested_field(cereal::PortableBinaryInputArchive& ar, const FieldSpec& spec, Value& value) {
  const RecordKind& nested = record_kind(spec.nested_kind);
  if (spec.kind == FieldKind::record) {
    value = Value(read_dumped_record(ar, nested, true));
    return true;
  }
  core::NewContainerReader list(ar, ValueKind::List);
  if (!list.is_new()) {
    value = list.value();
    return false;
  }
  Value::List items;
  for (std::uint64_t i = 0; i < list.count(); ++i) items.emplace_back(read_dumped_record(ar, nested, true));
  value = Value::list(std::move(items));
  return true;
}

RecordPtr read_dumped_record(cereal::PortableBinaryInputArchive& ar, const RecordKind& kind, bool nested) {
  core::NewContainerReader map(ar, ValueKind::Dict);
  // `Record::load` reveals a nested record's stored form; the outermost one
  // is taken as it is.
  if (!map.is_new()) return Record::load(kind, nested ? reveal(map.value()) : map.value());
  std::vector<Value> values(kind.fields.size());
  std::vector<bool> given(kind.fields.size(), false);
  bool read_whole = true;
  std::vector<ReadField> read;
  for (std::uint64_t i = 0; i < map.count(); ++i) {
    ReadField f;
    core::load(ar, f.key);
    const std::size_t at = f.key.is_string() ? kind.field_index(f.key.as_string()) : npos;
    if (at == npos || given[at]) {
      read_whole = false;
      core::load(ar, f.value);
    } else {
      f.field = at;
      given[at] = true;
      const FieldSpec& spec = kind.fields[at];
      if (spec.kind == FieldKind::plain) {
        core::load(ar, f.value);
      } else if (!read_nested_field(ar, spec, f.value)) {
        f.stored = true;
        read_whole = false;
      }
    }
    read.push_back(std::move(f));
  }
  for (bool g : given) read_whole = read_whole && g;
  if (!read_whole) {
    // Rebuilt as the stored map, each record field as its dump, for
    // `Record::load` to judge.
    ValueMap d;
    for (ReadField& f : read) {
      if (f.field && !f.stored && kind.fields[*f.field].kind != FieldKind::plain) {
        const Value& v = f.value;
        if (kind.fields[*f.field].kind == FieldKind::record) {
          f.value = as_record(v)->dump();
        } else {
          Value::List dumps;
          for (const Value& r : v.as_sequence()) dumps.push_back(as_record(r)->dump());
          f.value = Value::list(std::move(dumps));
        }
      }
      d.set(f.key, std::move(f.value));
    }
    return Record::load(kind, Value(std::move(d)));
  }
  for (ReadField& f : read) {
    const FieldSpec& spec = kind.fields[*f.field];
    // A dump's credentials come back as the values they wrap.
    values[*f.field] = spec.kind == FieldKind::plain ? reveal(f.value) : std::move(f.value);
  }
  return std::make_shared<Record>(kind, std::move(values));
}

}  // namespace

RecordPtr load_dump(cereal::PortableBinaryInputArchive& ar, std::string_view kind) {
  const RecordKind* k = find_record_kind(kind);
  if (k == nullptr) {
    // An unknown kind fails as `Record::load` fails on it, once its map is read.
    Value d;
    core::load(ar, d);
    return Record::load(kind, d);
  }
  return read_dumped_record(ar, *k, false);
}

}  // namespace vennelcore::records
