#pragma once
// Object-file form of the engine's dynamic Value (settings, keyword maps,
// record dumps), so that `save_obj(value, path)` works like any object:
// each value is its kind tag followed by its content. Lists, tuples and dicts
// keep their identity within one saved object: a container that two places
// share (or that holds itself) is written once and shared again on load, as
// copies of a Value share it in memory. Objects inside a Value are saved
// through their registered class (serialization.h), also once per object;
// an object of a class never registered cannot be saved. Nesting deeper than
// kMaxValueDepth is refused on both sides, so that a hostile file cannot
// exhaust the stack.

#include <cstdint>

#include <cereal/archives/portable_binary.hpp>

#include "vennelcore/core/value.h"

namespace vennelcore::core {

inline constexpr int kMaxValueDepth = 1000;

void save(cereal::PortableBinaryOutputArchive& ar, const Value& v);
void load(cereal::PortableBinaryInputArchive& ar, Value& v);

// Writes a container that nothing holds, one made only to be written (a
// record's map), as save writes a container met for the first time: the
// kind's tag, a new id and the item count. The caller then saves exactly
// `count` items (a dict's as key, value, key, ...) while the writer lives;
// they count one level deeper, as inside the container.
class NewContainerWriter {
 public:
  NewContainerWriter(cereal::PortableBinaryOutputArchive& ar, ValueKind kind, std::uint64_t count);
  ~NewContainerWriter();
  NewContainerWriter(const NewContainerWriter&) = delete;
  NewContainerWriter& operator=(const NewContainerWriter&) = delete;
};

// Reads the next stored value as load does, up to its kind. When that opens
// the first occurrence of a `kind` container, its id and item count are read
// and `count()` items follow, for the caller to read (a dict's as key, value,
// key, ...) while the reader lives, one level deeper as inside the container;
// the container itself is not built, so nothing later in the object can refer
// back to it. Any other value is read whole into `value()`.
class NewContainerReader {
 public:
  NewContainerReader(cereal::PortableBinaryInputArchive& ar, ValueKind kind);
  ~NewContainerReader();
  NewContainerReader(const NewContainerReader&) = delete;
  NewContainerReader& operator=(const NewContainerReader&) = delete;

  bool is_new() const { return is_new_; }
  std::uint64_t count() const { return count_; }
  Value& value() { return value_; }

 private:
  bool is_new_ = false;
  std::uint64_t count_ = 0;
  Value value_;
};

// Classes derived from ValueObject name it with cereal::base_class in their
// serialize; the base itself holds nothing.
template <class Archive>
void serialize(Archive&, ValueObject&) {}

}  // namespace vennelcore::core
