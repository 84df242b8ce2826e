#include "vennelcore/report/plot/tree.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/report/plot/figure.h"
#include "vennelcore/report/plot/labels.h"
#include "vennelcore/report/plot/messages.h"

namespace vennelcore::report {
namespace {

constexpr double kMarkerSize = 15;
constexpr double kMin = 0.1, kMax = 0.8, kEdgeSize = 13;
// How far above its point on the edge a label sits, in levels.
constexpr double kEdgeLabelLift = 0.08;

const Value* find(const Value& node, const char* key) {
  if (!node.is_dict()) throw TypeError("a tree node must be a map");
  return node.as_dict().find(Value(key));
}

const Value& need(const Value& node, const char* key, std::string_view missing) {
  const Value* v = find(node, key);
  if (!v) throw KeyError(std::string(missing));
  return *v;
}

std::string text_of(const Value& v) {
  if (v.is_null()) return "";
  if (v.is_string()) return v.as_string();
  return core::py_str(v);
}

double number_of(const Value& v) {
  if (v.is_number()) return v.as_double();
  if (v.is_string()) {
    char* end = nullptr;
    const std::string& s = v.as_string();
    const double d = std::strtod(s.c_str(), &end);
    if (!s.empty() && end == s.c_str() + s.size()) return d;
  }
  throw ValueError(core::pyformat(msg::kNotNumber, v));
}

bool whole_number(const std::string& s, long long* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(s.c_str(), &end, 10);
  // Only numbers written as such: levels such as "007" keep their text.
  if (errno != 0 || end != s.c_str() + s.size() || std::to_string(v) != s) return false;
  *out = v;
  return true;
}

// "a, b, c" of a level set, numbers in numeric order with runs of three or
// more written "a–c"; other levels as they came.
std::string level_list(const std::string& inside) {
  const std::vector<std::string> items = split_text(inside, ", ");
  std::vector<long long> numbers(items.size());
  for (std::size_t k = 0; k < items.size(); ++k)
    if (!whole_number(items[k], &numbers[k])) return inside;
  std::sort(numbers.begin(), numbers.end());
  std::string out;
  for (std::size_t k = 0; k < numbers.size();) {
    std::size_t run = k;
    while (run + 1 < numbers.size() && numbers[run + 1] == numbers[run] + 1) ++run;
    if (!out.empty()) out += ", ";
    if (run - k >= 2) {
      out += std::to_string(numbers[k]) + "\u2013" + std::to_string(numbers[run]);
      k = run + 1;
    } else {
      out += std::to_string(numbers[k]);
      ++k;
    }
  }
  return out;
}

}  // namespace

std::string short_number(double v) {
  char buf[64];
  if (!std::isfinite(v)) return core::py_float_repr(v);
  const double a = std::fabs(v);
  int digits = 4;
  // Every digit of the whole part and one more: a cut of 1234.5 on whole
  // numbers must not read "< 1234".
  if (a >= 1 && a < 1e15) digits = std::max(4, static_cast<int>(std::floor(std::log10(a))) + 2);
  std::snprintf(buf, sizeof buf, "%.*g", digits, v);
  return buf;
}

std::string node_text(const Value& v) {
  if (v.is_double()) return short_number(v.as_double());
  return text_of(v);
}

std::string edge_text(const std::string& edgein, std::size_t width) {
  std::string body = edgein, tail;
  if (const std::size_t na = body.rfind(" or NA"); na != std::string::npos && na + 6 == body.size()) {
    tail = body.substr(na);
    body.resize(na);
  }
  if (body.starts_with("in {") && body.ends_with("}")) {
    body = "in {" + level_list(body.substr(4, body.size() - 5)) + "}";
  } else if (const std::size_t space = body.find(' ');
             space != std::string::npos && (body.starts_with("< ") || body.starts_with(">= "))) {
    const std::string cut = body.substr(space + 1);
    char* end = nullptr;
    const double d = std::strtod(cut.c_str(), &end);
    if (!cut.empty() && end == cut.c_str() + cut.size()) body = body.substr(0, space + 1) + short_number(d);
  }
  const std::string label = body + tail;
  if (label.find_first_not_of(" \t\n\r\f\v") == std::string::npos) return label;
  return wrap_lines(label, width, kEdgeLabelLines);
}

int tree_depth(const Value& tree) {
  if (tree.is_null()) return 0;
  const Value& children = need(tree, "children", "'children'");
  if (!children.is_sequence()) throw TypeError("a tree node's \"children\" must be a list");
  if (children.as_sequence().empty()) throw ValueError(std::string(msg::kEmptyChildren));
  int deepest = 0;
  for (const Value& c : children.as_sequence()) deepest = std::max(deepest, tree_depth(c));
  return deepest + 1;
}

double edge_width(const Value& weight) {
  return ((kMax - kMin) * number_of(weight) + kMin) * kEdgeSize;
}

namespace {

// Where on its edge a label stands, as a fraction of a level above the
// child. Below the root's two edges, a left branch's label stands high and
// a right branch's low, so that the labels of neighbouring subtrees, which
// face each other across one gap, stand at different heights.
constexpr double kRootLabelAt = 0.5, kLeftLabelAt = 0.65, kRightLabelAt = 0.25;
// Edge labels are a size smaller than the nodes' texts.
constexpr double kEdgeLabelSize = 8;
// About how many characters of an edge label fit in an inch, and the width
// in inches the tree's span is drawn over.
constexpr double kCharsPerInch = 14, kDrawnWidth = 7.6;

// How far an edge's label stands out from the edge across, in inches:
// with its lift, clear of the widest stroke at any slope.
constexpr double kEdgeLabelGap = 0.07;

struct TreeLayout {
  double units_per_inch = 0;  // across
  double chars_per_unit = 0;  // edge-label characters per unit across
};

// The characters a label may take across: the gap, at its height, between
// its edge and the facing edge of the neighbouring subtree (`h` the child's
// distance from its parent across; parents of one level lie 4h apart).
std::size_t label_width(const TreeLayout& layout, double h, double at) {
  const double room = 0.9 * 2 * h * (1 + at) * layout.chars_per_unit;
  return static_cast<std::size_t>(std::clamp(std::floor(room), 8.0, static_cast<double>(kEdgeLabelWidth)));
}

void draw_subtree(Axes& ax, const TreeLayout& layout, const Value& tree, double x, double y, double x_space,
                  const Value& parent_x, bool parent_is_root) {
  if (tree.is_null()) return;
  LineSpec marker;
  marker.line = false;
  marker.marker = MarkerShape::circle;
  marker.marker_size = kMarkerSize;
  marker.color = kBlue;
  ax.plot({x}, {y}, marker);
  const bool has_parent = !parent_x.is_null() && !(parent_x.is_number() && parent_x.as_double() == 0);
  const double px = has_parent ? parent_x.as_double() : x;
  const bool left = x < px;
  if (const Value* name = find(tree, "name")) {
    // Above the node, on the side away from the edge coming in.
    const HAlign side = !has_parent ? HAlign::center : left ? HAlign::right : HAlign::left;
    ax.text(x, y + 0.1, text_of(*name),
            TextSpec{.coords = Coords::data, .halign = side, .valign = VAlign::baseline});
  } else {
    ax.text(x, y - 0.15, node_text(need(tree, "value", msg::kNodeNoValue)),
            TextSpec{.coords = Coords::data, .halign = HAlign::center, .valign = VAlign::baseline});
  }
  if (has_parent) {
    LineSpec edge;
    edge.color = kBlue;
    edge.alpha = 0.5;
    edge.width = edge_width(need(tree, "edgeweight", msg::kNodeNoWeight));
    ax.plot({x, px}, {y, y + 1}, edge);
    // Just above and outside a point of the edge, on the side it leans to:
    // the text's box then lies where the edge is not.
    const double at = parent_is_root ? kRootLabelAt : left ? kLeftLabelAt : kRightLabelAt;
    const std::size_t width =
        parent_is_root ? kEdgeLabelWidth : label_width(layout, std::fabs(px - x), at);
    const Value* edgein = find(tree, "edgein");
    const double out = (left ? -1 : 1) * kEdgeLabelGap * layout.units_per_inch;
    ax.text(x + at * (px - x) + out, y + at + kEdgeLabelLift, edgein ? edge_text(text_of(*edgein), width) : "",
            TextSpec{.coords = Coords::data,
                     .halign = left ? HAlign::right : HAlign::left,
                     .valign = VAlign::bottom,
                     .size = kEdgeLabelSize});
  }
  const Value* children = find(tree, "children");
  if (!children || !children->is_sequence()) return;
  const double coeffs[] = {-1, 1};
  const auto& list = children->as_sequence();
  for (size_t i = 0; i < 2 && i < list.size(); ++i)
    draw_subtree(ax, layout, list[i], x + coeffs[i] * x_space / 2, y - 1, x_space / 2, Value(x), !has_parent);
}

}  // namespace

std::string plot_tree(const Value& tree, const std::string& path, DisplayList* drawn) {
  const int d = tree_depth(tree);
  Figure fig(8, 6, 300);
  Axes& ax = fig.axes();
  ax.axis_off = true;
  fig.tight_layout();
  const double root = std::pow(2.0, d - 2);
  // The leaves of the deepest level lie one unit apart, over the span and
  // its data margins.
  const double span = std::max(1.0, std::pow(2.0, d - 1) - 1) * (1 + 2 * fig.style().margin);
  const TreeLayout layout{.units_per_inch = span / kDrawnWidth, .chars_per_unit = kDrawnWidth * kCharsPerInch / span};
  draw_subtree(ax, layout, tree, root, d, root, Value(), false);
  DisplayList list = fig.save_png(path, true);
  if (drawn) *drawn = std::move(list);
  return path;
}

}  // namespace vennelcore::report
