#pragma once
// Group keys of the second window generator. The rows that share their
// values in a grouping's columns form one series; a group's key is the
// tuple of its values' text forms, encoded without ambiguity (each piece
// carries its length), so values holding "_" or "|" never merge two groups,
// nor does a missing text merge with the text "None" it is written as.
// The text forms follow the grouping's common element type: integer
// columns alone give integers, numeric columns with at least one real give
// reals (3.0, nan), and once a column holds text or truth values among
// numbers each value keeps its own column's form.
#include <cstdint>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"

namespace vennelcore::transformers {

// The groups of a frame: each row's group number, numbered in the order
// the groups first occur, and each group's key. The empty grouping is one
// group with the empty key.
struct GroupCodes {
  std::vector<std::uint32_t> row;
  std::vector<std::string> keys;
};
GroupCodes group_codes(const framekit::Frame& X, const std::vector<std::string>& columns);

// The text forms a key holds, in column order ("None" for a missing text).
std::vector<std::string> key_pieces(const std::string& key);

}  // namespace vennelcore::transformers
