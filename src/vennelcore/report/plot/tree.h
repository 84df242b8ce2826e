#pragma once
// The surrogate decision tree of an interpretation run, laid out top-down:
// the root at the top in the middle, each level one unit lower, the span of
// a subtree halved at each level; a leaf's name 0.1 above it, another
// node's value 0.15 below it; each edge's label at the edge's midpoint,
// 0.05 below it for a left child and above it for a right one; every text
// centred, as its value's plain text. 8 x 6 inches at 300 dpi, trimmed.
#include <string>

#include "vennelcore/core/value.h"
#include "vennelcore/report/plot/display_list.h"

namespace vennelcore::report {

// 0 for null, else 1 plus the deepest of the node's "children" (a list of
// nodes and nulls; an empty or missing list is an error).
int tree_depth(const Value& tree);

// The line width in points of an edge of `weight` (a number or numeric text).
double edge_width(const Value& weight);

// `plot_tree`: the root node map (or null) drawn to `path`, which is returned.
std::string plot_tree(const Value& tree, const std::string& path, DisplayList* drawn = nullptr);

}  // namespace vennelcore::report
