#pragma once
// The surrogate decision tree of an interpretation run, laid out top-down:
// the root at the top in the middle, each level one unit lower, the span of
// a subtree halved at each level; a node's name above it, away from the
// edge coming in; each edge's label just above the edge on the side it
// leans to, at heights and widths that keep neighbouring labels apart.
// 8 x 6 inches at 300 dpi, trimmed.
#include <cstddef>
#include <string>

#include "vennelcore/core/value.h"
#include "vennelcore/report/plot/display_list.h"

namespace vennelcore::report {

// A leaf's value as drawn: a number to four significant digits, or to one
// decimal past its whole part when that has four digits or more ("%g"'s
// exponent form below 1e-4 and from 1e15), anything else as its text.
std::string node_text(const Value& value);
std::string short_number(double v);

// An edge's label as drawn: a cut to four significant digits ("< 0.4576"),
// a level set of whole numbers in numeric order with runs of three or more
// as ranges ("in {2, 10–20} or NA"; other sets as they are), wrapped at
// `width` code points to at most `kEdgeLabelLines` lines. The tree gives a
// label the width its place leaves, at most `kEdgeLabelWidth`.
inline constexpr std::size_t kEdgeLabelWidth = 28, kEdgeLabelLines = 3;
std::string edge_text(const std::string& edgein, std::size_t width = kEdgeLabelWidth);

// 0 for null, else 1 plus the deepest of the node's "children" (a list of
// nodes and nulls; an empty or missing list is an error).
int tree_depth(const Value& tree);

// The line width in points of an edge of `weight` (a number or numeric text).
double edge_width(const Value& weight);

// `plot_tree`: the root node map (or null) drawn to `path`, which is returned.
std::string plot_tree(const Value& tree, const std::string& path, DisplayList* drawn = nullptr);

}  // namespace vennelcore::report
