#pragma once
// The display list of a drawn figure: its primitives in drawing order, in
// pixels of the canvas (origin at the top-left corner, y downwards). The
// canvas replays it onto a cairo surface; tests read it to check positions,
// colours, texts and order without looking at pixels.
#include <string>
#include <utility>
#include <vector>

#include "vennelcore/report/plot/style.h"

namespace vennelcore::report {

struct Point {
  double x = 0, y = 0;
};

struct Box {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // x0 <= x1, y0 <= y1
  bool empty() const { return x1 < x0 || y1 < y0; }
  double width() const { return x1 - x0; }
  double height() const { return y1 - y0; }
  void add(const Box& b);
  void add(Point p);
  static Box none() { return {1, 1, 0, 0}; }
};

enum class PrimKind { path, marker, text };
enum class MarkerShape { circle, diamond, cross, star, square };
enum class HAlign { left, center, right };
enum class VAlign { baseline, bottom, center, top };

struct Primitive {
  PrimKind kind = PrimKind::path;
  // path: a polyline, closed when `closed`; filled with `fill` and stroked
  // with `stroke` at `width` pixels (a zero alpha or width skips either).
  std::vector<Point> points;
  bool closed = false;
  Color fill = colors::none;
  Color stroke = colors::none;
  double width = 0;
  // marker: `shape` centred on points[0], `size` pixels across.
  MarkerShape shape = MarkerShape::circle;
  double size = 0;
  // text: `text` (lines split at '\n') anchored at points[0], `size` pixels
  // high, rotated `rotation` degrees anticlockwise about the anchor.
  std::string text;
  HAlign halign = HAlign::left;
  VAlign valign = VAlign::baseline;
  double rotation = 0;
  // What it is (for tests and reading): "bar", "line", "spine", "tick",
  // "ticklabel", "title", "xlabel", "legend", ...
  std::string role;
  // Drawing is clipped to this box unless it is empty.
  Box clip = Box::none();
};

struct DisplayList {
  double width = 0, height = 0;  // the canvas, in pixels
  std::vector<Primitive> items;
  // One line per primitive, numbers to 2 decimals: the golden form.
  std::string dump() const;
  std::vector<const Primitive*> with_role(const std::string& role) const;
};

}  // namespace vennelcore::report
