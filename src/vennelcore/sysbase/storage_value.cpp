/*
 * Stores a Value in a cereal portable binary archive and reads it back. Each value is a kind byte
 * followed by its payload; containers write a 64-bit count and then their elements through the
 * same save and load, so nesting is plain recursion. A per-thread depth counter bounds that
 * recursion in both directions. The two switches must mirror each other in field order and width,
 * or everything after the mismatch is misread.
 */
#include "vennelcore/sysbase/storage_value.h"

#include <cstdint>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/sysbase/serialization.h"

namespace vennelcore::core {

namespace {

// Shared by save and load on one thread; work on other threads does not count towards the limit.
thread_local int g_depth = 0;

struct DepthGuard {
  DepthGuard() {
    if (++g_depth > kMaxValueDepth) {
      // A constructor that throws gets no destructor call, so the count is taken back by hand;
      // otherwise later calls on this thread would meet the limit too early.
      --g_depth;
      throw ValueError(fmt::format("value nested more than {} levels deep (a container that holds itself?)",
                                   kMaxValueDepth));
    }
  }
  ~DepthGuard() { --g_depth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
};

void save_items(cereal::PortableBinaryOutputArchive& ar, const Value::List& items) {
  // A fixed width keeps the stored form independent of the platform's size_t.
  ar(static_cast<std::uint64_t>(items.size()));
  for (const Value& e : items) save(ar, e);
}

Value::List load_items(cereal::PortableBinaryInputArchive& ar) {
  std::uint64_t n = 0;
  ar(n);
  Value::List items;
  // No reserve from the stored count: a damaged count must not allocate.
  for (std::uint64_t i = 0; i < n; ++i) {
    // Each element consumes at least its kind byte, so a count larger than the data ends in
    // cereal's read error.
    Value e;
    load(ar, e);
    items.push_back(std::move(e));
  }
  return items;
}

}  // namespace

void save(cereal::PortableBinaryOutputArchive& ar, const Value& v) {
  DepthGuard guard;
  // The enumerator's number is part of the stored form, so renumbering ValueKind would make
  // existing data load as other kinds.
  const auto kind = static_cast<std::uint8_t>(v.kind());
  ar(kind);
  switch (v.kind()) {
    case ValueKind::Null: break;
    case ValueKind::Bool: ar(v.as_bool()); break;
    case ValueKind::Int: ar(v.as_int()); break;
    case ValueKind::Double: ar(v.as_double()); break;
    case ValueKind::String: ar(v.as_string()); break;
    case ValueKind::Bytes: ar(v.as_bytes()); break;
    case ValueKind::List: save_items(ar, v.as_list()); break;
    case ValueKind::Tuple: save_items(ar, v.as_tuple()); break;
    case ValueKind::Dict: {
      const ValueMap& m = v.as_dict();
      ar(static_cast<std::uint64_t>(m.size()));
      for (const auto& [k, val] : m) {
        save(ar, k);
        save(ar, val);
      }
      break;
    }
    case ValueKind::Callable: ar(v.as_callable()); break;
    case ValueKind::Object: {
      std::shared_ptr<ValueObject> obj = v.as_object();
      // cereal tracks shared pointers, so an object met twice in one archive is written once and
      // is shared again after loading.
      ar(obj);
      break;
    }
  }
}

// The target is assigned only once its payload has been read, so a failed load leaves it as it
// was.
void load(cereal::PortableBinaryInputArchive& ar, Value& v) {
  DepthGuard guard;
  std::uint8_t kind = 0;
  ar(kind);
  switch (static_cast<ValueKind>(kind)) {
    case ValueKind::Null: v = Value(); return;
    case ValueKind::Bool: {
      bool b = false;
      ar(b);
      v = Value(b);
      return;
    }
    case ValueKind::Int: {
      std::int64_t i = 0;
      ar(i);
      v = Value(i);
      return;
    }
    case ValueKind::Double: {
      double d = 0;
      ar(d);
      v = Value(d);
      return;
    }
    case ValueKind::String: {
      std::string s;
      ar(s);
      v = Value(std::move(s));
      return;
    }
    case ValueKind::Bytes: {
      std::string s;
      ar(s);
      // Bytes and String have the same payload layout; only the kind byte tells them apart.
      v = Value::bytes(std::move(s));
      return;
    }
    case ValueKind::List: v = Value::list(load_items(ar)); return;
    case ValueKind::Tuple: v = Value::tuple(load_items(ar)); return;
    case ValueKind::Dict: {
      std::uint64_t n = 0;
      ar(n);
      ValueMap m;
      for (std::uint64_t i = 0; i < n; ++i) {
        Value k, val;
        load(ar, k);
        load(ar, val);
        m.set(k, std::move(val));
      }
      v = Value::dict(std::move(m));
      return;
    }
    case ValueKind::Callable: {
      std::string s;
      ar(s);
      v = Value::callable(std::move(s));
      return;
    }
    case ValueKind::Object: {
      std::shared_ptr<ValueObject> obj;
      ar(obj);
      // cereal can store a null pointer, but an Object value must hold an object.
      if (!obj) throw ValueError("stored value object is empty");
      v = Value(std::move(obj));
      return;
    }
  }
  // Reached only when the kind byte matches no case, since each case returns.
  throw ValueError(fmt::format("unknown value kind {} in stored data", kind));
}

}  // namespace vennelcore::core
