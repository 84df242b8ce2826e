#pragma once
// Flattening and de-duplication of lists, in a dynamic form over Values (what
// transformers and genes hand around) and a typed form for plain vectors.

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "vennelcore/core/value.h"

namespace vennelcore::utils {

// Every distinct element of `lst` once, at the place of its first occurrence,
// as a new list. Equality is Python's (1, 1.0 and True are one value).
// `lst` may be anything iterable: a list, a tuple, a dict (its keys), a str
// (its characters). TypeError for an element that cannot be hashed, or for
// an `lst` that cannot be iterated.
core::Value remove_duplicates(const core::Value& lst);

// Removes one level of nesting: elements of `x` that are lists are replaced
// by their elements; anything else (tuples, texts, dicts, deeper lists inside
// a list element) is kept as one element. `x` may be any iterable.
core::Value unroll_list(const core::Value& x);

// Concatenates every element of `inlist` (each iterated whatever its kind: a
// tuple gives its members, a text its characters, a dict its keys), then
// removes duplicates. TypeError for an element that cannot be iterated.
core::Value unroll_list_and_deduplicate(const core::Value& inlist);

// What iterating `x` yields in Python: elements of a list or tuple, keys of a
// dict, one-character texts of a str (by code point), ints of bytes.
// TypeError "'int' object is not iterable" otherwise.
std::vector<core::Value> iterate_value(const core::Value& x);

template <class T, class Hash = std::hash<T>, class Eq = std::equal_to<T>>
std::vector<T> remove_duplicates(const std::vector<T>& lst) {
  std::unordered_set<T, Hash, Eq> seen;
  std::vector<T> out;
  for (const T& item : lst) {
    if (seen.insert(item).second) out.push_back(item);
  }
  return out;
}

// The elements of `want` that `have` lacks, in `want`'s order. One pass over
// each list (a hash set of `have`): a model's input checks compare the names
// of wide frames, where a scan per name would be quadratic in the width.
std::vector<std::string> missing_from(const std::vector<std::string>& want,
                                      const std::vector<std::string>& have);

template <class T>
std::vector<T> unroll_list(const std::vector<std::vector<T>>& x) {
  std::vector<T> out;
  for (const auto& inner : x) out.insert(out.end(), inner.begin(), inner.end());
  return out;
}

template <class T>
std::vector<T> unroll_list_and_deduplicate(const std::vector<std::vector<T>>& inlist) {
  return remove_duplicates(unroll_list(inlist));
}

}  // namespace vennelcore::utils
