#include "vennelcore/records/record.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/core/utf8.h"
#include "vennelcore/records/dump_writer.h"
#include "vennelcore/records/messages.h"
#include "vennelcore/records/secret.h"
#include "vennelcore/storage/value.h"

namespace vennelcore::records {

namespace {

// Records and plain values nest a few levels deep in practice; anything far
// deeper is a container that holds itself, which would never finish.
constexpr int kMaxDumpDepth = 256;
constexpr int kMaxReprDepth = 64;

// The kinds without a class-level load: the visualisation client's dataset
// statistics record, which no reply is ever loaded into. Its records are
// still made, dumped and stored like any other.
constexpr std::string_view kKindsWithoutLoad[] = {"QiroStats"};

Value wire_form(const Value& v, DumpMode mode, int depth, bool& changed);

// Whether a dump in `mode` turns a record met inside a plain value into its
// map: every mode but the record's own dump, which holds it as it is.
bool dumps_plain_records(DumpMode mode) {
  return mode != DumpMode::dump;
}

// Whether credentials stay wrapped in `mode` (they are masked for logs and
// revealed on the wire).
bool keeps_wrapped(DumpMode mode) {
  return mode == DumpMode::dump || mode == DumpMode::maps;
}

// Names of the catalogue's credential fields. A map held in a plain field
// that uses one of them as a key (a credentials record stored as its map) is
// masked the same way in text forms and logs.
bool is_secret_key(const Value& key) {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> out;
    for (const RecordKind& kind : catalogue()) {
      for (const FieldSpec& spec : kind.fields) {
        if (spec.secret) out.push_back(spec.name);
      }
    }
    return out;
  }();
  if (!key.is_string()) return false;
  for (std::string_view name : names) {
    if (name == key.as_string()) return true;
  }
  return false;
}

// A plain value for a text form: maps rebuilt with credential entries masked;
// records are left to their own repr, which masks theirs.
Value redacted(const Value& v, int depth) {
  if (depth > kMaxDumpDepth) return v;
  if (v.is_sequence()) {
    Value::List out;
    for (const Value& item : v.as_sequence()) out.push_back(redacted(item, depth + 1));
    return v.is_list() ? Value::list(std::move(out)) : Value::tuple(std::move(out));
  }
  if (v.is_dict()) {
    ValueMap out;
    for (const auto& [key, item] : v.as_dict()) {
      out.set(key, is_secret_key(key) ? Value(text::kSecretMask) : redacted(item, depth + 1));
    }
    return Value(std::move(out));
  }
  return v;
}

// The kinds a dump may rewrite something inside: containers and objects.
bool holds_more(ValueKind k) {
  return k == ValueKind::List || k == ValueKind::Tuple || k == ValueKind::Dict || k == ValueKind::Object;
}

// Whether the dump changes `v`: a record the mode dumps, a credential the
// mode rewrites or (outside `wire`) a credential key sits somewhere inside it. Walks as
// wire_form does, failing where it fails on a value nested too deep, and
// stops at the first change, so that an unchanged value is read once and
// copied nowhere.
bool rewrites(const Value& v, DumpMode mode, int depth) {
  if (depth > kMaxDumpDepth) throw ValueError(text::dump_too_deep(v.type_name()));
  switch (v.kind()) {
    case ValueKind::Object:
      if (as_record(v)) return dumps_plain_records(mode);
      if (const SecretValue* s = as_secret(v)) {
        // The stored form keeps the wrapper but dumps a record inside it.
        if (mode == DumpMode::maps) return rewrites(s->value(), mode, depth + 1);
        return !keeps_wrapped(mode);
      }
      return false;
    case ValueKind::List:
    case ValueKind::Tuple: {
      // A scalar item is never rewritten: within the depth limit only
      // containers and objects are walked further.
      const bool within = depth + 1 <= kMaxDumpDepth;
      for (const Value& item : v.as_sequence()) {
        if (within && !holds_more(item.kind())) continue;
        if (rewrites(item, mode, depth + 1)) return true;
      }
      return false;
    }
    case ValueKind::Dict:
      for (const auto& [key, item] : v.as_dict()) {
        if (mode != DumpMode::wire && is_secret_key(key)) return true;
        if (rewrites(item, mode, depth + 1)) return true;
      }
      return false;
    default:
      return false;
  }
}

// A plain value as it goes into a dump: the very value, unless a record the
// mode dumps, a credential or a wrapped credential sits somewhere inside it,
// in which case the containers on the way are rebuilt.
Value wire_form(const Value& v, DumpMode mode, int depth, bool& changed) {
  if (depth > kMaxDumpDepth) throw ValueError(text::dump_too_deep(v.type_name()));
  if ((v.is_sequence() || v.is_dict()) && !rewrites(v, mode, depth)) return v;
  switch (v.kind()) {
    case ValueKind::Object: {
      if (RecordPtr r = as_record(v)) {
        if (!dumps_plain_records(mode)) return v;
        changed = true;
        return dump_nested(*r, mode, depth + 1);
      }
      if (const SecretValue* s = as_secret(v)) {
        if (mode == DumpMode::dump) return v;
        if (mode == DumpMode::maps) {
          bool inside = false;
          Value held = wire_form(s->value(), mode, depth + 1, inside);
          if (!inside) return v;
          changed = true;
          return wrap_secret(held);
        }
        changed = true;
        return mode == DumpMode::log ? Value(text::kSecretMask)
                                     : wire_form(s->value(), mode, depth + 1, changed);
      }
      return v;
    }
    case ValueKind::List:
    case ValueKind::Tuple: {
      const Value::List& items = v.as_sequence();
      Value::List out;
      bool any = false;
      out.reserve(items.size());
      for (const Value& item : items) out.push_back(wire_form(item, mode, depth + 1, any));
      if (!any) return v;
      changed = true;
      return v.is_list() ? Value::list(std::move(out)) : Value::tuple(std::move(out));
    }
    case ValueKind::Dict: {
      ValueMap out;
      bool any = false;
      for (const auto& [key, item] : v.as_dict()) {
        if (mode != DumpMode::wire && is_secret_key(key)) {
          out.set(key, mode == DumpMode::log ? Value(text::kSecretMask)
                                             : wrap_secret(wire_form(item, mode, depth + 1, any)));
          any = true;
        } else {
          out.set(key, wire_form(item, mode, depth + 1, any));
        }
      }
      if (!any) return v;
      changed = true;
      return Value(std::move(out));
    }
    default:
      return v;
  }
}

Value plain_for_dump(const Value& v, DumpMode mode, int depth) {
  bool changed = false;
  return wire_form(v, mode, depth, changed);
}

const Record& nested_record(const Value& v) {
  RecordPtr r = as_record(v);
  if (!r) throw AttributeError(text::no_attribute(v.type_name(), "dump"));
  return *r;
}

// What a list-of-records field is walked as: the items of a list or tuple,
// the keys of a map, the characters of a text and the byte values of bytes
// (as iterating each gives them); anything else cannot be walked.
Value::List walked_items(const Value& v) {
  if (v.is_sequence()) return v.as_sequence();
  if (v.kind() == ValueKind::String) {
    const std::string& text = v.as_string();
    Value::List chars;
    for (std::size_t i = 0; i < text.size();) {
      const std::size_t n = std::max<std::size_t>(1, core::utf8_sequence_length(text, i));
      chars.emplace_back(text.substr(i, n));
      i += n;
    }
    return chars;
  }
  if (v.kind() == ValueKind::Bytes) {
    Value::List bytes;
    for (const char c : v.as_bytes()) bytes.emplace_back(static_cast<std::int64_t>(static_cast<unsigned char>(c)));
    return bytes;
  }
  if (v.is_dict()) {
    Value::List keys;
    keys.reserve(v.size());
    for (const auto& [key, item] : v.as_dict()) keys.push_back(key);
    return keys;
  }
  throw TypeError(text::not_iterable(v.type_name()));
}

int& repr_depth() {
  thread_local int depth = 0;
  return depth;
}

}  // namespace

Value dump_nested(const Record& r, DumpMode mode, int depth) {
  return r.dump_impl(mode, depth);
}

namespace {

// A field's value as a dump in `mode` holds it, before a credential is
// wrapped; `depth` is the record's own.
Value dumped_field(const FieldSpec& spec, const Value& v, DumpMode mode, int depth) {
  switch (spec.kind) {
    case FieldKind::record:
      return dump_nested(nested_record(v), mode, depth + 1);
    case FieldKind::record_list: {
      Value::List items;
      for (const Value& item : walked_items(v))
        items.push_back(dump_nested(nested_record(item), mode, depth + 1));
      return Value::list(std::move(items));
    }
    case FieldKind::plain:
      break;
  }
  return plain_for_dump(v, mode, depth + 1);
}

// dump_impl(DumpMode::maps, depth), written as it is made.
void write_dump(cereal::PortableBinaryOutputArchive& ar, const Record& r, int depth) {
  if (depth > kMaxDumpDepth) throw ValueError(text::dump_too_deep(r.kind_name()));
  const RecordKind& kind = r.kind();
  const std::vector<Value>& values = r.values();
  const core::NewContainerWriter map(ar, ValueKind::Dict, values.size() + r.extras().size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    const FieldSpec& spec = kind.fields[i];
    core::save(ar, Value(spec.name));
    if (spec.secret) {
      core::save(ar, wrap_secret(dumped_field(spec, values[i], DumpMode::maps, depth)));
    } else if (spec.kind == FieldKind::record) {
      write_dump(ar, nested_record(values[i]), depth + 1);
    } else if (spec.kind == FieldKind::record_list) {
      const Value::List items = walked_items(values[i]);
      const core::NewContainerWriter list(ar, ValueKind::List, items.size());
      for (const Value& item : items) write_dump(ar, nested_record(item), depth + 1);
    } else {
      core::save(ar, plain_for_dump(values[i], DumpMode::maps, depth + 1));
    }
  }
  for (const auto& [key, v] : r.extras()) {
    core::save(ar, key);
    core::save(ar, plain_for_dump(v, DumpMode::maps, depth + 1));
  }
}

}  // namespace

void save_dump(cereal::PortableBinaryOutputArchive& ar, const Record& r) {
  write_dump(ar, r, 0);
}

RecordPtr Record::make(const RecordKind& kind, std::vector<Value> positional, const Named& named) {
  const std::size_t n = kind.fields.size();
  if (positional.size() > n) throw TypeError(text::too_many_positional(kind.name, n, positional.size()));
  std::vector<bool> given(n, false);
  std::vector<Value> values(n);
  for (std::size_t i = 0; i < positional.size(); ++i) {
    values[i] = std::move(positional[i]);
    given[i] = true;
  }
  for (const auto& [name, value] : named) {
    const std::size_t i = kind.field_index(name);
    if (i == npos) throw TypeError(text::unexpected_keyword(kind.name, name));
    if (given[i]) throw TypeError(text::multiple_values(kind.name, name));
    values[i] = value;
    given[i] = true;
  }
  std::vector<std::string_view> missing;
  for (std::size_t i = 0; i < n; ++i) {
    if (!given[i]) missing.push_back(kind.fields[i].name);
  }
  if (!missing.empty()) throw TypeError(text::missing_arguments(kind.name, missing));
  for (std::size_t i = 0; i < n; ++i) {
    const Value& v = values[i];
    if (kind.fields[i].text_or_none && !v.is_null() && !v.is_string())
      throw TypeError(text::not_text_or_none(kind.name, kind.fields[i].name, v.type_name()));
  }
  return std::make_shared<Record>(kind, std::move(values));
}

RecordPtr Record::make(std::string_view kind, std::vector<Value> positional, const Named& named) {
  return make(record_kind(kind), std::move(positional), named);
}

RecordPtr Record::make_named(const RecordKind& kind, const ValueMap& named) {
  Named args;
  args.reserve(named.size());
  for (const auto& [key, value] : named) {
    if (!key.is_string()) throw TypeError(std::string(text::kKeywordsMustBeStrings));
    args.emplace_back(key.as_string(), value);
  }
  return make(kind, {}, args);
}

RecordPtr Record::load(const RecordKind& kind, const Value& d) {
  if (std::ranges::find(kKindsWithoutLoad, kind.name) != std::ranges::end(kKindsWithoutLoad))
    throw AttributeError(text::type_has_no_attribute(kind.name, "load"));
  if (!d.is_null() && !d.is_dict()) throw TypeError(text::load_argument_type(d.type_name()));
  // Each nested entry is rebuilt and stored back into the caller's map (a
  // copy of `d` shares it) before the next one is read: a failure leaves the
  // entries already rebuilt as records, and a list entry is replaced only
  // once every item has loaded.
  Value shared = d;
  for (std::size_t i = 0; i < kind.fields.size(); ++i) {
    const FieldSpec& spec = kind.fields[i];
    if (spec.kind == FieldKind::plain) continue;
    if (shared.is_null()) throw TypeError(std::string(text::kNoneNotSubscriptable));
    Value* found = shared.as_dict().find(Value(spec.name));
    if (found == nullptr) throw KeyError(std::string(spec.name));
    const Value entry = reveal(*found);
    const RecordKind& nested = record_kind(spec.nested_kind);
    Value rebuilt;
    if (spec.kind == FieldKind::record) {
      rebuilt = Value(load(nested, entry));
    } else {
      Value::List items;
      for (const Value& item : walked_items(entry)) items.emplace_back(load(nested, item));
      rebuilt = Value::list(std::move(items));
    }
    // Looked up again: a nested load may have changed the map it shares.
    shared.as_dict().set(Value(spec.name), std::move(rebuilt));
  }
  if (shared.is_null()) throw TypeError(std::string(text::kNoneNotMapping));
  Named args;
  args.reserve(shared.size());
  for (const auto& [key, value] : shared.as_dict()) {
    if (!key.is_string()) throw TypeError(std::string(text::kKeywordsMustBeStrings));
    // A dump's credentials come back as the values they wrap.
    args.emplace_back(key.as_string(), reveal(value));
  }
  return make(kind, {}, args);
}

RecordPtr Record::load(std::string_view kind, const Value& d) {
  return load(record_kind(kind), d);
}

const Value& Record::get(std::string_view name) const {
  const std::size_t i = kind_->field_index(name);
  if (i != npos) return values_[i];
  if (const Value* extra = extras_.find(Value(name))) return *extra;
  throw AttributeError(text::no_attribute(kind_->name, name));
}

void Record::set(std::string_view name, Value value) {
  const std::size_t i = kind_->field_index(name);
  if (i != npos) {
    values_[i] = std::move(value);
  } else {
    extras_.set(Value(name), std::move(value));
  }
}

Value Record::dump() const {
  return dump_impl(DumpMode::dump, 0);
}

Value Record::dump_for_log() const {
  return dump_impl(DumpMode::log, 0);
}

Value Record::dump_impl(DumpMode mode, int depth) const {
  if (depth > kMaxDumpDepth) throw ValueError(text::dump_too_deep(kind_->name));
  ValueMap out;
  for (std::size_t i = 0; i < values_.size(); ++i) {
    const FieldSpec& spec = kind_->fields[i];
    const Value& v = values_[i];
    const Value key(spec.name);
    if (mode == DumpMode::log && spec.secret) {
      out.set(key, Value(text::kSecretMask));
      continue;
    }
    Value dumped = dumped_field(spec, v, mode, depth);
    out.set(key, keeps_wrapped(mode) && spec.secret ? wrap_secret(dumped) : std::move(dumped));
  }
  for (const auto& [key, v] : extras_) out.set(key, plain_for_dump(v, mode, depth + 1));
  return Value(std::move(out));
}

RecordPtr Record::shallow_clone() const {
  return std::make_shared<Record>(*kind_, values_);
}

std::string Record::repr() const {
  int& depth = repr_depth();
  if (depth >= kMaxReprDepth) return std::string(kind_->name) + "(...)";
  ++depth;
  struct Leave {
    int& d;
    ~Leave() { --d; }
  } leave{depth};
  std::string out(kind_->name);
  out += '(';
  bool first = true;
  auto add = [&](std::string_view name, const std::string& shown) {
    if (!first) out += ", ";
    first = false;
    out += name;
    out += '=';
    out += shown;
  };
  for (std::size_t i = 0; i < values_.size(); ++i) {
    const FieldSpec& spec = kind_->fields[i];
    add(spec.name, spec.secret ? std::string(text::kSecretMask) : core::py_repr(redacted(values_[i], 0)));
  }
  for (const auto& [key, v] : extras_) {
    add(key.as_string(), is_secret_key(key) ? std::string(text::kSecretMask) : core::py_repr(redacted(v, 0)));
  }
  out += ')';
  return out;
}

std::shared_ptr<core::ValueObject> Record::clone() const {
  std::vector<Value> copies;
  copies.reserve(values_.size());
  for (const Value& v : values_) copies.push_back(v.deep_copy());
  auto copy = std::make_shared<Record>(*kind_, std::move(copies));
  for (const auto& [key, v] : extras_) copy->extras_.set(key, v.deep_copy());
  return copy;
}

RecordPtr as_record(const Value& v) {
  if (!v.is_object()) return nullptr;
  return std::dynamic_pointer_cast<Record>(v.as_object());
}

RecordPtr read_record(const Value& v, std::string_view kind) {
  if (RecordPtr r = as_record(v)) {
    if (r->kind_name() != kind) {
      throw TypeError(fmt::format("expected a {} record or its map, got a {} record", kind, r->kind_name()));
    }
    return r;
  }
  // A reader leaves the field it reads as it was: the load rewrites a copy
  // of the map, so the field can be read again.
  if (v.is_dict()) return Record::load(kind, Value(ValueMap(v.as_dict())));
  throw TypeError(fmt::format("expected a {} record or its map, got '{}'", kind, v.type_name()));
}

bool same_content(const Record& a, const Record& b) {
  return &a.kind() == &b.kind() &&
         core::py_equal(dump_nested(a, DumpMode::maps, 0), dump_nested(b, DumpMode::maps, 0));
}

Value to_maps(const Value& v) {
  return plain_for_dump(v, DumpMode::maps, 0);
}

Value to_wire(const Value& v) {
  return plain_for_dump(v, DumpMode::wire, 0);
}

}  // namespace vennelcore::records
