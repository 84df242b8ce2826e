#pragma once
// Colours and the drawing defaults of the report figures. The defaults are
// those of matplotlib 3.x's "default" style, so that the figures read as the
// report's readers know them: 10 pt text, 1.5 pt lines, the tab10 colour
// cycle, 5 % data margins and a 0.1 in pad around a tight crop. A `Style` is a
// plain value handed to each figure; nothing process-wide holds one.
#include <array>
#include <string_view>

namespace vennelcore::report {

struct Color {
  double r = 0, g = 0, b = 0, a = 1;
  bool operator==(const Color&) const = default;
  Color with_alpha(double alpha) const { return {r, g, b, alpha}; }
};

// The report's own blue: no 8-bit colour, its channels are used as they stand.
inline constexpr Color kBlue{0.16696655132641292, 0.48069204152249134, 0.7291503267973857, 1};

namespace colors {
inline constexpr Color black{0, 0, 0, 1};
inline constexpr Color white{1, 1, 1, 1};
inline constexpr Color none{0, 0, 0, 0};
inline constexpr Color navy{0, 0, 128 / 255.0, 1};
inline constexpr Color firebrick{178 / 255.0, 34 / 255.0, 34 / 255.0, 1};
inline constexpr Color blue{0, 0, 1, 1};
inline constexpr Color green{0, 128 / 255.0, 0, 1};
inline constexpr Color yellow{0.75, 0.75, 0, 1};  // the letter "y"
inline constexpr Color gray80{0.8, 0.8, 0.8, 1};
inline constexpr Color grid{0xb0 / 255.0, 0xb0 / 255.0, 0xb0 / 255.0, 1};
inline constexpr Color dark_axes{0xea / 255.0, 0xea / 255.0, 0xf2 / 255.0, 1};
}  // namespace colors

// The tab10 cycle, in its order.
inline constexpr std::array<Color, 10> kTab10{{
    {0x1f / 255.0, 0x77 / 255.0, 0xb4 / 255.0, 1},
    {0xff / 255.0, 0x7f / 255.0, 0x0e / 255.0, 1},
    {0x2c / 255.0, 0xa0 / 255.0, 0x2c / 255.0, 1},
    {0xd6 / 255.0, 0x27 / 255.0, 0x28 / 255.0, 1},
    {0x94 / 255.0, 0x67 / 255.0, 0xbd / 255.0, 1},
    {0x8c / 255.0, 0x56 / 255.0, 0x4b / 255.0, 1},
    {0xe3 / 255.0, 0x77 / 255.0, 0xc2 / 255.0, 1},
    {0x7f / 255.0, 0x7f / 255.0, 0x7f / 255.0, 1},
    {0xbc / 255.0, 0xbd / 255.0, 0x22 / 255.0, 1},
    {0x17 / 255.0, 0xbe / 255.0, 0xcf / 255.0, 1},
}};

// Sizes are in points (1/72 in) unless named otherwise.
struct Style {
  double font_size = 10;
  double title_size = 12;  // "large"
  double line_width = 1.5;
  double marker_size = 6;
  double marker_edge_width = 1.0;
  double axes_line_width = 0.8;
  double tick_size = 3.5;
  double tick_width = 0.8;
  double tick_pad = 3.5;
  double label_pad = 4;
  double title_pad = 6;
  double grid_width = 0.8;
  double margin = 0.05;       // data margin on each side, a fraction of the range
  double tight_pad_in = 0.1;  // the pad of a tight crop, in inches
  double layout_pad = 1.08;   // tight layout's pad, in font sizes
  Color face = colors::white;
  Color axes_face = colors::white;
  Color axes_edge = colors::black;
  Color text = colors::black;
  Color grid_color = colors::grid;
  double grid_alpha = 1.0;
  bool spines = true;
  bool ticks = true;
  std::array<Color, 10> cycle = kTab10;
  double legend_font_size = 10;
  bool legend_frame = true;
  // The axes box of a figure without a layout, in figure fractions.
  double left = 0.125, right = 0.9, bottom = 0.11, top = 0.88, wspace = 0.2, hspace = 0.2;
};

// matplotlib's "default" style.
inline Style default_style() {
  return Style{};
}

// The dark style the K-LIME figure names ("seaborn-dark"): blue-grey axes,
// no spines or tick marks, white grid lines when asked for.
inline Style seaborn_dark_style() {
  Style s;
  s.axes_face = colors::dark_axes;
  s.axes_edge = colors::white;
  s.spines = false;
  s.ticks = false;
  s.text = {0.15, 0.15, 0.15, 1};
  s.font_size = 10;
  s.legend_frame = false;
  return s;
}

}  // namespace vennelcore::report
