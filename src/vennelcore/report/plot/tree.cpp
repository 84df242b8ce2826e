#include "vennelcore/report/plot/tree.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/report/plot/figure.h"
#include "vennelcore/report/plot/messages.h"

namespace vennelcore::report {
namespace {

constexpr double kMarkerSize = 15;
constexpr double kMin = 0.1, kMax = 0.8, kEdgeSize = 13;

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

}  // namespace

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

void draw_subtree(Axes& ax, const Value& tree, double x, double y, double x_space, const Value& parent_x) {
  if (tree.is_null()) return;
  LineSpec marker;
  marker.line = false;
  marker.marker = MarkerShape::circle;
  marker.marker_size = kMarkerSize;
  marker.color = kBlue;
  ax.plot({x}, {y}, marker);
  const TextSpec centred{.coords = Coords::data, .halign = HAlign::center, .valign = VAlign::baseline};
  if (const Value* name = find(tree, "name"))
    ax.text(x, y + 0.1, text_of(*name), centred);
  else
    ax.text(x, y - 0.15, text_of(need(tree, "value", msg::kNodeNoValue)), centred);
  if (!parent_x.is_null() && !(parent_x.is_number() && parent_x.as_double() == 0)) {
    const double px = parent_x.as_double();
    LineSpec edge;
    edge.color = kBlue;
    edge.alpha = 0.5;
    edge.width = edge_width(need(tree, "edgeweight", msg::kNodeNoWeight));
    ax.plot({x, px}, {y, y + 1}, edge);
    const double y_coeff = x < px ? -1 : 1;
    const Value* edgein = find(tree, "edgein");
    ax.text((x + px) / 2, y + 0.5 + y_coeff * 0.05, edgein ? text_of(*edgein) : "", centred);
  }
  const Value* children = find(tree, "children");
  if (!children || !children->is_sequence()) return;
  const double coeffs[] = {-1, 1};
  const auto& list = children->as_sequence();
  for (size_t i = 0; i < 2 && i < list.size(); ++i)
    draw_subtree(ax, list[i], x + coeffs[i] * x_space / 2, y - 1, x_space / 2, Value(x));
}

}  // namespace

std::string plot_tree(const Value& tree, const std::string& path, DisplayList* drawn) {
  const int d = tree_depth(tree);
  Figure fig(8, 6, 300);
  Axes& ax = fig.axes();
  ax.axis_off = true;
  fig.tight_layout();
  const double root = std::pow(2.0, d - 2);
  draw_subtree(ax, tree, root, d, root, Value());
  DisplayList list = fig.save_png(path, true);
  if (drawn) *drawn = std::move(list);
  return path;
}

}  // namespace vennelcore::report
