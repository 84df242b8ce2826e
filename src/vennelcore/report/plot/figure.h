#pragma once
// A figure: a canvas of a size in inches at a resolution, a grid of axes,
// its layout, and its output. Each figure function makes its own `Figure`
// value; nothing is shared between figures.
#include <filesystem>
#include <string>
#include <vector>

#include "vennelcore/report/plot/axes.h"
#include "vennelcore/report/plot/display_list.h"
#include "vennelcore/report/plot/style.h"

namespace vennelcore::report {

// An axis as it is drawn: its view limits and its ticks with their labels.
struct AxisView {
  double lo = 0, hi = 1;
  std::vector<double> ticks;
  std::vector<std::string> labels;
};

class Figure {
 public:
  Figure(double width_in, double height_in, double dpi, int rows = 1, int cols = 1,
         Style style = default_style());

  Axes& axes(int i = 0) { return axes_.at(static_cast<size_t>(i)); }
  int naxes() const { return static_cast<int>(axes_.size()); }
  const Style& style() const { return style_; }
  double dpi() const { return dpi_; }
  int width_px() const;
  int height_px() const;
  // Turns an axes of the grid off entirely: nothing of it is drawn.
  void hide_axes(int i) { hidden_.at(static_cast<size_t>(i)) = true; }

  // Fits the axes' decorations inside the figure with a pad of the style's
  // `layout_pad` font sizes, as matplotlib's tight layout does.
  void tight_layout();

  // The x (or y) axis of axes `i` as the current layout draws it.
  AxisView axis_view(int i, bool is_x) const;

  // The whole canvas as primitives.
  DisplayList draw() const;
  // Writes a PNG of the whole canvas, or with `tight` of the drawn content
  // plus the style's pad; returns what was drawn, shifted to the file's
  // pixels, with the file's size.
  DisplayList save_png(const std::filesystem::path& path, bool tight = false) const;
  DisplayList save_pdf(const std::filesystem::path& path) const;
  // The primitives of the drawn content's box (the tight crop before its pad).
  static Box content_box(const DisplayList& list);

 private:
  Box cell_box(int i) const;
  AxisView resolve(const Axes& ax, const Box& box, bool is_x) const;
  void draw_axes(const Axes& ax, const Box& box, std::vector<Primitive>& out) const;
  double px(double pt) const { return pt * dpi_ / 72.0; }

  double width_in_, height_in_, dpi_;
  int rows_, cols_;
  Style style_;
  std::vector<Axes> axes_;
  std::vector<bool> hidden_;
  double left_, right_, bottom_, top_, wspace_, hspace_;
};

}  // namespace vennelcore::report
