#pragma once
// The surrogate decision tree of an interpretation run, laid out top-down:
// the root at the top in the middle, each level one unit lower, the span of
// a subtree halved at each level. 8 x 6 inches at 300 dpi, trimmed.
#include <string>

#include "vennelcore/core/value.h"
#include "vennelcore/report/plot/display_list.h"

namespace vennelcore::report {

class Axes;

// 0 for null, else 1 plus the deepest of the node's "children" (a list of
// nodes and nulls; an empty or missing list is an error).
int tree_depth(const Value& tree);

// The line width in points of an edge of `weight` (a number or numeric text).
double edge_width(const Value& weight);

// Draws the subtree `tree` into `ax`; a null or zero `parent_x` draws no edge.
void plot_tree_recursive(Axes& ax, const Value& tree, double x, double y, double x_space,
                         const Value& parent_x);

// `plot_tree`: the root node map (or null) drawn to `path`, which is returned.
std::string plot_tree(const Value& tree, const std::string& path, DisplayList* drawn = nullptr);

}  // namespace vennelcore::report
