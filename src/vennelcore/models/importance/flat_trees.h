#pragma once
// Trees laid out as arrays for the interaction walk, each split's feature a
// position among the sorted names of the features the trees split on. The
// walk reads nothing else; the records of parsed trees (tree_records.h) are
// laid out this way before it, and the trees of a binary model can be read
// into it directly.

#include <cstdint>
#include <string>
#include <vector>

namespace vennelcore::models {

inline constexpr std::int32_t kNoFlatChild = -1;

// One node. A leaf has no gain and feature 0; a split has no leaf value.
struct FlatNode {
  double gain = 0.0;
  double cover = 0.0;
  double leafValue = 0.0;
  std::int64_t number = -1;
  std::uint32_t feature = 0;
  std::int32_t left = kNoFlatChild;
  std::int32_t right = kNoFlatChild;
  bool leaf = false;
};

// One tree, its nodes in depth-first order from the root (a node, its left
// subtree, its right subtree).
struct FlatTree {
  std::vector<FlatNode> nodes;
  // Whether two positions carry one node number: a dump may name a child
  // from two parents, and the walk then meets a numbered path twice.
  bool repeatedNumbers = false;
};

struct FlatForest {
  // The split features' names, sorted, each once: positions order as the
  // names do, so a sorted list of positions is an interaction's name.
  std::vector<std::string> features;
  std::vector<FlatTree> trees;
};

}  // namespace vennelcore::models
