#include "vennelcore/storage/value.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/storage/serialization.h"

namespace vennelcore::core {

namespace {

thread_local int g_depth = 0;

// One level deeper; refused past kMaxValueDepth.
void enter_level() {
  if (++g_depth > kMaxValueDepth) {
    --g_depth;
    throw ValueError(fmt::format("value nested more than {} levels deep (a container that holds itself?)",
                                 kMaxValueDepth));
  }
}

struct DepthGuard {
  DepthGuard() { enter_level(); }
  ~DepthGuard() { --g_depth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
};

constexpr std::uint64_t kReserveBound = 1024;

// Plain scalars: a kind byte and their bytes, nothing nested.
bool is_plain_scalar(ValueKind k) {
  return k == ValueKind::Null || k == ValueKind::Bool || k == ValueKind::Int || k == ValueKind::Double;
}

// What follows a plain scalar's kind byte, handed to `put`: the one
// encoding of both save() and a run of scalars.
template <class Put>
void put_scalar_payload(const Value& v, Put&& put) {
  switch (v.kind()) {
    case ValueKind::Bool:
      put(v.as_bool());
      break;
    case ValueKind::Int:
      put(v.as_int());
      break;
    case ValueKind::Double:
      put(v.as_double());
      break;
    default:
      break;
  }
}

// The archives are cereal's little-endian default, so on a little-endian
// host a scalar's bytes are written as they lie in memory.
constexpr bool kRawScalars = std::endian::native == std::endian::little;

// Scalars' bytes gathered for one write: at most a kind byte and eight
// bytes each.
class ScalarRun {
 public:
  explicit ScalarRun(cereal::PortableBinaryOutputArchive& ar) : ar_(ar) {}
  ~ScalarRun() = default;
  ScalarRun(const ScalarRun&) = delete;
  ScalarRun& operator=(const ScalarRun&) = delete;

  // What save() writes for a plain scalar.
  void add(const Value& v) {
    if (size_ + 9 > sizeof(bytes_)) flush();
    bytes_[size_++] = static_cast<char>(static_cast<std::uint8_t>(v.kind()));
    put_scalar_payload(v, [this](const auto& x) { put(x); });
  }
  void flush() {
    if (size_ == 0) return;
    ar_(cereal::binary_data(bytes_, size_));
    size_ = 0;
  }

 private:
  template <class T>
  void put(const T& x) {
    std::memcpy(bytes_ + size_, &x, sizeof(T));
    size_ += sizeof(T);
  }

  cereal::PortableBinaryOutputArchive& ar_;
  char bytes_[256];  // small: one run per level of nesting sits on the stack
  std::size_t size_ = 0;
};

void save_items(cereal::PortableBinaryOutputArchive& ar, const Value::List& items) {
  ar(static_cast<std::uint64_t>(items.size()));
  // The items' level must be allowed for a run to skip their depth checks.
  if (!kRawScalars || g_depth >= kMaxValueDepth) {
    for (const Value& e : items) save(ar, e);
    return;
  }
  // Runs of scalars go out in blocks, the bytes their saves would write.
  ScalarRun run(ar);
  for (const Value& e : items) {
    if (is_plain_scalar(e.kind())) {
      run.add(e);
      continue;
    }
    run.flush();
    save(ar, e);
  }
  run.flush();
}

void load_after_kind(cereal::PortableBinaryInputArchive& ar, std::uint8_t kind, Value& v);

Value::List load_items(cereal::PortableBinaryInputArchive& ar) {
  std::uint64_t n = 0;
  ar(n);
  Value::List items;
  // Reserved up to a bound only: a damaged count must not allocate what it claims.
  items.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(n, kReserveBound)));
  // Each item one level down, as load() takes it; scalars are built in place.
  if (g_depth >= kMaxValueDepth) {
    for (std::uint64_t i = 0; i < n; ++i) {
      Value e;
      load(ar, e);
      items.push_back(std::move(e));
    }
    return items;
  }
  for (std::uint64_t i = 0; i < n; ++i) {
    std::uint8_t kind = 0;
    ar(kind);
    switch (static_cast<ValueKind>(kind)) {
      case ValueKind::Null:
        items.emplace_back();
        continue;
      case ValueKind::Int: {
        std::int64_t x = 0;
        ar(x);
        items.emplace_back(x);
        continue;
      }
      case ValueKind::Double: {
        double x = 0;
        ar(x);
        items.emplace_back(x);
        continue;
      }
      default: {
        DepthGuard guard;
        load_after_kind(ar, kind, items.emplace_back());
      }
    }
  }
  return items;
}

// A text as cereal stores a std::string (its length, then its bytes), read
// in pieces: a damaged length then fails at the end of the data instead of
// first allocating what it claims.
void load_text(cereal::PortableBinaryInputArchive& ar, std::string& s) {
  cereal::size_type n = 0;
  ar(cereal::make_size_tag(n));
  constexpr cereal::size_type kPiece = cereal::size_type(1) << 20;
  s.clear();
  while (n > 0) {
    const auto k = static_cast<std::size_t>(std::min(n, kPiece));
    const std::size_t at = s.size();
    s.resize(at + k);
    ar(cereal::binary_data(s.data() + at, k));
    n -= k;
  }
}

// A container written with its identity: the kind's tag plus kSharedTag,
// then the archive's pointer id. The first occurrence of a container carries
// the id with its top bit set and is followed by the content; every later
// one is the id alone, so that containers shared inside the saved object (a
// list under two keys, a dict that holds itself) are shared again after a
// load, as a reference would be.
constexpr std::uint8_t kSharedTag = 0x40;
constexpr std::uint32_t kFirstOccurrence = 0x80000000u;

bool is_container(ValueKind k) {
  return k == ValueKind::List || k == ValueKind::Tuple || k == ValueKind::Dict;
}

void save_content(cereal::PortableBinaryOutputArchive& ar, const Value& v) {
  switch (v.kind()) {
    case ValueKind::List:
      save_items(ar, v.as_list());
      break;
    case ValueKind::Tuple:
      save_items(ar, v.as_tuple());
      break;
    case ValueKind::Dict: {
      const ValueMap& m = v.as_dict();
      ar(static_cast<std::uint64_t>(m.size()));
      for (const auto& [k, val] : m) {
        save(ar, k);
        save(ar, val);
      }
      break;
    }
    default:
      break;
  }
}

void load_dict_items(cereal::PortableBinaryInputArchive& ar, ValueMap& m) {
  std::uint64_t n = 0;
  ar(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    Value k, val;
    load(ar, k);
    load(ar, val);
    m.set(k, std::move(val));
  }
}

// The archive keeps each container it numbered alive as long as the
// container's address serves as its id: a container a value holds through
// the value's own owner of it. A container being written that nothing holds
// yet is numbered by the address of a place in a block of placeholders, one
// allocation for many: a block serves one archive only and lives until the
// last of that archive's entries into it is released; the thread keeps a
// weak reference to the block it is filling.
constexpr std::size_t kKeepAliveBlock = 256;

struct KeepAliveFill {
  const void* archive = nullptr;
  std::weak_ptr<std::vector<Value>> block;
};
thread_local KeepAliveFill g_keep_alive;

// Registers `v`'s container, or, for a container nothing holds (`v` null), the
// address of its place in the block: an address no other object of the
// archive can have while the block lives.
std::uint32_t register_container(cereal::PortableBinaryOutputArchive& ar, const Value& v) {
  if (!v.is_null()) return ar.registerSharedPointer(v.shared_identity());
  std::shared_ptr<std::vector<Value>> block;
  if (g_keep_alive.archive == &ar) block = g_keep_alive.block.lock();
  if (!block || block->size() == block->capacity()) {
    block = std::make_shared<std::vector<Value>>();
    block->reserve(kKeepAliveBlock);
    g_keep_alive = {.archive = &ar, .block = block};
  }
  block->emplace_back();
  const void* id = &block->back();
  return ar.registerSharedPointer(std::shared_ptr<const void>(std::move(block), id));
}

// The holders of containers read so far carry a deleter of their own type:
// the archive's pointer ids also number the other objects it holds, so a back
// reference is followed only when it leads to one of these (a damaged file may
// point anywhere).
struct HolderDeleter {
  void operator()(Value* p) const { std::default_delete<Value>()(p); }
};

std::shared_ptr<Value> make_holder(Value v) {
  return std::shared_ptr<Value>(new Value(std::move(v)), HolderDeleter{});
}

bool is_holder(const std::shared_ptr<void>& p) {
  return p && std::get_deleter<HolderDeleter>(p) != nullptr;
}

// A container that occurred before: `id` (read, its top bit clear) names it.
void load_earlier_container(cereal::PortableBinaryInputArchive& ar, ValueKind kind, std::uint32_t id, Value& v);

void load_shared_container(cereal::PortableBinaryInputArchive& ar, ValueKind kind, Value& v) {
  std::uint32_t id = 0;
  ar(id);
  if ((id & kFirstOccurrence) == 0) {
    load_earlier_container(ar, kind, id, v);
    return;
  }
  switch (kind) {
    case ValueKind::List: {
      // Registered before its items are read, so an item may be the list
      // itself.
      auto holder = make_holder(Value::list());
      ar.registerSharedPointer(id, holder);
      holder->as_list() = load_items(ar);
      v = *holder;
      return;
    }
    case ValueKind::Dict: {
      auto holder = make_holder(Value::dict());
      ar.registerSharedPointer(id, holder);
      load_dict_items(ar, holder->as_dict());
      v = *holder;
      return;
    }
    default: {
      // A tuple is immutable: known once its items are.
      auto holder = make_holder(Value::tuple(load_items(ar)));
      ar.registerSharedPointer(id, holder);
      v = *holder;
      return;
    }
  }
}

void load_earlier_container(cereal::PortableBinaryInputArchive& ar, ValueKind kind, std::uint32_t id, Value& v) {
  std::shared_ptr<void> seen;
  try {
    seen = ar.getSharedPointer(id);
  } catch (const cereal::Exception&) {
    // Only a tuple that holds itself (which cannot be rebuilt) or damage
    // refers to a container not yet read.
    throw ValueError(fmt::format("stored value refers to container {} before it was read", id));
  }
  if (!is_holder(seen)) throw ValueError(fmt::format("stored value refers to {}, not a container", id));
  const Value& earlier = *std::static_pointer_cast<const Value>(seen);
  if (earlier.kind() != kind) throw ValueError("stored value refers to a container of another kind");
  v = earlier;
}

}  // namespace

NewContainerWriter::NewContainerWriter(cereal::PortableBinaryOutputArchive& ar, ValueKind kind,
                                       std::uint64_t count) {
  if (!is_container(kind)) throw ValueError(fmt::format("value kind {} is not a container", static_cast<int>(kind)));
  enter_level();
  try {
    ar(static_cast<std::uint8_t>(static_cast<std::uint8_t>(kind) | kSharedTag));
    ar(register_container(ar, Value()));
    ar(count);
  } catch (...) {
    --g_depth;
    throw;
  }
}

NewContainerWriter::~NewContainerWriter() {
  --g_depth;
}

void save(cereal::PortableBinaryOutputArchive& ar, const Value& v) {
  DepthGuard guard;
  const auto kind = static_cast<std::uint8_t>(v.kind());
  if (is_container(v.kind())) {
    ar(static_cast<std::uint8_t>(kind | kSharedTag));
    const std::uint32_t id = register_container(ar, v);
    ar(id);
    if (id & kFirstOccurrence) save_content(ar, v);
    return;
  }
  ar(kind);
  switch (v.kind()) {
    case ValueKind::Null:
    case ValueKind::Bool:
    case ValueKind::Int:
    case ValueKind::Double:
      put_scalar_payload(v, [&ar](const auto& x) { ar(x); });
      break;
    case ValueKind::String:
      ar(v.as_string());
      break;
    case ValueKind::Bytes:
      ar(v.as_bytes());
      break;
    case ValueKind::List:
    case ValueKind::Tuple:
    case ValueKind::Dict:
      break;  // written above
    case ValueKind::Callable:
      ar(v.as_callable());
      break;
    case ValueKind::Object: {
      std::shared_ptr<ValueObject> obj = v.as_object();
      ar(obj);
      break;
    }
  }
}

void load(cereal::PortableBinaryInputArchive& ar, Value& v) {
  DepthGuard guard;
  std::uint8_t kind = 0;
  ar(kind);
  load_after_kind(ar, kind, v);
}

NewContainerReader::NewContainerReader(cereal::PortableBinaryInputArchive& ar, ValueKind kind) {
  if (!is_container(kind)) throw ValueError(fmt::format("value kind {} is not a container", static_cast<int>(kind)));
  enter_level();
  try {
    std::uint8_t tag = 0;
    ar(tag);
    if (tag != (static_cast<std::uint8_t>(kind) | kSharedTag)) {
      load_after_kind(ar, tag, value_);
      return;
    }
    std::uint32_t id = 0;
    ar(id);
    if ((id & kFirstOccurrence) == 0) {
      load_earlier_container(ar, kind, id, value_);
      return;
    }
    ar(count_);
    is_new_ = true;
  } catch (...) {
    --g_depth;
    throw;
  }
}

NewContainerReader::~NewContainerReader() {
  --g_depth;
}

namespace {

void load_after_kind(cereal::PortableBinaryInputArchive& ar, std::uint8_t kind, Value& v) {
  if (kind & kSharedTag) {
    const auto base = static_cast<ValueKind>(kind & ~kSharedTag);
    if (!is_container(base)) throw ValueError(fmt::format("unknown value kind {} in stored data", kind));
    load_shared_container(ar, base, v);
    return;
  }
  // Untracked containers: files written before containers kept their
  // identity.
  switch (static_cast<ValueKind>(kind)) {
    case ValueKind::Null:
      v = Value();
      return;
    case ValueKind::Bool: {
      // Read as the byte it is stored as: a damaged byte is not a bool.
      std::uint8_t b = 0;
      ar(b);
      if (b > 1) throw ValueError(fmt::format("stored bool value {} is neither 0 nor 1", b));
      v = Value(b == 1);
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
      load_text(ar, s);
      v = Value(std::move(s));
      return;
    }
    case ValueKind::Bytes: {
      std::string s;
      load_text(ar, s);
      v = Value::bytes(std::move(s));
      return;
    }
    case ValueKind::List:
      v = Value::list(load_items(ar));
      return;
    case ValueKind::Tuple:
      v = Value::tuple(load_items(ar));
      return;
    case ValueKind::Dict: {
      ValueMap m;
      load_dict_items(ar, m);
      v = Value::dict(std::move(m));
      return;
    }
    case ValueKind::Callable: {
      std::string s;
      load_text(ar, s);
      v = Value::callable(std::move(s));
      return;
    }
    case ValueKind::Object: {
      std::shared_ptr<ValueObject> obj;
      ar(obj);
      if (!obj) throw ValueError("stored value object is empty");
      v = Value(std::move(obj));
      return;
    }
  }
  throw ValueError(fmt::format("unknown value kind {} in stored data", kind));
}

}  // namespace

}  // namespace vennelcore::core
