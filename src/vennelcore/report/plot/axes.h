#pragma once
// One plotting area: the artists drawn in it (lines, markers, bars, bands,
// error bars, texts, a legend), its axes with their limits, ticks and labels,
// and its frame. An `Axes` only records what is asked; the figure places it
// and turns it into display-list primitives.
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/report/plot/display_list.h"
#include "vennelcore/report/plot/style.h"

namespace vennelcore::report {

struct LineSpec {
  Color color = kBlue;
  bool line = true;   // joined by a solid line
  double width = -1;  // points; < 0 takes the style's
  std::optional<MarkerShape> marker{};
  double marker_size = -1;      // points; < 0 takes the style's
  std::optional<Color> face{};  // marker face; the line colour when unset
  double alpha = 1;
  double zorder = 2;
  std::string label{};  // legend label; empty for none
};

struct ScatterSpec {
  MarkerShape marker = MarkerShape::circle;
  double area = -1;  // square points; < 0 takes the style's marker size squared
  Color color = kTab10[0];
  double alpha = 1;
  double zorder = 1;
  std::string label{};
};

struct BarSpec {
  Color color = kTab10[0];
  Color edge = colors::none;
  double alpha = 1;
  double zorder = 1;
  bool align_edge = false;  // placed by the left (bottom) side, not centred
  std::string label{};
};

enum class Coords { data, axes };

struct TextSpec {
  Coords coords = Coords::data;
  HAlign halign = HAlign::left;
  VAlign valign = VAlign::baseline;
  double size = -1;  // points
  Color color = colors::black;
  double zorder = 3;
};

enum class LegendLoc {
  best,
  upper_right,
  upper_left,
  lower_left,
  lower_right,
  right,
  center_left,
  center_right,
  lower_center,
  upper_center,
  center
};

struct LegendEntry {
  std::string label{};
  bool patch = false;  // a colour patch rather than a line sample
  LineSpec line;       // the line sample (also a scatter's marker)
  Color patch_color;
};

struct LegendSpec {
  LegendLoc loc = LegendLoc::best;
  double font_size = -1;  // points
  double marker_scale = 1;
  std::vector<LegendEntry> entries;  // empty: the labelled artists in drawing order
};

struct AxisSpec {
  std::optional<std::pair<double, double>> limits;
  std::optional<double> margin;  // data margin, a fraction; the style's when unset
  std::optional<std::vector<double>> ticks;
  std::optional<std::vector<std::string>> labels;  // with `ticks`
  double label_rotation = 0;
  bool tick_marks = true;
  bool tick_labels = true;
  double tick_label_size = -1;
  std::string label{};
  double label_size = -1;
  bool grid = false;
  Color grid_color = colors::grid;
  bool visible = true;
  // Text values placed as categories 0, 1, ... in first-drawn order.
  std::vector<std::string> categories;
};

class Axes {
 public:
  // Artists, in drawing order within their z-order.
  void plot(const std::vector<double>& x, const std::vector<double>& y, const LineSpec& spec);
  void scatter(const std::vector<double>& x, const std::vector<double>& y, const ScatterSpec& spec);
  // Vertical bars at `x` (centres, or left sides with `align_edge`) of
  // `widths`, from 0 to `heights`.
  void bar(const std::vector<double>& x, const std::vector<double>& heights,
           const std::vector<double>& widths, const BarSpec& spec);
  // Horizontal bars at `y` (centres) of `height`, from 0 to `lengths`.
  void barh(const std::vector<double>& y, const std::vector<double>& lengths, double height,
            const BarSpec& spec);
  // One filled rectangle from (x0, y0) to (x1, y1) in data units.
  void rect(double x0, double y0, double x1, double y1, Color color);
  void fill_between(const std::vector<double>& x, const std::vector<double>& y1,
                    const std::vector<double>& y2, Color color, double alpha);
  // Vertical error bars of half-length `yerr` about (x, y), no joining line.
  void errorbar(const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& yerr,
                Color color);
  void text(double x, double y, const std::string& s, const TextSpec& spec);
  void legend(const LegendSpec& spec);
  // The position of a category text on the x axis, added on first use.
  double x_category(const std::string& value);

  AxisSpec xaxis, yaxis;
  std::string title;
  double title_size = -1;
  bool spine_left = true, spine_right = true, spine_bottom = true, spine_top = true;
  bool axis_off = false;

  // What the figure reads to draw.
  struct Artist {
    enum class Kind { line, scatter, rects, band, errorbars, text } kind = Kind::line;
    std::vector<double> x, y, y2;  // rects: x0, y0 in x, y; x1, y1 in y2 and w
    std::vector<double> w;
    LineSpec line;
    ScatterSpec scatter;
    BarSpec bar;
    TextSpec text_spec;
    std::string text;
    double zorder = 2;
    int order = 0;
  };
  const std::vector<Artist>& artists() const { return artists_; }
  const std::optional<LegendSpec>& legend_spec() const { return legend_; }
  // The data limits and the sticky ends (bars start at 0) of one axis.
  void data_limits(bool x_axis, double& lo, double& hi, std::vector<double>& sticky) const;

 private:
  void add(Artist a);
  std::vector<Artist> artists_;
  std::optional<LegendSpec> legend_;
};

}  // namespace vennelcore::report
