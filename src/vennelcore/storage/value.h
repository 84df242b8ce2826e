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

#include <cereal/archives/portable_binary.hpp>

#include "vennelcore/core/value.h"

namespace vennelcore::core {

inline constexpr int kMaxValueDepth = 1000;

void save(cereal::PortableBinaryOutputArchive& ar, const Value& v);
void load(cereal::PortableBinaryInputArchive& ar, Value& v);

// Classes derived from ValueObject name it with cereal::base_class in their
// serialize; the base itself holds nothing.
template <class Archive>
void serialize(Archive&, ValueObject&) {}

}  // namespace vennelcore::core
